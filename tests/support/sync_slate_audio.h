/*
 * Makes test audio holding sync slates in two ways: mixed into a sample buffer, or as an
 * expression that ffmpeg evaluates. Both take chirp directions from the same kind lookup and use
 * the same sweep and window, so a change to one waveform must be repeated in the other. The noise
 * generator supplies a buffer to mix slates into.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::testing {

// Sync slates written from their description, independently of the product's chirp code: two 600 ms
// Hann-windowed linear sweeps between 2 kHz and 5 kHz, the second starting 1 s after the first. Chirp
// directions per kind: legacy up-up, arm up-down, start down-up, stop down-down.
struct SlateShape {
  bool firstRises = true;
  bool secondRises = true;
};

inline SlateShape slateShapeOf(std::string_view kind) {
  if (kind == "arm") return {true, false};
  if (kind == "start") return {false, true};
  if (kind == "stop") return {false, false};
  // Every other kind, a misspelt one included, falls through to up-up without an error.
  return {true, true};
}

inline void addSyncChirp(std::vector<float>& audio, int rate, std::int64_t start, bool rising, double amplitude) {
  const auto n = static_cast<std::int64_t>(std::lround(rate * 0.6));
  const double f0 = rising ? 2'000 : 5'000;
  const double f1 = rising ? 5'000 : 2'000;
  // Time from first to last sample, not n / rate, so the sweep reaches f1 exactly on the last
  // sample, where the window returns to zero.
  const double seconds = static_cast<double>(n - 1) / rate;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto at = start + i;
    // Samples outside the buffer are dropped and the buffer never grows; a chirp starting before 0
    // enters partway through its sweep.
    if (at < 0 || at >= static_cast<std::int64_t>(audio.size())) continue;
    const double t = static_cast<double>(i) / rate;
    // Phase is the integral of the linearly changing frequency, hence the division by 2; without
    // it the sweep would cover twice the span.
    const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) / seconds * t * t / 2);
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    audio[static_cast<size_t>(at)] += static_cast<float>(amplitude * hann * std::sin(phase));
  }
}

inline void addSyncSlate(std::vector<float>& audio, int rate, std::int64_t start, std::string_view kind,
                         double amplitude = 0.5) {
  const auto shape = slateShapeOf(kind);
  addSyncChirp(audio, rate, start, shape.firstRises, amplitude);
  // Adding rate moves on one second: at 48000 Hz the first chirp lasts 28800 samples, leaving
  // 19200 untouched before the second.
  addSyncChirp(audio, rate, start + rate, shape.secondRises, amplitude);
}

inline std::vector<float> whiteNoise(int rate, double seconds, float amplitude, unsigned seed = 11) {
  std::mt19937 generator(seed);
  // The amplitude is the standard deviation, not a peak, so single samples can exceed it.
  std::normal_distribution<float> distribution(0.0f, amplitude);
  std::vector<float> audio(static_cast<size_t>(rate * seconds));
  for (auto& sample : audio) sample = distribution(generator);
  return audio;
}

// An ffmpeg aevalsrc expression (variable t in seconds) that plays the given slates (start second, kind).
inline std::string aevalsrcSlates(const std::vector<std::pair<double, std::string>>& slates, double amplitude) {
  const auto chirp = [&](double at, bool rising) {
    const double f0 = rising ? 2'000 : 5'000;
    // Half the sweep rate, the factor of u squared in the phase: 3000 / 1.2 = 2500 when rising,
    // -2500 when falling.
    const double sweep = ((rising ? 5'000.0 : 2'000.0) - f0) / (2 * 0.6);
    const std::string u = "(t-" + std::to_string(at) + ")";
    return "between(t," + std::to_string(at) + "," + std::to_string(at + 0.6) + ")*" + std::to_string(amplitude) +
           "*0.5*(1-cos(2*PI*" + u + "/0.6))*sin(2*PI*(" + std::to_string(f0) + "*" + u + "+" +
           std::to_string(sweep) + "*" + u + "*" + u + "))";
  };
  // The leading zero lets each chirp be appended with a plus and keeps the expression valid for an
  // empty list.
  std::string expression = "0";
  for (const auto& [at, kind] : slates) {
    const auto shape = slateShapeOf(kind);
    expression += "+" + chirp(at, shape.firstRises) + "+" + chirp(at + 1.0, shape.secondRises);
  }
  return expression;
}

}  // namespace quorvane::testing
