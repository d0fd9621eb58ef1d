/*
 * Merges imports, automatic syncs and video exports into one list of active tasks and one saved
 * history. Importer and auto-sync signals and the export job watch drive it: work in progress is
 * read live from those sources, and a task that ends becomes a record in records_, which is saved
 * and announced through changed and finished. start() must load the history first, because
 * recordedIds_ decides whether an ended task is new. Methods that wait on the store or the export
 * side check alive_ before touching members again. Later calls settle deliveries, retry, reveal,
 * remove or clear records, and those that drop records also tell the export queue to forget them.
 */
#include "desktop/features/background_tasks/desktop_background_tasks.h"

#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/session_video/session_video_sync_status.h"

namespace quorvane::background_tasks {

namespace {

using session_video::SessionVideoExportJobState;

const AppLogger& tasksLog() { return AppLog::of("background_tasks"); }

void report(std::exception_ptr error, const char* reason) {
  tasksLog().reportable(std::move(error), StackTrace{}, reason);
}

// Takes the lowest digit first and puts each new one in front: 36 gives "0", then "1" before it,
// so "10", while 35 is the single digit "z". Zero and negative values both give "0", so the result
// is never empty.
std::string base36(std::int64_t value) {
  if (value <= 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  }
  return digits;
}

// Newest first. The stable sort keeps records with the same finish time in the order they came:
// times 5, 9, 5 become 9, then the first 5, then the second.
BackgroundTaskHistoryRecords sorted(BackgroundTaskHistoryRecords records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.finishedAtMs > b.finishedAtMs; });
  return records;
}

// The error_code overload reports a failure instead of throwing, so a path that can't be read
// counts as absent, and so does a directory.
bool defaultFileExists(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_regular_file(path, failed);
}

// Gives the text stored in a record's syncResult: no result is "notRun", a result without an
// applied source is "notFound", and otherwise the source alone decides between "estimated" and
// "found", since the other inputs are fixed at none and 0.
std::string syncResultOf(const std::optional<desktop::DesktopImportedVideoSyncResult>& result) {
  if (!result) return "notRun";
  if (!result->appliedSource) return "notFound";
  const auto status = desktop::sessionVideoSyncStatusFor(
      {.storedStatus = std::nullopt, .autoOffsetMs = 0, .autoSource = result->appliedSource});
  return status == desktop::SessionVideoSyncStatus::estimated ? "estimated" : "found";
}

}  // namespace

// The session being worked on wins. Before there is one, the first of the listed sessions stands
// in, and an import with no sessions gives nothing.
std::optional<std::string> BackgroundActiveImport::sessionId() const {
  if (activity.currentSessionId) return activity.currentSessionId;
  if (!activity.sessionIds.empty()) return activity.sessionIds.front();
  return std::nullopt;
}

std::optional<std::string> BackgroundActiveExport::sessionId() const {
  if (snapshot.metadata) return snapshot.metadata->sessionId;
  return std::nullopt;
}

// The export alternative exposes its id as a method and the others as a field, hence the
// compile-time branch. The explicit reference return type matters: a deduced one would copy the
// field, and the outer function would return a reference to a dead temporary.
const std::string& taskIdOf(const BackgroundActiveTask& task) {
  return std::visit(
      [](const auto& t) -> const std::string& {
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, BackgroundActiveExport>) {
          return t.id();
        } else {
          return t.id;
        }
      },
      task);
}

bool isQueued(const BackgroundActiveTask& task) {
  return std::visit([](const auto& t) { return t.isQueued(); }, task);
}

std::optional<std::string> sessionIdOf(const BackgroundActiveTask& task) {
  return std::visit([](const auto& t) { return t.sessionId(); }, task);
}

DesktopBackgroundTasks::DesktopBackgroundTasks(QPointer<desktop::DesktopFootageImportCoordinator> importer,
                                               std::shared_ptr<BackgroundTaskHistoryStore> historyStore,
                                               std::optional<BackgroundExportSide> videoExport, QObject* parent)
    : QObject(parent),
      importer_(std::move(importer)),
      historyStore_(std::move(historyStore)),
      videoExport_(std::move(videoExport)),
      fileExists_(defaultFileExists) {
  // Part of each sync task's id. The sequence number restarts with the object, so without a token
  // taken from the clock a new sync could repeat an id already in the saved history and add()
  // would drop it.
  runToken_ = base36(Clock::current().nowMicros());
}

DesktopBackgroundTasks::~DesktopBackgroundTasks() { dispose(); }

// May run before destruction and again from the destructor; the second call does nothing. The
// sources can outlive this object or be gone already, so each one is checked before its
// connections are cut.
void DesktopBackgroundTasks::dispose() {
  if (disposed_) return;
  disposed_ = true;
  *alive_ = false;
  exportJobsSubscription_.reset();
  if (importer_) disconnect(importer_, nullptr, this, nullptr);
  if (autoSync_) disconnect(autoSync_, nullptr, this, nullptr);
  if (videoExport_ && videoExport_->exportJobs) disconnect(videoExport_->exportJobs.get(), nullptr, this, nullptr);
}

// Silent after dispose(), so work that ends late can call it without a check of its own.
void DesktopBackgroundTasks::notify() {
  if (!disposed_) emit changed();
}

// Runs once. The order is load, merge what was cut off, prune, fill recordedIds_, and only then
// connect to the sources. Connecting earlier would let a finished job already in the history be
// recorded a second time.
QCoro::Task<void> DesktopBackgroundTasks::start() {
  if (started_) co_return;
  started_ = true;
  startedAtMs_ = nowMs();
  const std::weak_ptr<bool> alive = alive_;
  auto loading = historyStore_->load();
  const BackgroundTaskHistorySnapshot snapshot = co_await std::move(loading);
  // The order of this test matters: disposed_ is a member and may be read only once the weak
  // pointer shows that the object still exists. The same check follows the other waits that go on
  // to use members.
  if (alive.expired() || disposed_) co_return;
  auto taking = historyStore_->takeImportMarkers();
  BackgroundTaskHistoryRecords markers = co_await std::move(taking);
  if (alive.expired() || disposed_) co_return;

  // Sound: a crash between the history write and the marker write must not show one import twice.
  std::set<std::string> loadedIds;
  for (const auto& record : snapshot.records) loadedIds.insert(record.id);
  std::erase_if(markers, [&](const auto& marker) { return loadedIds.contains(marker.id); });

  BackgroundTaskHistoryRecords working = snapshot.records;
  if (!markers.empty()) {
    LogList kinds;
    for (const auto& marker : markers) kinds.emplace_back(marker.importKind.value_or(""));
    tasksLog().warning("Imports were cut off when the app last closed.",
                       {{"imports", static_cast<std::int64_t>(markers.size())}, {"importKinds", kinds}});
    working.insert(working.end(), markers.begin(), markers.end());
  }
  if (takeUnfinishedDataExports_) {
    auto unfinished = takeUnfinishedDataExports_();
    std::erase_if(unfinished, [&](const auto& record) { return loadedIds.contains(record.id); });
    // They also go into markers, though working is what becomes the history. From here on markers
    // only tells the save below that something was added, so a launch that finds just unfinished
    // data exports still saves them.
    markers.insert(markers.end(), unfinished.begin(), unfinished.end());
    working.insert(working.end(), unfinished.begin(), unfinished.end());
  }
  // A record exactly at the cutoff stays. With a present time of 1000 and a retention of 300 the
  // cutoff is 700: a record finished at 700 is kept and one at 699 goes, its queue ids collected
  // so the export queue can drop the job too.
  const std::int64_t cutoff = nowMs() - kRetentionMs;
  BackgroundTaskHistoryRecords kept;
  std::vector<std::string> prunedIds;
  for (auto& record : working) {
    if (record.finishedAtMs >= cutoff) {
      kept.push_back(std::move(record));
    } else {
      for (auto& id : record.queueIds()) prunedIds.push_back(id);
    }
  }
  // Moving records out leaves emptied elements behind in working, so its size is still the full
  // count and the difference is the number pruned.
  const auto pruned = static_cast<std::int64_t>(working.size() - kept.size());
  records_ = sorted(std::move(kept));
  lastSeenAtMs_ = snapshot.lastSeenAtMs;
  // Covers each id a record has in the queue, so a job that turns up under any of them is
  // recognised as recorded.
  for (const auto& record : records_) {
    for (auto& id : record.queueIds()) recordedIds_.insert(id);
  }
  tasksLog().info("Background task history loaded.", {{"records", static_cast<std::int64_t>(records_.size())},
                                                       {"pruned", pruned},
                                                       {"exports", videoExport_.has_value()}});
  // Not awaited: a QCoro task starts at once and keeps running after its handle is dropped, so a
  // slow queue doesn't hold up the rest of the start.
  if (!prunedIds.empty()) auto forgetting = forgetInQueue(prunedIds);
  if (pruned > 0 || !markers.empty()) persist();

  if (importer_) {
    connect(importer_, &desktop::DesktopSessionImport::changed, this, [this] { onImporterChanged(); });
    connect(importer_, &desktop::DesktopSessionImport::outcome, this,
            [this](const desktop::DesktopImportOutcome& outcome) { onImportOutcome(outcome); });
    // Catches up on imports that began before the connection was made, for which no signal will
    // come.
    onImporterChanged();
  }
  if (videoExport_) {
    if (auto jobs = videoExport_->exportJobs) connect(jobs.get(), &background_tasks::BackgroundTasksViewModel::changed, this, [this] { notify(); });
    if (videoExport_->watchDisplayJobs) {
      exportJobsSubscription_ =
          videoExport_->watchDisplayJobs([this](const BackgroundExportSide::DisplayJobs& jobs) { onExportJobs(jobs); });
    }
    // Runs on its own after the watch is set up; records it settles are saved and announced
    // through replace().
    auto reconciling = reconcileDeliveries();
  }
  notify();
}

// Writes the whole state, records and last-seen time together, so a change to either one has to
// end here to survive a restart.
void DesktopBackgroundTasks::persist() {
  historyStore_->save({.records = records_, .lastSeenAtMs = lastSeenAtMs_});
}

void DesktopBackgroundTasks::setRecords(BackgroundTaskHistoryRecords records) { records_ = std::move(records); }

// ---- imports

void DesktopBackgroundTasks::onImporterChanged() {
  if (!importer_ || disposed_) return;
  const auto activities = importer_->activities();
  std::set<std::string> present;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const auto& activity = activities[i];
    present.insert(activity.taskId);
    const auto known = importQueuedStates_.find(activity.taskId);
    // Logs a task on first sight and when it moves between queued and started. Progress signals
    // leave the state as it was and stop here.
    if (known != importQueuedStates_.end() && known->second == activity.queued) continue;
    importQueuedStates_[activity.taskId] = activity.queued;
    tasksLog().info(activity.queued ? "Task queued." : "Task started.",
                    {{"kind", "videoImport"},
                     {"task", activity.taskId},
                     {"importKind", desktop::desktopImportActivityKindName(activity.kind)},
                     {"sessions", static_cast<std::int64_t>(activity.sessionIds.size())},
                     {"ahead", static_cast<std::int64_t>(i)}});
  }
  // Forgets tasks the importer no longer lists, so the map doesn't grow through the run.
  std::erase_if(importQueuedStates_, [&](const auto& entry) { return !present.contains(entry.first); });

  // Sums up what the markers depend on, for example "a:s1:false|b:null:true" for a running import
  // on session s1 and a queued one without a session. Progress is left out on purpose of the
  // comparison: a change in progress alone only notifies and doesn't write the markers again. When
  // the last import ends, the text becomes empty, differs from the one before, and an empty marker
  // list is handed to the store.
  std::string signature;
  for (const auto& activity : activities) {
    if (!signature.empty()) signature += "|";
    signature += activity.taskId + ":" + activity.currentSessionId.value_or("null") + ":" +
                 (activity.queued ? "true" : "false");
  }
  if (signature == importMarkerSignature_) {
    notify();
    return;
  }
  importMarkerSignature_ = signature;
  BackgroundTaskHistoryRecords markers;
  for (const auto& activity : activities) {
    // Each marker is a complete record that already says "interrupted". If the app stops during
    // the import, the next start() takes it and puts it into the history as it is.
    markers.push_back(importRecord(activity, BackgroundTaskOutcome::interrupted, std::nullopt, 0, 0));
  }
  historyStore_->writeImportMarkers(std::move(markers));
  notify();
}

// Used for the markers of running imports and for real outcomes. The current session supplies the
// track and start time, or the first listed session if none matches; with no sessions those fields
// stay unset. The count comes from sessionIds, not from the session details.
BackgroundTaskHistoryRecord DesktopBackgroundTasks::importRecord(const DesktopImportActivity& activity,
                                                                 BackgroundTaskOutcome outcome,
                                                                 std::optional<desktop::DesktopImportError> error,
                                                                 int imported, int failed) const {
  const SessionRecordingSummary* session = nullptr;
  for (const auto& candidate : activity.sessions) {
    if (activity.currentSessionId && candidate.id == *activity.currentSessionId) {
      session = &candidate;
      break;
    }
  }
  if (session == nullptr && !activity.sessions.empty()) session = &activity.sessions.front();
  BackgroundTaskHistoryRecord record;
  record.id = activity.taskId;
  record.kind = BackgroundTaskKind::videoImport;
  record.outcome = outcome;
  record.finishedAtMs = nowMs();
  if (session != nullptr) {
    record.sessionId = session->id;
    record.trackName = session->trackName;
    record.sessionStartedAt = session->startedAt;
  }
  record.sessionCount = static_cast<int>(activity.sessionIds.size());
  record.importKind = desktop::desktopImportActivityKindName(activity.kind);
  record.clipNames = activity.clipNames;
  if (error) record.importError = desktop::desktopImportErrorName(*error);
  record.importedCount = imported;
  record.failedCount = failed;
  return record;
}

void DesktopBackgroundTasks::onImportOutcome(const desktop::DesktopImportOutcome& outcome) {
  if (disposed_) return;
  importQueuedStates_.erase(outcome.activity.taskId);
  // An outcome kind other than failed or cancelled is recorded as completed; the imported and
  // failed counts in the record tell a partial result apart.
  BackgroundTaskOutcome kind = BackgroundTaskOutcome::completed;
  if (outcome.kind == desktop::DesktopImportOutcomeKind::failed) kind = BackgroundTaskOutcome::failed;
  if (outcome.kind == desktop::DesktopImportOutcomeKind::cancelled) kind = BackgroundTaskOutcome::cancelled;
  add(importRecord(outcome.activity, kind, outcome.error, outcome.imported, outcome.failed));
}

std::vector<BackgroundActiveImport> DesktopBackgroundTasks::activeImports() const {
  std::vector<BackgroundActiveImport> imports;
  if (!importer_) return imports;
  const auto activities = importer_->activities();
  for (std::size_t i = 0; i < activities.size(); ++i) {
    BackgroundActiveImport entry{.id = activities[i].taskId, .activity = activities[i], .position = static_cast<int>(i)};
    // The importer's progress and cancel state take no task id, so they are copied only to the
    // entry that isn't queued. Queued entries keep their defaults and show just their position,
    // counted from 0.
    if (!activities[i].queued) {
      entry.progress = importer_->progress();
      entry.canCancel = importer_->canCancel();
      entry.cancelRequested = importer_->cancelRequested();
    }
    imports.push_back(std::move(entry));
  }
  return imports;
}

std::optional<BackgroundActiveImport> DesktopBackgroundTasks::activeImport() const {
  for (auto& entry : activeImports()) {
    if (!entry.activity.queued) return entry;
  }
  return std::nullopt;
}

// ---- records

const BackgroundTaskHistoryRecord* DesktopBackgroundTasks::byId(const std::string& id) const {
  // Accepts a record's own id or its native job id. The pointer leads into records_ and is dead
  // once that list is replaced, so callers copy what they need before they change the list or
  // wait.
  for (const auto& record : records_) {
    if (record.id == id || record.nativeJobId == id) return &record;
  }
  return nullptr;
}

// Matches a record's own id only, so a caller holding a native job id must look the record up
// first. The change is made on a copy that then takes the place of records_. It saves and notifies
// even when nothing matched.
void DesktopBackgroundTasks::replace(const std::string& id,
                                     const std::function<void(BackgroundTaskHistoryRecord&)>& change) {
  BackgroundTaskHistoryRecords next = records_;
  for (auto& record : next) {
    if (record.id == id) change(record);
  }
  records_ = std::move(next);
  persist();
  notify();
}

void DesktopBackgroundTasks::announce(const BackgroundTaskHistoryRecord& record) {
  // Results that ended before this start are recorded quietly. With a start at 1000, an export
  // that finished at 900 enters the history but emits no finished signal.
  if (disposed_ || !startedAtMs_ || record.finishedAtMs < *startedAtMs_) return;
  emit finished(record);
}

void DesktopBackgroundTasks::add(BackgroundTaskHistoryRecord record) {
  // The insert is both test and claim, so a second report of the same task is dropped. remove()
  // and clear() leave the id in the set, so a task the user removed can't return through a late
  // report in this run.
  if (!recordedIds_.insert(record.id).second) return;
  BackgroundTaskHistoryRecords next = records_;
  next.push_back(record);
  records_ = sorted(std::move(next));
  persist();
  announce(record);
  LogFields fields{{"kind", nameOf(record.kind)}, {"task", record.id}, {"outcome", nameOf(record.outcome)}};
  if (record.importKind) fields.set("importKind", *record.importKind);
  if (record.importError) fields.set("error", *record.importError);
  if (record.syncResult) fields.set("syncResult", *record.syncResult);
  if (record.sessionCount > 1) fields.set("sessions", static_cast<std::int64_t>(record.sessionCount));
  tasksLog().info("Task finished.", fields);
  // Comes after the record is in the list, so a task that ends in front of the user doesn't stay
  // counted as needing attention.
  if (pageVisible_) markSeen();
  notify();
}

int DesktopBackgroundTasks::attentionCount() const {
  int count = 0;
  for (const auto& record : records_) {
    if (!record.needsAttention()) continue;
    // A record that finished exactly at the last-seen time counts as seen: with last seen at 500,
    // 500 is skipped and 501 counts. If the page was never seen, all records that need attention
    // count.
    if (lastSeenAtMs_ && record.finishedAtMs <= *lastSeenAtMs_) continue;
    ++count;
  }
  return count;
}

void DesktopBackgroundTasks::markSeen() {
  // With nothing new to see, the time stays as it is, which spares a write and a signal.
  if (attentionCount() == 0) return;
  lastSeenAtMs_ = nowMs();
  persist();
  notify();
}

void DesktopBackgroundTasks::setPageVisible(bool visible) {
  if (visible == pageVisible_) return;
  pageVisible_ = visible;
  if (visible) {
    // Done on the change to visible only. Files may have been moved or deleted while the page was
    // hidden, so the outputs are checked again here.
    markSeen();
    refreshOutputs();
  }
}

void DesktopBackgroundTasks::refreshOutputs() {
  std::set<std::string> missing;
  for (const auto& record : records_) {
    if (record.outcome != BackgroundTaskOutcome::completed) continue;
    // A delivered export is looked for at the chosen destination, any other at its rendered path.
    // A completed record without the expected path counts as missing as well.
    const auto& expected =
        record.delivery == BackgroundTaskDelivery::delivered ? record.destinationPath : record.renderedPath;
    if (!expected || !fileExists_(*expected)) missing.insert(record.id);
  }
  // Notifies only if the set differs, so repeated checks don't cause needless rebuilds.
  if (missing == missingOutputs_) return;
  missingOutputs_ = std::move(missing);
  notify();
}

// ---- automatic syncs

void DesktopBackgroundTasks::setAutoSync(QPointer<desktop::DesktopImportedVideoAutoSync> autoSync) {
  if (autoSync == autoSync_) return;
  if (autoSync_) disconnect(autoSync_, nullptr, this, nullptr);
  autoSync_ = std::move(autoSync);
  if (autoSync_) {
    connect(autoSync_, &desktop::DesktopImportedVideoAutoSync::changed, this, [this] { onAutoSyncChanged(); });
  }
  // The first reading waits for the event loop, so the caller isn't re-entered by the changed
  // signal while it is still setting up. Using this as the context cancels the call if the object
  // is destroyed first. It also runs for a null source, where it just notifies.
  QTimer::singleShot(0, this, [this] { onAutoSyncChanged(); });
}

void DesktopBackgroundTasks::onAutoSyncChanged() {
  if (disposed_) return;
  if (!autoSync_) {
    notify();
    return;
  }
  for (const auto& status : autoSync_->statuses()) {
    const std::string& sessionId = status.session.id;
    if (status.phase != DesktopImportedVideoSyncPhase::done) {
      // The id is fixed when the ticket is first seen unfinished and kept until it ends, so the
      // active row and the later record share it. The third sync of a run, on session s1 with
      // token abc, is "sync-s1-abc-3".
      if (!syncTaskIds_.contains(status.ticket)) {
        syncTaskIds_[status.ticket] = "sync-" + sessionId + "-" + runToken_ + "-" + std::to_string(++syncSequence_);
      }
      continue;
    }
    const auto running = syncTaskIds_.find(status.ticket);
    // Erasing the ticket below makes each sync count once: a done status that is reported again,
    // or one never seen running, has no entry and stops here. The id is copied first because the
    // erase destroys it.
    if (running == syncTaskIds_.end()) continue;
    const std::string taskId = running->second;
    syncTaskIds_.erase(running);
    // A result that never searched leaves no record. A sync that wasn't attended and has no result
    // passes both tests and is recorded as "notRun".
    if (status.result && !status.result->searched) continue;
    // A sync the session page ran and then dropped (footage imported again, the page closed) is no task.
    if (status.attended && !status.result) continue;
    BackgroundTaskHistoryRecord record;
    record.id = taskId;
    record.kind = BackgroundTaskKind::videoAutoSync;
    record.outcome = BackgroundTaskOutcome::completed;
    record.finishedAtMs = nowMs();
    record.sessionId = sessionId;
    record.trackName = status.session.trackName;
    record.sessionStartedAt = status.session.startedAt;
    record.syncResult = syncResultOf(status.result);
    record.clipNames = status.clipNames;
    add(std::move(record));
  }
  notify();
}

// Order is imports, then exports, then unfinished syncs.
std::vector<BackgroundActiveTask> DesktopBackgroundTasks::activeTasks() const {
  std::vector<BackgroundActiveTask> tasks;
  for (auto& entry : activeImports()) tasks.emplace_back(std::move(entry));
  for (auto& snapshot : activeExports()) tasks.emplace_back(BackgroundActiveExport{std::move(snapshot)});
  if (autoSync_) {
    for (const auto& status : autoSync_->statuses()) {
      if (status.phase == DesktopImportedVideoSyncPhase::done) continue;
      const auto known = syncTaskIds_.find(status.ticket);
      tasks.emplace_back(BackgroundActiveSync{
          .id = known != syncTaskIds_.end() ? known->second : "sync-" + status.session.id,
          .session = status.session,
          .phase = status.phase,
          .clipNames = status.clipNames});
    }
  }
  return tasks;
}

// ---- exports

std::vector<SessionVideoExportJobSnapshot> DesktopBackgroundTasks::activeExports() const {
  if (!videoExport_ || !videoExport_->exportJobs) return {};
  return videoExport_->exportJobs->activeJobs();
}

void DesktopBackgroundTasks::onExportJobs(const BackgroundExportSide::DisplayJobs& jobs) {
  if (disposed_) return;
  hasActiveExportJobs_ = std::any_of(jobs.begin(), jobs.end(), [](const auto& job) { return !session_video::isTerminal(job.state); });
  bool newRunning = false;
  for (const auto& job : jobs) {
    // The compound assignment doesn't short-circuit, so each unfinished job enters the set even
    // after a new one was found. The fast-export question below is then asked once per new job
    // instead of on each update.
    if (!session_video::isTerminal(job.state)) newRunning |= seenRunningJobIds_.insert(job.jobId).second;
  }
  if (newRunning) auto refreshing = refreshFastExportsExpected();
  for (const auto& job : jobs) {
    if (!session_video::isTerminal(job.state) || recordedIds_.contains(job.jobId)) continue;
    // Claimed before the recording starts. recordExport() may wait, and another job update in that
    // time would otherwise record the same export twice.
    recordedIds_.insert(job.jobId);
    ++exportsBeingRecorded_;
    // The lambda captures nothing and takes its values as parameters, which a coroutine copies
    // into its frame. Captures would live in the lambda object, which is gone at the end of this
    // statement while the coroutine may still be waiting. Settling the recording lets the counter
    // go down even if it fails.
    [](DesktopBackgroundTasks* self, SessionVideoExportJobSnapshot snapshot) -> QCoro::Task<void> {
      const std::weak_ptr<bool> alive = self->alive_;
      auto recording = settle(self->recordExport(std::move(snapshot)));
      co_await std::move(recording);
      if (alive.expired()) co_return;
      --self->exportsBeingRecorded_;
      self->notify();
    }(this, job);
  }
  notify();
}

QCoro::Task<void> DesktopBackgroundTasks::recordExport(SessionVideoExportJobSnapshot snapshot) {
  const std::weak_ptr<bool> alive = alive_;
  const std::int64_t finishedAtMs =
      snapshot.finishedAt ? snapshot.finishedAt->millisecondsSinceEpoch() : nowMs();
  // Older than the history keeps: no record is made, but the queue is told to drop the job. The
  // limit is the one start() prunes by, so a record made here isn't already past it.
  if (finishedAtMs < nowMs() - kRetentionMs) {
    auto forgetting = forgetInQueue({snapshot.jobId});
    co_return;
  }
  // Failed is the default, so an ended state other than completed or cancelled shows as a failure.
  BackgroundTaskOutcome outcome = BackgroundTaskOutcome::failed;
  if (snapshot.state == SessionVideoExportJobState::completed) outcome = BackgroundTaskOutcome::completed;
  if (snapshot.state == SessionVideoExportJobState::cancelled) outcome = BackgroundTaskOutcome::cancelled;

  std::optional<desktop::DesktopExportDestination> destination;
  if (videoExport_->loadDestinations) {
    auto loading = settle(videoExport_->loadDestinations());
    auto loaded = co_await std::move(loading);
    if (alive.expired() || disposed_) co_return;
    // A failed read is reported and the export is still recorded, just without a destination and
    // so with delivery none.
    if (loaded.failed()) {
      report(loaded.error, "background_task_destination_read_failed");
    } else if (const auto found = loaded.value->find(snapshot.jobId); found != loaded.value->end()) {
      destination = found->second;
    }
  }
  // Delivery applies only to a completed export with a chosen destination. If the stored
  // destination isn't marked delivered, the outcome known so far decides, and none yet means
  // pending, to be settled by onDelivery() or at the next start. This is read after the wait, and
  // nothing below waits again: a delivery reported during the wait found no record in
  // onDelivery(), but can still be picked up here.
  BackgroundTaskDelivery delivery = BackgroundTaskDelivery::none;
  if (outcome == BackgroundTaskOutcome::completed && destination) {
    if (destination->delivered) {
      delivery = BackgroundTaskDelivery::delivered;
    } else {
      const auto known = videoExport_->deliveryOutcomeFor ? videoExport_->deliveryOutcomeFor(snapshot.jobId)
                                                          : std::nullopt;
      delivery = !known ? BackgroundTaskDelivery::pending
                 : *known == desktop::DesktopExportDeliveryOutcome::delivered ? BackgroundTaskDelivery::delivered
                                                                              : BackgroundTaskDelivery::failed;
    }
  }
  std::optional<video_export::VideoExportQueueEntry> entry;
  if (videoExport_->entries) {
    for (auto& candidate : videoExport_->entries()) {
      if (candidate.entryId == snapshot.jobId) entry = std::move(candidate);
    }
  }
  BackgroundTaskHistoryRecord record;
  record.id = snapshot.jobId;
  record.kind = BackgroundTaskKind::videoExport;
  record.outcome = outcome;
  record.finishedAtMs = finishedAtMs;
  // Kept only when it differs from the job id, so byId() can find the record under both without
  // storing the same id twice.
  if (entry && entry->nativeJobId && *entry->nativeJobId != snapshot.jobId) record.nativeJobId = entry->nativeJobId;
  record.exportMetadata = snapshot.metadata;
  record.errorCode = snapshot.errorCode;
  record.errorClip = snapshot.errorClip;
  record.errorClipProblem = snapshot.errorClipProblem;
  if (snapshot.exportFile) {
    record.renderedPath = snapshot.exportFile->path;
    record.fileName = snapshot.exportFile->fileName;
  }
  if (destination) record.destinationPath = destination->path;
  record.delivery = delivery;
  // A completed export gets no descriptor, and retry() refuses records without one.
  if (outcome != BackgroundTaskOutcome::completed && entry) record.retryDescriptor = entry->descriptor.toJson();
  record.fastExport = snapshot.exportFile && snapshot.exportFile->concurrentChunks > 1;

  for (auto& id : record.queueIds()) recordedIds_.insert(id);
  // Copied after the last wait, so records added or removed while the destinations loaded are
  // respected.
  BackgroundTaskHistoryRecords next = records_;
  next.push_back(record);
  records_ = sorted(std::move(next));
  persist();
  announce(record);
  LogFields fields{{"kind", "videoExport"},
                   {"task", record.id},
                   {"outcome", nameOf(outcome)},
                   {"delivery", nameOf(delivery)},
                   {"retryable", record.retryDescriptor.has_value()}};
  if (record.fastExport) fields.set("fast_export", true);
  if (snapshot.errorCode) fields.set("error", *snapshot.errorCode);
  tasksLog().info("Task finished.", fields);
  if (pageVisible_) markSeen();
  notify();
}

void DesktopBackgroundTasks::onDelivery(const std::string& jobId, desktop::DesktopExportDeliveryOutcome outcome) {
  if (disposed_) return;
  const BackgroundTaskHistoryRecord* record = byId(jobId);
  if (record == nullptr) return;
  const BackgroundTaskDelivery next = outcome == desktop::DesktopExportDeliveryOutcome::failed
                                          ? BackgroundTaskDelivery::failed
                                          : BackgroundTaskDelivery::delivered;
  // The same news twice changes nothing and isn't saved again.
  if (next == record->delivery) return;
  // Copied because replace() swaps the list and leaves the record pointer dangling. The record's
  // own id is needed too, since jobId may be the native one, which replace() doesn't match.
  const std::string id = record->id;
  const BackgroundTaskKind kind = record->kind;
  replace(id, [next](auto& r) { r.delivery = next; });
  if (next == BackgroundTaskDelivery::failed) {
    tasksLog().warning("Finished task could not be saved where the user chose.", {{"kind", nameOf(kind)}, {"task", jobId}});
  }
  if (pageVisible_) {
    markSeen();
    // Delivered, the record's file is the one chosen in the save panel, no longer the rendered one: a page
    // that looked while the move was under way found the rendered file gone.
    refreshOutputs();
  }
}

// Settles records that were still pending when the app last closed. With none pending it returns
// before loading the destinations; if they can't be loaded, the records stay pending for a later
// start.
QCoro::Task<void> DesktopBackgroundTasks::reconcileDeliveries() {
  if (std::none_of(records_.begin(), records_.end(),
                   [](const auto& r) { return r.delivery == BackgroundTaskDelivery::pending; })) {
    co_return;
  }
  const std::weak_ptr<bool> alive = alive_;
  BackgroundExportSide::Destinations destinations;
  if (videoExport_->loadDestinations) {
    auto loading = settle(videoExport_->loadDestinations());
    auto loaded = co_await std::move(loading);
    if (alive.expired() || disposed_) co_return;
    if (loaded.failed()) {
      report(loaded.error, "background_task_delivery_reconcile_failed");
      co_return;
    }
    destinations = std::move(*loaded.value);
  }
  int settled = 0;
  // Iterates over a copy because replace() swaps records_ inside the loop.
  const auto snapshot = records_;
  for (const auto& record : snapshot) {
    if (record.delivery != BackgroundTaskDelivery::pending) continue;
    std::optional<desktop::DesktopExportDeliveryOutcome> outcome;
    bool delivered = false;
    // A record may be known under more than one id, so all are tried and the first outcome found
    // is kept. A destination marked delivered under any of them wins, even over a failed outcome.
    // With neither, the record stays pending.
    for (const auto& id : record.queueIds()) {
      if (!outcome && videoExport_->deliveryOutcomeFor) outcome = videoExport_->deliveryOutcomeFor(id);
      if (const auto found = destinations.find(id); found != destinations.end() && found->second.delivered) delivered = true;
    }
    std::optional<BackgroundTaskDelivery> next;
    if (delivered || outcome == desktop::DesktopExportDeliveryOutcome::delivered) {
      next = BackgroundTaskDelivery::delivered;
    } else if (outcome == desktop::DesktopExportDeliveryOutcome::failed) {
      next = BackgroundTaskDelivery::failed;
    }
    if (!next) continue;
    ++settled;
    replace(record.id, [value = *next](auto& r) { r.delivery = value; });
  }
  if (settled == 0) co_return;
  tasksLog().info("Restored deliveries settled.", {{"settled", static_cast<std::int64_t>(settled)}});
  if (pageVisible_) refreshOutputs();
}

// Measured chunks come first: more than one is fast whatever the state. A paused job is then not
// fast, and neither is one past preparing and overlay generation, since it would show its chunks
// by now. What remains, such as a queued job or one without progress, uses the expected value.
bool DesktopBackgroundTasks::isFastExport(const SessionVideoExportJobSnapshot& snapshot) const {
  if (snapshot.progress && snapshot.progress->concurrentChunks > 1) return true;
  if (snapshot.state == SessionVideoExportJobState::paused) return false;
  if (snapshot.state != SessionVideoExportJobState::queued && snapshot.progress &&
      snapshot.progress->phase != session_video::SessionVideoExportProgressPhase::preparing &&
      snapshot.progress->phase != session_video::SessionVideoExportProgressPhase::generatingOverlay) {
    return false;
  }
  return fastExportsExpected_;
}

QCoro::Task<void> DesktopBackgroundTasks::refreshFastExportsExpected() {
  if (!videoExport_ || !videoExport_->fastExportAvailable) co_return;
  const std::weak_ptr<bool> alive = alive_;
  auto asking = settle(videoExport_->fastExportAvailable());
  auto answer = co_await std::move(asking);
  if (alive.expired() || disposed_) co_return;
  // A failed query counts as no, and it is tested first because there is no value to read in that
  // case.
  const bool expected = !answer.failed() && *answer.value;
  if (expected == fastExportsExpected_) co_return;
  fastExportsExpected_ = expected;
  notify();
}

QCoro::Task<void> DesktopBackgroundTasks::forgetInQueue(std::vector<std::string> ids) {
  if (!videoExport_ || !videoExport_->clearByDisplayJobId) co_return;
  // The callback and the ids are held in the coroutine's frame, so the loop touches no member
  // after its first wait and can finish even if this object is destroyed. One failed clear is
  // logged and the rest still go ahead.
  const auto clear = videoExport_->clearByDisplayJobId;
  for (auto& id : ids) {
    auto clearing = settle(clear(id));
    auto cleared = co_await std::move(clearing);
    if (cleared.failed()) tasksLog().debug("Queue had no finished job to clear.", {{"task", id}, {"error", "exception"}});
  }
}

// ---- actions

QCoro::Task<void> DesktopBackgroundTasks::remove(std::string id) {
  const BackgroundTaskHistoryRecord* found = byId(id);
  if (found == nullptr) co_return;
  // A copy, since the new list assigned below destroys the one found points into, and the kind and
  // queue ids are still needed afterwards.
  const BackgroundTaskHistoryRecord record = *found;
  // Sound: the found record goes, whether the id named its own id or its native job id.
  BackgroundTaskHistoryRecords next;
  for (const auto& r : records_) {
    if (r.id != record.id) next.push_back(r);
  }
  records_ = std::move(next);
  persist();
  notify();
  tasksLog().info("Task removed from history.", {{"kind", nameOf(record.kind)}, {"task", id}});
  auto forgetting = forgetInQueue(record.queueIds());
  co_await std::move(forgetting);
}

// Tries the delivered file first, then the rendered one, through the saved-export opener if there
// is one and the file name is known, else through the plain reveal callback. The calls are awaited
// inside the try, so their exceptions end up in the catch and give false. With no usable file the
// record is marked missing, which lets the page show it at once.
QCoro::Task<bool> DesktopBackgroundTasks::reveal(std::string id) {
  const BackgroundTaskHistoryRecord* found = byId(id);
  if (found == nullptr) co_return false;
  const BackgroundTaskHistoryRecord record = *found;
  const std::weak_ptr<bool> alive = alive_;
  try {
    if (record.destinationPath && record.delivery == BackgroundTaskDelivery::delivered &&
        fileExists_(*record.destinationPath) && reveal_) {
      auto revealing = reveal_(*record.destinationPath);
      co_return co_await std::move(revealing);
    }
    if (record.renderedPath && fileExists_(*record.renderedPath)) {
      if (videoExport_ && videoExport_->openSavedExport && record.fileName) {
        auto opening = videoExport_->openSavedExport(*record.fileName, *record.renderedPath);
        co_return co_await std::move(opening);
      }
      if (reveal_) {
        auto revealing = reveal_(*record.renderedPath);
        co_return co_await std::move(revealing);
      }
    }
  } catch (...) {
    report(std::current_exception(), "background_task_reveal_failed");
    co_return false;
  }
  if (alive.expired()) co_return false;
  tasksLog().info("Finished task has no file to reveal.", {{"kind", nameOf(record.kind)}, {"task", id}});
  std::set<std::string> missing = missingOutputs_;
  missing.insert(record.id);
  missingOutputs_ = std::move(missing);
  notify();
  co_return false;
}

QCoro::Task<bool> DesktopBackgroundTasks::retry(std::string id) {
  const BackgroundTaskHistoryRecord* found = byId(id);
  // A record can be retried if it has a descriptor, didn't complete and wasn't retried before.
  if (found == nullptr || !videoExport_ || !videoExport_->retry || !found->retryDescriptor || found->retried ||
      found->outcome == BackgroundTaskOutcome::completed) {
    co_return false;
  }
  const BackgroundTaskHistoryRecord record = *found;
  // Guards against a second press while the first is still queueing. The notify makes isBusy()
  // visible to the page before the wait begins.
  if (!retryingIds_.insert(id).second) co_return false;
  notify();
  const std::weak_ptr<bool> alive = alive_;
  bool result = false;
  auto queueing = settle(videoExport_->retry(*record.retryDescriptor, record.destinationPath));
  auto queued = co_await std::move(queueing);
  if (alive.expired()) co_return false;
  // Three results: an exception is reported, an empty value means the queue took nothing, and a
  // value is the id of the new job. Only the last marks the record as retried; after the other two
  // the user can try again.
  if (queued.failed()) {
    report(queued.error, "background_task_retry_failed");
  } else if (!*queued.value) {
    tasksLog().warning("Retry could not queue the task.", {{"kind", nameOf(record.kind)}, {"task", id}});
  } else {
    replace(record.id, [](auto& r) { r.retried = true; });
    tasksLog().info("Task retried.", {{"kind", nameOf(record.kind)}, {"task", id}, {"retry", **queued.value}});
    result = true;
  }
  retryingIds_.erase(id);
  notify();
  co_return result;
}

void DesktopBackgroundTasks::cancelImport(const std::string& id) {
  if (importer_) importer_->cancelActivity(id);
}

QCoro::Task<void> DesktopBackgroundTasks::cancelExport(std::string jobId) {
  if (!videoExport_ || !videoExport_->exportJobs) co_return;
  auto cancelling = videoExport_->exportJobs->cancelJob(std::move(jobId));
  co_await std::move(cancelling);
}

// True while a retry started here is queueing or while the export queue itself is working on the
// job.
bool DesktopBackgroundTasks::isBusy(const std::string& id) const {
  if (retryingIds_.contains(id)) return true;
  return videoExport_ && videoExport_->exportJobs && videoExport_->exportJobs->isJobBusy(id);
}

QCoro::Task<void> DesktopBackgroundTasks::pauseExports() {
  if (!videoExport_ || !videoExport_->exportJobs) co_return;
  auto pausing = videoExport_->exportJobs->pauseAllExports();
  co_await std::move(pausing);
}

QCoro::Task<void> DesktopBackgroundTasks::resumeExports() {
  if (!videoExport_ || !videoExport_->exportJobs) co_return;
  auto resuming = videoExport_->exportJobs->resumeAllExports();
  co_await std::move(resuming);
}

bool DesktopBackgroundTasks::isPauseResumeBusy() const {
  return videoExport_ && videoExport_->exportJobs && videoExport_->exportJobs->isPauseResumeBusy();
}

bool DesktopBackgroundTasks::isExportingPaused() const {
  return videoExport_ && videoExport_->exportJobs && videoExport_->exportJobs->isExportingPaused();
}

QCoro::Task<void> DesktopBackgroundTasks::clear(std::string reason) {
  // Collected before the list is emptied, because the queue still has to forget these jobs.
  // recordedIds_ keeps its entries, so an ended job that the queue still lists while it is being
  // cleared isn't recorded again.
  std::vector<std::string> ids;
  for (const auto& record : records_) {
    for (auto& id : record.queueIds()) ids.push_back(id);
  }
  records_ = {};
  missingOutputs_ = {};
  persist();
  notify();
  tasksLog().info("History cleared.", {{"records", static_cast<std::int64_t>(ids.size())}, {"reason", reason}});
  auto forgetting = forgetInQueue(std::move(ids));
  co_await std::move(forgetting);
}

QCoro::Task<void> DesktopBackgroundTasks::clearHistory() {
  auto clearing = clear("user");
  co_await std::move(clearing);
}

QCoro::Task<void> DesktopBackgroundTasks::clearForSignOut() {
  if (importer_) importer_->dropWaiting();
  // Reset before clear(), whose save then stores the empty history and the unset time together.
  lastSeenAtMs_.reset();
  auto clearing = clear("sign_out");
  co_await std::move(clearing);
}

}  // namespace quorvane::background_tasks
