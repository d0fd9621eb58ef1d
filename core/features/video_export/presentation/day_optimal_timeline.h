#pragma once

// The render description of a day's optimal lap: every segment of the plan cut from the footage of the session that
// drove it, one after another on a single output timeline, with a run-up before the first and a run-out after
// the last. The same cut resolution answers beforehand whether a plan can be cut at all.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/features/video_export/domain/video_export_clip.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"
#include "core/platform/json/channel_value_json.h"
#include "core/platform/json/json_value.h"

namespace quorvane::video_export {

// One plan segment on the output: the first holds the lead-in, the last the trail-out.
struct DayOptimalOutputWindow {
  std::string sessionKey;
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::int64_t outputStartMs = 0;
};

struct DayOptimalResolvedCuts {
  std::vector<SessionVideoStitchedCut> cuts;
  std::vector<std::string> cutSessionKeys;  // parallel to cuts
  std::vector<DayOptimalOutputWindow> outputWindows;
  std::vector<session_video::SessionVideoExportJoinTransition> joinTransitions;
  std::int64_t leadInMs = 0;
  std::int64_t trailOutMs = 0;
  std::int64_t clipEndMs = 0;
};

// The footage of every positive segment of the plan. Refuses with SessionVideoExportFailure
// (lapVideoUnavailable) without a positive segment, a segment without a session key or a key without a
// contributor; the spliced-footage rules refuse with their own reasons. Every change of session counts as a
// change of footage for the dissolves.
DayOptimalResolvedCuts resolveDayOptimalCuts(const overlay_layouts::SessionVideoLayoutDocument* layout,
                                             const session_video::OptimalLapVideoPlan& plan,
                                             const video_overlay::DayOptimalContributors& sessions, bool layoutMirror = false);
// The session key of every cut and the cuts, without layout mirroring; refusals propagate.
std::pair<std::vector<std::string>, std::vector<SessionVideoStitchedCut>> dayOptimalStitchedCutsFor(
    const overlay_layouts::SessionVideoLayoutDocument& layout, const session_video::OptimalLapVideoPlan& plan,
    const video_overlay::DayOptimalContributors& sessions);
// Why the plan cannot be cut; none when it can. Errors other than export refusals propagate.
std::optional<session_video::SessionVideoExportFailureReason> dayOptimalFailureReasonFor(
    const session_video::OptimalLapVideoPlan& plan, const video_overlay::DayOptimalContributors& sessions);
// The contributor whose summary id is the anchor's, else the first; null without contributors.
const video_overlay::DayOptimalExportSession* dayOptimalAnchor(const video_overlay::DayOptimalContributors& sessions, const std::string& anchorSessionId);

// What the day-optimal render description is built from: the prepare request's day-optimal data and the request itself.
struct DayOptimalSpecRequest {
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::string anchorSessionId;
  std::vector<session_video::SessionVideoSegment> anchorVideoSegments;
  std::optional<std::int64_t> dayBestLapDurationMs;
  std::optional<std::int64_t> dayBestLapNumber;
  std::optional<std::string> dayBestLapSessionKey;
  std::optional<video_overlay::DayOptimalExportSession> dayBestSession;
  video_overlay::SessionVideoOverlayLabels labels;
  Json layoutPayload;
  overlay_layouts::SessionVideoLayoutDocument layout;
  session_video::OptimalLapVideoPlan plan;
  video_overlay::DayOptimalContributors sessions;
};

// Computes the frames off the calling thread; replaceable so that tests can make it fail.
using DayOptimalFrameWorker = std::function<QCoro::Task<std::vector<video_overlay::SessionVideoOverlayFrame>>(video_overlay::DayOptimalFrameInputs)>;

// The render description; SessionVideoExportFailure when the plan cannot be cut. A failing worker is reported
// and the frames are built inline.
QCoro::Task<session_video::SessionVideoExportSpec> buildDayOptimalSpecAsync(DayOptimalSpecRequest request,
                                                                           DayOptimalFrameWorker worker = {});

}  // namespace quorvane::video_export
