#pragma once

// Turns one session, one export target and one overlay layout into the render description the host's export engine
// executes: the clip and its chapter plan, the extra cameras, one overlay frame per 33 ms computed on a
// background worker (inline after a non-fatal report when the worker fails), the intro stamping, the
// pre-roll traces, the texts, the cuts and dissolves, the audio windows and the output file name. The
// builder keeps no state; the frame worker can be replaced (tests make one fail).

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/video_export/data/export_clip_resolution.h"
#include "core/features/video_export/domain/video_export_clip.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"
#include "core/platform/channels/channel_value.h"

namespace quorvane::video_overlay {

// The arguments of one build.
struct SessionVideoExportBuildRequest {
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<lap_timing::PreparedDeltaReference> deltaReference;
  SessionVideoOverlayLabels labels;
  channels::ChannelMap layoutMap;  // handed to the host unchanged
  overlay_layouts::SessionVideoLayoutDocument layout;
  playback::SessionPlaybackData::Ptr data;
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot;
  SessionRecordingSummary summary;
  session_video::SessionVideoExportTarget target;
};

// What the frame worker gets: copies only, so it shares nothing with the caller.
struct OverlayFrameWorkerInputs {
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<lap_timing::PreparedDeltaReference> deltaReference;
  SessionVideoOverlayLabels labels;
  playback::SessionPlaybackData::Ptr data;  // a copy with caches of its own
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot;
  SessionRecordingSummary summary;
  session_video::SessionVideoExportTarget target;
  video_export::VideoExportClip clip;
  std::vector<std::string> overlayChannelIds;
  std::vector<TrackNamedCorner> curatedCorners;
};

using OverlayFrameList = std::vector<SessionVideoOverlayFrame>;

// The heart-rate and input points drawn before the clip starts.
struct OverlayPreRoll {
  std::vector<SessionVideoHeartRatePreRollPoint> heartRate;
  std::vector<SessionVideoInputPreRollPoint> inputs;
};

class SessionVideoOverlayTimelineBuilder {
 public:
  using FrameWorker = std::function<QCoro::Task<OverlayFrameList>(OverlayFrameWorkerInputs)>;

  // Without a worker the frames are computed on the shared worker pool.
  explicit SessionVideoOverlayTimelineBuilder(FrameWorker frameWorker = {});

  // Fails with the clip resolution's SessionVideoExportFailure, before any worker starts, when the target
  // cannot be filmed.
  QCoro::Task<session_video::SessionVideoExportSpec> buildAsync(SessionVideoExportBuildRequest request) const;

  // The chase map's corner markers named after the catalogue corners of the session's track; an empty list comes
  // back without loading the catalogue.
  static QCoro::Task<std::vector<corners::CornerSpeedMarker>> labelExportCornerMarkers(
      SessionRecordingSummary summary, std::vector<corners::CornerSpeedMarker> markers);

  // The clip of a target for the layout's main camera.
  static video_export::VideoExportClip clipFor(const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
                                 const SessionRecordingSummary& summary,
                                 const session_video::SessionVideoExportTarget& target);
  // Why the target cannot be filmed; none when it can.
  static std::optional<session_video::SessionVideoExportFailureReason> failureReasonForTarget(
      const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
      const SessionRecordingSummary& summary, const session_video::SessionVideoExportTarget& target);
  // The stretches of a lap's or a lap range's window that no camera films (video_export::unfilmedSpansOf).
  static std::vector<video_export::TelemetrySpan> unfilmedSpansOfTarget(
      const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
      const SessionRecordingSummary& summary, const session_video::SessionVideoExportTarget& target);
  // Where each camera stops and the next films on across a lap or lap range that the cameras film together but
  // no one of them whole (video_export::cameraHandoversOf).
  static std::vector<session_video::SessionVideoCameraHandover> cameraHandoversOfTarget(
      const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
      const SessionRecordingSummary& summary, const session_video::SessionVideoExportTarget& target);
  // The cuts of a segmented target (none for other targets); failures propagate.
  static std::vector<video_export::SessionVideoStitchedCut> stitchedCutsForTarget(
      const std::optional<std::string>& mainCameraSourceId, const playback::SessionPlaybackData& data,
      const SessionRecordingSummary& summary, const session_video::SessionVideoExportTarget& target);
  // Whether some recording of the segments covers the telemetry window whole, placed by the given saved
  // alignment and phone-clock lag.
  static bool coversTelemetryWindow(std::int64_t phoneClockLagMs, std::int64_t telemetryEndMs,
                                    std::int64_t telemetryStartMs, const std::optional<std::string>& footageId,
                                    const std::optional<std::string>& alignmentId,
                                    const std::vector<session_video::SessionVideoSegment>& segments,
                                    std::int64_t referenceOffsetMs);

  // The layout's mirror differs from the background clip's own (a missing clip counts as not mirrored).
  static bool layoutOwnBackgroundMirror(const overlay_layouts::SessionVideoLayoutDocument& layout,
                                        const std::vector<session_video::SessionVideoSegment>& segments);
  static bool layoutShowsCurrentCorner(const overlay_layouts::SessionVideoLayoutDocument& layout);

  // One frame per 33 ms of the clip's telemetry window (spliced clips window by window), frames before the
  // video's start left out, the window's exact end included.
  static OverlayFrameList overlayFramesFor(const video_export::VideoExportClip& clip, SessionVideoOverlayFrameSource& source);
  // The frames computed on the worker from copied inputs.
  static OverlayFrameList overlayFramesForInputs(const OverlayFrameWorkerInputs& inputs);
  // The frames of the layout's intro window after the clip start carry their time into the export.
  static OverlayFrameList framesWithExportElapsed(const OverlayFrameList& frames, std::int64_t clipStartMs,
                                                  const overlay_layouts::SessionVideoLayoutDocument& layout);
  static OverlayPreRoll preRollFor(std::int64_t firstTelemetryMs, SessionVideoOverlayFrameSource& source,
                                   const std::function<std::int64_t(std::int64_t)>& runUpVideoMs);

  // The frame source's view of an export target.
  static SessionVideoOverlayTarget overlayTargetOf(const session_video::SessionVideoExportTarget& target);
  // The worker's own playback data: the same immutable sample lists, none of the caches the caller builds.
  static playback::SessionPlaybackData::Ptr workerCopyOf(const playback::SessionPlaybackData& data);
  // What the playback data was made of, for a copy that replaces some of it.
  static playback::SessionPlaybackData::Inputs inputsOf(const playback::SessionPlaybackData& data);
  // The larger of the summary's recorded span and the samples' duration, whole ms.
  static std::int64_t sessionLengthMs(const playback::SessionPlaybackData& data, const SessionRecordingSummary& summary);

 private:
  FrameWorker frameWorker_;
};

}  // namespace quorvane::video_overlay
