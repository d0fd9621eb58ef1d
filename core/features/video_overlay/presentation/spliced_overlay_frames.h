#pragma once

// Overlay frames of an export spliced from several pieces of telemetry, placed window by window on the
// output's timeline. The frame grid restarts at every window; only the last window ends with a frame at its
// exact end.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/features/video_export/domain/video_export_clip.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"

namespace quorvane::video_overlay {

// One contiguous piece of telemetry and where it starts on the output.
struct OverlayFrameWindow {
  std::int64_t outputStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::int64_t telemetryStartMs = 0;
};

// `sourceFor` gives window i's frame source, `lapClock` the lap's elapsed time at an output time; with
// `carryOutputTime` every frame reports its output time as its telemetry time.
std::vector<SessionVideoOverlayFrame> splicedOverlayFrameLoop(
    const std::function<SessionVideoOverlayFrameSource&(std::size_t window)>& sourceFor,
    const std::function<std::int64_t(std::int64_t outputMs)>& lapClock, bool carryOutputTime,
    const std::vector<OverlayFrameWindow>& windows);

// The frames of a single session's stitched clip: its stitched segments as windows, one source, the composed
// lap's clock; frames keep their own telemetry time.
std::vector<SessionVideoOverlayFrame> stitchedOverlayFramesFor(const video_export::VideoExportClip& clip,
                                                               SessionVideoOverlayFrameSource& source);

// One session of a day's optimal lap: its record and its loaded telemetry and footage.
struct DayOptimalExportSession {
  SessionRecordingSummary summary;
  playback::SessionPlaybackData::Ptr data;
};

// The contributing sessions by session key (the local key, else the id).
using DayOptimalContributors = std::map<std::string, DayOptimalExportSession>;

// What the day's frame sources compare against: the day-best lap of its session, carried over into every
// contributor. None without a known day-best lap, its session, a positive lap time or two reference points.
std::optional<lap_timing::PreparedDeltaReference> dayOptimalDeltaReferenceFor(
    const std::optional<std::int64_t>& dayBestLapNumber, const std::optional<std::string>& dayBestLapSessionKey,
    const DayOptimalContributors& contributors, const DayOptimalExportSession* dayBestSession = nullptr);

struct DayOptimalFrameSourceOptions {
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<std::int64_t> dayBestLapDurationMs;
  std::optional<lap_timing::PreparedDeltaReference> deltaReference;
  std::optional<std::vector<TrackNamedCorner>> namedCorners;
  std::vector<std::string> overlayChannelIds;
  std::optional<SessionVideoSharedGeometry> sharedGeometry;
};

// The frame source of one contributor, told about the composite lap: its own segments of the plan as an
// optimal-lap target, the day-best lap time and delta reference, and the plan's lap time; without a delta
// reference the optimal-lap delta is suppressed.
std::unique_ptr<SessionVideoOverlayFrameSource> dayOptimalFrameSourceFor(const DayOptimalExportSession& session,
                                                                         const SessionVideoOverlayLabels& labels,
                                                                         const session_video::OptimalLapVideoPlan& plan,
                                                                         const std::string& sessionKey,
                                                                         const DayOptimalFrameSourceOptions& options);

// One output window of a day-optimal video and the session whose telemetry it shows.
struct DayOptimalFrameWindow {
  std::string sessionKey;
  OverlayFrameWindow window;
};

struct DayOptimalFrameInputs {
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<std::int64_t> dayBestLapDurationMs;
  std::optional<std::int64_t> dayBestLapNumber;
  std::optional<std::string> dayBestLapSessionKey;
  std::optional<DayOptimalExportSession> dayBestSession;
  SessionVideoOverlayLabels labels;
  std::optional<std::vector<TrackNamedCorner>> namedCorners;
  std::vector<std::string> overlayChannelIds;
  session_video::OptimalLapVideoPlan plan;
  std::int64_t leadInMs = 0;
  std::vector<DayOptimalFrameWindow> windows;  // the first holds the lead-in, the last the trail-out
  DayOptimalContributors contributors;
};

// The frames of a day-optimal video on the output clock: one frame source per contributing session, made on
// its first window; the lap clock is the output time less the lead-in, held between 0 and the plan's lap time.
std::vector<SessionVideoOverlayFrame> dayOptimalOverlayFramesFor(const DayOptimalFrameInputs& inputs);

}  // namespace quorvane::video_overlay
