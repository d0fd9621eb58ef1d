#pragma once

#include <filesystem>

namespace quorvane::testing {

// What a generated clip holds besides its 2 s of 160x90 H.264 picture at 30 frames a second.
struct GeneratedClipOptions {
  bool withAudio = true;  // a 2 s AAC sine tone
  bool rotate90 = false;  // a 90° display rotation in the container
};

// Writes an MP4 clip with the ffmpeg command line (creating its folder); fails the running test when
// ffmpeg fails.
void makeGeneratedVideoClip(const std::filesystem::path& file, GeneratedClipOptions options = {});

}  // namespace quorvane::testing
