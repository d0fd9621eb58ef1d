/*
 * Answers whether an export may be queued and, when it may not, with which blocker. For a single
 * session, both check overloads end in run, which gathers the linked clips, splits them by whether
 * their file is on disk, and lets the timeline builder judge the target on the clips that are
 * there. checkDayOptimal starts from a prepared plan instead and tests the files its cuts use. A
 * sourceFileMissing result can then go to explainMissingSources for a cause to show. Nothing is
 * kept between calls but the three callbacks, so each check reads the clips and the disk afresh.
 */
#include "desktop/features/export/desktop_video_export_preflight.h"

#include <algorithm>
#include <set>

#include "core/features/video_export/presentation/day_optimal_timeline.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"

namespace quorvane::desktop {

namespace {

using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoSegment;

// For log fields only. The switch has no default, so a compiler that checks enum switches can
// point out a reason added later; the return after it covers a value outside the enumerators.
std::string reasonName(SessionVideoExportFailureReason reason) {
  switch (reason) {
    case SessionVideoExportFailureReason::lapVideoUnavailable: return "lapVideoUnavailable";
    case SessionVideoExportFailureReason::sourceVideoMissing: return "sourceVideoMissing";
    case SessionVideoExportFailureReason::exportFailed: return "exportFailed";
    case SessionVideoExportFailureReason::storageFull: return "storageFull";
  }
  return "exportFailed";
}

}  // namespace

std::string nameOf(DesktopOptimalExportScope scope) {
  return scope == DesktopOptimalExportScope::sessionOptimal ? "sessionOptimal" : "dayOptimal";
}

std::string nameOf(DesktopVideoExportBlocker blocker) {
  switch (blocker) {
    case DesktopVideoExportBlocker::noLinkedFootage: return "noLinkedFootage";
    case DesktopVideoExportBlocker::sourceFileMissing: return "sourceFileMissing";
    case DesktopVideoExportBlocker::targetNotCovered: return "targetNotCovered";
    case DesktopVideoExportBlocker::optimalLapUnavailable: return "optimalLapUnavailable";
  }
  return "noLinkedFootage";
}

// A result blocked by missing files has another blocker and no reason, so it answers false even
// when the timed laps are also unfilmed.
bool DesktopVideoExportPreflightResult::timedLapsUnfilmed(const session_video::SessionVideoExportTarget& target) const {
  return target.type == session_video::SessionVideoExportTargetType::wholeVideo && !target.includeInAndOutLaps &&
         blocker == DesktopVideoExportBlocker::targetNotCovered &&
         reason == SessionVideoExportFailureReason::lapVideoUnavailable;
}

DesktopVideoExportPreflight::DesktopVideoExportPreflight(LoadSegments loadSegments, FileExists fileExists,
                                                         ExplainFootage explainFootage)
    : loadSegments_(std::move(loadSegments)),
      fileExists_(std::move(fileExists)),
      explainFootage_(std::move(explainFootage)) {}

QCoro::Task<DesktopVideoExportPreflightResult> DesktopVideoExportPreflight::check(
    SessionRecordingSummary session, session_video::SessionVideoExportTarget target,
    std::optional<std::string> mainCameraSourceId, playback::SessionPlaybackData::Ptr playbackData) {
  return run(std::move(session), std::move(target), std::move(mainCameraSourceId), nullptr, std::move(playbackData));
}

QCoro::Task<DesktopVideoExportPreflightResult> DesktopVideoExportPreflight::check(
    SessionRecordingSummary session, session_video::SessionVideoExportTarget target, MainCameraOf mainCameraOf) {
  // Passes no playback data, so run reads the clips through loadSegments_ before it asks
  // mainCameraOf about them.
  return run(std::move(session), std::move(target), std::nullopt, std::move(mainCameraOf), nullptr);
}

QCoro::Task<DesktopVideoExportPreflightResult> DesktopVideoExportPreflight::run(
    SessionRecordingSummary session, session_video::SessionVideoExportTarget target,
    std::optional<std::string> mainCameraSourceId, MainCameraOf mainCameraOf,
    playback::SessionPlaybackData::Ptr playbackData) {
  const LogFields base{{"session", session.id}, {"target", std::string(nameOf(target.type))}};
  std::vector<SessionVideoSegment> segments;
  if (playbackData && !playbackData->videoSegments().empty()) {
    segments = playbackData->videoSegments();
  } else {
    auto loading = loadSegments_(session);
    segments = co_await std::move(loading);
  }
  if (segments.empty()) {
    videoExportLog().info("Export preflight blocked: no linked footage on this machine.", base);
    co_return DesktopVideoExportPreflightResult{DesktopVideoExportBlocker::noLinkedFootage, std::nullopt, {}};
  }
  // Has to come after the clips are read, since the key is worked out from them, and before the
  // missing clips are judged, since ofBackground compares against it. An empty answer leaves the
  // key as it was, which for this overload means none.
  if (mainCameraOf) {
    if (std::string main = mainCameraOf(segments); !main.empty()) mainCameraSourceId = std::move(main);
  }
  std::vector<SessionVideoSegment> present;
  std::vector<SessionVideoSegment> missing;
  // A clip without a local path counts as missing and the disk is not asked. The files are tested
  // one after another, and both lists keep the order of the clips.
  for (const auto& segment : segments) {
    bool exists = false;
    if (!segment.localPath.empty()) {
      auto testing = fileExists_(segment.localPath);
      exists = co_await std::move(testing);
    }
    (exists ? present : missing).push_back(segment);
  }
  // The key may name either a clip group or a single source, so both are compared. With no key, or
  // an empty one, no clip counts as the Background's, and missing clips block here only when none
  // is present.
  const auto ofBackground = [&mainCameraSourceId](const SessionVideoSegment& segment) {
    return mainCameraSourceId && !mainCameraSourceId->empty() &&
           (segment.groupId == *mainCameraSourceId || segment.sourceId == *mainCameraSourceId);
  };
  // Shared by the two places that blame missing files. The reason stays empty, and the result
  // carries all missing clips, not just the one that caused the block, so they can be explained
  // together.
  const auto blockedByMissing = [&base, &missing] {
    LogFields fields = base;
    fields.set("missing_files", static_cast<int>(missing.size()));
    videoExportLog().info("Export preflight blocked: linked footage is not on disk.", fields);
    return DesktopVideoExportPreflightResult{DesktopVideoExportBlocker::sourceFileMissing, std::nullopt, missing};
  };
  // Another camera's clip that is not on this computer is left out: the rest is judged and exported without it.
  // Without the Background's own footage the export waits for it.
  if (!missing.empty() && (present.empty() || std::any_of(missing.begin(), missing.end(), ofBackground))) {
    // With clips of cameras A and B and only B on disk, a Background of A stops here, while a
    // Background of B goes on with B alone.
    co_return blockedByMissing();
  }
  using Builder = video_overlay::SessionVideoOverlayTimelineBuilder;
  playback::SessionPlaybackData::Ptr data = playbackData;
  // Rebuilds the data when none was given or when a clip is missing, so that the builder judges
  // only clips that can be read. Given data brings us in here only if something is missing, and
  // the check above has already returned if nothing is present, so both front() calls below have
  // an element.
  if (!data || !missing.empty()) {
    playback::SessionPlaybackData::Inputs inputs = data ? Builder::inputsOf(*data) : playback::SessionPlaybackData::Inputs{};
    if (data && inputs.videoFilePath && inputs.videoFilePath == missing.front().localPath) {
      inputs.videoFilePath = present.front().localPath;
    }
    inputs.videoSegments = present;
    data = playback::SessionPlaybackData::make(std::move(inputs));
  }
  DesktopVideoExportPreflightResult result;
  if (target.type == session_video::SessionVideoExportTargetType::optimalLap || target.isStitched()) {
    // For these targets the builder hands back a reason or none; for the others below it refuses
    // by throwing.
    result.reason = Builder::failureReasonForTarget(mainCameraSourceId, *data, session, target);
  } else {
    try {
      const auto clip = Builder::clipFor(mainCameraSourceId, *data, session, target);
      // Another recording than the Background's shows the choice: the clip keeps no main camera then.
      if (mainCameraSourceId && !mainCameraSourceId->empty() && !clip.mainCameraSourceId && clip.backgroundGroupKey) {
        const auto shown = std::find_if(segments.begin(), segments.end(), [&](const SessionVideoSegment& segment) {
          return session_video::sessionVideoRecordingKey(segment) == *clip.backgroundGroupKey;
        });
        if (shown != segments.end()) result.standInClipGroupId = shown->groupId;
      }
    } catch (const SessionVideoExportFailure& failure) {
      // Only a refusal of the target becomes a result. Any other exception passes through to the
      // caller.
      result.reason = failure.reason();
    }
  }
  // What the clips on this computer do not film, a missing one may: the driver is told it is missing.
  if (result.reason && !missing.empty()) co_return blockedByMissing();
  result.segments = std::move(segments);
  if (!result.reason) {
    if (result.standInClipGroupId) {
      videoExportLog().info("Export preflight: the Background does not film the target; another camera shows it.",
                            base);
    }
    if (!missing.empty()) {
      LogFields fields = base;
      fields.set("missing_files", static_cast<int>(missing.size()));
      videoExportLog().info("Export preflight: another camera's footage is not on disk; the export goes without it.",
                            fields);
    }
    // Handed over only on this path: the blocked path below still reads the data to find the gaps.
    result.footage = std::move(data);
    co_return result;
  }
  // Reached only with a reason set and no clip missing, so the gap lies in the footage itself and
  // not in an absent file.
  result.blocker = DesktopVideoExportBlocker::targetNotCovered;
  if (result.reason == SessionVideoExportFailureReason::lapVideoUnavailable) {
    result.unfilmed = Builder::unfilmedSpansOfTarget(mainCameraSourceId, *data, session, target);
    // Handovers are looked for only when no stretch is unfilmed, so at most one of the two lists
    // is filled. For a lap from 0 to 90000 ms, one camera stopping at 40000 and the next starting
    // at 55000 leaves an unfilmed stretch; if the next starts at 35000 there is none, and the
    // handover is reported instead.
    if (result.unfilmed.empty()) {
      result.handovers = Builder::cameraHandoversOfTarget(mainCameraSourceId, *data, session, target);
    }
  }
  LogFields fields = base;
  fields.set("reason", reasonName(*result.reason));
  fields.set("unfilmed_spans", static_cast<int>(result.unfilmed.size()));
  fields.set("camera_handovers", static_cast<int>(result.handovers.size()));
  videoExportLog().info("Export preflight blocked: footage does not cover the target.", fields);
  co_return result;
}

QCoro::Task<DesktopVideoExportPreflightResult> DesktopVideoExportPreflight::checkDayOptimal(
    SessionRecordingSummary session, video_export::DayOptimalVideoExportPreparation preparation,
    std::optional<overlay_layouts::SessionVideoLayoutDocument> layoutDocument) {
  using video_export::DayOptimalVideoExportIssue;
  // A preparation with neither issue nor plan is refused too, as optimalLapUnavailable, and logged
  // with the issue "none".
  if (preparation.issue || !preparation.plan) {
    DesktopVideoExportBlocker blocker = DesktopVideoExportBlocker::optimalLapUnavailable;
    if (preparation.issue == DayOptimalVideoExportIssue::footageUnavailable) {
      blocker = DesktopVideoExportBlocker::targetNotCovered;
    } else if (preparation.issue == DayOptimalVideoExportIssue::sourceVideoMissing) {
      // No clips are listed with this blocker here, so explainMissingSources has no explanation
      // for it.
      blocker = DesktopVideoExportBlocker::sourceFileMissing;
    }
    videoExportLog().info("Day-optimal export preflight blocked.",
                        {{"session", session.id},
                         {"issue", preparation.issue ? std::string(nameOf(*preparation.issue)) : "none"}});
    co_return DesktopVideoExportPreflightResult{blocker, std::nullopt, {}};
  }
  std::vector<std::string> cutPaths;
  try {
    const overlay_layouts::SessionVideoLayoutDocument layout = layoutDocument.value_or(
        overlay_layouts::SessionVideoLayoutDocument{});
    const auto cuts = video_export::dayOptimalStitchedCutsFor(layout, *preparation.plan, preparation.sessions).second;
    std::set<std::string> seen;
    for (const auto& cut : cuts) {
      // Several cuts may come from one file, so each path is kept once, in order of first use:
      // cuts from a, b, a lead to two disk tests, not three.
      if (seen.insert(cut.path).second) cutPaths.push_back(cut.path);
    }
  } catch (const SessionVideoExportFailure& failure) {
    // C++ allows co_return in a handler but not co_await, so work that has to wait cannot be added
    // here.
    videoExportLog().info("Day-optimal export preflight blocked: the cuts do not resolve.",
                        {{"session", session.id}, {"reason", reasonName(failure.reason())}});
    const auto blocker = failure.reason() == SessionVideoExportFailureReason::sourceVideoMissing
                             ? DesktopVideoExportBlocker::sourceFileMissing
                             : DesktopVideoExportBlocker::targetNotCovered;
    co_return DesktopVideoExportPreflightResult{blocker, failure.reason(), {}};
  }
  std::set<std::string> missingPaths;
  for (const auto& path : cutPaths) {
    auto testing = fileExists_(path);
    if (!co_await std::move(testing)) missingPaths.insert(path);
  }
  // The default result has no blocker, so the export may go. Unlike run, it brings no footage or
  // segments.
  if (missingPaths.empty()) co_return DesktopVideoExportPreflightResult{};
  std::vector<SessionVideoSegment> missing;
  // Turns the missing paths back into clips. A file linked by two sessions is listed twice in the
  // result but counts once in the log, and a path no contributor's clip holds adds nothing, though
  // the export stays blocked.
  for (const auto& [key, contributor] : preparation.sessions) {
    if (!contributor.data) continue;
    for (const auto& segment : contributor.data->videoSegments()) {
      if (missingPaths.contains(segment.localPath)) missing.push_back(segment);
    }
  }
  videoExportLog().info("Day-optimal export preflight blocked: linked footage is not on disk.",
                      {{"session", session.id},
                       {"contributors", preparation.contributingSessionCount()},
                       {"missing_files", static_cast<int>(missingPaths.size())}});
  co_return DesktopVideoExportPreflightResult{DesktopVideoExportBlocker::sourceFileMissing, std::nullopt,
                                              std::move(missing)};
}

QCoro::Task<std::optional<LinkedFootageUnavailability>> DesktopVideoExportPreflight::explainMissingSources(
    DesktopVideoExportPreflightResult result) {
  if (result.blocker != DesktopVideoExportBlocker::sourceFileMissing || result.missingSegments.empty() ||
      !explainFootage_) {
    co_return std::nullopt;
  }
  // Counted before the clips are moved into the call below.
  const auto missingCount = static_cast<int>(result.missingSegments.size());
  // settle turns a failure of the task into a value, so a failed explanation ends as a warning and
  // none, and the caller keeps its blocked result.
  auto explaining = settle(explainFootage_(std::move(result.missingSegments)));
  auto explained = co_await std::move(explaining);
  if (explained.failed()) {
    videoExportLog().warning("Export preflight could not classify missing source footage.",
                           {{"errorType", db::errorTypeName(explained.error)}});
    co_return std::nullopt;
  }
  std::vector<LinkedFootageUnavailability> all;
  // Indexed by the reason's numeric value, so the slots must match the enumerators in number and
  // in the order of the log labels below. They count entries of the returned map, while
  // missing_files counts clips, so the sums can differ.
  int counts[3] = {0, 0, 0};
  for (const auto& [group, unavailability] : *explained.value) {
    all.push_back(unavailability);
    ++counts[static_cast<int>(unavailability.reason)];
  }
  auto leading = LinkedFootageUnavailability::leading(all);
  videoExportLog().debug("Export preflight classified missing source footage.",
                       {{"missing_files", missingCount},
                        {"leading", leading ? nameOf(leading->reason) : std::string("none")},
                        {"volumeMissing", counts[0]},
                        {"fileMissing", counts[1]},
                        {"permissionDenied", counts[2]}});
  co_return leading;
}

}  // namespace quorvane::desktop
