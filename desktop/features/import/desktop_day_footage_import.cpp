// The day import: one scan of a folder or the camera against all sessions of a track day, a plan that gives
// every camera file to at most one session, the member's edits of that plan, and one queued job that imports
// it session after session and hands each session that received video on to the automatic sync.

#include <algorithm>
#include <utility>

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

const AppLogger& dayLog() { return AppLog::of("desktop.import"); }

// These errors concern the source or the disk as a whole, so the next session would run into them
// too. runDay leaves its loop on them; after another error it goes on with the next session.
bool stopsTheDay(DesktopImportError error) {
  return error == DesktopImportError::folderUnavailable || error == DesktopImportError::diskFull ||
         error == DesktopImportError::cameraDisconnected || error == DesktopImportError::cameraNotFound;
}

// Returns a fixed 64-bit count, the integer type that the log fields here are built from.
std::int64_t countIf(const std::vector<SessionVideoBatchEntry>& entries,
                     const std::function<bool(const SessionVideoBatchEntry&)>& test) {
  return std::count_if(entries.begin(), entries.end(), test);
}

// The files chosen for a session of the day, its videos' chapters and then its sound files, which the tasks
// of its import and sync name.
}  // namespace

// The order matters: the day dialog finds the name of the file being copied by its position in
// this list. An entry with two videos of 2 and 1 chapters and one sound file gives four names, the
// sound file last.
std::vector<std::string> dayEntryFileNames(const SessionVideoBatchEntry& entry) {
  std::vector<std::string> names;
  for (const auto& match : entry.selectedMatches) {
    for (const auto& segment : match.segments) names.push_back(segment.file.name);
  }
  for (const auto& match : entry.selectedAudioMatches) {
    for (const auto& file : match.files) names.push_back(file.name);
  }
  return names;
}

// The pointer is borrowed from jobs_ and holds only while the job stays there. importDay queues
// nothing while a day job exists, so the first hit is the day's job, waiting or running.
const DesktopFootageImportCoordinator::Job* DesktopFootageImportCoordinator::dayJob() const {
  for (const auto& job : jobs_) {
    if (job->activity_.kind == DesktopImportActivityKind::day) return job.get();
  }
  return nullptr;
}

bool DesktopFootageImportCoordinator::dayJobStarted() const {
  const Job* job = dayJob();
  return job && job->started_;
}

// A folder can be scanned while the camera is in use, but a camera scan has to wait until it is
// free. A queued day job blocks both, because a new scan would replace the plan, source and folder
// service that the job reads.
bool DesktopFootageImportCoordinator::canScanDay(DesktopImportSource source) const {
  if (dayScanning_ || dayJob()) return false;
  return source == DesktopImportSource::folder || !cameraBusy();
}

bool DesktopFootageImportCoordinator::canStartDay() const { return !dayScanning_ && !dayJob(); }

bool DesktopFootageImportCoordinator::dayQueued() const {
  const Job* job = dayJob();
  return job && !job->started_;
}

// Counts the jobs ahead of the day job: with two session jobs before it the answer is 2. A started
// job and a missing one both give 0, so the dialog asks dayQueued() before it shows a position.
int DesktopFootageImportCoordinator::dayQueuePosition() const {
  int index = 0;
  for (const auto& job : jobs_) {
    if (job->activity_.kind == DesktopImportActivityKind::day) return job->started_ ? 0 : index;
    ++index;
  }
  return 0;
}

// The flag alone is not enough: a cancel counts as requested only while the day is still
// downloading, the time between the member's click and the moment runDay notices it.
bool DesktopFootageImportCoordinator::dayCancelRequested() const {
  return dayCancelled_ && day_ && day_->status == SessionVideoBatchStatus::downloading;
}

std::optional<DesktopImportError> DesktopFootageImportCoordinator::dayErrorFor(const std::string& sessionId) const {
  const auto found = dayErrors_.find(sessionId);
  return found == dayErrors_.end() ? std::nullopt : std::optional(found->second);
}

// The answer depends on the matches passed in, not just on the session, so it can change when the
// member picks other clips. A session for which the scan found nothing to recover has no entry and
// gives nullopt.
std::optional<DesktopFootageRecoveryKind> DesktopFootageImportCoordinator::dayFootageRecovery(
    const std::string& sessionId, const std::vector<VideoImportMatch>& matches) const {
  const auto found = dayRecoveries_.find(sessionId);
  if (found == dayRecoveries_.end()) return std::nullopt;
  return found->second.kindFor(matches);
}

// Looks at the pending imports only, so a session that is unticked does not cause the question
// about replacing footage.
bool DesktopFootageImportCoordinator::dayOffersReplacement() const {
  if (!day_) return false;
  for (const auto& entry : day_->pendingImports()) {
    if (dayFootageRecovery(entry.session.id, entry.selectedMatches) == DesktopFootageRecoveryKind::replace) return true;
  }
  return false;
}

// Changes of the plan go through here so that the revision grows with them. The dialog compares
// revisions to tell a changed plan, which it redraws, from mere progress, which also emits
// changed() but leaves the revision alone.
void DesktopFootageImportCoordinator::setDay(SessionVideoBatchState day) {
  day_ = std::move(day);
  ++dayRevision_;
  emit changed();
}

// Takes the sessions by value because the coroutine outlives the caller's statement. The state up
// to the first loading step is set before the coroutine suspends, so a caller that starts the scan
// finds the day in loadingMatches.
QCoro::Task<void> DesktopFootageImportCoordinator::scanDay(std::vector<SessionRecordingSummary> sessions,
                                                           DesktopImportSource source) {
  if (sessions.empty() || !canScanDay(source)) co_return;
  Transport transport = nullptr;
  std::shared_ptr<FolderMediaImportService> folder;
  if (source == DesktopImportSource::goProUsb) {
    if (!c_.loadGoProBatchMatches) co_return;
    transport = c_.goPro;
  } else {
    folder = takeFolderService();
    if (!folder) co_return;
    transport = folder.get();
  }
  // Every scan gets its own number. A cancel or a newer scan raises the counter, and the older
  // scan then sees that its number is out of date and leaves the shared day state alone.
  const int generation = ++dayScanGeneration_;
  daySource_ = source;
  dayTransport_ = transport;
  dayFolder_ = folder;
  // Results of the previous scan are dropped here, since errors and recoveries are looked up by
  // session id and would otherwise show up under the new plan.
  dayError_.reset();
  dayErrors_.clear();
  dayRecoveries_.clear();
  dayCutShort_.clear();
  SessionVideoBatchState batch;
  for (const auto& session : sessions) batch.entries.push_back(SessionVideoBatchEntry{.session = session});
  batch.status = SessionVideoBatchStatus::loadingMatches;
  dayScanning_ = true;
  setDay(std::move(batch));
  dayLog().info("Day import scan started.", {{"sessions", static_cast<std::int64_t>(sessions.size())},
                                             {"source", desktopImportSourceName(source)},
                                             {"copiesWaiting", static_cast<std::int64_t>(jobs_.size())}});
  // Paired with endScan at the bottom. The exception is caught in between, so the transport is
  // given back after a failure or a cancel as well.
  beginScan(transport);
  std::exception_ptr failure;
  try {
    auto ranking = rankDay(generation, std::move(sessions));
    co_await std::move(ranking);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure of an outdated scan is not reported. If the classification yields no error, the
  // failure counts as a cancel and not as a failed scan.
  if (failure && generation == dayScanGeneration_) {
    dayError_ = classifyImportFailure(failure, std::string(desktopImportSourceName(source)) + "_day_import_scan_failed",
                                      source);
    // Cleared before setDay, because setDay emits changed() and its listeners ask dayScanning_
    // whether the plan can be edited or the scan is still stopping.
    dayScanning_ = false;
    if (day_) {
      setDay(day_->copyWith({.status = dayError_ ? SessionVideoBatchStatus::failed : SessionVideoBatchStatus::cancelled}));
    }
  }
  // A scan that a cancel or a newer scan replaced leaves the day state to them.
  if (generation == dayScanGeneration_) {
    dayScanning_ = false;
    dayScanProgress_.reset();
  }
  endScan(transport);
}

// Loads the candidates, checks each session's linked footage, and lets the planner assign the
// files. The result is kept in locals and stored at the end, so a scan that is overtaken on the
// way leaves no half-made plan behind.
QCoro::Task<void> DesktopFootageImportCoordinator::rankDay(int generation, std::vector<SessionRecordingSummary> sessions) {
  // Serves both as the check after every wait and, negated, as the cancellation that the loaders
  // poll. Raising dayScanGeneration_ is therefore all that is needed to stop a scan.
  const auto current = [this, generation] { return generation == dayScanGeneration_; };
  VideoImportCancellation isCancelled = [current] { return !current(); };
  // Emits changed() without a new revision, so the dialog only swaps its progress widgets.
  VideoImportProgressCallback onProgress = [this, current](const VideoImportProgress& progress) {
    if (!current()) return;
    dayScanProgress_ = progress;
    emit changed();
  };
  std::vector<SessionVideoMatchSet> sets;
  // Copied before the first wait: clearDay may reset the members while this coroutine is
  // suspended, and the local shared pointer keeps the folder service alive until the scan has
  // returned.
  const DesktopImportSource source = daySource_;
  const std::shared_ptr<FolderMediaImportService> folder = dayFolder_;
  if (folder) {
    auto loading = folder->loadBatchMatches(isCancelled, onProgress, sessions);
    sets = co_await std::move(loading);
  } else {
    auto loading = c_.loadGoProBatchMatches(sessions, isCancelled, onProgress);
    sets = co_await std::move(loading);
  }
  if (!current()) co_return;
  // Each session's footage is checked as a single scan checks it: moved footage found on the way is saved,
  // and unavailable links that the session's candidates can repair or replace do not hold their chapters.
  const bool relinkAllowed = relinksInPlace(source, folder.get());
  std::map<std::string, DesktopFootageRecovery> recoveries;
  for (auto& set : sets) {
    auto checking = footageOf(set.session, false, isCancelled);
    const Footage footage = co_await std::move(checking);
    if (!current()) co_return;
    DesktopFootageRecovery recovery = footageRecoveryFor(footage.resolution, footage.linked, set.matches, relinkAllowed);
    if (recovery.isEmpty()) continue;
    // Only the clips that can be neither relinked nor replaced still count as linked. With clips
    // A, B and C linked and A in relinkPaths, B and C stay held; if all three are recoverable, the
    // session is planned as one without linked video.
    std::vector<SessionVideoSegment> held;
    for (const auto& clip : footage.linked) {
      if (!recovery.relinkPaths.contains(clip.localPath) && !recovery.replacePaths.contains(clip.localPath)) {
        held.push_back(clip);
      }
    }
    set.hasLinkedVideo = !held.empty();
    set.linkedSegments = std::move(held);
    recoveries[set.session.id] = std::move(recovery);
  }
  SessionVideoBatchState planned;
  // Has to come after the loop above, since the planner works on the reduced links and would
  // otherwise treat recoverable footage as present.
  planned.entries = planSessionVideoBatch(sets);
  planned.status = SessionVideoBatchStatus::ready;
  dayRecoveries_ = std::move(recoveries);
  if (folder) dayCutShort_ = folder->cutShortClips();
  const auto& entries = planned.entries;
  const auto willImport = [](const SessionVideoBatchEntry& e) { return e.willImport(); };
  std::int64_t recordings = 0;
  for (const auto& entry : entries) recordings += static_cast<std::int64_t>(entry.selectedAudioMatches.size());
  // A session with paths of both kinds counts under relinking and under replacing, so the two
  // numbers can add up to more than the sessions with a recovery.
  std::int64_t relinking = 0, replacing = 0, recoveryPreselected = 0;
  for (const auto& [id, recovery] : dayRecoveries_) {
    if (!recovery.relinkPaths.empty()) ++relinking;
    if (!recovery.replacePaths.empty()) ++replacing;
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.session.id == id; });
    if (entry != entries.end() && entry->willImport()) ++recoveryPreselected;
  }
  dayLog().info(
      "Day import scan ranked.",
      {{"sessions", static_cast<std::int64_t>(entries.size())},
       {"source", desktopImportSourceName(source)},
       {"withCandidates", countIf(entries, [](const auto& e) { return e.isEligible(); })},
       {"preselected", countIf(entries, willImport)},
       {"multiCamera", countIf(entries, [](const auto& e) { return e.selectedMatches.size() >= 2; })},
       {"alreadyLinked", countIf(entries,
                                 [](const auto& e) {
                                   return e.linkedVideo == SessionLinkedVideo::imported || e.footageAlreadyLinked;
                                 })},
       {"phoneRecordingOnly",
        countIf(entries, [](const auto& e) { return e.linkedVideo == SessionLinkedVideo::phoneRecordingOnly; })},
       {"cutShort", static_cast<std::int64_t>(dayCutShort_.size())},
       {"relinking", relinking},
       {"replacing", replacing},
       {"recoveryPreselected", recoveryPreselected},
       {"withAudio", countIf(entries, [](const auto& e) { return !e.audioMatches.empty(); })},
       {"audioPreselected", countIf(entries, [](const auto& e) { return e.hasAudioMatch(); })},
       {"recordingsPreselected", recordings},
       {"preselectedAppends",
        countIf(entries, [](const auto& e) { return e.linkedVideo != SessionLinkedVideo::none && e.willImport(); })},
       {"nothingNew", countIf(entries, [](const auto& e) {
          return e.linkedVideo != SessionLinkedVideo::none && e.result == SessionVideoBatchEntryResult::skipped;
        })}});
  // The scan is marked as over before the plan is published, so the redraw that setDay triggers
  // already finds the sessions editable.
  dayScanning_ = false;
  dayScanProgress_.reset();
  setDay(std::move(planned));
}

// Finishes when the queued job is done, not when it has been queued. A day that was cancelled,
// failed or completed can be started again as long as it still has pending imports.
QCoro::Task<void> DesktopFootageImportCoordinator::importDay(DesktopVideoImportMode mode, DayImported onImported,
                                                             bool replaceMissing) {
  if (!day_ || day_->status == SessionVideoBatchStatus::loadingMatches ||
      day_->status == SessionVideoBatchStatus::downloading || dayJob() || !dayTransport_) {
    co_return;
  }
  // A snapshot of the plan: the job works from this list, while day_ is the copy that shows the
  // results.
  std::vector<SessionVideoBatchEntry> pending = day_->pendingImports();
  if (pending.empty()) co_return;
  dayCancelled_ = false;
  dayError_.reset();
  std::vector<SessionRecordingSummary> sessions;
  for (const auto& entry : pending) {
    // Only the sessions about to be tried again lose their error; a failed session that is left
    // out keeps showing why it failed.
    dayErrors_.erase(entry.session.id);
    sessions.push_back(entry.session);
  }
  std::vector<std::string> clipNames;
  for (const auto& entry : pending) {
    for (auto& name : dayEntryFileNames(entry)) clipNames.push_back(std::move(name));
  }
  // The job may wait behind others, so it carries all it needs in its closure. runDay takes the
  // list by value, which gives the running coroutine its own copy.
  const SharedFuture<bool> done =
      enqueue(DesktopImportActivityKind::day, daySource_, dayTransport_, std::move(sessions),
              [this, pending = std::move(pending), mode, onImported = std::move(onImported), replaceMissing](Job& job) {
                return runDay(job, pending, mode, onImported, replaceMissing);
              },
              std::move(clipNames));
  auto waiting = done.wait();
  co_await std::move(waiting);
}

// Imports the pending sessions one after another, with the videos of a session before its sound
// files. One session's failure is recorded on its entry and the loop goes on, unless the error
// stops the day or the member cancelled. The final status, the log and the release of the folder
// follow on all these ways out.
QCoro::Task<DesktopFootageImportCoordinator::JobResult> DesktopFootageImportCoordinator::runDay(
    Job& job, std::vector<SessionVideoBatchEntry> pending, DesktopVideoImportMode mode, DayImported onImported,
    bool replaceMissing) {
  const auto n = static_cast<std::int64_t>(pending.size());
  const DesktopImportSource source = daySource_;
  const std::string sourceName = desktopImportSourceName(source);
  const std::shared_ptr<FolderMediaImportService> folder = dayFolder_;
  if (day_) {
    setDay(day_->copyWith({.status = SessionVideoBatchStatus::downloading,
                           .currentIndex = 1,
                           .selectedTotal = n,
                           .completedCount = 0}));
  }
  dayLog().info("Day import started.",
                {{"sessions", n},
                 {"source", sourceName},
                 {"mode", source == DesktopImportSource::folder
                              ? (mode == DesktopVideoImportMode::useInPlace ? "useInPlace" : "copyToQuorvane")
                              : "copy"},
                 {"appends", countIf(pending, [](const auto& e) { return e.linkedVideo != SessionLinkedVideo::none; })}});
  int imported = 0;
  int failed = 0;
  const VideoImportCancellation isCancelled = [this] { return dayCancelled_; };
  // Holds an exception from outside a session's own try block. It is thrown again at the very end,
  // so the day still gets its final status and the folder is released first.
  std::exception_ptr escaped;
  try {
    for (std::int64_t i = 0; i < n; ++i) {
      if (dayCancelled_) break;
      const SessionVideoBatchEntry& entry = pending[static_cast<std::size_t>(i)];
      const std::string& id = entry.session.id;
      job.activity_.currentSessionId = id;
      job.activity_.sessionNumber = static_cast<int>(i + 1);
      job.progress_.reset();
      if (day_) {
        setDay(day_->withEntryResult(id, SessionVideoBatchEntryResult::importing)
                   .copyWith({.currentSessionId = id, .currentIndex = i + 1}));
      }
      // The session's video groups as they were before this run. It stays empty until the first
      // video arrives and so also tells whether there is anything to hand on.
      std::optional<GroupIds> groupsBefore;
      // Gives the session to the sync with the groups it had before, if a video came in at all. A
      // failure here is reported but swallowed, because the import itself has succeeded and the
      // remaining sessions must go on.
      const auto handOn = [&] {
        if (!groupsBefore || !onImported) return;
        try {
          onImported(entry.session, *groupsBefore, dayEntryFileNames(entry));
        } catch (...) {
          auto reporting = AppObservability::recordNonFatal(std::current_exception(), StackTrace{},
                                                            "day_import_sync_handoff_failed", "desktop.import",
                                                            std::nullopt, LogFields{{"sessionId", id}});
        }
      };
      std::exception_ptr failure;
      try {
        MatchRun run;
        run.session = entry.session;
        run.source = source;
        run.folder = folder;
        // Camera files are copied whatever mode was passed; importing in place exists for folders
        // only.
        run.mode = source == DesktopImportSource::goProUsb ? DesktopVideoImportMode::copyToQuorvane : mode;
        run.append = entry.linkedVideo != SessionLinkedVideo::none;
        run.replaceMissing = replaceMissing;
        if (const auto recovery = dayRecoveries_.find(id); recovery != dayRecoveries_.end()) {
          run.recovery = recovery->second;
        }
        run.isFirstInRun = i == 0;
        run.isLastInRun = i == n - 1;
        run.isCancelled = isCancelled;
        run.onProgress = [this, &job](const VideoImportProgress& progress) { reportProgress(job, progress); };
        auto importing =
            importMatches(run, entry.selectedMatches,
                          [this, &groupsBefore, id](const VideoImportMatch& match, const GroupIds& before, bool whole) {
                            // Only the first call counts. Taking a later value could include
                            // groups that this same run has just added, and the sync would no
                            // longer see them as new.
                            if (!groupsBefore) groupsBefore = before;
                            // A match that is not yet whole is not marked as imported, so the
                            // entry keeps it selected for another try.
                            if (whole && day_) setDay(day_->withImportedVideo(id, match));
                          });
        co_await std::move(importing);
        // Handed on before the sound files, so the sync need not wait for them. Clearing the
        // groups afterwards keeps a failing sound file from handing the same session on a second
        // time in the failure branch.
        handOn();
        groupsBefore.reset();
        for (const auto& audio : entry.selectedAudioMatches) {
          auto importingAudio = importAudio(folder, run.mode, isCancelled, audio, run.onProgress, entry.session);
          co_await std::move(importingAudio);
          if (day_) setDay(day_->withImportedAudio(id, audio));
        }
        if (day_) setDay(day_->withEntryResult(id, SessionVideoBatchEntryResult::imported));
        ++imported;
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        // Videos that arrived before the failure are still handed on; without a first video this
        // does nothing.
        handOn();
        // A cancelled session goes back to pending instead of failed, so it can be imported later.
        // It is not counted as failed and ends up under notAttempted in the log.
        if (dayCancelled_) {
          if (day_) setDay(day_->withEntryResult(id, SessionVideoBatchEntryResult::pending));
          break;
        }
        const std::optional<DesktopImportError> error =
            classifyImportFailure(failure, sourceName + "_day_import_failed", source);
        if (error) dayErrors_[id] = *error;
        if (day_) setDay(day_->withEntryResult(id, SessionVideoBatchEntryResult::failed));
        ++failed;
        dayLog().debug("Day import session failed.", {{"sessionId", id},
                                                      {"position", i + 1},
                                                      {"of", n},
                                                      {"kind", error ? desktopImportErrorName(*error) : "abandoned"}});
        if (error && stopsTheDay(*error)) {
          dayError_ = error;
          break;
        }
      }
      // Failed sessions count as completed here too, since the number tells how far the day has
      // come. A cancel or a stopping error leaves the loop before this line.
      if (day_) setDay(day_->copyWith({.completedCount = i + 1}));
    }
  } catch (...) {
    escaped = std::current_exception();
  }
  // Reads the request and resets it in one step, so it cannot carry over into the next run.
  const bool cancelled = std::exchange(dayCancelled_, false);
  // Single failures do not spoil the day: 2 imported and 1 failed is completed. With no session
  // imported, or with an error that stopped the day after 2 imports, it is failed. A cancel comes
  // before both.
  const DesktopImportOutcomeKind outcome = cancelled                        ? DesktopImportOutcomeKind::cancelled
                                           : imported > 0 && !dayError_     ? DesktopImportOutcomeKind::completed
                                                                            : DesktopImportOutcomeKind::failed;
  if (day_) {
    const SessionVideoBatchStatus status = outcome == DesktopImportOutcomeKind::cancelled ? SessionVideoBatchStatus::cancelled
                                           : outcome == DesktopImportOutcomeKind::completed ? SessionVideoBatchStatus::complete
                                                                                            : SessionVideoBatchStatus::failed;
    setDay(day_->copyWith({.status = status, .clearCurrentSessionId = true}));
  }
  job.setError(dayError_);
  emit changed();
  // Of 5 sessions with 2 imported and 1 failed, notAttempted is 2.
  LogFields finished{{"imported", imported},
                     {"failed", failed},
                     {"notAttempted", n - imported - failed},
                     {"cancelled", cancelled}};
  if (dayError_) {
    finished.set("stoppedFor", desktopImportErrorName(*dayError_));
  } else {
    finished.set("stoppedFor", nullptr);
  }
  dayLog().info("Day import finished.", std::move(finished));
  // Comes after the final state is published, so a slow or failing release does not hold back the
  // result that the member sees.
  if (folder) {
    try {
      auto releasing = folder->releaseImportResources();
      co_await std::move(releasing);
    } catch (const std::exception&) {
      dayLog().debug("Folder import resources were not released.", {{"sessions", n}});
    }
  }
  if (escaped) std::rethrow_exception(escaped);
  co_return JobResult{failed, imported, outcome};
}

// Covers three states: a running job is asked to stop and settles its own status in runDay, a
// waiting job is taken back and the plan becomes ready again, and a scan is ended here at once.
// Otherwise nothing happens.
void DesktopFootageImportCoordinator::cancelDay() {
  if (!day_) return;
  if (const Job* job = dayJob()) {
    // Both values are copied before cancelActivity, which may drop the job and leave the pointer
    // dangling.
    const bool started = job->started_;
    const std::string taskId = job->activity_.taskId;
    if (started) dayCancelled_ = true;
    cancelActivity(taskId);
    if (!started && day_) setDay(day_->copyWith({.status = SessionVideoBatchStatus::ready}));
    return;
  }
  if (day_->status != SessionVideoBatchStatus::loadingMatches) return;
  dayLog().info("Day import cancelled.", {{"phase", std::string(nameOf(day_->status))}});
  // Makes the running scan outdated. It notices this at its next check and leaves the cancelled
  // status below untouched.
  ++dayScanGeneration_;
  dayScanning_ = false;
  dayScanProgress_.reset();
  setDay(day_->copyWith({.status = SessionVideoBatchStatus::cancelled}));
}

// Does nothing while a day job exists. Closing the dialog therefore keeps the plan of an import
// that goes on in the background.
void DesktopFootageImportCoordinator::clearDay() {
  if (!day_ || dayJob()) return;
  if (day_->status == SessionVideoBatchStatus::ready) {
    dayLog().info("Day import closed without importing.",
                  {{"sessions", static_cast<std::int64_t>(day_->entries.size())},
                   {"ticked", static_cast<std::int64_t>(day_->checkedEntries().size())}});
  }
  // The scan has to be cancelled before day_ is reset, because cancelDay returns early without a
  // day.
  if (dayScanning_ || day_->status == SessionVideoBatchStatus::loadingMatches) cancelDay();
  day_.reset();
  dayTransport_ = nullptr;
  dayFolder_.reset();
  dayError_.reset();
  dayErrors_.clear();
  dayRecoveries_.clear();
  dayCutShort_.clear();
  // Raised by hand, since setDay can only store a state and not remove one.
  ++dayRevision_;
  emit changed();
}

// Guards the four edits below. It also proves that day_ holds a value, which they then use without
// a check of their own.
bool DesktopFootageImportCoordinator::dayEditable() const { return day_ && !dayScanning_ && !dayJob(); }

void DesktopFootageImportCoordinator::chooseDayMatches(const std::string& sessionId,
                                                       std::vector<VideoImportMatch> matches) {
  if (!dayEditable()) return;
  // Counted before the list is moved away; the log line comes after the move.
  const auto count = static_cast<std::int64_t>(matches.size());
  setDay(day_->withChosenMatches(sessionId, std::move(matches)));
  dayLog().debug("Day import clips chosen by hand.", {{"sessionId", sessionId}, {"recordings", count}});
}

void DesktopFootageImportCoordinator::clearDayMatch(const std::string& sessionId) {
  if (!dayEditable()) return;
  setDay(day_->withoutChosenVideo(sessionId));
  dayLog().debug("Day import clip declined by hand.", {{"sessionId", sessionId}});
}

void DesktopFootageImportCoordinator::chooseDayAudio(const std::string& sessionId,
                                                     std::vector<AudioImportMatch> recordings) {
  if (!dayEditable()) return;
  const auto count = static_cast<std::int64_t>(recordings.size());
  setDay(day_->withChosenAudioMatches(sessionId, std::move(recordings)));
  dayLog().debug("Day import audio chosen by hand.", {{"sessionId", sessionId}, {"recordings", count}});
}

void DesktopFootageImportCoordinator::setDaySessionChecked(const std::string& sessionId, bool checked) {
  if (!dayEditable()) return;
  setDay(day_->withSessionChecked(sessionId, checked));
}

}  // namespace quorvane::desktop
