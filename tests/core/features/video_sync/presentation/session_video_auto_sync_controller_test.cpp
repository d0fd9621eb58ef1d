/*
 * Exercises the controller that runs sync detection for a selected target and keeps the offset in
 * effect. A selection seeds its log of method outcomes; run collects what the detect callback
 * reports and returns and turns it into a result code, while applyMethod goes through the apply
 * callback. The fixture scripts both callbacks, so a test decides what detection finds, when it
 * finishes and whether applying succeeds. A target has to be configured before a run, and a second
 * run is refused while one is open.
 */
#include "core/features/video_sync/presentation/session_video_auto_sync_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using testing::await;
using M = VideoAutoSyncMethod;
using Result = SessionVideoAutoSyncRunResult;

// applied stays unset, so a mark of applied among the controller's outcomes was put there by the
// controller.
VideoAutoSyncMethodOutcome found(M method, std::int64_t offsetMs,
                                 VideoAutoSyncConfidence confidence = VideoAutoSyncConfidence::high) {
  return {.method = method, .ran = true, .found = true, .offsetMs = offsetMs, .confidence = confidence};
}
VideoAutoSyncMethodOutcome notFound(M method) { return {.method = method, .ran = true}; }

// The detect function plays a script: what it reports, then what it returns (or throws), optionally after
// waiting on a gate.
struct ScriptedDetect {
  std::vector<VideoAutoSyncMethodOutcome> reports;
  // The default returns no breakdown, which a run treats as a failure; an empty breakdown is
  // different and counts as nothing found.
  std::function<std::optional<VideoAutoSyncBreakdown>()> result = [] { return std::nullopt; };
  std::optional<Completer<void>> gate;
  int calls = 0;
  std::optional<std::int64_t> lastImportRun;
};

// script must outlive the suspended task, while report is taken by value and so lives in the
// coroutine frame across the wait. An exception from result reaches the controller when it awaits
// the task, not from the call itself.
QCoro::Task<std::optional<VideoAutoSyncBreakdown>> play(ScriptedDetect* script,
                                                         SessionVideoAutoSyncController::ReportFunction report) {
  for (const auto& outcome : script->reports) {
    report(outcome.method, std::nullopt);
    report(outcome.method, outcome);
  }
  if (script->gate) co_await script->gate->future().wait();
  co_return script->result();
}

class SessionVideoAutoSyncControllerTest : public ::testing::Test {
 protected:
  SessionVideoAutoSyncController::Selection selection(std::int64_t working, std::optional<std::string> workingSource,
                                                      std::optional<std::int64_t> autoOffset,
                                                      std::optional<std::string> autoSource,
                                                      std::set<M> methods = {M::chirp, M::goproGps, M::rpm}) {
    // The target id is fixed, so configuring again with this helper counts as the same target
    // unless a test changes it.
    return {"group-1", working, std::move(workingSource), autoOffset, std::move(autoSource), std::move(methods)};
  }

  // These members come before the controller because its callbacks use them through this: they are
  // built earlier and destroyed later.
  testing::ScopedAppLogging logging;
  ScriptedDetect script;
  std::vector<std::pair<std::int64_t, std::string>> applied;
  bool applyResult = true;
  // The mode and the chosen method are ignored, so the script answers the same for a full run and
  // a single one.
  SessionVideoAutoSyncController controller{
      [this](std::string, SessionVideoAutoSyncController::ReportFunction report, VideoAutoSyncMode,
             std::optional<M>, std::optional<std::int64_t> importRun) {
        ++script.calls;
        script.lastImportRun = importRun;
        return play(&script, std::move(report));
      },
      [this](std::string, std::int64_t offsetMs, std::string source) -> QCoro::Task<bool> {
        // Recorded before the answer, so a refused request is listed too.
        applied.emplace_back(offsetMs, source);
        co_return applyResult;
      }};
};

TEST_F(SessionVideoAutoSyncControllerTest, WithoutATargetOrRunnableMethodNothingRuns) {
  EXPECT_FALSE(controller.canRun());
  EXPECT_EQ(await(controller.run()), Result::unavailable);
  EXPECT_FALSE(await(controller.applyMethod(found(M::chirp, 10))));

  // phoneClock alone does not make a target runnable, and asking for it by name is refused as
  // well, though a later test applies a phoneClock find.
  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt, {M::phoneClock}));
  EXPECT_FALSE(controller.canRun());
  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt, {M::chirp, M::phoneClock}));
  EXPECT_EQ(await(controller.run(M::phoneClock)), Result::unavailable);
  EXPECT_EQ(await(controller.run(M::rpm)), Result::unavailable);
  EXPECT_EQ(script.calls, 0);
}

TEST_F(SessionVideoAutoSyncControllerTest, AStoredResultSeedsTheLogAppliedOnlyWhileInEffect) {
  struct Case {
    std::int64_t working;
    bool applied;
  };
  // The stored automatic offset is 1200 from rpm. A working offset of 1200 means it is in effect;
  // at 900 the outcome is still listed as found, but not as applied.
  for (const auto& c : {Case{1200, true}, Case{900, false}}) {
    SCOPED_TRACE(c.working);
    SessionVideoAutoSyncController fresh([](auto, auto, auto, auto, auto) -> QCoro::Task<std::optional<VideoAutoSyncBreakdown>> {
      co_return std::nullopt;
    }, [](auto, auto, auto) -> QCoro::Task<bool> { co_return true; });
    fresh.configureSelection(selection(c.working, "rpm", 1200, "rpm"));
    const auto rpm = fresh.outcomeOf(M::rpm);
    ASSERT_TRUE(rpm);
    EXPECT_TRUE(rpm->ran);
    EXPECT_TRUE(rpm->found);
    EXPECT_EQ(rpm->offsetMs, 1200);
    EXPECT_EQ(rpm->confidence, VideoAutoSyncConfidence::high);
    EXPECT_EQ(rpm->applied, c.applied);
    // Methods the target cannot use show as unavailable.
    EXPECT_EQ(fresh.outcomeOf(M::loudness), VideoAutoSyncMethodOutcome::unavailable(M::loudness));
    // chirp is offered but has no stored result, so it has no outcome at all, unlike loudness,
    // which is shown as unavailable.
    EXPECT_FALSE(fresh.outcomeOf(M::chirp));
  }
}

// A method first shown unavailable without a reason (the clip's GPS probe had not answered) says why once the
// reason is known, and a reason once shown is not taken back by a look that has none.
TEST_F(SessionVideoAutoSyncControllerTest, AnUnavailableMethodTakesItsReasonWhenItIsLearnt) {
  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt, {M::chirp}));
  ASSERT_TRUE(controller.outcomeOf(M::goproGps));
  EXPECT_FALSE(controller.outcomeOf(M::goproGps)->unavailableReason);

  auto probed = selection(0, std::nullopt, std::nullopt, std::nullopt, {M::chirp});
  probed.unavailableReasons[M::goproGps] = VideoAutoSyncUnavailableReason::noEmbeddedGps;
  controller.configureSelection(probed);
  EXPECT_EQ(controller.outcomeOf(M::goproGps)->unavailableReason, VideoAutoSyncUnavailableReason::noEmbeddedGps);

  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt, {M::chirp}));
  EXPECT_EQ(controller.outcomeOf(M::goproGps)->unavailableReason, VideoAutoSyncUnavailableReason::noEmbeddedGps);
}

TEST_F(SessionVideoAutoSyncControllerTest, ACompleteRunAppliesTheBreakdownsResult) {
  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt));
  script.reports = {found(M::chirp, 350), notFound(M::goproGps)};
  script.result = [] {
    return VideoAutoSyncBreakdown{{found(M::chirp, 350), notFound(M::goproGps), notFound(M::rpm)},
                                  VideoAutoSyncAppliedResult{350, "chirp"}};
  };
  EXPECT_EQ(await(controller.run(std::nullopt, VideoAutoSyncMode::onDemand, 7)), Result::applied);
  EXPECT_EQ(script.lastImportRun, 7);
  // A full run that applies a result moves both the working and the automatic offset.
  EXPECT_EQ(controller.workingOffsetMs(), 350);
  EXPECT_EQ(controller.autoOffsetMs(), 350);
  EXPECT_EQ(controller.workingSource(), "chirp");
  EXPECT_EQ(controller.autoSource(), "chirp");
  int appliedCount = 0;
  for (const auto& outcome : controller.outcomes()) appliedCount += outcome.applied ? 1 : 0;
  EXPECT_EQ(appliedCount, 1);
  EXPECT_TRUE(controller.outcomeOf(M::chirp)->applied);
  EXPECT_FALSE(controller.isRunning());
  EXPECT_TRUE(controller.analysingMethods().empty());
  const auto records = logging.recordsOf("video_sync", "On-demand video auto-sync applied a result");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, DiagnosticLogLevel::Info);
}

TEST_F(SessionVideoAutoSyncControllerTest, SingleMethodRunsConfirmFindOrFindNothing) {
  struct Case {
    std::optional<VideoAutoSyncMethodOutcome> outcome;
    Result result;
  };
  // With 500 in effect, a find at 500 confirms it and one at 640, 140 ms away, is merely found. A
  // breakdown without the method counts as not found.
  const Case cases[] = {
      {found(M::rpm, 500), Result::confirmed},
      {found(M::rpm, 640), Result::found},
      {notFound(M::rpm), Result::notFound},
      {std::nullopt, Result::notFound},
  };
  for (const auto& c : cases) {
    controller.configureSelection(selection(500, "rpm", std::nullopt, std::nullopt));
    script.reports.clear();
    script.result = [&c] {
      VideoAutoSyncBreakdown breakdown;
      if (c.outcome) breakdown.outcomes.push_back(*c.outcome);
      return std::optional(breakdown);
    };
    EXPECT_EQ(await(controller.run(M::rpm, VideoAutoSyncMode::automatic)), c.result);
    // A single-method run reports and leaves the offset alone, even when it finds a different one.
    EXPECT_EQ(controller.workingOffsetMs(), 500);
  }
  const auto records = logging.recordsOf("video_sync", "Automatic video auto-sync method run on its own");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].level, DiagnosticLogLevel::Debug);
}

TEST_F(SessionVideoAutoSyncControllerTest, OverlappingWorkIsRefusedAndATargetChangeSupersedesARun) {
  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt));
  // Holds detection open so that the calls below meet a run in progress.
  script.gate.emplace();
  auto running = controller.run();
  EXPECT_TRUE(controller.isRunning());
  EXPECT_EQ(await(controller.run()), Result::superseded);
  EXPECT_FALSE(await(controller.applyMethod(found(M::chirp, 10))));

  // The same target keeps the run; another one ends it.
  controller.configureSelection(selection(0, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(controller.isRunning());
  auto other = selection(0, std::nullopt, std::nullopt, std::nullopt);
  other.targetId = "group-2";
  controller.configureSelection(other);
  // The run ends for the controller at once, while its detection is still waiting. Completing the
  // gate afterwards lets the late result arrive, to be dropped as superseded, and lets the
  // coroutine finish before the fixture it uses is destroyed.
  EXPECT_FALSE(controller.isRunning());
  script.gate->complete();
  EXPECT_EQ(await(std::move(running)), Result::superseded);
}

TEST_F(SessionVideoAutoSyncControllerTest, AFailingDetectionRestoresTheMethodsPreviousOutcome) {
  controller.configureSelection(selection(1200, "rpm", 1200, "rpm"));
  // The stored result gives rpm an outcome to go back to; both ways of failing, an exception and a
  // missing breakdown, must leave it as it was.
  const auto before = controller.outcomeOf(M::rpm);
  script.result = []() -> std::optional<VideoAutoSyncBreakdown> { throw std::runtime_error("decoder gone"); };
  EXPECT_EQ(await(controller.run(M::rpm)), Result::failed);
  EXPECT_EQ(controller.outcomeOf(M::rpm), before);
  EXPECT_EQ(logging.recordsOf("video_sync", "On-demand video auto-sync controller failed").size(), 1u);

  script.result = [] { return std::nullopt; };
  EXPECT_EQ(await(controller.run(M::rpm)), Result::failed);
  EXPECT_EQ(controller.outcomeOf(M::rpm), before);
}

TEST_F(SessionVideoAutoSyncControllerTest, ApplyingAPhoneClockFindKeepsTheAutomaticOffsetToGoBackTo) {
  controller.configureSelection(selection(1200, "rpm", 1200, "rpm", {M::chirp, M::rpm, M::phoneClock}));
  EXPECT_TRUE(await(controller.applyMethod(found(M::phoneClock, 800, VideoAutoSyncConfidence::medium))));
  EXPECT_EQ(applied, (std::vector<std::pair<std::int64_t, std::string>>{{800, "phoneClock"}}));
  EXPECT_EQ(controller.workingOffsetMs(), 800);
  EXPECT_EQ(controller.workingSource(), "phoneClock");
  // Unlike the full run above, applying a phoneClock find moves the working offset alone, which
  // leaves restoreAutoOffset something to return to.
  EXPECT_EQ(controller.autoOffsetMs(), 1200);
  EXPECT_EQ(controller.restoreAutoOffset(), 1200);
  EXPECT_EQ(controller.workingSource(), "rpm");

  // The source follows the value: 1250 differs from the automatic 1200 and becomes manual, and
  // setting 1200 again brings rpm back.
  controller.updateWorkingOffset(1250);
  EXPECT_EQ(controller.workingSource(), "manual");
  controller.updateWorkingOffset(1200);
  EXPECT_EQ(controller.workingSource(), "rpm");

  applyResult = false;
  EXPECT_FALSE(await(controller.applyMethod(found(M::chirp, 300))));
  // A refused apply changes nothing: still 1200, not 300.
  EXPECT_EQ(controller.workingOffsetMs(), 1200);
}

TEST_F(SessionVideoAutoSyncControllerTest, AnUnappliedFindIsAMeasuredOffsetNotInEffect) {
  controller.configureSelection(selection(100, std::nullopt, std::nullopt, std::nullopt,
                                          {M::chirp, M::goproGps, M::rpm, M::captureWindow}));
  // Three finds but no applied result, so the run itself returns notFound. Of the finds, chirp
  // equals the 100 in effect and captureWindow is passed over although it comes first, which
  // leaves rpm at 640.
  script.result = [] {
    return VideoAutoSyncBreakdown{{found(M::captureWindow, 900, VideoAutoSyncConfidence::medium),
                                   found(M::chirp, 100), found(M::rpm, 640)},
                                  std::nullopt};
  };
  EXPECT_EQ(await(controller.run()), Result::notFound);
  const auto offer = controller.unappliedFind();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->method, M::rpm);
}

TEST(SessionVideoAutoSyncResultOfferedTest, ACaptureWindowResultNeedsItsMethod) {
  // A captureWindow result depends on the method being offered; a manual offset or one without a
  // source is accepted even with an empty set.
  EXPECT_FALSE(sessionVideoAutoSyncResultOffered("captureWindow", {M::chirp}));
  EXPECT_TRUE(sessionVideoAutoSyncResultOffered("captureWindow", {M::captureWindow}));
  EXPECT_TRUE(sessionVideoAutoSyncResultOffered("manual", {}));
  EXPECT_TRUE(sessionVideoAutoSyncResultOffered(std::nullopt, {}));
  EXPECT_EQ(videoAutoSyncMethodForSource("manual"), std::nullopt);
  EXPECT_EQ(videoAutoSyncMethodForSource("goproGps"), M::goproGps);
}

}  // namespace
}  // namespace quorvane::video_sync
