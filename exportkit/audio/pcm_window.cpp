/*
 * Converts times to frame positions in a stereo sample window and copies decoded chunks into it.
 * The arithmetic stays in 128-bit integers until the final rounding, so no floating-point error
 * creeps in.
 */
#include "exportkit/audio/pcm_window.h"

#include <algorithm>
#include <cstring>

namespace quorvane::exportkit {

namespace {

using Wide = __int128;

// numerator / denominator (denominator > 0) to the nearest integer, halves away from zero.
Wide roundedQuotient(Wide numerator, Wide denominator) {
  // Adding half the denominator before dividing rounds 5/2 to 3; the negative branch mirrors it to
  // -3.
  if (numerator >= 0) return (2 * numerator + denominator) / (2 * denominator);
  return -((-2 * numerator + denominator) / (2 * denominator));
}

std::int64_t clampToInt64(Wide value) {
  constexpr Wide lo = INT64_MIN, hi = INT64_MAX;
  return static_cast<std::int64_t>(std::clamp(value, lo, hi));
}

}  // namespace

std::int64_t pcmWindowFrames(std::int64_t durationUs, std::int64_t sampleRate) {
  if (durationUs <= 0 || sampleRate <= 0) return 0;
  const Wide product = Wide(durationUs) * sampleRate;
  // Rounds up so a partial frame is covered: 33,333 µs at 48,000 Hz is 1599.984, giving 1600.
  return clampToInt64((product + 999'999) / 1'000'000);
}

std::int64_t pcmChunkOffset(std::int64_t pts, std::int64_t timeBaseNum, std::int64_t timeBaseDen, std::int64_t startUs,
                            std::int64_t sampleRate) {
  // (pts·num/den − startUs/1e6) · rate = (pts·num·1e6 − startUs·den) · rate / (den·1e6)
  const Wide numerator = (Wide(pts) * timeBaseNum * 1'000'000 - Wide(startUs) * timeBaseDen) * sampleRate;
  // timeBaseDen must be positive for the rounding to hold.
  const Wide denominator = Wide(timeBaseDen) * 1'000'000;
  return clampToInt64(roundedQuotient(numerator, denominator));
}

void placeStereoFrames(std::span<float> window, std::int64_t offset, std::span<const float> chunk) {
  const std::int64_t frames = static_cast<std::int64_t>(window.size() / 2);
  const std::int64_t chunkFrames = static_cast<std::int64_t>(chunk.size() / 2);
  // Rejecting far-off chunks first also keeps the negation below from overflowing.
  if (offset >= frames || offset <= -chunkFrames) return;
  const std::int64_t first = std::max<std::int64_t>(0, -offset);
  // With 10 window frames, an 8-frame chunk at -3 copies its frames 3 to 7 into 0 to 4.
  const std::int64_t last = std::min(frames - offset, chunkFrames);
  if (last <= first) return;
  std::memcpy(window.data() + 2 * (offset + first), chunk.data() + 2 * first,
              static_cast<std::size_t>(last - first) * 2 * sizeof(float));
}

}  // namespace quorvane::exportkit
