/*
 * Takes exports through preparation and native encoding one entry after another. `enqueue` adds or
 * adopts an entry, `drive` picks the first active one, and `process` either prepares it and hands
 * it to the service or follows an encode that already exists. Job lists from the service feed both
 * the wait for an encode's end and the merged display list. Entry changes go through `replace` or
 * `requeue`, which tell observers; `schedulePersist` saves the active entries so that a relaunch
 * can restore them. Coroutines look entries up by id again after an await, because the list may
 * have changed meanwhile.
 */
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/chase_frame_store.h"
#include "core/features/session_video/data/session_storage_export_activity_loader.h"
#include "core/features/session_video/data/session_video_export_service.h"
#include "core/features/session_video/data/video_export_failure_report.h"
#include "core/features/session_video/data/video_export_queue_store.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/domain/chase_frame_prerenderer.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/features/video_export/presentation/video_export_progress_throttle.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::video_export {

namespace {

using session_video::SessionVideoExportJobSnapshot;
using session_video::SessionVideoExportJobState;
using session_video::SessionVideoExportProgress;
using session_video::SessionVideoExportProgressPhase;

constexpr char kNotRebuilt[] = "export could not be rebuilt from persisted state";

// The text becomes the failed entry's `errorMessage`. Rethrowing is how the type behind an
// `exception_ptr` is found out; a `StateError` gives its own message and everything else goes
// through the general helper.
std::string failureMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const db::StateError& state) {
    return state.message();
  } catch (...) {
  }
  return db::errorMessage(error);
}

// "video-export-storage-full" when the disk ran out; the queue's own code when it gave up on a native job.
std::optional<std::string> failureCodeFor(const std::exception_ptr& error) {
  bool storageFull = session_video::isInsufficientVideoImportStorageFailure(error);
  try {
    // This handler returns at once, so a queue error keeps its own code even if the storage test
    // above already said yes.
    std::rethrow_exception(error);
  } catch (const VideoExportQueueError& queueError) {
    return queueError.code();
  } catch (const std::exception& other) {
    storageFull = storageFull || session_video::isSessionVideoExportStorageFull(other);
  } catch (...) {
  }
  if (storageFull) return "video-export-storage-full";
  return std::nullopt;
}

// Two exports render the same thing: the same scope, and the same source assignments when both name them.
bool sameTarget(const session_video::SessionVideoExportJobMetadata& a,
                const session_video::SessionVideoExportJobMetadata& b) {
  if (!a.rendersSameScopeAs(b)) return false;
  if (a.sourceAssignmentKey && b.sourceAssignmentKey) return *a.sourceAssignmentKey == *b.sourceAssignmentKey;
  // When at least one side has no key, the scope alone decides, so such an export matches another
  // of that scope whatever its sources are.
  return true;
}

// The launch's id prefix, taken once per run, and the counter all queues of the run share.
std::string launchIdPrefix(const Clock& clock) {
  static const std::string prefix = "export-" + std::to_string(clock.nowMicros());
  return prefix;
}
std::atomic<std::uint64_t> entryCounter{0};

}  // namespace

std::string_view nameOf(VideoExportQueuePhase phase) {
  switch (phase) {
    case VideoExportQueuePhase::queued:
      return "queued";
    case VideoExportQueuePhase::generatingMap:
      return "generatingMap";
    case VideoExportQueuePhase::encoding:
      return "encoding";
    case VideoExportQueuePhase::completed:
      return "completed";
    case VideoExportQueuePhase::failed:
      return "failed";
    case VideoExportQueuePhase::cancelled:
      return "cancelled";
  }
  return "queued";
}

namespace {

// Phases without a saved counterpart become `queued`. For finished entries that value does not
// reach the file, because `schedulePersist` skips entries that are not active.
VideoExportQueuePersistedPhase persistedPhaseOf(VideoExportQueuePhase phase) {
  if (phase == VideoExportQueuePhase::encoding) return VideoExportQueuePersistedPhase::encoding;
  if (phase == VideoExportQueuePhase::generatingMap) return VideoExportQueuePersistedPhase::generatingMap;
  return VideoExportQueuePersistedPhase::queued;
}

}  // namespace

VideoExportQueueRecord VideoExportQueueEntry::record() const {
  return {.entryId = entryId, .phase = persistedPhaseOf(phase), .nativeJobId = nativeJobId, .descriptor = descriptor};
}

// ---- construction

VideoExportQueueCoordinator::VideoExportQueueCoordinator(Collaborators collaborators)
    : c_(std::move(collaborators)), clock_(c_.clock ? c_.clock : Clock::currentShared()) {}

// Construction and start are separate because `start` uses `weak_from_this` and
// `shared_from_this`, which work only once a `shared_ptr` owns the object. Starting inside the
// constructor would give callbacks an empty pointer or throw.
std::shared_ptr<VideoExportQueueCoordinator> VideoExportQueueCoordinator::create(Collaborators collaborators) {
  std::shared_ptr<VideoExportQueueCoordinator> queue(new VideoExportQueueCoordinator(std::move(collaborators)));
  queue->start();
  return queue;
}

VideoExportQueueCoordinator::~VideoExportQueueCoordinator() { QObject::disconnect(jobsConnection_); }

void VideoExportQueueCoordinator::start() {
  // The service and the chase-frame store keep these callbacks, so they hold the queue weakly; a
  // strong pointer would keep it alive for as long as they do.
  std::weak_ptr<VideoExportQueueCoordinator> weak = weak_from_this();
  jobsConnection_ = c_.service->watchVideoExportJobs(
      [weak](const DisplayJobs& jobs) {
        if (auto self = weak.lock()) self->onNativeJobs(jobs);
      },
      [](std::exception_ptr error) {
        videoExportQueueLog().warning("The export job list failed", {{"error", describeExportFailure(error)}});
      });
  // A QCoro task runs at once up to its first suspension, so `restoring_` is already set when
  // `create` returns. An `enqueue` right after that can therefore not save over the stored
  // records.
  rehydrate();
  reapOrphanNativeJobsAfterStartup();
  if (c_.chaseFrames) {
    c_.chaseFrames->setActiveSessionIdsProvider([weak] {
      auto self = weak.lock();
      return self ? self->activeSessionIds() : std::set<std::string>{};
    });
  }
  // The lambda captures nothing and takes the queue as a parameter, because parameters are kept in
  // the coroutine frame while captures would vanish with the temporary lambda. It waits for the
  // restore first, so that the sessions of restored exports count as active when idle frames are
  // released.
  [](std::shared_ptr<VideoExportQueueCoordinator> self) -> QCoro::Task<void> {
    auto restoring = self->whenRestored();
    co_await settle(std::move(restoring));
    auto releasing = self->releaseIdleChaseFrames();
    co_await std::move(releasing);
  }(shared_from_this());
}

// Stops outside effects but does not abort the entry being processed: that coroutine holds the
// queue alive and runs to its end. `drive` then takes no further entry, and observers and display
// listeners hear nothing more. The remaining active entries stay in the saved list.
void VideoExportQueueCoordinator::dispose() {
  disposed_ = true;
  QObject::disconnect(jobsConnection_);
  display_.close();
  observers_.clear();
}

// ---- state helpers

std::string VideoExportQueueCoordinator::nextEntryId() {
  // The counter is incremented before use, so a run's first id ends in 1, as in "export-5000-1"
  // for a launch at microsecond 5000. Two queues of one run share prefix and counter and so cannot
  // hand out the same id.
  const std::uint64_t counter = ++entryCounter;
  return launchIdPrefix(*clock_) + "-" + std::to_string(counter);
}

VideoExportQueueEntry* VideoExportQueueCoordinator::find(const std::string& entryId) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.entryId == entryId; });
  return it == entries_.end() ? nullptr : &*it;
}

// A display row may be addressed by the entry's id or by the id of its native job; both lead to
// the same entry.
const VideoExportQueueEntry* VideoExportQueueCoordinator::entryForDisplayJobId(const std::string& id) const {
  for (const auto& entry : entries_) {
    if (entry.entryId == id || entry.nativeJobId == id) return &entry;
  }
  return nullptr;
}

bool VideoExportQueueCoordinator::hasActiveWork() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.isActive(); });
}

std::set<std::string> VideoExportQueueCoordinator::activeSessionIds() const {
  std::set<std::string> ids;
  for (const auto& entry : entries_) {
    if (entry.isActive()) ids.insert(entry.descriptor.sessionId);
  }
  return ids;
}

// Applies the change to a copy and stores it afterwards, so a change that throws leaves the entry
// as it was. An unknown id is ignored, which lets late progress callbacks arrive after an entry
// was cleared. Observers run before this returns and may alter the list, so do not use an entry
// pointer from before the call afterwards.
void VideoExportQueueCoordinator::replace(const std::string& entryId,
                                          const std::function<void(VideoExportQueueEntry&)>& change) {
  VideoExportQueueEntry* entry = find(entryId);
  if (entry == nullptr) return;
  VideoExportQueueEntry changed = *entry;
  change(changed);
  *entry = std::move(changed);
  notify();
  emitDisplay();
}

void VideoExportQueueCoordinator::requeue(const std::string& entryId) {
  VideoExportQueueEntry* entry = find(entryId);
  if (entry == nullptr) return;
  // Starting from a fresh entry drops the native job id, progress, file and error of the earlier
  // attempt. Id, descriptor and request are carried over, and the entry keeps its place in the
  // list, so `drive` finds it again in its old turn.
  VideoExportQueueEntry fresh;
  fresh.entryId = entry->entryId;
  fresh.descriptor = entry->descriptor;
  fresh.request = entry->request;
  *entry = std::move(fresh);
  notify();
  emitDisplay();
}

void VideoExportQueueCoordinator::notify() {
  if (disposed_) return;
  // Iterates over a copy, since an observer may register or remove observers while it is being
  // called.
  const auto observers = observers_;
  for (const auto& observer : observers) observer();
}

void VideoExportQueueCoordinator::emitDisplay() {
  if (display_.isClosed()) return;
  display_.publish(displayJobs());
  emit displayJobsChanged();
}

void VideoExportQueueCoordinator::schedulePersist() {
  // During a restore the entries in memory do not yet include the stored ones, and a save would
  // overwrite them. `rehydrate` calls this again once the flag is cleared, which also saves
  // whatever was enqueued meanwhile.
  if (restoring_) return;
  std::vector<std::string> records;
  std::map<std::string, std::shared_ptr<const std::string>> descriptorTexts;
  for (const auto& entry : entries_) {
    if (!entry.isActive()) continue;
    auto& text = descriptorTexts[entry.entryId];
    if (!text) {
      // Reuses the descriptor text made by an earlier save, so that a phase change does not
      // serialize the whole descriptor again. This relies on a descriptor staying the same for as
      // long as its entry id exists.
      const auto made = descriptorTexts_.find(entry.entryId);
      text = made != descriptorTexts_.end() ? made->second
                                            : std::make_shared<const std::string>(jsonCompactText(entry.descriptor.toJson()));
    }
    records.push_back(videoExportQueueRecordText(entry.entryId, persistedPhaseOf(entry.phase), entry.nativeJobId, *text));
  }
  // Replacing the cache with the map just built also drops the texts of entries that are no longer
  // active.
  descriptorTexts_ = std::move(descriptorTexts);
  // Only the latest state matters: a save still waiting for its turn takes the newer records, so changes that
  // come together, or while a write is in flight, cost one write of the last state.
  const bool saveWaiting = waitingSave_->has_value();
  *waitingSave_ = std::move(records);
  // A write that has not begun will pick up the new records itself. If changes A, B and C arrive
  // while one write is in flight, A schedules a second write and B and C merely replace its
  // records, so it saves the state after C.
  if (saveWaiting) return;
  persist_.run([store = c_.store, waiting = waitingSave_] {
    // The records are taken out and the slot emptied before the write starts; a change during the
    // write then finds the slot empty and schedules another one. The task holds the store and the
    // slot, not the queue, so it can finish after the queue is gone.
    std::vector<std::string> latest = std::move(**waiting);
    waiting->reset();
    return store->saveTexts(std::move(latest));
  });
}

void VideoExportQueueCoordinator::refusedAfterDispose(std::string_view operation) const {
  videoExportQueueLog().warning("Refused a queue operation after disposal", {{"operation", std::string(operation)}});
}

bool VideoExportQueueCoordinator::unpause(std::string_view message) {
  if (!paused_) return false;
  paused_ = false;
  videoExportQueueLog().info(std::string(message));
  notify();
  emitDisplay();
  return true;
}

void VideoExportQueueCoordinator::releasePauseIfIdle() {
  // A pause left standing with no work would hold back the next export, although the user paused
  // something else. While a restore is running the pause stays, since stored exports may still
  // appear.
  if (!hasActiveWork() && !restoring_) unpause("Export queue pause released; the work it held is gone");
}

void VideoExportQueueCoordinator::applyTerminal(const std::string& entryId, const SessionVideoExportJobSnapshot& snapshot) {
  // A terminal state other than completed or cancelled is shown as failed. File and progress are
  // overwritten only when the snapshot has them, so the last known progress remains otherwise.
  replace(entryId, [&](VideoExportQueueEntry& entry) {
    entry.phase = snapshot.state == SessionVideoExportJobState::completed   ? VideoExportQueuePhase::completed
                  : snapshot.state == SessionVideoExportJobState::cancelled ? VideoExportQueuePhase::cancelled
                                                                            : VideoExportQueuePhase::failed;
    if (snapshot.exportFile) entry.exportFile = snapshot.exportFile;
    if (snapshot.progress) entry.progress = snapshot.progress;
  });
  LogFields fields{{"entry", entryId}, {"state", std::string(nameOf(snapshot.state))}};
  if (snapshot.errorCode) fields.set("error", *snapshot.errorCode);
  if (const auto detail = session_video::sanitizeVideoExportErrorDetail(snapshot.errorDetail); detail && !detail->empty()) {
    fields.set("detail", *detail);
  }
  videoExportQueueLog().info("Export finished", std::move(fields));
}

void VideoExportQueueCoordinator::failEntry(const std::string& entryId, const std::exception_ptr& failure,
                                            const char* logMessage) {
  replace(entryId, [&](VideoExportQueueEntry& e) {
    e.phase = VideoExportQueuePhase::failed;
    e.errorMessage = failureMessage(failure);
    // The code is set only for failures that have one; the others are told apart by their message
    // alone.
    if (auto code = failureCodeFor(failure)) e.errorCode = code;
  });
  videoExportQueueLog().error(logMessage, {{"entry", entryId}, {"error", describeExportFailure(failure)}});
}

void VideoExportQueueCoordinator::notePrepareProgress(const std::string& entryId, const SessionVideoExportProgress& progress) {
  if (progress.phase != SessionVideoExportProgressPhase::generatingOverlay || !progress.fraction) return;
  // Remembers that this export really rendered chase frames, which gives the pre-pass its share of
  // the bar. A pass whose only report is already 1.0 had nothing left to render and is not
  // recorded. The test is written as a negation so that NaN counts as below 1.
  if (!(*progress.fraction >= 1.0)) mapPass_.insert(entryId);
}

void VideoExportQueueCoordinator::onNativeJobs(const DisplayJobs& jobs) {
  // The list is stored before the seed completes, because the coroutines waiting for the seed read
  // `latestNative_` when they wake. An empty first list completes the seed too, and the flag keeps
  // it from completing twice.
  latestNative_ = jobs;
  if (!seeded_) {
    seeded_ = true;
    seed_.complete();
  }
  emitDisplay();
}

// The pointer leads into the latest list and is valid only until the next one arrives, so do not
// keep it across an await.
const SessionVideoExportJobSnapshot* VideoExportQueueCoordinator::nativeJob(const std::string& jobId) const {
  for (const auto& job : latestNative_) {
    if (job.jobId == jobId) return &job;
  }
  return nullptr;
}

// ---- display jobs

VideoExportQueueCoordinator::DisplayJobs VideoExportQueueCoordinator::displayJobs() const {
  // Native jobs that belong to an entry are shown through that entry; listing them again would
  // show one export twice. Entries come first in queue order, followed by the native jobs nobody
  // here owns.
  std::set<std::string> owned;
  for (const auto& entry : entries_) {
    if (entry.nativeJobId) owned.insert(*entry.nativeJobId);
  }
  DisplayJobs jobs;
  jobs.reserve(entries_.size() + latestNative_.size());
  for (const auto& entry : entries_) jobs.push_back(displaySnapshotFor(entry));
  for (const auto& job : latestNative_) {
    if (!owned.contains(job.jobId)) jobs.push_back(job);
  }
  return jobs;
}

Broadcast<VideoExportQueueCoordinator::DisplayJobs>::Subscription VideoExportQueueCoordinator::watchDisplayJobs(
    std::function<void(const DisplayJobs&)> listener) {
  return display_.listen(std::move(listener));
}

SessionVideoExportJobSnapshot VideoExportQueueCoordinator::displaySnapshotFor(const VideoExportQueueEntry& entry) const {
  if (entry.nativeJobId) {
    if (const auto* native = nativeJob(*entry.nativeJobId)) {
      // The service's own snapshot wins while it lists the job, but it carries the entry's id. The
      // row thus keeps one identity from queueing through encoding, even when a second native job
      // replaces the first.
      SessionVideoExportJobSnapshot snapshot = *native;
      snapshot.jobId = entry.entryId;
      snapshot.progress = unifiedProgress(entry.entryId, native->progress);
      return snapshot;
    }
  }
  // Without a listed native job the snapshot is composed from the entry itself. The queue's pause
  // shows on waiting and running entries alike, while finished ones keep their final state.
  SessionVideoExportJobSnapshot snapshot;
  snapshot.jobId = entry.entryId;
  snapshot.destination = entry.descriptor.destination;
  switch (entry.phase) {
    case VideoExportQueuePhase::completed:
      snapshot.state = SessionVideoExportJobState::completed;
      break;
    case VideoExportQueuePhase::failed:
      snapshot.state = SessionVideoExportJobState::failed;
      break;
    case VideoExportQueuePhase::cancelled:
      snapshot.state = SessionVideoExportJobState::cancelled;
      break;
    case VideoExportQueuePhase::queued:
      snapshot.state = paused_ ? SessionVideoExportJobState::paused : SessionVideoExportJobState::queued;
      break;
    case VideoExportQueuePhase::generatingMap:
    case VideoExportQueuePhase::encoding:
      snapshot.state = paused_ ? SessionVideoExportJobState::paused : SessionVideoExportJobState::running;
      break;
  }
  snapshot.backgroundCapable = false;
  snapshot.requiresForeground = true;
  snapshot.progress = unifiedProgress(entry.entryId, entry.progress);
  snapshot.exportFile = entry.exportFile;
  snapshot.errorCode = entry.errorCode;
  snapshot.errorMessage = entry.errorMessage;
  snapshot.metadata = entry.descriptor.metadata;
  return snapshot;
}

// The chase-map pre-pass fills the first fifth of an export's bar when it runs, the encode the rest.
std::optional<SessionVideoExportProgress> VideoExportQueueCoordinator::unifiedProgress(
    const std::string& entryId, const std::optional<SessionVideoExportProgress>& progress) const {
  if (!progress || !progress->fraction) return progress;
  // With a weight of 0.2, half of the map pass shows as 0.2 × 0.5 = 0.1 and half of the encode as
  // 0.2 + 0.8 × 0.5 = 0.6. Without a recorded map pass the weight is 0, so the encode's 0.5 stays
  // 0.5 and overlay reports show as 0.
  const double w = mapPass_.contains(entryId) ? kMapPassWeight : 0.0;
  const double given = *progress->fraction;
  double shown = given;
  switch (progress->phase) {
    case SessionVideoExportProgressPhase::generatingOverlay:
      shown = w * given;
      break;
    case SessionVideoExportProgressPhase::rendering:
    case SessionVideoExportProgressPhase::concatenating:
    case SessionVideoExportProgressPhase::savingToPhotos:
      shown = w + (1 - w) * given;
      break;
    case SessionVideoExportProgressPhase::preparing:
    case SessionVideoExportProgressPhase::paused:
      break;
  }
  if (shown == given) return progress;
  SessionVideoExportProgress copy = *progress;
  copy.fraction = shown;
  return copy;
}

// ---- enqueue

std::string VideoExportQueueCoordinator::enqueue(VideoExportPrepareRequest request) {
  if (disposed_) {
    refusedAfterDispose("enqueue");
    return "";
  }
  for (const auto& entry : entries_) {
    // Just the active entries block a duplicate, so an export that finished, failed or was
    // cancelled can be requested again. The caller gets the existing entry's id and cannot tell it
    // from a new one.
    if (entry.isActive() && sameTarget(entry.descriptor.metadata, request.metadata)) {
      videoExportQueueLog().info("Export already queued; not duplicating", {{"entry", entry.entryId}, {"session", request.session.id}});
      return entry.entryId;
    }
  }
  VideoExportRequestDescriptor descriptor = VideoExportRequestDescriptor::of(request);

  // A day-optimal video draws on several sessions, so the cleanup of any contributor has to refuse
  // it, not just that of the anchor.
  std::vector<std::string> sessionKeys{request.session.storageKey()};
  if (request.dayOptimal) {
    for (const auto& [key, contributor] : request.dayOptimal->sessions) sessionKeys.push_back(contributor.summary.storageKey());
  }
  const bool underCleanup = c_.cleanupGuard && std::any_of(sessionKeys.begin(), sessionKeys.end(), [&](const auto& key) {
                              return c_.cleanupGuard->isCleanupActive(key);
                            });
  // The refusal is added as a failed entry so that it appears in the list with a message. It is
  // never active, so it is neither driven nor saved.
  if (underCleanup) {
    const std::string id = nextEntryId();
    VideoExportQueueEntry refused;
    refused.entryId = id;
    refused.descriptor = std::move(descriptor);
    refused.phase = VideoExportQueuePhase::failed;
    refused.errorMessage = request.text.failedSubtitle;
    entries_.push_back(std::move(refused));
    videoExportQueueLog().warning("Export rejected while session video cleanup is active", {{"session", request.session.id}});
    notify();
    emitDisplay();
    schedulePersist();
    return id;
  }

  // This has to come before the new entry is added: afterwards the queue would count as busy and
  // an outdated pause would hold the new export.
  releasePauseIfIdle();
  const std::string id = nextEntryId();
  std::set<std::string> owned;
  for (const auto& entry : entries_) {
    if (entry.nativeJobId) owned.insert(*entry.nativeJobId);
  }
  // An encode for the same target may already be running without an entry, for instance one left
  // from an earlier run. Taking it over avoids rendering the video twice; the entry starts as
  // `encoding` with the job's id, which makes `process` follow the job instead of preparing one.
  const auto adoptable = std::find_if(latestNative_.begin(), latestNative_.end(), [&](const auto& job) {
    return session_video::isActive(job.state) && !owned.contains(job.jobId) && job.metadata &&
           sameTarget(*job.metadata, request.metadata);
  });
  if (adoptable != latestNative_.end()) {
    VideoExportQueueEntry adopted;
    adopted.entryId = id;
    adopted.descriptor = std::move(descriptor);
    adopted.phase = VideoExportQueuePhase::encoding;
    adopted.nativeJobId = adoptable->jobId;
    entries_.push_back(std::move(adopted));
    videoExportQueueLog().info("Adopted an existing native export for this target",
                    {{"entry", id}, {"job", adoptable->jobId}, {"session", request.session.id}});
  } else {
    // Must be evaluated before the entry is added, which would itself count as work. An export
    // behind others keeps just its descriptor, and `processFresh` has the hydrator rebuild the
    // request when its turn comes, so waiting entries do not hold on to their playback data.
    const bool keepRequest = !hasActiveWork();
    // Copied because the log line below needs the id after `request` may have been moved away.
    const std::string sessionId = request.session.id;
    VideoExportQueueEntry queued;
    queued.entryId = id;
    queued.descriptor = std::move(descriptor);
    if (keepRequest) queued.request = std::make_shared<const VideoExportPrepareRequest>(std::move(request));
    entries_.push_back(std::move(queued));
    const auto pending = std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.isActive(); });
    videoExportQueueLog().info("Export enqueued",
                    {{"entry", id}, {"session", sessionId}, {"pending", pending}, {"descriptorOnly", !keepRequest}});
  }
  notify();
  emitDisplay();
  schedulePersist();
  // If a loop is already running, this call returns at once and that loop reaches the new entry by
  // itself.
  drive();
  return id;
}

// ---- the drive

QCoro::Task<void> VideoExportQueueCoordinator::drive() {
  // One loop at a time is what makes exports run in sequence. The flag is set before the first
  // suspension, so calls from `enqueue`, `resume` and the restore cannot start a second one.
  if (driving_ || disposed_) co_return;
  auto keep = shared_from_this();
  driving_ = true;
  while (!paused_ && !disposed_) {
    // Searched from the front in every round, so a requeued entry is tried again before later
    // ones, and restored entries placed in front are next in line. The iterator is not used after
    // the await, which may change the list; `process` receives its own copy of the id.
    const auto next = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.isActive(); });
    if (next == entries_.end()) break;
    auto processing = process(next->entryId);
    co_await std::move(processing);
    auto releasing = releaseIdleChaseFrames();
    co_await std::move(releasing);
  }
  // Nothing suspends between finding no active entry and clearing the flag, so an export cannot be
  // enqueued unnoticed in between.
  driving_ = false;
  releasePauseIfIdle();
}

QCoro::Task<void> VideoExportQueueCoordinator::process(std::string entryId) {
  const VideoExportQueueEntry* entry = find(entryId);
  if (entry == nullptr) co_return;
  // An entry marked as encoding but without a job id has nothing to follow and is prepared from
  // the start.
  if (entry->phase == VideoExportQueuePhase::encoding && entry->nativeJobId) {
    // After a relaunch no map progress was observed, so the descriptor decides whether the bar
    // reserves the map's share; otherwise the shown fraction would jump back.
    if (entry->descriptor.hasMapOverlay) mapPass_.insert(entryId);
    auto reattaching = reattachToNativeJob(entryId);
    co_await std::move(reattaching);
    co_return;
  }
  auto preparing = processFresh(entryId);
  co_await std::move(preparing);
}

QCoro::Task<void> VideoExportQueueCoordinator::processFresh(std::string entryId) {
  auto keep = shared_from_this();
  std::weak_ptr<VideoExportQueueCoordinator> weak = keep;
  std::exception_ptr failure;
  bool cancelled = false;
  try {
    // The phase changes before the first suspension, so a cancel arriving from here on is recorded
    // as a request instead of marking a waiting entry as cancelled.
    replace(entryId, [](VideoExportQueueEntry& entry) {
      entry.phase = VideoExportQueuePhase::generatingMap;
      entry.progress = SessionVideoExportProgress{};  // preparing, no fraction, one chunk
    });
    schedulePersist();
    const VideoExportQueueEntry* entry = find(entryId);
    if (entry == nullptr) co_return;
    // Copied because the entry may move within the list or be cleared while this coroutine is
    // suspended. The request needs no deep copy, as the shared pointer keeps it alive.
    const VideoExportRequestDescriptor descriptor = entry->descriptor;
    std::shared_ptr<const VideoExportPrepareRequest> request = entry->request;
    if (!request) {
      auto hydrating = c_.hydrator->hydrate(descriptor);
      std::optional<VideoExportPrepareRequest> hydrated = co_await std::move(hydrating);
      // Ends in the general handler below and so fails just this entry; the queue goes on with the
      // next one.
      if (!hydrated) throw db::StateError(kNotRebuilt);
      request = std::make_shared<const VideoExportPrepareRequest>(std::move(*hydrated));
    }

    auto throttle = std::make_shared<VideoExportProgressThrottle>(
        [weak, entryId](const SessionVideoExportProgress& progress) {
          if (auto self = weak.lock()) self->replace(entryId, [&](auto& e) { e.progress = progress; });
        },
        clock_);
    auto isCancelled = [weak, entryId] {
      auto self = weak.lock();
      return self && self->cancelRequested_.contains(entryId);
    };
    // The map pass is noted ahead of the throttle, since a report the throttle replaces before its
    // window ends would otherwise go unrecorded.
    auto onProgress = [weak, entryId, throttle](const SessionVideoExportProgress& progress) {
      if (auto self = weak.lock()) self->notePrepareProgress(entryId, progress);
      throttle->add(progress);
    };
    // Settling holds back a failure until the throttle is closed. Otherwise a progress value still
    // pending could be published at the end of its window, after the entry has moved on. `get`
    // below then rethrows the failure.
    auto preparing = settle(c_.preparer->prepare(*request, isCancelled, onProgress));
    Settled<session_video::SessionVideoExportSpec> prepared = co_await std::move(preparing);
    throttle->close();
    session_video::SessionVideoExportSpec spec = std::move(prepared).get();
    // Catches a cancel that came after the preparer's last check, before a native job is created
    // for it.
    if (cancelRequested_.contains(entryId)) {
      throw session_video::MapboxChaseFramePrerenderCancelled();
    }

    session_video::SessionVideoExportJobRequest jobRequest{.spec = std::move(spec),
                                                           .destination = descriptor.destination,
                                                           .text = descriptor.text,
                                                           .metadata = descriptor.metadata};
    auto enqueueing = c_.service->enqueueVideoExportJob(
        std::move(jobRequest), [weak, entryId](const SessionVideoExportProgress& progress) {
          if (auto self = weak.lock()) self->replace(entryId, [&](auto& e) { e.progress = progress; });
        });
    const SessionVideoExportJobSnapshot snapshot = co_await std::move(enqueueing);
    // Phase and job id are set together and saved right after, so that a relaunch from here on
    // re-attaches to this encode instead of rendering again.
    replace(entryId, [&](VideoExportQueueEntry& e) {
      e.phase = VideoExportQueuePhase::encoding;
      e.nativeJobId = snapshot.jobId;
      if (snapshot.progress) e.progress = snapshot.progress;
    });
    schedulePersist();
    // A pause taken during preparation could not reach a job that did not exist yet, so it is
    // passed on now. The wait below then lasts until the job is resumed and ends.
    if (paused_) {
      auto pausing = c_.service->pauseVideoExportJob(snapshot.jobId);
      co_await std::move(pausing);
    }
    std::optional<SessionVideoExportJobSnapshot> terminal;
    // A job that is already over when the service returns it needs no watching.
    if (session_video::isTerminal(snapshot.state)) {
      terminal = snapshot;
    } else {
      auto following = awaitNativeTerminal(entryId, snapshot.jobId);
      terminal = co_await std::move(following);
    }
    if (!terminal) {
      videoExportQueueLog().info("Native encode vanished; re-rendering", {{"entry", entryId}});
      requeue(entryId);
    } else {
      applyTerminal(entryId, *terminal);
    }
  } catch (const session_video::MapboxChaseFramePrerenderCancelled&) {
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (cancelled) {
    replace(entryId, [](VideoExportQueueEntry& e) { e.phase = VideoExportQueuePhase::cancelled; });
    videoExportQueueLog().info("Export cancelled during preparation", {{"entry", entryId}});
  } else if (failure) {
    failEntry(entryId, failure, "Export failed; continuing with the rest of the queue");
  }
  // Erased on success as well, because a requeued entry runs again under the same id and would
  // otherwise be cancelled by the old request.
  cancelRequested_.erase(entryId);
  schedulePersist();
}

// Ends with the job's terminal snapshot, or none when it left the list after being seen. A job-list error, or a
// job not seen within the first-sight limit, ends the wait with a coded failure instead of waiting forever.
QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> VideoExportQueueCoordinator::awaitNativeTerminal(
    std::string entryId, std::string jobId) {
  auto keep = shared_from_this();
  std::weak_ptr<VideoExportQueueCoordinator> weak = keep;
  Completer<std::optional<SessionVideoExportJobSnapshot>> done;
  // Shared by the timer and the list callback: it ends the time limit and also decides how a list
  // without the job is read.
  auto seen = std::make_shared<bool>(false);
  // Limits just the time until the job first appears. Once it was seen, the timer does nothing, so
  // a long encode is not cut off.
  auto timer = clock_->startTimer(kNativeJobFirstSightLimit, [done, seen, jobId]() mutable {
    if (*seen) return;
    done.fail(std::make_exception_ptr(VideoExportQueueError(
        "video-export-job-not-seen", "The export engine never listed job " + jobId + ".")));
  });
  auto connection = c_.service->watchVideoExportJobs(
      [weak, done, seen, entryId, jobId](const DisplayJobs& jobs) mutable {
        if (done.isCompleted()) return;
        const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.jobId == jobId; });
        // Absence means "not listed yet" before the first sight and "gone" after it. For the lists
        // [], [job running], [] the first is ignored, the second marks the job as seen and the
        // third ends the wait without a snapshot, which makes the callers render again.
        if (job == jobs.end()) {
          if (*seen) done.complete(std::nullopt);
          return;
        }
        *seen = true;
        if (auto self = weak.lock()) {
          self->replace(entryId, [&](VideoExportQueueEntry& e) {
            e.nativeJobId = jobId;
            if (job->progress) e.progress = job->progress;
          });
        }
        if (session_video::isTerminal(job->state)) done.complete(*job);
      },
      [done](std::exception_ptr error) mutable {
        done.fail(std::make_exception_ptr(VideoExportQueueError(
            "video-export-job-list-failed", "The export job list failed: " + db::errorMessage(error))));
      });
  // Settled so that the watch is disconnected and the timer dropped after a failure too; `get`
  // rethrows it afterwards.
  auto waiting = settle(done.future().wait());
  auto outcome = co_await std::move(waiting);
  QObject::disconnect(connection);
  timer.reset();
  co_return std::move(outcome).get();
}

// ---- relaunch

QCoro::Task<VideoExportQueueCoordinator::DisplayJobs> VideoExportQueueCoordinator::nativeSeedOrListing() {
  if (!seeded_) {
    // The wait has a limit so that a silent job list cannot block the queue. Its outcome is
    // ignored because `seeded_` tells whether a list arrived, even if that happened just as the
    // limit ran out.
    auto waiting = settle(withinTimeLimit(seed_.future().wait(), kNativeSeedWait, clock_));
    co_await std::move(waiting);
  }
  if (seeded_) {
    DisplayJobs latest = latestNative_;  // QCoro moves from a named member in co_return
    co_return latest;
  }
  // No list arrived in time: ask once directly rather than render a running encode a second time.
  videoExportQueueLog().info("No export job list arrived in time; asking for it directly");
  auto listing = settle(c_.service->listVideoExportJobs());
  auto listed = co_await std::move(listing);
  // A failed listing counts as an empty one; `reattachToNativeJob` then finds no job and renders
  // the export again.
  if (listed.failed()) co_return DisplayJobs{};
  co_return std::move(listed).get();
}

// Serves restored entries and ones that adopted a running job. Three outcomes are possible: the
// job is not listed and the entry is queued again, the job has already ended and its result is
// taken over, or it is still active and is followed to its end.
QCoro::Task<void> VideoExportQueueCoordinator::reattachToNativeJob(std::string entryId) {
  auto keep = shared_from_this();
  std::exception_ptr failure;
  try {
    auto seeding = nativeSeedOrListing();
    const DisplayJobs jobs = co_await std::move(seeding);
    // Looked up after the wait, during which the entry may have been cleared or changed.
    const VideoExportQueueEntry* entry = find(entryId);
    if (entry != nullptr && entry->nativeJobId) {
      const std::string jobId = *entry->nativeJobId;
      const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.jobId == jobId; });
      if (job == jobs.end()) {
        videoExportQueueLog().info("Restored encode did not survive; re-rendering", {{"entry", entryId}, {"job", jobId}});
        requeue(entryId);
      } else if (session_video::isTerminal(job->state)) {
        applyTerminal(entryId, *job);
      } else {
        auto following = awaitNativeTerminal(entryId, jobId);
        const auto terminal = co_await std::move(following);
        if (!terminal) {
          videoExportQueueLog().info("Restored encode vanished mid-encode; re-rendering", {{"entry", entryId}, {"job", jobId}});
          requeue(entryId);
        } else {
          applyTerminal(entryId, *terminal);
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) failEntry(entryId, failure, "Restored export failed to re-attach to its encode");
  schedulePersist();
}

QCoro::Task<void> VideoExportQueueCoordinator::rehydrate() {
  auto keep = shared_from_this();
  restoring_ = true;
  descriptorTexts_.clear();
  // A file the strict reader refuses is set aside before the end of the restore writes a new one, so a bad
  // record does not take every queued export with it; the lenient read still restores what it can.
  auto checking = settle(c_.store->loadStrict());
  bool unreadable = (co_await std::move(checking)).failed();
  auto loading = c_.store->load();
  const std::vector<Json> raw = co_await std::move(loading);
  std::vector<VideoExportQueueRecord> records;
  try {
    for (const Json& json : raw) records.push_back(VideoExportQueueRecord::fromJson(json));
  } catch (...) {
    videoExportQueueLog().warning("Failed to read persisted export queue", {{"error", describeExportFailure(std::current_exception())}});
    records.clear();
    unreadable = true;
  }
  if (unreadable) {
    auto settingAside = c_.store->setAside();
    co_await std::move(settingAside);
  }
  std::vector<VideoExportQueueEntry> restored;
  std::set<std::string> seen;
  for (auto& record : records) {
    // Skips an id that is already in the queue or was read before; of two records with one id the
    // first is kept. Two entries under one id would break `find`, which returns the first match.
    if (find(record.entryId) != nullptr || !seen.insert(record.entryId).second) continue;
    VideoExportQueueEntry entry;
    entry.entryId = record.entryId;
    entry.descriptor = std::move(record.descriptor);
    // An export interrupted during map generation returns as a waiting one, since its preparation
    // ended with the earlier run. An encode keeps its job id, because the native job may have
    // continued.
    if (record.phase == VideoExportQueuePersistedPhase::encoding) {
      entry.phase = VideoExportQueuePhase::encoding;
      entry.nativeJobId = record.nativeJobId;
    }
    restored.push_back(std::move(entry));
  }
  if (!restored.empty()) {
    const auto count = restored.size();
    // Placed ahead of exports that were enqueued while the file was being read, so the older
    // requests come first. Moving the elements leaves `restored` with its size, which the check at
    // the end relies on.
    entries_.insert(entries_.begin(), std::make_move_iterator(restored.begin()), std::make_move_iterator(restored.end()));
    videoExportQueueLog().info("Restored persisted exports after relaunch", {{"count", count}});
    notify();
    emitDisplay();
  }
  // Cleared before the next two calls, because both look at the flag: the pause would stay and the
  // save would be skipped while it is set.
  restoring_ = false;
  releasePauseIfIdle();
  schedulePersist();
  restored_.complete();
  if (!restored.empty()) drive();
}

QCoro::Task<void> VideoExportQueueCoordinator::reapOrphanNativeJobsAfterStartup() {
  auto keep = shared_from_this();
  // Waits for a first job list without a limit; as long as none arrives, no job is cancelled.
  auto seeding = seed_.future().wait();
  co_await std::move(seeding);
  auto restoring = settle(whenRestored());
  co_await std::move(restoring);
  // Collected after the restore, so that encodes belonging to restored entries count as owned.
  // Taken earlier, they would look ownerless and could be cancelled.
  std::set<std::string> held;
  for (const auto& entry : entries_) {
    if (entry.nativeJobId) held.insert(*entry.nativeJobId);
  }
  const std::int64_t nowMicros = clock_->nowMicros();
  const std::int64_t limitMicros = std::chrono::duration_cast<std::chrono::microseconds>(kOrphanNativeJobAge).count();
  // Gathered into a list of its own first, since new job lists may replace `latestNative_` during
  // the awaits below.
  DisplayJobs stale;
  for (const auto& job : latestNative_) {
    if (!session_video::isActive(job.state) || held.contains(job.jobId)) continue;
    // The creation time decides, with the start time as a substitute. A job with neither has no
    // known age and is left alone, and so is one whose age exactly equals the limit.
    const auto& since = job.createdAt ? job.createdAt : job.startedAt;
    if (!since || nowMicros - since->microsecondsSinceEpoch() <= limitMicros) continue;
    stale.push_back(job);
  }
  for (const auto& job : stale) {
    const std::int64_t ageMicros = nowMicros - (job.createdAt ? job.createdAt : job.startedAt)->microsecondsSinceEpoch();
    // The logged age is in whole hours, rounded down: 90 minutes are 5,400,000,000 µs and give 1.
    videoExportQueueLog().warning("Reaped a stale ownerless native export restored from a previous run.",
                       {{"job", job.jobId},
                        {"state", std::string(nameOf(job.state))},
                        {"age_hours", ageMicros / 3'600'000'000LL}});
    // Cancels before clearing, and keeps a failure inside the settled result so that the remaining
    // stale jobs still get their turn.
    auto reaping = settleAction([service = c_.service, jobId = job.jobId]() -> QCoro::Task<void> {
      auto cancelling = service->cancelVideoExportJob(jobId);
      co_await std::move(cancelling);
      auto clearing = service->clearVideoExportJob(jobId);
      co_await std::move(clearing);
    });
    auto reaped = co_await std::move(reaping);
    if (reaped.failed()) {
      auto reporting = AppObservability::recordNonFatal(reaped.error, StackTrace{}, "orphan_native_job_reap_failed",
                                                        "video_export_queue");
      co_await std::move(reporting);
    }
  }
}

// ---- user actions

QCoro::Task<void> VideoExportQueueCoordinator::cancel(std::string entryId) {
  if (disposed_) {
    refusedAfterDispose("cancel");
    co_return;
  }
  auto keep = shared_from_this();
  const VideoExportQueueEntry* entry = find(entryId);
  if (entry == nullptr || !entry->isActive()) co_return;
  switch (entry->phase) {
    case VideoExportQueuePhase::queued:
      replace(entryId, [](VideoExportQueueEntry& e) { e.phase = VideoExportQueuePhase::cancelled; });
      break;
    case VideoExportQueuePhase::generatingMap:
      // This just leaves a request. The preparation polls it, and `processFresh` marks the entry
      // as cancelled when the resulting exception reaches it.
      cancelRequested_.insert(entryId);
      videoExportQueueLog().info("Export cancel requested during preparation", {{"entry", entryId}});
      break;
    case VideoExportQueuePhase::encoding:
      // The phase is not changed here; it follows when the service reports the job's terminal
      // state to the coroutine waiting for it.
      if (entry->nativeJobId) {
        auto cancelling = c_.service->cancelVideoExportJob(*entry->nativeJobId);
        co_await std::move(cancelling);
      }
      break;
    default:
      break;
  }
  // When the last waiting export of a paused queue is cancelled, the pause goes with it and does
  // not hold the next one.
  releasePauseIfIdle();
  schedulePersist();
}

QCoro::Task<void> VideoExportQueueCoordinator::cancelByDisplayJobId(std::string displayJobId) {
  auto keep = shared_from_this();
  if (const auto* entry = entryForDisplayJobId(displayJobId)) {
    auto cancelling = cancel(entry->entryId);
    co_await std::move(cancelling);
    co_return;
  }
  // A row without an entry is a native job of its own, so the id goes straight to the service.
  auto cancelling = c_.service->cancelVideoExportJob(displayJobId);
  co_await std::move(cancelling);
}

QCoro::Task<void> VideoExportQueueCoordinator::pause() {
  if (disposed_) {
    refusedAfterDispose("pause");
    co_return;
  }
  auto keep = shared_from_this();
  if (!paused_) {
    // An idle queue is not marked as paused, since there would be nothing to hold. Native jobs are
    // paused below in either case, because some may be running without an entry.
    if (hasActiveWork() || restoring_) {
      paused_ = true;
      videoExportQueueLog().info("Export queue paused");
      notify();
      emitDisplay();
    } else {
      videoExportQueueLog().debug("Export queue idle; nothing to hold paused");
    }
  }
  auto pausing = session_video::pauseAllVideoExports(*c_.service);
  co_await std::move(pausing);
}

QCoro::Task<void> VideoExportQueueCoordinator::resume() {
  if (disposed_) {
    refusedAfterDispose("resume");
    co_return;
  }
  auto keep = shared_from_this();
  // The flag has to be cleared before `drive`, whose loop does not start while it is set. If a
  // loop is still waiting on the resumed encode, `drive` returns at once and that loop carries on.
  unpause();
  auto resuming = resumeNextPausedNativeJob();
  co_await std::move(resuming);
  drive();
}

// Resumes a single job, so that several paused encodes do not start together. The first active
// entry in queue order whose job is paused comes first, then a paused job no entry owns; one that
// belongs to a finished entry is not chosen. The list is requested anew, not taken from
// `latestNative_`.
QCoro::Task<bool> VideoExportQueueCoordinator::resumeNextPausedNativeJob() {
  auto listing = c_.service->listVideoExportJobs();
  const DisplayJobs jobs = co_await std::move(listing);
  std::vector<std::string> pausedIds;
  for (const auto& job : jobs) {
    if (job.state == SessionVideoExportJobState::paused) pausedIds.push_back(job.jobId);
  }
  const auto isPaused = [&](const std::string& id) {
    return std::find(pausedIds.begin(), pausedIds.end(), id) != pausedIds.end();
  };
  std::optional<std::string> chosen;
  std::optional<std::string> owner;
  for (const auto& entry : entries_) {
    if (entry.isActive() && entry.nativeJobId && isPaused(*entry.nativeJobId)) {
      chosen = entry.nativeJobId;
      owner = entry.entryId;
      break;
    }
  }
  if (!chosen) {
    for (const auto& id : pausedIds) {
      const bool owned = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.nativeJobId == id; });
      if (!owned) {
        chosen = id;
        break;
      }
    }
  }
  if (!chosen) {
    videoExportQueueLog().debug("No paused native export to resume");
    co_return false;
  }
  LogFields fields{{"job", *chosen}};
  if (owner) fields.set("entry", *owner);
  videoExportQueueLog().info("Resuming a paused native export", std::move(fields));
  auto resuming = c_.service->resumeVideoExportJob(*chosen);
  co_await std::move(resuming);
  co_return true;
}

// Ignores active entries, which have to be cancelled first. Nothing is saved here, because
// finished entries are not part of the saved list.
void VideoExportQueueCoordinator::clear(const std::string& entryId) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const auto& e) { return e.entryId == entryId && !e.isActive(); });
  if (it == entries_.end()) return;
  entries_.erase(it);
  mapPass_.erase(entryId);
  notify();
  emitDisplay();
}

QCoro::Task<void> VideoExportQueueCoordinator::clearByDisplayJobId(std::string displayJobId) {
  auto keep = shared_from_this();
  if (const auto* entry = entryForDisplayJobId(displayJobId)) {
    // Copied first, since `clear` removes the entry that `entry` points to.
    const std::optional<std::string> nativeJobId = entry->nativeJobId;
    clear(entry->entryId);
    if (nativeJobId) {
      auto clearing = c_.service->clearVideoExportJob(*nativeJobId);
      co_await std::move(clearing);
    }
  } else {
    auto clearing = c_.service->clearVideoExportJob(displayJobId);
    co_await std::move(clearing);
  }
  auto releasing = releaseIdleChaseFrames();
  co_await std::move(releasing);
}

QCoro::Task<void> VideoExportQueueCoordinator::releaseIdleChaseFrames() {
  if (!c_.chaseFrames) co_return;
  auto releasing = c_.chaseFrames->releaseIdle();
  co_await std::move(releasing);
}

// ---- outside views

Broadcast<VideoExportJobActions::DisplayJobs>::Subscription VideoExportJobActions::watchJobs(
    std::function<void(const DisplayJobs&)> listener) {
  return queue_->watchDisplayJobs(std::move(listener));
}

VideoExportJobActions::DisplayJobs VideoExportJobActions::currentJobs() const { return queue_->displayJobs(); }

QCoro::Task<void> VideoExportJobActions::pauseAll() { return queue_->pause(); }

QCoro::Task<void> VideoExportJobActions::resumeAll() { return queue_->resume(); }

QCoro::Task<std::optional<session_video::SessionVideoExportJobSnapshot>> VideoExportJobActions::cancel(
    std::string displayJobId) {
  auto cancelling = queue_->cancelByDisplayJobId(std::move(displayJobId));
  co_await std::move(cancelling);
  // No snapshot is returned, because a cancel may merely have been requested at this point; the
  // final state arrives through the watched job list.
  co_return std::nullopt;
}

std::shared_ptr<session_video::SessionStorageExportActivityLoader> videoExportQueueActivity(
    std::shared_ptr<VideoExportQueueCoordinator> queue, std::shared_ptr<session_video::FileVideoExportQueueStore> store,
    std::shared_ptr<session_video::SessionVideoExportService> service) {
  // The loader holds the queue weakly and reports no queue jobs once it is gone, while the store
  // and the service are kept alive for it.
  std::weak_ptr<VideoExportQueueCoordinator> weakQueue = queue;
  return std::make_shared<session_video::SessionStorageExportActivityLoader>(
      [weakQueue] {
        auto held = weakQueue.lock();
        return held ? held->displayJobs() : VideoExportQueueCoordinator::DisplayJobs{};
      },
      [store]() -> QCoro::Task<std::vector<std::string>> {
        // Uses the strict read, and parsing may throw as well, so that an unreadable file surfaces
        // as a failure and is not mistaken for an empty queue.
        auto loading = store->loadStrict();
        const std::vector<Json> records = co_await std::move(loading);
        std::vector<std::string> ids;
        ids.reserve(records.size());
        for (const Json& record : records) ids.push_back(VideoExportQueueRecord::fromJson(record).descriptor.sessionId);
        co_return ids;
      },
      [service]() -> QCoro::Task<std::optional<VideoExportQueueCoordinator::DisplayJobs>> {
        auto listing = service->listVideoExportJobs();
        co_return co_await std::move(listing);
      });
}

}  // namespace quorvane::video_export
