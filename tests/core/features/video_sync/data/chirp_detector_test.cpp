/*
 * Checks the sync chirp, the FFT and the detector that finds chirps in audio by correlation. The
 * tests follow the data: a chirp is rendered as a reference, correlated with audio into a trace of
 * one value for each lag, and the trace is searched for peaks that are refined and scored.
 * Expected values come from independent sums, such as a plain DFT and the direct correlation
 * formula, or from small traces written by hand. Random input uses fixed seeds, so a failure can
 * be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/features/video_sync/data/chirp_detector.h"
#include "core/features/video_sync/data/fft.h"
#include "core/features/video_sync/data/sync_chirp.h"

namespace quorvane::video_sync {
namespace {

// Only invalid_argument is turned into text; another exception type escapes and fails the test.
// The marker returned when nothing was thrown matches none of the expected messages.
template <typename F>
std::string errorOf(F&& call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "<no error>";
}

// Amplitude is the standard deviation, not a limit, so single samples can be larger. The standard
// leaves the algorithm of normal_distribution open, so another library may give other samples for
// the same seed.
std::vector<float> noise(size_t n, float amplitude, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<float> distribution(0.0f, amplitude);
  std::vector<float> samples(n);
  for (auto& sample : samples) sample = distribution(generator);
  return samples;
}

TEST(SyncChirpTest, SampleCountsDurationAndShape) {
  const struct {
    int rate;
    int64_t samples;
  } cases[] = {{16'000, 9'600}, {44'100, 26'460}, {48'000, 28'800}};
  // Each count is 0.6 seconds of samples, for example 16,000 × 0.6 = 9,600. The 1,600 ms of the
  // slate fit two such chirps whose starts lie one second apart.
  for (const auto& c : cases) {
    EXPECT_EQ(SyncChirp::defaultSlate(c.rate).sampleCount(), c.samples) << c.rate;
    EXPECT_EQ(SyncSlate::duration(c.rate), std::chrono::milliseconds(1'600)) << c.rate;
  }
  const auto down = SyncChirp::defaultSlate(16'000, SyncChirpDirection::down);
  EXPECT_EQ(down.startHz, 5'000);
  EXPECT_EQ(down.endHz, 2'000);

  // The window's ends are zero; the sweep rises from 2 kHz to 5 kHz, measured from zero-crossing spacing.
  const auto up = SyncChirp::defaultSlate(48'000).render(0);
  EXPECT_EQ(up.front(), 0.0f);
  EXPECT_NEAR(up.back(), 0.0f, 1e-6);
  // A sine changes sign twice a cycle, so half the crossings divided by the seconds covered is the
  // mean frequency. Over 1,000 samples at 48 kHz one crossing is worth 24 Hz, which is why the
  // tolerance below is 60 Hz.
  auto frequencyNear = [&](size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (up[i - 1] < 0) != (up[i] < 0);
    return crossings / 2.0 / (static_cast<double>(to - from) / 48'000);
  };
  // The expected value is the linear sweep at the middle of the span: sample 1,500 gives about
  // 2,156 Hz, and sample 27,299 about 4,844 Hz.
  EXPECT_NEAR(frequencyNear(1'000, 2'000), 2'000 + 3'000 * 1'500 / 28'799.0, 60);
  EXPECT_NEAR(frequencyNear(26'799, 27'799), 2'000 + 3'000 * 27'299 / 28'799.0, 60);
}

TEST(FftTest, NextPowerOfTwoAndArgumentErrors) {
  EXPECT_EQ(Fft::nextPowerOfTwo(1), 1);
  EXPECT_EQ(Fft::nextPowerOfTwo(5), 8);
  EXPECT_EQ(Fft::nextPowerOfTwo(65'536), 65'536);
  EXPECT_EQ(Fft::nextPowerOfTwo(65'537), 131'072);
  EXPECT_NE(errorOf([] { Fft::nextPowerOfTwo(0); }).find("must be >= 1"), std::string::npos);

  // Zero has to be refused along with 3, since it is no power of two either.
  for (size_t n : {0u, 3u}) {
    std::vector<double> re(n);
    std::vector<double> im(n);
    EXPECT_NE(errorOf([&] { Fft::forward(re, im); }).find("must be a power of two"), std::string::npos) << n;
  }
  std::vector<double> four(4);
  std::vector<double> eight(8);
  EXPECT_EQ(errorOf([&] { Fft::inverse(four, eight); }), "re/im length mismatch: 4 vs 8");

  // A transform of length 1 changes nothing, so exact equality is right here, without a tolerance.
  std::vector<double> re{0.25};
  std::vector<double> im{-1.5};
  Fft::forward(re, im);
  Fft::inverse(re, im);
  EXPECT_EQ(re[0], 0.25);
  EXPECT_EQ(im[0], -1.5);
}

TEST(FftTest, MatchesNaiveDftAndInvertsItself) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<double> value(-1, 1);
  for (size_t n : {2u, 8u, 64u, 1'024u}) {
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (size_t i = 0; i < n; ++i) {
      re[i] = value(generator);
      im[i] = value(generator);
    }
    // The transform works in place, so the input is copied first for both the naive sum and the
    // round trip.
    const auto inputRe = re;
    const auto inputIm = im;
    Fft::forward(re, im);
    for (size_t k = 0; k < n; ++k) {
      std::complex<long double> sum = 0;
      for (size_t t = 0; t < n; ++t) {
        // Reducing k·t modulo n keeps the angle within one turn without changing its value on the
        // circle, which avoids losing precision to large angles.
        const long double angle = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>(k * t % n) / n;
        sum += std::complex<long double>(inputRe[t], inputIm[t]) * std::polar(1.0L, angle);
      }
      ASSERT_NEAR(re[k], static_cast<double>(sum.real()), 1e-9) << n << " bin " << k;
      ASSERT_NEAR(im[k], static_cast<double>(sum.imag()), 1e-9) << n << " bin " << k;
    }
    // The input comes back unscaled, so the division by n has to happen inside the transform pair.
    Fft::inverse(re, im);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(re[i], inputRe[i], 1e-12);
      ASSERT_NEAR(im[i], inputIm[i], 1e-12);
    }
  }
}

// The direct transform and the block method agree on both sides of the 65,536-point limit, and a reference
// placed at lag k peaks there with either.
TEST(ChirpDetectorTest, DirectAndBlockMethodsAgreeAroundTheLimit) {
  const auto reference = SyncChirp::defaultSlate(16'000).render(0);
  const auto m = static_cast<int64_t>(reference.size());
  // With a reference of 9,600 samples, the first two lengths make n + m equal 65,536 and 65,537,
  // the last size within the limit and the first beyond it. The third is far above it.
  for (int64_t n : {65'536 - m, 65'536 - m + 1, int64_t{140'000}}) {
    auto audio = noise(static_cast<size_t>(n), 0.05f, static_cast<unsigned>(n));
    // The reference starts 123 lags before the last possible one, so it fits whole and its peak
    // isn't at the edge. For n = 55,936 the last lag is 46,336 and the peak belongs at 46,213.
    const int64_t at = n - m - 123;
    for (int64_t j = 0; j < m; ++j) audio[at + j] += reference[j];
    const std::vector<std::span<const float>> references{reference};

    const auto traces = ChirpDetector::computeCorrelations(audio, 16'000, nullptr, references);
    ASSERT_TRUE(traces.has_value());
    const auto& search = traces->front().search();
    ASSERT_EQ(search.lastLag, n - m);
    ChirpReferenceSpectra spectra;
    const auto blocks = ChirpDetector::correlateInBlocks(audio, references, spectra);

    int64_t best = 0;
    for (int64_t k = 0; k <= n - m; ++k) {
      ASSERT_NEAR(search.correlation[k], blocks[0][k], 1e-6) << n << " lag " << k;
      // Magnitudes are compared, so a strong negative correlation would also count as the best
      // lag.
      if (std::abs(search.correlation[k]) > std::abs(search.correlation[best])) best = k;
    }
    EXPECT_EQ(best, at) << n;
    // Spot-check the trace against the correlation sum itself.
    for (int64_t k : {int64_t{0}, at, n - m}) {
      double sum = 0;
      for (int64_t t = 0; t < m; ++t) sum += static_cast<double>(audio[k + t]) * reference[t];
      EXPECT_NEAR(search.correlation[k], sum, 1e-6) << n << " lag " << k;
    }
  }
}

TEST(ChirpDetectorTest, BadAudioGivesNoTraceOrNoDetection) {
  const auto reference = SyncChirp::defaultSlate(16'000).render(0);
  const std::vector<std::span<const float>> references{reference};
  // One sample short of the reference, there is no lag at which it fits.
  const std::vector<float> shorter(reference.size() - 1, 0.1f);
  EXPECT_FALSE(ChirpDetector::computeCorrelations(shorter, 16'000, nullptr, references));
  const std::vector<float> audio(20'000, 0.0f);
  EXPECT_FALSE(ChirpDetector::computeCorrelations(audio, 0, nullptr, references));
  EXPECT_FALSE(ChirpDetector::computeCorrelations(audio, 16'000, nullptr, {std::span<const float>()}));
  // An empty list of references is a valid request with an empty answer, unlike an empty reference
  // inside the list, which gives no trace at all.
  EXPECT_TRUE(ChirpDetector::computeCorrelations(audio, 16'000, nullptr, {})->empty());

  // Silence still yields a trace, and it is the detection step that finds nothing in it. The same
  // holds below for samples that are NaN or infinite.
  auto silence = ChirpDetector::computeCorrelations(audio, 16'000, nullptr, references);
  ASSERT_TRUE(silence);
  EXPECT_TRUE(ChirpDetector().detectAllFromCorrelation(silence->front(), 4).empty());

  auto poisoned = audio;
  poisoned[500] = std::numeric_limits<float>::quiet_NaN();
  poisoned[900] = std::numeric_limits<float>::infinity();
  auto nanTrace = ChirpDetector::computeCorrelations(poisoned, 16'000, nullptr, references);
  ASSERT_TRUE(nanTrace);
  EXPECT_TRUE(ChirpDetector().detectAllFromCorrelation(nanTrace->front(), 4).empty());
}

CorrelationSearch handTrace(std::vector<double> values, int64_t referenceLength) {
  CorrelationSearch search;
  search.lastLag = static_cast<int64_t>(values.size()) - 1;
  // The energy has to be taken before the next line moves the values away.
  search.energy = ChirpDetector::energy(values, search.lastLag);
  search.correlation = std::move(values);
  search.referenceLength = referenceLength;
  search.sampleRate = 1'000;
  return search;
}

TEST(ChirpDetectorTest, PeakSeparationBoundary) {
  const ChirpDetector detector(1.0);
  // The separation asked for is 10 and the limit is inclusive: a weaker peak 10 lags from the
  // stronger one stays, at 9 it is dropped.
  for (const auto& [gap, kept] : {std::pair{10, true}, std::pair{9, false}}) {
    std::vector<double> values(200, 0.01);
    values[50] = 10;
    values[50 + gap] = 9;
    const auto peaks = detector.candidatePeaks(handTrace(values, 10), 8, 10);
    const bool found = std::find(peaks.begin(), peaks.end(), 50 + gap) != peaks.end();
    EXPECT_EQ(found, kept) << gap;
    EXPECT_EQ(peaks.front(), 50);
  }
  // A negative separation counts as none.
  std::vector<double> values(100, 0.01);
  // The equal neighbours at 40 and 41 would suppress one another under a positive separation above
  // one; here both must survive.
  values[40] = 5;
  values[41] = 5;
  EXPECT_EQ(detector.candidatePeaks(handTrace(values, 4), 8, -3).size(), 2u);
}

TEST(ChirpDetectorTest, RefinementScoringAndCounts) {
  std::vector<double> values(100, 0.0);
  values[0] = 4;
  values[1] = 3;
  values[99] = 4;
  values[98] = 3;
  values[50] = 8;
  values[49] = 2;
  values[51] = 6;
  // A peak at either end has only one neighbour, so no parabola can be fitted and the lag comes
  // back as it is. At 50 the neighbours 2 and 6 shift it by 0.5 × (-4) / (-8) = 0.25 towards the
  // larger one.
  EXPECT_EQ(ChirpDetector::parabolicPeak(values, 0, 99), 0.0);
  EXPECT_EQ(ChirpDetector::parabolicPeak(values, 99, 99), 99.0);
  EXPECT_NEAR(ChirpDetector::parabolicPeak(values, 50, 99), 50 + 0.5 * (2.0 - 6.0) / (2.0 - 16.0 + 6.0), 1e-12);

  // L − 2m < 16: the half-width is L ÷ 4, so the window 50 ± 24 leaves the two ends as sidelobes.
  const auto search = handTrace(values, 45);
  const auto result = ChirpDetector(8.0).resultForPeak(search, 50);
  // The window covers 49 of the 100 lags. The other 51 hold squares that sum to 50, so their RMS
  // is about 0.990 and the score about 8.08, just above the 8.0 given to the detector.
  const double outside = std::sqrt((16.0 + 9.0 + 16.0 + 9.0) / (100 - 49));
  EXPECT_NEAR(result.score, 8.0 / outside, 1e-9);
  EXPECT_TRUE(result.detected);
  EXPECT_EQ(result.peakSample, 50);

  // No spread outside the window scores the largest real.
  std::vector<double> lone(10, 0.0);
  lone[5] = 1;
  EXPECT_EQ(ChirpDetector().resultForPeak(handTrace(lone, 100), 5).score, std::numeric_limits<double>::max());

  // maxCount 0 gives nothing; maxCount 3 at most three, sorted by lag.
  std::vector<double> many(2'000, 0.0);
  // Heights rise from 20 to 29, so the three strongest peaks are the last three, at 1,150, 1,300
  // and 1,450. A search that simply took the first three in lag order would return 100, 250 and
  // 400.
  for (int i = 0; i < 10; ++i) many[100 + 150 * i] = 20.0 + i;
  many[1] = 0.001;
  const ChirpCorrelation trace(handTrace(many, 5));
  EXPECT_TRUE(ChirpDetector(1.0).detectAllFromCorrelation(trace, 0).empty());
  const auto three = ChirpDetector(1.0).detectAllFromCorrelation(trace, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].peakSample, 1'150);
  EXPECT_EQ(three[1].peakSample, 1'300);
  EXPECT_EQ(three[2].peakSample, 1'450);
}

TEST(ChirpDetectorTest, CombiningTraces) {
  const std::vector<float> audio = noise(30'000, 1.0f, 3);
  const auto up = SyncChirp::defaultSlate(16'000).render(0);
  const auto down = SyncChirp::defaultSlate(16'000, SyncChirpDirection::down).render(0);
  auto traces = ChirpDetector::computeCorrelations(audio, 16'000, nullptr, {up, down});
  ASSERT_TRUE(traces);
  const auto& first = (*traces)[0];
  // Adding a trace to itself with no offset must double each value and keep the lag range.
  const auto twice = ChirpDetector::combineCorrelations(first, first, 0);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->search().lastLag, first.search().lastLag);
  for (int64_t k = 0; k <= first.search().lastLag; k += 997) {
    EXPECT_DOUBLE_EQ(twice->search().correlation[k], 2 * first.search().correlation[k]);
  }
  // The second chirp starts 16,000 samples after the first, so the pair spans 16,000 + 9,600 =
  // 25,600 samples and only lags up to 4,400 fit in the audio. An offset of 30,000 leaves no room,
  // which gives an empty result and not an error.
  const auto pair = ChirpDetector::combineCorrelations(first, (*traces)[1], 16'000);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->search().referenceLength, 25'600);
  EXPECT_EQ(pair->search().lastLag, 30'000 - 25'600);
  EXPECT_FALSE(ChirpDetector::combineCorrelations(first, (*traces)[1], 30'000));

  EXPECT_NE(errorOf([&] { ChirpDetector::combineCorrelations(first, first, -1); }).find("must not be negative"),
            std::string::npos);
  // The copy has equal samples in other storage and is still refused, so traces are matched by the
  // audio buffer they came from and not by its content.
  const std::vector<float> other = audio;
  auto otherTraces = ChirpDetector::computeCorrelations(other, 16'000, nullptr, {up});
  EXPECT_EQ(errorOf([&] { ChirpDetector::combineCorrelations(first, otherTraces->front(), 0); }),
            "Correlation traces must use the same audio and sample rate.");
}

TEST(SlateReferenceBankTest, SampleCountsAtCommonRates) {
  const auto bank = SlateReferenceBank::render(16'000);
  EXPECT_EQ(bank.chirpSamples, 9'600);
  EXPECT_EQ(bank.chirpSpacingSamples, 16'000);
  EXPECT_EQ(bank.pairToleranceSamples, 80);
  EXPECT_EQ(bank.peakExclusionSamples, 4);
  EXPECT_EQ(bank[SyncChirpDirection::down].quadrature.size(), 9'600u);
  // At 16 kHz the tolerance of 80 samples is 5 ms and the exclusion of 4 is 0.25 ms. At 100 Hz
  // both would be less than one sample, so lower bounds of 2 and 1 take over.
  const auto tiny = SlateReferenceBank::render(100);
  EXPECT_EQ(tiny.pairToleranceSamples, 2);
  EXPECT_EQ(tiny.peakExclusionSamples, 1);
  EXPECT_EQ(SlateReferenceBank::render(48'000).chirpSpacingSamples, 48'000);
}

}  // namespace
}  // namespace quorvane::video_sync
