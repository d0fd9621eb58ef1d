#pragma once

// Copies of clips the ffmpeg command line wrote, with boxes of their movie box rewritten: the headers that
// cost FFmpeg what they claim, in files that are real in every other respect.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/media_clips.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_files.h"

namespace quorvane::testing {

// 1 s of 64x48 H.264 picture at 30 frames a second and a 440 Hz AAC tone, the movie box after the media
// (ffmpeg's order), the video track first.
inline std::filesystem::path editablePlainClip(MediaClips& clips) {
  return clips.make("editable_plain.mp4",
                    {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                     "-c:a", "aac"});
}

// Where the video track of an edited clip holds the edit list: in place of the one in its edit box, or beside
// that one (the track's own list kept) in a second edit box, straight in the track, or in its media box.
enum class VideoEditsIn { edts, secondEdts, track, media };

// The plain clip with an edit list of `edits` entries in its video track, each showing the whole second of
// picture again (the shape that cost the proxy 2 GB at 200,000 entries).
inline std::filesystem::path clipWithRepeatingVideoEdits(MediaClips& clips, const std::string& name, std::uint32_t edits,
                                                         VideoEditsIn where = VideoEditsIn::edts) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  const std::string list = mp4::elst(std::vector<mp4::EditListEntry>(edits, mp4::EditListEntry{1000, 0}));  // 1 s from 0
  const std::string plain = readFileText(editablePlainClip(clips));
  const auto boxAt = [&](const std::vector<mp4::BoxStep>& path) {
    const mp4::FoundBox found = mp4::findBox(plain, path);
    return plain.substr(found.at, found.size);
  };
  const std::vector<mp4::BoxStep> edts{{"moov"}, {"trak"}, {"edts"}};
  const std::vector<mp4::BoxStep> mdhd{{"moov"}, {"trak"}, {"mdia"}, {"mdhd"}};
  std::string edited;
  switch (where) {
    case VideoEditsIn::edts: edited = mp4::withBoxReplaced(plain, {{"moov"}, {"trak"}, {"edts"}, {"elst"}}, list); break;
    case VideoEditsIn::secondEdts: edited = mp4::withBoxReplaced(plain, edts, boxAt(edts) + mp4::box("edts", list)); break;
    case VideoEditsIn::track: edited = mp4::withBoxReplaced(plain, edts, boxAt(edts) + list); break;
    case VideoEditsIn::media: edited = mp4::withBoxReplaced(plain, mdhd, boxAt(mdhd) + list); break;
  }
  writeFileText(file, edited);
  return file;
}

// The plain clip with its video track's sample tables emptied: the track still describes its codec and its
// length, but lists no sample (FFmpeg then gives the track's timescale as its frame rate).
inline std::filesystem::path clipWithoutVideoSamples(MediaClips& clips, const std::string& name) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  using mp4::be32;
  using mp4::fullBox;
  std::string bytes = readFileText(editablePlainClip(clips));
  const auto table = [](const char* type) -> std::vector<mp4::BoxStep> {
    return {{"moov"}, {"trak"}, {"mdia"}, {"minf"}, {"stbl"}, {type}};
  };
  for (const char* type : {"stts", "stss", "stsc", "stco"}) bytes = mp4::withBoxReplaced(bytes, table(type), fullBox(type, 0, be32(0)));
  bytes = mp4::withBoxReplaced(bytes, table("stsz"), fullBox("stsz", 0, be32(0) + be32(0)));
  writeFileText(file, bytes);
  return file;
}

// The plain clip with its video track's size table rewritten to `samples` samples of one byte each: every
// sample lies inside the media, and none decodes.
inline std::filesystem::path clipWithOneByteVideoSamples(MediaClips& clips, const std::string& name, std::uint32_t samples) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  using mp4::be32;
  writeFileText(file, mp4::withBoxReplaced(readFileText(editablePlainClip(clips)),
                                           {{"moov"}, {"trak"}, {"mdia"}, {"minf"}, {"stbl"}, {"stsz"}},
                                           mp4::fullBox("stsz", 0, be32(1) + be32(samples))));
  return file;
}

// A copy of `source` (the movie box after the media) with the bytes from `from` to `to` of its media (fractions of
// the media box's payload) set to zero, as a failing card leaves a stretch of a file.
inline std::filesystem::path clipWithZeroedMedia(MediaClips& clips, const std::string& name,
                                                 const std::filesystem::path& source, double from, double to) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  std::string bytes = readFileText(source);
  const mp4::FoundBox mdat = mp4::findBox(bytes, {{"mdat"}});
  const std::size_t payload = mdat.size - 8;
  const auto at = [&](double fraction) { return mdat.at + 8 + static_cast<std::size_t>(fraction * static_cast<double>(payload)); };
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at(from)), bytes.begin() + static_cast<std::ptrdiff_t>(at(to)), '\0');
  writeFileText(file, bytes);
  return file;
}

namespace detail {
inline std::uint32_t be32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
}  // namespace detail

// Where the noise of a garbled sample begins: after each NAL unit's length and its first kept bytes, or after
// the sample's first four bytes and kept bytes (the lengths of its later units, the headers of all, are noise).
enum class GarbledFrom { eachUnit, sampleStart };

// A copy of `source` (H.264 in the movie box's first track, 32-bit chunk offsets) whose first `fraction` of video
// samples are garbled from a fixed seed: each NAL unit keeps its 4-byte length and its first `keptBytes` (the
// unit's header and the start of a slice header), and every byte after them is noise. The decoder still takes
// each sample for a picture and conceals what it cannot read: a clip that plays as grey for most of its length.
inline std::filesystem::path clipWithGarbledVideoSamples(MediaClips& clips, const std::string& name,
                                                         const std::filesystem::path& source, double fraction,
                                                         std::size_t keptBytes = 8,
                                                         GarbledFrom from = GarbledFrom::eachUnit) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  using detail::be32At;
  std::string bytes = readFileText(source);
  const auto table = [&](const char* type) {
    return mp4::findBox(bytes, {{"moov"}, {"trak"}, {"mdia"}, {"minf"}, {"stbl"}, {type}}).at + 12;  // past the full box header
  };
  const std::size_t stsz = table("stsz"), stco = table("stco"), stsc = table("stsc");
  const std::uint32_t samples = be32At(bytes, stsz + 4);
  const std::uint32_t chunks = be32At(bytes, stco);
  const std::uint32_t runs = be32At(bytes, stsc);
  std::vector<std::size_t> offsets;
  for (std::uint32_t chunk = 0; chunk < chunks && offsets.size() < samples; ++chunk) {
    std::uint32_t perChunk = 0;
    for (std::uint32_t run = 0; run < runs && be32At(bytes, stsc + 4 + run * 12) <= chunk + 1; ++run) {
      perChunk = be32At(bytes, stsc + 8 + run * 12);
    }
    std::size_t at = be32At(bytes, stco + 4 + chunk * 4);
    for (std::uint32_t k = 0; k < perChunk && offsets.size() < samples; ++k) {
      offsets.push_back(at);
      at += be32At(bytes, stsz + 8 + offsets.size() * 4 - 4);
    }
  }
  // The engine's raw output only: the standard distributions differ between libraries.
  std::mt19937 noise(7);
  const auto garbled = static_cast<std::size_t>(fraction * static_cast<double>(offsets.size()));
  for (std::size_t i = 0; i < garbled; ++i) {
    const std::size_t end = offsets[i] + be32At(bytes, stsz + 8 + i * 4);
    if (from == GarbledFrom::sampleStart) {
      for (std::size_t at = offsets[i] + 4 + keptBytes; at < end; ++at) bytes[at] = static_cast<char>(noise());
      continue;
    }
    for (std::size_t unit = offsets[i]; unit + 4 <= end;) {
      const std::size_t unitEnd = std::min<std::size_t>(end, unit + 4 + be32At(bytes, unit));
      for (std::size_t at = unit + 4 + keptBytes; at < unitEnd; ++at) bytes[at] = static_cast<char>(noise());
      unit = unitEnd;
    }
  }
  writeFileText(file, bytes);
  return file;
}

// A copy of `source` (the movie box after the media) whose first track is followed by `copies` copies of itself,
// each with its own track number and the same samples: a file of a few megabytes that lists a thousand tracks.
inline std::filesystem::path clipWithCopiedFirstTrack(MediaClips& clips, const std::string& name,
                                                      const std::filesystem::path& source, std::uint32_t copies) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  const std::string bytes = readFileText(source);
  const mp4::FoundBox trak = mp4::findBox(bytes, {{"moov"}, {"trak"}});
  const mp4::FoundBox tkhd = mp4::findBox(bytes, {{"moov"}, {"trak"}, {"tkhd"}});
  const std::string original = bytes.substr(trak.at, trak.size);
  // The track number follows the version, the flags and two times of 4 bytes (version 0) or 8 (version 1).
  const std::size_t idAt = tkhd.at - trak.at + (bytes[tkhd.at + 8] == 1 ? 28 : 20);
  std::uint32_t nextId = 1000;
  std::string tracks = original;
  for (std::uint32_t i = 0; i < copies; ++i) {
    std::string copy = original;
    copy.replace(idAt, 4, mp4::be32(nextId++));
    tracks += copy;
  }
  writeFileText(file, mp4::withBoxReplaced(bytes, {{"moov"}, {"trak"}}, tracks));
  return file;
}

}  // namespace quorvane::testing
