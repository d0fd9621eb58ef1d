/*
 * Checks how a day-optimal plan, whose sectors come from several sessions, becomes one continuous
 * video timeline. The first tests call the cut resolver directly, comparing windows, source cuts
 * and joins in telemetry and output milliseconds, and then try plans that must be refused. The
 * fixture tests build the whole export spec asynchronously and follow the same two-session plan
 * through to video sources, audio windows, route and overlay frames. Both groups share the plan
 * and contributor helpers, so changing a time in the plan moves the expected numbers in both.
 */
#include "core/features/video_export/presentation/day_optimal_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/platform/observability/app_observability.h"
#include "tests/support/day_optimal_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using session_video::OptimalLapVideoPlan;
using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;

// Sector 0 from lap 1 of A (20.0–21.0 s), sector 1 from lap 2 of B (30.0–30.5 s).
OptimalLapVideoPlan twoSessionPlan() {
  return OptimalLapVideoPlan::fromSections(
      {{.sectionIndex = 0, .lap = 1, .sessionKey = "A", .telemetryStartMs = 20'000, .telemetryEndMs = 21'000},
       {.sectionIndex = 1, .lap = 2, .sessionKey = "B", .telemetryStartMs = 30'000, .telemetryEndMs = 30'500}});
}

video_overlay::DayOptimalContributors contributors() {
  // Both sessions' footage carries the same recording id: still two pieces of footage.
  return {{"A", testing::dayOptimalSessionOf("A", "G1")}, {"B", testing::dayOptimalSessionOf("B", "G1")}};
}

TEST(DayOptimalTimelineTest, SegmentsOfSeveralSessionsFollowOneAnotherWithRunUpAndRunOut) {
  const auto cuts = resolveDayOptimalCuts(nullptr, twoSessionPlan(), contributors());
  // The run-up extends the first segment backwards and the run-out extends the last one forwards:
  // A plays from 20,000 - 4,000 = 16,000 to 21,000, and B from 30,000 to 30,500 + 4,000 = 34,500.
  // The edges that meet at the join get no padding.
  EXPECT_EQ(cuts.leadInMs, 4'000);
  EXPECT_EQ(cuts.trailOutMs, 4'000);
  ASSERT_EQ(cuts.outputWindows.size(), 2u);
  EXPECT_EQ(cuts.outputWindows[0].sessionKey, "A");
  EXPECT_EQ(cuts.outputWindows[0].telemetryStartMs, 16'000);
  EXPECT_EQ(cuts.outputWindows[0].telemetryEndMs, 21'000);
  EXPECT_EQ(cuts.outputWindows[0].outputStartMs, 0);
  EXPECT_EQ(cuts.outputWindows[1].telemetryStartMs, 30'000);
  EXPECT_EQ(cuts.outputWindows[1].telemetryEndMs, 34'500);
  // Windows lie end to end on the output clock: A's 5,000 ms put B's start at 5,000, and B's 4,500
  // ms end the clip at 9,500.
  EXPECT_EQ(cuts.outputWindows[1].outputStartMs, 5'000);
  EXPECT_EQ(cuts.clipEndMs, 9'500);
  ASSERT_EQ(cuts.cuts.size(), 2u);
  // The keys run parallel to the cuts. Since both recordings are called G1, the session key is
  // what keeps one session's footage from being taken for the other's.
  EXPECT_EQ(cuts.cutSessionKeys, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(cuts.cuts[0].path, "/footage/A/G1-1.mp4");
  EXPECT_EQ(cuts.cuts[0].sourceStartMs, 16'000);
  EXPECT_EQ(cuts.cuts[1].path, "/footage/B/G1-1.mp4");
  EXPECT_EQ(cuts.cuts[1].outputStartMs, 5'000);
  ASSERT_EQ(cuts.joinTransitions.size(), 1u);
  EXPECT_EQ(dayOptimalFailureReasonFor(twoSessionPlan(), contributors()), std::nullopt);

  // One session throughout: one footage, no dissolve where its pieces follow on in telemetry.
  const auto single = OptimalLapVideoPlan::fromSections(
      {{.sectionIndex = 0, .lap = 1, .sessionKey = "A", .telemetryStartMs = 20'000, .telemetryEndMs = 21'000},
       {.sectionIndex = 1, .lap = 2, .sessionKey = "A", .telemetryStartMs = 40'000, .telemetryEndMs = 41'000}});
  // Here the second segment starts 19,000 ms after the first one ends, so the shared session alone
  // does not make the join continuous.
  const auto jumped = resolveDayOptimalCuts(nullptr, single, contributors());
  EXPECT_EQ(jumped.joinTransitions.size(), 1u);  // a jump in telemetry still dissolves
  EXPECT_EQ(jumped.cutSessionKeys, (std::vector<std::string>{"A", "A"}));
}

TEST(DayOptimalTimelineTest, PlansThatCannotBeCutAreRefusedWithAReason) {
  // Three of the cases below pass session A as the plan needs it, so their refusal must come from
  // the plan itself; the two-session plan is refused because B is absent.
  const auto onlyA = video_overlay::DayOptimalContributors{{"A", testing::dayOptimalSessionOf("A")}};
  const auto keyless = OptimalLapVideoPlan::fromSections(
      {{.sectionIndex = 0, .lap = 1, .telemetryStartMs = 20'000, .telemetryEndMs = 21'000}});
  const auto empty = OptimalLapVideoPlan::fromSections(
      {{.sectionIndex = 0, .lap = 1, .sessionKey = "A", .telemetryStartMs = 20'000, .telemetryEndMs = 20'000}});
  const auto uncovered = OptimalLapVideoPlan::fromSections(
      {{.sectionIndex = 0, .lap = 1, .sessionKey = "A", .telemetryStartMs = 59'000, .telemetryEndMs = 61'000}});
  struct Case {
    const char* what;
    OptimalLapVideoPlan plan;
    video_overlay::DayOptimalContributors sessions;
  };
  const Case cases[] = {
      {"a contributor missing for a plan session", twoSessionPlan(), onlyA},
      {"a segment without a session key", keyless, onlyA},
      {"no segment of positive length", empty, onlyA},
      {"footage that ends inside the segment", uncovered, onlyA},
  };
  // Each plan goes through both entry points: one hands the reason back as a value, the other
  // throws. They must agree, or a caller that asks first would be told something different from
  // one that cuts straight away.
  for (const auto& c : cases) {
    EXPECT_EQ(dayOptimalFailureReasonFor(c.plan, c.sessions), SessionVideoExportFailureReason::lapVideoUnavailable)
        << c.what;
    EXPECT_THROW(dayOptimalStitchedCutsFor({}, c.plan, c.sessions), SessionVideoExportFailure) << c.what;
  }
}

class DayOptimalSpecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is process-wide, so it is cleared before this test's own is installed and again
    // in TearDown. Otherwise the error counts below could include reports from another test.
    AppObservability::resetForTesting();
    AppObservability::setBackend(backend_);
  }
  void TearDown() override { AppObservability::resetForTesting(); }

  // The anchor is B while the day's best lap belongs to A, so a spec value shows which of the two
  // it was taken from: the file name carries B, the rev limit carries A's 7,200.
  static DayOptimalSpecRequest request() {
    DayOptimalSpecRequest request;
    request.anchorSessionId = "B";
    request.labels.lap = "LAP";
    request.labels.telemetry = "INPUTS";
    request.labels.dateLocaleName = "en_US";
    request.layoutPayload = Json{{"id", "L"}};
    request.plan = twoSessionPlan();
    request.sessions = contributors();
    request.sessions.at("A").summary.carMaxRpm = 7'200;
    request.dayBestLapSessionKey = "A";
    return request;
  }

  std::shared_ptr<testing::RecordingBackend> backend_ = std::make_shared<testing::RecordingBackend>();
};

TEST_F(DayOptimalSpecTest, OneVideoOnTheOutputClockWithWorkerAndInlineFramesAlike) {
  testing::ScopedAppLogging logging;
  const auto spec = testing::await(buildDayOptimalSpecAsync(request()));
  EXPECT_TRUE(backend_->errors.empty());
  EXPECT_EQ(spec.outputFileName, "quorvane-B-day-optimal-lap.mp4");
  EXPECT_EQ(spec.sourceVideoPath, "/footage/A/G1-1.mp4");
  EXPECT_EQ(spec.clipStartMs, 0);
  EXPECT_EQ(spec.clipEndMs, 9'500);
  EXPECT_EQ(spec.telemetryOffsetMs, 0);
  EXPECT_EQ(spec.revLightsMaxRpm, 7'200);  // the day-best lap's session gives the geometry and the rev range
  EXPECT_TRUE(spec.videoSources.empty());
  EXPECT_FALSE(spec.preferHevc);
  ASSERT_EQ(spec.primaryVideoSources.size(), 2u);
  EXPECT_EQ(spec.primaryVideoSources[1].timelineStartMs, 5'000);
  EXPECT_EQ(spec.primaryVideoSources[1].timelineEndMs, 9'500);
  // Each entry is session key, telemetry start and length. The run-up and run-out are included, so
  // 5,000 + 4,500 ms of sound cover the same 9,500 ms as the picture.
  EXPECT_EQ(spec.audioWindows,
            (std::vector<video_overlay::SessionVideoAudioWindow>{{"A", 16'000, 5'000}, {"B", 30'000, 4'500}}));
  EXPECT_EQ(spec.layout.size(), 1u);
  ASSERT_FALSE(spec.route.empty());
  EXPECT_GE(spec.route.front().telemetryMs, 0);
  EXPECT_LE(spec.route.back().telemetryMs, 9'500);

  // Frames on the output clock, the grid restarting at the second window, one closing frame.
  const auto& frames = spec.frameList();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().telemetryMs, 0);
  EXPECT_EQ(frames.back().telemetryMs, 9'500);
  // The counts fit a 33 ms step: 5,000 / 33 rounds up to 152 frames and 4,500 / 33 to 137. The
  // closing frame at 9,500 is the extra one.
  EXPECT_EQ(frames.size(), 152u + 137u + 1u);
  EXPECT_EQ(logging.recordsOf("video_export", "day optimal overlay timeline built").size(), 1u);

  // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
  // exception surfaces when the task is awaited, as it would from a worker that fails midway.
  const DayOptimalFrameWorker failing = [](video_overlay::DayOptimalFrameInputs) -> QCoro::Task<std::vector<video_overlay::SessionVideoOverlayFrame>> {
    throw std::runtime_error("worker down");
    co_return std::vector<video_overlay::SessionVideoOverlayFrame>{};
  };
  // A failed worker costs one error report and not the export: the frames are then built inline
  // and must equal the earlier ones exactly.
  const auto inline_ = testing::await(buildDayOptimalSpecAsync(request(), failing));
  EXPECT_EQ(backend_->errors.size(), 1u);
  EXPECT_EQ(inline_.frameList(), frames);
}

TEST_F(DayOptimalSpecTest, AMirroringLayoutFlipsEveryCutAndNoWorkerStartsForAnUncuttablePlan) {
  auto mirrored = request();
  mirrored.layout.mainCameraMirrorImage = true;
  const auto spec = testing::await(buildDayOptimalSpecAsync(mirrored));
  for (const auto& source : spec.primaryVideoSources) {
    ASSERT_TRUE(source.orientation);
    EXPECT_TRUE(source.orientation->mirrorImage);
  }

  // Atomic, so the count holds even if the worker body were run on another thread.
  std::atomic<int> started = 0;
  const DayOptimalFrameWorker counting = [&](video_overlay::DayOptimalFrameInputs) -> QCoro::Task<std::vector<video_overlay::SessionVideoOverlayFrame>> {
    ++started;
    co_return std::vector<video_overlay::SessionVideoOverlayFrame>{};
  };
  // The plan still names B, so the cuts cannot be resolved. The count staying at zero shows that
  // this is found out before any frame work is handed over.
  auto missing = request();
  missing.sessions.erase("B");
  EXPECT_THROW(testing::await(buildDayOptimalSpecAsync(missing, counting)), SessionVideoExportFailure);
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace quorvane::video_export
