/*
 * Gives the slate's two chirp directions their frequencies, renders a chirp as float samples under
 * a Hann window, and derives the slate's length from the chirp's.
 */
#include "core/features/video_sync/data/sync_chirp.h"

#include <cmath>
#include <numbers>

namespace quorvane::video_sync {

SyncChirp SyncChirp::defaultSlate(int sampleRate, SyncChirpDirection direction) {
  const bool up = direction == SyncChirpDirection::up;
  return SyncChirp{sampleRate, up ? 2000.0 : 5000.0, up ? 5000.0 : 2000.0, std::chrono::microseconds(600'000)};
}

int64_t SyncChirp::sampleCount() const {
  return std::llround(static_cast<double>(sampleRate) * static_cast<double>(duration.count()) / 1e6);
}

std::vector<float> SyncChirp::render(double phase) const {
  const int64_t n = std::max<int64_t>(sampleCount(), 0);
  std::vector<float> samples(static_cast<size_t>(n), 0.0f);
  // The sweep and the window both divide by n − 1, so a single sample would divide by zero; it
  // stays silent.
  if (n <= 1) return samples;
  const double rate = sampleRate;
  const double span = static_cast<double>(n - 1) / rate;
  const double sweep = (endHz - startHz) / span;
  constexpr double twoPi = 2.0 * std::numbers::pi;
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double window = 0.5 * (1.0 - std::cos(twoPi * static_cast<double>(i) / static_cast<double>(n - 1)));
    // The phase is the integral of startHz + sweep × t, hence the half before t².
    samples[i] = static_cast<float>(std::sin(twoPi * (startHz * t + sweep * 0.5 * t * t) + phase) * window);
  }
  return samples;
}

std::chrono::milliseconds SyncSlate::duration(int sampleRate) {
  const auto chirp = SyncChirp::defaultSlate(sampleRate).duration;
  // 2 × 600 + 400 = 1,600 ms, whatever the sample rate.
  return std::chrono::duration_cast<std::chrono::milliseconds>(2 * chirp + std::chrono::milliseconds(400));
}

}  // namespace quorvane::video_sync
