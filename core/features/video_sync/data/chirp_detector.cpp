/*
 * Finds where chirp references occur in audio by correlating through FFTs and scoring the peaks
 * against the rest of the trace. computeCorrelations makes one trace per reference,
 * combineCorrelations can add two of them into a trace for a spaced pair, and the detect methods
 * pick candidate lags, score each and refine its position. Each trace carries its energy, which
 * both the candidate floor and the score read, so it has to be recomputed whenever the values or
 * the last lag change. SlateReferenceBank renders the references and the sample counts that go
 * with them.
 */
#include "core/features/video_sync/data/chirp_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/features/video_sync/data/fft.h"

namespace quorvane::video_sync {
namespace {

// The score of a peak with no measurable energy outside its window; finite, so it can still be
// compared and sorted.
constexpr double kLargestReal = std::numeric_limits<double>::max();

// Entry by entry X = A × conj(R), into (outRe, outIm).
void multiplyByConjugate(const std::vector<double>& aRe, const std::vector<double>& aIm,
                         const ChirpReferenceSpectra::Spectrum& r, std::vector<double>& outRe,
                         std::vector<double>& outIm) {
  const size_t n = aRe.size();
  for (size_t i = 0; i < n; ++i) {
    // Conjugating the reference makes the inverse transform a correlation, indexed by lag, rather
    // than a convolution. For A = 1+2i and R = 3+4i the result is 11+2i. The outputs must already
    // hold n entries.
    outRe[i] = aRe[i] * r.re[i] + aIm[i] * r.im[i];
    outIm[i] = aIm[i] * r.re[i] - aRe[i] * r.im[i];
  }
}

}  // namespace

// The caller must keep the reference's storage alive and unchanged as long as the cache is used,
// because a different reference at the same address and length would get the old spectrum. The
// size must be at least the reference length. Returned references survive later insertions, since
// map nodes do not move; correlateInBlocks relies on that.
const ChirpReferenceSpectra::Spectrum& ChirpReferenceSpectra::spectrumOf(std::span<const float> reference,
                                                                         int64_t size) {
  const auto key = std::make_tuple(reference.data(), reference.size(), size);
  auto found = spectra_.find(key);
  if (found != spectra_.end()) return found->second;
  Spectrum spectrum{std::vector<double>(static_cast<size_t>(size), 0.0),
                    std::vector<double>(static_cast<size_t>(size), 0.0)};
  std::copy(reference.begin(), reference.end(), spectrum.re.begin());
  Fft::forward(spectrum.re, spectrum.im);
  return spectra_.emplace(key, std::move(spectrum)).first->second;
}

double ChirpDetector::energy(const std::vector<double>& correlation, int64_t lastLag) {
  double sum = 0;
  // Stops at lastLag because a directly computed trace is as long as its transform, and the
  // entries beyond are not lags where the reference fits in the audio.
  for (int64_t k = 0; k <= lastLag; ++k) sum += correlation[k] * correlation[k];
  return sum;
}

// One unusable reference rejects the whole call. Long audio with a short reference goes to the
// block method after the loop, the rest is transformed whole; each trace is stored by its
// reference's index, so the output order does not depend on the method.
std::optional<std::vector<ChirpCorrelation>> ChirpDetector::computeCorrelations(
    std::span<const float> audio, int sampleRate, ChirpReferenceSpectra* spectra,
    const std::vector<std::span<const float>>& references) {
  const auto n = static_cast<int64_t>(audio.size());
  if (sampleRate <= 0) return std::nullopt;
  for (const auto& reference : references) {
    if (reference.empty() || static_cast<int64_t>(reference.size()) > n) return std::nullopt;
  }
  ChirpReferenceSpectra ownSpectra;
  ChirpReferenceSpectra& cache = spectra != nullptr ? *spectra : ownSpectra;

  std::vector<std::optional<CorrelationSearch>> traces(references.size());
  // References for the block method, grouped by length in order of first appearance.
  std::vector<std::pair<int64_t, std::vector<size_t>>> blockGroups;
  std::map<int64_t, std::pair<std::vector<double>, std::vector<double>>> audioSpectra;
  std::vector<double> xRe;
  std::vector<double> xIm;
  for (size_t i = 0; i < references.size(); ++i) {
    const auto m = static_cast<int64_t>(references[i].size());
    // Room for audio and reference together keeps the circular correlation from wrapping into the
    // wanted lags. For 48000 and 4800 samples the size is 65536, which is still done whole; 480000
    // and 4800 need 524288 and go to blocks.
    const int64_t size = Fft::nextPowerOfTwo(n + m);
    // Capping the reference at half a block leaves at least 32769 usable lags per block, so each
    // transform makes good progress.
    if (size > kBlockSize && m <= kBlockSize / 2) {
      auto group = std::find_if(blockGroups.begin(), blockGroups.end(), [&](const auto& g) { return g.first == m; });
      if (group == blockGroups.end()) {
        blockGroups.emplace_back(m, std::vector<size_t>{i});
      } else {
        group->second.push_back(i);
      }
      continue;
    }
    // References that need the same transform size share one audio spectrum.
    auto audioSpectrum = audioSpectra.find(size);
    if (audioSpectrum == audioSpectra.end()) {
      std::vector<double> re(static_cast<size_t>(size), 0.0);
      std::vector<double> im(static_cast<size_t>(size), 0.0);
      std::copy(audio.begin(), audio.end(), re.begin());
      Fft::forward(re, im);
      audioSpectrum = audioSpectra.emplace(size, std::make_pair(std::move(re), std::move(im))).first;
    }
    const auto& reference = cache.spectrumOf(references[i], size);
    xRe.assign(static_cast<size_t>(size), 0.0);
    xIm.assign(static_cast<size_t>(size), 0.0);
    multiplyByConjugate(audioSpectrum->second.first, audioSpectrum->second.second, reference, xRe, xIm);
    Fft::inverse(xRe, xIm);
    // Copies xRe, as the buffer is reused for the next reference. The energy starts at 0 and is
    // filled in on the next line.
    CorrelationSearch search{xRe, 0, n - m, m, sampleRate, audio};
    search.energy = energy(search.correlation, search.lastLag);
    traces[i] = std::move(search);
  }
  for (const auto& [m, indices] : blockGroups) {
    std::vector<std::span<const float>> group;
    for (size_t index : indices) group.push_back(references[index]);
    auto blockTraces = correlateInBlocks(audio, group, cache);
    for (size_t j = 0; j < indices.size(); ++j) {
      CorrelationSearch search{std::move(blockTraces[j]), 0, n - m, m, sampleRate, audio};
      search.energy = energy(search.correlation, search.lastLag);
      traces[indices[j]] = std::move(search);
    }
  }
  std::vector<ChirpCorrelation> result;
  result.reserve(traces.size());
  // Each slot is filled by now, either in the loop or through its block group, so the dereference
  // holds.
  for (auto& trace : traces) result.emplace_back(std::move(*trace));
  return result;
}

// The references must be non-empty, of one length and no longer than the audio or a block: the
// length of the first one sizes the traces and the step for all.
std::vector<std::vector<double>> ChirpDetector::correlateInBlocks(
    std::span<const float> audio, const std::vector<std::span<const float>>& references,
    ChirpReferenceSpectra& spectra) {
  const auto n = static_cast<int64_t>(audio.size());
  const auto m = static_cast<int64_t>(references.front().size());
  // A lag is valid only while the whole reference fits in the block without wrapping. With 4800
  // samples that is lags 0 to 60736, or 60737 per block.
  const int64_t validLags = kBlockSize + 1 - m;
  std::vector<std::vector<double>> traces;
  std::vector<const ChirpReferenceSpectra::Spectrum*> referenceSpectra;
  for (const auto& reference : references) {
    traces.emplace_back(static_cast<size_t>(n - m + 1), 0.0);
    referenceSpectra.push_back(&spectra.spectrumOf(reference, kBlockSize));
  }
  std::vector<double> aRe(kBlockSize);
  std::vector<double> aIm(kBlockSize);
  std::vector<double> xRe(kBlockSize);
  std::vector<double> xIm(kBlockSize);
  // Stepping by the valid lags makes neighbouring blocks overlap by m − 1 samples, so the traces
  // have no gap and no lag is written twice.
  for (int64_t b = 0; b <= n - m; b += validLags) {
    const int64_t count = std::min(kBlockSize, n - b);
    std::fill(aRe.begin(), aRe.end(), 0.0);
    std::fill(aIm.begin(), aIm.end(), 0.0);
    std::copy(audio.begin() + b, audio.begin() + b + count, aRe.begin());
    Fft::forward(aRe, aIm);
    // Trims the last block to the trace. For 100000 audio samples and m = 4800, the first block
    // writes 60737 lags and the second 34464, together the 95201 of the trace.
    const int64_t keep = std::min(validLags, n - m - b + 1);
    for (size_t r = 0; r < references.size(); ++r) {
      multiplyByConjugate(aRe, aIm, *referenceSpectra[r], xRe, xIm);
      Fft::inverse(xRe, xIm);
      std::copy(xRe.begin(), xRe.begin() + keep, traces[r].begin() + b);
    }
  }
  return traces;
}

// The result again satisfies last lag plus reference length = audio length, so it can itself be
// combined further. Mismatched traces and a negative offset throw, whereas a template that is
// merely too long returns nothing.
std::optional<ChirpCorrelation> ChirpDetector::combineCorrelations(const ChirpCorrelation& first,
                                                                   const ChirpCorrelation& second,
                                                                   int64_t secondReferenceOffsetSamples) {
  const int64_t o = secondReferenceOffsetSamples;
  if (o < 0) {
    throw ChirpArgumentError("Invalid argument (secondReferenceOffsetSamples): must not be negative: " +
                             std::to_string(o));
  }
  const auto& a = first.search();
  const auto& c = second.search();
  // Last lag plus reference length is the audio length, so the final test checks that both traces
  // describe the same extent.
  if (!a.sameAudioAs(c) || a.sampleRate != c.sampleRate ||
      a.lastLag + a.referenceLength != c.lastLag + c.referenceLength) {
    throw ChirpArgumentError("Correlation traces must use the same audio and sample rate.");
  }
  // The template reaches to whichever reference ends later. Two of 4800 samples, the second 24000
  // later, span 28800; in 480000 samples the last lag becomes 451200.
  const int64_t span = std::max(a.referenceLength, o + c.referenceLength);
  const int64_t lastLag = a.lastLag + a.referenceLength - span;
  if (lastLag < 0 || lastLag > a.lastLag || lastLag + o > c.lastLag) return std::nullopt;
  std::vector<double> values(static_cast<size_t>(lastLag + 1));
  // Values are added with their sign, so two matches of the same polarity reinforce each other and
  // opposite ones cancel.
  for (int64_t i = 0; i <= lastLag; ++i) values[i] = a.correlation[i] + c.correlation[i + o];
  CorrelationSearch combined{std::move(values), 0, lastLag, span, a.sampleRate, a.audio};
  combined.energy = energy(combined.correlation, lastLag);
  return ChirpCorrelation(std::move(combined));
}

std::vector<ChirpDetectionResult> ChirpDetector::detectAllFromCorrelation(
    const ChirpCorrelation& trace, int maxCount, std::optional<int64_t> minimumPeakSeparationSamples) const {
  if (maxCount <= 0) return {};
  return detectAllFromSearch(trace.search(), maxCount, minimumPeakSeparationSamples);
}

std::vector<ChirpDetectionResult> ChirpDetector::detectAllFromSearch(const CorrelationSearch& search, int maxCount,
                                                                     std::optional<int64_t> minimumSeparation) const {
  std::vector<ChirpDetectionResult> retained;
  if (maxCount <= 0) return retained;
  const int64_t separation = minimumSeparation.value_or(search.referenceLength);
  // Asks for eight times as many candidates as wanted, because some will fail the score. They
  // arrive strongest first, so the loop stops with the strongest that pass, and the sort below
  // then puts them in time order.
  for (int64_t peak : candidatePeaks(search, 8 * maxCount, separation)) {
    auto result = resultForPeak(search, peak);
    if (!result.detected) continue;
    retained.push_back(result);
    if (static_cast<int>(retained.size()) >= maxCount) break;
  }
  std::stable_sort(retained.begin(), retained.end(),
                   [](const auto& a, const auto& b) { return a.peakSample < b.peakSample; });
  return retained;
}

std::vector<int64_t> ChirpDetector::candidatePeaks(const CorrelationSearch& search, int limit,
                                                   int64_t separation) const {
  const int64_t lastLag = search.lastLag;
  const auto& correlation = search.correlation;
  auto y = [&](int64_t k) { return std::abs(correlation[k]); };
  const double rms = std::sqrt(search.energy / static_cast<double>(lastLag + 1));
  // Half the threshold, since this rms still includes the peaks themselves while the final score
  // leaves the peak's surroundings out. With threshold 8 and rms 0.5 the floor is 2.
  const double floor = rms * threshold_ * 0.5;
  std::vector<int64_t> candidates;
  for (int64_t k = 0; k <= lastLag; ++k) {
    const double v = y(k);
    // The negated comparisons also reject NaN, and v > 0 drops silent lags when the floor is 0.
    if (!std::isfinite(v) || !(v > 0) || !(v >= floor)) continue;
    // Equal neighbours pass, so a flat top yields several candidates; the spacing step below thins
    // them out when the separation is above 1.
    if (k > 0 && !(v >= y(k - 1))) continue;
    if (k < lastLag && !(v >= y(k + 1))) continue;
    candidates.push_back(k);
  }
  if (candidates.empty()) {
    // Fallback: the strongest lag alone, whatever the floor.
    int64_t best = -1;
    double bestValue = 0;
    for (int64_t k = 0; k <= lastLag; ++k) {
      if (y(k) > bestValue) {
        bestValue = y(k);
        best = k;
      }
    }
    // Reached when no lag is above zero, as in a silent trace.
    if (best < 0) return {};
    return {best};
  }
  // Strongest first, so that the spacing pass drops the weaker of two close peaks; the stable sort
  // puts the earlier lag first on a tie.
  std::stable_sort(candidates.begin(), candidates.end(), [&](int64_t a, int64_t b) { return y(a) > y(b); });
  const int64_t minimumGap = std::max<int64_t>(separation, 0);
  std::vector<int64_t> retained;
  for (int64_t candidate : candidates) {
    if (static_cast<int>(retained.size()) >= limit) break;
    // Only kept peaks block others. With separation 100 and strengths 9, 7 and 6 at lags 1000,
    // 1050 and 1120, 1050 is dropped and 1120 stays.
    const bool tooClose = std::any_of(retained.begin(), retained.end(),
                                      [&](int64_t kept) { return std::abs(kept - candidate) < minimumGap; });
    if (!tooClose) retained.push_back(candidate);
  }
  return retained;
}

// The score is the peak's magnitude divided by the rms of the lags outside a window around it, so
// the peak does not raise its own noise level.
ChirpDetectionResult ChirpDetector::resultForPeak(const CorrelationSearch& search, int64_t peak) const {
  const int64_t lastLag = search.lastLag;
  const int64_t m = search.referenceLength;
  int64_t halfWidth = m;
  // A full window would leave fewer than 16 lags to measure noise on, so short traces use a
  // quarter of the last lag: 2250 for a last lag of 9000 and m = 4800.
  if (lastLag - 2 * m < 16) halfWidth = std::max<int64_t>(lastLag / 4, 1);
  const int64_t lo = std::max<int64_t>(peak - halfWidth, 0);
  const int64_t hi = std::min(lastLag, peak + halfWidth);
  double inWindow = 0;
  for (int64_t k = lo; k <= hi; ++k) inWindow += search.correlation[k] * search.correlation[k];
  // Rounding can make the difference slightly negative, which would turn the square root into NaN.
  const double rest = std::max(search.energy - inWindow, 0.0);
  const int64_t count = lastLag + 1 - (hi - lo + 1);
  const double magnitude = std::abs(search.correlation[peak]);
  double score = kLargestReal;
  if (count > 0) {
    const double noise = std::sqrt(rest / static_cast<double>(count));
    if (noise > 0) score = magnitude / noise;
  }
  const double refined = parabolicPeak(search.correlation, peak, lastLag);
  // A refined lag of 24000.5 at 48000 Hz becomes 500010 microseconds. The result also keeps the
  // whole-sample peak for sorting.
  const auto micros = std::llround(refined / static_cast<double>(search.sampleRate) * 1e6);
  return ChirpDetectionResult{score >= threshold_, std::chrono::microseconds(micros), score, peak};
}

// Fits a parabola through the magnitudes at the peak and its two neighbours and returns its
// vertex. Values 6, 10 and 8 move the peak by about +0.17 sample. At either end of the trace a
// neighbour is missing, so the lag stays as it is.
double ChirpDetector::parabolicPeak(const std::vector<double>& correlation, int64_t peak, int64_t lastLag) {
  const auto p = static_cast<double>(peak);
  if (peak <= 0 || peak >= lastLag) return p;
  const double y0 = std::abs(correlation[peak - 1]);
  const double y1 = std::abs(correlation[peak]);
  const double y2 = std::abs(correlation[peak + 1]);
  const double den = y0 - 2 * y1 + y2;
  // Three points on a straight line have no vertex.
  if (den == 0) return p;
  const double delta = 0.5 * (y0 - y2) / den;
  // A vertex more than one sample away does not describe this peak, so the whole-sample lag is
  // kept.
  if (std::isnan(delta) || std::abs(delta) > 1) return p;
  return p + delta;
}

SlateReferenceBank SlateReferenceBank::render(int sampleRate) {
  SlateReferenceBank bank;
  bank.sampleRate = sampleRate;
  for (auto direction : kSyncChirpDirections) {
    const auto chirp = SyncChirp::defaultSlate(sampleRate, direction);
    auto& reference = direction == SyncChirpDirection::up ? bank.up : bank.down;
    reference.inPhase = chirp.render(0);
    reference.quadrature = chirp.render(std::numbers::pi / 2);
  }
  const double rate = sampleRate;
  // The up chirp's length stands for both directions in the counts below.
  bank.chirpSamples = static_cast<int64_t>(bank.up.inPhase.size());
  // One chirp length plus 0.4 s, which is 19200 samples at 48000 Hz. The tolerance and exclusion
  // below come to 240 and 12 at that rate, and their minimums of 2 and 1 keep them usable at very
  // low rates.
  bank.chirpSpacingSamples = bank.chirpSamples + std::llround(rate * 0.4);
  bank.pairToleranceSamples = std::max<int64_t>(static_cast<int64_t>(std::ceil(rate * 0.005)), 2);
  bank.peakExclusionSamples = std::max<int64_t>(std::llround(rate * 0.00025), 1);
  return bank;
}

}  // namespace quorvane::video_sync
