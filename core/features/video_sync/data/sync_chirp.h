#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace quorvane::video_sync {

// Which way a chirp sweeps: up (rising frequency) or down. Walked in this order where both are.
enum class SyncChirpDirection { up, down };

inline constexpr SyncChirpDirection kSyncChirpDirections[] = {SyncChirpDirection::up, SyncChirpDirection::down};

// A Hann-windowed linear frequency sweep as played by a sync slate.
struct SyncChirp {
  int sampleRate = 0;
  double startHz = 0;
  double endHz = 0;
  std::chrono::microseconds duration{600'000};

  // 2 kHz to 5 kHz (up) or 5 kHz to 2 kHz (down), 600 ms long.
  static SyncChirp defaultSlate(int sampleRate, SyncChirpDirection direction = SyncChirpDirection::up);

  // sampleRate × duration, rounded half away from zero.
  int64_t sampleCount() const;

  // The chirp at the given start phase (radians); reaches endHz exactly at the last sample.
  std::vector<float> render(double phase) const;
};

// A slate: two default chirps with 400 ms between them.
struct SyncSlate {
  static std::chrono::milliseconds duration(int sampleRate);
};

}  // namespace quorvane::video_sync
