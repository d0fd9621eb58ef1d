#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"
#include "core/platform/numeric/saturating_arithmetic.h"

// Footage of an export beyond its main video: the camera sources that camera tiles show, the cuts of a
// stitched main video and the cross-fades at their joins. Times are milliseconds.
namespace quorvane::exportkit {

// How a picture is turned (quarter turns, 0…3) and whether it is mirrored.
struct TrackVideoCutPicture {
  std::int64_t quarterTurns = 0;
  bool mirror = false;

  bool operator==(const TrackVideoCutPicture&) const = default;
};

// One chapter file of a camera recording. Position in the file = timingOffsetMs + time since the clip
// start; the visible bounds are positions in the file.
struct TrackVideoExportSourceChapter {
  std::string path;
  std::int64_t timingOffsetMs = 0;
  std::optional<std::int64_t> visibleStartMs;
  std::optional<std::int64_t> visibleEndMs;

  static std::optional<TrackVideoExportSourceChapter> parse(const channels::ChannelMap& map);
  // The file position shown at a time since the clip start, stopping at the int64 limits.
  std::int64_t positionInFileMs(std::int64_t sinceClipStartMs) const {
    return saturatingAdd(timingOffsetMs, sinceClipStartMs);
  }
  bool operator==(const TrackVideoExportSourceChapter&) const = default;
};

// One camera recording for camera tiles; without chapters its own path and times are its one chapter.
struct TrackVideoExportSource {
  std::string sourceId;
  std::string path;
  std::int64_t timingOffsetMs = 0;
  std::optional<std::int64_t> visibleStartMs;
  std::optional<std::int64_t> visibleEndMs;
  std::vector<TrackVideoExportSourceChapter> chapters;

  static std::optional<TrackVideoExportSource> parse(const channels::ChannelMap& map);
  std::int64_t positionInFileMs(std::int64_t sinceClipStartMs) const {
    return saturatingAdd(timingOffsetMs, sinceClipStartMs);
  }
  bool operator==(const TrackVideoExportSource&) const = default;
};

// One cut of the main video plan: [timelineStartMs, timelineEndMs) of the export's timeline shows
// [sourceStartMs, sourceEndMs) of the file. The render checks the plan; the reader does not.
struct TrackVideoPrimarySource {
  std::string path;
  std::int64_t timelineStartMs = 0;
  std::int64_t timelineEndMs = 0;
  std::int64_t sourceStartMs = 0;
  std::int64_t sourceEndMs = 0;
  std::optional<TrackVideoCutPicture> picture;  // none: drawn as the file holds it

  static std::optional<TrackVideoPrimarySource> parse(const channels::ChannelMap& map);
  bool operator==(const TrackVideoPrimarySource&) const = default;
};

// A cross-fade at one join: the outgoing file keeps playing from fromSourceStartMs under the start of the
// incoming cut at outputStartMs, for durationMs (above 0).
struct TrackVideoJoinTransition {
  std::int64_t outputStartMs = 0;
  std::int64_t durationMs = 0;
  std::string fromPath;
  std::int64_t fromSourceStartMs = 0;
  std::optional<TrackVideoCutPicture> fromPicture;

  static std::optional<TrackVideoJoinTransition> parse(const channels::ChannelMap& map);
  // Where the cross-fade ends on the export's timeline, stopping at the int64 limit.
  std::int64_t outputEndMs() const { return saturatingAdd(outputStartMs, durationMs); }
  bool operator==(const TrackVideoJoinTransition&) const = default;
};

// "videoSources": the sources that read, in list order; never fails.
std::vector<TrackVideoExportSource> readTrackVideoExportSources(const channels::ChannelValue* value);
// "primaryVideoSources": no list gives an empty plan; an element that is no cut throws
// TrackVideoExportFailure "primaryVideoSources[<index>] is invalid.".
std::vector<TrackVideoPrimarySource> readTrackVideoPrimarySources(const channels::ChannelValue* value);
// "joinTransitions": those that read, in list order; never fails.
std::vector<TrackVideoJoinTransition> readTrackVideoJoinTransitions(const channels::ChannelValue* value);

}  // namespace quorvane::exportkit
