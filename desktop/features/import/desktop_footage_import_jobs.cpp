// Importing chosen footage: a session's chosen recordings and audio from its review, one recording after the
// other, linked where they lie or copied into managed storage; and video files picked in the file panel.

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "core/features/session_video/data/pending_video_copies.h"
#include "core/features/session_video/domain/imported_clip_append.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

const AppLogger& jobsLog() { return AppLog::of("desktop.import"); }

// Walks both sets in step, which works because std::set iterates in sorted order. {A, B} and {B,
// C} give {B}; an empty set on either side gives an empty result.
std::set<std::string> intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
  return both;
}

// Recognises a phone clip by the prefix of its source id; the count goes into the log lines and
// decides nothing.
std::int64_t phoneClipsIn(const std::vector<SessionVideoSegment>& segments) {
  return std::count_if(segments.begin(), segments.end(),
                       [](const SessionVideoSegment& segment) { return segment.sourceId.starts_with("phone"); });
}

}  // namespace

// Turns a finished review into a queued job and waits for its outcome. Returns false without
// queuing when the session has no review, when its scan is still running, or when nothing was
// chosen; in those cases the review stays in place.
QCoro::Task<bool> DesktopFootageImportCoordinator::import(ChosenFootage chosen) {
  const auto found = reviews_.find(chosen.session.id);
  if (found == reviews_.end() || found->second->scanning) co_return false;
  if (chosen.matches.empty() && chosen.audioMatches.empty()) co_return false;
  // The job owns the review's transport and source from here.
  const ReviewPtr review = found->second;
  // The shared pointer is copied out first because erasing invalidates the iterator. With the
  // entry gone, a second call for the same session returns false until a new review exists.
  reviews_.erase(found);
  // Shared between this coroutine and the job's lambda, so that a save made before a later failure
  // can still be seen here once the job has ended.
  auto saved = std::make_shared<bool>(false);
  // Copied before the lambda below takes over chosen by move, so that the session argument of
  // enqueue doesn't read from a moved-out object.
  const SessionRecordingSummary session = chosen.session;
  // Every chosen file, so that the task names the first and counts the others ("+ 1 more file").
  std::vector<std::string> clipNames;
  for (const auto& match : chosen.matches) {
    for (const auto& segment : match.segments) clipNames.push_back(segment.file.name);
  }
  for (const auto& match : chosen.audioMatches) {
    for (const auto& file : match.files) clipNames.push_back(file.name);
  }
  const SharedFuture<bool> done =
      enqueue(DesktopImportActivityKind::session, review->source, review->transport, {session},
              [this, review, chosen = std::move(chosen), saved](Job& job) {
                // The job coroutine takes review, chosen and saved by value, so its frame holds
                // its own copies and doesn't rely on the lambda's captures after its first
                // suspension.
                return runChosenImport(job, review, chosen, saved);
              },
              std::move(clipNames));
  auto waiting = done.wait();
  const bool completed = co_await std::move(waiting);
  // A job that failed or was cancelled still returns true if a recording, or part of one, was
  // saved. With two recordings where the second fails, completed is false and *saved is true.
  co_return completed || *saved;
}

// Runs the video matches first, then the audio, and turns an exception into the job's result
// instead of passing it on. The callbacks placed in run hold references to job, so job must
// outlive this coroutine.
QCoro::Task<DesktopFootageImportCoordinator::JobResult> DesktopFootageImportCoordinator::runChosenImport(
    Job& job, ReviewPtr review, ChosenFootage chosen, std::shared_ptr<bool> saved) {
  MatchRun run;
  run.session = chosen.session;
  run.source = review->source;
  run.folder = review->folder;
  run.mode = chosen.mode;
  run.append = chosen.append;
  run.replaceMissing = chosen.replaceMissing;
  run.recovery = review->recovery;
  run.isCancelled = [&job] { return job.cancelRequested(); };
  run.onProgress = [this, &job](const VideoImportProgress& progress) { reportProgress(job, progress); };
  JobResult result{0, 1, DesktopImportOutcomeKind::completed};
  // C++ doesn't allow co_await inside a catch handler, so the exception is kept here and the
  // awaited cleanup runs after the try block.
  std::exception_ptr failure;
  try {
    // The callback runs for partial saves as well as for finished matches, so the flag is set even
    // when importMatches then throws.
    auto importing = importMatches(run, chosen.matches, [saved](const VideoImportMatch&, const GroupIds&, bool) {
      *saved = true;
    });
    co_await std::move(importing);
    // Reached only when all video matches went through. If an audio import then throws, the job
    // fails but the videos stay saved, and import returns true because of the flag.
    for (const auto& audio : chosen.audioMatches) {
      auto importingAudio = importAudio(run.folder, run.mode, run.isCancelled, audio, run.onProgress, run.session);
      co_await std::move(importingAudio);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  const std::string sourceName = desktopImportSourceName(run.source);
  // Cancellation is tested before failure, so an exception that arrives after a cancel request
  // sets no error on the job. A cancel request that comes too late to make anything throw leaves
  // the result as completed.
  if (failure && job.cancelRequested()) {
    jobsLog().info("Import cancelled.", {{"sessionId", run.session.id}, {"source", sourceName}});
    result = JobResult{0, 0, DesktopImportOutcomeKind::cancelled};
  } else if (failure) {
    job.setError(classifyImportFailure(failure, sourceName + "_import_download_failed", run.source));
    result = JobResult{1, 0, DesktopImportOutcomeKind::failed};
  }
  // Runs after success, failure and cancellation alike. The result is already settled here, so a
  // standard exception from the release is logged and doesn't change it.
  if (run.folder) {
    try {
      auto releasing = run.folder->releaseImportResources();
      co_await std::move(releasing);
    } catch (const std::exception&) {
      jobsLog().debug("Folder import resources were not released.", {{"sessionId", run.session.id}});
    }
  }
  co_return result;
}

// Imports the matches in order and narrows down which clip groups were linked before the run. An
// exception from one match ends the loop, so the matches after it aren't started.
QCoro::Task<void> DesktopFootageImportCoordinator::importMatches(MatchRun run, std::vector<VideoImportMatch> matches,
                                                                 ImportedCallback onImported) {
  std::optional<GroupIds> alreadyLinked;
  const auto count = static_cast<std::int64_t>(matches.size());
  for (std::int64_t index = 0; index < count; ++index) {
    const VideoImportMatch& match = matches[static_cast<std::size_t>(index)];
    if (count > 1) {
      jobsLog().debug("Importing one of several recordings.",
                      {{"sessionId", run.session.id}, {"recording", index + 1}, {"of", count},
                       {"append", index == 0 ? run.append : true}});
    }
    MatchRun one = run;
    // Later recordings append whatever the run asked for, or they would displace the ones just
    // imported. For three matches with run.append false, the values are false, true, true.
    one.append = index == 0 ? run.append : true;
    // Replacement of missing footage belongs to the first match; by the second, the session
    // already holds footage from this run.
    one.replaceMissing = run.replaceMissing && index == 0;
    // The first and last flags narrow those of the whole run: with three matches and both flags
    // set, match one is first, match three is last and match two is neither.
    one.isFirstInRun = run.isFirstInRun && index == 0;
    one.isLastInRun = run.isLastInRun && index == count - 1;
    // Called from importMatch just before it rethrows. Capturing by reference works because the
    // call is awaited within this iteration, while match and alreadyLinked are still alive.
    auto partial = [&onImported, &alreadyLinked, &match](const GroupIds& ids) {
      onImported(match, alreadyLinked ? intersect(*alreadyLinked, ids) : ids, false);
    };
    auto importing = importMatch(std::move(one), match, partial);
    const GroupIds ids = co_await std::move(importing);
    // A group stays only if each match so far reported it. If the first match returns {A} and adds
    // group C, the second sees C as existing and returns {A, C}; the intersection drops C again,
    // so it isn't taken for old footage.
    alreadyLinked = alreadyLinked ? intersect(*alreadyLinked, ids) : ids;
    onImported(match, *alreadyLinked, true);
  }
}

// Works in a fixed order: repair dead links, choose which links to replace, drop chapters that are
// already linked, then import the rest. Returns the groups that this match added no new clips to;
// a failed import is rethrown after any partial save is reported.
QCoro::Task<DesktopFootageImportCoordinator::GroupIds> DesktopFootageImportCoordinator::importMatch(
    MatchRun run, VideoImportMatch match, std::function<void(const GroupIds&)> onPartialSave) {
  // With unavailable footage to recover, the clips come with their resolution; moved ones found on the way
  // are saved at once, since this job holds the session.
  std::vector<SessionVideoSegment> linked;
  std::optional<SessionVideoResolution> resolution;
  if (!run.recovery.isEmpty()) {
    auto checking = footageOf(run.session, true, run.isCancelled);
    Footage footage = co_await std::move(checking);
    linked = std::move(footage.linked);
    resolution = std::move(footage.resolution);
  } else {
    auto loading = linkedFootageOf(run.session);
    linked = co_await std::move(loading);
  }
  // Without a resolution no link counts as dead, so the linked clips keep their chapters and are
  // not imported again.
  const std::set<std::string> dead = resolution ? deadFootagePaths(*resolution) : std::set<std::string>{};
  std::int64_t relinked = 0;
  auto repairing = relinkChosenFootage(run, match, linked, dead, relinked);
  const GroupIds repaired = co_await std::move(repairing);
  // Footage that is gone gives way to the chosen footage when the member confirmed it.
  std::set<std::string> replaced;
  // One relinked file is enough to rule out replacement. A path must also be both in the review's
  // replace list and unavailable in the resolution read just now, so a file that has come back
  // since the review is kept.
  if (run.replaceMissing && relinked == 0 && resolution && resolution->linkedFootageGone()) {
    for (const auto& clip : linked) {
      if (run.recovery.replacePaths.contains(clip.localPath) && resolution->unavailablePaths.contains(clip.localPath)) {
        replaced.insert(clip.localPath);
      }
    }
  }
  std::vector<SessionVideoSegment> kept;
  std::vector<SessionVideoSegment> chapters;  // the kept clips that hold their chapters
  std::int64_t keptUnavailable = 0;
  for (const auto& clip : linked) {
    if (replaced.contains(clip.localPath)) continue;
    kept.push_back(clip);
    if (run.recovery.replacePaths.contains(clip.localPath)) ++keptUnavailable;
    const bool recoverable =
        run.recovery.relinkPaths.contains(clip.localPath) || run.recovery.replacePaths.contains(clip.localPath);
    // A dead clip that could be relinked or replaced is kept but doesn't claim its chapter, so the
    // chosen file for that chapter is still imported. Other clips, dead or not, do claim theirs.
    if (!(recoverable && dead.contains(clip.localPath))) chapters.push_back(clip);
  }
  GroupIds alreadyLinked = repaired;
  for (const auto& clip : kept) {
    const bool ofThisRecording = std::any_of(match.segments.begin(), match.segments.end(), [&](const auto& segment) {
      return clip.sourceFolder == segment.file.folder && clip.sourceFileName == segment.file.name;
    });
    // Groups of clips from other recordings count as already linked. A clip without a source file
    // name never equals a chosen file, so its group is counted here too.
    if (!ofThisRecording) alreadyLinked.insert(clip.groupId);
  }
  // Kept clips force an append even if the run asked for none: run.append false with two kept
  // clips gives true. When all linked clips are replaced, nothing is kept and the result is false
  // even if run.append is true.
  const bool append = (run.append && replaced.empty()) || !kept.empty();
  // Relinking points clips at the chosen files where they lie, so copy mode needs a further step
  // to bring those groups into managed storage.
  const bool copyRepaired = !repaired.empty() && run.mode == DesktopVideoImportMode::copyToQuorvane && run.folder;
  const std::optional<VideoImportMatch> remaining = withoutLinkedChapters(match, chapters);
  // No value means that the linked clips cover all chosen chapters. The repaired groups may still
  // need copying before the early return.
  if (!remaining) {
    if (copyRepaired) {
      auto copying = copyLinkedFootage(run.folder, run.session, repaired, run.isCancelled, run.onProgress);
      co_await std::move(copying);
    }
    jobsLog().info("Footage already linked; nothing left to import.",
                   {{"sessionId", run.session.id},
                    {"segments", static_cast<std::int64_t>(match.segments.size())},
                    {"relinkedInPlace", relinked}});
    co_return alreadyLinked;
  }
  // Selects one of three routes: a folder used in place is linked, any other folder is copied, and
  // without a folder the GoPro download is used. If that is not set either, the throw lands in the
  // catch below like a failed transfer.
  const bool inPlace = run.source == DesktopImportSource::folder &&
                       run.mode == DesktopVideoImportMode::useInPlace && run.folder != nullptr;
  SessionVideoImportResult result;
  std::exception_ptr failure;
  try {
    if (inPlace) {
      auto linking = run.folder->linkMatchInPlace(run.session, *remaining, append, run.isCancelled, run.onProgress);
      result = co_await std::move(linking);
    } else if (run.folder) {
      auto copying = run.folder->downloadMatch(run.session, *remaining, append, run.isCancelled, run.onProgress);
      result = co_await std::move(copying);
    } else if (c_.downloadGoProMatch) {
      auto downloading = c_.downloadGoProMatch(append, run.isCancelled, run.isFirstInRun, run.isLastInRun, *remaining,
                                               run.onProgress, run.session);
      result = co_await std::move(downloading);
    } else {
      throw std::logic_error("No transport for the chosen footage.");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Chapters saved before the failure stay linked; the caller syncs them.
    auto finding = savedChapterGroupsOf(run.session, *remaining);
    const GroupIds saved = co_await std::move(finding);
    if (!saved.empty()) {
      GroupIds before;
      // Takes the groups that gained chapters out of the already linked ones: {A, B} less a saved
      // {B} reports {A}. Both inputs are sorted sets, as set_difference requires.
      std::set_difference(alreadyLinked.begin(), alreadyLinked.end(), saved.begin(), saved.end(),
                          std::inserter(before, before.end()));
      onPartialSave(before);
    }
    std::rethrow_exception(failure);
  }
  // Takes the new clips from the end of the returned list: with three chapters imported and ten
  // segments returned, the last three. The minimum keeps the start iterator inside the list when
  // fewer come back than were asked for.
  const std::size_t added = std::min(remaining->segments.size(), result.segments.size());
  const std::vector<SessionVideoSegment> newSegments(result.segments.end() - static_cast<std::ptrdiff_t>(added),
                                                     result.segments.end());
  jobsLog().info(inPlace ? "Linked footage in place." : "Imported footage.",
                 {{"sessionId", run.session.id},
                  {"source", desktopImportSourceName(run.source)},
                  {"mode", inPlace ? "external" : "managed"},
                  {"segments", static_cast<std::int64_t>(remaining->segments.size())},
                  {"alreadyLinkedChapters",
                   static_cast<std::int64_t>(match.segments.size() - remaining->segments.size())},
                  {"phoneClips", phoneClipsIn(newSegments)},
                  {"bytes", remaining->totalSizeBytes},
                  {"append", append},
                  {"appendForOfflineFootage", append && !run.append},
                  {"relinkedInPlace", relinked},
                  {"replacedUnavailableLinks", static_cast<std::int64_t>(replaced.size())},
                  {"keptUnavailableLinks", keptUnavailable}});
  // Comes after the import has succeeded; a failed import rethrows above and leaves the repaired
  // groups uncopied.
  if (copyRepaired) {
    auto copying = copyLinkedFootage(run.folder, run.session, repaired, run.isCancelled, run.onProgress);
    co_await std::move(copying);
  }
  // A new chapter can join a group that was linked before. That group has changed, so it must not
  // be reported as already linked.
  for (const auto& segment : newSegments) alreadyLinked.erase(segment.groupId);
  co_return alreadyLinked;
}

// Reads the session's linked clips again after a failed import and collects the groups of those
// that hold chapters of the given recording.
QCoro::Task<DesktopFootageImportCoordinator::GroupIds> DesktopFootageImportCoordinator::savedChapterGroupsOf(
    SessionRecordingSummary session, VideoImportMatch recording) {
  std::vector<SessionVideoSegment> linked;
  std::exception_ptr failure;
  try {
    if (c_.linkedFootage) {
      auto loading = c_.linkedFootage(session);
      linked = co_await std::move(loading);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed read gives an empty set instead of an exception, so importMatch goes on to rethrow
  // the error that stopped the import.
  if (failure) {
    auto reporting = AppObservability::recordNonFatal(failure, StackTrace{}, "partial_import_manifest_read_failed",
                                                      "desktop.import", std::nullopt,
                                                      LogFields{{"sessionId", session.id}});
    co_return GroupIds{};
  }
  GroupIds saved;
  std::int64_t chapters = 0;
  for (const auto& clip : linked) {
    // Tests one clip at a time: if taking out its chapters leaves the recording unchanged, the
    // clip isn't part of it. A clip that covers the whole recording yields no value, which
    // compares unequal and so counts as saved.
    if (withoutLinkedChapters(recording, {clip}) == recording) continue;
    ++chapters;
    saved.insert(clip.groupId);
  }
  if (chapters > 0) {
    jobsLog().info("Import stopped part-way; the chapters it saved will be synced.",
                   {{"sessionId", session.id},
                    {"savedChapters", chapters},
                    {"of", static_cast<std::int64_t>(recording.segments.size())}});
  }
  co_return saved;
}

QCoro::Task<void> DesktopFootageImportCoordinator::importAudio(std::shared_ptr<FolderMediaImportService> folder,
                                                               DesktopVideoImportMode, VideoImportCancellation isCancelled,
                                                               AudioImportMatch match,
                                                               VideoImportProgressCallback onProgress,
                                                               SessionRecordingSummary session) {
  // The import mode is left unnamed because it has no effect here. Without a folder, as with a
  // camera download, the throw fails the job in runChosenImport.
  if (!folder || !audioImport_) throw std::logic_error("This host imports no audio from a folder.");
  // Audio is always staged here: this application never links recordings in place.
  auto importing = audioImport_(std::move(folder), false, std::move(isCancelled), std::move(match),
                                std::move(onProgress), std::move(session));
  co_await std::move(importing);
}

// Needs no review, and queues the job without a transport. Unlike import, it returns the job's own
// outcome with no allowance for a partial save.
QCoro::Task<bool> DesktopFootageImportCoordinator::importPickedFiles(std::vector<std::string> paths,
                                                                     SessionRecordingSummary session) {
  if (paths.empty()) co_return false;
  std::vector<std::string> clipNames;
  for (const auto& path : paths) clipNames.push_back(std::filesystem::path(path).filename().string());
  const SharedFuture<bool> done =
      enqueue(DesktopImportActivityKind::pickedFiles, DesktopImportSource::folder, nullptr, {session},
              [this, paths = std::move(paths), session](Job& job) { return copyPickedFiles(job, paths, session); },
              std::move(clipNames));
  auto waiting = done.wait();
  co_return co_await std::move(waiting);
}

// Prepares the files first, then adds them to the session's manifest under the lease that came
// with them. Any exception, whatever its cause, ends as a failed result.
QCoro::Task<DesktopFootageImportCoordinator::JobResult> DesktopFootageImportCoordinator::copyPickedFiles(
    Job& job, std::vector<std::string> paths, SessionRecordingSummary session) {
  VideoImportProgress progress;
  progress.stage = VideoImportStage::downloading;
  progress.transport = VideoImportTransport::usb;
  reportProgress(job, progress);
  // Declared outside the try block so that the lease can be released after a failure in any later
  // step.
  std::optional<SessionVideoMutationLease> lease;
  std::exception_ptr failure;
  try {
    if (!c_.links || !c_.makeManualImport) throw std::logic_error("This host imports no picked video files.");
    auto loading = c_.linkedFootage(session);
    const std::vector<SessionVideoSegment> linked = co_await std::move(loading);
    // The source names already in the session, passed on to the preparation; clips without one are
    // left out.
    std::set<std::string> names;
    for (const auto& clip : linked) {
      if (clip.sourceFileName) names.insert(*clip.sourceFileName);
    }
    const auto importer = c_.makeManualImport();
    auto preparing = importer->prepareImports(std::move(names), session, paths);
    const ManualVideoImportResult prepared = co_await std::move(preparing);
    lease = prepared.lease;
    if (!lease) throw std::logic_error("Imported files were prepared without a lease.");
    progress.stage = VideoImportStage::saving;
    reportProgress(job, progress);
    // The manifest is read again under the lease because the list loaded earlier was taken before
    // the lease was held and may be out of date. Saving from that older list could lose clips
    // added in between.
    auto reading = c_.links->loadManifestSegmentsWithToken(session, lease->token);
    const std::vector<SessionVideoSegment> before = co_await std::move(reading);
    auto saving = c_.links->saveSegmentsWithToken(session, appendImportedVideoClips(before, prepared.segments),
                                                  lease->token);
    co_await std::move(saving);
    // Must follow the save: if saving throws, this line is skipped and the pending copies stay on
    // disk.
    if (prepared.pendingCopiesFolder) clearPendingVideoCopies(*prepared.pendingCopiesFolder);
    jobsLog().info("Imported picked video files.", {{"sessionId", session.id},
                                                    {"files", static_cast<std::int64_t>(paths.size())},
                                                    {"segments", static_cast<std::int64_t>(prepared.segments.size())},
                                                    {"phoneClips", phoneClipsIn(prepared.segments)},
                                                    {"appendedTo", static_cast<std::int64_t>(before.size())}});
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after success and failure alike. A lease implies that c_.links passed the check above; if
  // preparation threw, there is none to release.
  if (lease) {
    try {
      auto releasing = c_.links->releaseMutationLease(*lease);
      co_await std::move(releasing);
    } catch (const std::exception&) {
      jobsLog().warning("Picked-file import lease was not released.", {{"sessionId", session.id}});
    }
  }
  if (failure) {
    job.setError(classifyImportFailure(failure, "picked_file_import_failed", DesktopImportSource::folder));
    co_return JobResult{1, 0, DesktopImportOutcomeKind::failed};
  }
  co_return JobResult{0, 1, DesktopImportOutcomeKind::completed};
}

}  // namespace quorvane::desktop
