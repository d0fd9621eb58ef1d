#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/channels/channel_value.h"
#include "exportkit/media/media_asset.h"
#include "exportkit/media/media_composition.h"
#include "exportkit/models/track_video_export_request.h"

// How an export's range is cut into chunks, where the chunk files live and the dissolve tracks of a chunk.
// Times are whole milliseconds on the export's timeline.
namespace quorvane::exportkit {

// The piece of the main video plan one chunk renders; never spans a cut.
struct PrimaryChunkRange {
  std::string sourceVideoPath;
  std::int64_t timelineStartMs = 0;
  std::int64_t timelineEndMs = 0;
  std::int64_t sourceStartMs = 0;
  std::int64_t sourceEndMs = 0;
  std::optional<TrackVideoCutPicture> picture;

  bool operator==(const PrimaryChunkRange&) const = default;
};

// Consecutive (start, end) ranges of `chunkDurationMs`, the last one short; empty for an empty clip or a
// chunk length ≤ 0.
std::vector<std::pair<std::int64_t, std::int64_t>> chunkRanges(std::int64_t clipStartMs, std::int64_t clipEndMs,
                                                                std::int64_t chunkDurationMs);
// Each piece cut on its own, so every cut of the plan is a chunk boundary.
std::vector<PrimaryChunkRange> primaryChunkRanges(const std::vector<TrackVideoPrimarySource>& sources,
                                                  std::int64_t chunkDurationMs);
// Throws "Primary video source plan does not match the export range." or "… contains a gap, overlap, or
// invalid range.".
void validatePrimaryVideoSources(const std::vector<TrackVideoPrimarySource>& sources, std::int64_t clipStartMs,
                                 std::int64_t clipEndMs);
// Throws "video-export-source-missing" when the source or a plan piece's file is gone.
void throwIfSourceVideoMissing(const TrackVideoExportRequest& request);
// The usable end of a video track: the smaller of the asset's duration and the track's end.
std::int64_t videoTrackEndMs(const AssetTrack& track, std::int64_t sourceDurationMs);

// "chunks" beside the output file, and the names of a chunk's finished and partial files in it.
std::filesystem::path chunksDirectory(const std::filesystem::path& outputPath);
std::string finalizedChunkFileName(int index);  // chunk-000.mp4
std::string partialChunkFileName(int index);    // chunk-000.partial.mp4
// Whether the chunks folder holds any finished chunk (an unreadable folder holds none).
bool hasFinalizedChunk(const std::filesystem::path& outputPath);
// Finished chunks from index 0 up to the first missing one.
int finalizedChunkCount(const std::filesystem::path& outputPath);

// Everything a chunked export needs before it renders: the parsed request, the opened source, the export
// range, its chunk ranges and how much of the job earlier runs finished.
struct TrackVideoExportPlan {
  TrackVideoExportRequest request;
  MediaAssetPtr sourceAsset;
  std::int64_t sourceDurationMs = 0;
  std::int64_t exportStartMs = 0;
  std::int64_t exportEndMs = 0;
  std::vector<PrimaryChunkRange> ranges;
  double runStartedAt = 0;    // seconds of the monotonic clock
  double resumeFraction = 0;  // 0…0.95: finished chunks from chunk 0, on the payloads' scale
};

// Plans an export of `chunkDurationMs` (> 0) chunks. The end is the main video plan's end when there is
// one, else the source's video (and `clipEndMs` when shorter). Throws the request's failures,
// "video-export-source-missing", "video-export-source-range-unavailable", "Video export range is empty.",
// the main video plan's failures, or the media layer's error when the source cannot be read. Writes nothing.
TrackVideoExportPlan planChunkedExport(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs,
                                       double nowSeconds);

// One dissolve's outgoing footage in a chunk's composition.
struct TrackVideoTransitionCompositionSource {
  std::int32_t sourceTrackID = 0;
  std::int64_t compositionStartMs = 0;  // negative when the dissolve began before the chunk
  std::int64_t durationMs = 0;          // the whole dissolve
  AffineTransform preferredTransform;
  std::optional<TrackVideoCutPicture> picture;
  std::optional<MediaSize> footageSize;  // only with a picture
};

// Adds a video track with the outgoing footage of every dissolve that overlaps the window
// [overlayStartMs, overlayStartMs + chunkDurationMs); a dissolve that cannot be read is left out silently.
std::vector<TrackVideoTransitionCompositionSource> resolveTransitionTracks(MediaComposition& composition,
                                                                           const TrackVideoExportRequest& request,
                                                                           std::int64_t chunkDurationMs);

}  // namespace quorvane::exportkit
