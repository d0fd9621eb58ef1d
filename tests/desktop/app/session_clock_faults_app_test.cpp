// A logger file whose clock jumps a year ahead in the middle of its second lap, imported through the import
// window of the running application beside a session of the same morning, then opened: the session page says
// what the clock did, its time on track and the day's leave the year out, its lap table holds no year-long lap,
// and the day's time strip keeps an axis of hours, each labelled once; a clock set 20 minutes ahead is named once
// with its size and the lap across it is not timed but named for the clock with the time it was driven; a file
// whose clock was set back, imported with another track chosen in the review, stores the lap across the step
// untimed and named for the clock; a GPX file whose receiver's clock was set back keeps its points at their own
// times, the lap where they lie among each other untimed and the step named once; rows stamped ahead for a while are
// named as the clock running ahead. In English and in Arabic; with
// QUORVANE_SCREENSHOT_DIR set it saves the session page and the strip:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='*SessionClockFaultsApp*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session/domain/session_recording_gaps.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_library/domain/session_day_timeline_rules.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_review/session_review_model.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/clock_fault_import.h"
#include "tests/support/lap_table_rows.h"
#include "tests/support/main_loop.h"
#include "tests/support/realistic_drive.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using session_import::SessionImportPhase;
using testing::drainEvents;
using testing::clickLapRow;
using testing::importThroughTheWindow;
using testing::openedSessionPage;
using testing::runLoopUntil;
using testing::shownChild;
using testing::steppedAheadCsvOf;
using testing::syntheticRing;

// The times of the session's timed laps, in order.
std::vector<std::int64_t> timedLapTimesOf(const SessionRecordingSummary& session) {
  std::vector<std::int64_t> timed;
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap.durationMs);
  }
  return timed;
}

constexpr std::int64_t kYearSeconds = 365LL * 86'400;

// The texts the session page's inspector shows once it settles.
QStringList inspectorTexts(QWidget* detail) {
  drainEvents();
  QStringList texts;
  if (auto* inspector = shownChild(detail, QStringLiteral("desktop-session-review-inspector"))) {
    for (auto* label : inspector->findChildren<DesktopElidedLabel*>()) {
      if (label->isVisible()) texts << label->text();
    }
    for (auto* label : inspector->findChildren<QLabel*>()) {
      if (label->isVisible()) texts << label->text();
    }
  }
  return texts;
}

// The timed laps of a file as the import's lap preview times them at `line`.
std::vector<std::int64_t> timedLapsOfFile(const std::string& name, const std::string& text, const TrackStartFinishLine& line) {
  const auto parsed = session_import::SessionImportFileSource::withBuiltInParsers().parseFiles({{name, text}});
  std::vector<std::int64_t> laps;
  if (!parsed) return laps;
  for (const auto& lap :
       session_import::runImportLapPreview(session_import::ImportLapPreviewInput::fromSession(*parsed, line)).laps) {
    if (lap.type == SessionLapType::timed) laps.push_back(lap.durationMs);
  }
  return laps;
}

// The synthetic circuit driven at 10 Hz from 11:05 on 1 August 2026, its start/finish crossings, and the laps its
// file with a steady clock times (three).
struct SteadyCircuitDrive {
  testing::SyntheticSession drive;
  std::vector<double> crossings;
  std::int64_t startUnixSeconds = 0;
  std::vector<std::int64_t> drivenLaps;
};
SteadyCircuitDrive steadyCircuitDrive() {
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  const auto circuit = testing::SyntheticTrack::circuit();
  SteadyCircuitDrive steady{testing::generateSyntheticSession(circuit, options)};
  steady.crossings = steady.drive.startFinishCrossingsMs();
  steady.startUnixSeconds = DateTime::local(2026, 8, 1, 11, 5).millisecondsSinceEpoch() / 1000;
  steady.drivenLaps = timedLapsOfFile("steady.csv", testing::raceChronoCsvOf(steady.drive, steady.startUnixSeconds),
                                      circuit.startFinishLine());
  return steady;
}

// Each case runs the application in the parameter's language.
class SessionClockFaultsApp : public ::testing::TestWithParam<const char*> {
 protected:
  // The application started, its import controller, and its sessions page once that has loaded. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void startOnTheSessionsPage() {
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    testing::await(app.root().setLanguagePreference(language == "ar" ? settings::AppLanguagePreference::arabic
                                                                     : settings::AppLanguagePreference::english));
    drainEvents();
    controller = app.services().sessionImport;
    ASSERT_NE(controller, nullptr);
    page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return !page->state().isLoading(); }));
  }
  void expectAFirstRowFarOffLeftOut(const std::string& rhythm, double shiftSeconds, std::int64_t dropoutMs,
                                    std::int64_t startSlackMs, std::size_t leastLaps, const QString& shotPrefix);

  const std::string language = GetParam();
  const std::unique_ptr<l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
  testing::RunningDesktopApp app;
  std::shared_ptr<session_import::SessionImportController> controller;
  SessionsPage* page = nullptr;
};

TEST_P(SessionClockFaultsApp, AYearAheadIsNamedOnTheSessionPageAndLeftOutOfItsFigures) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  const auto drive = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
  const auto crossings = drive.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 3u);
  // The morning's first session, driven steadily at 09:05; the faulty file's starts at 11:05 the same day.
  testing::importCircuitSessions(app.services().importedSessionSink, {testing::parsedSessionOf(drive)});
  const std::int64_t start = DateTime::local(2026, 8, 1, 11, 5).millisecondsSinceEpoch() / 1000;
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "jumped.csv") << steppedAheadCsvOf(
      drive, start, static_cast<std::int64_t>((crossings[1] + crossings[2]) / 2), kYearSeconds);

  ASSERT_NO_FATAL_FAILURE(importThroughTheWindow(*page, *controller, folder, "jumped.csv"));

  // The day of both sessions.
  ASSERT_TRUE(page->state().openDayByKey(*page->state().selectedDayKey()));
  page->refresh();
  drainEvents();
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 2u);
  SessionRecordingPtr jumped;
  SessionRecordingPtr steady;
  for (const auto& session : day->sessions) (session->startedAt.hour() == 11 ? jumped : steady) = session;
  ASSERT_TRUE(jumped && steady);
  const std::int64_t gapMs = kYearSeconds * 1000 + 100;  // to the first row after the jump, 10 Hz
  ASSERT_EQ(jumped->stoppedAtUtc().millisecondsSinceEpoch() - jumped->startedAtUtc().millisecondsSinceEpoch(),
            drive.durationMs() + kYearSeconds * 1000);
  const auto jumpedOnTrack = std::chrono::milliseconds(drive.durationMs() - 100);
  const auto steadyOnTrack = std::chrono::milliseconds(drive.durationMs());
  EXPECT_EQ(session::recordingGapMsOf(*jumped), gapMs);

  // The day's time on track is its laps', the year left out.
  ASSERT_EQ(page->state().level(), SessionsPageLevel::day);
  {
    QStringList figures;
    ASSERT_TRUE(runLoopUntil([&] {
      figures.clear();
      // The day's facts: the workspace's inspector, or the narrow day page's summary card.
      if (auto* level = shownChild(page, QStringLiteral("session-day-level"))) {
        for (auto* label : level->findChildren<DesktopElidedLabel*>()) {
          if (label->isVisible()) figures << label->text();
        }
      }
      if (!figures.contains(QString::fromStdString(std::string(texts->dayInsightsTimeOnTrack())))) figures.clear();
      return !figures.isEmpty();
    }));
    // The sum of the day's laps, which falls within a few milliseconds of the two sessions' time on track.
    std::int64_t laps = 0;
    for (const auto& session : day->sessions) {
      for (const auto& lap : session->laps) laps += lap.durationMs;
    }
    EXPECT_NEAR(static_cast<double>(laps), static_cast<double>((jumpedOnTrack + steadyOnTrack).count()), 20.0);
    EXPECT_TRUE(figures.contains(QString::fromStdString(formatSessionDuration(std::chrono::milliseconds(laps)))))
        << figures.join(QStringLiteral(" | ")).toStdString();
  }

  // The faulty session's page.
  SessionDetailPage* detail = openedSessionPage(*page, jumped->id);
  ASSERT_NE(detail, nullptr);
  SessionReviewModel* review = nullptr;

  // It names what the clock did, in the page's language.
  QStringList said;
  ASSERT_TRUE(testing::clockNoticeTexts(detail, said)) << "the session page says nothing of the clock";
  const session_import::ImportWarning jump{session_import::ImportWarningKind::clockJumpedAhead, 8760, std::nullopt};
  EXPECT_EQ(said, QStringList{QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, jump))});
  if (language == "en") {
    // The gap is in the length from start to stop and out of the time on track shown beside it: the warning
    // says both.
    EXPECT_EQ(said.value(0).toStdString(),
              "• The file's clock jumps ahead by 8760 hours during the recording: that gap counts in the session's "
              "length from start to stop, not in its time on track.");
  }

  // Its time on track leaves the year out.
  auto* onTrack = qobject_cast<DesktopInspectorField*>(shownChild(detail, QStringLiteral("session-review-time-on-track")));
  ASSERT_NE(onTrack, nullptr);
  EXPECT_EQ(onTrack->valueText()->text(), QString::fromStdString(formatSessionDuration(jumpedOnTrack)));

  // The lap table: the lap the jump broke off ends, another takes up after it, no lap holds the year.
  auto* pane = shownChild(detail, QStringLiteral("desktop-session-lap-table"));
  ASSERT_NE(pane, nullptr);
  auto* table = pane->findChild<SessionLapTable*>();
  ASSERT_NE(table, nullptr);
  // The page's review model now (a reload of the library while the page showed makes a new one).
  review = detail->state().existingReviewModel(detail->state().shownKey());
  ASSERT_NE(review, nullptr);
  std::vector<SessionLapType> types;
  std::int64_t driven = 0;
  for (const auto& row : review->rows()) {
    const auto cells = describeSessionLapRow(row, *review, table->columns(), *texts);
    EXPECT_LT(row.lap.durationMs, session::kRecordingGapMs) << cells.lapLabel.toStdString() << " " << cells.time.toStdString();
    EXPECT_FALSE(cells.time.contains(QStringLiteral("8760"))) << cells.time.toStdString();
    types.push_back(row.lap.type);
    driven += row.lap.durationMs;
    if (row.lap.type == SessionLapType::timed) {
      // A timed lap's number is its own (laps are looked up by number), and its sectors are timed.
      EXPECT_EQ(std::count_if(review->rows().begin(), review->rows().end(),
                              [&](const auto& other) { return other.lap.number == row.lap.number; }),
                1)
          << cells.lapLabel.toStdString();
      for (const auto& sector : cells.sectors) {
        EXPECT_TRUE(!sector.isEmpty() && sector.front().isDigit()) << cells.lapLabel.toStdString() << ": " << sector.toStdString();
      }
    }
  }
  // The two pieces the jump breaks the lap into are named for the clock, not as a trip into the pits and out.
  EXPECT_EQ(types, (std::vector<SessionLapType>{SessionLapType::out, SessionLapType::timed, SessionLapType::clockFault,
                                                SessionLapType::clockFault, SessionLapType::timed, SessionLapType::inLap}));
  // Each lap's milliseconds are cut from its microseconds: the sum may fall short by one a lap.
  EXPECT_NEAR(static_cast<double>(driven), static_cast<double>(jumpedOnTrack.count()), static_cast<double>(types.size()));

  // The day's strip over the page: hours around the morning, each labelled once, a block for each session.
  SessionDayTimeline* strip = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    strip = qobject_cast<SessionDayTimeline*>(shownChild(page, QStringLiteral("desktop-session-day-strip")));
    return strip != nullptr && strip->trackWidth() > 0;
  })) << "no time strip on the session page";
  ASSERT_EQ(strip->chronological().size(), 2u);
  const auto scale = SessionTimelineScale::of(strip->chronological());
  EXPECT_LE(scale.spanMicros(), 4LL * 3'600'000'000) << "the strip spans more than the morning";
  const auto ticks = sessionTimelineTicks(scale, strip->trackWidth(), strip->metricScale());
  std::set<std::string> labels;
  for (const auto& hour : ticks.labelled) {
    EXPECT_TRUE(labels.insert(l10n::formatSessionHistoryTime(hour)).second) << l10n::formatSessionHistoryTime(hour);
  }
  EXPECT_GE(labels.size(), 2u);
  for (const auto& session : {steady, jumped}) {
    const QRectF block = strip->blockArea(session->id);
    EXPECT_GT(block.width(), 10) << session->id << ": squeezed to the strip's end";
    EXPECT_LT(block.width(), strip->trackWidth() / 2) << session->id;
  }

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    const QString suffix = QString::fromStdString(language);
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots, QStringLiteral("session_clock_warning_") + suffix));
    // The page may have been built again while it settled: the strip shown now.
    if (auto* shown = shownChild(page, QStringLiteral("desktop-session-day-strip"))) {
      EXPECT_TRUE(shown->grab().save(*shots + QStringLiteral("/session_day_strip_clock_") + suffix + QStringLiteral(".png")));
    }
  }
}

// A logger file whose clock is set 20 minutes ahead in the middle of its second lap and stays so, imported through
// the import window and opened: the session page names the step once, with its size (not as a jump of hours), and
// of the drive's three laps only the two the step is not in are timed, the best one of them; the one across it is
// named for the clock in the lap table and the inspector, with the time it was driven. In English and in Arabic;
// with QUORVANE_SCREENSHOT_DIR set it saves the session page with that lap picked.
TEST_P(SessionClockFaultsApp, AClockSetAheadIsNamedOnceWithItsSizeAndNoLapAcrossItIsTimed) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  const auto [drive, crossings, start, drivenLaps] = steadyCircuitDrive();
  ASSERT_GE(crossings.size(), 4u);
  ASSERT_EQ(drivenLaps.size(), 3u);
  constexpr std::int64_t kAheadSeconds = 20 * 60;
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "ahead.csv") << steppedAheadCsvOf(
      drive, start, static_cast<std::int64_t>((crossings[1] + crossings[2]) / 2), kAheadSeconds);

  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, "ahead.csv", stored));
  // The gap stays in the session's length from start to stop, and out of its time on track.
  EXPECT_EQ(stored->stoppedAtUtc().millisecondsSinceEpoch() - stored->startedAtUtc().millisecondsSinceEpoch(),
            drive.durationMs() + kAheadSeconds * 1000);
  EXPECT_EQ(session::recordingGapMsOf(*stored), kAheadSeconds * 1000);
  EXPECT_EQ(session::sessionTimeOnTrack(*stored), std::chrono::milliseconds(drive.durationMs()));
  const auto timed = timedLapTimesOf(*stored);
  EXPECT_EQ(timed, (std::vector<std::int64_t>{drivenLaps[0], drivenLaps[2]}));

  SessionDetailPage* detail = openedSessionPage(*page, stored->id);
  ASSERT_NE(detail, nullptr);
  SessionReviewModel* review = nullptr;

  // The step, once, with its size, in the page's language.
  QStringList said;
  ASSERT_TRUE(testing::clockNoticeTexts(detail, said)) << "the session page says nothing of the clock";
  const session_import::ImportWarning ahead{session_import::ImportWarningKind::clockSetAhead, kAheadSeconds,
                                            std::nullopt};
  EXPECT_EQ(said, QStringList{QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, ahead))});
  if (language == "en") {
    EXPECT_EQ(said.value(0).toStdString(),
              "• The file's clock jumps ahead by 20 min during the recording: that gap stays in the session, and no lap "
              "across it is timed.");
  } else {
    EXPECT_TRUE(said.value(0).contains(QString::fromStdString(texts->videoSyncClockAmountMinutes(20))))
        << said.value(0).toStdString();
  }

  // The page's time on track is the drive's, the 20 minutes left out.
  auto* onTrack = qobject_cast<DesktopInspectorField*>(shownChild(detail, QStringLiteral("session-review-time-on-track")));
  ASSERT_NE(onTrack, nullptr);
  EXPECT_EQ(onTrack->valueText()->text(),
            QString::fromStdString(formatSessionDuration(std::chrono::milliseconds(drive.durationMs()))));

  // The page's best lap is the better of the two timed; no lap holds the 20 minutes as a timed lap.
  review = detail->state().existingReviewModel(detail->state().shownKey());
  ASSERT_NE(review, nullptr);
  ASSERT_NE(review->bestLap(), nullptr);
  EXPECT_EQ(review->bestLap()->durationMs, std::min(drivenLaps[0], drivenLaps[2]));
  for (const auto& row : review->rows()) {
    if (row.lap.type == SessionLapType::timed) EXPECT_LT(row.lap.durationMs, kAheadSeconds * 1000);
  }

  // The lap across the step, in the middle of the session, is named for the clock in the lap table with the time
  // it was driven, not the 20 minutes; picked, the inspector says why it has no lap time.
  auto* pane = shownChild(detail, QStringLiteral("desktop-session-lap-table"));
  ASSERT_NE(pane, nullptr);
  auto* table = pane->findChild<SessionLapTable*>();
  ASSERT_NE(table, nullptr);
  std::vector<SessionLapType> types;
  const session::SessionReviewLapRow* across = nullptr;
  for (const auto& row : review->rows()) {
    types.push_back(row.lap.type);
    if (row.lap.type == SessionLapType::clockFault) across = &row;
  }
  EXPECT_EQ(types, (std::vector<SessionLapType>{SessionLapType::out, SessionLapType::timed, SessionLapType::clockFault,
                                                SessionLapType::timed, SessionLapType::inLap}));
  ASSERT_NE(across, nullptr);
  const auto cells = describeSessionLapRow(*across, *review, table->columns(), *texts);
  EXPECT_EQ(cells.lapLabel.toStdString(), std::string(texts->clockFaultLap()));
  EXPECT_NEAR(static_cast<double>(across->lap.durationMs), static_cast<double>(drivenLaps[1]), 150.0);
  EXPECT_EQ(cells.time, QString::fromStdString(formatLapDurationMs(across->lap.durationMs)));
  EXPECT_FALSE(cells.time.startsWith(QStringLiteral("20:"))) << cells.time.toStdString();
  const std::int64_t acrossStart = across->lap.startedAtMs;
  ASSERT_TRUE(clickLapRow(detail, acrossStart));
  const QStringList inspector = inspectorTexts(detail);
  EXPECT_TRUE(inspector.contains(QString::fromStdString(std::string(texts->clockFaultLap())), Qt::CaseInsensitive))
      << inspector.join(QStringLiteral(" | ")).toStdString();
  EXPECT_FALSE(inspector.contains(QString::fromStdString(std::string(texts->outLap())), Qt::CaseInsensitive));
  EXPECT_TRUE(inspector.contains(QString::fromStdString(std::string(texts->desktopSessionLapClockFaultBody()))));
  EXPECT_TRUE(inspector.contains(cells.time)) << inspector.join(QStringLiteral(" | ")).toStdString();

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots,
                                        QStringLiteral("session_clock_set_ahead_") + QString::fromStdString(language)));
  }
}

// A GPX file of one drive written as two tracks, its second half first (as loggers write a recording after the
// one that followed it), imported through the import window and opened: the session is stored from the drive's
// own start to its end with the drive's laps, and its page names no clock fault.
TEST_P(SessionClockFaultsApp, AGpxDriveWrittenSecondHalfFirstIsStoredAsDriven) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  const auto circuit = testing::SyntheticTrack::circuit();
  const auto drive = testing::generateSyntheticSession(circuit, options);
  const auto inOrder = testing::syntheticLoggerFileOf(testing::SyntheticLoggerFormat::gpx, drive);
  const std::size_t points = drive.rows()->size();
  const std::string secondHalfFirst =
      testing::regroupedGpx(inOrder.text, {testing::pointsFrom(points / 2, points), testing::pointsFrom(0, points / 2)},
                            "</trkseg></trk>\n<trk><name>Second</name><trkseg>\n");
  // The drive's laps, as the file written in order times them.
  const auto drivenLaps = timedLapsOfFile(inOrder.name, inOrder.text, circuit.startFinishLine());
  ASSERT_EQ(drivenLaps.size(), 3u);
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "drive.gpx") << secondHalfFirst;

  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, "drive.gpx", stored));
  // 10:00:00 UTC on 1 June 2024, the drive's first point, to its last.
  EXPECT_EQ(stored->startedAtUtc().millisecondsSinceEpoch(), 1'717'236'000'000);
  EXPECT_EQ(stored->stoppedAtUtc().millisecondsSinceEpoch() - stored->startedAtUtc().millisecondsSinceEpoch(),
            drive.durationMs());
  const auto timed = timedLapTimesOf(*stored);
  EXPECT_EQ(timed, drivenLaps);

  // Its page names no fault of the clock.
  SessionDetailPage* detail = openedSessionPage(*page, stored->id);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(shownChild(detail, QStringLiteral("session-review-clock-warnings")), nullptr);
}

// `file` (a logger file in `folder` whose first row is stamped far off) imported through the import window and
// opened: the row is left out, so the session is stored from within `startSlackMs` of `startMs` (the drive's own
// start) to its last row at `stopMs`, with no gap and the drive's laps (`drivenLaps`, as the file without the
// fault times them), and its page says once, in the page's language, that one sample was left out. With
// QUORVANE_SCREENSHOT_DIR set it saves the page as `shot` and the language. Use with ASSERT_NO_FATAL_FAILURE.
void expectTheFirstRowLeftOut(testing::RunningDesktopApp& app, SessionsPage& page,
                              session_import::SessionImportController& controller, const std::string& language,
                              const std::filesystem::path& folder, const std::string& file, std::int64_t startMs,
                              std::int64_t startSlackMs, std::int64_t stopMs, const std::vector<std::int64_t>& drivenLaps,
                              const QString& shot) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(page, controller, folder, file, stored));
  EXPECT_NEAR(static_cast<double>(stored->startedAtUtc().millisecondsSinceEpoch()), static_cast<double>(startMs),
              static_cast<double>(startSlackMs));
  EXPECT_EQ(stored->stoppedAtUtc().millisecondsSinceEpoch(), stopMs);
  EXPECT_EQ(session::recordingGapMsOf(*stored), 0);
  const auto timed = timedLapTimesOf(*stored);
  EXPECT_EQ(timed, drivenLaps);

  SessionDetailPage* detail = openedSessionPage(page, stored->id);
  ASSERT_NE(detail, nullptr);
  QStringList said;
  ASSERT_TRUE(testing::clockNoticeTexts(detail, said)) << "the session page says nothing of the row left out";
  const session_import::ImportWarning leftOut{session_import::ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt};
  EXPECT_EQ(said, QStringList{QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, leftOut))});
  if (language == "en") EXPECT_EQ(said.value(0).toStdString(), "• 1 sample stamped far past its neighbours was left out.");

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots, shot + QString::fromStdString(language)));
  }
}

// A logger file whose first row is stamped a year ahead, its fix 50 m from the second's, imported through the
// import window and opened: the row is left out, so the session is stored from the drive's own start to its end
// (not a year long) with the drive's laps, and its page says once that one sample was left out.
TEST_P(SessionClockFaultsApp, AFirstRowAYearAheadIsLeftOutAndTheSessionLastsAsDriven) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  const auto circuit = testing::SyntheticTrack::circuit();
  const auto drive = testing::generateSyntheticSession(circuit, options);
  const std::int64_t start = DateTime::local(2026, 8, 1, 11, 5).millisecondsSinceEpoch() / 1000;
  const std::string steady = testing::raceChronoCsvOf(drive, start);
  // The drive's laps, as the file without the fault times them.
  const auto drivenLaps = timedLapsOfFile("steady.csv", steady, circuit.startFinishLine());
  ASSERT_GE(drivenLaps.size(), 2u);
  // The first row (the file's ninth line): a year later, 50 m north.
  std::istringstream lines(steady);
  std::string faulty;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n == 8) {
      std::vector<std::string> cells;
      std::istringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%.3f", std::stod(cells[0]) + static_cast<double>(kYearSeconds));
      char latitude[32];
      std::snprintf(latitude, sizeof latitude, "%.8f", std::stod(cells[3]) + 50.0 / 111'320.0);
      cells[0] = stamp;
      cells[3] = latitude;
      line.clear();
      for (std::size_t k = 0; k < cells.size(); ++k) line += (k > 0 ? "," : "") + cells[k];
    }
    faulty += line + "\n";
  }
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "first_row_ahead.csv") << faulty;

  // From the drive's own start (a row interval before the first row kept) to its last row.
  ASSERT_NO_FATAL_FAILURE(expectTheFirstRowLeftOut(app, *page, *controller, language, folder, "first_row_ahead.csv",
                                                   start * 1000, 0, start * 1000 + drive.durationMs(), drivenLaps,
                                                   QStringLiteral("session_first_row_ahead_")));
}

// A record of a drive on a real device's rhythm (`rhythm`) whose first row is stamped `shiftSeconds` off (20 s
// back, a year ahead), the fixes of the `dropoutMs` after it missing, imported through the import window and
// opened: the row is left out, and the session is stored from within `startSlackMs` of the drive's own start (not
// 20 s before it), with the laps the record without the fault times, and its page says once that one sample was
// left out.
void SessionClockFaultsApp::expectAFirstRowFarOffLeftOut(const std::string& rhythm, double shiftSeconds,
                                                         std::int64_t dropoutMs, std::int64_t startSlackMs,
                                                         std::size_t leastLaps, const QString& shotPrefix) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  const auto& shapes = testing::deviceRhythmShapes();
  const auto shape = std::find_if(shapes.begin(), shapes.end(),
                                  [&](const auto& candidate) { return std::string(candidate.name) == rhythm; });
  ASSERT_NE(shape, shapes.end());
  auto options = shape->options;
  if (dropoutMs > 0) {
    // Laid again with the fixes of the dropout missing, from the second fix on: the car drives on through it.
    const auto plain = testing::generateRealisticDrive(options);
    ASSERT_GE(plain.fixes.size(), 2u);
    const std::int64_t from = plain.fixes[1].takenMs - plain.fixes[0].takenMs;
    options.extraGaps.push_back({from, from + dropoutMs});
  }
  const auto drive = testing::generateRealisticDrive(options);
  auto rows = testing::loggerRowsOf(drive);
  ASSERT_GE(rows.size(), 3u);
  const auto steady = testing::loggerFileOfRows(testing::SyntheticLoggerFormat::raceChrono, rows);
  const auto drivenLaps = timedLapsOfFile(steady.name, steady.text, testing::SyntheticTrack::circuit().startFinishLine());
  ASSERT_GE(drivenLaps.size(), leastLaps);
  rows.front().seconds += shiftSeconds;
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "first_row_off.csv") << testing::loggerFileOfRows(testing::SyntheticLoggerFormat::raceChrono, rows).text;

  ASSERT_NO_FATAL_FAILURE(expectTheFirstRowLeftOut(app, *page, *controller, language, folder, "first_row_off.csv",
                                                   drive.fixes.front().stampMs, startSlackMs, drive.fixes.back().stampMs,
                                                   drivenLaps, shotPrefix));
}

// A running watch, the car standing at the start: the watch writes no step like the first anywhere else (it
// stands at its rhythm and pauses only on the move).
TEST_P(SessionClockFaultsApp, AFirstRowFarBackOnAWatchsRhythmIsLeftOutAndTheSessionStartsAsDriven) {
  // The session starts a row interval before the first row kept.
  expectAFirstRowFarOffLeftOut("running_watch_3s", -20, 0, 3'000, 2, QStringLiteral("session_first_row_back_"));
}

// A track logger of 1 s rows that stands without rows now and then, as long as the first step: the speeds the
// file gives at the first two rows (the car at speed, braking) say the car drove on through that step. Its long
// steps (up to 43 s) let the lap timer time no lap of this drive, with the fault or without.
TEST_P(SessionClockFaultsApp, AFirstRowFarBackIsLeftOutWhereTheFilesSpeedsSayTheCarDroveOnThroughTheFirstStep) {
  expectAFirstRowFarOffLeftOut("track_logger_1s_uneven", -20, 0, 1'000, 0,
                               QStringLiteral("session_first_row_back_at_speed_"));
}

// A track logger whose rows go from 1 s to 5 s, pulling away from the pits (16.9 km/h at the first row, 8.1 km/h
// at the first row kept), the first row stamped a year ahead and the next 2 s of fixes missing, so the first row
// kept lies 33 m and 11 s on. Started a row interval before that row, the session held an out lap of 14.6 s, under
// the least the lap timer takes from a standing start, so the first crossing closed no lap and the lap after it
// was lost. The travel at the faster of the two speeds takes 6.4 s at the least: the session starts that far back,
// within the step the dropout hides, and every lap of the drive is timed.
TEST_P(SessionClockFaultsApp, AFirstRowAYearAheadBeforeADropoutWhileThePitsAreLeftKeepsTheFirstLap) {
  expectAFirstRowFarOffLeftOut("track_logger_1s_to_5s", static_cast<double>(kYearSeconds), 2'000, 11'000,
                               2, QStringLiteral("session_first_row_ahead_pulling_away_"));
}

// A cycling computer's steady 1 s rows, the car standing at the start: the first row stamped a year ahead, the
// next 2 s of fixes missing, the first row kept 3 s on at the same place. Counted from a row interval before that
// row, the out lap was under the least the lap timer takes from a standing start and the first lap was lost. The
// stamp is whole days off, so its time of day still says when the row was written: the session starts there.
TEST_P(SessionClockFaultsApp, AFirstRowAYearAheadWhileStandingStartsTheSessionAtItsTimeOfDay) {
  expectAFirstRowFarOffLeftOut("cycling_computer_1s_steady", static_cast<double>(kYearSeconds), 2'000,
                               0, 2, QStringLiteral("session_first_row_ahead_standing_"));
}

// A cycling computer's 1 s rows (steps of 1–9 s, stands without rows), its clock set back 8.57 s as the car crawls
// out of a stand and put right 26 rows on where a fix is lost, the car at 36 m/s round a bend, written as
// TrackAddict rows, imported through the import window and opened. By its stamps alone the step back undoes a 9 s
// crawl four rows before it, and read so the lap across the put-right held 8.57 s never driven (an 86.9 s lap). The
// speeds the file gives leave no stand within that step: the rows between are timed on, the step is named once,
// and every lap timed is one the record without the fault times.
TEST_P(SessionClockFaultsApp, AClockSetBackAndPutRightRoundABendTimesNoLapThatWasNotDriven) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  const auto& shapes = testing::deviceRhythmShapes();
  const auto shape = std::find_if(shapes.begin(), shapes.end(), [](const auto& candidate) {
    return std::string(candidate.name) == "cycling_computer_1s_with_pauses_noisy";
  });
  ASSERT_NE(shape, shapes.end());
  auto options = shape->options;
  options.extraGaps.push_back({338'000, 339'000});
  const auto drive = testing::generateRealisticDrive(options);
  const auto& fixes = drive.fixes;
  ASSERT_GT(fixes.size(), 200u);
  const auto takenAt = [&](std::size_t i) { return fixes[i].takenMs - fixes.front().takenMs; };
  ASSERT_EQ(takenAt(130), 275'000);  // the drive the fault was laid on
  ASSERT_EQ(takenAt(156), 340'000);
  std::vector<std::int64_t> stamps;
  for (const auto& fix : fixes) stamps.push_back(fix.stampMs);
  const auto steady = testing::realisticDriveFileStamped(testing::SyntheticLoggerFormat::trackAddict, drive, stamps);
  const auto drivenLaps = timedLapsOfFile(steady.name, steady.text, testing::SyntheticTrack::circuit().startFinishLine());
  ASSERT_GE(drivenLaps.size(), 4u);
  for (std::size_t i = 130; i < 156; ++i) stamps[i] -= 8'570;
  const auto faulty = testing::realisticDriveFileStamped(testing::SyntheticLoggerFormat::trackAddict, drive, stamps);
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / faulty.name) << faulty.text;

  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, faulty.name, stored));
  // Each lap timed as the record without the fault times it; only the laps across the two steps left untimed.
  std::size_t timed = 0;
  for (const auto& lap : stored->laps) {
    if (lap.type != SessionLapType::timed) continue;
    ++timed;
    EXPECT_TRUE(std::any_of(drivenLaps.begin(), drivenLaps.end(),
                            [&](std::int64_t driven) { return std::llabs(driven - lap.durationMs) <= 5; }))
        << "a lap of " << lap.durationMs << " ms timed that was not driven";
  }
  EXPECT_GE(timed + 2, drivenLaps.size());

  SessionDetailPage* detail = openedSessionPage(*page, stored->id);
  ASSERT_NE(detail, nullptr);
  QStringList said;
  ASSERT_TRUE(testing::clockNoticeTexts(detail, said)) << "the session page says nothing of the clock";
  const session_import::ImportWarning steppedBack{session_import::ImportWarningKind::clockSteppedBack, 1, std::nullopt};
  EXPECT_EQ(said, QStringList{QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, steppedBack))});

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots,
                                        QStringLiteral("session_clock_put_right_round_a_bend_") +
                                            QString::fromStdString(language)));
  }
}

// A logger file whose rows of five seconds in the middle of its second lap are stamped 20 s ahead, the clock going
// on as before after them, imported through the import window and opened: the session page names it once as the
// clock running ahead (not as going back), the session lasts as driven, and every lap timed is one the steady file
// times, the one across the run untimed. In English and in Arabic; with QUORVANE_SCREENSHOT_DIR set it saves the
// session page.
TEST_P(SessionClockFaultsApp, RowsStampedAheadAreNamedAsTheClockRunningAhead) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  const auto [drive, crossings, start, drivenLaps] = steadyCircuitDrive();
  ASSERT_GE(crossings.size(), 4u);
  ASSERT_EQ(drivenLaps.size(), 3u);
  const auto from = static_cast<std::int64_t>((crossings[1] + crossings[2]) / 2);
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "ahead.csv") << testing::shiftedCsvOf(drive, start, from, from + 5'000, 20.0);

  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, "ahead.csv", stored));
  EXPECT_EQ(stored->stoppedAtUtc().millisecondsSinceEpoch() - stored->startedAtUtc().millisecondsSinceEpoch(),
            drive.durationMs());
  const auto timed = timedLapTimesOf(*stored);
  EXPECT_EQ(timed, (std::vector<std::int64_t>{drivenLaps[0], drivenLaps[2]}));

  SessionDetailPage* detail = openedSessionPage(*page, stored->id);
  ASSERT_NE(detail, nullptr);
  QStringList said;
  ASSERT_TRUE(testing::clockNoticeTexts(detail, said)) << "the session page says nothing of the clock";
  const session_import::ImportWarning ranAhead{session_import::ImportWarningKind::clockRanAhead, 1, std::nullopt};
  EXPECT_EQ(said, QStringList{QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, ranAhead))});
  if (language == "en") {
    EXPECT_EQ(said.value(0).toStdString(),
              "• The file's clock ran ahead for a while during the recording: the samples stamped ahead were timed on "
              "from the ones before them.");
  }
  const session_import::ImportWarning steppedBack{session_import::ImportWarningKind::clockSteppedBack, 1, std::nullopt};
  EXPECT_FALSE(said.contains(QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, steppedBack))));

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots,
                                        QStringLiteral("session_clock_ran_ahead_") + QString::fromStdString(language)));
  }
}

// A GPX file whose receiver's clock was set back 8 s in the middle of the second lap, imported through the import
// window and opened: its points are stored at their own times, the lap where points from both sides of the step
// lie among each other is stored untimed and named for the clock (it would be 8 s short, a false best), the other
// laps keep their true times, and the session page says so once, in the page's language.
TEST_P(SessionClockFaultsApp, AGpxWhoseClockWasSetBackKeepsNoFalseBestAndSaysSoOnce) {
  ASSERT_NO_FATAL_FAILURE(startOnTheSessionsPage());

  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  const auto circuit = testing::SyntheticTrack::circuit();
  const auto drive = testing::generateSyntheticSession(circuit, options);
  const auto crossings = drive.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 4u);
  const auto inOrder = testing::syntheticLoggerFileOf(testing::SyntheticLoggerFormat::gpx, drive);
  const auto parsed = session_import::SessionImportFileSource::withBuiltInParsers().parseFiles({{inOrder.name, inOrder.text}});
  ASSERT_TRUE(parsed);
  std::vector<std::int64_t> drivenLaps;
  for (const auto& lap : session_import::runImportLapPreview(
           session_import::ImportLapPreviewInput::fromSession(*parsed, circuit.startFinishLine())).laps) {
    if (lap.type == SessionLapType::timed) drivenLaps.push_back(lap.durationMs);
  }
  ASSERT_EQ(drivenLaps.size(), 3u);
  const double stepSeconds = std::round((crossings[1] + crossings[2]) / 2 / 1000);
  const auto setBack = testing::syntheticLoggerFileOf(
      testing::SyntheticLoggerFormat::gpx, drive, [=](std::size_t, double s) { return s >= stepSeconds ? s - 8 : s; });
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "drive.gpx") << setBack.text;

  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, "drive.gpx", stored));
  // From the first point to the last one's own stamp, 8 s before the drive's end.
  EXPECT_EQ(stored->startedAtUtc().millisecondsSinceEpoch(), 1'717'236'000'000);
  EXPECT_EQ(stored->stoppedAtUtc().millisecondsSinceEpoch() - stored->startedAtUtc().millisecondsSinceEpoch(),
            drive.durationMs() - 8'000);
  std::vector<std::int64_t> timed;
  std::vector<SessionLapType> types;
  for (const auto& lap : stored->laps) {
    types.push_back(lap.type);
    if (lap.type == SessionLapType::timed) timed.push_back(lap.durationMs);
  }
  ASSERT_EQ(timed.size(), 2u);
  EXPECT_NEAR(static_cast<double>(timed[0]), static_cast<double>(drivenLaps[0]), 2.0);
  EXPECT_NEAR(static_cast<double>(timed[1]), static_cast<double>(drivenLaps[2]), 2.0);
  EXPECT_EQ(types, (std::vector<SessionLapType>{SessionLapType::out, SessionLapType::timed, SessionLapType::clockFault,
                                                SessionLapType::timed, SessionLapType::inLap}));

  SessionDetailPage* detail = openedSessionPage(*page, stored->id);
  ASSERT_NE(detail, nullptr);
  QStringList said;
  ASSERT_TRUE(testing::clockNoticeTexts(detail, said)) << "the session page says nothing of the clock";
  const session_import::ImportWarning interleaved{session_import::ImportWarningKind::fixesInterleaved, std::nullopt,
                                                  std::nullopt};
  EXPECT_EQ(said, QStringList{QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(*texts, interleaved))});
  auto* review = detail->state().existingReviewModel(detail->state().shownKey());
  ASSERT_NE(review, nullptr);
  ASSERT_NE(review->bestLap(), nullptr);
  EXPECT_NEAR(static_cast<double>(review->bestLap()->durationMs),
              static_cast<double>(std::min(drivenLaps[0], drivenLaps[2])), 2.0);

  if (const auto shots = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots,
                                        QStringLiteral("session_gps_clock_set_back_") + QString::fromStdString(language)));
  }
}

// A drive whose logger's clock was set back 3 s in the middle of its fastest lap, imported through the import
// window with one track chosen and then another whose start/finish line lies a third of a lap further on: the
// laps are timed again at the second line, and the lap across the step, which would be the best there, is
// stored untimed (no number, not the best, so in no optimal lap), while every other lap keeps its true time.
TEST(SessionClockFaultsOnAnotherTrackApp, TheLapAcrossAClockSetBackStaysUntimedAtTheLineChosenLast) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  auto controller = app.services().sessionImport;
  ASSERT_NE(controller, nullptr);
  auto* page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return !page->state().isLoading(); }));

  const auto circuit = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {{1.0}, {1.1}, {0.95}, {1.0}};
  const auto drive = testing::generateSyntheticSession(circuit, options);
  const auto crossings = drive.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 3u);
  const auto rows = drive.rows();
  std::size_t faultRow = 0;
  while (faultRow < rows->size() && static_cast<double>((*rows)[faultRow].elapsedMs()) < (crossings[1] + crossings[2]) / 2) {
    ++faultRow;
  }
  ASSERT_LT(faultRow, rows->size());
  const std::int64_t faultMs = (*rows)[faultRow].elapsedMs();
  const auto setBack = [faultRow](std::size_t i, double seconds) { return i >= faultRow ? seconds - 3 : seconds; };

  auto otherLine = std::make_shared<TestTrack>();
  otherLine->id = "synthetic-east";
  otherLine->name = "Synthetic Ring East";
  const auto east = circuit.lineAt(testing::SyntheticTrack::kStartFinishDistance + circuit.lengthMetres() / 3);
  otherLine->startFinishLine = TrackStartFinishLine{east.latitude, east.longitude, east.bearingDegrees, 14};

  // The laps as driven, timed at the other line from the file its clock wrote truthfully: the one across the
  // step is the fastest.
  const auto truthful = testing::syntheticLoggerFileOf(testing::SyntheticLoggerFormat::raceChrono, drive);
  const auto parsed = session_import::SessionImportFileSource::withBuiltInParsers().parseFiles({{truthful.name, truthful.text}});
  ASSERT_TRUE(parsed);
  const auto driven = session_import::runImportLapPreview(
      session_import::ImportLapPreviewInput::fromSession(*parsed, *otherLine->startFinishLine)).laps;
  const auto across = [faultMs](const SessionLapSummary& lap) {
    return lap.startedAtMs < faultMs && faultMs <= lap.endedAtMs;
  };
  std::vector<std::int64_t> trueLaps;
  for (const auto& lap : driven) {
    if (lap.type != SessionLapType::timed) continue;
    if (across(lap)) {
      ASSERT_TRUE(lap.isBest) << "the lap across the step is not the one a timed step would make best";
    } else {
      trueLaps.push_back(lap.durationMs);
    }
  }
  ASSERT_GE(trueLaps.size(), 2u);

  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  const auto faulted = testing::syntheticLoggerFileOf(testing::SyntheticLoggerFormat::raceChrono, drive, setBack);
  std::ofstream(folder / faulted.name) << faulted.text;
  SessionRecordingPtr stored;
  ASSERT_NO_FATAL_FAILURE(testing::importTheOnlySession(*page, *controller, folder, faulted.name, stored, {syntheticRing(), otherLine}));
  EXPECT_EQ(stored->trackId, "synthetic-east");
  std::vector<std::int64_t> timed;
  const SessionLapSummary* best = nullptr;
  bool acrossKept = false;
  for (const auto& lap : stored->laps) {
    if (across(lap)) {
      acrossKept = true;
      EXPECT_EQ(lap.type, SessionLapType::clockFault) << "lap " << lap.number << " across the step";
      EXPECT_FALSE(lap.isBest);
      EXPECT_EQ(lap.number, 0);
    }
    if (lap.type == SessionLapType::timed) timed.push_back(lap.durationMs);
    if (lap.isBest) {
      EXPECT_EQ(best, nullptr) << "two best laps";
      best = &lap;
    }
  }
  EXPECT_TRUE(acrossKept) << "the lap across the step was dropped rather than kept untimed";
  EXPECT_EQ(timed, trueLaps);
  EXPECT_EQ(stored->lapCount, static_cast<std::int64_t>(trueLaps.size()));
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->durationMs, *std::min_element(trueLaps.begin(), trueLaps.end()));

  // The session page's lap table: the best it marks is the stored one, and the lap across the step is no timed row.
  ASSERT_TRUE(page->state().openSessionOfDay(stored->id));
  page->refresh();
  SessionDetailPage* detail = nullptr;
  SessionReviewModel* review = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    detail = page->findChild<SessionDetailPage*>();
    if (!detail || !detail->isVisible()) return false;
    review = detail->state().existingReviewModel(detail->state().shownKey());
    return review && review->report() && shownChild(detail, QStringLiteral("desktop-session-lap-table"));
  }));
  drainEvents();
  review = detail->state().existingReviewModel(detail->state().shownKey());
  ASSERT_NE(review, nullptr);
  ASSERT_NE(review->bestLap(), nullptr);
  EXPECT_EQ(review->bestLap()->durationMs, best->durationMs);
  EXPECT_FALSE(across(*review->bestLap()));
  // The lap across the step, between timed laps, is named for the clock with the time it was driven; picked in
  // the table, the inspector says why it has no lap time.
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const session::SessionReviewLapRow* acrossRow = nullptr;
  for (std::size_t i = 0; i < review->rows().size(); ++i) {
    const auto& row = review->rows()[i];
    if (!across(row.lap)) continue;
    EXPECT_EQ(row.lap.type, SessionLapType::clockFault) << "lap " << row.lap.number;
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, review->rows().size());
    EXPECT_EQ(review->rows()[i - 1].lap.type, SessionLapType::timed);
    EXPECT_EQ(review->rows()[i + 1].lap.type, SessionLapType::timed);
    acrossRow = &row;
  }
  ASSERT_NE(acrossRow, nullptr);
  auto* pane = shownChild(detail, QStringLiteral("desktop-session-lap-table"));
  ASSERT_NE(pane, nullptr);
  auto* table = pane->findChild<SessionLapTable*>();
  ASSERT_NE(table, nullptr);
  const auto cells = describeSessionLapRow(*acrossRow, *review, table->columns(), *texts);
  EXPECT_EQ(cells.lapLabel.toStdString(), "Not timed (clock)");
  // Timed on by the travel across the step: the lap as driven, give or take a row.
  const auto drivenAcross = std::find_if(driven.begin(), driven.end(),
                                         [&](const auto& lap) { return lap.type == SessionLapType::timed && across(lap); });
  ASSERT_NE(drivenAcross, driven.end());
  EXPECT_NEAR(static_cast<double>(acrossRow->lap.durationMs), static_cast<double>(drivenAcross->durationMs), 250.0);
  ASSERT_TRUE(clickLapRow(detail, acrossRow->lap.startedAtMs));
  const QStringList inspector = inspectorTexts(detail);
  EXPECT_TRUE(inspector.contains(QStringLiteral("Not timed (clock)"), Qt::CaseInsensitive))
      << inspector.join(QStringLiteral(" | ")).toStdString();
  EXPECT_FALSE(inspector.contains(QStringLiteral("Out lap"), Qt::CaseInsensitive));
  EXPECT_TRUE(inspector.contains(QString::fromStdString(std::string(texts->desktopSessionLapClockFaultBody()))));
}

INSTANTIATE_TEST_SUITE_P(Languages, SessionClockFaultsApp, ::testing::Values("en", "ar"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quorvane::desktop
