#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "exportkit/media/media_export_session.h"

// The export preset of a render, and the one format (preset and frame spacing) every chunk of a job keeps across
// runs.
namespace quorvane::exportkit {

inline constexpr std::array<const char*, 4> kExportPresetCandidates = {
    export_presets::kHighestQuality, export_presets::k1920x1080, export_presets::k1280x720,
    export_presets::kMediumQuality};
inline constexpr std::array<const char*, 3> kHevcExportPresetCandidates = {
    export_presets::kHevcHighestQuality, export_presets::kHevc3840x2160, export_presets::kHevc1920x1080};

bool isHevcPreset(const std::string& preset);
bool isKnownPreset(const std::string& preset);

// The first compatible HEVC preset when asked for one, else the first compatible H.264 preset, else
// AVAssetExportPresetHighestQuality.
std::string compatiblePreset(const MediaComposition& composition, bool preferHevc);

// One video track with the source's first video track from clipStartMs to clipEndMs at time 0. Throws
// "Source video does not contain a video track." or "Could not configure video composition.".
std::shared_ptr<MediaComposition> chunkPresetComposition(const MediaAssetPtr& sourceAsset, std::int64_t clipStartMs,
                                                         std::int64_t clipEndMs);

// Writes the checkpoint "preset" (the name, no line end) atomically in the chunks folder; false when that
// fails, and no checkpoint is then left.
bool persistChunkPreset(const std::string& preset, const std::filesystem::path& chunksDirectory);

// The preset of every chunk of a job: the checkpoint's while it stays compatible; else a fresh choice,
// written as the checkpoint. An unknown or incompatible checkpoint discards the folder's chunks first.
std::string resolveChunkedPreset(const MediaAssetPtr& sourceAsset, std::int64_t clipStartMs, std::int64_t clipEndMs,
                                 bool preferHevc, const std::filesystem::path& chunksDirectory);

// What every chunk of one job is encoded as, decided once for the job: chunks joined by stream copy must agree
// in codec, size and parameter sets, and a chunk's own source (a chapter cut by stream copy, whose measured
// frame rate reads a little off its neighbours') never decides them.
struct ChunkFormat {
  std::string preset;
  MediaTime frameDuration;  // the spacing of every chunk's frames
};

// The job's chunk format: `resolveChunkedPreset`'s preset, and the frame spacing of `sourceAsset`'s first video
// track (the source of the job's first chunk), which a resumed job derives alike.
ChunkFormat resolveChunkFormat(const MediaAssetPtr& sourceAsset, std::int64_t clipStartMs, std::int64_t clipEndMs,
                               bool preferHevc, const std::filesystem::path& chunksDirectory);

// Removes the folder's chunk files ("chunk-NNN.mp4", "chunk-NNN.partial.mp4") and "preset", then the
// folder when nothing else is left in it.
void discardChunks(const std::filesystem::path& chunksDirectory);

}  // namespace quorvane::exportkit
