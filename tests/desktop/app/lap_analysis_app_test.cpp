// The real application over a library of three sessions of one day on the test circuit with OBD: the day
// opened from the library by keyboard, a session opened and its lap opened from the lap table by keyboard,
// and the lap analysis shown in the sessions page. With QUORVANE_SCREENSHOT_DIR set (under Xvfb,
// QT_QPA_PLATFORM=xcb) it also saves pictures of the page in English and Arabic:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LapAnalysisApp*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/lap_analysis/lap_analysis_charts_area.h"
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_sidebar.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

// A drive of the circuit with the pedals a logger's OBD link would give: throttle while the car gains
// speed, brake while it loses it, revs from the speed.
session_import::ParsedImportSession driveWithObd(std::vector<testing::SyntheticLapPlan> laps) {
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = std::move(laps);
  options.standingStartSeconds = 1;
  const auto drive = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
  auto parsed = testing::parsedSessionOf(drive);
  for (std::size_t i = 0; i < parsed.samples.size(); ++i) {
    auto s = parsed.samples[i];  // the row's fields, changed in place
    const double now = s.speedKph.value_or(0);
    const double next = parsed.samples[std::min(i + 1, parsed.samples.size() - 1)].speedKph.value_or(now);
    s.throttlePlate = next > now + 0.05 ? 100.0 : (next < now - 0.05 ? 0.0 : 35.0);
    s.brake = next < now - 0.3 ? 80.0 : 0.0;
    s.rpm = static_cast<int>(1200 + now * 38);
  }
  return parsed;
}

// A press on the sidebar's Sessions item, the destination already shown, leads from the lap back to the library.
void expectTheSidebarLeadsBackToTheLibrary(QuorvaneDesktopApp& root, SessionsPage& page) {
  ASSERT_EQ(page.state().level(), SessionsPageLevel::lap);
  auto* item = root.shell()->sidebar()->item(DesktopDestination::sessions);
  ASSERT_TRUE(item->isSelected());
  QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
  ASSERT_TRUE(testing::runLoopUntil([&] { return page.state().level() == SessionsPageLevel::library; }));
  EXPECT_EQ(page.state().place(), "library.trackDays");
}

TEST(LapAnalysisAppTest, ALapOfAGeneratedDayOpensInTheSessionsPage) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1560, 960}));
  auto* root = &app.root();
  auto& view = app.view();
  const auto* services = &app.services();
  ASSERT_TRUE(services->lapAnalysisViewModelFactory);
  ASSERT_TRUE(services->comparisonLapSources.has_value());

  // Three sessions of one morning on the circuit, each with OBD, imported as a logger import would be.
  const std::vector<std::vector<testing::SyntheticLapPlan>> paces = {
      {{1.0}, {1.02}, {0.99}, {1.01}, {1.0}}, {{1.0}, {0.98}, {1.0}, {0.97}, {1.0}}, {{1.0}, {1.01}, {0.96}, {1.02}, {1.0}}};
  std::vector<session_import::ParsedImportSession> drives;
  for (const auto& pace : paces) drives.push_back(driveWithObd(pace));
  testing::importCircuitSessions(services->importedSessionSink, std::move(drives));

  auto* page = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  testing::await(page->viewModel()->load());
  testing::drainEvents();
  ASSERT_FALSE(page->state().rows().empty());

  // The day opens from the library's table by keyboard.
  auto* table = page->dayTable()->grid()->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Home);
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() != SessionsPageLevel::library; }));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 3u);
  // A session of the day and its lap, as the day's session list and the session page's lap table open them.
  if (page->state().level() == SessionsPageLevel::day) {
    ASSERT_TRUE(page->state().openSessionOfDay(day->sessions.front()->id));
    page->refresh();
  }
  ASSERT_NE(page->state().openSession(), nullptr);
  // The session was never filmed: the session page says so in its band, and the lap page says the same below.
  const auto absentTextIn = [](QWidget* where, const char* name) -> QString {
    auto* holder = where->findChild<QWidget*>(QString::fromLatin1(name));
    if (holder == nullptr || !holder->isVisible()) return {};
    for (auto* label : holder->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) return label->text();
    }
    return {};
  };
  QString sessionPageSays;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    sessionPageSays = absentTextIn(page, "desktop-session-video-absent");
    return !sessionPageSays.isEmpty();
  }));
  EXPECT_EQ(sessionPageSays.toStdString(), std::string(l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"))
                                                           ->videoCameraTileNoFootage()));
  // The session page's lap table: down to its first timed lap with the arrows, then Enter, as a driver would.
  auto* laps = page->findChild<SessionLapTable*>();
  ASSERT_NE(laps, nullptr);
  const auto rows = laps->sortedRows();
  const auto timed = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.lap.type == SessionLapType::timed; });
  ASSERT_NE(timed, rows.end());
  const SessionLapSummary lap = timed->lap;
  laps->setFocus();
  QTest::keyClick(laps, Qt::Key_Home);
  for (auto row = rows.begin(); row != timed; ++row) QTest::keyClick(laps, Qt::Key_Down);
  QTest::keyClick(laps, Qt::Key_Return);
  ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() == SessionsPageLevel::lap; }));
  testing::drainEvents();
  auto* lapPage = page->findChild<DesktopLapAnalysisPage*>();
  ASSERT_NE(lapPage, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return lapPage->viewModel()->hasTelemetry() && !lapPage->viewModel()->isLoading();
  }));
  EXPECT_EQ(lapPage->analysedLap().lap(), lap);
  EXPECT_NE(lapPage->inspector()->addLapButton(), nullptr);
  QString lapPageSays;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    lapPageSays = absentTextIn(lapPage, "lap-video-absent");
    return !lapPageSays.isEmpty();
  }));
  EXPECT_EQ(lapPageSays, sessionPageSays);

  // The day's three sessions of one car make today's optimal lap, listed beside this session's own.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto laps = lapPage->viewModel()->addedLaps();
    return std::any_of(laps.begin(), laps.end(), [](const lap_analysis::ComparisonLap& l) {
      return l.origin() == lap_analysis::ComparisonLapOrigin::optimalLapToday;
    });
  }));
  EXPECT_EQ(lapPage->viewModel()->todaySessionCount(), 3);

  // Pictures only with a folder to put them in.
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) QDir().mkpath(folder);
  const auto shoot = [&](const QString& name) {
    if (folder.isEmpty()) return;
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    QPixmap shot = view.screen()->grabWindow(view.winId());
    if (shot.isNull()) shot = view.grab();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
  };
  // Three laps drawn.
  auto* vm = lapPage->viewModel();
  for (const auto& l : vm->comparisonLaps()) {
    if (lapPage->drawnLaps().size() >= 3) break;
    if (!vm->isShown(l) && l.lap().type == SessionLapType::timed) vm->toggleShownLap(l);
  }
  shoot(QStringLiteral("lap_analysis_app_en"));

  // A live switch to Arabic: the lap's charts name their channels in Arabic without anything else done.
  testing::await(root->setLanguagePreference(settings::AppLanguagePreference::arabic));
  // The switch may build the level again: the page is looked up afresh, once the replaced one has gone.
  const auto shownLapPage = [&]() -> DesktopLapAnalysisPage* {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* candidate : page->findChildren<DesktopLapAnalysisPage*>()) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  ASSERT_TRUE(testing::runLoopUntil([&] {
    auto* shown = shownLapPage();
    return shown && shown->viewModel()->hasTelemetry() && !shown->viewModel()->isLoading();
  }));
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const auto titles = [&] {
    QStringList shown;
    if (auto* lap = shownLapPage()) {
      for (auto* label : lap->charts()->stack()->findChildren<QLabel*>()) shown << label->text();
    }
    return shown;
  };
  const auto titled = [&](std::string_view word) {
    const QString wanted = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    return testing::runLoopUntil([&] {
      const auto shown = titles();
      return std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.startsWith(wanted); });
    });
  };
  EXPECT_TRUE(titled(arabic->speed()));
  EXPECT_TRUE(titled(arabic->analysisRotationByCornerTitle()));
  for (const auto& title : titles()) EXPECT_FALSE(title.startsWith(QStringLiteral("SPEED"))) << title.toStdString();
  shoot(QStringLiteral("lap_analysis_app_ar"));
  expectTheSidebarLeadsBackToTheLibrary(*root, *page);
}

}  // namespace
}  // namespace quorvane::desktop
