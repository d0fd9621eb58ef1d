/*
 * Runs a DefaultVideoExportPreparer over a real chase pre-pass whose renderer is scripted, and
 * checks the progress reported, the number of renders and the spec returned. A test first sets the
 * shared fixture state (renderer reports, stored codec preference, cancel flag), then awaits
 * run(), which builds a new preparer and collects progress as it arrives. The renderer produces no
 * frames, so the tests are about which steps are reached and in what order, not about pictures.
 */
#include "core/features/video_export/presentation/default_video_export_preparer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <stdexcept>

#include "core/platform/preferences/preferences_store.h"
#include "tests/support/day_optimal_sessions.h"
#include "tests/support/fixed_video_probe.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

namespace fs = std::filesystem;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutWidget;
using session_video::MapboxChaseFramePrerenderCancelled;
using session_video::SessionVideoExportProgress;
using session_video::SessionVideoExportProgressPhase;
using session_video::SessionVideoExportTargetType;

// Reports the frames it was asked to report and renders nothing.
class ReportingPrerenderer final : public session_video::ChaseFramePrerenderer {
 public:
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  // A test reads 0 here as proof that preparation ended or branched off before the chase pass.
  int renders = 0;
  QCoro::Task<session_video::MapboxChaseFramePrerenderResult> render(session_video::ChaseFramePrerenderRequest request) override {
    ++renders;
    for (const auto& [done, total] : reports) request.onProgress(done, total);
    co_return session_video::MapboxChaseFramePrerenderResult{};
  }
};

SessionVideoLayoutWidget visibleChaseMap() {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::mapboxChaseMap;
  widget.placement = overlay_layouts::OverlayBoundsPlacement{0.6, 0.6, 0.3, 0.3};
  return widget;
}

class DefaultVideoExportPreparerTest : public ::testing::Test {
 protected:
  // Builds a new preparer on each call but shares the fixture's prerenderer and preferences, so
  // reports and stored values can be set before the run and counts read after it. No audio runtime
  // is supplied, which the frozen-audio test relies on.
  DefaultVideoExportPreparer preparer() {
    auto store = std::make_shared<session_video::ChaseFrameStore>(
        []() -> QCoro::Task<std::vector<session_video::SessionVideoExportJobSnapshot>> {
          co_return std::vector<session_video::SessionVideoExportJobSnapshot>{};
        },
        [b = base()]() -> QCoro::Task<fs::path> { co_return b / "cache"; },
        [b = base()]() -> QCoro::Task<fs::path> { co_return b / "support"; });
    auto prePass = std::make_shared<session_video::MapboxChasePrePass>(prerenderer, store,
                                                                       std::make_shared<testing::FixedVideoProbe>());
    return DefaultVideoExportPreparer({}, prePass,
                                      std::make_shared<session_video::SharedPreferencesVideoExportCodecStore>(preferences),
                                      nullptr);
  }

  // Lap 2 of a minute on the circle, filmed whole; the layout shows a chase map unless told otherwise.
  VideoExportPrepareRequest singleSession(bool chaseMap = true) const {
    const auto day = testing::dayOptimalSessionOf("s1");
    VideoExportPrepareRequest request;
    request.session = day.summary;
    request.session.laps = {SessionLapSummary{.number = 1, .startedAtMs = 10'000, .endedAtMs = 40'000, .durationMs = 30'000}};
    request.playbackData = day.data;
    // The target repeats the bounds of the lap above, 10'000 to 40'000 ms with a length of 30'000;
    // change both together.
    request.target = {.type = SessionVideoExportTargetType::lap,
                      .lapNumber = 1,
                      .lapStartedAtMs = 10'000,
                      .lapEndedAtMs = 40'000,
                      .lapDurationMs = 30'000};
    request.labels.dateLocaleName = "en_US";
    if (chaseMap) request.layout.widgets = {visibleChaseMap()};
    request.hasMapOverlay = chaseMap;
    return request;
  }

  // Takes the request by value so that it lives in the coroutine's own frame. The preparer is a
  // local there too and must outlast the task it started, so the task is awaited here and not
  // returned.
  QCoro::Task<session_video::SessionVideoExportSpec> run(VideoExportPrepareRequest request) {
    auto prep = preparer();
    auto preparing = prep.prepare(std::move(request), [this] { return cancelled; },
                                  [this](const SessionVideoExportProgress& p) { progress.push_back(p); });
    co_return co_await std::move(preparing);
  }

  fs::path base() const { return fs::path(temp_.path().toStdString()); }

  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<ReportingPrerenderer> prerenderer = std::make_shared<ReportingPrerenderer>();
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::vector<SessionVideoExportProgress> progress;
  bool cancelled = false;
};

TEST_F(DefaultVideoExportPreparerTest, ChaseFramesReportEachNewWholePercentageAfterOnePreparingReport) {
  // 3/7 is about 42.9 % and 4/7 about 57.1 %: the second {3, 7} adds no new whole percentage and
  // {0, 0} has no total to divide by. With the preparing report that leaves 1 + 2 = 3 entries.
  prerenderer->reports = {{3, 7}, {3, 7}, {4, 7}, {0, 0}};
  preferences->setBool(session_video::SharedPreferencesVideoExportCodecStore::kPreferenceKey, true);
  const auto spec = testing::await(run(singleSession()));
  EXPECT_EQ(prerenderer->renders, 1);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], SessionVideoExportProgress{});
  EXPECT_EQ(progress[1].phase, SessionVideoExportProgressPhase::generatingOverlay);
  EXPECT_EQ(progress[1].completedFrames, 3);
  EXPECT_EQ(progress[1].totalFrames, 7);
  EXPECT_DOUBLE_EQ(*progress[1].fraction, 3.0 / 7.0);
  EXPECT_EQ(progress[2].completedFrames, 4);
  EXPECT_TRUE(spec.preferHevc);
  EXPECT_EQ(logging_.recordsOf("video_export", "export codec resolved").size(), 1u);
}

TEST_F(DefaultVideoExportPreparerTest, WithoutAChaseMapOnlyThePreparingReportAndTheStoredCodec) {
  const auto spec = testing::await(run(singleSession(false)));
  EXPECT_EQ(progress.size(), 1u);
  EXPECT_FALSE(spec.preferHevc);  // never stored
  EXPECT_TRUE(spec.mapboxChaseFrames.empty());
}

TEST_F(DefaultVideoExportPreparerTest, ACancelDuringTheTimelineEndsItBeforeTheChasePass) {
  cancelled = true;
  // The flag is set before the start, yet one report arrives: the preparing report goes out ahead
  // of the cancel check that ends the run.
  EXPECT_THROW(testing::await(run(singleSession())), MapboxChaseFramePrerenderCancelled);
  EXPECT_EQ(prerenderer->renders, 0);
  EXPECT_EQ(progress.size(), 1u);
}

TEST_F(DefaultVideoExportPreparerTest, FrozenAudioNeedsTheAudioRuntime) {
  auto withAudio = singleSession(false);
  // A snapshot for the exported session is enough to demand the runtime, even with no chase map in
  // the layout.
  withAudio.audioSnapshots["s1"] = Json{{"version", 1}};
  try {
    testing::await(run(withAudio));
    ADD_FAILURE() << "prepared without an audio runtime";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Audio runtime unavailable");
  }
}

TEST_F(DefaultVideoExportPreparerTest, ADayOptimalRequestSkipsTheChasePassButKeepsTheCodec) {
  preferences->setBool(session_video::SharedPreferencesVideoExportCodecStore::kPreferenceKey, true);
  // Keeps the chase map in the layout, so it is the day-optimal data and not a missing widget that
  // skips the pass.
  auto request = singleSession();
  DayOptimalVideoExportRequestData day;
  // The sections last 1'000 and 500 ms, 1'500 together. Their session keys must match the keys of
  // day.sessions below.
  day.plan = session_video::OptimalLapVideoPlan::fromSections(
      {{.sectionIndex = 0, .lap = 1, .sessionKey = "A", .telemetryStartMs = 20'000, .telemetryEndMs = 21'000},
       {.sectionIndex = 1, .lap = 2, .sessionKey = "B", .telemetryStartMs = 30'000, .telemetryEndMs = 30'500}});
  day.sessions = {{"A", testing::dayOptimalSessionOf("A")}, {"B", testing::dayOptimalSessionOf("B")}};
  request.dayOptimal = day;
  // A report that would show up as a second progress entry if the pass ran after all.
  prerenderer->reports = {{1, 2}};
  const auto spec = testing::await(run(request));
  EXPECT_EQ(prerenderer->renders, 0);
  EXPECT_EQ(progress.size(), 1u);
  EXPECT_TRUE(spec.preferHevc);
  EXPECT_EQ(spec.clipEndMs, 9'500);
}

}  // namespace
}  // namespace quorvane::video_export
