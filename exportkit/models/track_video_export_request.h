#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"
#include "core/platform/numeric/saturating_arithmetic.h"
#include "exportkit/models/track_video_camera_sources.h"
#include "exportkit/models/track_video_overlay_frame.h"
#include "exportkit/models/track_video_overlay_layout.h"
#include "exportkit/models/track_video_overlay_series.h"
#include "exportkit/models/track_video_track_text.h"

namespace quorvane::exportkit {

// One export as the application asked for it over the export channel, read once and never changed. A
// chunk's render works on a copy with its own source, output, clip window, background picture and
// overlay start; the frames are shared between copies.
struct TrackVideoExportRequest {
  static constexpr const char* kMimeType = "video/mp4";

  std::string sourceVideoPath;
  std::optional<std::string> audioMixPath;
  std::string outputPath;  // absolute, ends in ".mp4", no ".." component
  std::string outputFileName;
  std::int64_t clipStartMs = 0;  // never negative
  std::optional<std::int64_t> clipEndMs;
  std::optional<std::string> operationId;
  TrackVideoOverlayFrames frames;  // list order; never null
  // The same frames ordered by videoMs (stable), sorted once for every painter of the export; the same
  // list as `frames` when that is already in order.
  TrackVideoOverlayFrames framesByVideoMs;
  std::vector<TrackVideoRoutePoint> route;
  std::vector<TrackVideoOutlinePoint> outline;
  std::vector<TrackVideoHeartRatePreRollPoint> heartRatePreRoll;
  std::vector<TrackVideoInputPreRollPoint> inputPreRoll;
  std::optional<TrackVideoOverlayLayout> layout;  // none: no overlay is drawn
  std::optional<std::string> inputTelemetryLabel;
  std::optional<std::string> heartRateLabel;
  std::optional<std::string> peakHeartRateLabel;
  std::optional<std::string> lapTimeLogLabel;
  std::optional<double> revLightsMaxRpm;
  std::optional<TrackVideoTrackText> trackText;
  std::vector<TrackVideoExportSource> videoSources;
  std::vector<TrackVideoPrimarySource> primaryVideoSources;
  std::vector<TrackVideoJoinTransition> joinTransitions;
  std::optional<TrackVideoCutPicture> backgroundPicture;  // set only on chunk copies
  std::vector<TrackVideoMapboxChaseFrame> mapboxChaseFrames;
  std::int64_t clipOriginMs = 0;    // where the whole export starts; kept by chunk copies
  std::int64_t overlayStartMs = 0;  // where this request's part starts on the export's timeline
  bool preferHevc = false;

  // Reads the request map and writes what will be drawn to the export diagnostics. Throws
  // TrackVideoExportFailure "<key> is required." for the first missing or unusable required key, or
  // "primaryVideoSources[<index>] is invalid."; nothing is written then.
  static TrackVideoExportRequest parse(const channels::ChannelMap& arguments);
  // The same for a map handed over: its frame maps are released as they are read, so a long request's
  // frames and the maps they came from are not held in full at once.
  static TrackVideoExportRequest parse(channels::ChannelMap&& arguments);
  // The maps among a list's elements (see trackVideoMaps).
  static std::vector<const channels::ChannelMap*> maps(const channels::ChannelValue* value);

  // The export result: exactly path, fileName, mimeType, fileSizeBytes, savedToPhotos.
  channels::ChannelMap response(std::int64_t fileSizeBytes, bool savedToPhotos) const;

  // How far this request's part lies after the start of the export.
  std::int64_t overlayOffsetMs() const { return saturatingSub(overlayStartMs, clipOriginMs); }
};

}  // namespace quorvane::exportkit
