/*
 * Connects the background task centre to the rest of the desktop through two thin adapters that
 * keep no task state of their own. The one for the root view shares ownership of the centre and
 * the notifier, and forwards notifications, sign-out and the quit question to them. The one for
 * the shell only watches the centre through a guarded pointer, relays its change signal and builds
 * each snapshot afresh from the centre's current lists.
 */
#include "desktop/features/background_tasks/background_task_centre_root.h"

#include "desktop/features/background_tasks/background_task_labels.h"
#include "desktop/features/background_tasks/desktop_quit_dialog.h"
#include "l10n/localization_scope.h"

namespace quorvane::background_tasks {

BackgroundTaskCentreRoot::BackgroundTaskCentreRoot(std::shared_ptr<DesktopBackgroundTasks> tasks,
                                                   std::shared_ptr<BackgroundTaskNotifier> notifier)
    : tasks_(std::move(tasks)), notifier_(std::move(notifier)) {}

void BackgroundTaskCentreRoot::attachNotifier(std::function<const l10n::AppLocalizations*()> texts,
                                              std::function<void()> openTaskList) {
  if (notifier_) notifier_->attach(std::move(texts), std::move(openTaskList));
}

void BackgroundTaskCentreRoot::detachNotifier() {
  if (notifier_) notifier_->detach();
}

void BackgroundTaskCentreRoot::clearForSignOut() { auto clearing = tasks_->clearForSignOut(); }

QCoro::Task<bool> BackgroundTaskCentreRoot::confirmQuit(QWidget& context, desktop::DesktopExitReason reason) {
  // The coroutine keeps its own share of the centre, so the reference handed to the question stays
  // valid across the wait even if this object is destroyed meanwhile. The widget goes in as a
  // QPointer, which turns null if it is destroyed first.
  const auto tasks = tasks_;
  auto asking = confirmQuitWithRunningTasks(QPointer<QWidget>(&context), reason, *tasks);
  co_return co_await std::move(asking);
}

BackgroundTaskStatusSource::BackgroundTaskStatusSource(DesktopBackgroundTasks* tasks, QObject* context, QObject* parent)
    : DesktopTaskStatusSource(parent), tasks_(tasks), context_(context) {
  if (tasks_) connect(tasks_, &DesktopBackgroundTasks::changed, this, &DesktopTaskStatusSource::changed);
}

desktop::DesktopTaskSnapshot BackgroundTaskStatusSource::snapshot() const {
  desktop::DesktopTaskSnapshot snapshot;
  // A centre that was null from the start or has since been destroyed gives the default snapshot.
  if (!tasks_) return snapshot;
  const auto texts = l10n::appLocalizationsOrSystem(context_.data());
  for (const auto& task : tasks_->activeTasks()) {
    desktop::DesktopActiveTask active;
    if (std::holds_alternative<BackgroundActiveExport>(task)) active.kind = desktop::DesktopActiveTask::Kind::exportJob;
    if (const auto* sync = std::get_if<BackgroundActiveSync>(&task)) {
      active.kind = desktop::DesktopActiveTask::Kind::sync;
      // False only while the sync is in the queued phase.
      active.syncPastQueued = sync->phase != desktop::DesktopImportedVideoSyncPhase::queued;
    }
    active.title = QString::fromStdString(backgroundActiveTitle(*texts, task));
    active.status = QString::fromStdString(backgroundActiveStatus(*texts, task));
    snapshot.activeTasks.push_back(std::move(active));
  }
  for (const auto& job : tasks_->activeExports()) {
    // An export that reports no progress has no fraction at all, which stays distinct from a
    // fraction of 0.
    snapshot.activeExports.push_back(
        {.running = job.state == session_video::SessionVideoExportJobState::running,
         .progressFraction = job.progress ? job.progress->fraction : std::nullopt});
  }
  snapshot.exportingPaused = tasks_->isExportingPaused();
  snapshot.attentionCount = tasks_->attentionCount();
  return snapshot;
}

void BackgroundTaskStatusSource::setPageVisible(bool visible) {
  if (tasks_) tasks_->setPageVisible(visible);
}

}  // namespace quorvane::background_tasks
