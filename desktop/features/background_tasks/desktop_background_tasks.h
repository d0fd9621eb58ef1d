#pragma once

// The background task centre: the one model behind the Background Tasks page, its status bar row and badge,
// the notifications and the question before quitting. It gathers the footage imports of the import queue,
// the video export jobs of the export queue and the automatic syncs of imported footage as active tasks, and
// turns each one that ends into a history record that survives restarts (30 days). Main loop only; log scope
// "background_tasks".

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/features/background_tasks/presentation/background_tasks_view_model.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/platform/async/broadcast.h"
#include "core/platform/time/clock.h"
#include "desktop/features/background_tasks/background_task_history_store.h"
#include "desktop/features/export/desktop_export_destinations.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_imported_video_auto_sync.h"

namespace quorvane::background_tasks {

using desktop::DesktopImportActivity;
using desktop::DesktopImportedVideoSyncPhase;
using session_video::SessionVideoExportJobSnapshot;

struct BackgroundActiveImport {
  std::string id;
  DesktopImportActivity activity;
  std::optional<session_video::VideoImportProgress> progress;
  bool canCancel = true;
  bool cancelRequested = false;
  int position = 0;  // 0 for the head of the import queue
  bool isQueued() const { return activity.queued; }
  // The session being worked on, else the first one.
  std::optional<std::string> sessionId() const;
};

struct BackgroundActiveExport {
  SessionVideoExportJobSnapshot snapshot;  // never in a final state
  const std::string& id() const { return snapshot.jobId; }
  bool isQueued() const { return snapshot.state == session_video::SessionVideoExportJobState::queued; }
  std::optional<std::string> sessionId() const;
};

struct BackgroundActiveSync {
  std::string id;
  SessionRecordingSummary session;
  DesktopImportedVideoSyncPhase phase = DesktopImportedVideoSyncPhase::queued;
  std::vector<std::string> clipNames{};
  bool isQueued() const { return phase == DesktopImportedVideoSyncPhase::queued; }
  std::optional<std::string> sessionId() const { return session.id; }
};

using BackgroundActiveTask = std::variant<BackgroundActiveImport, BackgroundActiveExport, BackgroundActiveSync>;
const std::string& taskIdOf(const BackgroundActiveTask& task);
bool isQueued(const BackgroundActiveTask& task);
std::optional<std::string> sessionIdOf(const BackgroundActiveTask& task);

// What the centre reaches of the video export machinery; absent when the run has no video export.
struct BackgroundExportSide {
  using DisplayJobs = std::vector<SessionVideoExportJobSnapshot>;
  using Destinations = std::map<std::string, desktop::DesktopExportDestination>;

  std::shared_ptr<background_tasks::BackgroundTasksViewModel> exportJobs;
  std::function<Broadcast<DisplayJobs>::Subscription(std::function<void(const DisplayJobs&)>)> watchDisplayJobs;
  std::function<std::vector<video_export::VideoExportQueueEntry>()> entries;
  std::function<QCoro::Task<void>(std::string)> clearByDisplayJobId;
  std::function<QCoro::Task<Destinations>()> loadDestinations;
  std::function<std::optional<desktop::DesktopExportDeliveryOutcome>(const std::string&)> deliveryOutcomeFor;
  std::function<QCoro::Task<bool>()> fastExportAvailable;
  // Queues the export again from its stored descriptor to the chosen file; the new entry id, none when not.
  std::function<QCoro::Task<std::optional<std::string>>(Json descriptor, std::optional<std::string> destination)>
      retry;
  // Shows a saved export: the file at `path` (its name alone could match a newer export of the same name).
  std::function<QCoro::Task<bool>(std::string fileName, std::string path)> openSavedExport;
};

class DesktopBackgroundTasks : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t kRetentionMs = 2'592'000'000;  // 30 days

  DesktopBackgroundTasks(QPointer<desktop::DesktopFootageImportCoordinator> importer,
                         std::shared_ptr<BackgroundTaskHistoryStore> historyStore,
                         std::optional<BackgroundExportSide> videoExport, QObject* parent = nullptr);
  ~DesktopBackgroundTasks() override;

  // Replaceable operations; defaults: the installed clock, a file test and the file manager.
  void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }
  void setFileExists(std::function<bool(const std::string&)> exists) { fileExists_ = std::move(exists); }
  void setReveal(std::function<QCoro::Task<bool>(std::string)> reveal) { reveal_ = std::move(reveal); }

  // The data exports the last run did not finish, as interrupted records; asked once, by start().
  void setUnfinishedDataExports(std::function<BackgroundTaskHistoryRecords()> take) {
    takeUnfinishedDataExports_ = std::move(take);
  }

  // Loads the history, turns import markers left by the last run into interrupted records (and the data
  // exports it did not finish) and starts following the queues. Once; later calls do nothing.
  QCoro::Task<void> start();
  bool started() const { return started_; }

  const BackgroundTaskHistoryRecords& records() const { return records_; }
  std::optional<std::int64_t> lastSeenAtMs() const { return lastSeenAtMs_; }
  void setPageVisible(bool visible);
  bool pageVisible() const { return pageVisible_; }
  int attentionCount() const;
  void refreshOutputs();
  bool isOutputMissing(const std::string& id) const { return missingOutputs_.contains(id); }

  std::vector<BackgroundActiveTask> activeTasks() const;
  int activeCount() const { return static_cast<int>(activeTasks().size()); }
  std::vector<BackgroundActiveImport> activeImports() const;
  std::optional<BackgroundActiveImport> activeImport() const;
  std::vector<SessionVideoExportJobSnapshot> activeExports() const;
  void setAutoSync(QPointer<desktop::DesktopImportedVideoAutoSync> autoSync);
  bool isFastExport(const SessionVideoExportJobSnapshot& snapshot) const;
  bool hasActiveExportJobs() const { return hasActiveExportJobs_; }
  int exportsBeingRecorded() const { return exportsBeingRecorded_; }
  bool hasVideoExport() const { return videoExport_.has_value(); }

  // Actions.
  QCoro::Task<void> remove(std::string id);
  QCoro::Task<bool> reveal(std::string id);
  QCoro::Task<bool> retry(std::string id);
  void cancelImport(const std::string& id);
  QCoro::Task<void> cancelExport(std::string jobId);
  bool isBusy(const std::string& id) const;
  QCoro::Task<void> pauseExports();
  QCoro::Task<void> resumeExports();
  bool isPauseResumeBusy() const;
  bool isExportingPaused() const;
  QCoro::Task<void> clearHistory();
  QCoro::Task<void> clearForSignOut();

  // A delivery outcome of the export destinations for a queue entry.
  void onDelivery(const std::string& jobId, desktop::DesktopExportDeliveryOutcome outcome);

  void dispose();

 signals:
  void changed();
  // Each record added during this run whose finish is not before the run's start.
  void finished(const quorvane::background_tasks::BackgroundTaskHistoryRecord& record);

 private:
  std::int64_t nowMs() const { return clock_ ? clock_->nowMs() : Clock::current().nowMs(); }
  void notify();
  void persist();
  void markSeen();
  void add(BackgroundTaskHistoryRecord record);
  void announce(const BackgroundTaskHistoryRecord& record);
  const BackgroundTaskHistoryRecord* byId(const std::string& id) const;
  void replace(const std::string& id, const std::function<void(BackgroundTaskHistoryRecord&)>& change);
  void setRecords(BackgroundTaskHistoryRecords records);
  BackgroundTaskHistoryRecord importRecord(const DesktopImportActivity& activity, BackgroundTaskOutcome outcome,
                                           std::optional<desktop::DesktopImportError> error, int imported,
                                           int failed) const;
  void onImporterChanged();
  void onImportOutcome(const desktop::DesktopImportOutcome& outcome);
  void onAutoSyncChanged();
  void onExportJobs(const BackgroundExportSide::DisplayJobs& jobs);
  QCoro::Task<void> recordExport(SessionVideoExportJobSnapshot snapshot);
  QCoro::Task<void> reconcileDeliveries();
  QCoro::Task<void> refreshFastExportsExpected();
  QCoro::Task<void> forgetInQueue(std::vector<std::string> ids);
  QCoro::Task<void> clear(std::string reason);

  QPointer<desktop::DesktopFootageImportCoordinator> importer_;
  std::function<BackgroundTaskHistoryRecords()> takeUnfinishedDataExports_;
  std::shared_ptr<BackgroundTaskHistoryStore> historyStore_;
  std::optional<BackgroundExportSide> videoExport_;
  std::shared_ptr<Clock> clock_;
  std::function<bool(const std::string&)> fileExists_;
  std::function<QCoro::Task<bool>(std::string)> reveal_;

  BackgroundTaskHistoryRecords records_;
  std::optional<std::int64_t> lastSeenAtMs_;
  bool pageVisible_ = false;
  std::set<std::string> missingOutputs_;
  std::set<std::string> retryingIds_;
  std::set<std::string> recordedIds_;
  std::string importMarkerSignature_;
  std::map<std::string, bool> importQueuedStates_;
  std::map<std::uint64_t, std::string> syncTaskIds_;  // by the sync's ticket
  QPointer<desktop::DesktopImportedVideoAutoSync> autoSync_;
  QMetaObject::Connection autoSyncConnection_;
  int syncSequence_ = 0;
  std::string runToken_;
  bool started_ = false;
  bool disposed_ = false;
  bool fastExportsExpected_ = false;
  std::set<std::string> seenRunningJobIds_;
  std::optional<std::int64_t> startedAtMs_;
  std::optional<Broadcast<BackgroundExportSide::DisplayJobs>::Subscription> exportJobsSubscription_;
  int exportsBeingRecorded_ = 0;
  bool hasActiveExportJobs_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::background_tasks
