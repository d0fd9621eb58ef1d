#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

#include "desktop/platform/feed_updater_backend.h"

class QLabel;
class QPushButton;

namespace quorvane::desktop {

// The answer to a check the user started: the new version with a button that opens its release page in
// the browser, "up to date", or that the feed could not be read. Installing is left to the package
// manager, so the dialog offers nothing to download or run.
class DesktopUpdateDialog : public QDialog {
  Q_OBJECT

 public:
  // `openUrl` opens an https address in the browser.
  DesktopUpdateDialog(const DesktopUpdateCheckOutcome& outcome, std::function<void(const QUrl&)> openUrl,
                      QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QLabel* bodyLabel() const { return body_; }
  QPushButton* releasePageButton() const { return releasePage_; }  // null without a release page
  QPushButton* closeButton() const { return close_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
  QPushButton* releasePage_ = nullptr;
  QPushButton* close_ = nullptr;
};

// Shows the dialog over `parent` (the active window) without blocking; it deletes itself when closed.
// Release pages open through the desktop's browser.
void showDesktopUpdateDialog(const DesktopUpdateCheckOutcome& outcome, QWidget* parent);

}  // namespace quorvane::desktop
