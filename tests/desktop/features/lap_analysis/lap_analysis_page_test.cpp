/*
 * These tests drive a real lap analysis page over the fixture world's data and check what reaches
 * the header, lap list, charts, map panel and clock. PageFixture::open builds a page and runs the
 * loop until loading ends; the tests then act through the view model, the clock or simulated input
 * and read the widgets back. Time runs through the page in two forms, the clock's telemetry time
 * and the fraction of the analysed lap's distance, and the cursor tests convert one to the other.
 * Changes that rebuild chart rows leave deferred deletions behind, so these must be sent before
 * child widgets are searched again. The first two tests need no page and cover the free functions
 * that order and label laps.
 */
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"
#include "desktop/features/lap_analysis/charts/lap_trace_charts.h"
#include "desktop/features/lap_analysis/rows/lap_row_canvas.h"
#include "desktop/features/lap_analysis/lap_analysis_charts_area.h"
#include "desktop/features/lap_analysis/lap_analysis_header.h"
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"
#include "desktop/features/lap_analysis/map/lap_analysis_map_panel.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/lap_analysis/lap_analysis_page_fixture.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using lap_analysis::ComparisonLap;

// Sets just the id and the start, 10:00 local time on the given day of June 2026. With day 8 the
// label tests expect "Jun 8, 2026".
SessionRecordingSummary sessionOf(const char* id, int day = 1) {
  SessionRecordingSummary s;
  s.id = id;
  s.startedAt = DateTime::local(2026, 6, day, 10);
  return s;
}
// Lap n begins at n × 100 000 ms and lasts 90 000 ms, so lap 3 runs from 300 000 to 390 000. The
// 10 s gap keeps laps with different numbers from overlapping.
SessionLapSummary lapOf(std::int64_t number) {
  return {.number = number, .startedAtMs = number * 100'000, .endedAtMs = number * 100'000 + 90'000,
          .durationMs = 90'000};
}

// Laps are compared by key(), so the checks are about identity and order and not about the other
// fields of a lap.
TEST(LapAnalysisDrawnLaps, AnalysedThenBaseThenTheOthersInViewModelOrder) {
  const auto own = sessionOf("s");
  const auto analysed = ComparisonLap::thisSession(own, lapOf(3));
  const auto base = ComparisonLap::thisSession(own, lapOf(5));
  const auto a = ComparisonLap::thisSession(own, lapOf(1));
  const auto b = ComparisonLap::ownSession(sessionOf("o"), lapOf(2));
  const auto keys = [](const std::vector<ComparisonLap>& laps) {
    std::vector<std::string> out;
    for (const auto& l : laps) out.push_back(l.key());
    return out;
  };
  // The input has lap 2 of the other session ahead of lap 1. The two keep that order behind the
  // analysed and base laps, so the tail follows the input and not the lap number.
  EXPECT_EQ(keys(orderLapAnalysisDrawnLaps(analysed, base, {b, a, base, analysed})),
            keys({analysed, base, b, a}));
  // A base that is not drawn is left out; the analysed lap as base is listed once.
  EXPECT_EQ(keys(orderLapAnalysisDrawnLaps(analysed, base, {a, analysed})), keys({analysed, a}));
  EXPECT_EQ(keys(orderLapAnalysisDrawnLaps(analysed, analysed, {a, analysed})), keys({analysed, a}));
}

TEST(LapAnalysisSourceLabel, NamesWhereALapComesFrom) {
  const auto t = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const auto other = sessionOf("o", 8);
  // A lap of the session being analysed needs no source, which is reported as nullopt and not as
  // an empty string.
  EXPECT_EQ(lapAnalysisSourceLabel(ComparisonLap::thisSession(other, lapOf(1)), *t), std::nullopt);
  EXPECT_EQ(lapAnalysisSourceLabel(ComparisonLap::optimal(lapOf(0), other, true), *t), QStringLiteral("Optimal lap (today)"));
  EXPECT_EQ(lapAnalysisSourceLabel(ComparisonLap::optimal(lapOf(0), other, false), *t), QStringLiteral("Optimal lap"));
  EXPECT_EQ(lapAnalysisSourceLabel(ComparisonLap::ownSession(other, lapOf(1)), *t), QStringLiteral("Jun 8, 2026"));
  // A friend's name made of spaces counts as no name, so the label falls back to the date alone.
  // In the next check " Ann " loses its outer spaces before it is joined to the date.
  EXPECT_EQ(lapAnalysisSourceLabel(ComparisonLap::friendSession(other, lapOf(1), "uid", std::string("   ")), *t),
            QStringLiteral("Jun 8, 2026"));
  EXPECT_EQ(lapAnalysisSourceLabel(ComparisonLap::friendSession(other, lapOf(1), "uid", std::string(" Ann ")), *t),
            QStringLiteral("Ann · Jun 8, 2026"));
}

// Pages are created as children of the window, which deletes them; a test may also delete its page
// itself, since Qt then takes it out of the parent.
struct PageFixture : ::testing::Test {
  testing::ScopedAppLogging logging;
  std::unique_ptr<QWidget> window = testing::windowIn("en");
  testing::LapPageWorld world;

  // Returns a page that has finished loading but whose window has not been shown. The wait ends
  // when loading stops, whether it worked or failed, so a caller that needs data must check
  // hasTelemetry() itself. The drain afterwards lets the events posted by the load reach the
  // widgets.
  DesktopLapAnalysisPage* open(DesktopLapAnalysisPageInputs in) {
    auto* page = new DesktopLapAnalysisPage(std::move(in), window.get());
    page->resize(1400, 900);
    testing::runLoopUntil([page] { return !page->viewModel()->isLoading(); });
    testing::drainEvents();
    return page;
  }
  static QWidget* shown(DesktopLapAnalysisPage* page) { return page->shownBody(); }
  // Draws a lap of the session beside the ones drawn.
  static void draw(DesktopLapAnalysisPage* page, const SessionLapSummary& lap) {
    // The view model offers only a toggle, so the lap is switched just when it is not shown;
    // toggling a drawn lap would take it away.
    auto* vm = page->viewModel();
    for (const auto& l : vm->comparisonLaps()) {
      if (l.lap() != lap) continue;
      if (!vm->isShown(l)) vm->toggleShownLap(l);
      testing::drainEvents();
      // drainEvents alone may leave widgets that were handed to deleteLater. Sending their
      // deletion here keeps findChildren in the tests from returning rows of an earlier rebuild.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return;
    }
    // FAIL returns from this helper only and the calling test goes on, so a caller that depends on
    // the lap being drawn checks the number of drawn laps afterwards.
    FAIL() << "no comparison lap for lap " << lap.number;
  }
};

// The number given to inputs and the one given to lapPageTimedLap are the same index: inputs(1)
// opens lapPageTimedLap(1). The title shows the lap's own number, read from the lap and not from
// the index.
TEST_F(PageFixture, OpensTheLapWithItsListChartsAndClock) {
  auto* page = open(world.inputs(1));
  auto* vm = page->viewModel();
  ASSERT_TRUE(vm->hasTelemetry());
  EXPECT_EQ(shown(page)->objectName(), QStringLiteral("lap-analysis-content"));
  EXPECT_EQ(page->header()->title()->text(), QStringLiteral("Lap %1").arg(testing::lapPageTimedLap(1).number));
  EXPECT_EQ(page->clock()->selectedLap(), testing::lapPageTimedLap(1));
  EXPECT_EQ(page->inspector()->rows().size(), vm->comparisonLaps().size());
  // The analysed lap leads the drawn laps.
  ASSERT_FALSE(page->drawnLaps().empty());
  EXPECT_EQ(page->drawnLaps().front().lap.lap(), testing::lapPageTimedLap(1));
  // The default channels (speed, throttle, brake) and the delta stand in the stack.
  EXPECT_GE(page->charts()->stack()->findChildren<QWidget*>().size(), 3);
  // A lap with positioned GPS shows no notice.
  EXPECT_FALSE(page->shownBody()->findChild<QLabel*>(QStringLiteral("lap-analysis-no-gps"))->isVisible());
}

TEST_F(PageFixture, ShowingALapFromTheListDrawsIt) {
  auto* page = open(world.inputs(0));
  const auto drawnBefore = page->drawnLaps().size();
  // Rows and drawn laps are matched by key. If several rows are not drawn the last one is taken,
  // and if all are drawn the pointer stays null and the assertion below stops the test.
  LapListRow* hidden = nullptr;
  for (auto* row : page->inspector()->rows()) {
    bool drawn = false;
    for (const auto& d : page->drawnLaps()) drawn = drawn || QString::fromStdString(d.lap.key()) == row->view().key;
    if (!drawn) hidden = row;
  }
  ASSERT_NE(hidden, nullptr);
  QTest::mouseClick(hidden, Qt::LeftButton, {}, QPoint(80, 8));
  testing::drainEvents();
  EXPECT_EQ(page->drawnLaps().size(), drawnBefore + 1);
}

TEST_F(PageFixture, AFailedLoadShowsTheRetryUntilALoadSucceeds) {
  // The source must fail before the page is opened, because open() waits for the first load to
  // end.
  world.source->failGps = true;
  auto* page = open(world.inputs(0));
  EXPECT_EQ(shown(page)->objectName(), QStringLiteral("lap-analysis-load-state"));
  auto* retry = page->shownBody()->findChild<QPushButton*>(QStringLiteral("lap-analysis-retry"));
  ASSERT_NE(retry, nullptr);
  // The source is mended before the click, so that the load started by the retry can succeed.
  world.source->failGps = false;
  retry->click();
  // The end of loading alone would also be met by a second failure; hasTelemetry() is what tells a
  // successful load apart.
  testing::runLoopUntil([page] { return page->viewModel()->hasTelemetry() && !page->viewModel()->isLoading(); });
  testing::drainEvents();
  EXPECT_EQ(shown(page)->objectName(), QStringLiteral("lap-analysis-content"));
}

TEST_F(PageFixture, AnotherLapReopensTheAnalysisTheSameLapDoesNothing) {
  auto* page = open(world.inputs(0));
  auto* header = page->header();
  page->setLap(testing::lapPageTimedLap(0));
  // The unchanged header pointer shows that giving the page the lap it already has open does not
  // replace its widgets.
  EXPECT_EQ(page->header(), header);
  page->setLap(testing::lapPageTimedLap(2));
  EXPECT_EQ(page->clock()->selectedLap(), testing::lapPageTimedLap(2));
  EXPECT_EQ(page->viewModel()->openedLap()->lap(), testing::lapPageTimedLap(2));
}

TEST_F(PageFixture, SectionsAndTheMapWidthComeFromThePreferences) {
  // Both preferences are written before the page is opened, since the test expects them to be in
  // force from the start.
  world.layoutStore.writeCollapsedLapSections({"laps"});
  world.preferences.setDouble(DesktopShellLayoutStore::kLapMapWidth, 100);
  auto* page = open(world.inputs(0));
  EXPECT_EQ(page->collapsedSections(), std::set<std::string>{"laps"});
  // The stored width of 100 is not used as it stands: the page reports 180.
  EXPECT_DOUBLE_EQ(page->mapWidth(), 180);
  EXPECT_FALSE(page->inspector()->lapsSection()->isExpanded());
  QTest::mouseClick(page->inspector()->lapsSection()->headerRow(), Qt::LeftButton);
  testing::drainEvents();
  EXPECT_TRUE(page->collapsedSections().empty());
  // Expanding the last collapsed section is saved as an empty list, so the stored "laps" entry
  // does not come back with the next page.
  EXPECT_EQ(world.layoutStore.readCollapsedLapSections(), std::vector<std::string>{});
}

// The window covers 0.25 to 0.5 of the lap axis. A point at 0.35 must reach the trace charts as
// 0.35 and the bars as (0.35 − 0.25) / 0.25 = 0.4, the divisor being the window's width.
TEST_F(PageFixture, EveryRowPlacesTheCursorAtOnePointOfAZoomedWindow) {
  auto* page = open(world.inputs(0));
  page->charts()->setWindow(LapChartWindow{0.25, 0.5});
  page->clock()->seekFraction(0.35);
  testing::drainEvents();
  // Rows of earlier rebuilds go at the next turn of a real event loop; a test's loop sends them on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The lap axis is the analysed lap's distance: the cursor's point on it is the share covered by then.
  const auto subject = page->viewModel()->subjectLap()->lap();
  // telemetryElapsed() is on the same time scale as startedAtMs, so the lap's start is subtracted
  // below to get the time within the lap that analyzedFraction takes.
  const auto cursorMs = std::chrono::duration_cast<std::chrono::milliseconds>(page->clock()->telemetryElapsed()).count();
  const auto point = page->viewModel()->distanceAxis()->analyzedFraction(
      std::chrono::milliseconds(cursorMs - subject.startedAtMs));
  ASSERT_TRUE(point);
  // The seek is by time while the axis is distance, so the resulting point is not simply 0.35.
  // These two bounds make sure it lies inside the zoomed window and clear of its edges, or the
  // projection checks would say little.
  ASSERT_GT(*point, 0.26);
  ASSERT_LT(*point, 0.49);
  // The trace charts take the lap-axis fraction and project it themselves; the bars take it projected.
  const auto charts = page->charts()->stack()->findChildren<LapLineTraceChart*>();
  ASSERT_FALSE(charts.empty());
  for (auto* chart : charts) {
    ASSERT_TRUE(chart->inputs().cursorFraction);
    EXPECT_NEAR(*chart->inputs().cursorFraction, *point, 1e-6);
    EXPECT_EQ(chart->inputs().window, (LapChartWindow{0.25, 0.5}));
  }
  const auto bars = page->charts()->stack()->findChildren<LapRowCanvas*>();
  ASSERT_FALSE(bars.empty());
  for (auto* canvas : bars) {
    ASSERT_TRUE(canvas->cursorFraction());
    EXPECT_NEAR(*canvas->cursorFraction(), (*point - 0.25) / 0.25, 1e-6);
  }
}

TEST_F(PageFixture, EveryDrawnLapButTheBaseHasItsBarsOfTimeGainedAndLost) {
  // The analysed lap 1, the session's best lap 3 as the base, and lap 2 drawn beside them.
  auto* page = open(world.inputs(0));
  // The base lap is drawn by hand as well. A base that is not drawn is left out of drawnLaps(),
  // and the count of three below would then fail.
  draw(page, testing::lapPageTimedLap(1));
  draw(page, testing::lapPageTimedLap(2));
  ASSERT_EQ(page->drawnLaps().size(), 3U);
  ASSERT_EQ(page->viewModel()->baseLap()->lap(), testing::lapPageTimedLap(2));
  for (const auto cut : {LapSegmentCutKind::sectors, LapSegmentCutKind::corners}) {
    SCOPED_TRACE(lapSegmentCutKindName(cut));
    // The toggle and the chart are looked up again on each pass, because choosing a cut can
    // rebuild the stack and leave pointers from the previous pass dangling.
    auto* toggle = page->charts()->stack()->findChild<LapDeltaSegmentToggle*>();
    ASSERT_NE(toggle, nullptr);
    if (toggle->selected() != cut) {
      ASSERT_TRUE(toggle->isEnabledOption(cut));
      // The signal is emitted directly, which tests how the page answers a chosen cut without
      // depending on where the toggle draws its options. The check before it makes sure the option
      // could really be chosen.
      emit toggle->cutChosen(cut);
      testing::drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto* chart = page->charts()->stack()->findChild<LapTimeBySegmentChart*>();
    ASSERT_NE(chart, nullptr);
    const auto& groups = chart->groupBars()->groups();
    ASSERT_FALSE(groups.empty());
    // Three laps are drawn and times are relative to the base, so each segment has 3 − 1 = 2
    // values.
    for (const auto& group : groups) {
      // Lap 1 and lap 2, each with its figure; the base lap has no bar.
      ASSERT_EQ(group.values.size(), 2U) << group.label.toStdString();
      EXPECT_TRUE(group.values[0].seconds.has_value()) << group.label.toStdString();
      EXPECT_TRUE(group.values[1].seconds.has_value()) << group.label.toStdString();
    }
  }
}

TEST_F(PageFixture, EveryLapMeetsTheCursorWhereItWasAtTheAnalysedLapsPlaceOnTrack) {
  auto* page = open(world.inputs(0));
  draw(page, testing::lapPageTimedLap(2));
  draw(page, testing::lapPageTimedLap(3));
  auto* vm = page->viewModel();
  const auto axis = vm->distanceAxis();
  ASSERT_NE(axis, nullptr);
  const auto subject = vm->subjectLap()->lap();
  // The multiplication comes first because these are integers: 90 000 × 3 / 10 gives 27 000,
  // whereas 3 / 10 on its own would be 0. seekTo counts from the lap's start, unlike
  // telemetryElapsed() below.
  page->clock()->seekTo(std::chrono::milliseconds(subject.durationMs * 3 / 10));
  testing::drainEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto cursorMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(page->clock()->telemetryElapsed()).count();
  // The x axis is the analysed lap's distance: the cursor stands at the share of it covered by then.
  const auto expected = axis->analyzedFraction(std::chrono::milliseconds(cursorMs - subject.startedAtMs));
  ASSERT_TRUE(expected);
  const auto charts = page->charts()->stack()->findChildren<LapLineTraceChart*>();
  ASSERT_FALSE(charts.empty());
  for (auto* chart : charts) {
    const auto& in = chart->inputs();
    ASSERT_TRUE(in.cursorFraction);
    EXPECT_NEAR(*in.cursorFraction, *expected, 1e-6);
    // Trace i belongs to drawn lap i. The loop below indexes both lists together and relies on
    // this equal length and order.
    ASSERT_EQ(in.traces.size(), page->drawnLaps().size());
    // Each lap's line crosses the cursor at the instant it was where the analysed lap is, whatever its pace.
    for (std::size_t i = 0; i < in.traces.size(); ++i) {
      const auto& trace = in.traces[i];
      ASSERT_NE(trace.fractionAt, nullptr);
      // The path goes there and back: alignedInstantFor finds the time at which this lap was at
      // the analysed lap's place, and fractionAt turns that time into a place on the axis again.
      // The result may differ from the cursor by 0.002, which is 0.2 % of the axis.
      const auto aligned = vm->alignedInstantFor(page->drawnLaps()[i].lap, cursorMs);
      ASSERT_TRUE(aligned);
      const auto placed = (*trace.fractionAt)(*aligned);
      ASSERT_TRUE(placed);
      EXPECT_NEAR(*placed, *expected, 0.002) << "lap " << page->drawnLaps()[i].lap.lap().number;
    }
  }
  // A rebuild hands the charts the same placings, so they keep the lines they have drawn.
  const auto before = charts.front()->inputs().traces;
  page->charts()->refresh();
  const auto rebuilt = page->charts()->stack()->findChildren<LapLineTraceChart*>();
  // No deferred deletions are sent after the refresh, so the old charts may still be among the
  // children. The search skips those and picks the new chart whose first trace has the same
  // series.
  const auto again = std::find_if(rebuilt.begin(), rebuilt.end(), [&](auto* chart) {
    return std::find(charts.begin(), charts.end(), chart) == charts.end() &&
           chart->inputs().traces.size() == before.size() &&
           chart->inputs().traces.front().series == before.front().series;
  });
  ASSERT_NE(again, rebuilt.end());
  EXPECT_TRUE(sameLapTraces((*again)->inputs().traces, before));
}

// Resting the pointer on a chart reads each lap's value at that point at once; leaving gives the cursor's back.
TEST_F(PageFixture, HoveringAChartShowsTheLapsValuesWithoutAClick) {
  auto* page = open(world.inputs(0));
  draw(page, testing::lapPageTimedLap(2));
  page->resize(1400, 900);
  window->resize(1400, 900);
  // The window has to be shown for the second half of the test, which needs a native window handle
  // to send the pointer through.
  window->show();
  testing::drainEvents();
  const auto legends = page->charts()->stack()->findChildren<LapChartLegend*>();
  LapChartLegend* speed = nullptr;
  for (auto* legend : legends) {
    // Two laps are drawn, so a legend with one entry for each is the one to follow.
    if (legend->entries().size() == 2) speed = legend;
  }
  ASSERT_NE(speed, nullptr);
  const auto readsNothing = [&] {
    return std::all_of(speed->entries().begin(), speed->entries().end(),
                       [](const LapChartLegendEntry& e) { return e.value == QStringLiteral("--"); });
  };
  // The cursor rests at the lap's very start, before its first sample: nothing to read yet.
  EXPECT_TRUE(readsNothing());
  // The legend sits directly on the surface that takes the pointer. The cast gives null if that
  // parent is of another type, and the assertion catches it.
  auto* surface = qobject_cast<ChartScrubSurface*>(speed->parentWidget());
  ASSERT_NE(surface, nullptr);
  const auto cursorBefore = page->clock()->telemetryElapsed();
  // The event carries no button, which makes it a hover and not a drag. Sent straight to the
  // surface at 40 % of its width, it tests the chart's own handling apart from the window's
  // routing.
  QMouseEvent move(QEvent::MouseMove, QPointF(surface->width() * 0.4, surface->height() / 2.0),
                   surface->mapToGlobal(QPointF(surface->width() * 0.4, surface->height() / 2.0)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &move);
  EXPECT_FALSE(readsNothing()) << speed->entries().front().value.toStdString();
  EXPECT_EQ(page->clock()->telemetryElapsed(), cursorBefore) << "hovering moves no cursor";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(surface, &leave);
  EXPECT_TRUE(readsNothing());
  // The same through the window, as the pointer reaches the chart: the window's own routing of the move.
  QTest::mouseMove(window->windowHandle(), window->mapFromGlobal(surface->mapToGlobal(
                                               QPoint(surface->width() * 6 / 10, surface->height() / 2))));
  EXPECT_TRUE(testing::runLoopUntil([&] { return !readsNothing(); })) << speed->entries().front().value.toStdString();
  EXPECT_EQ(page->clock()->telemetryElapsed(), cursorBefore);
}

TEST_F(PageFixture, TheMapTakesTheLanguageOfTheWindowThePageIsPlacedInAndALiveSwitch) {
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  auto arabicWindow = testing::windowIn("ar");
  // Built apart and placed afterwards, as the shell does.
  auto* page = new DesktopLapAnalysisPage(world.inputs(0), nullptr);
  page->setParent(arabicWindow.get());
  testing::runLoopUntil([page] { return !page->viewModel()->isLoading(); });
  testing::drainEvents();
  const auto caption = [page] {
    return page->mapPanel()->findChild<QLabel*>(QStringLiteral("lap-analysis-map-caption"))->text();
  };
  EXPECT_EQ(caption(), QString::fromUtf8(arabic->videoLayoutWidgetRouteMap()));
  l10n::LocalizationScope::of(arabicWindow.get())
      ->setLocalizations(l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  // The caption is read straight after the switch with no event loop turn between, so the texts
  // must change within setLocalizations.
  EXPECT_EQ(caption(), QStringLiteral("Track map"));
}

TEST_F(PageFixture, APlayingPageGoesAwayWithoutAnyoneHearingItsClock) {
  auto* page = open(world.inputs(0));
  page->clock()->play();
  // The condition is never true, so this simply runs the loop for 250 ms with the clock playing.
  // The same wait after the delete gives a leftover tick the chance to arrive; the test passes by
  // getting through it without a crash.
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
  delete page;
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
  SUCCEED();
}

TEST_F(PageFixture, SpacePlaysAndPausesOnceTheTelemetryIsThere) {
  auto* page = open(world.inputs(0));
  window->show();
  // Qt routes keys and shortcuts by the active window and the focused widget, so both are settled
  // before the first key press.
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  page->setFocus();
  QTest::keyClick(page, Qt::Key_Space);
  EXPECT_TRUE(page->clock()->isPlaying());
  QTest::keyClick(page, Qt::Key_Space);
  EXPECT_FALSE(page->clock()->isPlaying());
}

}  // namespace
}  // namespace quorvane::desktop
