#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorvane::video_sync {

// A window of a clip's mono sound to trace, copied to a worker.
struct ClipAudioAnalysisRequest {
  std::vector<float> samples{};
  std::int64_t sampleRate = 0;
  std::int64_t hopMs = 25;
};

// One value per hop: the peak level of the sound and the engine's dominant pitch in Hz (0 where none).
struct ClipAudioAnalysis {
  std::vector<float> levels{};
  std::vector<float> pitches{};
};

// Level and engine pitch (55–1,100 Hz, held to the previous frame's pitch when that is at least 55 % as strong)
// per hop of 1,024-sample frames. Pure; its caller runs it on a worker.
ClipAudioAnalysis analyzeClipAudio(const ClipAudioAnalysisRequest& request);

// The symmetric 1,024-point Hann window (both ends 0).
const std::array<double, 1024>& hannWindow();
// The vertex of the parabola through (-1, a), (0, b), (1, c), relative to the middle; 0 when flat or beyond ±1.
double parabolicPeakOffset(double a, double b, double c);
// Each non-zero value becomes the median of the non-zero values within two places of it, when there are three.
void medianFilterNonZero(std::vector<float>& values);

}  // namespace quorvane::video_sync
