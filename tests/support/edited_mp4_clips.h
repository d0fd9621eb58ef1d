#pragma once

// Copies of clips the ffmpeg command line wrote, with boxes of their movie box rewritten: the headers that
// cost FFmpeg what they claim, in files that are real in every other respect.

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

}  // namespace quorvane::testing
