/*
 * Drives a SessionReviewModel through a fake source and checks the rows, selection, report and
 * signal counts it gives out. Without a source the rows come from the session summary; attach()
 * brings in playback data, video segments and sector timing, and a later changed() from the source
 * makes the model look at them again. Playback data leads to an analysis, inline or on a worker
 * depending on the row count, so the tests with 6000 rows run the event loop before they read the
 * outcome. The expected gaps and coverage all follow from the shared three-lap summary.
 */
#include "desktop/features/session_review/session_review_model.h"

#include <gtest/gtest.h>

#include "tests/support/session_lap.h"

#include <QSignalSpy>

#include "core/platform/logging/log_value.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using session::SessionLapFootageCoverage;
using session_video::SessionVideoSegment;

// Assigning a field tells the model nothing: a test changes the fields first and then calls
// notify(), so several changes can arrive under one signal.
class FakeReviewSource final : public SessionReviewSource {
 public:
  SessionReviewPlaybackDataPtr data;
  SessionReviewSectorTimingPtr snapshot;
  std::vector<SessionVideoSegment> segments;
  int sectorRequests = 0;

  SessionReviewPlaybackDataPtr playbackData() const override { return data; }
  SessionReviewSectorTimingPtr sectorTiming() const override { return snapshot; }
  std::vector<SessionVideoSegment> playableVideoSegments() const override { return segments; }
  void requestSectorTiming() override { ++sectorRequests; }
  void notify() { emit changed(); }
};

// Forwards whatever arguments it gets, so the calls below with four and with five arguments
// resolve just as direct calls to the helper would.
constexpr auto lap = [](auto... arguments) { return testing::sessionLap(arguments...); };

// Out lap 1 from 0, lap 2 from 95 s (flagged best, 95.0 s), lap 3 from 190 s (95.2 s).
SessionRecordingSummary threeLapSession() {
  SessionRecordingSummary s;
  s.id = "review";
  s.laps = {lap(1, 0, 95000, SessionLapType::out), lap(2, 95000, 95000, SessionLapType::timed, true),
            lap(3, 190000, 95200, SessionLapType::timed)};
  return s;
}

// Rows are 40 ms apart at a constant speed; only their number matters to the tests. Each call
// builds a new object, so two calls with the same count give equal contents behind different
// pointers.
SessionReviewPlaybackDataPtr dataWithRows(std::size_t gpsRows) {
  std::vector<samples::SessionGpsSample> rows;
  rows.reserve(gpsRows);
  for (std::size_t i = 0; i < gpsRows; ++i) {
    samples::GpsSampleFields f;
    f.elapsedMs = static_cast<std::int64_t>(i) * 40;
    f.speedKph = 100;
    rows.emplace_back(f);
  }
  auto data = std::make_shared<SessionReviewPlaybackData>();
  data->gps = std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>(std::move(rows));
  return data;
}

SessionVideoSegment clip(std::string group, std::int64_t startMs, std::int64_t endMs) {
  SessionVideoSegment s;
  s.groupId = std::move(group);
  s.sessionStartMs = startMs;
  s.sessionEndMs = endMs;
  return s;
}

// Must match the logged message word for word. The disposal test checks that this text is absent,
// which proves something only because the test before it finds the same text exactly once.
const char* const kAnalysed = "Analysed the session for the lap table.";

TEST(SessionReviewModel, StartsFromTheSummaryWithTheBestLapSelected) {
  SessionReviewModel model(threeLapSession(), std::nullopt, false);
  ASSERT_EQ(model.rows().size(), 3u);
  // The key joins the lap number and its start in milliseconds: lap 2 starting at 95000 gives
  // "2-95000".
  EXPECT_EQ(model.selectedLapKey(), "2-95000");
  // 95200 ms for lap 3 less the best lap's 95000 ms.
  EXPECT_EQ(model.rows()[2].gapMs, 200);
  EXPECT_EQ(model.rows()[2].coverage, SessionLapFootageCoverage::unknown);
  ASSERT_TRUE(model.previousTimedLap(model.rows()[2].lap));
  EXPECT_EQ(model.previousTimedLap(model.rows()[2].lap)->number, 2);
  // Lap 1 comes before lap 2 but is an out lap, so it does not count as a previous timed lap.
  EXPECT_FALSE(model.previousTimedLap(model.rows()[1].lap));

  QSignalSpy changes(&model, &SessionReviewModel::changed);
  model.selectLap(model.rows()[2].lap);
  // Selecting the lap that is already selected must stay silent, hence one signal for two calls.
  model.selectLap(model.rows()[2].lap);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(model.selectedRow()->lap.number, 3);

  SessionRecordingSummary empty;
  SessionReviewModel none(empty, std::nullopt, false);
  EXPECT_TRUE(none.rows().empty());
  EXPECT_FALSE(none.selectedLapKey());
}

TEST(SessionReviewModel, AnalysesSmallSessionsInlineAndLargeOnesOnAWorker) {
  struct Case {
    std::size_t rows;
    bool offThread;
  };
  // The two sides of the switch: 5999 rows are analysed before attach() returns, 6000 go to the
  // worker and leave isAnalysing() true until the loop has run.
  for (const Case c : {Case{5999, false}, Case{6000, true}}) {
    // A fresh log capture per case keeps the count below at one record rather than adding up over
    // the loop.
    testing::ScopedAppLogging logging;
    FakeReviewSource source;
    source.data = dataWithRows(c.rows);
    SessionReviewModel model(threeLapSession(), std::nullopt, false);
    model.attach(&source);
    EXPECT_EQ(source.sectorRequests, 1);
    EXPECT_EQ(model.isAnalysing(), c.offThread) << c.rows;
    ASSERT_TRUE(testing::runLoopUntil([&] { return !model.isAnalysing(); }));
    ASSERT_TRUE(model.report()) << c.rows;
    EXPECT_EQ(model.analysedData(), source.data);
    const auto records = logging.recordsOf("desktop.session.review", kAnalysed);
    ASSERT_EQ(records.size(), 1u) << c.rows;
    EXPECT_EQ(*records[0].fields->find("offThread"), LogValue(c.offThread)) << c.rows;
  }
}

TEST(SessionReviewModel, ADisposedModelDropsTheWorkersResult) {
  testing::ScopedAppLogging logging;
  FakeReviewSource source;
  source.data = dataWithRows(6000);
  auto model = std::make_unique<SessionReviewModel>(threeLapSession(), std::nullopt, false);
  QSignalSpy changes(model.get(), &SessionReviewModel::changed);
  const int before = changes.count();
  model->attach(&source);
  // Guards the premise: with fewer rows the analysis would be over by now and there would be no
  // worker result to drop.
  ASSERT_TRUE(model->isAnalysing());
  // Taken after attach(), which may signal by itself; what counts is that nothing more is
  // signalled once the model is disposed.
  const int afterAttach = changes.count();
  model->dispose();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !model->isAnalysing(); }));
  EXPECT_FALSE(model->report());
  EXPECT_EQ(changes.count(), afterAttach);
  EXPECT_GE(afterAttach, before);
  EXPECT_TRUE(logging.recordsOf("desktop.session.review", kAnalysed).empty());
}

TEST(SessionReviewModel, AFailingAnalysisKeepsTheRowsAndIsNotRetriedOnTheSameData) {
  testing::ScopedAppLogging logging;
  int runs = 0;
  // The last argument replaces the analysis. With ten rows it runs inline, so runs can be a plain
  // int and is already up to date when attach() returns.
  SessionReviewModel model(threeLapSession(), std::nullopt, false,
                           [&runs](auto...) -> session::SessionAnalysisReport {
                             ++runs;
                             throw std::runtime_error("analysis broke");
                           });
  FakeReviewSource source;
  source.data = dataWithRows(10);
  model.attach(&source);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(model.report());
  // The data counts as analysed even though the analysis threw. That is what keeps the next
  // notification with the same pointer from starting it again.
  EXPECT_EQ(model.analysedData(), source.data);
  ASSERT_EQ(model.rows().size(), 3u);
  EXPECT_EQ(model.rows()[2].gapMs, 200);
  EXPECT_EQ(logging.recordsOf("desktop.session.review",
                              "Could not analyse the session for the lap table; showing the summary alone.")
                .size(),
            1u);
  source.notify();
  EXPECT_EQ(runs, 1);
  // The ten rows are equal to the earlier ones, so the retry shows that data is told apart by
  // object, not by contents.
  source.data = dataWithRows(10);  // new data is tried
  source.notify();
  EXPECT_EQ(runs, 2);
}

TEST(SessionReviewModel, FootageAndSectorTimingRebuildOnlyWhenTheyChange) {
  FakeReviewSource source;
  // The clips meet at 200000 ms, inside lap 3 (190000 to 285200 ms). No playback data is set, so
  // footage is handled without an analysis.
  source.segments = {clip("a", 0, 200000), clip("a", 200000, 400000)};
  SessionReviewModel model(threeLapSession(), std::nullopt, false);
  model.attach(&source);
  EXPECT_TRUE(model.hasFootage());
  EXPECT_EQ(model.rows()[2].coverage, SessionLapFootageCoverage::full);  // touching chapters

  QSignalSpy changes(&model, &SessionReviewModel::changed);
  // Unlike playback data, segments are compared by value: an equal list in a new vector must not
  // cause a rebuild.
  source.segments = {clip("a", 0, 200000), clip("a", 200000, 400000)};  // a new, equal list
  source.notify();
  EXPECT_EQ(changes.count(), 0);
  source.segments[1].sessionEndMs = 284699;  // 501 ms short of lap 3's end
  source.notify();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(model.rows()[2].coverage, SessionLapFootageCoverage::partial);

  // Two sectors, keyed by lap number and given in microseconds: 30.0 s and 65.2 s add up to lap
  // 3's 95.2 s. The two lists of best times are left empty.
  source.snapshot = std::make_shared<session_video::SessionVideoSectorTimingSnapshot>(
      2, std::map<std::int64_t, session_video::SectorMicrosList>{{3, {30'000'000, 65'200'000}}},
      session_video::SectorMicrosList{}, session_video::SectorMicrosList{});
  source.notify();
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(model.sectorCount(), 2u);
  // Lap 2 has no entry: two empty sectors; lap 3 is the only eligible lap, so its sectors are the session's best.
  EXPECT_EQ(*model.rows()[1].sectorMicros, (std::vector<std::optional<std::int64_t>>(2, std::nullopt)));
  EXPECT_EQ(model.rows()[2].sectorMicros->at(0), 30'000'000);
  // The row still carries two empty sectors for lap 2, but with no times to judge there are no
  // statuses at all.
  EXPECT_FALSE(model.sectorStatusesFor(model.rows()[1].lap));
  EXPECT_EQ(model.sectorStatusesFor(model.rows()[2].lap),
            (std::vector<session_video::SessionVideoSectorStatus>(2, session_video::SessionVideoSectorStatus::sessionBest)));
}

}  // namespace
}  // namespace quorvane::desktop
