#pragma once

// Copies of clips the ffmpeg command line wrote, with boxes of their movie box rewritten: the headers that
// cost FFmpeg what they claim, in files that are real in every other respect.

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

// The plain clip with its video track's edit list replaced by `edits` entries, each showing the whole second
// of picture again (the shape that cost the proxy 2 GB at 200,000 entries).
inline std::filesystem::path clipWithRepeatingVideoEdits(MediaClips& clips, const std::string& name, std::uint32_t edits) {
  const std::filesystem::path file = clips.folder() / name;
  if (std::filesystem::exists(file)) return file;
  const std::vector<mp4::EditListEntry> entries(edits, mp4::EditListEntry{1000, 0});  // 1 s of 1000 ticks from 0
  writeFileText(file, mp4::withBoxReplaced(readFileText(editablePlainClip(clips)),
                                           {{"moov"}, {"trak"}, {"edts"}, {"elst"}}, mp4::elst(entries)));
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

}  // namespace quorvane::testing
