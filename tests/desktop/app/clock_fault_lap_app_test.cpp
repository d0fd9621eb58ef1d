// A drive whose logger's clock is set 20 minutes ahead in the middle of its second lap and stays so, imported through
// the import window of the running application and opened: the lap across the step ("Not timed (clock)"), opened on
// the lap page against the timed lap after it, is drawn by the time it was driven, its charts and delta leaving the
// 20 minutes out; "Time gained & lost" compares every sector but the one the clock jumped in; and the export dialog
// counts the range of laps across it by the time driven. In English and in Arabic; with QUORVANE_SCREENSHOT_DIR set
// it saves the lap page and the export dialog:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='*ClockFaultLapApp*'

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/session/domain/lap_time_format.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/lap_analysis/rows/lap_delta_segment_bars.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_workbench.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_export_labels.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/clock_fault_import.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using testing::drainEvents;
using testing::runLoopUntil;

constexpr std::int64_t kAheadSeconds = 20 * 60;

// How the logger's clock goes wrong from the middle of the second lap on, or from a given row on.
struct LoggerClockFault {
  const char* name;
  double shiftSeconds;                // the rows from there on are stamped this much off (later when positive)
  std::optional<std::int64_t> forMs;  // for this long; none: to the end of the file
  std::optional<std::int64_t> afterMs = std::nullopt;  // the rows after this, on the drive's clock; none: mid-lap
};
const LoggerClockFault kSetAhead{"set_ahead", static_cast<double>(kAheadSeconds), std::nullopt};
const LoggerClockFault kSetBackAndPutRight{"set_back_put_right", -8, 30'000};
// Set back 8 s from 190 s into the drive and put right at 215 s: both steps past the lap's first sector.
const LoggerClockFault kSetBackAndPutRightLate{"set_back_at_190_s_put_right_at_215_s", -8, 25'000, 190'000};

// The session imported from the file whose clock is set ahead, open on its page.
struct ClockSetAheadSession {
  SessionsPage* page = nullptr;
  SessionDetailPage* detail = nullptr;
  SessionRecordingPtr stored;
  std::int64_t jumpAfterMs = 0;  // the last row before the step, on the session's axis, is at or before this
};

// Three laps at the synthetic circuit, the second 1 % quicker than the others, its rows after its middle stamped
// 20 minutes later; imported through the window and opened. Use with ASSERT_NO_FATAL_FAILURE.
void openClockSetAheadSession(testing::RunningDesktopApp& app, const std::string& language, ClockSetAheadSession& out,
                              const LoggerClockFault& fault = kSetAhead) {
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::await(app.root().setLanguagePreference(language == "ar" ? settings::AppLanguagePreference::arabic
                                                                   : settings::AppLanguagePreference::english));
  drainEvents();
  auto controller = app.services().sessionImport;
  ASSERT_NE(controller, nullptr);
  auto* page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return !page->state().isLoading(); }));
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {{}, {1.01}, {}};
  const auto drive = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
  const auto crossings = drive.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 4u);
  const std::int64_t start = DateTime::local(2026, 8, 1, 11, 5).millisecondsSinceEpoch() / 1000;
  out.jumpAfterMs = fault.afterMs.value_or(static_cast<std::int64_t>((crossings[1] + crossings[2]) / 2));
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  const auto until = fault.forMs ? std::optional(out.jumpAfterMs + *fault.forMs) : std::nullopt;
  std::ofstream(folder / "ahead.csv") << testing::shiftedCsvOf(drive, start, out.jumpAfterMs, until, fault.shiftSeconds);
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, "ahead.csv", out.stored));
  out.page = page;
  std::vector<SessionLapType> types;
  for (const auto& lap : out.stored->laps) types.push_back(lap.type);
  // The out lap, three laps round of which the one the clock went wrong in is not timed for it, the in lap.
  ASSERT_EQ(types.size(), 5u);
  ASSERT_EQ(types.front(), SessionLapType::out);
  ASSERT_EQ(types.back(), SessionLapType::inLap);
  ASSERT_EQ(std::count(types.begin(), types.end(), SessionLapType::clockFault), 1);
  ASSERT_EQ(std::count(types.begin(), types.end(), SessionLapType::timed), 2);
  if (!fault.afterMs) ASSERT_EQ(types[2], SessionLapType::clockFault);
  out.detail = testing::openedSessionPage(*page, out.stored->id);
  ASSERT_NE(out.detail, nullptr);
}

// The session's laps: the one across the step, and the timed lap after it (the last timed lap, before it, where
// the step lies in the last lap round).
const SessionLapSummary& lapAcross(const ClockSetAheadSession& session) {
  const auto& laps = session.stored->laps;
  return *std::find_if(laps.begin(), laps.end(), [](const auto& lap) { return lap.type == SessionLapType::clockFault; });
}
const SessionLapSummary& lapAfter(const ClockSetAheadSession& session) {
  const auto& laps = session.stored->laps;
  const auto across = std::find_if(laps.begin(), laps.end(), [](const auto& lap) { return lap.type == SessionLapType::clockFault; });
  const auto after = std::find_if(across, laps.end(), [](const auto& lap) { return lap.type == SessionLapType::timed; });
  return after != laps.end() ? *after : *(across - 1);
}

// The lap across the step opened on the lap page from the lap table (arrows down to it, Enter), against the timed
// lap after it, once its sectors are resolved. Use with ASSERT_NO_FATAL_FAILURE.
void openLapAcross(const ClockSetAheadSession& session, DesktopLapAnalysisPage*& lapPage) {
  auto* pane = testing::shownChild(session.detail, QStringLiteral("desktop-session-lap-table"));
  ASSERT_NE(pane, nullptr);
  auto* table = pane->findChild<SessionLapTable*>();
  ASSERT_NE(table, nullptr);
  const auto rows = table->sortedRows();
  const auto across = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
    return row.lap.startedAtMs == lapAcross(session).startedAtMs;
  });
  ASSERT_NE(across, rows.end());
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Home);
  for (auto row = rows.begin(); row != across; ++row) QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return session.page->state().level() == SessionsPageLevel::lap; }));
  ASSERT_TRUE(runLoopUntil([&] {
    lapPage = nullptr;
    for (auto* candidate : session.page->findChildren<DesktopLapAnalysisPage*>()) {
      if (candidate->isVisible()) lapPage = candidate;
    }
    return lapPage && lapPage->viewModel()->hasTelemetry() && !lapPage->viewModel()->isLoading();
  }));
  auto* vm = lapPage->viewModel();
  ASSERT_EQ(lapPage->analysedLap().lap(), lapAcross(session));
  ASSERT_TRUE(runLoopUntil([&] { return vm->sectorsReady().isReady(); }));
  std::optional<lap_analysis::ComparisonLap> base;
  for (const auto& lap : vm->comparisonLaps()) {
    if (lap.lap() == lapAfter(session)) base = lap;
  }
  ASSERT_TRUE(base);
  vm->selectBaseLap(*base);
  drainEvents();
}

std::shared_ptr<const TelemetryTraceSeries> speedSeriesOf(const lap_analysis::LapChartSeriesList& list) {
  if (!list) return nullptr;
  for (const auto& series : *list) {
    if (series.kind() == TelemetryTraceKind::speed) return std::shared_ptr<const TelemetryTraceSeries>(list, &series);
  }
  return nullptr;
}

// The lap page's "Time gained & lost" chart, once it shows bars.
void awaitTimeGainedAndLost(DesktopLapAnalysisPage& lapPage, LapTimeBySegmentChart*& chart) {
  ASSERT_TRUE(runLoopUntil([&] {
    chart = nullptr;
    for (auto* candidate : lapPage.findChildren<LapTimeBySegmentChart*>()) {
      if (candidate->isVisible()) chart = candidate;
    }
    return chart && chart->singleBars() && !chart->singleBars()->bars().empty();
  })) << "the lap page shows no time gained and lost";
}

class ClockFaultLapApp : public ::testing::TestWithParam<const char*> {};

// The lap's speed and its delta against the lap after it are drawn over the time it was driven: its speed trace
// spans its start to its start plus its duration with no step wider than the rows', follows the other lap's at the
// same place on track after the step as before it, and its delta ends at what the two laps' times differ by,
// never far from it on the way.
TEST_P(ClockFaultLapApp, TheLapAcrossTheStepIsDrawnByTheTimeDriven) {
  testing::RunningDesktopApp app;
  ClockSetAheadSession session;
  ASSERT_NO_FATAL_FAILURE(openClockSetAheadSession(app, GetParam(), session));
  DesktopLapAnalysisPage* lapPage = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapAcross(session, lapPage));
  auto* vm = lapPage->viewModel();
  const auto subject = vm->subjectLap();
  ASSERT_TRUE(subject);
  const auto& lap = subject->lap();
  const auto base = *vm->baseLap();
  EXPECT_LT(lap.durationMs, lapAfter(session).durationMs) << "the lap across the step was driven quicker";

  // The speed trace, on the lap's own clock.
  const auto speed = speedSeriesOf(vm->seriesForLap(*subject));
  ASSERT_NE(speed, nullptr);
  const auto& points = speed->points();
  ASSERT_GT(points.size(), 100u);
  EXPECT_LE(points.back().elapsedMs, lap.startedAtMs + lap.durationMs + 1);
  std::int64_t widest = 0;
  for (std::size_t i = 1; i < points.size(); ++i) widest = std::max(widest, points.timeAt(i) - points.timeAt(i - 1));
  EXPECT_LE(widest, 1000) << "the speed trace bridges a step of " << widest << " ms";

  // At each tenth of the lap on track, its speed is the other lap's there (1 % apart, give or take the rows).
  const auto own = vm->distanceProfileFor(*subject);
  const auto other = vm->placedProfileFor(base);
  const auto baseSpeed = speedSeriesOf(vm->seriesForLap(base));
  ASSERT_TRUE(own && other && baseSpeed);
  const double total = *own->totalDistanceMetres();
  for (int tenth = 1; tenth <= 9; ++tenth) {
    const double metres = total * tenth / 10;
    const auto ownAt = own->elapsedAtDistance(metres);
    const auto otherAt = other->elapsedAtDistance(metres);
    ASSERT_TRUE(ownAt && otherAt) << tenth;
    const auto mine = speed->pointAt(lap.startedAtMs + ownAt->count() / 1000);
    // The other lap's series stands on the analysed lap's start.
    const auto theirs = baseSpeed->pointAt(lap.startedAtMs + otherAt->count() / 1000);
    ASSERT_TRUE(mine && theirs) << tenth;
    EXPECT_NEAR(mine->value, theirs->value, 10.0) << "at " << tenth << " tenths of the lap";
  }

  // The delta against the lap after it.
  const auto delta = vm->deltaSeries();
  ASSERT_NE(delta, nullptr);
  ASSERT_GT(delta->points().size(), 10u);
  const double apart = static_cast<double>(lap.durationMs - base.lap().durationMs) / 1000;
  EXPECT_NEAR(delta->points().back().value, apart, 0.2);
  for (std::size_t i = 0; i < delta->points().size(); ++i) {
    ASSERT_LT(std::abs(delta->points().valueAt(i)), 3.0)
        << "the delta reads " << delta->points().valueAt(i) << " s at " << delta->points().timeAt(i) - lap.startedAtMs
        << " ms into the lap";
  }
}

// "Time gained & lost" against the lap after it: a bar for every segment of the lap (its sectors, else its corner
// stretches) but the one the clock jumped in, which is not compared, each a fraction of a second.
TEST_P(ClockFaultLapApp, ItsSectorsAreComparedOnlyWhereTheyWereTimed) {
  const std::string language = GetParam();
  testing::RunningDesktopApp app;
  ClockSetAheadSession session;
  ASSERT_NO_FATAL_FAILURE(openClockSetAheadSession(app, language, session));
  DesktopLapAnalysisPage* lapPage = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapAcross(session, lapPage));
  auto* vm = lapPage->viewModel();
  const auto subject = *vm->subjectLap();
  // Where on the lap axis the clock jumped: the distance covered by the last row before the step.
  const auto profile = vm->distanceProfileFor(subject);
  const auto axis = vm->distanceAxis();
  ASSERT_TRUE(profile && axis);
  const auto jumpMetres =
      profile->distanceAtElapsed(std::chrono::milliseconds(session.jumpAfterMs - subject.lap().startedAtMs));
  ASSERT_TRUE(jumpMetres);
  const double jumpAt = *jumpMetres / axis->analyzedTotalDistanceMetres();

  LapTimeBySegmentChart* chart = nullptr;
  ASSERT_NO_FATAL_FAILURE(awaitTimeGainedAndLost(*lapPage, chart));
  // The lap's segments: its sectors, else its corner stretches, end to end over the lap.
  auto bars = chart->singleBars()->bars();
  ASSERT_GE(bars.size(), 2u);
  std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<std::pair<double, double>> holes;
  double reached = 0;
  for (const auto& bar : bars) {
    EXPECT_FALSE(bar.start <= jumpAt && jumpAt < bar.end)
        << bar.label.toStdString() << " is compared across the step, reading " << bar.seconds << " s";
    EXPECT_LT(std::abs(bar.seconds), 1.0) << bar.label.toStdString() << " reads " << bar.seconds << " s";
    if (bar.start > reached + 1e-6) holes.push_back({reached, bar.start});
    reached = std::max(reached, bar.end);
  }
  if (reached < 1 - 1e-6) holes.push_back({reached, 1.0});
  // One segment is left out, the one the clock jumped in.
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_LE(holes.front().first, jumpAt);
  EXPECT_GT(holes.front().second, jumpAt);

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots,
                                        QStringLiteral("lap_analysis_clock_fault_") + QString::fromStdString(language)));
  }
}

// The export dialog's range of the laps either side of the step counts the time they were driven: the three laps'
// durations, not the 20 minutes the clock skipped.
TEST_P(ClockFaultLapApp, TheExportDialogCountsARangeByTheTimeDriven) {
  const std::string language = GetParam();
  testing::RunningDesktopApp app;
  ClockSetAheadSession session;
  ASSERT_NO_FATAL_FAILURE(openClockSetAheadSession(app, language, session));
  DesktopWorkbenchCommand* command = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    command = testing::shownChildNamed<DesktopWorkbenchCommand>(session.page, QStringLiteral("desktop-session-export-video"));
    return command != nullptr && command->isEnabled();
  }));
  command->click();
  QPointer<QDialog> dialog = testing::openDialog(QStringLiteral("desktop-export-scope-lap-range"));
  ASSERT_FALSE(dialog.isNull());
  QRadioButton* range = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    range = testing::shownChildNamed<QRadioButton>(dialog, QStringLiteral("desktop-export-scope-lap-range"));
    return range != nullptr;
  }));
  const auto& laps = session.stored->laps;
  // Laps 1 and 2 and the lap between them, each as driven; each lap's milliseconds are cut from its
  // microseconds, so the sum may fall short by one a lap.
  const std::int64_t driven = laps[1].durationMs + laps[2].durationMs + laps[3].durationMs;
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
  QStringList expected;
  for (std::int64_t ms = driven; ms <= driven + 3; ++ms) {
    expected << QString::fromStdString(desktopUnitWithTime(l10n::lapRangeLabel(*texts, 1, 2), ms));
  }
  EXPECT_TRUE(expected.contains(range->text()))
      << range->text().toStdString() << " is not " << expected.front().toStdString();
  EXPECT_FALSE(range->text().contains(QStringLiteral("22:"))) << range->text().toStdString();

  if (testing::screenshotFolder()) {
    EXPECT_TRUE(testing::saveSettledWindowShot(
        *dialog, QStringLiteral("export_video_dialog_clock_fault_") + QString::fromStdString(language)));
  }
  dialog->reject();
  drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Languages, ClockFaultLapApp, ::testing::Values("en", "ar"));

// The place on track at `metres` into a lap's profile, between its points.
std::optional<std::pair<double, double>> placeAt(const lap_timing::LapDeltaReferenceLap& profile, double metres) {
  const auto& points = profile.points();
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& a = points[i - 1];
    const auto& b = points[i];
    if (b.distanceMetres < metres || !a.latitude || !b.latitude) continue;
    const double span = b.distanceMetres - a.distanceMetres;
    const double f = span > 0 ? (metres - a.distanceMetres) / span : 0;
    return std::pair{*a.latitude + (*b.latitude - *a.latitude) * f, *a.longitude + (*b.longitude - *a.longitude) * f};
  }
  return std::nullopt;
}

class ClockFaultLapSectorsApp : public ::testing::TestWithParam<std::tuple<LoggerClockFault, const char*>> {};

// The lap across the fault is cut into sectors where it crossed the split lines, as every lap of the circuit is
// on its page, and "Time gained & lost" against the lap after it reads, for each sector it was timed through,
// what its own delta gained or lost there; the sector a clock set ahead jumped in is left out.
TEST_P(ClockFaultLapSectorsApp, ItsSectorsLieAtTheLinesAndAreComparedByItsOwnDelta) {
  const auto& [fault, languageName] = GetParam();
  const std::string language = languageName;
  testing::RunningDesktopApp app;
  ClockSetAheadSession session;
  ASSERT_NO_FATAL_FAILURE(openClockSetAheadSession(app, language, session, fault));
  DesktopLapAnalysisPage* lapPage = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapAcross(session, lapPage));
  auto* vm = lapPage->viewModel();
  const auto subject = *vm->subjectLap();
  const auto& lap = subject.lap();
  const auto profile = vm->distanceProfileFor(subject);
  const auto axis = vm->distanceAxis();
  ASSERT_TRUE(profile && axis);
  const double total = axis->analyzedTotalDistanceMetres();
  const auto lines = vm->sectorMarkerPositions();
  const auto bands = *vm->sectorBands();
  ASSERT_EQ(bands.size(), lines.size() + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double metres = bands[i].endFraction * total;
    const auto place = placeAt(*profile, metres);
    ASSERT_TRUE(place) << "S" << bands[i].number << " ends past the lap, at " << metres << " m";
    const double off = lap_timing::equirectangularDistanceMetres(place->first, lines[i].latitude, place->second,
                                                                lines[i].longitude);
    EXPECT_LT(off, 15.0) << "S" << bands[i].number << " ends at " << metres << " m, " << off
                         << " m from the line it ends at";
  }

  LapTimeBySegmentChart* chart = nullptr;
  ASSERT_NO_FATAL_FAILURE(awaitTimeGainedAndLost(*lapPage, chart));
  const auto delta = vm->deltaSeries();
  ASSERT_NE(delta, nullptr);
  const auto deltaAt = [&](double fraction) -> std::optional<double> {
    const auto elapsed = profile->elapsedAtDistance(fraction * total);
    if (!elapsed) return std::nullopt;
    const auto point = delta->pointAt(lap.startedAtMs + elapsed->count() / 1000);
    if (!point) return std::nullopt;
    return point->value;
  };
  const auto bars = chart->singleBars()->bars();
  for (const auto& bar : bars) {
    const auto from = deltaAt(bar.start);
    const auto to = deltaAt(bar.end);
    ASSERT_TRUE(from && to) << bar.label.toStdString();
    EXPECT_NEAR(bar.seconds, *to - *from, 0.05) << bar.label.toStdString() << " reads " << bar.seconds
                                                 << " s where the lap's delta goes from " << *from << " to " << *to;
  }
  // A clock set ahead leaves out the sector it jumped in. One set back and put right leaves no time out: the import
  // timed its rows on as they were driven, so what the rows tell is compared in every sector, the ones the steps
  // lie in and the ones driven cleanly before them alike.
  EXPECT_EQ(bars.size(), fault.forMs ? bands.size() : bands.size() - 1);

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(
        app.view(), *shots,
        QStringLiteral("lap_analysis_clock_fault_sectors_%1_%2").arg(QString::fromUtf8(fault.name), QString::fromStdString(language))));
  }
}

INSTANTIATE_TEST_SUITE_P(FaultsAndLanguages, ClockFaultLapSectorsApp,
                         ::testing::Combine(::testing::Values(kSetAhead, kSetBackAndPutRight, kSetBackAndPutRightLate),
                                            ::testing::Values("en", "ar")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace quorvane::desktop
