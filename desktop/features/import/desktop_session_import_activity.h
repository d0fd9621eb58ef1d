#pragma once

// What the footage importer is doing for one session, shown under the session's video player: the queued
// line with its cancel button and the link to the background tasks, or the running copy or scan with its
// progress and cancel button, then the line for a later job of the same session still waiting. Shows nothing
// while the importer has nothing for the session. Keeps no state of its own: it rebuilds on every change of
// the importer. The queued line, the cancel button and the background-tasks link are shared with the video
// panel's import status.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "desktop/features/video/desktop_session_import.h"

class QLabel;
class QPushButton;

namespace quorvane::desktop {

// "Waiting to start.", "Waiting for 1 import to finish first.", "Waiting for 3 imports to finish first.".
QLabel* makeDesktopImportQueuedLine(int position, const QObject* context, const char* key = "desktop-import-queued");
// The cancel button of the session's activity: "Cancel import" for a queued job and a running one that can be
// cancelled, a disabled "Stopping…" once cancelling was asked; none without an activity or for a running job
// that cannot be cancelled.
QPushButton* makeDesktopImportCancelButton(DesktopSessionImport& importer, const std::string& sessionId,
                                           const QObject* context);
// "View in Background Tasks"; none without a way to open them.
QPushButton* makeDesktopBackgroundTasksLink(const std::function<void()>& openBackgroundTasks, const QObject* context);

class DesktopSessionImportActivity final : public QWidget {
  Q_OBJECT

 public:
  DesktopSessionImportActivity(QPointer<DesktopSessionImport> importer, std::string sessionId,
                               std::function<void()> openBackgroundTasks, QWidget* parent = nullptr);
  // Whether the block has anything to show (it is hidden otherwise).
  bool showsActivity() const { return shows_; }

 private:
  void rebuild();

  QPointer<DesktopSessionImport> importer_;
  std::string sessionId_;
  std::function<void()> openBackgroundTasks_;
  QWidget* content_ = nullptr;
  bool shows_ = false;
};

}  // namespace quorvane::desktop
