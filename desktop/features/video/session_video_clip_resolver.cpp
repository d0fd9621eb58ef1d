/*
 * Turns a session's manifest segments into playable clips and, for footage that doesn't play, into
 * counts, reasons and relink proposals. Control runs one way: resolveFor loads and sorts the
 * segments, probes the files one by one, builds clips from the probes that succeed and hands
 * failed links to explain, which calls search and then classifies the paths. The outside work goes
 * through the collaborators in c_, so localCollaborators decides how links are opened and
 * searched. Finished resolutions are stored in kept_, where lastResolutionOf finds them while the
 * summary's alignment is unchanged.
 */
#include "desktop/features/video/session_video_clip_resolver.h"

#include <algorithm>
#include <regex>

#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;
using session_video::SessionVideoAlignment;
using session_video::SessionVideoSegment;

namespace {

// Shared by the recorded failures and the summary log line, so both appear under one scope.
constexpr const char* kClipLogScope = "desktop.video.clips";

// Takes an exception_ptr so a catch-all handler can pass on what it caught without knowing its
// type. It doesn't rethrow: resolveFor does that itself, while search carries on without a result.
void recordFailure(std::exception_ptr error, const char* reason) {
  auto recording = AppObservability::recordNonFatal(error, StackTrace{"LinkStoreSessionVideoClipResolver"}, reason,
                                                    kClipLogScope);
}

}  // namespace

// Tests the text rather than asking std::filesystem, whose answer depends on the platform: on
// Linux "C:/a.mp4" would count as relative and be joined to the support directory. A drive letter
// needs a slash after it, so "C:a.mp4" is not absolute here.
bool isAbsoluteFootagePath(const std::string& path) {
  if (path.starts_with("/") || path.starts_with("\\\\")) return true;
  static const std::regex drive("^[A-Za-z]:[\\\\/]");
  return std::regex_search(path, drive);
}

// Calls clipsFor, while the link store resolver's clipsFor calls resolveFor. A subclass that
// builds clipsFor on resolveFor must therefore override both, or the two call each other without
// end.
QCoro::Task<SessionVideoResolution> SessionVideoClipResolver::resolveFor(SessionRecordingSummary summary) {
  SessionVideoResolution plain;
  plain.clips = co_await clipsFor(std::move(summary));
  co_return plain;
}

std::optional<SessionVideoResolution> SessionVideoClipResolver::lastResolutionOf(const SessionRecordingSummary&) const {
  return std::nullopt;
}

// One unavailable link whose file isn't confirmed gone, for example on a drive that isn't
// connected, is enough to make this false. So is a playable clip, a managed copy (even a missing
// one) or a file found elsewhere.
bool SessionVideoResolution::linkedFootageGone() const {
  if (!allLinksUnavailable() || !foundElsewhere.empty()) return false;
  return std::all_of(unavailablePaths.begin(), unavailablePaths.end(),
                     [this](const std::string& path) { return confirmedGone.contains(path); });
}

std::optional<LinkedFootageUnavailability> SessionVideoResolution::unavailabilityOf(
    const std::vector<std::string>& linkPaths) const {
  std::vector<LinkedFootageUnavailability> found;
  for (const auto& path : linkPaths) {
    if (!unavailablePaths.contains(path)) continue;
    // Volume missing is the starting value, so a path without a recorded reason is not reported as
    // a missing file.
    LinkedFootageUnavailability one{LinkedFootageUnavailableReason::volumeMissing, std::nullopt};
    if (const auto reason = unavailableReasons.find(path); reason != unavailableReasons.end()) {
      one.reason = reason->second;
    }
    if (const auto volume = unavailableVolumes.find(path); volume != unavailableVolumes.end()) {
      one.volumeName = volume->second;
    }
    found.push_back(std::move(one));
  }
  return LinkedFootageUnavailability::leading(found);
}

std::optional<LinkedFootageUnavailableReason> SessionVideoResolution::externalUnavailableReason() const {
  const auto leading = unavailabilityOf(std::vector<std::string>(unavailablePaths.begin(), unavailablePaths.end()));
  if (!leading) return std::nullopt;
  return leading->reason;
}

QCoro::Task<std::vector<SessionVideoClip>> NoSessionVideoClips::clipsFor(SessionRecordingSummary) { co_return {}; }

LinkStoreSessionVideoClipResolver::Collaborators LinkStoreSessionVideoClipResolver::localCollaborators(
    std::shared_ptr<session_video::SessionVideoLinkStore> linkStore, fs::path supportDirectory) {
  Collaborators c;
  c.linkStore = std::move(linkStore);
  c.supportDirectory = std::move(supportDirectory);
  // Opens the link exactly as stored. Answering none doesn't settle it: resolveFor then tries the
  // absolute path.
  c.resolve = [](std::string linkPath) -> QCoro::Task<std::optional<std::string>> {
    auto opening = LinkedFootageFiles::opensForRead(linkPath);
    if (co_await std::move(opening)) co_return linkPath;
    co_return std::nullopt;
  };
  // Reports each query as not found and proposes no relinks, so with these collaborators
  // foundElsewhere stays empty.
  c.relocate = [](std::vector<LinkedFootageQuery> queries, std::set<std::string>) -> QCoro::Task<LinkedFootageRelocation> {
    LinkedFootageRelocation nothing;
    nothing.notFound = static_cast<int>(queries.size());
    co_return nothing;
  };
  c.classify = &LinkedFootageFiles::classify;
  c.fileExists = &LinkedFootageFiles::fileExists;
  c.opensForRead = &LinkedFootageFiles::opensForRead;
  return c;
}

LinkStoreSessionVideoClipResolver::LinkStoreSessionVideoClipResolver(Collaborators collaborators)
    : c_(std::move(collaborators)) {}

std::string LinkStoreSessionVideoClipResolver::absolutePathOf(const std::string& localPath) const {
  if (isAbsoluteFootagePath(localPath)) return localPath;
  return (c_.supportDirectory / localPath).string();
}

// Goes through the full resolution, so it also renews the entry in kept_ and logs the summary
// line.
QCoro::Task<std::vector<SessionVideoClip>> LinkStoreSessionVideoClipResolver::clipsFor(
    SessionRecordingSummary summary) {
  auto resolving = resolveFor(std::move(summary));
  co_return (co_await std::move(resolving)).clips;
}

// The summary is taken by value because the coroutine uses it after several suspensions, when a
// caller's object could be gone.
QCoro::Task<SessionVideoResolution> LinkStoreSessionVideoClipResolver::resolveFor(SessionRecordingSummary summary) {
  std::vector<SessionVideoSegment> segments;
  try {
    auto loading = c_.linkStore->loadManifestSegments(summary);
    segments = co_await std::move(loading);
  } catch (...) {
    recordFailure(std::current_exception(), "session_video_segments_load_failed");
    // Rethrown so that an unreadable manifest isn't mistaken for a session without footage.
    throw;
  }
  SessionVideoResolution out;
  out.segmentCount = static_cast<int>(segments.size());
  out.segments = segments;

  std::vector<SessionVideoSegment> sorted = segments;
  // Segments with equal start and chapter keep their manifest order, so repeated resolutions list
  // clips alike. The earliest start and the group starts below rely on this sort.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SessionVideoSegment& a, const SessionVideoSegment& b) {
    if (a.sessionStartMs != b.sessionStartMs) return a.sessionStartMs < b.sessionStartMs;
    return a.chapterIndex < b.chapterIndex;
  });
  const std::int64_t footageStartMs = sorted.empty() ? 0 : sorted.front().sessionStartMs;
  const auto alignment = SessionVideoAlignment::resolve(sorted.empty() ? nullptr : &sorted.front(), sorted,
                                                        summary.videoAlignmentFootageId, summary.videoAlignmentId,
                                                        summary.videoTelemetryOffsetMs);
  std::map<std::string, std::int64_t> groupStarts;
  // try_emplace keeps the first value for a group, which after the sort is its earliest start:
  // chapters at 5000 and 65000 give 5000.
  for (const auto& segment : sorted) groupStarts.try_emplace(segment.groupId, segment.sessionStartMs);

  const std::string sessionKey = summary.localKey.value_or(summary.id);
  std::vector<Probe> probes;
  for (const auto& segment : sorted) {
    const std::string path = absolutePathOf(segment.localPath);
    Probe probe{path, false, segment};
    // A managed copy needs only to exist, whereas a link must also be readable. Failed probes are
    // kept too, because the split chapter check in search needs them.
    if (c_.linkStore->isManagedVideoPath(sessionKey, path)) {
      ++out.managedCount;
      probe.ok = co_await c_.fileExists(path);
    } else {
      ++out.externalCount;
      const auto resolved = co_await c_.resolve(segment.localPath);
      if (resolved) {
        probe.file = *resolved;
        probe.ok = co_await c_.fileExists(*resolved);
      } else {
        // The link didn't resolve as stored, so the absolute path gets a try. It is opened only
        // once it is known to exist.
        auto existing = c_.fileExists(path);
        probe.ok = co_await std::move(existing);
        if (probe.ok) {
          auto opening = c_.opensForRead(path);
          probe.ok = co_await std::move(opening);
        }
      }
    }
    probes.push_back(std::move(probe));
  }

  std::vector<SessionVideoSegment> unavailable;
  for (const auto& probe : probes) {
    const auto& segment = probe.segment;
    if (probe.ok) {
      SessionVideoClip clip;
      clip.file = probe.file;
      clip.chapterIndex = segment.chapterIndex;
      clip.sourceId = segment.sourceId;
      clip.sourceFileName = segment.sourceFileName;
      clip.durationMs = segment.durationMs;
      clip.listedDurationMs = segment.listedDurationMs;
      // Masking brings the value into 0 to 3, also for negative turns: 5 becomes 1 and -1 becomes
      // 3.
      clip.rotationQuarterTurns = static_cast<int>(segment.rotationQuarterTurns & 3);
      clip.mirrorImage = segment.mirrorImage;
      clip.groupId = segment.groupId;
      clip.sessionStartMs = segment.sessionStartMs;
      clip.sessionEndMs = segment.sessionEndMs;
      clip.syncOffsetMs = segment.syncOffsetMs;
      clip.sessionFootageStartMs = footageStartMs;
      const auto group = groupStarts.find(segment.groupId);
      clip.anchorStartMs = group == groupStarts.end() ? segment.sessionStartMs : group->second;
      // With a clip offset of -10000, an anchor of 10000 and a segment start of 70000 the result
      // is -70000, so telemetry time 75000 lies 5000 ms into this file.
      clip.alignedOffsetMs = alignment.clipOffsetMs(segment) +
                             alignment.anchorStartMsOf(session_video::sessionVideoRecordingKey(segment),
                                                       segment.sessionStartMs) -
                             segment.sessionStartMs;
      out.clips.push_back(std::move(clip));
    } else if (c_.linkStore->isManagedVideoPath(sessionKey, probe.file)) {
      // A missing managed copy is only counted. It gets no reason and isn't searched for, since
      // explain receives links alone.
      ++out.missingManagedCount;
    } else {
      // Keyed by the link as stored, not by the probed path, so that reasons, volumes and relinks
      // can be matched to it.
      out.unavailablePaths.insert(segment.localPath);
      unavailable.push_back(segment);
    }
  }

  std::optional<Explanation> explanation;
  // Skipped when no link failed, which spares the search and the classification.
  if (!unavailable.empty()) explanation = co_await explain(std::move(unavailable), probes);
  if (explanation) {
    for (const auto& [path, unavailability] : explanation->reasons) {
      out.unavailableReasons[path] = unavailability.reason;
      if (unavailability.volumeName) out.unavailableVolumes[path] = *unavailability.volumeName;
    }
    out.confirmedGone = explanation->confirmedGone;
    // These are proposals: the segments stay in unavailablePaths and get no clip in this
    // resolution.
    if (explanation->search) out.foundElsewhere = explanation->search->relocation.relinks;
  }

  // Counts distinct link paths, not segments. If two of three segments share one missing link and
  // the third plays, the log shows 3 segments, 1 playable and 1 missing.
  const auto countReason = [&out](LinkedFootageUnavailableReason reason) {
    return static_cast<std::int64_t>(std::count_if(out.unavailableReasons.begin(), out.unavailableReasons.end(),
                                                   [reason](const auto& entry) { return entry.second == reason; }));
  };
  const bool searched = explanation && explanation->search;
  AppLog::of(kClipLogScope).info(
      "Resolved session video clips.",
      {{"sessionId", summary.id},
       {"segments", out.segmentCount},
       {"playable", static_cast<std::int64_t>(out.clips.size())},
       {"missingOnThisMachine", static_cast<std::int64_t>(out.unavailablePaths.size()) + out.missingManagedCount},
       {"external", out.externalCount},
       {"volumeMissing", countReason(LinkedFootageUnavailableReason::volumeMissing)},
       {"fileMissing", countReason(LinkedFootageUnavailableReason::fileMissing)},
       {"permissionDenied", countReason(LinkedFootageUnavailableReason::permissionDenied)},
       {"confirmedGone", static_cast<std::int64_t>(out.confirmedGone.size())},
       {"foundElsewhere", static_cast<std::int64_t>(out.foundElsewhere.size())},
       {"ambiguousFinds", searched ? explanation->search->relocation.ambiguous : 0},
       {"splitChapters", searched ? explanation->search->splitChapters : 0},
       {"referenceOffsetMs", alignment.referenceOffsetMs()},
       {"referencePlacement", alignment.placement()},
       {"summaryOffsetMs", summary.videoTelemetryOffsetMs}});
  // Stored even when footage is missing, replacing the session's earlier entry; lastResolutionOf
  // decides whether it may be used. The alignment values are kept beside it because the clip
  // offsets were computed from them.
  kept_.insert_or_assign(summary.id, Kept{summary.videoAlignmentFootageId, summary.videoAlignmentId,
                                          summary.videoTelemetryOffsetMs, out});
  co_return out;
}

std::optional<SessionVideoResolution> LinkStoreSessionVideoClipResolver::lastResolutionOf(
    const SessionRecordingSummary& summary) const {
  const auto found = kept_.find(summary.id);
  if (found == kept_.end()) return std::nullopt;
  const auto& kept = found->second;
  // Another alignment places the clips elsewhere: only a resolution of its own tells where.
  if (kept.alignmentFootageId != summary.videoAlignmentFootageId || kept.alignmentId != summary.videoAlignmentId ||
      kept.telemetryOffsetMs != summary.videoTelemetryOffsetMs) {
    return std::nullopt;
  }
  // Footage found missing may be relinked by the next resolution (moved on its card, its drive back): only one
  // whose every clip was there stands for the clips before it.
  const auto& resolution = kept.resolution;
  // An empty clip list also covers a session without segments. Links and managed copies are
  // checked separately because a missing copy never enters unavailablePaths.
  if (resolution.clips.empty() || resolution.hasMissingExternalVideo() || resolution.missingManagedCount > 0 ||
      !resolution.foundElsewhere.empty() || !resolution.confirmedGone.empty()) {
    return std::nullopt;
  }
  return resolution;
}

QCoro::Task<std::map<std::string, LinkedFootageUnavailability>> LinkStoreSessionVideoClipResolver::
    explainUnavailableFootage(std::vector<SessionVideoSegment> segments) {
  std::map<std::string, LinkedFootageUnavailability> out;
  if (segments.empty()) co_return out;
  // No probes are passed, so search knows no folders and turns down no relink as split. Here the
  // finds serve only to correct the reasons.
  const auto explanation = co_await explain(std::move(segments), {});
  for (const auto& [path, unavailability] : explanation.reasons) out.insert_or_assign(path, unavailability);
  co_return out;
}

QCoro::Task<LinkStoreSessionVideoClipResolver::Explanation> LinkStoreSessionVideoClipResolver::explain(
    std::vector<SessionVideoSegment> segments, std::vector<Probe> probes) {
  Explanation out;
  // The search must come first, because its finds correct the classification below. Without a
  // result the reasons stay as classified.
  out.search = co_await search(segments, std::move(probes));
  std::vector<std::string> paths;
  std::set<std::string> seen;
  for (const auto& segment : segments) {
    // Several segments may share a link; each path is classified once, in order of first
    // appearance.
    if (seen.insert(segment.localPath).second) paths.push_back(segment.localPath);
  }
  auto classifying = c_.classify(std::move(paths));
  auto classified = co_await std::move(classifying);
  for (auto [path, unavailability] : classified) {
    // Done before the correction below, so confirmedGone holds only paths that were classified as
    // missing files themselves.
    if (unavailability.reason == LinkedFootageUnavailableReason::fileMissing) out.confirmedGone.insert(path);
    if (unavailability.reason == LinkedFootageUnavailableReason::volumeMissing && out.search) {
      const auto& relocation = out.search->relocation;
      if (relocation.relinks.contains(path) || relocation.matchedPaths.contains(path)) {
        // The file turned up elsewhere, so asking for its old drive would mislead. A link on an
        // unplugged card whose file was found on the internal disk is reported as a missing file,
        // without a volume name and without entering confirmedGone.
        unavailability = LinkedFootageUnavailability{LinkedFootageUnavailableReason::fileMissing, std::nullopt};
      }
    }
    out.reasons.emplace_back(path, unavailability);
  }
  co_return out;
}

QCoro::Task<std::optional<LinkStoreSessionVideoClipResolver::Search>> LinkStoreSessionVideoClipResolver::search(
    std::vector<SessionVideoSegment> segments, std::vector<Probe> probes) {
  std::vector<LinkedFootageQuery> queries;
  std::set<std::string> excluded;
  for (const auto& segment : segments) {
    queries.push_back({segment.localPath, segment.sourceFileName, segment.fileSizeBytes});
  }
  for (const auto& probe : probes) {
    // Both the stored link and the probed path are excluded, as they can differ for a relative or
    // resolved link. This covers playable segments too, whose files already belong to the session.
    excluded.insert(probe.segment.localPath);
    excluded.insert(probe.file);
  }
  for (const auto& query : queries) excluded.insert(query.path);

  LinkedFootageRelocation relocation;
  try {
    auto relocating = c_.relocate(queries, excluded);
    relocation = co_await std::move(relocating);
  } catch (...) {
    recordFailure(std::current_exception(), "linked_footage_relocation_failed");
    // A failed search doesn't fail the resolution: explain still classifies the paths, only
    // without relinks.
    co_return std::nullopt;
  }

  // A recording is never split across folders: the folders each recording would play from.
  std::map<std::string, std::set<std::string>> folders;
  // A playable chapter counts with its current folder and a missing one with the folder it was
  // found in; a chapter that is neither adds nothing.
  for (const auto& probe : probes) {
    std::optional<std::string> path;
    if (probe.ok) {
      path = probe.file;
    } else if (const auto relink = relocation.relinks.find(probe.segment.localPath);
               relink != relocation.relinks.end()) {
      path = relink->second;
    }
    if (!path) continue;
    folders[session_video::sessionVideoRecordingKey(probe.segment)].insert(fs::path(*path).parent_path().string());
  }
  Search out;
  std::map<std::string, std::string> accepted;
  for (const auto& segment : segments) {
    const auto relink = relocation.relinks.find(segment.localPath);
    if (relink == relocation.relinks.end()) continue;
    const auto recording = folders.find(session_video::sessionVideoRecordingKey(segment));
    // If chapter 1 plays from /a and chapter 2 was found in /b, the recording has two folders, so
    // chapter 2 is counted as split and not relinked. If both were found in /b, both are accepted.
    // A recording without an entry, as when no probes were given, is accepted too.
    if (recording == folders.end() || recording->second.size() <= 1) {
      accepted.insert_or_assign(relink->first, relink->second);
    } else {
      ++out.splitChapters;
    }
  }
  out.relocation = relocation.copyWith(std::move(accepted));
  co_return out;
}

}  // namespace quorvane::desktop
