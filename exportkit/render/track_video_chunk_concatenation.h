#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/media/media_export_session.h"
#include "exportkit/models/track_video_camera_sources.h"

// The join of a chunked export: the chunk files' video end to end on one track, the export's audio laid
// beside it from its own sources, written without re-encoding the video.
namespace quorvane::exportkit {

struct ChunkConcatenation {
  std::vector<std::filesystem::path> videoChunks;  // in timeline order
  std::filesystem::path audioSource;               // the export's source video
  std::int64_t clipStartMs = 0;
  std::int64_t clipEndMs = 0;
  std::filesystem::path output;
  // Each chunk's planned length; empty: each chunk's own duration.
  std::vector<std::int64_t> chunkNominalSpansMs;
  std::vector<TrackVideoPrimarySource> primaryVideoSources;
  std::optional<std::string> mixedAudioPath;
  ExportSessionFaults faults;  // tests only
};

// Where the join's audio comes from: the mixed file over the whole range, else the main video plan, else
// the source over the range.
std::vector<TrackVideoPrimarySource> concatenationAudioPlan(const ChunkConcatenation& join);

// "<output>.concat.tmp.mp4" beside the output.
std::filesystem::path concatenationTemporaryPath(const std::filesystem::path& output);

// Writes the joined file to "<output>.concat.tmp.mp4", then moves it onto the output. A chunk is laid for
// the shorter of its own duration and its nominal span; its packets are never dropped. Throws
// TrackVideoExportFailure: the span count message, "Video chunk is missing its video track.", the codec
// mismatch message (codec, frame size or parameter sets differ from the first chunk), or a failed export
// ("video-export-storage-full" on a full disk, no retry). A chunk that cannot be read is deleted before the
// error, so the next run renders it again. A failed export is retried once without fast start.
void concatenate(const ChunkConcatenation& join);

}  // namespace quorvane::exportkit
