// The footage import screens in the real application: a day's "Import videos" opens the add-media choice
// without picked files, and a session's "Add media" opens it with them; clips added through the file panel
// and through a folder scan are ranked and placed by their own clocks and named by their files in Sync and
// Manage; a clip whose header lies the venue's time zone away is offered with that clock error. With
// QUORVANE_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it also saves pictures of Sync and Manage
// with the placed footage:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='FootageImportApp*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <filesystem>

#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/file_panels.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/untranslated_texts.h"

namespace quorvane::desktop {
namespace {

// The sessions page with the library's first day open. Use with ASSERT_NO_FATAL_FAILURE.
void openFirstDay(testing::RunningDesktopApp& app, SessionsPage*& page) {
  page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  testing::await(page->viewModel()->load());
  testing::drainEvents();
  ASSERT_FALSE(page->state().rows().empty());
  ASSERT_TRUE(page->state().openDayByKey(page->state().rows().front().key()));
}

TEST(FootageImportAppTest, TheDaysImportAndTheSessionsAddMediaOpenTheAddMediaChoice) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->footageImports, nullptr);

  const auto drive = [] {
    return testing::parsedSessionOf(
        testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}));
  };
  testing::importCircuitSessions(services->importedSessionSink, {drive(), drive()});
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openFirstDay(app, page));
  page->refresh();
  testing::drainEvents();

  // The day: "Import videos" asks where the footage comes from, without picked files.
  QPushButton* dayImport = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (dayImport = testing::shown<QPushButton>(page, "session-day-import-videos")) != nullptr; }));
  dayImport->click();
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->findChild<QWidget*>(QStringLiteral("desktop-add-media-files")), nullptr);
  EXPECT_EQ(choice->windowTitle(), "Import Videos");
  testing::cancelDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !choice->isVisible(); }));

  // A session of the day: "Add media" offers picked files too.
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 2u);
  ASSERT_TRUE(page->state().openSessionOfDay(day->sessions.front()->id));
  page->refresh();
  // The session's video section is built after the frame that first shows the header, which it then rebuilds.
  testing::drainEvents();
  QPushButton* addMedia = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (addMedia = testing::shown<QPushButton>(page, "desktop-session-add-media")) != nullptr; }));
  addMedia->click();
  choice = testing::openDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->windowTitle(), "Add media");
  if (const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(choice->grab().save(folder + QStringLiteral("/session_add_media_en.png")));
  }
  testing::cancelDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !choice->isVisible(); }));
}

// Arabic chosen while the session page is open: the choice the session's "Add media" opens, like the page it
// opens over, speaks Arabic, the window it opens over lying outside the page's catalogue notwithstanding.
TEST(FootageImportAppTest, InArabicTheSessionsAddMediaChoiceSpeaksArabic) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->footageImports, nullptr);
  testing::importCircuitSessions(services->importedSessionSink,
                                 {testing::parsedSessionOf(testing::generateSyntheticSession(
                                     testing::SyntheticTrack::circuit(), {.rateHz = 10}))});
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  testing::drainEvents();
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_TRUE(page->state().openSessionOfDay(day->sessions.front()->id));
  page->refresh();
  testing::drainEvents();
  QPushButton* addMedia = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (addMedia = testing::shown<QPushButton>(page, "desktop-session-add-media")) != nullptr; }));
  addMedia->click();
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_NE(choice, nullptr);
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  EXPECT_EQ(choice->windowTitle().toStdString(), std::string(arabic->desktopAddMediaTitle()));
  EXPECT_EQ(choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-cancel"))->text().toStdString(),
            std::string(arabic->cancel()));
  const QStringList englishInTheChoice = testing::untranslatedTextsIn(*choice, QStringLiteral("ar"));
  EXPECT_TRUE(englishInTheChoice.isEmpty()) << englishInTheChoice.join(QStringLiteral(" | ")).toStdString();
  if (const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(choice->grab().save(folder + QStringLiteral("/session_add_media_ar.png")));
  }
  const QStringList englishOnThePage = testing::untranslatedTextsIn(*page, QStringLiteral("ar"));
  EXPECT_TRUE(englishOnThePage.isEmpty()) << englishOnThePage.join(QStringLiteral(" | ")).toStdString();
  testing::cancelDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !choice->isVisible(); }));
}

using testing::answerFilePanel;
using testing::shownFilePanel;

// The session's "Add media" and then `choice` in the dialog it opens. Use with ASSERT_NO_FATAL_FAILURE.
// How many automatic syncs of imported footage have ended, as the run's log tells.
std::size_t importSyncsEnded() {
  std::size_t ended = 0;
  for (const auto& entry : DiagnosticLog::instance().visibleEntriesSnapshot()) {
    if (entry.scope == "desktop_session_video" && entry.message == "Automatic sync of imported video finished.") ++ended;
  }
  return ended;
}

void chooseAddMedia(QWidget* page, const QString& choice) {
  QPushButton* button = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return (button = testing::shown<QPushButton>(page, "desktop-session-add-media")) != nullptr && button->isEnabled();
  }));
  button->click();
  QDialog* dialog = testing::openDialog(choice);
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(choice)->click();
}

void setModifiedAt(const std::filesystem::path& file, const DateTime& at) {
  const auto seconds = std::chrono::sys_seconds(std::chrono::seconds(at.microsecondsSinceEpoch() / 1'000'000));
  std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(seconds));
}

// A logger session of one lap imported into the running application, and its day open on the sessions page.
// Use with ASSERT_NO_FATAL_FAILURE.
void openOneLapDay(testing::RunningDesktopApp& app, SessionsPage*& page, SessionRecordingSummary& session) {
  testing::importCircuitSessions(
      app.services().importedSessionSink,
      {testing::parsedSessionOf(testing::generateSyntheticSession(
          testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = std::vector<testing::SyntheticLapPlan>(1)}))});
  ASSERT_NO_FATAL_FAILURE(openFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 1u);
  session = *day->sessions.front();
}

TEST(FootageImportAppTest, AddedClipsAreRankedPreselectedAndPlacedByTheirOwnClock) {
  // The stage draws the footage with OpenGL; the suite runs this test again on an X display that has it.
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->footageImports, nullptr);
  ASSERT_NE(services->videoLinkStore, nullptr);

  SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openOneLapDay(app, page, session));
  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();
  const DateTime start = session.startedAtUtc();
  const std::int64_t sessionMs =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1000;
  ASSERT_GT(sessionMs, 30'000);

  // Clips long enough to cover 40 % of the session, stamped by their cameras' clocks.
  testing::MediaClips clips;
  const int clipSeconds = static_cast<int>(sessionMs * 4 / 10 / 1000) + 1;
  const auto clipAt = [&](const std::string& name, const DateTime& created) {
    return clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(clipSeconds),
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                             QStringLiteral("creation_time=") + QString::fromStdString(created.toIso8601String())});
  };
  const auto front = clipAt("FRONT.MP4", start.plusMilliseconds(10'000));
  const auto rear = clipAt("rear.mp4", start.plusMilliseconds(20'000));
  const auto older = clipAt("older.mp4", start.plusMilliseconds(-86'400'000));
  // The card: the rear clip copied a week later, and a clip of the day before last touched during the session.
  const auto card = app.home().path() / "card";
  const auto media = card / "DCIM" / "100MEDIA";
  std::filesystem::create_directories(media);
  std::filesystem::copy_file(rear, media / "REAR0001.MP4");
  setModifiedAt(media / "REAR0001.MP4", start.plusMilliseconds(7 * 86'400'000LL));
  std::filesystem::copy_file(older, media / "OLD00001.MP4");
  setModifiedAt(media / "OLD00001.MP4", start.plusMilliseconds(30'000));

  const auto groupOf = [&](const std::string& name) -> std::optional<session_video::SessionVideoSegment> {
    for (const auto& segment : testing::await(services->videoLinkStore->loadSegments(session))) {
      if (segment.sourceFileName == name) return segment;
    }
    return std::nullopt;
  };
  const auto placedAt = [&](const std::string& name, std::int64_t offsetMs) {
    return testing::runLoopUntil(
        [&] {
          const auto segment = groupOf(name);
          return segment && segment->syncOffsetMs == offsetMs;
        },
        std::chrono::seconds(60));
  };

  // Add media → a folder: the copy is ranked first and preselected by its header, the older clip is not.
  ASSERT_NO_FATAL_FAILURE(chooseAddMedia(page, QStringLiteral("desktop-add-media-folder")));
  QFileDialog* folderPanel = shownFilePanel();
  ASSERT_NE(folderPanel, nullptr);
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(folderPanel, card.parent_path(), QStringLiteral("card")));
  QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] { return picker->findChild<QCheckBox*>("desktop-import-video-check-1"); }));
  const auto rowNames = [&](int index) {
    QStringList names;
    if (auto* row = picker->findChild<QWidget*>(QStringLiteral("desktop-import-video-%1").arg(index))) {
      for (auto* label : row->findChildren<QLabel*>()) names << label->text();
    }
    return names.join('\n');
  };
  EXPECT_TRUE(rowNames(0).contains("REAR0001.MP4")) << rowNames(0).toStdString();
  EXPECT_TRUE(picker->findChild<QCheckBox*>("desktop-import-video-check-0")->isChecked());
  EXPECT_TRUE(rowNames(1).contains("OLD00001.MP4")) << rowNames(1).toStdString();
  EXPECT_FALSE(picker->findChild<QCheckBox*>("desktop-import-video-check-1")->isChecked());
  picker->findChild<QPushButton*>("desktop-import-confirm")->click();
  ASSERT_TRUE(placedAt("REAR0001.MP4", -20'000)) << "a clip the scan placed is stored where its clock puts it";
  EXPECT_EQ(groupOf("REAR0001.MP4")->syncSource, "captureWindow");

  // Add media → audio or video files, on a page that now shows footage: the file panel opens, and the picked
  // clip is placed by its own clock, not by the clip already there.
  QPointer<QWidget> section;
  for (auto* candidate : page->findChildren<QWidget*>(QStringLiteral("desktop-session-video-section"))) {
    if (candidate->isVisible()) section = candidate;
  }
  ASSERT_NO_FATAL_FAILURE(chooseAddMedia(page, QStringLiteral("desktop-add-media-files")));
  QFileDialog* panel = shownFilePanel();
  ASSERT_NE(panel, nullptr) << "no file panel opened for the picked files";
  // The page builds its video section again as the import begins; the panel stays open through it.
  testing::runLoopUntil([&] { return section.isNull(); }, std::chrono::seconds(5));
  testing::drainEvents();
  ASSERT_TRUE(panel = shownFilePanel()) << "the file panel closed by itself";
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(panel, clips.folder(), QStringLiteral("FRONT.MP4")));
  ASSERT_TRUE(placedAt("FRONT.MP4", -10'000)) << "the first placement is the camera clock's";
  EXPECT_EQ(groupOf("REAR0001.MP4")->syncOffsetMs, -20'000);

  // Sync's clip strip and Manage's clip rows name each clip by its file, whichever route brought it in.
  const auto openTab = [&](SessionVideoWorkspaceTab mode) {
    SessionModeTab* tab = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      for (auto* candidate : page->findChildren<SessionModeTab*>()) {
        if (candidate->isVisible() && candidate->mode() == mode) tab = candidate;
      }
      return tab != nullptr;
    }));
    tab->click();
  };
  ASSERT_NO_FATAL_FAILURE(openTab(SessionVideoWorkspaceTab::sync));
  for (const std::string name : {"REAR0001.MP4", "FRONT.MP4"}) {
    SCOPED_TRACE(name);
    const auto group = groupOf(name);
    ASSERT_TRUE(group);
    const QString file = QString::fromStdString(name);
    DesktopElidedLabel* detail = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      detail = nullptr;
      const auto key = QString::fromStdString("sync-clip-detail-" + group->groupId);
      for (auto* label : page->findChildren<DesktopElidedLabel*>(key)) {
        if (label->isVisible()) detail = label;
      }
      return detail != nullptr;
    })) << "the clip's card in the strip has no detail line";
    // The narrow card may cut the extension, never the name.
    EXPECT_EQ(detail->text(), file);
    EXPECT_TRUE(detail->shownText().startsWith(file.section('.', 0, 0))) << detail->shownText().toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(openTab(SessionVideoWorkspaceTab::manage));
  for (const std::string name : {"REAR0001.MP4", "FRONT.MP4"}) {
    SCOPED_TRACE(name);
    const auto group = groupOf(name);
    ASSERT_TRUE(group);
    QWidget* row = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      row = nullptr;
      const auto key = QString::fromStdString("session-video-manage-clip-" + group->groupId);
      for (auto* candidate : page->findChildren<QWidget*>(key)) {
        if (candidate->isVisible()) row = candidate;
      }
      return row != nullptr;
    }));
    QStringList texts;
    for (auto* label : row->findChildren<DesktopElidedLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.join('\n').contains(QString::fromStdString(name))) << texts.join(" | ").toStdString();
  }

  // Pictures of Sync and Manage with the placed footage, in English and Arabic.
  // Back to the day before the window closes, as a driver leaves the session.
  const auto leaveSession = [&] {
    page->state().returnToDay();
    page->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
  };
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) {
    leaveSession();
    return;
  }
  QDir().mkpath(folder);
  const auto shoot = [&](SessionVideoWorkspaceTab mode, const QString& name) {
    ASSERT_NO_FATAL_FAILURE(openTab(mode));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    QWidget& view = app.view();
    QPixmap shot = view.screen()->grabWindow(view.winId());
    if (shot.isNull()) shot = view.grab();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
  };
  shoot(SessionVideoWorkspaceTab::sync, QStringLiteral("session_footage_placed_sync_en"));
  shoot(SessionVideoWorkspaceTab::manage, QStringLiteral("session_footage_placed_manage_en"));
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  shoot(SessionVideoWorkspaceTab::sync, QStringLiteral("session_footage_placed_sync_ar"));
  shoot(SessionVideoWorkspaceTab::manage, QStringLiteral("session_footage_placed_manage_ar"));
  leaveSession();
}

// A camera on the venue's local time that writes it as UTC: at a venue 8 h ahead of UTC its clip's header says
// 8 h and 10 s after the session's start. The folder scan offers it 10 s into the session, says the camera's
// time zone is probably wrong, and leaves it for the driver to choose.
TEST(FootageImportAppTest, AClipWhoseHeaderIsTheVenuesTimeZoneAwayIsOfferedWithItsClockError) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  auto drive = testing::parsedSessionOf(testing::generateSyntheticSession(
      testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = std::vector<testing::SyntheticLapPlan>(1)}));
  drive.metadata.startedAt = DateTime::utc(2026, 8, 1, 1, 5);
  drive.metadata.utcOffsetMinutes = 480;
  testing::importCircuitSessions(services->importedSessionSink, {drive});

  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 1u);
  const SessionRecordingSummary session = *day->sessions.front();
  ASSERT_EQ(session.recordedUtcOffsetMinutes, std::optional<int>(480));
  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();
  const DateTime start = session.startedAtUtc();

  // On the card: the zone's clip and one of the day before, which stays an unlikely match.
  testing::MediaClips clips;
  const auto clipAt = [&](const std::string& name, const DateTime& created) {
    return clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "6", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                             QStringLiteral("creation_time=") + QString::fromStdString(created.toIso8601String())});
  };
  const auto card = app.home().path() / "card";
  const auto media = card / "DCIM" / "100MEDIA";
  std::filesystem::create_directories(media);
  std::filesystem::copy_file(clipAt("zone.mp4", start.plusMilliseconds(8 * 3'600'000LL + 10'000)),
                             media / "ZONE0001.MP4");
  std::filesystem::copy_file(clipAt("older.mp4", start.plusMilliseconds(-86'400'000)), media / "OLD00001.MP4");

  QDialog* picker = nullptr;
  const auto scanCard = [&] {
    ASSERT_NO_FATAL_FAILURE(chooseAddMedia(page, QStringLiteral("desktop-add-media-folder")));
    QFileDialog* folderPanel = shownFilePanel();
    ASSERT_NE(folderPanel, nullptr);
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(folderPanel, card.parent_path(), QStringLiteral("card")));
    picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
    ASSERT_NE(picker, nullptr);
  };
  ASSERT_NO_FATAL_FAILURE(scanCard());
  QLabel* clock = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return (clock = picker->findChild<QLabel*>(QStringLiteral("desktop-import-video-clock-0"))) != nullptr;
  })) << "the zone's clip is not offered first with its clock error";
  EXPECT_EQ(clock->text(), "This camera’s clock was about 8 h ahead, so its time zone is probably wrong.");
  QStringList first;
  for (auto* label : picker->findChild<QWidget*>(QStringLiteral("desktop-import-video-0"))->findChildren<QLabel*>()) {
    first << label->text();
  }
  EXPECT_TRUE(first.join('\n').contains("ZONE0001.MP4")) << first.join(" | ").toStdString();
  EXPECT_FALSE(picker->findChild<QCheckBox*>("desktop-import-video-check-0")->isChecked());
  // Shown in the list, not folded behind the unlikely matches.
  EXPECT_TRUE(picker->findChild<QWidget*>(QStringLiteral("desktop-import-video-0"))->isVisible());
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("desktop-import-video-clock-1")), nullptr);
  // With QUORVANE_SCREENSHOT_DIR set, pictures of the offer in English and Arabic.
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  const auto shoot = [&](const QString& name) {
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(picker->grab().save(folder + QStringLiteral("/%1.png").arg(name)));
  };
  shoot(QStringLiteral("footage_scan_time_zone_offer_en"));
  picker->reject();
  testing::drainEvents();
  if (!folder.isEmpty()) {
    testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
    testing::drainEvents();
    ASSERT_NO_FATAL_FAILURE(scanCard());
    ASSERT_TRUE(testing::runLoopUntil(
        [&] { return picker->findChild<QLabel*>(QStringLiteral("desktop-import-video-clock-0")) != nullptr; }));
    shoot(QStringLiteral("footage_scan_time_zone_offer_ar"));
    picker->reject();
    testing::drainEvents();
  }
  page->state().returnToDay();
  page->refresh();
  testing::drainEvents();
}

// A session whose only saved clip can no longer be found: footage added from a folder takes its place only
// when the driver says so. "Replace" drops the dead link, "Keep both" adds the new clip beside it, and
// "Cancel" imports nothing.
TEST(FootageImportAppTest, FootageTakesThePlaceOfSavedFootageThatIsGoneOnlyWhenTheDriverSaysSo) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->videoLinkStore, nullptr);
  SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openOneLapDay(app, page, session));
  const DateTime start = session.startedAtUtc();

  // The saved clip lay on a card folder that is still there; the file itself is gone.
  const auto gone = app.home().path() / "old card" / "GX010009.MP4";
  std::filesystem::create_directories(gone.parent_path());
  session_video::SessionVideoSegment dead;
  dead.localPath = gone.string();
  dead.groupId = "old";
  dead.sourceFileName = gone.filename().string();
  dead.sessionEndMs = 2000;
  dead.fileSizeBytes = 1234;
  const auto saveOnly = [&](std::vector<session_video::SessionVideoSegment> segments) {
    auto* links = services->videoLinkStore.get();
    const auto lease = testing::await(links->beginMutationLease(session.storageKey()));
    testing::await(links->saveSegmentsWithToken(session, std::move(segments), lease.token));
    testing::await(links->releaseMutationLease(lease));
  };
  const auto savedPaths = [&] {
    std::vector<std::string> paths;
    for (const auto& segment : testing::await(services->videoLinkStore->loadManifestSegments(session))) {
      paths.push_back(segment.localPath);
    }
    return paths;
  };
  saveOnly({dead});

  // The other card holds a clip its camera stamped ten seconds into the session.
  testing::MediaClips clips;
  const auto clip = clips.make("new.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "8", "-c:v",
                                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                                           QStringLiteral("creation_time=") +
                                               QString::fromStdString(start.plusMilliseconds(10'000).toIso8601String())});
  const auto card = app.home().path() / "card";
  const auto media = card / "DCIM" / "100MEDIA";
  std::filesystem::create_directories(media);
  std::filesystem::copy_file(clip, media / "NEW00001.MP4");
  const std::string added = (media / "NEW00001.MP4").string();

  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();

  struct Case {
    const char* answer;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases{
      {"desktop-replace-missing-footage-cancel", {gone.string()}},
      {"desktop-replace-missing-footage-keep", {gone.string(), added}},
      {"desktop-replace-missing-footage-replace", {added}},
  };
  // With QUORVANE_SCREENSHOT_DIR set, pictures of the question: in English, then (for the last answer) in
  // Arabic.
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  bool arabic = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    if (!shots.isEmpty() && &c == &cases.back()) {
      testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
      testing::drainEvents();
      arabic = true;
    }
    saveOnly({dead});
    ASSERT_NO_FATAL_FAILURE(chooseAddMedia(page, QStringLiteral("desktop-add-media-folder")));
    QFileDialog* folderPanel = shownFilePanel();
    ASSERT_NE(folderPanel, nullptr);
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(folderPanel, card.parent_path(), QStringLiteral("card")));
    QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
    ASSERT_NE(picker, nullptr);
    QCheckBox* check = nullptr;
    ASSERT_TRUE(testing::runLoopUntil(
        [&] { return (check = picker->findChild<QCheckBox*>("desktop-import-video-check-0")) != nullptr; }));
    if (!check->isChecked()) check->click();
    // The footer is drawn again for the choice: press the confirm button on screen once it can be pressed.
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      confirm = testing::shown<QPushButton>(picker, "desktop-import-confirm");
      return confirm != nullptr && confirm->isEnabled();
    }));
    confirm->click();

    // The question comes before anything is imported, with the focus on keeping both.
    QDialog* question = testing::openDialog(QStringLiteral("desktop-replace-missing-footage-keep"));
    ASSERT_NE(question, nullptr);
    if (!arabic) EXPECT_EQ(question->windowTitle(), "Replace missing footage?");
    EXPECT_TRUE(question->findChild<QPushButton*>("desktop-replace-missing-footage-keep")->isDefault());
    EXPECT_EQ(savedPaths(), std::vector<std::string>{gone.string()});
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      testing::drainEvents();
      ASSERT_TRUE(question->grab().save(shots + (arabic ? "/session_replace_missing_footage_ar.png"
                                                        : "/session_replace_missing_footage_en.png")));
    }
    const std::size_t syncsEndedBefore = importSyncsEnded();
    question->findChild<QPushButton*>(c.answer)->click();

    EXPECT_TRUE(testing::runLoopUntil([&] { return savedPaths() == c.paths; }, std::chrono::seconds(60)))
        << ::testing::PrintToString(savedPaths());
    // The flow has ended when "Add media" can be pressed again; nothing more arrives after it. Before the next
    // answer starts over from the dead link alone, the automatic sync of what this one added has ended too.
    const bool imported =
        &c != &cases.back() && std::find(c.paths.begin(), c.paths.end(), added) != c.paths.end();
    ASSERT_TRUE(testing::runLoopUntil([&] {
      auto* button = testing::shown<QPushButton>(page, "desktop-session-add-media");
      if (button == nullptr || !button->isEnabled() || services->footageImports->isBusyFor(session.id)) return false;
      if (!imported) return true;
      return importSyncsEnded() > syncsEndedBefore;
    }, std::chrono::seconds(60)));
    testing::drainEvents();
    EXPECT_EQ(savedPaths(), c.paths);
  }
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::desktop
