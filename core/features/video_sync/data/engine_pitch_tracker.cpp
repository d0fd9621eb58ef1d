/*
 * Traces loudness and dominant tone of a mono clip, one value of each per hop. analyzeClipAudio
 * takes peak levels from the raw samples, then windows overlapping or adjacent frames, transforms
 * them with Fft::forward and picks the strongest bin in the pitch band. Frames have to run in time
 * order, because an accepted pitch steers the choice in the next frame. The chosen bin is refined
 * between its neighbours, and the finished list is median-smoothed with its gaps left at 0.
 */
#include "core/features/video_sync/data/engine_pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/features/video_sync/data/fft.h"

namespace quorvane::video_sync {

namespace {

constexpr std::size_t kPitchFrame = 1024;
constexpr std::size_t kPitchMinFrameSamples = 512;
constexpr double kPitchLowHz = 55;
constexpr double kPitchHighHz = 1'100;
constexpr double kPitchContinuityShare = 0.55;
constexpr double kPitchPeakOverMean = 4;

}  // namespace

const std::array<double, 1024>& hannWindow() {
  static const std::array<double, 1024> window = [] {
    std::array<double, 1024> w{};
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 1023.0);
    return w;
  }();
  return window;
}

// For (1, 3, 2), d is -3 and the offset is 0.5 * -1 / -3, about 0.17 of a bin towards the larger
// neighbour.
double parabolicPeakOffset(double a, double b, double c) {
  const double d = a - 2 * b + c;
  if (std::abs(d) <= 1e-12) return 0;
  const double t = 0.5 * (a - c) / d;
  return std::abs(t) <= 1 ? t : 0;
}

void medianFilterNonZero(std::vector<float>& values) {
  // Medians read from this copy, so a value already replaced never feeds the next one.
  const std::vector<float> copy = values;
  const auto n = static_cast<std::ptrdiff_t>(copy.size());
  std::vector<float> gathered;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (copy[i] == 0) continue;
    gathered.clear();
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - 2); j <= std::min(n - 1, i + 2); ++j) {
      if (copy[j] != 0) gathered.push_back(copy[j]);
    }
    if (gathered.size() < 3) continue;
    std::sort(gathered.begin(), gathered.end());
    // An even count takes the upper middle: 100, 110, 120, 130 gives 120.
    values[i] = gathered[gathered.size() / 2];
  }
}

ClipAudioAnalysis analyzeClipAudio(const ClipAudioAnalysisRequest& request) {
  const auto& x = request.samples;
  const std::size_t hop = static_cast<std::size_t>(std::max<std::int64_t>(request.sampleRate * request.hopMs / 1000, 1));
  // Rounded up so a partial last hop still gets a level; it also keeps each frame's start below
  // x.size(), so the unsigned subtraction further down cannot wrap.
  const std::size_t frames = (x.size() + hop - 1) / hop;
  ClipAudioAnalysis out{std::vector<float>(frames, 0), std::vector<float>(frames, 0)};
  if (frames == 0) return out;
  for (std::size_t i = 0; i < x.size(); ++i) out.levels[i / hop] = std::max(out.levels[i / hop], std::abs(x[i]));

  const auto& window = hannWindow();
  const double binHz = static_cast<double>(request.sampleRate) / kPitchFrame;
  // At 8,000 Hz a bin is 7.8125 Hz wide, so the band runs from bin 7 to bin 141. Bin 0, the
  // constant part, is kept out.
  const auto lo = static_cast<std::ptrdiff_t>(std::max(std::floor(kPitchLowHz / binHz), 1.0));
  const auto hi = static_cast<std::ptrdiff_t>(std::min(std::ceil(kPitchHighHz / binHz), static_cast<double>(kPitchFrame / 2 - 1)));
  if (lo >= hi) return out;
  std::vector<double> re(kPitchFrame), im(kPitchFrame), mag(kPitchFrame);
  double previous = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t start = i * hop;
    const std::size_t m = std::min(kPitchFrame, x.size() - start);
    // A tail too short to analyse reports no pitch and also breaks the continuity chain.
    if (m < kPitchMinFrameSamples) {
      previous = 0;
      continue;
    }
    for (std::size_t j = 0; j < kPitchFrame; ++j) {
      re[j] = j < m ? x[start + j] * window[j] : 0;
      im[j] = 0;
    }
    Fft::forward(re, im);
    std::ptrdiff_t best = lo;
    double bestMag = -1, sum = 0;
    for (std::ptrdiff_t k = lo; k <= hi; ++k) {
      mag[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
      sum += mag[k];
      if (mag[k] > bestMag) {
        bestMag = mag[k];
        best = k;
      }
    }
    const double mean = sum / static_cast<double>(hi - lo + 1);
    if (previous > 0) {
      const auto c = static_cast<std::ptrdiff_t>(std::llround(previous / binHz));
      // The search spans 12 % either side and at least two bins: a previous pitch at bin 40 looks
      // at bins 35 to 45.
      const auto r = std::max<std::ptrdiff_t>(std::llround(c * 0.12), 2);
      std::ptrdiff_t near = -1;
      double nearMag = -1;
      for (std::ptrdiff_t k = std::max(c - r, lo); k <= std::min(c + r, hi); ++k) {
        if (mag[k] > nearMag) {
          nearMag = mag[k];
          near = k;
        }
      }
      if (near >= 0 && nearMag >= kPitchContinuityShare * bestMag) {
        best = near;
        bestMag = nearMag;
      }
    }
    // The peak has to stand out from the band's average, also after a switch to the nearby bin.
    // Silence has a mean of 0 and fails here.
    if (mean > 0 && bestMag >= kPitchPeakOverMean * mean) {
      double refined = static_cast<double>(best);
      if (best > lo && best < hi) refined += parabolicPeakOffset(mag[best - 1], bestMag, mag[best + 1]);
      previous = refined * binHz;
      out.pitches[i] = static_cast<float>(previous);
    } else {
      previous = 0;
    }
  }
  medianFilterNonZero(out.pitches);
  return out;
}

}  // namespace quorvane::video_sync
