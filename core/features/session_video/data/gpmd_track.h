#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/session_video/data/mp4_atom.h"

namespace quorvane::session_video {

// One sample-to-chunk entry: from the 1-based chunk `firstChunk` on, `samplesPerChunk` samples a chunk.
struct Mp4SampleToChunk {
  std::uint32_t firstChunk = 0;
  std::uint32_t samplesPerChunk = 0;
};

// One payload of a track: where it lies in the file and when it plays, in the track's timescale.
struct Mp4Sample {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint64_t decodeTime = 0;
  std::uint32_t duration = 0;
};

// The sample tables of a camera's "gpmd" metadata track.
struct GpmdTrack {
  std::uint32_t timescale = 0;
  std::vector<std::uint32_t> durations{};
  std::vector<std::uint32_t> sizes{};
  std::vector<std::uint64_t> chunkOffsets{};
  std::vector<Mp4SampleToChunk> sampleToChunk{};

  // The samples in track order, laid out chunk by chunk.
  std::vector<Mp4Sample> samples() const;
};

// Sample tables read from their boxes; an absent or short box gives an empty list, and no list grows past
// kMaxMp4TableEntries whatever a header declares.
inline constexpr std::size_t kMaxMp4TableEntries = 100'000;
std::vector<std::uint32_t> mp4TimeToSamples(const Mp4Atom* stts);
std::vector<std::uint32_t> mp4SampleSizes(const Mp4Atom* stsz);
std::vector<std::uint64_t> mp4ChunkOffsets(const Mp4Atom* stcoOrCo64);
std::vector<Mp4SampleToChunk> mp4SampleToChunks(const Mp4Atom* stsc);

// The sample table of a track: its mdia/minf/stbl.
const Mp4Atom* mp4SampleTableOf(const Mp4Atom& trak);
// Whether a sample-description box lists a "gpmd" entry.
bool isGpmdSampleDescription(const Mp4Atom* stsd);
// The first track of the movie whose sample description is "gpmd" and whose tables are all present.
std::optional<GpmdTrack> findGpmdTrack(const Mp4BufferedAtom& moov);

}  // namespace quorvane::session_video
