#pragma once

#include <cstdint>
#include <vector>

namespace quorvane::session_audio {

// A decoded mono audio window that the automatic sync detectors read; an empty window has no samples.
struct VideoAudioWindow {
  std::vector<float> samples;
  std::int64_t sampleRate = 0;
  std::int64_t startMs = 0;

  bool isEmpty() const { return samples.empty(); }
};

}  // namespace quorvane::session_audio
