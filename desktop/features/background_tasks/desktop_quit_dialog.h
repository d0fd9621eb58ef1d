#pragma once

// The question before quitting while background work runs, or before quitting to install an update: it
// lists what would stop and answers true to quit, false to keep running (also when dismissed).

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "desktop/features/video/desktop_exit_guard.h"
#include "l10n/app_localizations.h"

class QPushButton;

namespace quorvane::background_tasks {

class DesktopBackgroundTasks;

struct DesktopQuitCounts {
  int exports = 0;          // running, waiting or paused, or finished and being delivered
  bool importRunning = false;
  int importsWaiting = 0;
  int syncs = 0;
  bool any() const { return exports > 0 || importRunning || importsWaiting > 0 || syncs > 0; }
};

// The counts of work that quitting would cut off, taken now.
DesktopQuitCounts desktopQuitCountsOf(const DesktopBackgroundTasks& tasks);

// The dialog's title and paragraphs, in order.
QString desktopQuitTitle(const l10n::AppLocalizations& texts, desktop::DesktopExitReason reason);
QStringList desktopQuitParagraphs(const l10n::AppLocalizations& texts, desktop::DesktopExitReason reason,
                                  const DesktopQuitCounts& counts);

class DesktopQuitDialog final : public QDialog {
  Q_OBJECT

 public:
  DesktopQuitDialog(desktop::DesktopExitReason reason, DesktopQuitCounts counts, QWidget* parent = nullptr);

  QPushButton* keepRunningButton() const { return keepRunning_; }
  QPushButton* confirmButton() const { return confirm_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* keepRunning_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

// True when the app may quit: at once with nothing running, else the user's answer in the dialog over
// `context` (dismissing it keeps the app running).
QCoro::Task<bool> confirmQuitWithRunningTasks(QPointer<QWidget> context, desktop::DesktopExitReason reason,
                                              const DesktopBackgroundTasks& tasks);

}  // namespace quorvane::background_tasks
