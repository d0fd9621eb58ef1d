#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/video_sync/data/slate_timeline_alignment.h"
#include "core/features/video_sync/data/video_audio_extractor.h"

namespace quorvane::video_sync {

// The pieces of the whole-clip scan without a wall-clock anchor: overlapping chunks, head and tail first, decoded
// in tiles of up to 120 s, and the hits they give merged along the clip.

inline constexpr std::int64_t kUnanchoredEdgeSpanMs = 120'000;
inline constexpr std::int64_t kUnanchoredTileSpanMs = 120'000;

struct UnanchoredChunk {
  std::int64_t startMs = 0;
  std::int64_t durationMs = 0;
};

struct UnanchoredTile {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::vector<std::int64_t> chunkStarts;  // in scan order

  bool operator==(const UnanchoredTile&) const = default;
};

// A chunk mapped onto a decoded tile.
struct UnanchoredSlice {
  std::int64_t startSample = 0;
  std::int64_t sampleCount = 0;
  std::int64_t startMs = 0;  // clip position of the slice's first sample

  bool operator==(const UnanchoredSlice&) const = default;
};

// Chunk starts every chunkMs − overlapMs from 0, plus one ending at the clip's end; scanned head and tail first
// (alternating, from the first two and the last two minutes), then in order, each start once.
std::vector<std::int64_t> unanchoredChunkStarts(std::int64_t chunkMs, std::int64_t clipDurationMs,
                                                std::int64_t overlapMs);

// Groups the starts into tiles of at most 120 s of audio, in the order of their earliest start in the scan.
std::vector<UnanchoredTile> unanchoredTiles(const std::vector<std::int64_t>& scanOrder, std::int64_t chunkMs,
                                            std::int64_t clipDurationMs);

// The chunks as sample ranges of the decoded window; none when a chunk starts before the window. A range too
// short to hold a slate gets no samples.
std::optional<std::vector<UnanchoredSlice>> sliceTile(const VideoAudioWindow& window,
                                                      const std::vector<UnanchoredChunk>& chunks,
                                                      std::int64_t slateDurationMs);

// Adds a hit to the position-sorted list, reconciling it with a hit within 50 ms (kept in place) or closer than a
// slate (list re-sorted).
void mergeUnanchoredHit(std::vector<UnanchoredHit>& hits, UnanchoredHit hit, std::int64_t slateDurationMs);

}  // namespace quorvane::video_sync
