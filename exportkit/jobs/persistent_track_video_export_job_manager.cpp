/*
 * Keeps the list of video export jobs and renders them one at a time, in list order. The public
 * coroutines hop to the manager's own thread, where the job map and its order are changed, and
 * then resume the caller on the thread it called from. A drain loop there picks the first queued
 * job, sends its render to a one-thread pool and turns the outcome into a completed, paused,
 * cancelled or failed job. Cancel and pause requests also go through two flag registries that the
 * render polls, so they can stop work already under way. Changes of state are stored in the job
 * list and sent to the main thread as snapshots, and the first hopped call that needs the jobs
 * restores that list.
 */
#include "exportkit/jobs/persistent_track_video_export_job_manager.h"

#include "exportkit/painter/platform_host.h"

#include <QMetaObject>
#include <algorithm>
#include <coroutine>
#include <tuple>

#include "core/platform/async/resume_on.h"
#include "core/platform/async/settled.h"
#include "core/platform/json/json_text.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/power/export_activity.h"
#include "core/platform/time/clock.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_export_progress.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// Goes before lines written to the host's log only; a diagnostic emitter receives the bare
// message.
constexpr const char* kLinePrefix = "[Quorvane VideoExport] ";
constexpr const char* kPhotosDestination = "photos";

// Resumes the awaiting coroutine on the thread of `context`, through its event loop.
struct ThreadHop {
  QObject* context;
  // Always suspends, even when the coroutine is already on the target thread, so each hop gives
  // that thread's event loop a turn. drain() and run() rely on this.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const { resumeOn(context, handle); }
  void await_resume() const noexcept {}
};

const std::string* textOf(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = map.find(key);
  return value != nullptr ? value->asString() : nullptr;
}

// The limit is inclusive and counts bytes, not characters. A missing, non-text, empty or too long
// value ends in the same requiredKey failure.
std::string requiredText(const ChannelMap& map, std::string_view key, std::size_t maxBytes) {
  const std::string* text = textOf(map, key);
  if (text == nullptr || text->empty() || text->size() > maxBytes) throw TrackVideoExportFailure::requiredKey(key);
  return *text;
}

// A value of another type counts as missing: a stored number 1 gives the fallback, not true.
bool boolOr(const ChannelMap& map, std::string_view key, bool fallback) {
  const ChannelValue* value = map.find(key);
  return value != nullptr && value->is<bool>() ? value->as<bool>() : fallback;
}

// The message of a failed job: a failure's own, else the error's text.
std::string errorMessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    return failure.message();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "Video export failed.";
  }
}

// The failure's own code comes first, and running out of disk space is recognised only for other
// errors. For anything else there is no code, and the snapshot then leaves out its errorCode key.
std::optional<std::string> failureCodeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    return failure.code();
  } catch (...) {
    if (DeviceStorageError::isOutOfSpace(error)) return std::string(TrackVideoExportFailure::kStorageFull);
    return std::nullopt;
  }
}

// The clip a failure names and why it could not be read, each if any.
std::pair<std::optional<std::string>, std::optional<std::string>> failureClipOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    // Without a clip name the problem is dropped too, so a caller never gets a problem that
    // belongs to no clip.
    if (failure.clipName().empty()) return {};
    const std::string& problem = failure.clipProblem();
    return {failure.clipName(), problem.empty() ? std::nullopt : std::optional(problem)};
  } catch (...) {
  }
  return {};
}

// Compares folders by text alone: "/a/b/../c/x.mp4" gives "/a/c", the same as "/a/c/y.mp4". The
// disk is not consulted, so two symbolic links to one folder count as different folders.
std::filesystem::path folderKey(const std::filesystem::path& output) {
  return output.lexically_normal().parent_path();
}

}  // namespace

// Both activity callbacks share one holder through a shared pointer, so what begin stores is what
// end releases, even when the Options are copied.
PersistentTrackVideoExportJobManager::Options PersistentTrackVideoExportJobManager::hostOptions(
    std::shared_ptr<TrackVideoChunkedRenderer> renderer) {
  Options options;
  options.renderer = std::move(renderer);
  options.jobList = std::make_shared<SettingsTrackVideoExportJobListStore>(hostConfigDirectory() / "host_defaults.ini");
  options.requestFolder = TrackVideoExportRequestFiles::defaultFolder();
  options.photosFolder = TrackVideoExportFolderDelivery::defaultFolder();
  // One drain at a time holds the activity; begin and end both run on the manager's thread.
  auto held = std::make_shared<ExportActivity>();
  options.activity.begin = [held] { *held = beginExportActivity(); };
  options.activity.end = [held] { endExportActivity(std::move(*held)); };
  return options;
}

// worker_ moves to the new thread and marks it as the manager's; mainContext_ stays on the
// constructing thread, whose event loop therefore delivers snapshots and diagnostics. The pool has
// a single thread, so renders and photo deliveries never overlap.
PersistentTrackVideoExportJobManager::PersistentTrackVideoExportJobManager(Options options)
    : options_(std::move(options)),
      requestFiles_(options_.requestFolder),
      delivery_(options_.photosFolder),
      worker_(new QObject),
      mainContext_(new QObject),
      renders_(std::make_unique<WorkerPool>("video-export-jobs", 1)) {
  thread_.setObjectName(QStringLiteral("video-export-jobs"));
  worker_->moveToThread(&thread_);
  thread_.start();
}

PersistentTrackVideoExportJobManager::~PersistentTrackVideoExportJobManager() {
  thread_.quit();
  thread_.wait();
  // The manager's thread is gone, so its state may be read here. A render under way stops; its job keeps the
  // state it has on disk ("running"), which the next restore turns into a paused job.
  for (auto& [id, job] : jobs_) {
    if (job.state == job_state::kRunning) job.cancellationFlag->cancel();
  }
  // The pool goes before worker_, because the render callbacks hold a bare pointer to worker_ and
  // post to it from their threads. Posts still waiting for worker_ or mainContext_ are dropped by
  // Qt when those objects are deleted.
  renders_.reset();
  delete worker_;
  delete mainContext_;
}

namespace {

// Runs fn() on the manager's thread (where `worker` lives) and resumes the caller on its own thread.
template <typename Fn>
auto hopping(QObject* worker, Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&>> {
  // Created before the first hop, so it belongs to the calling thread and marks the way back. That
  // thread needs a running event loop, or the caller is never resumed.
  QObject caller;
  co_await ThreadHop{worker};
  // An exception from fn is held in the outcome and leaves only after the hop back, so the caller
  // sees it on its own thread.
  auto outcome = settleNow(fn);
  co_await ThreadHop{&caller};
  co_return std::move(outcome).get();
}

}  // namespace

ChannelMap PersistentTrackVideoExportJobManager::capabilities() const { return trackVideoExportCapabilities(); }

QCoro::Task<void> PersistentTrackVideoExportJobManager::configure(SnapshotEmitter snapshots,
                                                                 DiagnosticEmitter diagnostics) {
  return hopping(worker_, [this, snapshots = std::move(snapshots), diagnostics = std::move(diagnostics)]() mutable {
    // The emitters are set before housekeeping, so that the diagnostics of a restore started here
    // already reach them.
    snapshotEmitter_ = std::move(snapshots);
    diagnosticEmitter_ = std::move(diagnostics);
    housekeeping(true);
    // A detach (no emitter at all, as a host's channel goes at quit) has nobody to tell: were the line written
    // to the host's log, every run would end with it on the terminal, export or not.
    if (!snapshotEmitter_ && !diagnosticEmitter_) return;
    const bool backgroundCapable = boolOr(capabilities(), "canExportInBackground", false);
    emitDiagnostic(std::string("Background export capability: backgroundCapable=") +
                   (backgroundCapable ? "true" : "false") + " (" + hostSystemLogFields() + ").");
  });
}

QCoro::Task<ChannelMap> PersistentTrackVideoExportJobManager::enqueue(ChannelMap arguments) {
  return hopping(worker_, [this, arguments = std::move(arguments)]() mutable { return enqueueNow(std::move(arguments)); });
}

QCoro::Task<ChannelList> PersistentTrackVideoExportJobManager::list() {
  return hopping(worker_, [this] {
    housekeeping(true);
    ChannelList snapshots;
    for (const auto& id : jobOrder_) {
      // Looks the job up again for its snapshot; an id without a job is skipped.
      if (const auto* job = find(id)) snapshots.emplace_back(snapshot(*job));
    }
    return snapshots;
  });
}

QCoro::Task<std::optional<std::string>> PersistentTrackVideoExportJobManager::lastCompletedOutputPath(
    std::optional<std::string> fileName) {
  return hopping(worker_, [this, fileName = std::move(fileName)] { return lastCompletedOutputPathNow(fileName); });
}

// Works on the calling thread without a hop, so a render can see the flag while the manager's
// thread is busy. The job's state does not change here: that happens in cancelNow, reached through
// cancel() or from run() once it sees the flag.
bool PersistentTrackVideoExportJobManager::requestCancellation(const std::string& jobId) {
  return cancellations_.cancel(jobId);
}

// Also acts without a hop and leaves the job's state alone. The render polls the request through
// isPauseRequested, and run() looks at it before a start and after an error.
void PersistentTrackVideoExportJobManager::requestPause(const std::string& jobId) { pauses_.requestPause(jobId); }

QCoro::Task<std::optional<ChannelMap>> PersistentTrackVideoExportJobManager::pause(std::string jobId,
                                                                                  std::string reason) {
  return hopping(worker_, [this, jobId = std::move(jobId), reason = std::move(reason)] {
    // Without the restore, a call made right after start would search an empty map and report a
    // stored job as unknown.
    restoreJobsIfNeeded();
    return pauseNow(jobId, reason);
  });
}

QCoro::Task<std::optional<ChannelMap>> PersistentTrackVideoExportJobManager::resume(std::string jobId) {
  return hopping(worker_, [this, jobId = std::move(jobId)] {
    restoreJobsIfNeeded();
    return resumeNow(jobId);
  });
}

QCoro::Task<std::optional<ChannelMap>> PersistentTrackVideoExportJobManager::cancel(std::string jobId) {
  return hopping(worker_, [this, jobId = std::move(jobId)] {
    restoreJobsIfNeeded();
    return cancelNow(jobId);
  });
}

QCoro::Task<void> PersistentTrackVideoExportJobManager::clear(std::string jobId) {
  return hopping(worker_, [this, jobId = std::move(jobId)] {
    restoreJobsIfNeeded();
    clearNow(jobId);
  });
}

QCoro::Task<void> PersistentTrackVideoExportJobManager::resumeForegroundWorkIfNeeded() {
  return hopping(worker_, [this] {
    housekeeping(true);
    // A copy, because resumeNow moves ids within jobOrder_ and would upset a loop over the list
    // itself.
    const std::vector<std::string> order = jobOrder_;
    for (const auto& id : order) {
      const auto* job = find(id);
      // Only pauses made by the system are lifted; a job the user paused stays paused until it is
      // resumed by its id.
      if (job != nullptr && job->state == job_state::kPaused && job->pauseReason == pause_reason::kSystem) {
        resumeNow(id);
      }
    }
    startDrainingIfNeeded();
  });
}

QCoro::Task<int> PersistentTrackVideoExportJobManager::resumeInterruptedJobs() {
  return hopping(worker_, [this] {
    housekeeping(true);
    // Each resume puts its job first: going from the back keeps the old order.
    const std::vector<std::string> order = jobOrder_;
    int resumed = 0;
    // With [A, B, C] where A and C were interrupted, C goes first and gives [C, A, B], then A
    // gives [A, C, B]: A is still ahead of C. Going forwards would end with C ahead of A.
    for (auto id = order.rbegin(); id != order.rend(); ++id) {
      const auto* job = find(*id);
      if (job != nullptr && job->state == job_state::kPaused && job->pauseReason == pause_reason::kInterrupted) {
        resumeNow(*id);
        ++resumed;
      }
    }
    if (resumed > 0) emitDiagnostic("Carried on with " + std::to_string(resumed) + " interrupted job(s) at start.");
    startDrainingIfNeeded();
    return resumed;
  });
}

void PersistentTrackVideoExportJobManager::noteForegroundWorkMayBeInterrupted() {
  // Posted to the manager's thread, so the counter is touched there only. run() remembers its
  // value at the start of a render and compares it after an error.
  QMetaObject::invokeMethod(worker_, [this] { ++foregroundInterruptionGeneration_; }, Qt::QueuedConnection);
}

QCoro::Task<bool> PersistentTrackVideoExportJobManager::isDraining() {
  return hopping(worker_, [this] { return draining_; });
}

// ---- On the manager's thread from here on.

std::int64_t PersistentTrackVideoExportJobManager::now() const {
  // The clock given in the options wins over the global one, which lets a caller control retention
  // and time stamps.
  return options_.nowMs ? options_.nowMs() : Clock::current().nowMs();
}

// The pointer stays good while other jobs are added or removed, as map nodes do not move, but not
// once this job is erased. After a co_await, look the job up again.
TrackVideoExportJob* PersistentTrackVideoExportJobManager::find(const std::string& jobId) {
  const auto found = jobs_.find(jobId);
  return found == jobs_.end() ? nullptr : &found->second;
}

// The list is written only if pruning removed something, so a plain list() call does not normally
// rewrite the store.
void PersistentTrackVideoExportJobManager::housekeeping(bool prune) {
  restoreJobsIfNeeded();
  if (prune && pruneExpiredTerminalJobs(now())) persistJobs(false);
}

void PersistentTrackVideoExportJobManager::restoreJobsIfNeeded() {
  if (didRestoreJobs_) return;
  // Set before the work, so the restore is tried once per manager: an unreadable list is not read
  // again on the next call.
  didRestoreJobs_ = true;
  if (!options_.jobList) return;
  const auto stored = options_.jobList->read();
  if (!stored) return;
  const auto parsed = parseJsonText(*stored, 256);
  const bool isListOfObjects =
      parsed && parsed->is_array() &&
      std::all_of(parsed->begin(), parsed->end(), [](const Json& entry) { return entry.is_object(); });
  if (!isListOfObjects) {
    emitDiagnostic("Job history restore skipped: stored payload could not be parsed.");
    return;
  }
  const std::int64_t nowMs = now();
  std::map<std::string, TrackVideoExportJob> restored;
  std::vector<std::string> order;
  int expired = 0, invalid = 0, interrupted = 0, backfilled = 0, reclaimed = 0;
  for (const Json& payload : *parsed) {
    const std::string state = jsonText(jsonMemberOrNull(payload, "state")) != nullptr
                                  ? *jsonText(jsonMemberOrNull(payload, "state"))
                                  : std::string(job_state::kQueued);
    const Json* stamp = jsonMember(payload, "terminalStateRecordedAtMillis");
    // Taken from the raw payload, before the job is built from it, and used only for the count in
    // the diagnostic line. A payload without a state counts as queued and so needs no stamp.
    const bool needsBackfill = job_state::isTerminal(state) && (stamp == nullptr || stamp->is_null());
    const std::string* storedId = jsonText(jsonMemberOrNull(payload, "jobId"));
    std::optional<ChannelMap> arguments;
    // The arguments of an export are kept in a request file of their own, apart from the job list.
    // If there is none, the job is built with an empty map.
    if (storedId != nullptr) arguments = requestFiles_.read(*storedId);
    auto job = TrackVideoExportJob::fromStoragePayload(payload, nowMs, arguments.value_or(ChannelMap{}));
    if (!job) {
      // A dropped entry takes its request file along, since no job would be left to remove it
      // later.
      if (storedId != nullptr) requestFiles_.remove(*storedId);
      ++invalid;
      continue;
    }
    if (!shouldRetainJobForHistory(job->state, job->terminalStateRecordedAtMs, nowMs)) {
      requestFiles_.remove(job->jobId);
      ++expired;
      continue;
    }
    if (needsBackfill) ++backfilled;
    const auto output = job->outputPath();
    if (job->state == job_state::kCompleted) {
      const bool savedToPhotos = job->destination == kPhotosDestination && job->exportResult &&
                                 !job->exportResult->empty() && boolOr(*job->exportResult, "savedToPhotos", false);
      std::error_code ignored;
      // A staged file may still be there although the copy was already saved to Photos. The job
      // stays completed and only the files go. With the error code overload, a failed check counts
      // as absent instead of throwing.
      if (savedToPhotos && output && std::filesystem::exists(*output, ignored)) {
        cleanupChunkArtifacts(job->arguments, true);
        ++reclaimed;
      }
    } else if (job->state == job_state::kFailed || job->state == job_state::kCancelled) {
      // Kept as they ended.
    } else if (job->state == job_state::kPaused) {
      // A pause stored without a reason is taken as an interruption, so resumeInterruptedJobs
      // picks the job up.
      if (!job->pauseReason) job->pauseReason = pause_reason::kInterrupted;
    } else if (output && hasFinalizedChunk(*output)) {
      job->state = job_state::kPaused;
      job->pauseReason = pause_reason::kInterrupted;
      job->errorCode.reset();
      job->errorMessage.reset();
      job->errorDetail.reset();
      job->errorClip.reset();
      job->errorClipProblem.reset();
      // Counted on disk rather than taken from the stored number, which may lag: a chunk is
      // finalised on a render thread and recorded only later, by a post to the manager's thread.
      job->completedChunkCount = finalizedChunkCount(*output);
      job->progress = pausedProgress(*job);
      ++job->updateSequence;
      ++interrupted;
    } else {
      job->state = job_state::kFailed;
      job->errorCode = TrackVideoExportFailure::kInterrupted;
      job->errorMessage.reset();
      job->errorDetail.reset();
      job->errorClip.reset();
      job->errorClipProblem.reset();
      if (!job->progress) job->progress = ChannelMap{{"phase", "preparing"}};
      job->terminalStateRecordedAtMs = nowMs;
      ++job->updateSequence;
      ++interrupted;
    }
    const std::string id = job->jobId;
    // For a repeated id the first entry gives the place and the last one the content: A, B, A'
    // gives the order [A, B] with A' stored under A.
    if (!restored.contains(id)) order.push_back(id);
    restored.insert_or_assign(id, std::move(*job));
  }
  jobs_ = std::move(restored);
  jobOrder_ = std::move(order);
  for (const auto& [id, job] : jobs_) {
    // Unfinished jobs need their flag registered, or requestCancellation could not find them by id
    // after a restart.
    if (!job.isTerminal()) cancellations_.registerFlag(job.cancellationFlag, id);
  }
  // Stores the changed states straight away, so the next start sees the paused and failed jobs as
  // they are now.
  persistJobs(false);
  if (!parsed->empty()) {
    emitDiagnostic("Job history restored: persisted=" + std::to_string(parsed->size()) +
                   ", restored=" + std::to_string(jobs_.size()) + ", expired=" + std::to_string(expired) +
                   ", invalid=" + std::to_string(invalid) + ", interrupted=" + std::to_string(interrupted) +
                   ", timestampBackfilled=" + std::to_string(backfilled) +
                   ", savedOutputsReclaimed=" + std::to_string(reclaimed) + ".");
  }
}

// Removes finished jobs whose age is greater than the retention time; one exactly that old stays,
// and so does one without a time stamp. Only the entry, its flag and its request file go: the
// exported video is not touched. Returns true if the caller should store the list.
bool PersistentTrackVideoExportJobManager::pruneExpiredTerminalJobs(std::int64_t nowMs) {
  int removed = 0;
  const std::vector<std::string> order = jobOrder_;
  for (const auto& id : order) {
    const auto* job = find(id);
    if (job == nullptr || !job->isTerminal() || !job->terminalStateRecordedAtMs) continue;
    if (nowMs - *job->terminalStateRecordedAtMs <= kJobHistoryRetentionMs) continue;
    jobs_.erase(id);
    cancellations_.removeFlag(id);
    requestFiles_.remove(id);
    ++removed;
  }
  if (removed == 0) return false;
  // Runs after the map was changed: an id leaves the order exactly when it no longer has a job.
  std::erase_if(jobOrder_, [this](const std::string& id) { return !jobs_.contains(id); });
  emitDiagnostic("Pruned " + std::to_string(removed) + " expired terminal " + (removed == 1 ? "job" : "jobs") +
                 " from history.");
  return true;
}

// Writes the jobs in jobOrder_, which is how the queue's order survives a restart. A job that
// yields no payload is left out, and an empty list removes the stored entry. Pauses and ends ask
// for a flush; other changes do not.
void PersistentTrackVideoExportJobManager::persistJobs(bool flush) {
  if (!options_.jobList) return;
  Json list = Json::array();
  for (const auto& id : jobOrder_) {
    const auto* job = find(id);
    if (job == nullptr) continue;
    if (auto payload = job->storagePayload()) list.push_back(std::move(*payload));
  }
  if (list.empty()) {
    options_.jobList->remove();
  } else {
    options_.jobList->write(jsonCompactText(list));
  }
  if (flush) options_.jobList->flush();
}

// Paused jobs count as unfinished, because their chunks still lie in the folder. A job without an
// output path shares with nobody, and the job itself is left out by its id.
bool PersistentTrackVideoExportJobManager::sharesOutputFolderWithUnfinishedJob(const TrackVideoExportJob& job) const {
  const auto output = job.outputPath();
  if (!output) return false;
  const auto folder = folderKey(*output);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& entry) {
    const TrackVideoExportJob& other = entry.second;
    if (other.jobId == job.jobId || other.isTerminal()) return false;
    const auto otherOutput = other.outputPath();
    return otherOutput && folderKey(*otherOutput) == folder;
  });
}

ChannelMap PersistentTrackVideoExportJobManager::enqueueNow(ChannelMap arguments) {
  housekeeping(true);
  // Both texts are checked before anything changes, so a refused request leaves the list as it
  // was. SIZE_MAX means no length limit in practice for the destination.
  std::string jobId = requiredText(arguments, "jobId", kMaxJobIdBytes);
  std::string destination = requiredText(arguments, "destination", SIZE_MAX);
  // The application retries an enqueue it got no answer to: the job it already made answers.
  if (const auto* existing = find(jobId); existing != nullptr && !existing->isTerminal()) return snapshot(*existing);

  TrackVideoExportJob job;
  job.jobId = jobId;
  job.destination = std::move(destination);
  job.arguments = std::move(arguments);
  job.progress = ChannelMap{{"phase", "preparing"}};
  job.createdAtMs = now();
  // Two jobs writing beside each other would share one chunks folder and take each other's chunks.
  if (sharesOutputFolderWithUnfinishedJob(job)) {
    throw TrackVideoExportFailure(TrackVideoExportFailure::kFailed,
                                  "Another unfinished video export writes into the folder of this export.");
  }
  // Only a finished job can still hold this id here. It is replaced by the new one, which joins
  // the queue at the back rather than taking the old place.
  std::erase(jobOrder_, jobId);
  jobOrder_.push_back(jobId);
  cancellations_.registerFlag(job.cancellationFlag, jobId);
  requestFiles_.write(jobId, job.arguments);
  const auto& stored = jobs_.insert_or_assign(jobId, std::move(job)).first->second;
  persistJobs(false);
  // Taken before draining starts, so the answer shows the job as it was enqueued.
  ChannelMap answer = snapshot(stored);
  emitJob(stored);
  emitDiagnostic("Enqueued job " + jobId + " (usingContinuedProcessingTask=false).");
  startDrainingIfNeeded();
  return answer;
}

std::optional<std::string> PersistentTrackVideoExportJobManager::lastCompletedOutputPathNow(
    const std::optional<std::string>& fileName) {
  restoreJobsIfNeeded();
  std::vector<const TrackVideoExportJob*> completed;
  for (const auto& [id, job] : jobs_) {
    if (job.state == job_state::kCompleted) completed.push_back(&job);
  }
  // Newest end first, with jobs lacking a time stamp last: end times 5, none, 9 give 9, 5, none.
  // Equal times keep the map's order by id.
  std::stable_sort(completed.begin(), completed.end(), [](const auto* a, const auto* b) {
    return a->terminalStateRecordedAtMs.value_or(INT64_MIN) > b->terminalStateRecordedAtMs.value_or(INT64_MIN);
  });
  for (const auto* job : completed) {
    // The output beside the export, else where a "photos" job's copy went.
    std::vector<std::filesystem::path> candidates;
    if (const auto output = job->outputPath()) candidates.push_back(*output);
    if (job->exportResult) {
      if (const std::string* path = textOf(*job->exportResult, "path"); path != nullptr && !path->empty()) {
        candidates.emplace_back(*path);
      }
    }
    for (const auto& candidate : candidates) {
      // The wanted name is compared with the last part of the path only. A candidate that is no
      // longer a regular file is passed over, so an older export can answer when the newest was
      // deleted.
      if (fileName && candidate.filename().string() != *fileName) continue;
      std::error_code ignored;
      if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.string();
    }
  }
  return std::nullopt;
}

std::optional<ChannelMap> PersistentTrackVideoExportJobManager::pauseNow(const std::string& jobId,
                                                                        const std::string& reason) {
  auto* job = find(jobId);
  if (job == nullptr) {
    // A request left behind for an unknown or finished job would otherwise pause a later job
    // enqueued under the same id.
    pauses_.clearPause(jobId);
    return std::nullopt;
  }
  if (job->isTerminal()) {
    pauses_.clearPause(jobId);
    return snapshot(*job);
  }
  // The first reason wins. When resumeNow pauses a running job as promoted and run() later calls
  // this with the user reason, the job keeps kPromoted, and draining goes on to the job that was
  // moved ahead.
  if (job->state == job_state::kPaused) return snapshot(*job);
  // For a running job the state changes at once, while the render stops only when it notices this
  // request. run() returns after that, so the next job cannot start too early.
  pauses_.requestPause(jobId);
  job->state = job_state::kPaused;
  job->pauseReason = reason;
  job->errorCode.reset();
  job->errorMessage.reset();
  job->errorDetail.reset();
  job->errorClip.reset();
  job->errorClipProblem.reset();
  job->terminalStateRecordedAtMs.reset();
  job->progress = pausedProgress(*job);
  ++job->updateSequence;
  persistJobs(true);
  emitDiagnostic("Job " + jobId + " paused (reason=" + reason + ", completedChunks=" +
                 std::to_string(job->completedChunkCount) + "/" +
                 (job->chunkCount ? std::to_string(*job->chunkCount) : std::string("?")) + ").");
  emitJob(*job);
  return snapshot(*job);
}

std::optional<ChannelMap> PersistentTrackVideoExportJobManager::resumeNow(const std::string& jobId) {
  auto* job = find(jobId);
  if (job == nullptr) return std::nullopt;
  // Completed, failed and cancelled jobs are not brought back; the caller gets their snapshot
  // unchanged.
  if (job->state != job_state::kQueued && job->state != job_state::kPaused) return snapshot(*job);
  for (const auto& other : jobOrder_) {
    const auto* running = find(other);
    if (other != jobId && running != nullptr && running->state == job_state::kRunning) {
      // The running job makes way for this one. One pause is enough, since the drain loop runs one
      // job at a time.
      pauseNow(other, pause_reason::kPromoted);
      break;
    }
  }
  // Must come before the job is queued again, or run() would find the old request and pause it at
  // once.
  pauses_.clearPause(jobId);
  job->state = job_state::kQueued;
  job->pauseReason.reset();
  job->errorCode.reset();
  job->errorMessage.reset();
  job->errorDetail.reset();
  job->errorClip.reset();
  job->errorClipProblem.reset();
  job->terminalStateRecordedAtMs.reset();
  // Keeps the other progress values and replaces only the phase, so a fraction already reached
  // remains until run() sets it back to 0.
  ChannelMap progress = job->progress.value_or(ChannelMap{});
  progress.set("phase", "preparing");
  job->progress = std::move(progress);
  cancellations_.registerFlag(job->cancellationFlag, jobId);
  job->waitsForContinuedProcessingTask = false;
  ++job->updateSequence;
  std::erase(jobOrder_, jobId);
  // Goes to the front, where drain() starts its search: resuming C in [A, B, C] gives [C, A, B].
  jobOrder_.insert(jobOrder_.begin(), jobId);
  persistJobs(false);
  emitJob(*job);
  emitDiagnostic("Job " + jobId + " resumed from chunk " + std::to_string(job->completedChunkCount) + ".");
  startDrainingIfNeeded();
  return snapshot(*job);
}

std::optional<ChannelMap> PersistentTrackVideoExportJobManager::cancelNow(const std::string& jobId) {
  auto* job = find(jobId);
  // run() calls this again after a render that was cancelled. If cancel() already ended the job,
  // it is terminal here and no second end is stored or sent.
  if (job == nullptr || job->isTerminal()) {
    cancellations_.removeFlag(jobId);
    if (job == nullptr) return std::nullopt;
    return snapshot(*job);
  }
  // The flag is set first so that a render under way starts to stop before its files are removed.
  // It may still write some, which is why run() cleans up once more afterwards.
  job->cancellationFlag->cancel();
  cancellations_.removeFlag(jobId);
  pauses_.clearPause(jobId);
  job->state = job_state::kCancelled;
  job->terminalStateRecordedAtMs = now();
  ++job->updateSequence;
  cleanupChunkArtifacts(job->arguments, true);
  // Copied before endJob, after which the job may no longer exist.
  ChannelMap answer = snapshot(*job);
  endJob(*job);
  return answer;
}

// The common end of complete, fail and cancel: prune, flush the list, send the snapshot. The job may be
// pruned here, so it is not used afterwards.
void PersistentTrackVideoExportJobManager::endJob(TrackVideoExportJob& job) {
  const ChannelMap shown = snapshot(job);
  pruneExpiredTerminalJobs(now());
  // The list is flushed before the snapshot goes out, so listeners hear of an end only after it
  // was handed to the store.
  persistJobs(true);
  sendSnapshot(shown);
}

void PersistentTrackVideoExportJobManager::clearNow(const std::string& jobId) {
  if (const auto* job = find(jobId)) {
    // A running job is left alone without an error; it has to be paused, cancelled or finished
    // first. An unknown id still goes through the removals below, which clears leftovers.
    if (job->state == job_state::kRunning) return;
    cleanupChunkArtifacts(job->arguments, false);
  }
  jobs_.erase(jobId);
  std::erase(jobOrder_, jobId);
  cancellations_.removeFlag(jobId);
  pauses_.clearPause(jobId);
  requestFiles_.remove(jobId);
  persistJobs(false);
}

void PersistentTrackVideoExportJobManager::startDrainingIfNeeded() {
  if (draining_) return;
  // Set before the call, because drain() starts running at once and returns here at its first hop.
  // Letting go of the task does not stop the coroutine.
  draining_ = true;
  auto draining = drain();
}

QCoro::Task<void> PersistentTrackVideoExportJobManager::drain() {
  if (options_.activity.begin) options_.activity.begin();
  for (;;) {
    // Going to the main thread and back lets snapshots already posted there be delivered and frees
    // the manager's thread, so a pause or cancel can land before the next job is chosen. If the
    // main event loop does not run, draining waits here.
    co_await ThreadHop{mainContext_};
    co_await ThreadHop{worker_};
    std::optional<std::string> next;
    // Searches from the front each round, so a job that was resumed or enqueued during the last
    // render is taken into account.
    for (const auto& id : jobOrder_) {
      const auto* job = find(id);
      if (job != nullptr && job->state == job_state::kQueued && !job->waitsForContinuedProcessingTask) {
        next = id;
        break;
      }
    }
    if (!next) break;
    auto running = run(*next);
    const RunResult result = co_await std::move(running);
    // A user's pause halts the whole queue: if A is paused while B is queued, B waits until an
    // enqueue or a resume starts draining again. After a promotion, a cancel, a failure or a
    // completion the loop goes on.
    if (result == RunResult::pausedStopDraining || result == RunResult::interrupted) break;
  }
  if (options_.activity.end) options_.activity.end();
  // Nothing is awaited between finding no queued job and this line, so an enqueue cannot slip in
  // between and be missed.
  draining_ = false;
}

bool PersistentTrackVideoExportJobManager::shouldContinueDrainingAfterPause(const std::string& jobId) const {
  const auto found = jobs_.find(jobId);
  return found != jobs_.end() && found->second.pauseReason == pause_reason::kPromoted;
}

// Takes the id by value, since the coroutine outlives the caller's variable at its first
// suspension. Job pointers are looked up again after each render or delivery, because the job may
// have been paused, cancelled or cleared meanwhile.
QCoro::Task<PersistentTrackVideoExportJobManager::RunResult> PersistentTrackVideoExportJobManager::run(
    std::string jobId) {
  auto* job = find(jobId);
  if (job == nullptr || job->isTerminal()) co_return RunResult::ended;
  // A queued job cancelled before its turn ends at once, so the queue never picks it again.
  if (job->cancellationFlag->isCancelled()) {
    cancelNow(jobId);
    co_return RunResult::ended;
  }
  if (job->state == job_state::kPaused) co_return shouldContinueDrainingAfterPause(jobId) ? RunResult::pausedKeepDraining
                                                                                         : RunResult::pausedStopDraining;
  if (pauses_.hasPauseRequest(jobId)) {
    pauseNow(jobId, pause_reason::kUser);
    co_return shouldContinueDrainingAfterPause(jobId) ? RunResult::pausedKeepDraining : RunResult::pausedStopDraining;
  }
  job->state = job_state::kRunning;
  job->progress = ChannelMap{{"phase", "rendering"}, {"fraction", 0.0}};
  // A resumed job keeps the time of its first start.
  if (!job->startedAtMs) job->startedAtMs = now();
  job->terminalStateRecordedAtMs.reset();
  ++job->updateSequence;
  persistJobs(false);
  emitJob(*job);
  emitDiagnostic("Started rendering job " + jobId + " (underContinuedProcessingTask=false).");
  // Compared after an error: a higher value then means the foreground may have been interrupted
  // during this render.
  const std::int64_t generation = foregroundInterruptionGeneration_;

  // The render's callbacks come from its threads; they post to the manager's thread and never wait.
  QObject* worker = worker_;
  TrackVideoChunkedRenderCallbacks callbacks;
  callbacks.progress = [this, worker, jobId](ChannelMap progress) {
    QMetaObject::invokeMethod(
        worker, [this, jobId, progress = std::move(progress)]() mutable { updateProgress(jobId, std::move(progress)); },
        Qt::QueuedConnection);
  };
  // Held by value, so the callbacks can read it from the render's threads without touching the job
  // map, even if the job has been erased.
  const CancellationFlagPtr flag = job->cancellationFlag;
  callbacks.isCancelled = [flag] { return flag->isCancelled(); };
  callbacks.isPauseRequested = [this, jobId] { return pauses_.hasPauseRequest(jobId); };
  callbacks.cancellationFlag = flag;
  callbacks.onChunkActivated = [this, jobId](CancellationFlagPtr chunkFlag) {
    pauses_.registerChunkFlag(std::move(chunkFlag), jobId);
  };
  callbacks.onChunkFinalized = [this, worker, jobId](int completed, int count) {
    QMetaObject::invokeMethod(
        worker, [this, jobId, completed, count] { recordChunkProgress(jobId, completed, count); }, Qt::QueuedConnection);
  };

  auto renderer = options_.renderer;
  std::exception_ptr error;
  ChannelMap result;
  if (!renderer) {
    error = std::make_exception_ptr(TrackVideoExportFailure(TrackVideoExportFailure::kFailed,
                                                            "Video export rendering is not available."));
  } else {
    // The renderer and the arguments are copied into the task. A job that was paused can be
    // cleared while its render is still winding down, and the render must not depend on it.
    auto rendering = renders_->run([renderer, arguments = job->arguments, callbacks] {
      return renderer->renderChunked(arguments, kChunkDurationMs, callbacks);
    });
    auto rendered = co_await settle(std::move(rendering));
    if (rendered.failed()) {
      error = rendered.error;
    } else {
      result = std::move(rendered).get();
    }
  }
  job = find(jobId);
  // A job cleared during the render is not delivered. The delivery uses the same pool, so its
  // result replaces the render's, and its failure takes the same path as a render's failure below.
  if (!error && job != nullptr && job->destination == kPhotosDestination) {
    updateProgress(jobId, ChannelMap{{"phase", "savingToPhotos"}, {"fraction", 1.0}});
    auto delivering = renders_->run([delivery = delivery_, result] { return delivery.deliver(result); });
    auto delivered = co_await settle(std::move(delivering));
    if (delivered.failed()) {
      error = delivered.error;
    } else {
      result = std::move(delivered).get();
    }
  }
  if (!error) {
    complete(jobId, std::move(result));
    co_return RunResult::completed;
  }

  job = find(jobId);
  if (job == nullptr) co_return RunResult::ended;
  // The order of these checks matters. A stopped render reports some error, so the cancel flag is
  // asked first, then a pause, then an interruption; only what is left counts as a real failure.
  if (job->cancellationFlag->isCancelled()) {
    emitDiagnostic("Job " + jobId + " cancelled mid-render.");
    cancelNow(jobId);
    // The render may have written more after the cancel removed its files.
    if (const auto* cancelled = find(jobId)) cleanupChunkArtifacts(cancelled->arguments, true);
    co_return RunResult::ended;
  }
  // An error raised while a pause is pending counts as that pause, whatever its type, so the job
  // stays resumable instead of failing.
  if (isTrackVideoExportPause(error) || pauses_.hasPauseRequest(jobId)) {
    pauseNow(jobId, pause_reason::kUser);
    co_return shouldContinueDrainingAfterPause(jobId) ? RunResult::pausedKeepDraining : RunResult::pausedStopDraining;
  }
  // Gives an interruption note still on its way time to raise the counter. With 3 at the start and
  // 4 now, an interrupted operation pauses the job; with 3 still, it fails.
  co_await ThreadHop{mainContext_};
  co_await ThreadHop{worker_};
  if (foregroundInterruptionGeneration_ != generation && isOperationInterrupted(error)) {
    emitDiagnostic("Job " + jobId + " interrupted in the foreground; pausing at chunk checkpoint until the app is active.");
    pauseNow(jobId, pause_reason::kSystem);
    co_return RunResult::interrupted;
  }
  emitDiagnostic("Job " + jobId + " failed: " + errorIdentity(error));
  fail(jobId, error);
  co_return RunResult::ended;
}

void PersistentTrackVideoExportJobManager::updateProgress(const std::string& jobId, ChannelMap progress) {
  auto* job = find(jobId);
  // Progress is posted and can arrive late. Once the job is paused or has ended, it must not
  // overwrite what pauseNow or the end has set. Progress is sent out but not stored.
  if (job == nullptr || job->state != job_state::kRunning) return;
  job->progress = std::move(progress);
  ++job->updateSequence;
  emitJob(*job);
}

void PersistentTrackVideoExportJobManager::recordChunkProgress(const std::string& jobId, int completedChunkCount,
                                                               int chunkCount) {
  auto* job = find(jobId);
  // Unlike progress, this is accepted for a paused job too, because a chunk may be finalised while
  // the render is stopping. It is stored, so the count survives a restart, but sends no snapshot.
  if (job == nullptr || job->isTerminal()) return;
  job->completedChunkCount = completedChunkCount;
  job->chunkCount = chunkCount;
  persistJobs(false);
}

void PersistentTrackVideoExportJobManager::complete(const std::string& jobId, ChannelMap result) {
  auto* job = find(jobId);
  if (job == nullptr) return;
  if (job->state == job_state::kCancelled) {
    // Finished after all: a cancelled job keeps no file.
    cleanupChunkArtifacts(job->arguments, true);
    return;
  }
  // A pause that came too late to stop the render still ends in a completed job. A job queued
  // again meanwhile is left as it is, and the drain loop picks it up.
  if (job->state != job_state::kRunning && job->state != job_state::kPaused) return;
  if (job->destination == kPhotosDestination && boolOr(result, "savedToPhotos", false)) {
    cleanupChunkArtifacts(job->arguments, true);
    emitDiagnostic("Job " + jobId + " saved to Photos; removed its staged file.");
  }
  job->state = job_state::kCompleted;
  job->exportResult = std::move(result);
  job->pauseReason.reset();
  job->progress = ChannelMap{{"phase", "rendering"}, {"fraction", 1.0}};
  job->terminalStateRecordedAtMs = now();
  ++job->updateSequence;
  cancellations_.removeFlag(jobId);
  pauses_.clearPause(jobId);
  endJob(*job);
}

void PersistentTrackVideoExportJobManager::fail(const std::string& jobId, std::exception_ptr error) {
  auto* job = find(jobId);
  if (job == nullptr || job->isTerminal()) return;
  job->errorCode = failureCodeOf(error);
  job->errorMessage = errorMessageOf(error);
  job->errorDetail = errorIdentity(error);
  std::tie(job->errorClip, job->errorClipProblem) = failureClipOf(error);
  // A full disk is the one failure here that removes the chunks, which frees their space; other
  // failures leave them. Without a code the comparison is false.
  if (job->errorCode == TrackVideoExportFailure::kStorageFull) {
    cleanupChunkArtifacts(job->arguments, true);
    emitDiagnostic("Job " + jobId + " ran out of storage; removed its partial files.");
  }
  job->state = job_state::kFailed;
  job->terminalStateRecordedAtMs = now();
  ++job->updateSequence;
  cancellations_.removeFlag(jobId);
  pauses_.clearPause(jobId);
  endJob(*job);
}

// Optional values that are not set leave their key out instead of sending null, and metadata is
// passed on only if it is a map. If the capabilities do not say otherwise, the job is shown as
// needing the foreground.
ChannelMap PersistentTrackVideoExportJobManager::snapshot(const TrackVideoExportJob& job) const {
  const ChannelMap capabilities = trackVideoExportCapabilities();
  ChannelMap shown{{"jobId", job.jobId},
                   {"destination", job.destination},
                   {"state", job.state},
                   {"backgroundCapable", boolOr(capabilities, "canExportInBackground", false)},
                   {"requiresForeground", boolOr(capabilities, "requiresForeground", true)},
                   {"updateSequence", job.updateSequence}};
  if (job.progress) shown.set("progress", *job.progress);
  if (const ChannelValue* metadata = job.arguments.find("metadata"); metadata != nullptr && metadata->asMap()) {
    shown.set("metadata", *metadata);
  }
  shown.set("createdAtMillis", job.createdAtMs);
  if (job.startedAtMs) shown.set("startedAtMillis", *job.startedAtMs);
  if (job.terminalStateRecordedAtMs) shown.set("finishedAtMillis", *job.terminalStateRecordedAtMs);
  if (job.exportResult) shown.set("export", *job.exportResult);
  if (job.errorCode) shown.set("errorCode", *job.errorCode);
  if (job.errorMessage) shown.set("errorMessage", *job.errorMessage);
  if (job.errorDetail) shown.set("errorDetail", *job.errorDetail);
  if (job.errorClip) shown.set("errorClip", *job.errorClip);
  if (job.errorClipProblem) shown.set("errorClipProblem", *job.errorClipProblem);
  return shown;
}

void PersistentTrackVideoExportJobManager::emitJob(const TrackVideoExportJob& job) { sendSnapshot(snapshot(job)); }

// Each snapshot goes to the main thread in a turn of its own.
void PersistentTrackVideoExportJobManager::sendSnapshot(ChannelMap shown) {
  if (!snapshotEmitter_) return;
  // The emitter is copied into the post, so a later configure() does not redirect snapshots
  // already on their way.
  QMetaObject::invokeMethod(
      mainContext_, [emitter = snapshotEmitter_, shown = std::move(shown)] { emitter(shown); }, Qt::QueuedConnection);
}

void PersistentTrackVideoExportJobManager::emitDiagnostic(const std::string& message) {
  // Given an emitter, the line goes to the application's diagnostic log only, as the export's other developer
  // lines do: on the host's log (and so its terminal) it would come at every start.
  if (!diagnosticEmitter_) {
    qCInfo(exportKitLog).noquote() << QString::fromStdString(kLinePrefix + message);
    return;
  }
  QMetaObject::invokeMethod(
      mainContext_, [emitter = diagnosticEmitter_, payload = ChannelMap{{"message", message}}] { emitter(payload); },
      Qt::QueuedConnection);
}

}  // namespace quorvane::exportkit
