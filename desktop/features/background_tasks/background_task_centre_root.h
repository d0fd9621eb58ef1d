#pragma once

// The background task centre as the rest of the desktop meets it: the root view's hooks (notifications,
// sign-out, the question before quitting) and the shell's status bar row and sidebar badge.

#include <QPointer>
#include <functional>
#include <memory>

#include "desktop/app/desktop_root_task_centre.h"
#include "desktop/features/background_tasks/background_task_notifier.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "desktop/shell/desktop_shell_services.h"

namespace quorvane::background_tasks {

class BackgroundTaskCentreRoot final : public desktop::DesktopRootTaskCentre {
 public:
  BackgroundTaskCentreRoot(std::shared_ptr<DesktopBackgroundTasks> tasks, std::shared_ptr<BackgroundTaskNotifier> notifier);

  void attachNotifier(std::function<const l10n::AppLocalizations*()> texts, std::function<void()> openTaskList) override;
  void detachNotifier() override;
  void clearForSignOut() override;
  QCoro::Task<bool> confirmQuit(QWidget& context, desktop::DesktopExitReason reason) override;

 private:
  std::shared_ptr<DesktopBackgroundTasks> tasks_;
  std::shared_ptr<BackgroundTaskNotifier> notifier_;
};

// The centre's active tasks and attention count for the status bar and the sidebar, worded in the
// language of `context`.
class BackgroundTaskStatusSource final : public desktop::DesktopTaskStatusSource {
  Q_OBJECT

 public:
  BackgroundTaskStatusSource(DesktopBackgroundTasks* tasks, QObject* context, QObject* parent = nullptr);

  desktop::DesktopTaskSnapshot snapshot() const override;
  void setPageVisible(bool visible) override;

 private:
  QPointer<DesktopBackgroundTasks> tasks_;
  QPointer<QObject> context_;
};

}  // namespace quorvane::background_tasks
