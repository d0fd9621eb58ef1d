/*
 * Measures how loud each side of a stereo recording is and derives the level correction that evens
 * them out, with the filter designs this and the rumble cut need. Samples pass through a high pass
 * and then a shelf, their squares are averaged per block, and the block powers pile up in the
 * meter over repeated calls. Loudness is read from that pool at the end, and the balance function
 * turns the two values into gains.
 */
#include "core/features/session_audio/domain/session_audio_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::session_audio {

namespace {

constexpr double kShelfHz = 1500.0;
constexpr double kHighPassHz = 150.0;
constexpr std::int64_t kLoudnessBlockMs = 400;
constexpr double kSilenceFloor = 1e-6;  // −60 dB
constexpr double kLoudnessPercentile = 0.9;

double angularFrequency(double hz, double sampleRate) { return 2.0 * std::numbers::pi * hz / sampleRate; }

// The weighted block powers of one channel: above the floor, the percentile, in dB.
std::optional<double> loudMoments(const std::vector<double>& blocks) {
  // Near-silent blocks are removed before ranking, so long pauses do not lower the result.
  std::vector<double> kept;
  kept.reserve(blocks.size());
  for (double power : blocks) {
    if (power > kSilenceFloor) kept.push_back(power);
  }
  if (kept.empty()) return std::nullopt;
  std::sort(kept.begin(), kept.end());
  // Nearest rank on a zero-based index: 10 kept blocks give 9 × 0.9 = 8.1, so index 8, and a
  // single block gives index 0.
  const auto index = static_cast<std::size_t>(std::llround(double(kept.size() - 1) * kLoudnessPercentile));
  return 10.0 * std::log10(kept[index]);
}

}  // namespace

SessionAudioBiquad SessionAudioBiquad::peaking(double centreHz, double gainDb, double octaves, double sampleRate) {
  const double w0 = angularFrequency(centreHz, sampleRate);
  // Dividing by 40 gives the square root of the amplitude gain, because the gain at the centre is
  // a squared: -21 dB gives about 0.299, squared 0.089.
  const double a = std::pow(10.0, gainDb / 40.0);
  // Divides by sin(w0), so the centre must lie strictly between 0 and half the sample rate.
  const double alpha = std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / std::sin(w0));
  const double a0 = 1.0 + alpha / a;
  return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w0) / a0,
          (1.0 - alpha / a) / a0};
}

SessionAudioBiquad SessionAudioBiquad::highShelf(double sampleRate) {
  const double w0 = angularFrequency(kShelfHz, sampleRate);
  // This is 4 dB divided by 40, as in peaking().
  const double a = std::pow(10.0, 0.1);
  const double alpha = std::sin(w0) / 2.0 * std::numbers::sqrt2;
  const double cosW0 = std::cos(w0);
  const double k = a + 1.0;
  const double m = (a - 1.0) * cosW0;
  const double s = 2.0 * std::sqrt(a) * alpha;
  const double a0 = k - m + s;
  return {a * (k + m + s) / a0, -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0) / a0, a * (k + m - s) / a0,
          2.0 * ((a - 1.0) - (a + 1.0) * cosW0) / a0, (k - m - s) / a0};
}

SessionAudioBiquad SessionAudioBiquad::highPass(double sampleRate) {
  const double w0 = angularFrequency(kHighPassHz, sampleRate);
  // Equals sin(w0) / (2Q) with Q = 1/√2, the Butterworth value.
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double cosW0 = std::cos(w0);
  const double a0 = 1.0 + alpha;
  return {(1.0 + cosW0) / 2.0 / a0, -(1.0 + cosW0) / a0, (1.0 + cosW0) / 2.0 / a0, -2.0 * cosW0 / a0,
          (1.0 - alpha) / a0};
}

SessionAudioRumbleCut::SessionAudioRumbleCut(double sampleRate)
    : stages_{SessionAudioBiquad::peaking(30.0, -21.0, 1.5, sampleRate),
              SessionAudioBiquad::peaking(55.0, -9.0, 1.3, sampleRate),
              SessionAudioBiquad::peaking(100.0, -3.0, 0.6, sampleRate)} {}

void SessionAudioChannelLoudnessMeter::addInterleaved(std::span<const float> samples, std::int64_t sampleRate) {
  // At 48,000 frames per second a block has 19,200 frames. Rates too low for one frame per block
  // leave here, before the division below.
  const std::int64_t block = sampleRate * kLoudnessBlockMs / 1000;
  if (block <= 0) return;
  const auto rate = double(sampleRate);
  SessionAudioBiquad leftHighPass = SessionAudioBiquad::highPass(rate);
  SessionAudioBiquad leftShelf = SessionAudioBiquad::highShelf(rate);
  SessionAudioBiquad rightHighPass = SessionAudioBiquad::highPass(rate);
  SessionAudioBiquad rightShelf = SessionAudioBiquad::highShelf(rate);
  // A NaN or infinity would stay in the filters' feedback state and spoil the rest of the window.
  auto finiteOrZero = [](float sample) { return std::isfinite(sample) ? double(sample) : 0.0; };
  // One second at 48,000 gives two whole blocks, of which one is kept; windows under 800 ms add
  // nothing.
  const auto blocks = std::int64_t(samples.size() / 2) / block;
  for (std::int64_t b = 0; b < blocks; ++b) {
    double left = 0.0;
    double right = 0.0;
    for (std::int64_t frame = b * block; frame < (b + 1) * block; ++frame) {
      const double l = leftShelf.process(leftHighPass.process(finiteOrZero(samples[2 * frame])));
      const double r = rightShelf.process(rightHighPass.process(finiteOrZero(samples[2 * frame + 1])));
      left += l * l;
      right += r * r;
    }
    if (b == 0) continue;  // the filters settle in the first block
    leftBlocks_.push_back(left / double(block));
    rightBlocks_.push_back(right / double(block));
  }
}

std::pair<std::optional<double>, std::optional<double>> SessionAudioChannelLoudnessMeter::loudness() const {
  return {loudMoments(leftBlocks_), loudMoments(rightBlocks_)};
}

std::optional<SessionAudioChannelLevels> sessionAudioBalancedChannelLevels(std::optional<double> leftLoudness,
                                                                           std::optional<double> rightLoudness) {
  if (!leftLoudness || !rightLoudness) return std::nullopt;
  // Loudness of -20.4 and -26.1 dB differs by 5.7, rounded to 6, so the left channel gets -6 dB.
  // The cap of 60 matches the lowest level a track accepts.
  const double difference = std::clamp(std::round(std::abs(*leftLoudness - *rightLoudness)), 0.0, 60.0);
  // A difference under half a dB answers zero gains, which is distinct from no answer.
  if (difference == 0.0) return SessionAudioChannelLevels{};
  if (*leftLoudness > *rightLoudness) return SessionAudioChannelLevels{-difference, 0.0};
  return SessionAudioChannelLevels{0.0, -difference};
}

}  // namespace quorvane::session_audio
