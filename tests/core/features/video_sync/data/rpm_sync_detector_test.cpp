/*
 * Checks that the offset between a clip and a telemetry session is found by matching engine sound
 * with logged RPM. One synthetic engine supplies both sides: a random-walk RPM drives the
 * harmonics of the sound and, shifted by a known offset, the logged samples. The detector reads
 * that sound through a fake extractor, either around an anchor time or across the whole clip, and
 * the tests check the offset, the audio requests and the log records. The last tests call the
 * binning, harmonic table and ranking functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "core/features/video_sync/data/rpm_sync_detector.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

constexpr std::int64_t kRate = 8'000;
constexpr std::int64_t kOffsetMs = 12'345;  // clip time − session time

// An engine recording: harmonics 1, 2, 3, 4, 6 and 8 of a random-walk RPM, sampled at 10 Hz by the OBD log.
struct EngineClip {
  std::vector<RpmPoint> obd;
  std::shared_ptr<std::vector<float>> sound;
  std::int64_t durationMs = 0;

  EngineClip(std::int64_t sessionMs, std::int64_t clipMs) : durationMs(clipMs) {
    std::mt19937 random(42);
    std::normal_distribution<double> step(0, 60);
    // Long enough for both readers: the sound needs clip times up to clipMs, the log up to
    // sessionMs + 12,345. For 280,000 and 300,000 ms that makes 301,000 entries.
    std::vector<double> rpmAtMs(std::size_t(std::max(sessionMs + kOffsetMs, clipMs) + 1000));  // by clip time
    double rpm = 4000;
    for (std::size_t t = 0; t < rpmAtMs.size(); ++t) {
      // The RPM moves once per 100 ms, the log's own interval, and stays between 2,000 and 7,000.
      if (t % 100 == 0) rpm = std::clamp(rpm + step(random), 2000.0, 7000.0);
      rpmAtMs[t] = rpm;
    }
    sound = std::make_shared<std::vector<float>>(std::size_t(clipMs * kRate / 1000));
    std::normal_distribution<float> hiss(0, 0.02f);
    double phase = 0;
    for (std::size_t i = 0; i < sound->size(); ++i) {
      // Phase counts engine turns and is summed up sample by sample, so it stays continuous when
      // the RPM changes. At 4,000 RPM a turn takes 1/66.7 s; the highest tone, harmonic 8 at 7,000
      // RPM, is 933 Hz, well below the 4,000 Hz limit of this rate.
      phase += rpmAtMs[i * 1000 / kRate] / 60.0 / kRate;
      double v = 0;
      for (const int h : {1, 2, 3, 4, 6, 8}) v += 0.1 * std::sin(2 * std::numbers::pi * h * phase);
      (*sound)[i] = float(v) + hiss(random);
    }
    // rpmAtMs is indexed by clip time; the OBD log sees it at session time = clip time − 12,345.
    for (std::int64_t t = 0; t <= sessionMs; t += 100) obd.push_back({t, std::llround(rpmAtMs[std::size_t(t + kOffsetMs)])});
  }
};

class FakeClipAudio final : public VideoAudioExtractor {
 public:
  explicit FakeClipAudio(std::shared_ptr<std::vector<float>> sound) : sound_(std::move(sound)) {}
  QCoro::Task<std::optional<session_audio::VideoAudioWindow>> extract(AsyncContext, std::string, std::int64_t startMs, std::int64_t durationMs,
                                                                      std::int64_t sampleRate) override {
    // Noted before the silent check, so requests that find no audio are counted as well.
    requests.emplace_back(startMs, durationMs);
    EXPECT_EQ(sampleRate, kRate);
    const auto total = std::int64_t(sound_->size());
    // Both ends are clamped to the sound, so a window that runs past the clip comes back shorter
    // and one wholly outside it gives nullopt.
    const auto from = std::clamp<std::int64_t>(startMs * kRate / 1000, 0, total);
    const auto to = std::clamp<std::int64_t>((startMs + durationMs) * kRate / 1000, 0, total);
    if (silent || from >= to) co_return std::nullopt;
    co_return session_audio::VideoAudioWindow{std::vector<float>(sound_->begin() + from, sound_->begin() + to), kRate,
                                              from * 1000 / kRate};
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> requests;
  bool silent = false;

 private:
  std::shared_ptr<std::vector<float>> sound_;
};

// Built once and shared, since making 2.4 million samples for each test would be slow. Tests must
// not change it; inputFor() gives them a copy of the samples to edit.
const EngineClip& engineClip() {
  static const EngineClip clip(280'000, 300'000);
  return clip;
}

// Leaves clipStartAnchor unset, which sends the detector to the whole-clip scan unless a test sets
// it.
RpmSyncDetector::DetectInput inputFor(const EngineClip& clip) {
  RpmSyncDetector::DetectInput input;
  input.clipDurationMs = clip.durationMs;
  input.clipPath = "/media/GX010042.MP4";
  input.sessionStartedAt = DateTime::utc(2024, 6, 1, 12);
  input.obdSamples = clip.obd;
  return input;
}

// Keeps the order of the record, so comparing with a list checks the order of the fields as well
// as their names.
std::vector<std::string> fieldNames(const DiagnosticLogEntry& entry) {
  std::vector<std::string> names;
  if (entry.fields) {
    for (const auto& [key, value] : *entry.fields) names.push_back(key);
  }
  return names;
}

TEST(RpmSyncDetectorTest, AnchoredMatchFindsTheEngine) {
  testing::ScopedAppLogging logging;
  const auto& clip = engineClip();
  auto extractor = std::make_shared<FakeClipAudio>(clip.sound);
  RpmSyncDetector detector(extractor);
  auto input = inputFor(clip);
  // The anchor says the clip started 15 s later than it did: expected offset 12,345 − 15,000.
  input.clipStartAnchor = input.sessionStartedAt.plusMilliseconds(15'000 - kOffsetMs);
  const auto result = testing::await(detector.detect({}, input));
  EXPECT_EQ(result.confidence, RpmSyncConfidence::high);
  EXPECT_LE(std::llabs(result.offsetMs - kOffsetMs), 30);
  const auto found = logging.recordsOf("audio_slate", "RPM sync match found");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(fieldNames(found[0]),
            (std::vector<std::string>{"offsetMs", "correlation", "margin", "validBins", "confidence", "halvesAgree",
                                      "firstHalfOffsetMs", "secondHalfOffsetMs", "audioCoverage", "topPeaks", "extractMs",
                                      "matchMs"}));
  EXPECT_EQ(*found[0].fields->find("halvesAgree")->getIf<bool>(), true);
  EXPECT_EQ(found[0].level, DiagnosticLogLevel::Info);
}

TEST(RpmSyncDetectorTest, WholeClipScanFindsTheSameOffset) {
  testing::ScopedAppLogging logging;
  const auto& clip = engineClip();
  auto extractor = std::make_shared<FakeClipAudio>(clip.sound);
  RpmSyncDetector detector(extractor);
  auto input = inputFor(clip);
  // The outcome record must end with this offset and its score, next to the scan's own result.
  input.diagnosticOffsetMs = kOffsetMs;
  const auto result = testing::await(detector.detect({}, input));
  EXPECT_NE(result.confidence, RpmSyncConfidence::none);
  EXPECT_LE(std::llabs(result.offsetMs - kOffsetMs), 30);
  // 300,000 ms are read as three chunks: 120,229 ms from 0 and from 120,000, then 60,000 from 240,000.
  ASSERT_GE(extractor->requests.size(), 3u);
  EXPECT_EQ(extractor->requests[0], (std::pair<std::int64_t, std::int64_t>{0, 120'229}));
  EXPECT_EQ(extractor->requests[1], (std::pair<std::int64_t, std::int64_t>{120'000, 120'229}));
  EXPECT_EQ(extractor->requests[2], (std::pair<std::int64_t, std::int64_t>{240'000, 60'000}));
  const auto outcome = logging.recordsOf("audio_slate", "RPM whole-clip scan: found");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(fieldNames(outcome[0]),
            (std::vector<std::string>{"clip", "offsetMs", "confidence", "verifiedOffsets", "candidates", "scoredOffsets",
                                      "missedChunks", "unverifiedCandidates", "spectrumMs", "spectrumExtractMs", "rankingMs",
                                      "elapsedMs", "diagnosticOffsetMs", "diagnosticScore"}));
  EXPECT_EQ(*outcome[0].fields->find("clip")->asString(), "GX010042.MP4");
}

TEST(RpmSyncDetectorTest, TooFewSamplesShortOverlapAndNoAudio) {
  testing::ScopedAppLogging logging;
  const auto& clip = engineClip();
  auto extractor = std::make_shared<FakeClipAudio>(clip.sound);
  RpmSyncDetector detector(extractor);
  auto input = inputFor(clip);
  // With 49 samples the detector gives up before it reads audio or logs anything.
  input.obdSamples.resize(49);
  EXPECT_TRUE(testing::await(detector.detect({}, input)).isNone());
  EXPECT_TRUE(extractor->requests.empty());
  EXPECT_TRUE(logging.log().visibleEntriesSnapshot().empty());

  // An anchor whose overlap with the telemetry is 39,999 ms: skipped, and a precise anchor tries nothing more.
  input = inputFor(clip);
  // A clip that starts 240,001 ms into a 280,000 ms session has 39,999 ms of telemetry left to
  // overlap with.
  const std::int64_t expected = -(280'000 - 39'999);
  input.clipStartAnchor = input.sessionStartedAt.plusMilliseconds(-expected);
  input.clipDurationMs.reset();
  EXPECT_TRUE(testing::await(detector.detect({}, input)).isNone());
  EXPECT_EQ(logging.recordsOf("audio_slate", "RPM sync match skipped: clip/telemetry overlap too short").size(), 1u);
  EXPECT_TRUE(extractor->requests.empty());

  // No decodable audio for the whole-clip scan: two chunks fail in a row.
  extractor->silent = true;
  input = inputFor(clip);
  EXPECT_TRUE(testing::await(detector.detect({}, input)).isNone());
  EXPECT_EQ(logging.recordsOf("audio_slate", "RPM whole-clip scan unavailable: no decodable audio").size(), 1u);
  // Four requests for two chunks: each is asked for twice before it counts as failed. The count
  // starts from zero because the two cases above read no audio.
  EXPECT_EQ(extractor->requests.size(), 4u);
  // A zero budget scans nothing.
  input.wholeClipScanBudget = std::chrono::milliseconds(0);
  EXPECT_TRUE(testing::await(detector.detect({}, input)).isNone());
  EXPECT_EQ(logging.recordsOf("audio_slate", "RPM whole-clip scan skipped: no scan budget").size(), 1u);
}

TEST(RpmSyncDetectorTest, RpmTraceBinning) {
  // Samples 2 s apart hold for 1,200 ms then drop to 0; samples 1 s apart interpolate.
  const std::vector<RpmPoint> samples{{1'000, 3'000}, {3'000, 5'000}, {4'000, 6'000}, {5'000, std::nullopt}};
  // The arguments are start, bin width and end, and each bin takes the RPM at its own start. The
  // bin at 2,000 ms is 1,000 ms after a sample and still holds 3,000; the one at 2,500 is past
  // 1,200 ms and gets 0. At 3,500 the value lies midway between 5,000 and 6,000. The empty sample
  // at 5,000 is no target to interpolate to, so 4,500 holds 6,000.
  const auto bins = binRpm(samples, 0, 500, 5'000);
  EXPECT_EQ(bins, (std::vector<float>{0, 0, 3'000, 3'000, 3'000, 0, 5'000, 5'500, 6'000, 6'000}));
  // An end before the start gives no bins.
  EXPECT_TRUE(binRpm(samples, 1'000, 100, 900).empty());

  // Each RPM takes six entries, one per harmonic, and -1 marks a harmonic outside the band. An RPM
  // of 0 has no harmonics, so its six entries are all -1.
  const auto table = harmonicBinTable({3'000, 0}, 135, 7, 7.8125);
  // 50 Hz: 6.4 bins → 6 − 7 < 0 (out); 100 Hz → 13 − 7 = 6; 400 Hz → 51 − 7 = 44.
  EXPECT_EQ(table[0], -1);
  EXPECT_EQ(table[1], 6);
  EXPECT_EQ(table[5], 44);
  EXPECT_EQ(std::vector<std::int32_t>(table.begin() + 6, table.end()), std::vector<std::int32_t>(6, -1));
}

TEST(RpmSyncDetectorTest, ShortTraceRanksNothing) {
  WholeClipRankRequest request;
  request.energies.assign(3'000, 1.0);
  request.rpmTrace.assign(399, 3'000.0f);
  request.bandCount = 135;
  request.lowBin = 7;
  request.binWidthHz = 7.8125;
  request.chunkSpectra.assign(3, std::vector<float>(1'200 * 135, 1.0f));
  const auto ranking = rankWholeClipOffsets(request);
  EXPECT_TRUE(ranking.candidates.empty());
  // Zero scored offsets shows that a trace of 399 bins is turned away before scoring, not scored
  // and then rejected.
  EXPECT_EQ(ranking.scoredOffsets, 0);
}

}  // namespace
}  // namespace quorvane::video_sync
