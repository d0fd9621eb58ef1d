/*
 * Finds the "gpmd" track in a parsed movie box and turns its compact sample tables into a flat
 * list of file positions and play times. findGpmdTrack walks the tracks, checks the sample
 * description, then fills a GpmdTrack through the table readers, which work on big box payloads
 * with bounds checks and entry caps. GpmdTrack::samples() later combines those tables and needs no
 * access to the boxes.
 */
#include "core/features/session_video/data/gpmd_track.h"

#include <algorithm>

#include "core/features/session_video/data/gpmf_reader.h"

namespace quorvane::session_video {

namespace {

// The payload of a box, or nothing for an absent one.
Mp4Bytes payloadOf(const Mp4Atom* box) { return box == nullptr ? Mp4Bytes{} : box->payload(); }

}  // namespace

// Gives null when a link of the chain is missing; findGpmdTrack then skips the track.
const Mp4Atom* mp4SampleTableOf(const Mp4Atom& trak) {
  const Mp4Atom* mdia = trak.child("mdia");
  const Mp4Atom* minf = mdia == nullptr ? nullptr : mdia->child("minf");
  return minf == nullptr ? nullptr : minf->child("stbl");
}

std::vector<std::uint32_t> mp4TimeToSamples(const Mp4Atom* stts) {
  const Mp4Bytes payload = payloadOf(stts);
  std::vector<std::uint32_t> durations;
  if (payload.size() < 8) return durations;
  // Runs are read to the end of the payload, not by the declared entry count. Since `at` moves
  // only after a full entry was seen, the unsigned subtraction cannot wrap.
  for (std::size_t at = 8; payload.size() - at >= 8 && durations.size() < kMaxMp4TableEntries; at += 8) {
    const std::uint32_t count = mp4U32(payload, at);
    const std::uint32_t duration = mp4U32(payload, at + 4);
    const std::size_t room = kMaxMp4TableEntries - durations.size();
    // Expands a run: count 3 with duration 1001 adds 1001 three times. Clamping to the remaining
    // room keeps a huge count from exhausting memory.
    durations.insert(durations.end(), std::min<std::size_t>(count, room), duration);
  }
  return durations;
}

std::vector<std::uint32_t> mp4SampleSizes(const Mp4Atom* stsz) {
  const Mp4Bytes payload = payloadOf(stsz);
  std::vector<std::uint32_t> sizes;
  if (payload.size() < 12) return sizes;
  const std::uint32_t common = mp4U32(payload, 4);
  const std::size_t count = std::min<std::size_t>(mp4U32(payload, 8), kMaxMp4TableEntries);
  // A non-zero common size applies to every sample, and no per-sample table follows.
  if (common != 0) return std::vector<std::uint32_t>(count, common);
  for (std::size_t at = 12; payload.size() - at >= 4 && sizes.size() < count; at += 4) {
    sizes.push_back(mp4U32(payload, at));
  }
  return sizes;
}

std::vector<std::uint64_t> mp4ChunkOffsets(const Mp4Atom* box) {
  const Mp4Bytes payload = payloadOf(box);
  std::vector<std::uint64_t> offsets;
  if (payload.size() < 8) return offsets;
  // A null box has an empty payload and has already returned above, so this dereference is reached
  // only with a real box.
  const bool wide = box->type() == "co64";
  const std::size_t entry = wide ? 8 : 4;
  const std::size_t count = std::min<std::size_t>(mp4U32(payload, 4), kMaxMp4TableEntries);
  for (std::size_t at = 8; payload.size() - at >= entry && offsets.size() < count; at += entry) {
    offsets.push_back(wide ? mp4U64(payload, at) : mp4U32(payload, at));
  }
  return offsets;
}

std::vector<Mp4SampleToChunk> mp4SampleToChunks(const Mp4Atom* stsc) {
  const Mp4Bytes payload = payloadOf(stsc);
  std::vector<Mp4SampleToChunk> entries;
  if (payload.size() < 8) return entries;
  const std::size_t count = std::min<std::size_t>(mp4U32(payload, 4), kMaxMp4TableEntries);
  for (std::size_t at = 8; payload.size() - at >= 12 && entries.size() < count; at += 12) {
    // Entries are 12 bytes; the third word, the sample description index, is not kept.
    entries.push_back({mp4U32(payload, at), mp4U32(payload, at + 4)});
  }
  return entries;
}

bool isGpmdSampleDescription(const Mp4Atom* stsd) {
  const Mp4Bytes payload = payloadOf(stsd);
  if (payload.size() < 16) return false;
  std::size_t at = 8;
  while (payload.size() - at >= 8) {
    const std::uint32_t size = mp4U32(payload, at);
    // A size below 8 could stall the loop, and one past the end would make the next subtraction
    // wrap.
    if (size < 8 || size > payload.size() - at) return false;
    if (asciiDecode(payload.subspan(at + 4, 4)) == "gpmd") return true;
    at += size;
  }
  return false;
}

std::optional<GpmdTrack> findGpmdTrack(const Mp4BufferedAtom& moov) {
  for (const auto& trak : moov.children()) {
    if (trak.type() != "trak") continue;
    const Mp4Atom* mdia = trak.child("mdia");
    const Mp4Atom* mdhd = mdia == nullptr ? nullptr : mdia->child("mdhd");
    const Mp4Atom* stbl = mp4SampleTableOf(trak);
    if (mdhd == nullptr || stbl == nullptr) continue;
    if (!isGpmdSampleDescription(stbl->child("stsd"))) continue;
    GpmdTrack track;
    const Mp4Bytes header = mdhd->payload();
    if (header.size() > 15) {
      // Version 1 stores two 8-byte times before the timescale (4 + 8 + 8 = 20), version 0 two
      // 4-byte ones (4 + 4 + 4 = 12). A version 1 header too short for this leaves the timescale
      // 0, which rejects the track below.
      const std::size_t at = header[0] == 1 ? 20 : 12;
      if (header.size() >= at + 4) track.timescale = mp4U32(header, at);
    }
    track.durations = mp4TimeToSamples(stbl->child("stts"));
    track.sizes = mp4SampleSizes(stbl->child("stsz"));
    const Mp4Atom* offsets = stbl->child("co64");
    track.chunkOffsets = mp4ChunkOffsets(offsets != nullptr ? offsets : stbl->child("stco"));
    track.sampleToChunk = mp4SampleToChunks(stbl->child("stsc"));
    if (track.timescale == 0 || track.durations.empty() || track.sizes.empty() || track.chunkOffsets.empty() ||
        track.sampleToChunk.empty()) {
      continue;
    }
    return track;
  }
  return std::nullopt;
}

std::vector<Mp4Sample> GpmdTrack::samples() const {
  std::vector<Mp4Sample> list;
  // The loop indexes sampleToChunk[0] and may call durations.back(), so neither may be empty.
  if (durations.empty() || sampleToChunk.empty()) return list;
  list.reserve(sizes.size());
  std::size_t entry = 0;
  std::uint64_t decodeTime = 0;
  // Chunks count from 1, like firstChunk. With entries {1, 3} and {4, 2}, chunks 1 to 3 hold three
  // samples each and later ones two.
  for (std::size_t chunk = 1; chunk <= chunkOffsets.size() && list.size() < sizes.size(); ++chunk) {
    while (entry + 1 < sampleToChunk.size() && sampleToChunk[entry + 1].firstChunk <= chunk) ++entry;
    std::uint64_t offset = chunkOffsets[chunk - 1];
    for (std::uint32_t i = 0; i < sampleToChunk[entry].samplesPerChunk && list.size() < sizes.size(); ++i) {
      const std::size_t index = list.size();
      // Samples beyond the duration table reuse its last duration.
      const std::uint32_t duration = index < durations.size() ? durations[index] : durations.back();
      list.push_back({offset, sizes[index], decodeTime, duration});
      // The offset restarts with each chunk while decodeTime runs on. A chunk at 1000 with sizes
      // 40 and 60 puts its samples at 1000 and 1040.
      offset += sizes[index];
      decodeTime += duration;
    }
  }
  return list;
}

}  // namespace quorvane::session_video
