// The session page in the running application over a generated library whose sessions carry GPS rows of
// the test circuit: three sessions on one day at one track (so the day's strip shows) and a few other days.
//
// Pictures in English and Arabic: the application starts in this process (start-up, sign-in through the
// embedded backend, shell), a day opens with Enter on the track days and a session with Enter on the
// fastest laps. Runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionPageScreenshot*'
//
// The same library in a data folder of your own, for the program itself:
//   QUORVANE_GENERATE_HOME=/tmp/home build/bin/desktop_tests --gtest_filter='GeneratedSessionPageHome*'
//   QUORVANE_HOME=/tmp/home xvfb-run -a build/bin/quorvane

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <fstream>
#include <iostream>

#include "core/features/session/domain/session_review_rows.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/platform/single_instance_lock.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/desktop_sync_nudge_keys.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/fake_sign_in.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/held_workers.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;

// One session of `paces.size()` laps on the test circuit, with its GPS rows written through the library's
// import sink and its laps taken from the drive's start/finish crossings.
void writeCircuitSession(ZizadArivaSessionLibrary& library, int index, const DateTime& start,
                         const std::vector<double>& paces) {
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps.clear();
  for (double pace : paces) options.laps.push_back({pace});
  options.seed = static_cast<std::uint64_t>(index + 1);
  const auto drive = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
  const auto crossings = drive.startFinishCrossingsMs();

  auto s = testing::generatedLibrarySession(index, 0);
  s.id = "circuit-" + std::to_string(index);
  s.trackId = "track-hillside";
  s.trackName = "Hillside Raceway";
  s.carId = "car-" + std::to_string(index % 2);
  s.carName = index % 2 ? "Civic Type R" : "GT86";
  s.weatherCondition = "dry";
  s.gpsName = "RaceBox Mini";
  s.startedAt = start;
  s.stoppedAt = start.plusMilliseconds(drive.durationMs());
  s.telemetryStreams.clear();
  s.laps.clear();
  SessionLapSummary out;
  out.number = 0;
  out.type = SessionLapType::out;
  out.endedAtMs = std::llround(crossings[0]);
  out.durationMs = out.endedAtMs;
  s.laps.push_back(out);
  for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
    SessionLapSummary lap;
    lap.number = static_cast<std::int64_t>(i + 1);
    lap.startedAtMs = std::llround(crossings[i]);
    lap.endedAtMs = std::llround(crossings[i + 1]);
    lap.durationMs = lap.endedAtMs - lap.startedAtMs;
    s.laps.push_back(lap);
  }
  if (const auto* best = session::sessionBestLap(s.laps)) {
    for (auto& lap : s.laps) lap.isBest = lap.startedAtMs == best->startedAtMs && lap.type == SessionLapType::timed;
  }
  s.lapCount = static_cast<std::int64_t>(crossings.size()) - 1;

  auto sink = library.importSink();
  auto writer = await(sink->openGpsSampleWriter(s.id));
  const auto rows = drive.rows();
  std::vector<samples::SessionGpsSample> samples;
  samples.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) samples.push_back((*rows)[i]);
  await(writer->appendAll(std::move(samples)));
  const auto written = await(writer->close());
  SessionTelemetryStreamSummary gps;
  gps.streamId = "gps";
  gps.deviceType = "gps";
  gps.format = "csv";
  gps.schemaVersion = 1;
  gps.contentType = "text/csv";
  gps.localPath = written.relativePath;
  gps.sampleCount = written.sampleCount;
  gps.fileSizeBytes = written.fileSizeBytes;
  gps.nominalSampleRateHz = 10;
  s.telemetryStreams.push_back(gps);
  s.gpsDataPath = written.relativePath;
  s.gpsFileSizeBytes = written.fileSizeBytes;
  s.gpsNominalSampleRateHz = 10;
  await(sink->saveImportedSession(s));
}

void writeCircuitLibrary(const std::string& home) {
  auto library = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
      home, std::make_shared<InMemoryPreferencesStore>(), nullptr, nullptr, nullptr, nullptr});
  await(library->openStores());
  // The newest day: three sessions at one track, the middle one holding the track's best lap (a pace
  // above 1 is faster); its fourth lap crawls in: an outlier.
  writeCircuitSession(*library, 0, DateTime::local(2026, 8, 1, 9, 30), {0.97, 1.0, 0.99, 1.01});
  writeCircuitSession(*library, 1, DateTime::local(2026, 8, 1, 11, 15), {1.0, 1.03, 1.02, 0.35, 1.05, 1.04});
  writeCircuitSession(*library, 2, DateTime::local(2026, 8, 1, 14, 40), {0.98, 1.0, 1.01});
  writeCircuitSession(*library, 3, DateTime::local(2026, 7, 12, 10, 0), {0.96, 0.98, 0.97});
  writeCircuitSession(*library, 4, DateTime::local(2026, 6, 20, 15, 0), {0.95, 0.96});
  await(library->close());
}

TEST(GeneratedSessionPageHome, WritesCircuitSessionsWithGpsRowsIntoTheNamedDataFolder) {
  const QString home = qEnvironmentVariable("QUORVANE_GENERATE_HOME");
  if (home.isEmpty()) GTEST_SKIP() << "QUORVANE_GENERATE_HOME not set";
  QDir().mkpath(home);
  writeCircuitLibrary(home.toStdString());
}

QCoro::Task<std::shared_ptr<SecretStore>> memorySecrets(std::shared_ptr<SecretStore> secrets) { co_return secrets; }

// The application started in this process over a circuit library in `language`, signed in, on the sessions
// page with its data loaded and the first-run dialogs closed.
struct StartedApp {
  testing::TempHome home;
  channels::ChannelHub hub;
  SingleInstanceLock::Holder locks;
  QWidget view;
  DesktopStartup* startup = nullptr;
  QuorvaneDesktopApp* root = nullptr;
  SessionsPage* page = nullptr;

  static void closeDialogs() {
    for (auto* window : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
    }
  }

  void start(const char* language, int width, int height) {
    writeCircuitLibrary(home.path().string());
    // The language of the run, as the settings page stores it; the preferences live in the data folder.
    std::ofstream(home.path() / "preferences.json") << "{\"settings.languagePreference\": \"" << language << "\"}";
    new QVBoxLayout(&view);
    view.layout()->setContentsMargins(0, 0, 0, 0);
    view.resize(width, height);
    DesktopStartupOptions options;
    options.locks = &locks;
    options.quit = [] {};
    options.openSecrets = [secrets = std::make_shared<InMemorySecretStore>()](std::string) {
      return memorySecrets(secrets);
    };
    startup = new DesktopStartup(hub.appEnd(), view, std::move(options));
    ASSERT_EQ(await(startup->run()), DesktopStartup::Outcome::started);
    root = qobject_cast<QuorvaneDesktopApp*>(startup->rootView());
    ASSERT_NE(root, nullptr);
    view.show();
    // The embedded cloud signs its local member in during the start.
    ASSERT_TRUE(testing::runLoopUntil([&] { return root->shell() != nullptr; }));
    page = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testing::runLoopUntil([&] { return !page->state().isLoading() && page->state().hasData(); }));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    closeDialogs();
  }
};

TEST(SessionPageScreenshot, ADayAndASessionOpenedWithTheKeysInEnglishAndArabic) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  for (const char* language : {"en", "ar"}) {
    StartedApp app;
    app.start(language, 1440, 900);
    if (::testing::Test::HasFatalFailure()) return;
    auto& view = app.view;
    auto* page = app.page;
    auto* startup = app.startup;
    const auto closeDialogs = &StartedApp::closeDialogs;

    // The newest day opens with Enter on the track days.
    page->dayTable()->grid()->table()->setFocus();
    QTest::keyClick(page->dayTable()->grid()->table(), Qt::Key_Return);
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() == SessionsPageLevel::day; }));
    EXPECT_EQ(page->state().openDay()->sessions.size(), 3u);
    page->state().returnToLibrary();
    page->refresh();
    // The track's fastest lap opens its session with Enter on the fastest laps.
    page->findChild<QToolButton*>(QStringLiteral("sessions-view-fastest-laps"))->click();
    testing::drainEvents();
    page->fastestLapsTable()->grid()->table()->setFocus();
    QTest::keyClick(page->fastestLapsTable()->grid()->table(), Qt::Key_Return);
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() == SessionsPageLevel::session; }));
    EXPECT_EQ(page->state().openSession()->id, "circuit-1");
    auto* sessionPage = page->findChild<SessionDetailPage*>();
    ASSERT_NE(sessionPage, nullptr);
    // The route is read once through the library; the map draws it.
    ASSERT_TRUE(testing::runLoopUntil([&] {
      auto* route = sessionPage->state().inputs().routeSamples.data();
      return route && route->value() && route->value()->size() > 2;
    }));
    ASSERT_TRUE(testing::runLoopUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(600));
    closeDialogs();
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    QPixmap shot = view.screen()->grabWindow(view.winId());
    if (shot.isNull()) shot = view.grab();
    const QString path = folder + QStringLiteral("/session_page_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    // Narrow: the inspector goes under the stacked review column.
    view.resize(900, 900);
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    QPixmap narrow = view.screen()->grabWindow(view.winId());
    if (narrow.isNull()) narrow = view.grab();
    ASSERT_TRUE(narrow.save(folder + QStringLiteral("/session_page_%1_narrow.png").arg(QLatin1String(language))));
    await(startup->services()->sessionLibrary->close());
  }
}


// The video workspace in the running application, tried as a new user would: two clips made with the ffmpeg
// command line are added to a session through the footage import queue, the first is synced and nudged with
// the "," key, the second is placed from the manage tab; the view, sync and manage tabs are saved in English
// and Arabic. Runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionVideoSectionScreenshot*'
// (QUORVANE_SCREENSHOT_LANGUAGES=ar for one language).
TEST(SessionVideoSectionScreenshot, AddSyncNudgeAndPlaceClipsInEnglishAndArabic) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "the stage draws through OpenGL: run under Xvfb with QT_QPA_PLATFORM=xcb";
  QDir().mkpath(folder);
  testing::MediaClips clips;
  const auto clip = [&](const std::string& name, const char* size, const char* tone) {
    return clips.make(name, {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=30:duration=20").arg(size),
                             "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=20").arg(tone), "-c:v",
                             "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  };
  const auto first = clip("GX010001.MP4", "640x360", "220");
  const auto second = clip("PHONE.MOV", "360x640", "440");
  // QUORVANE_SCREENSHOT_LANGUAGES picks some of them ("ar"), one application per process.
  std::vector<std::string> languages{"en", "ar"};
  if (const QString picked = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES"); !picked.isEmpty()) {
    languages.clear();
    for (const auto& part : picked.split(',')) languages.push_back(part.trimmed().toStdString());
  }
  for (const auto& languageName : languages) {
    const char* language = languageName.c_str();
    StartedApp app;
    app.start(language, 1440, 1000);
    if (::testing::Test::HasFatalFailure()) return;
    auto& view = app.view;
    auto* page = app.page;
    auto* startup = app.startup;
    const auto closeDialogs = &StartedApp::closeDialogs;
    // The track's fastest lap opens its session with Enter on the fastest laps.
    page->findChild<QToolButton*>(QStringLiteral("sessions-view-fastest-laps"))->click();
    testing::drainEvents();
    page->fastestLapsTable()->grid()->table()->setFocus();
    QTest::keyClick(page->fastestLapsTable()->grid()->table(), Qt::Key_Return);
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() == SessionsPageLevel::session; }));
    auto* sessionPage = page->findChild<SessionDetailPage*>();
    ASSERT_NE(sessionPage, nullptr);
    auto* controller =
        qobject_cast<SessionVideoSectionController*>(sessionPage->state().sectionController("circuit-1"));
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(testing::runLoopUntil([&] { return controller->attachedState() != nullptr; }));
    auto* state = controller->attachedState();
    ASSERT_TRUE(state->canImport());

    // Adding media: the picked clips go through the footage import queue, which copies them in.
    ASSERT_TRUE(await(state->services().importPickedFiles({first.string(), second.string()}, state->session())));
    await(state->panelController().reload());
    ASSERT_TRUE(testing::runLoopUntil([&] { return controller->hasFootage(); }));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return state->viewModel() && state->viewModel()->videoSegments()->size() == 2 &&
             state->viewModel()->selectedVideoPath();
    }));
    const auto shoot = [&](const char* name) {
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(800));
      closeDialogs();
      QPixmap shot = view.screen()->grabWindow(view.winId());
      if (shot.isNull()) shot = view.grab();
      const QString path = folder + QStringLiteral("/session_video_%1_%2.png").arg(QLatin1String(name), QLatin1String(language));
      ASSERT_TRUE(shot.save(path)) << path.toStdString();
    };
    shoot("view");
    if (auto* panel = state->panel()) {
      std::cerr << "panel visible " << panel->isVisible() << " geometry " << panel->width() << "x" << panel->height()
                << " parent " << (panel->parentWidget() ? panel->parentWidget()->objectName().toStdString() : "none")
                << " parentVisible " << (panel->parentWidget() ? panel->parentWidget()->isVisible() : false) << "\n";
    }

    // Sync: the mode bar's tab, then "," nudges the clip a frame earlier three times (nothing focused).
    sessionPage->state().selectMode(SessionVideoWorkspaceTab::sync);
    ASSERT_TRUE(testing::runLoopUntil([&] { return controller->mode() == SessionVideoWorkspaceTab::sync; }));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    // A key no control inside the tab takes travels up to the nudge keys; the tab is rebuilt after each nudge.
    for (int i = 1; i <= 3; ++i) {
      QWidget* target = nullptr;
      ASSERT_TRUE(testing::runLoopUntil([&] {
        for (auto* keys : view.findChildren<DesktopSyncNudgeKeys*>()) {
          if (keys->isVisible()) target = keys->findChild<QWidget*>(QStringLiteral("desktop-sync-offset"));
        }
        return target != nullptr;
      }));
      QTest::keyClick(target, Qt::Key_Comma, Qt::NoModifier);
      ASSERT_TRUE(testing::runLoopUntil([&] { return state->viewModel()->videoSyncOffset().count() == 33 * i; }))
          << state->viewModel()->videoSyncOffset().count();
      testing::drainEvents();
    }
    // The inspector column holds the sync pane: the nudged offset waits to be saved.
    const auto shownPane = [&](const char* name) {
      for (auto* pane : view.findChildren<QWidget*>(QString::fromLatin1(name))) {
        if (pane->isVisible()) return pane;
      }
      return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(testing::runLoopUntil([&] { return shownPane("desktop-session-sync-inspector") != nullptr; }));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      auto* save = shownPane("desktop-session-sync-inspector")->findChild<QPushButton*>(QStringLiteral("session-sync-save"));
      return save && save->isEnabled();
    }));
    shoot("sync");
    ASSERT_TRUE(await(controller->saveSyncOffset()));

    // Manage: the second clip goes off the stage, then back as the background.
    sessionPage->state().selectMode(SessionVideoWorkspaceTab::manage);
    ASSERT_TRUE(testing::runLoopUntil([&] { return controller->mode() == SessionVideoWorkspaceTab::manage; }));
    const auto groups = [&] {
      std::vector<std::string> ids;
      for (const auto& s : *state->viewModel()->videoSegments()) ids.push_back(s.groupId);
      return ids;
    }();
    ASSERT_TRUE(await(state->viewModel()->assignVideoClip(true, groups.back(), std::nullopt)));
    EXPECT_TRUE(state->viewModel()->isBackgroundVideoClip(groups.back()));
    // The manage pane shows the background recording with its framing.
    await(state->viewModel()->selectVideoSyncGroup(groups.back()));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      auto* pane = shownPane("desktop-session-manage-inspector");
      return pane && pane->findChild<QToolButton*>(QStringLiteral("session-manage-zoom-in"));
    }));
    shoot("manage");
    await(startup->services()->sessionLibrary->close());
  }
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

// The sessions page over the circuit library in a scope of its own, as the shell places it.
struct SessionsPageWithSessionLevel {
  testing::TempHome home;
  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<ZizadArivaSessionLibrary> library;
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore layoutStore{prefs};
  DesktopSessionsNavigator navigator;
  ObservableFlag collapsed{false};
  DesktopWorkspaceController workspace{collapsed};
  QWidget window;
  SessionsPage* page = nullptr;

  SessionsPageWithSessionLevel() {
    writeCircuitLibrary(home.path().string());
    library = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
        home.path(), std::make_shared<InMemoryPreferencesStore>(), auth, nullptr, nullptr, nullptr});
    l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
    new QVBoxLayout(&window);
    SessionsPageInputs inputs;
    inputs.library = library;
    inputs.navigator = &navigator;
    inputs.layoutStore = &layoutStore;
    page = new SessionsPage(std::move(inputs));
    window.layout()->addWidget(new DesktopWorkspaceScope(workspace, page));
    window.resize(1280, 800);
    window.show();
    EXPECT_TRUE(testing::runLoopUntil([&] { return !page->state().isLoading() && page->state().hasData(); }));
  }
  ~SessionsPageWithSessionLevel() {
    delete page;
    testing::drainEvents();
    if (!library->isClosed()) await(library->close());
  }
  SessionDetailPage* sessionPage() const { return page->findChild<SessionDetailPage*>(); }
};

TEST(SessionPageOnTheSessionsPage, OnePageServesEverySessionAndKeepsTheirStateBehindTheDay) {
  SessionsPageWithSessionLevel f;
  f.navigator.openSession("circuit-0");
  // Built behind the library, the page shows once it is whole.
  ASSERT_TRUE(testing::runLoopUntil([&] { return f.sessionPage() && f.sessionPage()->isVisible(); }));
  testing::drainEvents();
  auto* first = f.sessionPage();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(f.workspace.hasEscapeInterceptor(first->state().escapeOwner()));
  auto* model = first->state().existingReviewModel("circuit-0");
  ASSERT_NE(model, nullptr);
  model->selectLap(model->rows()[2].lap);
  const auto selected = model->selectedLapKey();
  first->state().selectMode(SessionVideoWorkspaceTab::manage);
  testing::drainEvents();

  // The strip's choice: the same page, the next session, the mode carried over.
  first->state().inputs().onOpenSibling(*first->state().inputs().daySessions.front());
  ASSERT_TRUE(testing::runLoopUntil([&] { return f.page->state().openSession()->id == "circuit-2"; }));
  testing::drainEvents();
  EXPECT_EQ(f.sessionPage(), first);
  EXPECT_EQ(first->state().shownKey(), "circuit-2");
  EXPECT_EQ(first->state().currentMode(), SessionVideoWorkspaceTab::manage);
  EXPECT_EQ(f.page->state().place(), "session.manage");

  // Back on the day the page stays, hidden, without the Escape interceptor; the session comes back whole.
  first->state().inputs().onBack();
  testing::drainEvents();
  EXPECT_EQ(f.page->state().level(), SessionsPageLevel::day);
  ASSERT_EQ(f.sessionPage(), first);
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(f.workspace.hasEscapeInterceptor(first->state().escapeOwner()));
  ASSERT_TRUE(f.page->state().openSessionOfDay("circuit-0"));
  f.page->refresh();
  testing::drainEvents();
  EXPECT_EQ(f.sessionPage(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->state().existingReviewModel("circuit-0")->selectedLapKey(), selected);

  // A lap opens through the sessions page's state.
  const auto lap = first->state().existingReviewModel("circuit-0")->rows()[1].lap;
  first->state().inputs().onOpenLap(lap);
  ASSERT_TRUE(testing::runLoopUntil([&] { return f.page->state().openLap() != nullptr; }));
  EXPECT_EQ(sessionLapKey(*f.page->state().openLap()), sessionLapKey(lap));
}

// The strip's choice shows the next session once its page is prepared: at the switch its review model has
// analysed its rows and its route has been read. Over a drive that does not answer (the workers held) the
// switch waits for it, however long, and shows once it answers; a driver gone back to the day meanwhile stays
// there.
TEST(SessionPageOnTheSessionsPage, AStripSwitchShowsTheNextSessionOnlyOncePrepared) {
  struct Case {
    const char* name;
    bool driveAnswers;
    bool backToTheDay;
  };
  for (const auto& c : {Case{"the drive answers", true, false}, Case{"a silent drive", false, false},
                        Case{"back to the day meanwhile", false, true}}) {
    SCOPED_TRACE(c.name);
    SessionsPageWithSessionLevel f;
    auto clock = std::make_shared<testing::VirtualClock>();
    f.page->setClock(clock);
    f.navigator.openSession("circuit-0");
    ASSERT_TRUE(testing::runLoopUntil([&] {
      auto* page = f.sessionPage();
      auto* model = page ? page->state().existingReviewModel("circuit-0") : nullptr;
      return model && model->settled();
    }));
    auto* page = f.sessionPage();
    const auto next = page->state().inputs().daySessions.front();
    ASSERT_EQ(next->id, "circuit-2");
    const auto opened = [&] {
      const auto* open = f.page->state().openSession();
      return open && open->id == next->id;
    };
    std::optional<testing::HeldWorkers> held;
    if (!c.driveAnswers) held.emplace();
    page->state().inputs().onOpenSibling(*next);
    if (c.driveAnswers) {
      // Judged at the turn the switch shows.
      std::optional<bool> settledAtTheSwitch;
      ASSERT_TRUE(testing::runLoopUntil([&] {
        if (!opened()) return false;
        const auto* model = page->state().existingReviewModel(next->storageKey());
        const auto& route = page->state().inputs().routeSamples;
        settledAtTheSwitch = model && model->settled() && model->report() && route && route->settled();
        return true;
      }));
      EXPECT_EQ(settledAtTheSwitch, true) << "the switch showed before the session's page was prepared";
      continue;
    }
    testing::drainEvents();
    if (c.backToTheDay) {
      page->state().inputs().onBack();
      testing::drainEvents();
    }
    // Long past the second the switch once gave up after: still the page left.
    clock->advance(std::chrono::minutes(1));
    testing::drainEvents();
    EXPECT_FALSE(opened()) << "shown before it was prepared";
    EXPECT_EQ(f.page->state().level(), c.backToTheDay ? SessionsPageLevel::day : SessionsPageLevel::session);
    held.reset();
    if (!c.backToTheDay) {
      ASSERT_TRUE(testing::runLoopUntil(opened)) << "the switch never showed once the drive answered";
    }
    testing::drainEvents();
    EXPECT_EQ(opened(), !c.backToTheDay) << "the answer switched a driver gone back to the day";
  }
}

}  // namespace
}  // namespace quorvane::desktop
