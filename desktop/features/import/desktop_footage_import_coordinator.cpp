/*
 * Runs footage imports one after another from a single queue. A request becomes a job at the back
 * of jobs_, and drain() works on the front job until the list is empty, parking while a scan or
 * camera probe holds the transport that job needs. Each job ends with an outcome signal, its
 * removal from the list and a completed future for whoever asked. Failures are sorted into a small
 * set of errors kept per session, and the query methods answer from the same list, so their
 * answers change as jobs start and finish. Each suspension point lets other calls change the
 * queue.
 */
#include "desktop/features/import/desktop_footage_import_coordinator.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <typeinfo>
#include <filesystem>
#include <system_error>

#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/manual_video_import_service.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/storage/random_access_file.h"
#include "core/platform/time/clock.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

const AppLogger& importLog() { return AppLog::of("desktop.import"); }

// Upper bound on the errors looked at, the outermost included: a full disk wrapped in a fifth
// layer is no longer found. The bound also ends the search if causes refer back to each other.
constexpr int kDiskFullSearchDepth = 4;

// An exhausted disk quota (EDQUOT) counts as a full disk, since writes stop in the same way.
bool isDiskFullErrno(int code) { return code == ENOSPC || code == EDQUOT; }

// One step of the disk-full search: whether this error decides it, and what it wraps when it does not.
struct DiskFullStep {
  // Empty means that this error alone settles nothing and the search goes on with `wrapped`.
  std::optional<bool> decided;
  // May be null when a disconnect carries no cause; isDiskFull then stops and answers false.
  std::exception_ptr wrapped;
};

// Rethrows the error to learn its type, so `error` must not be null. Storage and file errors
// decide at once, the two disconnects hand on their cause, and any other type decides for "not
// full".
DiskFullStep diskFullStep(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const InsufficientVideoImportStorageException&) {
    return {true, nullptr};
  } catch (const FileSystemException& failure) {
    return {isDiskFullErrno(failure.osErrorCode()), nullptr};
  } catch (const std::filesystem::filesystem_error& failure) {
    return {isDiskFullErrno(failure.code().value()), nullptr};
  } catch (const UsbVolumeDisconnectedException& failure) {
    // A copy that breaks off can be reported as a disconnect although a full disk caused it, so
    // the cause is looked at before the disconnect is believed.
    return {std::nullopt, failure.causeError()};
  } catch (const UsbCameraDisconnectedException& failure) {
    return {std::nullopt, failure.causeError()};
  } catch (...) {
    return {false, nullptr};
  }
}

}  // namespace

// Walks from the outermost error inwards until a step decides. A disconnect wrapping a file error
// with ENOSPC takes two steps: the first yields the cause, the second returns true. Null is tested
// before each step because rethrowing a null pointer is undefined.
bool isDiskFull(std::exception_ptr error) {
  for (int seen = 0; error && seen < kDiskFullSearchDepth; ++seen) {
    const DiskFullStep step = diskFullStep(error);
    if (step.decided) return *step.decided;
    error = step.wrapped;
  }
  return false;
}

// Turns a failure into the error to show, or none when the user merely left the folder picker. The
// checks run from specific to general: known import failures, then a full disk, then a lost
// device, and whatever remains is reported as unexpected. `error` must not be null; `reason` goes
// to the logs and the report and does not affect the result.
std::optional<DesktopImportError> classifyImportFailure(std::exception_ptr error, const std::string& reason,
                                                        DesktopImportSource source) {
  const std::string sourceName = desktopImportSourceName(source);
  try {
    std::rethrow_exception(error);
  } catch (const FolderLinkedVideoNotFoundException&) {
    importLog().info("Selected folder did not contain the linked footage.", {{"reason", reason}});
    return DesktopImportError::linkedFootageNotFound;
  } catch (const UsbCameraNotFoundException&) {
    // The same exception has two meanings: with the GoPro as source no camera answered, which is
    // an error, while for other sources no folder was chosen, which is none.
    if (source == DesktopImportSource::goProUsb) {
      importLog().warning("No GoPro answered over USB.", {{"reason", reason}});
      return DesktopImportError::cameraNotFound;
    }
    importLog().info("Folder import abandoned at the folder picker.", {{"reason", reason}});
    return std::nullopt;
  } catch (const ManualVideoImportCutShortException& cut) {
    importLog().info("A picked video file is cut short; nothing was imported.",
                     {{"reason", reason}, {"presentMs", cut.presentMs()}, {"listedMs", cut.listedMs()}});
    return DesktopImportError::pickedFileCutShort;
  } catch (const ManualVideoImportException&) {
    importLog().info("None of the picked video files could be read.", {{"reason", reason}});
    return DesktopImportError::pickedFileUnavailable;
  } catch (...) {
  }
  // Has to come before the disconnect check below, because a disconnect may wrap a full disk and
  // would otherwise be shown as a lost folder or camera.
  if (isDiskFull(error)) {
    LogFields fields{{"reason", reason}, {"source", sourceName}};
    // The byte counts are there when the outermost error is the storage exception itself. For a
    // wrapped one or a plain file error the log line goes out without them.
    try {
      std::rethrow_exception(error);
    } catch (const InsufficientVideoImportStorageException& full) {
      if (full.requiredFreeBytes()) fields.set("requiredFreeBytes", *full.requiredFreeBytes());
      if (full.availableBytes()) fields.set("availableBytes", *full.availableBytes());
    } catch (...) {
    }
    importLog().warning("Import stopped: this computer is out of disk space.", std::move(fields));
    return DesktopImportError::diskFull;
  }
  // The three empty handlers let lost volumes and cameras fall through to the warning below. Those
  // are expected in daily use and are not recorded as non-fatal errors.
  try {
    std::rethrow_exception(error);
  } catch (const UsbVolumeDisconnectedException&) {
  } catch (const UsbVolumeUnavailableException&) {
  } catch (const UsbCameraDisconnectedException&) {
  } catch (...) {
    auto reporting = AppObservability::recordNonFatal(error, StackTrace{}, reason, "desktop.import");
    return DesktopImportError::unexpected;
  }
  importLog().warning("Import interrupted.", {{"reason", reason}, {"source", sourceName}});
  // The source picks the error, not the exception type: a volume that disconnects during a GoPro
  // import is shown as a disconnected camera.
  return source == DesktopImportSource::goProUsb ? DesktopImportError::cameraDisconnected
                                                  : DesktopImportError::folderUnavailable;
}

// Fills in the collaborators that were left out, so later code can call nowMicros without testing
// it. linkedFootage gets a default when there are links to read from and otherwise stays empty.
DesktopFootageImportCoordinator::DesktopFootageImportCoordinator(Collaborators collaborators, QObject* parent)
    : DesktopSessionImport(parent), c_(std::move(collaborators)) {
  if (c_.volumeStorage) {
    // The storage offers no way to take a listener off again and may outlive this object, hence
    // the QPointer: a grant arriving after destruction finds it null and does nothing.
    c_.volumeStorage->onGrantRevision([self = QPointer<DesktopFootageImportCoordinator>(this)](int) {
      if (self) emit self->folderGranted();
    });
  }
  if (!c_.nowMicros) c_.nowMicros = [] { return Clock::current().nowMicros(); };
  if (!c_.linkedFootage && c_.links) {
    // Captures the links rather than `this`, so the function does not depend on the coordinator's
    // lifetime.
    c_.linkedFootage = [links = c_.links](SessionRecordingSummary session) {
      return links->loadManifestSegments(std::move(session));
    };
  }
}

// Queues a job without an offline request, which keeps it out of offlineCopiesOf() and so from
// being joined by makeAvailableOffline().
SharedFuture<bool> DesktopFootageImportCoordinator::enqueue(DesktopImportActivityKind kind, DesktopImportSource source,
                                                            Transport transport,
                                                            std::vector<SessionRecordingSummary> sessions, JobWork run,
                                                            std::vector<std::string> clipNames) {
  return enqueueJob(kind, source, transport, std::move(sessions), std::move(run), std::nullopt, std::move(clipNames));
}

// Builds the job, puts it at the back and starts the drain if none is running. The future
// completes with true when the job's outcome is `completed`, and with false when it fails, is
// cancelled or is dropped.
SharedFuture<bool> DesktopFootageImportCoordinator::enqueueJob(DesktopImportActivityKind kind,
                                                               DesktopImportSource source, Transport transport,
                                                               std::vector<SessionRecordingSummary> sessions,
                                                               JobWork run, std::optional<Job::OfflineCopy> offline,
                                                               std::vector<std::string> clipNames) {
  auto job = std::make_shared<Job>();
  job->activity_.clipNames = std::move(clipNames);
  job->offline_ = std::move(offline);
  // The running count keeps ids apart when two jobs are queued within the same microsecond:
  // import-5000-1 and import-5000-2.
  job->activity_.taskId = "import-" + std::to_string(c_.nowMicros()) + "-" + std::to_string(++jobCount_);
  job->activity_.queued = true;
  job->activity_.kind = kind;
  job->activity_.source = source;
  for (const auto& session : sessions) {
    job->activity_.sessionIds.push_back(session.id);
    job->activity_.sessions.push_back(session);
    // The session's finished review gives way to its queued import.
    if (const auto review = reviews_.find(session.id); review != reviews_.end() && !review->second->scanning) {
      reviews_.erase(review);
    }
  }
  // A job for a single session knows its current session from the start. With several sessions
  // both fields keep their initial values here, and the job's own work has to move them on.
  if (sessions.size() == 1) {
    job->activity_.currentSessionId = sessions.front().id;
    job->activity_.sessionNumber = 1;
  }
  job->transport_ = transport;
  job->run_ = std::move(run);
  // Counts jobs, not sessions: the inner loop breaks at the first shared id, so a day sharing
  // three sessions with this job adds one. It has to run before push_back, or the job would count
  // itself.
  int sameSessionAhead = 0;
  for (const auto& ahead : jobs_) {
    for (const auto& id : job->activity_.sessionIds) {
      if (holds(*ahead, id)) {
        ++sameSessionAhead;
        break;
      }
    }
  }
  const auto ahead = static_cast<std::int64_t>(jobs_.size());
  jobs_.push_back(job);
  // A new import clears the old error of its sessions. An offline copy that lines up behind
  // another job of the same session leaves the error standing, as that one belongs to earlier
  // work.
  if (kind != DesktopImportActivityKind::offlineCopy || sameSessionAhead == 0) {
    for (const auto& id : job->activity_.sessionIds) errors_.erase(id);
  }
  importLog().info("Import queued.", {{"kind", desktopImportActivityKindName(kind)},
                                      {"source", desktopImportSourceName(source)},
                                      {"sessions", static_cast<std::int64_t>(sessions.size())},
                                      {"ahead", ahead},
                                      {"sameSessionAhead", sameSessionAhead}});
  emit changed();
  // draining_ keeps it to one drain at a time, and with it to one running job. A QCoro task starts
  // at once, so the job may already have begun, or even ended, when this method returns; the local
  // `job` pointer keeps its future reachable.
  if (!draining_) {
    draining_ = true;
    auto draining = drain();
  }
  return job->done_.future();
}

// Called by a job's work as it advances; progress() and progressFor() read the stored value when
// listeners react to the signal.
void DesktopFootageImportCoordinator::reportProgress(Job& job, session_video::VideoImportProgress progress) {
  job.progress_ = progress;
  emit changed();
}

// The single loop that runs jobs. It takes the front anew on every round, because the queue may
// have changed during a wait.
QCoro::Task<void> DesktopFootageImportCoordinator::drain() {
  // Each job's failure stays its own: the loop goes on while jobs remain.
  while (!jobs_.empty()) {
    JobPtr head = jobs_.front();
    if (head->transport_ && scanHolds(head->transport_)) {
      importLog().debug("Queued import waiting for its transport.",
                        {{"kind", desktopImportActivityKindName(head->activity_.kind)}});
      // The completer is made when first needed and shared until noteScanEnded() uses it up.
      if (!scanEnded_) scanEnded_.emplace();
      const SharedFuture<void> ended = scanEnded_->future();
      auto waiting = ended.wait();
      co_await std::move(waiting);
      // Goes back to the top instead of running `head`: that job may have been removed while
      // waiting, or another scan may hold the transport by now.
      continue;
    }
    auto running = runHead(head);
    co_await std::move(running);
  }
  // No suspension lies between the last empty check and this line, so on the main loop no job can
  // slip in unseen by both this drain and enqueueJob().
  draining_ = false;
}

// Takes the pointer by value, which keeps the job alive through every suspension even after it has
// left jobs_. The work itself receives a plain reference and relies on that.
QCoro::Task<void> DesktopFootageImportCoordinator::runHead(JobPtr job) {
  importLog().info("Import started.", {{"kind", desktopImportActivityKindName(job->activity_.kind)},
                                       {"source", desktopImportSourceName(job->activity_.source)},
                                       {"waiting", static_cast<std::int64_t>(jobs_.size()) - 1}});
  // A relink save of one of its sessions finishes first; new ones wait for the job.
  auto settling = relinksSettled(job->activity_.sessionIds);
  co_await std::move(settling);
  // A queued job removed meanwhile has had its outcome.
  if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end()) co_return;
  // From here on cancelActivity() raises a flag instead of removing the job, and dropWaiting()
  // passes it over. Until this line, even at the front, it still counts as waiting.
  job->started_ = true;
  job->activity_.queued = false;
  emit changed();
  JobResult result;
  try {
    auto working = job->run_(*job);
    result = co_await std::move(working);
  } catch (...) {
    // May yield no error, for instance when the folder picker was left; the outcome is then
    // `failed` with nothing to show for it.
    job->error_ = classifyImportFailure(std::current_exception(), "import_job_failed", job->activity_.source);
    result = JobResult{0, 0, DesktopImportOutcomeKind::failed};
  }
  // Sent while the job is still in the list, so a listener that asks about the session during the
  // signal still finds it busy.
  emitOutcome(*job, result.outcome, result.failed, result.imported);
  jobs_.remove(job);
  // A day's error is not spread over its sessions, since some of them may have been imported
  // before it failed. It still travels with the outcome.
  if (job->error_ && job->activity_.kind != DesktopImportActivityKind::day) {
    for (const auto& id : job->activity_.sessionIds) errors_[id] = *job->error_;
  }
  // Completed after the removal and the error entry, so whoever waits on the future finds both up
  // to date.
  job->done_.complete(result.outcome == DesktopImportOutcomeKind::completed);
  emit changed();
}

// Passes a copy of the activity, so receivers may keep it after the job is gone. After dispose()
// nothing is sent.
void DesktopFootageImportCoordinator::emitOutcome(const Job& job, DesktopImportOutcomeKind kind, int failed,
                                                  int imported) {
  if (disposed_) return;
  emit outcome(DesktopImportOutcome{job.activity_, kind, job.error_, imported, failed});
}

// Ends a waiting job at once, but merely asks a running one to stop: its work has to poll
// cancelRequested() and wind up by itself. Unknown ids and repeated requests are ignored.
void DesktopFootageImportCoordinator::cancelActivity(const std::string& taskId) {
  const auto found = std::find_if(jobs_.begin(), jobs_.end(),
                                  [&](const JobPtr& job) { return job->activity_.taskId == taskId; });
  if (found == jobs_.end() || (*found)->cancelRequested_) return;
  // Copies the pointer before the erase below, which invalidates `found` and might otherwise free
  // the job still needed for its outcome.
  const JobPtr job = *found;
  const char* kind = desktopImportActivityKindName(job->activity_.kind);
  if (job->started_) {
    // Picked files cannot be stopped once started; canCancel() applies the same rule and the two
    // must agree.
    if (job->activity_.kind == DesktopImportActivityKind::pickedFiles) return;
    job->cancelRequested_ = true;
    importLog().info("Import cancel requested.",
                     {{"kind", kind}, {"source", desktopImportSourceName(job->activity_.source)}});
  } else {
    jobs_.erase(found);
    importLog().info("Queued import removed.", {{"kind", kind}, {"waiting", static_cast<std::int64_t>(jobs_.size())}});
    emitOutcome(*job, DesktopImportOutcomeKind::cancelled);
    job->done_.complete(false);
    // A drain parked on this job's transport looks at the new head.
    noteScanEnded();
  }
  emit changed();
}

// Empties the queue behind a started job. Unlike cancelActivity() it sends no outcome signals;
// those waiting on a future get false.
void DesktopFootageImportCoordinator::dropWaiting() {
  // Collected first, because removing from jobs_ while walking it would invalidate the loop's
  // iterator.
  std::vector<JobPtr> waiting;
  for (const auto& job : jobs_) {
    if (!job->started_) waiting.push_back(job);
  }
  if (waiting.empty()) return;
  for (const auto& job : waiting) {
    jobs_.remove(job);
    job->done_.complete(false);
  }
  importLog().info("Queued imports dropped.", {{"count", static_cast<std::int64_t>(waiting.size())}});
  noteScanEnded();
  emit changed();
}

// Scans are counted per transport, so overlapping ones are allowed. Every call needs a matching
// endScan(), or queued jobs for that transport stay parked.
void DesktopFootageImportCoordinator::beginScan(Transport transport) {
  ++scans_[transport];
  emit changed();
}

void DesktopFootageImportCoordinator::endScan(Transport transport) {
  // With two scans open the count goes from 2 to 1 and the transport stays held; the second call
  // brings it to 0 and removes the entry. The entry has to go, because scanHolds() tests for its
  // presence and not its value.
  if (auto it = scans_.find(transport); it != scans_.end() && --it->second <= 0) scans_.erase(it);
  noteScanEnded();
  emit changed();
}

// Wakes a parked drain, if there is one. It need not be certain that the transport is free, since
// the drain checks again.
void DesktopFootageImportCoordinator::noteScanEnded() {
  if (!scanEnded_) return;
  Completer<void> ended = *scanEnded_;
  // Cleared before completing, so a drain that wakes and has to wait once more makes a fresh
  // completer instead of waiting on one already used.
  scanEnded_.reset();
  ended.complete();
}

// Looking at the front is enough, because drain() starts no other job before that one has left the
// list.
const DesktopFootageImportCoordinator::Job* DesktopFootageImportCoordinator::running() const {
  if (jobs_.empty() || !jobs_.front()->started_) return nullptr;
  return jobs_.front().get();
}

// Whether the job still has work for the session. A running day lets go of sessions it has passed:
// with ids a, b, c and sessionNumber 2, index 0 is below 1, so a is free again while b and c are
// held.
bool DesktopFootageImportCoordinator::holds(const Job& job, const std::string& sessionId) {
  const auto& ids = job.activity_.sessionIds;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != sessionId) continue;
    const bool runningDay = job.started_ && job.activity_.kind == DesktopImportActivityKind::day;
    if (!runningDay || static_cast<int>(i) >= job.activity_.sessionNumber - 1) return true;
  }
  return false;
}

// A day copies one session at a time, so just its current one counts; any other started job counts
// for all its sessions.
bool DesktopFootageImportCoordinator::copying(const Job& job, const std::string& sessionId) {
  if (!job.started_) return false;
  return job.activity_.kind != DesktopImportActivityKind::day || job.activity_.currentSessionId == sessionId;
}

// The earliest match in queue order, so a running job is found before one waiting for the same
// session.
const DesktopFootageImportCoordinator::Job* DesktopFootageImportCoordinator::jobFor(const std::string& sessionId) const {
  for (const auto& job : jobs_) {
    if (holds(*job, sessionId)) return job.get();
  }
  return nullptr;
}

// What a queued job must wait for: open scans and, for the camera, a probe in flight. A running
// job is left out, as drain() asks this between jobs.
bool DesktopFootageImportCoordinator::scanHolds(Transport transport) const {
  if (scans_.contains(transport)) return true;
  return transport == c_.goPro && c_.goPro != nullptr && goProProbe_.has_value();
}

// Unlike scanHolds(), this counts the running job and leaves out the probe. isGoProAttached()
// depends on that: with the probe included, a second caller would be told false instead of sharing
// the first one's answer.
bool DesktopFootageImportCoordinator::transportBusy(Transport transport) const {
  const Job* job = running();
  return (job && job->transport_ == transport) || scans_.contains(transport);
}

std::vector<DesktopImportActivity> DesktopFootageImportCoordinator::activities() const {
  std::vector<DesktopImportActivity> all;
  for (const auto& job : jobs_) all.push_back(job->activity_);
  return all;
}

bool DesktopFootageImportCoordinator::cancelRequested() const {
  const Job* job = running();
  return job && job->cancelRequested_;
}

// Speaks of the running job alone; a waiting one can still be removed through cancelActivity().
bool DesktopFootageImportCoordinator::canCancel() const {
  const Job* job = running();
  return job && job->activity_.kind != DesktopImportActivityKind::pickedFiles && !job->cancelRequested_;
}

std::optional<session_video::VideoImportProgress> DesktopFootageImportCoordinator::progress() const {
  const Job* job = running();
  return job ? job->progress_ : std::nullopt;
}

// The null test matters: without a camera, a running job that has no transport would compare equal
// and look like camera use.
bool DesktopFootageImportCoordinator::cameraInUse() const { return c_.goPro && transportBusy(c_.goPro); }

// Wider than cameraInUse(): jobs still waiting for the camera count as well.
bool DesktopFootageImportCoordinator::cameraBusy() const {
  if (!c_.goPro) return false;
  if (cameraInUse()) return true;
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const JobPtr& job) { return job->transport_ == c_.goPro; });
}

// A failed poll counts as no camera. Catching the exception here lets isGoProAttached() go on to
// clear its probe and answer those waiting on it.
QCoro::Task<bool> DesktopFootageImportCoordinator::detectGoPro() {
  bool attached = false;
  try {
    auto detecting = c_.detectGoPro();
    attached = co_await std::move(detecting);
  } catch (const std::exception& error) {
    importLog().debug("Wired GoPro poll failed.", {{"type", std::string(typeid(error).name())}});
  }
  co_return attached;
}

// Asks the camera at most once at a time and shares the answer among callers. While a job or scan
// uses the camera it returns false without asking, so false does not prove that none is attached.
QCoro::Task<bool> DesktopFootageImportCoordinator::isGoProAttached() {
  if (!c_.detectGoPro || cameraInUse()) co_return false;
  if (goProProbe_) {
    const SharedFuture<bool> shared = *goProProbe_;
    auto waiting = shared.wait();
    co_return co_await std::move(waiting);
  }
  Completer<bool> done;
  const SharedFuture<bool> shared = done.future();
  // Set before the probe starts, so that callers arriving while it is suspended join it and
  // drain() holds back camera jobs.
  goProProbe_ = shared;
  auto probing = detectGoPro();
  const bool attached = co_await std::move(probing);
  // Cleared before waiters are answered and the drain is woken: otherwise scanHolds() would still
  // see a probe and the drain would park again.
  if (goProProbe_ && *goProProbe_ == shared) goProProbe_.reset();
  done.complete(attached);
  noteScanEnded();
  emit changed();
  co_return attached;
}

// Includes a search by locateExternalVideo(), which is not a job and so does not appear in jobs_.
bool DesktopFootageImportCoordinator::isBusyFor(const std::string& sessionId) const {
  return jobFor(sessionId) != nullptr || locating_.contains(sessionId);
}

bool DesktopFootageImportCoordinator::isCopyingFor(const std::string& sessionId) const {
  const Job* job = jobFor(sessionId);
  return job && copying(*job, sessionId);
}

std::optional<session_video::VideoImportProgress> DesktopFootageImportCoordinator::progressFor(
    const std::string& sessionId) const {
  const Job* job = jobFor(sessionId);
  if (job && copying(*job, sessionId)) return job->progress_;
  return std::nullopt;
}

std::optional<DesktopImportError> DesktopFootageImportCoordinator::errorFor(const std::string& sessionId) const {
  const auto found = errors_.find(sessionId);
  if (found == errors_.end()) return std::nullopt;
  return found->second;
}

// A queued or running job decides first, then a review of the session; with neither the answer is
// the folder.
DesktopImportSource DesktopFootageImportCoordinator::sourceFor(const std::string& sessionId) const {
  if (const Job* job = jobFor(sessionId)) return job->activity_.source;
  if (const Review* review = reviewOf(sessionId)) return review->source;
  return DesktopImportSource::folder;
}

void DesktopFootageImportCoordinator::forgetFootageSearch() {
  if (c_.volumeStorage) c_.volumeStorage->forgetFootageSearch();
}

std::optional<DesktopImportActivity> DesktopFootageImportCoordinator::activityFor(const std::string& sessionId) const {
  const Job* job = jobFor(sessionId);
  if (!job) return std::nullopt;
  return job->activity_;
}

// Zero-based place in the queue, which equals the number of jobs ahead. None when the session has
// no job or its first one has started; 0 is possible while the front job waits for its transport.
std::optional<int> DesktopFootageImportCoordinator::queuePositionFor(const std::string& sessionId) const {
  int index = 0;
  for (const auto& job : jobs_) {
    if (holds(*job, sessionId)) {
      if (job->started_) return std::nullopt;
      return index;
    }
    ++index;
  }
  return std::nullopt;
}

// For a session whose job is running and which is queued again: the place of its last waiting job.
// With A running, then B and A waiting, the answer for A is 2, and for B none, as its first job
// has not started.
std::optional<int> DesktopFootageImportCoordinator::waitingBehindFor(const std::string& sessionId) const {
  const Job* first = jobFor(sessionId);
  if (!first || !first->started_) return std::nullopt;
  std::optional<int> last;
  int index = 0;
  for (const auto& job : jobs_) {
    if (!job->started_ && holds(*job, sessionId)) last = index;
    ++index;
  }
  return last;
}

namespace {

// No set stands for the whole session, which must not be logged as a count of zero.
LogValue groupsLog(const std::optional<std::set<std::string>>& groups) {
  if (!groups) return LogValue("all");
  return LogValue(static_cast<std::int64_t>(groups->size()));
}

}  // namespace

std::vector<DesktopFootageImportCoordinator::JobPtr> DesktopFootageImportCoordinator::offlineCopiesOf(
    const std::string& sessionId) const {
  std::vector<JobPtr> copies;
  for (const auto& job : jobs_) {
    if (job->offline_ && holds(*job, sessionId)) copies.push_back(job);
  }
  return copies;
}

// Whether running and waiting copies together already cover the request. Copies of {a} and {b}
// cover {a, b} but not {a, c}; a request for the whole session is covered by a whole-session copy
// alone.
bool DesktopFootageImportCoordinator::isCopyingOffline(const std::string& sessionId,
                                                       const std::optional<std::set<std::string>>& groupIds) const {
  std::set<std::string> covered;
  for (const auto& job : offlineCopiesOf(sessionId)) {
    if (!job->offline_->groups) return true;
    covered.insert(job->offline_->groups->begin(), job->offline_->groups->end());
  }
  // The empty set needs its own answer, because all_of over nothing would be true.
  if (!groupIds || groupIds->empty()) return false;
  return std::all_of(groupIds->begin(), groupIds->end(), [&](const std::string& id) { return covered.contains(id); });
}

// The returned future is already completed with false, so a caller may wait on it without hanging.
// This holds for `alreadyQueued` too: it does not follow the earlier copy.
DesktopOfflineCopyRequest DesktopFootageImportCoordinator::refuseOfflineCopy(
    DesktopOfflineCopyKind kind, const char* message, const std::string& sessionId,
    const std::optional<std::set<std::string>>& groups) const {
  importLog().info(message, {{"sessionId", sessionId}, {"groups", groupsLog(groups)}});
  Completer<bool> refused;
  refused.complete(false);
  return DesktopOfflineCopyRequest{kind, refused.future()};
}

// Refuses, joins a waiting copy or queues a new one, in that order of checks. No groupIds means
// the whole session, an empty set means nothing. `prepare` runs when the job does; for a refused
// request it never runs.
DesktopOfflineCopyRequest DesktopFootageImportCoordinator::makeAvailableOffline(
    SessionRecordingSummary session, std::optional<std::set<std::string>> groupIds,
    std::function<QCoro::Task<void>()> prepare) {
  if (groupIds && groupIds->empty()) {
    return refuseOfflineCopy(DesktopOfflineCopyKind::nothingToCopy,
                             "Offline copy asked for no recordings; nothing queued.", session.id, groupIds);
  }
  if (isCopyingOffline(session.id, groupIds)) {
    return refuseOfflineCopy(DesktopOfflineCopyKind::alreadyQueued, "Offline copy already queued; nothing added.",
                             session.id, groupIds);
  }
  if (locating_.contains(session.id)) {
    return refuseOfflineCopy(DesktopOfflineCopyKind::busy,
                             "Offline copy refused while the session footage is being located.", session.id, groupIds);
  }
  JobPtr waiting;
  for (const auto& job : offlineCopiesOf(session.id)) {
    // A started copy cannot be joined, because copyOffline() has already taken its own copy of the
    // request. What it does not cover goes into a new job.
    if (!job->started_) waiting = job;
  }
  if (!waiting) {
    auto service = c_.folderServiceFactory ? c_.folderServiceFactory() : nullptr;
    // The raw pointer serves as the transport's identity. The lambda below holds the service, so
    // the address stays valid as long as the job keeps its work.
    const Transport transport = service.get();
    const SessionRecordingSummary copied = session;
    Job::OfflineCopy request{groupIds, {}};
    if (prepare) request.steps.push_back(std::move(prepare));
    auto done = enqueueJob(DesktopImportActivityKind::offlineCopy, DesktopImportSource::folder, transport, {session},
                           [this, service, copied](Job& job) { return copyOffline(job, service, copied); },
                           std::move(request));
    return DesktopOfflineCopyRequest{DesktopOfflineCopyKind::queued, done};
  }
  auto& request = *waiting->offline_;
  // Widening wins: {a} joined by {b} becomes {a, b}, and once either side asks for the whole
  // session the groups are dropped altogether.
  if (!groupIds || !request.groups) {
    request.groups.reset();
  } else {
    request.groups->insert(groupIds->begin(), groupIds->end());
  }
  if (prepare) request.steps.push_back(std::move(prepare));
  const auto position = std::distance(jobs_.begin(), std::find(jobs_.begin(), jobs_.end(), waiting));
  importLog().info("Offline copy request joined the queued copy.",
                   {{"sessionId", session.id}, {"groups", groupsLog(groupIds)},
                    {"position", static_cast<std::int64_t>(position)}});
  emit changed();
  return DesktopOfflineCopyRequest{DesktopOfflineCopyKind::joined, waiting->done_.future()};
}

// An injected copyOffline takes over completely and may be handed a null service; the service is
// required just for the built-in way.
QCoro::Task<void> DesktopFootageImportCoordinator::copyLinkedFootage(
    std::shared_ptr<session_video::FolderMediaImportService> service, SessionRecordingSummary session,
    std::optional<std::set<std::string>> groups, session_video::VideoImportCancellation isCancelled,
    session_video::VideoImportProgressCallback onProgress) {
  if (c_.copyOffline) {
    auto copying = c_.copyOffline(std::move(service), std::move(session), std::move(groups), std::move(isCancelled),
                                  std::move(onProgress));
    co_await std::move(copying);
    co_return;
  }
  if (!service) throw std::logic_error("No folder import service for an offline copy.");
  session_video::LinkedFilePathResolver resolve;
  if (c_.volumeStorage) {
    // Lets the service turn a stored path into a readable one, restoring a remembered folder grant
    // if needed. Without volume storage the resolver stays empty.
    resolve = [storage = c_.volumeStorage](std::string path) { return storage->resolveLinkedFilePath(std::move(path)); };
  }
  auto copying = service->makeExternalVideoAvailableOffline(std::move(session), std::move(groups),
                                                            std::move(isCancelled), std::move(onProgress), resolve);
  co_await std::move(copying);
}

// The work of an offline job: first the preparation steps in the order they were added, then the
// copy. A step that throws ends the job before any footage is copied.
QCoro::Task<DesktopFootageImportCoordinator::JobResult> DesktopFootageImportCoordinator::copyOffline(
    Job& job, std::shared_ptr<session_video::FolderMediaImportService> service, SessionRecordingSummary session) {
  const Job::OfflineCopy request = job.offline_.value_or(Job::OfflineCopy{});
  try {
    for (const auto& step : request.steps) {
      auto preparing = step();
      co_await std::move(preparing);
    }
    auto isCancelled = [&job] { return job.cancelRequested(); };
    auto onProgress = [this, &job](const session_video::VideoImportProgress& progress) {
      reportProgress(job, progress);
    };
    auto copying = copyLinkedFootage(service, session, request.groups, isCancelled, onProgress);
    co_await std::move(copying);
    importLog().info("Session footage is now available offline.",
                     {{"sessionId", session.id}, {"groups", groupsLog(request.groups)}});
    co_return JobResult{0, 1, DesktopImportOutcomeKind::completed};
  } catch (...) {
    // After a cancel request whatever exception arrives counts as the cancellation, and no error
    // is set. A copy that still finishes normally is reported as completed.
    if (job.cancelRequested()) {
      importLog().info("Offline copy cancelled.", {{"sessionId", session.id}});
      co_return JobResult{0, 0, DesktopImportOutcomeKind::cancelled};
    }
    // Classified here rather than left to runHead(), which would log it under its general reason.
    job.setError(classifyImportFailure(std::current_exception(), "external_video_offline_copy_failed",
                                       DesktopImportSource::folder));
  }
  co_return JobResult{1, 0, DesktopImportOutcomeKind::failed};
}

// Asks for another folder and reconnects the missing paths from it, outside the job queue. True
// means the search ran to its end, even if some paths are still missing; false covers a refusal, a
// declined picker and an error.
QCoro::Task<bool> DesktopFootageImportCoordinator::locateExternalVideo(SessionRecordingSummary session,
                                                                        std::string prompt,
                                                                        std::set<std::string> missingPaths) {
  if (missingPaths.empty() || jobFor(session.id) || !c_.folderServiceFactory) co_return false;
  const auto service = c_.folderServiceFactory();
  // Has to be set before the request below, which may open the panel that shows it.
  if (c_.volumeStorage) c_.volumeStorage->folderPrompt = prompt;
  auto choosing = service->requestDifferentVolume();
  if (!co_await std::move(choosing)) co_return false;
  // Cleared after a folder was chosen, so leaving the picker keeps the earlier error visible.
  errors_.erase(session.id);
  locating_.insert(session.id);
  // Holds the service's transport, so a queued job using it waits until the search is over.
  beginScan(service.get());
  bool searched = false;
  try {
    auto settling = relinksSettled({session.id});
    co_await std::move(settling);
    auto relinking = service->relinkExternalVideo(session, missingPaths);
    const session_video::SessionVideoImportResult result = co_await std::move(relinking);
    std::set<std::string> remaining;
    for (const auto& segment : result.segments) {
      // A path still present in the result was not reconnected: with a and b missing and a result
      // listing a and c, just a remains.
      if (missingPaths.contains(segment.localPath)) remaining.insert(segment.localPath);
    }
    importLog().info("Reconnected linked session footage.",
                     {{"sessionId", session.id},
                      {"requested", static_cast<std::int64_t>(missingPaths.size())},
                      {"remaining", static_cast<std::int64_t>(remaining.size())}});
    searched = true;
  } catch (...) {
    if (const auto error = classifyImportFailure(std::current_exception(), "external_video_relink_failed",
                                                 DesktopImportSource::folder)) {
      errors_[session.id] = *error;
    }
  }
  // Runs after success and failure alike, and before endScan(), whose signal makes listeners ask
  // isBusyFor() again.
  locating_.erase(session.id);
  endScan(service.get());
  co_return searched;
}

// Silences the object: outcomes are no longer sent, and its other signals lose their receivers.
// Jobs in the queue are not cancelled by this.
void DesktopFootageImportCoordinator::dispose() {
  disposed_ = true;
  disconnect(this, nullptr, nullptr, nullptr);
}

}  // namespace quorvane::desktop
