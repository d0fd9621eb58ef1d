// Footage checks and relinks: a session's linked clips with the resolution that says which no longer open,
// links saved at the paths where moved files lie now (one save per session at a time, never under an import
// holding the session), and what a scan's files can do for footage that is gone.

#include <utility>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

const AppLogger& relinkLog() { return AppLog::of("desktop.import"); }

}  // namespace

// A host without the linkedFootage callback yields an empty list, so callers can't tell "no links"
// from "links not available here".
QCoro::Task<std::vector<SessionVideoSegment>> DesktopFootageImportCoordinator::linkedFootageOf(
    SessionRecordingSummary session) {
  if (!c_.linkedFootage) co_return std::vector<SessionVideoSegment>{};
  auto loading = c_.linkedFootage(std::move(session));
  co_return co_await std::move(loading);
}

// Returns the session's links together with a resolution of which ones open. Without a resolver,
// or when the check throws, the links come back alone and the resolution keeps its default state.
// Moved files found by the check are saved first, and the session is then resolved a second time
// so that the result describes the new paths.
QCoro::Task<DesktopFootageImportCoordinator::Footage> DesktopFootageImportCoordinator::footageOf(
    SessionRecordingSummary session, bool insideJob, VideoImportCancellation isCancelled) {
  if (!c_.resolveFootage) {
    auto loading = linkedFootageOf(session);
    Footage plain;
    plain.linked = co_await std::move(loading);
    co_return plain;
  }
  // A co_await isn't allowed inside a catch handler, so the exception is kept here and the
  // fallback load runs after the block.
  std::exception_ptr failure;
  Footage footage;
  try {
    auto resolving = c_.resolveFootage(session);
    SessionVideoResolution resolution = co_await std::move(resolving);
    // isCancelled may be an empty function, so it is tested before the call. A cancelled run still
    // returns its resolution but writes no links.
    if (!resolution.foundElsewhere.empty() && !(isCancelled && isCancelled())) {
      std::size_t saved = 0;
      // A job saves directly because relinkMovedFootage turns away sessions that a job holds and
      // would give 0. The paths also differ on failure: an error from saveRelinks lands in the
      // catch below and costs the resolution, while relinkMovedFootage logs its save error and
      // returns 0.
      if (insideJob) {
        auto saving = saveRelinks(session, resolution.foundElsewhere, "moved");
        const Relinks relinked = co_await std::move(saving);
        saved = relinked.size();
      } else {
        auto relinking = relinkMovedFootage(session, resolution.foundElsewhere);
        const int relinked = co_await std::move(relinking);
        saved = static_cast<std::size_t>(relinked);
      }
      // With nothing saved the first resolution still describes the stored links, so a second
      // check would add nothing.
      if (saved > 0) {
        auto again = c_.resolveFootage(session);
        resolution = co_await std::move(again);
      }
    }
    footage.linked = resolution.segments;
    // The resolution may count more segments than it lists. With a segmentCount of 3 and two
    // listed segments, the full list is loaded from the links instead, so no clip drops out of the
    // result.
    if (static_cast<std::size_t>(resolution.segmentCount) != footage.linked.size()) {
      auto loading = linkedFootageOf(session);
      footage.linked = co_await std::move(loading);
    }
    footage.resolution = std::move(resolution);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return footage;
  relinkLog().warning("Could not check whether linked footage opens here.",
                      {{"sessionId", session.id}, {"errorType", db::errorTypeName(failure)}});
  auto loading = linkedFootageOf(session);
  Footage plain;
  plain.linked = co_await std::move(loading);
  co_return plain;
}

// Returns how many links were saved, and 0 also stands for "held by an import" and "save failed".
// There is no co_await between the checks and the entry made in relinks_, which is what keeps a
// second save of the same session from starting in between.
QCoro::Task<int> DesktopFootageImportCoordinator::relinkMovedFootage(SessionRecordingSummary session,
                                                                     std::map<std::string, std::string> relinks) {
  if (relinks.empty()) co_return 0;
  if (jobFor(session.id) || locating_.contains(session.id)) {
    // The next resolution after the job finds them again.
    relinkLog().debug("Moved footage left for after the import holding its session.",
                      {{"sessionId", session.id}, {"found", static_cast<std::int64_t>(relinks.size())}});
    co_return 0;
  }
  // A save already under way is joined instead of repeated. The count returned is then that of the
  // running save, whatever relinks this call brought.
  if (const auto running = relinks_.find(session.id); running != relinks_.end()) {
    // Held as a copy because the map entry is erased while this coroutine waits.
    const SharedFuture<Relinks> shared = running->second;
    try {
      auto waiting = shared.wait();
      const Relinks saved = co_await std::move(waiting);
      co_return static_cast<int>(saved.size());
    } catch (...) {
      // The caller that started the save logged its failure.
      co_return 0;
    }
  }
  Completer<Relinks> done;
  const SharedFuture<Relinks> shared = done.future();
  relinks_.insert_or_assign(session.id, shared);
  auto relinking = saveRelinks(session, std::move(relinks), "moved");
  // settle turns a thrown error into a value, so the entry is removed and the waiters are released
  // on failure as well as on success.
  auto saving = settle(std::move(relinking));
  Settled<Relinks> outcome = co_await std::move(saving);
  // The entry goes before done is completed or failed. Otherwise relinksSettled, once woken, could
  // find the same finished future again and go round on it. The comparison keeps this call from
  // erasing an entry that isn't its own.
  if (const auto entry = relinks_.find(session.id); entry != relinks_.end() && entry->second == shared) {
    relinks_.erase(entry);
  }
  if (outcome.error) {
    relinkLog().warning("Could not save footage found at a new path.",
                        {{"sessionId", session.id}, {"errorType", db::errorTypeName(outcome.error)}});
    done.fail(outcome.error);
    co_return 0;
  }
  const Relinks saved = std::move(outcome).get();
  done.complete(saved);
  co_return static_cast<int>(saved.size());
}

// Rewrites the paths of linked clips under a mutation lease and returns the old-to-new pairs that
// were really applied. The caller must deal with a missing links store, which throws before a
// lease is taken.
QCoro::Task<DesktopFootageImportCoordinator::Relinks> DesktopFootageImportCoordinator::saveRelinks(
    SessionRecordingSummary session, Relinks relinks, std::string reason) {
  if (!c_.links) throw std::logic_error("This host keeps no video links to relink.");
  const std::string key = session.storageKey();
  auto leasing = c_.links->beginMutationLease(key);
  const SessionVideoMutationLease lease = co_await std::move(leasing);
  std::exception_ptr failure;
  Relinks saved;
  try {
    // Loading and saving use the same lease token, so the list written back is the one read under
    // this lease.
    auto loading = c_.links->loadManifestSegmentsWithToken(session, lease.token);
    std::vector<SessionVideoSegment> segments = co_await std::move(loading);
    // Holds each path that a clip has now or has just been given, so two clips can't end up on one
    // file. If A and B both map to X, the first takes X and the second keeps its old path.
    std::set<std::string> used;
    for (const auto& segment : segments) used.insert(segment.localPath);
    for (auto& segment : segments) {
      const auto relink = relinks.find(segment.localPath);
      if (relink == relinks.end() || used.contains(relink->second)) continue;
      // Clips at managed paths keep their path, and their relinks count as skipped.
      if (c_.links->isManagedVideoPath(key, segment.localPath)) continue;
      used.insert(relink->second);
      saved.emplace(segment.localPath, relink->second);
      // The clip keeps its identity: an ungrouped one stays grouped under its old path.
      if (segment.groupId.empty()) segment.groupId = segment.localPath;
      segment.localPath = relink->second;
    }
    // Three relinks with one target already linked give relinked 2 and skipped 1. When all are
    // skipped, nothing is written.
    if (!saved.empty()) {
      auto writing = c_.links->saveSegmentsWithToken(session, segments, lease.token);
      co_await std::move(writing);
    }
    relinkLog().info("Relinked footage where it lies now.",
                     {{"sessionId", session.id},
                      {"operation", reason},
                      {"relinked", static_cast<std::int64_t>(saved.size())},
                      {"skipped", static_cast<std::int64_t>(relinks.size() - saved.size())}});
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached after success and failure alike, since the catch above only stores the error. It is
  // rethrown once the lease has been given back.
  auto releasing = c_.links->releaseMutationLease(lease);
  co_await std::move(releasing);
  if (failure) std::rethrow_exception(failure);
  co_return saved;
}

// Returns when none of the given sessions has a save running. It searches again from the start
// after each wait, because another save may have begun meanwhile. A failed save counts as settled.
QCoro::Task<void> DesktopFootageImportCoordinator::relinksSettled(std::vector<std::string> sessionIds) {
  for (;;) {
    std::optional<SharedFuture<Relinks>> pending;
    for (const auto& id : sessionIds) {
      if (const auto found = relinks_.find(id); found != relinks_.end()) {
        pending = found->second;
        break;
      }
    }
    if (!pending) co_return;
    // The save's caller drops its entry before the waiters resume.
    auto settling = pending->wait();
    auto waiting = settle(std::move(settling));
    co_await std::move(waiting);
  }
}

std::optional<DesktopFootageRecoveryKind> DesktopFootageImportCoordinator::reviewFootageRecovery(
    const std::string& sessionId, const std::vector<VideoImportMatch>& matches) const {
  const Review* review = reviewOf(sessionId);
  if (!review) return std::nullopt;
  return review->recovery.kindFor(matches);
}

// Points dead links at the files of the chosen match and returns the group ids of the repaired
// clips. The parameters are references used after a co_await, so the caller must keep them alive
// until the task ends. linked is replaced by a fresh load once something was saved, and relinked
// stays untouched if no clip fits.
QCoro::Task<DesktopFootageImportCoordinator::GroupIds> DesktopFootageImportCoordinator::relinkChosenFootage(
    const MatchRun& run, const VideoImportMatch& match, std::vector<SessionVideoSegment>& linked,
    const std::set<std::string>& dead, std::int64_t& relinked) {
  GroupIds repaired;
  if (run.recovery.relinkPaths.empty() || !relinksInPlace(run.source, run.folder.get())) co_return repaired;
  Relinks chosen;
  std::set<std::size_t> assigned;
  for (const auto& segment : match.segments) {
    const std::optional<std::string> path = run.folder->localPathFor(segment.file);
    if (!path) continue;
    // Each file repairs at most one clip and each clip is taken once. A clip qualifies when it is
    // dead, marked for relinking, and has the same file name and byte size; an unknown size on
    // either side rules it out.
    for (std::size_t i = 0; i < linked.size(); ++i) {
      const SessionVideoSegment& clip = linked[i];
      if (assigned.contains(i) || !run.recovery.relinkPaths.contains(clip.localPath) || !dead.contains(clip.localPath)) {
        continue;
      }
      if (clip.sourceFileName != segment.file.name || !clip.fileSizeBytes || !segment.file.sizeBytes ||
          *clip.fileSizeBytes != *segment.file.sizeBytes) {
        continue;
      }
      assigned.insert(i);
      chosen.emplace(clip.localPath, *path);
      break;
    }
  }
  if (chosen.empty()) co_return repaired;
  auto saving = saveRelinks(run.session, chosen, "chosen_footage");
  const Relinks saved = co_await std::move(saving);
  relinked = static_cast<std::int64_t>(saved.size());
  if (saved.empty()) co_return repaired;
  // Must run before the reload, since saved is keyed by the old paths. An ungrouped clip yields
  // its old path, the same value saveRelinks stores as its group id.
  for (const auto& clip : linked) {
    if (saved.contains(clip.localPath)) repaired.insert(clip.groupId.empty() ? clip.localPath : clip.groupId);
  }
  auto reloading = linkedFootageOf(run.session);
  linked = co_await std::move(reloading);
  co_return repaired;
}

}  // namespace quorvane::desktop
