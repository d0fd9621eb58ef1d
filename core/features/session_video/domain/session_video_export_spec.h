#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "core/platform/channels/channel_value.h"

namespace quorvane::session_video {

// How a piece of footage is turned and flipped when it is not shown as recorded.
struct SessionVideoPictureOrientation {
  std::int64_t rotationQuarterTurns = 0;
  bool mirrorImage = false;

  bool operator==(const SessionVideoPictureOrientation&) const = default;
};

// One piece of the main video when it is stitched from several files or sessions.
struct SessionVideoExportPrimarySource {
  std::string path;
  std::int64_t timelineStartMs = 0;  // where the piece sits on the output
  std::int64_t timelineEndMs = 0;
  std::int64_t sourceStartMs = 0;  // the stretch of the file used
  std::int64_t sourceEndMs = 0;
  std::optional<SessionVideoPictureOrientation> orientation;  // none: shown as recorded

  bool operator==(const SessionVideoExportPrimarySource&) const = default;
};

// A cross-fade at a join between two primary pieces, described by its outgoing piece.
struct SessionVideoExportJoinTransition {
  std::int64_t outputStartMs = 0;
  std::int64_t durationMs = 0;
  std::string fromPath;
  std::int64_t fromSourceStartMs = 0;
  SessionVideoPictureOrientation fromOrientation;

  bool operator==(const SessionVideoExportJoinTransition&) const = default;
};

// One chapter file of an extra camera recording.
struct SessionVideoExportSourceChapter {
  std::string path;
  std::int64_t timingOffsetMs = 0;
  std::int64_t visibleStartMs = 0;
  std::optional<std::int64_t> visibleEndMs;

  bool operator==(const SessionVideoExportSourceChapter&) const = default;
};

// An extra camera source drawn in camera widgets; its own path and times are its first chapter's.
struct SessionVideoExportSource {
  std::string sourceId;
  std::string path;
  std::int64_t timingOffsetMs = 0;  // the file's time line against the output's
  std::int64_t visibleStartMs = 0;  // not below 0
  std::optional<std::int64_t> visibleEndMs;  // none: shown to the end
  std::vector<SessionVideoExportSourceChapter> chapters;

  bool operator==(const SessionVideoExportSource&) const = default;
};

// The three fields a spec may change after it was built; a field left unset keeps its value.
struct SessionVideoExportSpecUpdate {
  std::optional<std::string> audioMixPath;
  std::optional<std::vector<video_overlay::SessionVideoMapboxChaseFrame>> mapboxChaseFrames;
  std::optional<bool> preferHevc;
};

// The complete description of one overlay video render: footage, output window, overlay values of every
// output frame, geometry, extra cameras, joins, layout and texts. Built once per job and never changed;
// the frames, which can be tens of thousands, are shared between a spec and its copies.
struct SessionVideoExportSpec {
  using Frames = std::shared_ptr<const std::vector<video_overlay::SessionVideoOverlayFrame>>;

  std::string sourceVideoPath;
  std::string outputFileName;
  std::int64_t clipStartMs = 0;
  std::optional<std::int64_t> clipEndMs;
  std::int64_t telemetryOffsetMs = 0;  // written for diagnosis; the host does not use it
  Frames frames;                       // in output order; null reads as none
  std::vector<video_overlay::SessionVideoRoutePoint> route;
  std::vector<video_overlay::SessionVideoOutlinePoint> outline;
  std::vector<SessionVideoExportPrimarySource> primaryVideoSources;
  std::vector<SessionVideoExportJoinTransition> joinTransitions;
  std::vector<SessionVideoExportSource> videoSources;
  std::vector<video_overlay::SessionVideoHeartRatePreRollPoint> heartRatePreRoll;
  std::vector<video_overlay::SessionVideoInputPreRollPoint> inputPreRoll;
  channels::ChannelMap layout;  // the overlay layout document as the layout model writes it
  std::optional<std::string> inputTelemetryLabel;
  std::optional<std::string> heartRateLabel;
  std::optional<std::string> peakHeartRateLabel;
  std::optional<std::string> lapTimeLogLabel;
  std::optional<video_overlay::SessionVideoTrackOverlayText> trackText;
  std::int64_t revLightsMaxRpm = 0;
  std::vector<video_overlay::SessionVideoMapboxChaseFrame> mapboxChaseFrames;
  bool preferHevc = false;
  std::optional<std::string> audioMixPath;
  std::vector<video_overlay::SessionVideoAudioWindow> audioWindows;  // for the audio mix; never sent to the host

  const std::vector<video_overlay::SessionVideoOverlayFrame>& frameList() const;

  SessionVideoExportSpec copyWith(SessionVideoExportSpecUpdate update) const;

  // The map the host's export engine reads. Optional lists are left out when empty ("route" and
  // "outline" never are), "preferHevc" is written only when true and "audioMixPath" only when set.
  // Each frame carries "lapLog" unless the host takes change points (then only the first frame and
  // frames whose log differs from the one before); with a visible sector-status widget every frame
  // carries "sectorProgress" and "sectorComparisonUpdate" goes on the first frame and wherever the
  // session-best comparison changes.
  channels::ChannelMap toPlatformMap(bool supportsLapLogChangePoints, const std::string& outputPath) const;
};

// 0 when the layout's first "sectorStatus" widget is not hidden ("visible" exactly false); none without one.
std::optional<std::int64_t> visibleSectorBenchmarkIndex(const channels::ChannelMap& layout);

}  // namespace quorvane::session_video
