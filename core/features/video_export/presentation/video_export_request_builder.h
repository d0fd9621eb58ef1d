#pragma once

// The user's export choice as a prepare request: the layout actually rendered (the mandatory watermark, the
// intro choice, widgets this session or host cannot feed hidden, camera widgets bound to the clips that fill
// them, the main camera framed as its background clip), then the request around it: stitched cuts with a
// possible framing reset, the layout payload, chase-map corner markers, frozen session audio and the source
// assignment key that tells renders apart.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/features/session_video/domain/session_video_composition.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_export_job_metadata.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/video_export/domain/video_export_clip.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::video_export {

// What a day-optimal export carries to its timeline: the composed lap's plan, the contributing sessions and
// the day's best real lap (its session loaded apart when it contributes no sector).
struct DayOptimalVideoExportRequestData {
  session_video::OptimalLapVideoPlan plan;
  video_overlay::DayOptimalContributors sessions;
  std::optional<std::string> dayBestLapSessionKey;
  std::optional<std::int64_t> dayBestLapNumber;
  std::optional<std::int64_t> dayBestLapDurationMs;
  std::optional<video_overlay::DayOptimalExportSession> dayBestSession;
};

struct VideoExportPrepareRequest {
  SessionRecordingSummary session;
  playback::SessionPlaybackData::Ptr playbackData;
  Json audioSnapshots = Json::object();  // session key → frozen audio document, in the order taken
  session_video::SessionVideoExportTarget target;
  video_overlay::SessionVideoOverlayLabels labels;
  session_video::SessionVideoExportJobText text;
  session_video::SessionVideoExportSourceAssignments sourceAssignments;
  session_video::SessionVideoExportJobMetadata metadata;
  overlay_layouts::SessionVideoLayoutDocument layout;
  Json layoutPayload;
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<lap_timing::PreparedDeltaReference> deltaReference;
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot;
  std::vector<corners::CornerSpeedMarker> cornerMarkers;
  bool hasMapOverlay = false;
  session_video::SessionVideoExportDestination destination = session_video::SessionVideoExportDestination::file;
  std::optional<DayOptimalVideoExportRequestData> dayOptimal;
};

class VideoExportRequestBuilder {
 public:
  using CornerMarkers = std::function<std::vector<corners::CornerSpeedMarker>()>;

  // Without a chase-frame prerenderer chase maps are hidden from exports; without an audio runtime requests
  // carry no audio.
  VideoExportRequestBuilder(bool canRenderChaseMap, std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime);

  // The layout to export for the session's composition and clips and the intro choice.
  overlay_layouts::SessionVideoLayoutDocument resolveExportLayout(
      const session_video::SessionVideoComposition& composition, const overlay_layouts::SessionVideoLayoutDocument& layout,
      const playback::SessionPlaybackData& playbackData, std::optional<bool> startWithIntroTitle) const;

  // The main camera (the Background) resolveExportLayout gives the layout, without resolving the rest of it or
  // logging: the dialog's checks ask which camera the export draws as its background.
  static std::string exportMainCameraSourceId(const session_video::SessionVideoComposition& composition,
                                              const overlay_layouts::SessionVideoLayoutDocument& layout,
                                              const std::vector<session_video::SessionVideoSegment>& clips,
                                              std::optional<bool> startWithIntroTitle);

  // The request for a resolved layout. The marker function is called at most once, only for a chase map.
  // A snapshot the audio runtime refuses propagates (SessionAudioException).
  VideoExportPrepareRequest buildRequest(const CornerMarkers& cornerMarkers,
                                         const overlay_layouts::SessionVideoLayoutDocument& layout,
                                         const video_overlay::SessionVideoOverlayLabels& labels, const playback::SessionPlaybackData::Ptr& playbackData,
                                         std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot,
                                         const SessionRecordingSummary& session,
                                         const session_video::SessionVideoExportTarget& target,
                                         const session_video::SessionVideoExportJobText& text,
                                         std::optional<DayOptimalVideoExportRequestData> dayOptimal = std::nullopt,
                                         const std::string& sourceAssignmentKeyPrefix = "") const;

  // The session's audio document as an export with the Background `mainCameraSourceId` captures it: none while its
  // mix is automatic or without an audio runtime. A document the runtime refuses propagates.
  std::optional<Json> capturedAudioOf(const std::string& mainCameraSourceId,
                                      const std::vector<session_video::SessionVideoSegment>& clips,
                                      const SessionRecordingSummary& session) const;
  const std::shared_ptr<session_audio::SessionAudioRuntime>& audioRuntime() const { return audioRuntime_; }

  // The job's identity; `keyPrefix` holds the key's prefix, audio, framing and picture parts.
  static session_video::SessionVideoExportJobMetadata buildMetadata(const SessionRecordingSummary& session,
                                                                    const std::string& keyPrefix,
                                                                    bool hasVisibleIntroTitle,
                                                                    const session_video::SessionVideoExportTarget& target);
  // Logs the layout's summary and answers its document JSON.
  static Json encodeLayoutPayload(const overlay_layouts::SessionVideoLayoutDocument& layout);
  static bool hasChaseMapWidget(const overlay_layouts::SessionVideoLayoutDocument& layout);
  static bool hasSectorStatusWidget(const overlay_layouts::SessionVideoLayoutDocument& layout);

  // Appends a watermark at the frame's top right unless the list has one, visible or not.
  static std::vector<overlay_layouts::SessionVideoLayoutWidget> widgetsWithMandatoryWatermark(
      const overlay_layouts::SessionVideoLayoutDocument& layout);
  // The audio part of the key: empty without snapshots.
  static std::string audioKeyPartFor(const Json& audioSnapshots);
  // The picture part of the key: empty when every picture is upright and unmirrored.
  static std::string pictureKeyFor(const std::vector<SessionVideoStitchedCut>& cuts,
                                   const overlay_layouts::SessionVideoLayoutDocument& layout,
                                   const std::vector<session_video::SessionVideoSegment>& clips);

 private:
  std::vector<SessionVideoStitchedCut> stitchedCutsOf(const overlay_layouts::SessionVideoLayoutDocument& layout,
                                                      const playback::SessionPlaybackData& playbackData,
                                                      const SessionRecordingSummary& session,
                                                      const session_video::SessionVideoExportTarget& target,
                                                      const std::optional<DayOptimalVideoExportRequestData>& dayOptimal) const;
  Json audioSnapshotsFor(const overlay_layouts::SessionVideoLayoutDocument& layout,
                         const playback::SessionPlaybackData& playbackData, const SessionRecordingSummary& session,
                         const std::optional<DayOptimalVideoExportRequestData>& dayOptimal) const;

  bool canRenderChaseMap_;
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime_;
};

}  // namespace quorvane::video_export
