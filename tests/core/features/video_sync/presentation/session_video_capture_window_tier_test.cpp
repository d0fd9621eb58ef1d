/*
 * Checks two decisions about the camera-timer estimate of a video's offset. The seed tests feed a
 * table of sessions and chapters to the function that decides whether a recording is the capture
 * the app started, and read both its answer and the log record a refusal leaves. The tier tests
 * drive the asynchronous step that adds the estimate to a breakdown of earlier methods, through a
 * small harness that counts estimates and collects progress reports. The two halves meet in one
 * flag: the answer of the first is what the second receives as takesSeed, here passed by hand.
 */
#include "core/features/video_sync/presentation/session_video_capture_window_tier.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/main_loop.h"
#include "tests/support/log_fields.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using session_video::SessionVideoSegment;
using testing::await;
using M = VideoAutoSyncMethod;

// Log records are looked up by this exact text. If the logged wording changes, the refusal cases
// fail on their record count, while the checks for no record would still pass and prove nothing.
constexpr const char* kWithheld = "Camera-timer estimate withheld: the clip is not the capture the app started";

// Session clock readings at a venue on UTC, so session times and camera UTC times compare directly.
DateTime at(int hour, int minute = 0, int second = 0) { return DateTime::local(2025, 6, 1, hour, minute, second); }
// Chapter clocks are built in UTC and the session's own times as local readings. They compare
// directly only because sessionWith sets the recorded offset to 0 minutes.
DateTime utcAt(int hour, int minute = 0, int second = 0) { return DateTime::utc(2025, 6, 1, hour, minute, second); }

// A capture with both ends acknowledged, so its length is known: 600'000 gives 10:00:00 to
// 10:10:00. Leaving out the stop, as the openCapture windows do, makes the length unknown and
// moves the decision to the chapter's own clock.
VideoCaptureWindow ackedCapture(std::int64_t lengthMs) {
  VideoCaptureWindow window;
  window.startAcknowledgedAt = at(10);
  window.stopAcknowledgedAt = at(10).plusMicroseconds(lengthMs * 1000);
  return window;
}

// Chapters share one group id, so a list of them stands for one recording. A missing duration
// leaves the recording's length unknown, and a missing ownClock leaves nothing to compare with the
// camera start.
SessionVideoSegment chapter(std::int64_t index, std::optional<std::int64_t> durationMs, std::string source = "gopro",
                            std::optional<DateTime> ownClock = std::nullopt) {
  SessionVideoSegment segment;
  segment.groupId = "100GOPRO/GX0042";
  segment.chapterIndex = index;
  segment.sourceId = std::move(source);
  segment.durationMs = durationMs;
  segment.captureStartedAt = ownClock;
  return segment;
}

SessionRecordingSummary sessionWith(VideoCaptureWindow window, std::optional<std::string> deviceType = std::nullopt) {
  SessionRecordingSummary session;
  session.id = "s1";
  // The session starts two minutes before the camera does at 10:00, so an anchor taken from the
  // session start would differ from one taken from the camera start.
  session.startedAt = at(9, 58);
  session.recordedUtcOffsetMinutes = 0;
  session.videoCaptureWindow = std::move(window);
  session.cameraDeviceType = std::move(deviceType);
  return session;
}

// One row of the seed table. A false takes with a null withheldReason is a silent refusal: there
// is no acknowledged camera start, or no chapter, so there is no clip to withhold an estimate
// from.
struct SeedCase {
  const char* name;
  SessionRecordingSummary session;
  std::vector<SessionVideoSegment> chapters;
  bool takes;
  const char* withheldReason;  // nullptr: no record
};

TEST(SessionVideoCaptureWindowSeedTest, EveryFitReasonDecidesAndRefusalsAreLoggedOnce) {
  VideoCaptureWindow openCapture;  // started, stop never acknowledged
  openCapture.startAcknowledgedAt = at(10);
  // The session's own capture is 4,000 ms longer than the 600,000 ms recording, which is within
  // the 5,000 ms tolerance. The rival's capture matches it exactly, so the refusal comes from the
  // closer rival and not from a length mismatch.
  VideoCaptureWindow rivalled = ackedCapture(604'000);
  rivalled.otherCameras.push_back({"cam-2", ackedCapture(600'000)});

  // With an open capture the chapter's clock decides: 14 minutes after the camera start is still
  // accepted, two hours is not, and a 2016 clock counts as broken and is ignored. With a known
  // length the gap decides. 607,000 against 600,000 leaves 7,000 ms, exactly 5,000 plus two slacks
  // of 1,000. With 300,001 the gap is 6,999, more than even one slack would cover. For Insta360,
  // 7,200,000 less 7,135,000 is 65,000 and passes; 7,134,999 is no whole second, earns no slack,
  // and misses by 1 ms.
  const std::vector<SeedCase> cases{
      {"noCameraStart", sessionWith({}), {chapter(1, 600'000)}, false, nullptr},
      {"otherCamera: a DJI chapter under the default GoPro primary", sessionWith(ackedCapture(600'000)),
       {chapter(1, 600'000, "dji")}, false, "otherCamera"},
      {"otherCamera: a phone chapter after a GoPro one", sessionWith(ackedCapture(600'000)),
       {chapter(1, 300'000), chapter(2, 300'000, "phoneRear")}, false, "otherCamera"},
      {"lengthUnknownNoOwnClock", sessionWith(openCapture), {chapter(1, 600'000)}, true, nullptr},
      {"lengthUnknownOwnClockAtCameraStart", sessionWith(openCapture),
       {chapter(1, 600'000, "gopro", utcAt(10, 14))}, true, nullptr},
      {"lengthUnknownOwnClockBroken", sessionWith(openCapture),
       {chapter(1, 600'000, "gopro", DateTime::utc(2016, 1, 1))}, true, nullptr},
      {"ownClockElsewhere", sessionWith(openCapture), {chapter(1, 600'000, "gopro", utcAt(12))}, false,
       "ownClockElsewhere"},
      {"lengthUnknown: a chapter without a duration", sessionWith(ackedCapture(600'000)),
       {chapter(1, 300'000), chapter(2, std::nullopt)}, true, nullptr},
      {"lengthMismatch", sessionWith(ackedCapture(600'000)), {chapter(1, 500'000)}, false, "lengthMismatch"},
      {"fitsAnotherCamera", sessionWith(rivalled), {chapter(1, 600'000)}, false, "fitsAnotherCamera"},
      {"lengthMatches", sessionWith(ackedCapture(600'000)), {chapter(1, 600'000)}, true, nullptr},
      {"imported chapters are no other camera", sessionWith(ackedCapture(600'000)),
       {chapter(1, 600'000, "imported")}, true, nullptr},
      // Two whole-second chapters may each be a second short: 2,000 ms slack on top of the 5 s tolerance.
      {"whole-second chapters take their slack", sessionWith(ackedCapture(607'000)),
       {chapter(1, 300'000), chapter(2, 300'000)}, true, nullptr},
      {"a fractional chapter takes none", sessionWith(ackedCapture(607'000)),
       {chapter(1, 300'000), chapter(2, 300'001)}, false, "lengthMismatch"},
      // A two-hour Insta360 capture may overrun its recording by 60,000 ms on top of the tolerance.
      {"Insta360 stop-late allowance", sessionWith(ackedCapture(7'200'000), "insta360"),
       {chapter(1, 7'135'000, "insta360")}, true, nullptr},
      {"the same overrun on a GoPro", sessionWith(ackedCapture(7'200'000)), {chapter(1, 7'135'000)}, false,
       "lengthMismatch"},
      {"Insta360 just past its allowance", sessionWith(ackedCapture(7'200'000), "insta360"),
       {chapter(1, 7'134'999, "insta360")}, false, "lengthMismatch"},
      {"no chapter", sessionWith(ackedCapture(600'000)), {}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log capture for each row keeps one row's refusal out of the next row's count.
    testing::ScopedAppLogging logging;
    // The quiet call comes first because both calls write to the same capture. It must give the
    // same answer as the logging call and leave no record, which could not be told apart once the
    // second call has run.
    EXPECT_EQ(sessionVideoRecordingTakesCaptureWindowSeed(c.chapters, /*logWithheld=*/false, c.session), c.takes);
    EXPECT_TRUE(logging.recordsOf("video_sync", kWithheld).empty());
    EXPECT_EQ(sessionVideoRecordingTakesCaptureWindowSeed(c.chapters, /*logWithheld=*/true, c.session), c.takes);
    const auto records = logging.recordsOf("video_sync", kWithheld);
    if (!c.withheldReason) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // An ASSERT, since the lines below index records[0]. It ends the whole test, so later rows do
    // not run after a wrong count.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(testing::logFieldOf(records[0], "reason"), LogValue(c.withheldReason));
    EXPECT_EQ(testing::logFieldOf(records[0], "groupId"), LogValue("100GOPRO/GX0042"));
    // The field holds the base tolerance alone. It stays 5000 for the Insta360 row too, although
    // that row is allowed 60,000 ms more.
    EXPECT_EQ(testing::logFieldOf(records[0], "toleranceMs"), LogValue(5000));
  }
}

// Both lists are passed with chapter 2 in front, so a result that relied on list order instead of
// chapterIndex would show.
TEST(SessionVideoCaptureWindowSeedTest, ChaptersAreMeasuredAndAnchoredFromTheFirstChapter) {
  VideoCaptureWindow openCapture;
  openCapture.startAcknowledgedAt = at(10);
  const auto session = sessionWith(openCapture);
  // Chapter 2 carries an own clock two hours off; chapter 1's clock sits at the camera start.
  const std::vector<SessionVideoSegment> chapters{chapter(2, 300'000, "gopro", utcAt(12)),
                                                  chapter(1, 300'000, "gopro", utcAt(10, 0, 2))};
  // Anchoring on the first list entry would use the 12:00 clock and refuse with ownClockElsewhere.
  // Chapter 1's clock is 2 seconds after the camera start, so the recording is taken.
  EXPECT_TRUE(sessionVideoRecordingTakesCaptureWindowSeed(chapters, true, session));

  const auto acked = sessionWith(ackedCapture(600'000));
  testing::ScopedAppLogging logging;
  // The durations add up to 500,000 ms against a capture of 600,000. The gap of 100,000 is far
  // beyond 5,000 plus the slack of 2,000 for two whole-second chapters, and the record must show
  // these numbers.
  EXPECT_FALSE(sessionVideoRecordingTakesCaptureWindowSeed({chapter(2, 300'000), chapter(1, 200'000)}, true, acked));
  const auto records = logging.recordsOf("video_sync", kWithheld);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(records[0], "recordingMs"), LogValue(500'000));
  EXPECT_EQ(testing::logFieldOf(records[0], "roundingSlackMs"), LogValue(2000));
  EXPECT_EQ(testing::logFieldOf(records[0], "captureMs"), LogValue(600'000));
  EXPECT_EQ(testing::logFieldOf(records[0], "stopConfirmed"), LogValue(true));
}

// ---- The tier

VideoAutoSyncMethodOutcome chirpApplied() {
  return {.method = M::chirp, .ran = true, .found = true, .applied = true, .offsetMs = -1200,
          .confidence = VideoAutoSyncConfidence::high};
}

// Runs the tier once and keeps what can be seen from outside. A report without an outcome
// announces the method, and a later one carries its result. Each block uses a new TierRun so that
// counts start at zero.
struct TierRun {
  std::vector<std::pair<M, std::optional<VideoAutoSyncMethodOutcome>>> reports;
  int estimates = 0;

  VideoAutoSyncBreakdown run(VideoAutoSyncBreakdown breakdown, bool takesSeed, bool canEstimate,
                             std::function<std::optional<std::int64_t>()> estimate, VideoAutoSyncMode mode,
                             std::set<M> skipped = {}) {
    // Waits for the task to finish before returning, so the callbacks that capture this and the
    // counters they change are still alive whenever the tier calls them.
    return await(appendSessionVideoCaptureWindowTier(
        std::move(breakdown), takesSeed, canEstimate,
        [this, estimate]() -> QCoro::Task<std::optional<std::int64_t>> {
          // Counted before estimate() runs, so an estimate that throws counts as asked for too.
          ++estimates;
          co_return estimate();
        },
        mode, [this](M method, std::optional<VideoAutoSyncMethodOutcome> outcome) { reports.emplace_back(method, outcome); },
        std::move(skipped)));
  }
};

// The one expected outcome for three different causes: an estimate of none, a recording that
// cannot be estimated, and an estimate that throws.
const VideoAutoSyncMethodOutcome kNotRun = VideoAutoSyncMethodOutcome::unavailable(M::captureWindow);

TEST(SessionVideoCaptureWindowTierTest, AppliesTheEstimateOnlyForTheSeededRecordingWithNothingEarlierApplied) {
  const VideoAutoSyncBreakdown chirped{{chirpApplied()}, VideoAutoSyncAppliedResult{-1200, "chirp"}};
  // Chirp ran and found nothing, so nothing is applied. The list already has one entry, which is
  // why an appended tier outcome makes it two and sits at index 1.
  const VideoAutoSyncBreakdown empty{{{.method = M::chirp, .ran = true}}, std::nullopt};
  // The returned lambda holds its own copy of value, so it stays valid after give has returned.
  auto give = [](std::optional<std::int64_t> value) { return [value] { return value; }; };

  {
    SCOPED_TRACE("automatic after chirp applied: untouched, not even listed");
    TierRun tier;
    EXPECT_EQ(tier.run(chirped, true, true, give(-4000), VideoAutoSyncMode::automatic), chirped);
    EXPECT_TRUE(tier.reports.empty());
    EXPECT_EQ(tier.estimates, 0);
  }
  {
    SCOPED_TRACE("on demand after chirp applied: shown as found, chirp stays applied");
    TierRun tier;
    const auto result = tier.run(chirped, true, true, give(-4000), VideoAutoSyncMode::onDemand);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_TRUE(result.outcomes[1].found);
    EXPECT_FALSE(result.outcomes[1].applied);
    EXPECT_EQ(result.outcomes[1].offsetMs, -4000);
    EXPECT_EQ(result.outcomes[1].confidence, VideoAutoSyncConfidence::medium);
    // The run's result must still be chirp's -1200. The -4000 is only listed beside it, even
    // though the recording has the seed.
    EXPECT_EQ(result.applied, chirped.applied);
  }
  {
    SCOPED_TRACE("seeded recording, nothing applied: the estimate is the run's result");
    TierRun tier;
    const auto result = tier.run(empty, true, true, give(-4000), VideoAutoSyncMode::automatic);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_TRUE(result.outcomes[1].applied);
    EXPECT_EQ(result.applied, (VideoAutoSyncAppliedResult{-4000, "captureWindow"}));
    ASSERT_EQ(tier.reports.size(), 2u);
    // The announcement comes first, then the final outcome, which must equal the one stored in the
    // breakdown.
    EXPECT_FALSE(tier.reports[0].second.has_value());
    EXPECT_EQ(tier.reports[1].second, result.outcomes[1]);
  }
  {
    SCOPED_TRACE("a corroborated estimate for a recording without the seed is found, never applied");
    TierRun tier;
    const auto result = tier.run(empty, false, true, give(-4000), VideoAutoSyncMode::automatic);
    EXPECT_TRUE(result.outcomes.back().found);
    EXPECT_FALSE(result.outcomes.back().applied);
    EXPECT_FALSE(result.applied);
  }
  {
    SCOPED_TRACE("an estimate of none is not run, and nothing applies even with the seed");
    TierRun tier;
    const auto result = tier.run(empty, true, true, give(std::nullopt), VideoAutoSyncMode::automatic);
    EXPECT_EQ(result.outcomes.back(), kNotRun);
    EXPECT_FALSE(result.applied);
  }
  {
    SCOPED_TRACE("cannot estimate: listed as not run without asking");
    TierRun tier;
    const auto result = tier.run(empty, false, false, give(-4000), VideoAutoSyncMode::onDemand);
    EXPECT_EQ(result.outcomes.back(), kNotRun);
    EXPECT_EQ(tier.estimates, 0);
    // Both reports are still sent although no estimate was asked for, so a listener that saw the
    // method announced also learns that it ended.
    EXPECT_EQ(tier.reports.size(), 2u);
  }
  {
    SCOPED_TRACE("skipped for the clip: untouched");
    TierRun tier;
    // The seed, the ability to estimate and the on-demand mode would all let the tier run here, so
    // only the skipped set can stop it.
    EXPECT_EQ(tier.run(empty, true, true, give(-4000), VideoAutoSyncMode::onDemand, {M::captureWindow}), empty);
    EXPECT_TRUE(tier.reports.empty());
  }
}

TEST(SessionVideoCaptureWindowTierTest, AFailingEstimateIsLoggedAndShownAsNotRun) {
  testing::ScopedAppLogging logging;
  TierRun tier;
  const VideoAutoSyncBreakdown chirped{{chirpApplied()}, VideoAutoSyncAppliedResult{-1200, "chirp"}};
  // On-demand mode is needed to reach the throw: in automatic mode an applied chirp ends the tier
  // before the estimate. The exception must not escape through await, and the chirp result must
  // survive it.
  const auto result = tier.run(chirped, true, true, []() -> std::optional<std::int64_t> {
    throw std::runtime_error("probe");
  }, VideoAutoSyncMode::onDemand);
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[1], kNotRun);
  EXPECT_EQ(result.applied, chirped.applied);
  EXPECT_EQ(logging.recordsOf("video_sync", "Camera-timer video sync estimate failed").size(), 1u);
}

}  // namespace
}  // namespace quorvane::video_sync
