/*
 * Plants known noise in a longer noise recording and checks that the detector recovers where it
 * starts and how fast it drifts, then tests the consensus and correlation steps on hand-made
 * input. Seeded noise and in-memory readers take the place of media files, so the outcome is
 * repeatable. readerOf turns a sample buffer into the reader that match pulls windows through, and
 * its optional counter shows whether a match stopped before reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "core/features/video_sync/data/clip_sound_match_detector.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

constexpr std::int64_t kRate = 8'000;

// Background and planted material need different seeds. With equal ones they would be the same
// sequence up to scale and also correlate at recording time 0.
std::vector<float> noise(std::size_t n, float amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> d(0, amplitude);
  std::vector<float> out(n);
  for (auto& v : out) v = d(random);
  return out;
}

// The reader shares ownership of the samples, but reads is a plain pointer that must outlive it.
SoundReader readerOf(std::shared_ptr<const std::vector<float>> sound, int* reads = nullptr) {
  return [sound, reads](std::int64_t startMs, std::int64_t durationMs) -> QCoro::Task<std::optional<std::vector<float>>> {
    if (reads) ++*reads;
    // Clamping is done on the signed value, because a negative start would wrap to a huge index
    // once cast. A window past either end comes back shorter or empty: of 200 s of sound, 10 s
    // asked from 195 s gives 5 s.
    const auto from = static_cast<std::size_t>(std::clamp<std::int64_t>(startMs * kRate / 1000, 0, std::int64_t(sound->size())));
    const auto to = static_cast<std::size_t>(std::clamp<std::int64_t>((startMs + durationMs) * kRate / 1000, 0, std::int64_t(sound->size())));
    co_return std::vector<float>(sound->begin() + std::ptrdiff_t(from), sound->begin() + std::ptrdiff_t(to));
  };
}

// 30 minutes of background noise with the reference's 20 minutes laid in from 5 minutes on, played at
// (1 + drift) of its speed.
std::shared_ptr<std::vector<float>> recordingWith(const std::vector<float>& material, double drift) {
  auto recording = std::make_shared<std::vector<float>>(noise(std::size_t(30 * 60 * kRate), 0.3f, 11));
  const double start = 300.0 * kRate;
  // Sample i lands between two recording samples and is split by its distance to each. At a drift
  // of 50e-6 the last of 9,600,000 samples sits 480 samples, or 60 ms, later than without drift.
  for (std::size_t i = 0; i < material.size(); ++i) {
    const double at = start + double(i) * (1 + drift);
    const auto k = std::size_t(at);
    if (k + 1 >= recording->size()) break;
    const double f = at - double(k);
    (*recording)[k] += float(material[i] * (1 - f));
    (*recording)[k + 1] += float(material[i] * f);
  }
  return recording;
}

TEST(ClipSoundMatchDetectorTest, FindsTheClipsSoundInHalfAnHourOfNoise) {
  testing::ScopedAppLogging logging;
  const std::int64_t sessionMs = 20 * 60'000;
  const auto material = std::make_shared<std::vector<float>>(noise(std::size_t(sessionMs * kRate / 1000), 0.5f, 5));
  for (const double drift : {0.0, 50e-6}) {
    const auto recording = recordingWith(*material, drift);
    ClipSoundReference reference{"clip-1", 0, sessionMs, readerOf(material)};
    ClipSoundMatchDetector detector;
    const auto result = testing::await(detector.match({310'000}, {}, {reference}, true, sessionMs, readerOf(recording),
                                                      30 * 60'000));
    EXPECT_EQ(result.confidence, ClipSoundMatchConfidence::high) << drift;
    // The offset is expected as it stands at the session's middle: 600,000 ms times 50e-6 adds 30
    // ms, giving 300,030. The tolerance of 25 ms is narrower than that, so an offset taken at the
    // session's start would fail.
    const double expected = 300'000 + sessionMs / 2.0 * drift;
    EXPECT_NEAR(double(result.offsetMs), expected, 25) << drift;
    EXPECT_NEAR(result.driftPpm, drift * 1e6, 10) << drift;
    EXPECT_GE(result.agreeing, 4);
  }
}

TEST(ClipSoundMatchDetectorTest, ReferencesCoverageAndAudibility) {
  testing::ScopedAppLogging logging;
  auto silent = std::make_shared<std::vector<float>>(std::size_t(200 * kRate), 0.0f);
  int reads = 0;
  // Covering 119,999 ms of the session is not enough; 120,000 ms is (and then its silence is noticed).
  ClipSoundReference shortOne{"a", 1, 120'000, readerOf(silent, &reads)};
  ClipSoundMatchDetector detector;
  EXPECT_EQ(testing::await(detector.match({0}, {}, {shortOne}, false, 600'000, readerOf(silent), 600'000)),
            ClipSoundMatchResult{});
  // Coverage is judged before the reference's reader is called. The recording's reader has no
  // counter, so its reads would not show here.
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(logging.recordsOf("audio_slate", "Sound match skipped: no synced clip covers enough of the session").size(), 1u);
  shortOne.offsetMs = 0;
  testing::await(detector.match({0}, {}, {shortOne}, false, 600'000, readerOf(silent), 600'000));
  EXPECT_EQ(reads, 6);
  EXPECT_EQ(logging.recordsOf("audio_slate", "Sound match skipped: too little of the synced clip is audible").size(), 1u);
  // Cancelled before anything is read.
  reads = 0;
  testing::await(detector.match({0}, [] { return true; }, {shortOne}, false, 600'000, readerOf(silent), 600'000));
  EXPECT_EQ(reads, 0);
}

TEST(ClipSoundMatchDetectorTest, ConsensusGrades) {
  std::vector<ClipSoundPoint> drifting;
  // The offsets are 1,000, 1,010, 1,020 and 1,030 ms, a rise of 10 ms per 200,000 ms or 50 ppm. At
  // the middle of the 800,000 ms session the line reads 1,020.
  for (int i = 0; i < 4; ++i) drifting.push_back({i * 200'000, 1'000 + std::llround(i * 200'000 * 50e-6), 0.3});
  const auto high = clipSoundConsensus(drifting, 800'000);
  EXPECT_EQ(high.confidence, ClipSoundMatchConfidence::high);
  EXPECT_NEAR(high.driftPpm, 50, 1);
  EXPECT_EQ(high.offsetMs, 1'020);

  // Three agreeing of seven compared: none; of six: medium. A low point counts as compared only.
  std::vector<ClipSoundPoint> points{{0, 500, 0.3}, {100'000, 500, 0.3}, {200'000, 500, 0.3}, {300'000, 9'000, 0.1},
                                     {400'000, -4'000, 0.1}, {500'000, 7'000, 0.1}};
  EXPECT_EQ(clipSoundConsensus(points, 600'000).confidence, ClipSoundMatchConfidence::medium);
  points.push_back({600'000, 3'000, 0.9});
  EXPECT_EQ(clipSoundConsensus(points, 600'000).confidence, ClipSoundMatchConfidence::none);
  // A steeper line than 100 ppm never defines the fit.
  const auto steep = clipSoundConsensus({{0, 0, 0.9}, {100'000, 60, 0.9}, {200'000, 120, 0.9}}, 200'000);
  // These offsets rise 60 ms per 100,000 ms, which is 600 ppm, so even scores of 0.9 must not make
  // all three agree.
  EXPECT_LT(steep.agreeing, 3);
}

TEST(ClipSoundMatchDetectorTest, CorrelationPeaksBlockShorterThanWindow) {
  const auto window = noise(800, 1, 3);
  // A window of 800 samples has no place in a block of 799. Its entry in the result still exists,
  // but is empty.
  EXPECT_TRUE(soundCorrelationPeaks(std::vector<float>(799, 1.0f), {window}, 3, 10)[0].empty());
  std::vector<float> block = noise(8'000, 0.1f, 4);
  for (std::size_t i = 0; i < window.size(); ++i) block[3'000 + i] += window[i];
  const auto peaks = soundCorrelationPeaks(block, {soundBandPassed(window)}, 2, 200);
  ASSERT_EQ(peaks[0].size(), 2u);
  EXPECT_EQ(peaks[0][0].first, 3'000);
  // The second peak comes from chance likeness to the noise, so the true one must stand well above
  // it.
  EXPECT_GT(peaks[0][0].second, 1.5 * peaks[0][1].second);
}

}  // namespace
}  // namespace quorvane::video_sync
