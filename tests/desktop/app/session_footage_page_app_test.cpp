// A session page with one camera clip, in the real window. While the footage loads, as the clip is added and
// when the page is opened again, the telemetry overlay waits for the clip's own time: no paint of it shows the
// session's first moment over the clip. The Video box takes its height once, on the first open of a start and
// on a reopen, and no picture of the window shows it cut short or under the map and laps below it. In Manage,
// "Tracks" follows the stage's controls with the workspace's own gap, and the room the card has left over stays
// below the list, not above it. With QUORVANE_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it saves
// Manage in English and Arabic:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionFootagePageAppTest.*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <functional>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/features/background_tasks/background_tasks_page.h"
#include "desktop/features/session_video/session_video_manage_panel.h"
#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/features/video/coordinated_session_video_stage_state.h"
#include "desktop/features/video/session_video_panel.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/kept_filmed_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/process_waits.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/session_clip_in_app.h"
#include "tests/support/session_page_pictures.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/window_shots.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_workbench.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

// Calls `onPaint` with each widget of the given name as it paints.
class NamedPaints final : public QObject {
 public:
  NamedPaints(QString name, std::function<void(QWidget*)> onPaint) : name_(std::move(name)), onPaint_(std::move(onPaint)) {
    qApp->installEventFilter(this);
  }
  ~NamedPaints() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == name_) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) onPaint_(widget);
    }
    return false;
  }

 private:
  QString name_;
  std::function<void(QWidget*)> onPaint_;
};

// The real window on a display with OpenGL, and the camera's clip made for the test.
class SessionFootagePageAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::hasOpenGlDisplay()) {
      GTEST_SKIP() << "needs an X display with OpenGL; the platform is "
                   << QGuiApplication::platformName().toStdString();
    }
  }
  // A camera's 320×180 H.264 clip of the given length, named as a GoPro names its first.
  std::filesystem::path filmedClipOfSeconds(int seconds) {
    return clips.make("GX010001.MP4", {"-f", "lavfi", "-i",
                                       QStringLiteral("testsrc2=size=320x180:rate=25:duration=%1").arg(seconds),
                                       "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  }

  testing::MediaClips clips;
};

TEST_F(SessionFootagePageAppTest, TheOverlayWaitsForTheClipsTimeWhileTheFootageLoads) {
  const auto clip = filmedClipOfSeconds(20);
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  int paints = 0;
  int beforeTheClipsTime = 0;
  NamedPaints overlay(QStringLiteral("desktop-session-video-overlay"), [&](QWidget* widget) {
    ++paints;
    for (QWidget* at = widget->parentWidget(); at != nullptr; at = at->parentWidget()) {
      if (auto* stage = qobject_cast<CoordinatedSessionVideoStage*>(at)) {
        if (!stage->state().currentPlayheadSnapshot().entryKey) ++beforeTheClipsTime;
        return;
      }
    }
  });
  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
  ASSERT_TRUE(testing::runLoopUntil([&] { return paints > 0; }, std::chrono::seconds(30))) << "the overlay never painted";
  // Back to the day and the session again: the page opens over footage it knows.
  auto* page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  const auto sessionId = opened.state->session().id;
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  paints = 0;
  beforeTheClipsTime = 0;
  ASSERT_TRUE(page->state().openSessionOfDay(sessionId));
  page->refresh();
  ASSERT_TRUE(testing::runLoopUntil([&] { return paints > 0; }, std::chrono::seconds(30))) << "the overlay never painted";
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(beforeTheClipsTime, 0) << "of " << paints << " paints of the reopened overlay, before the clip's time";
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(beforeTheClipsTime, 0) << "of " << paints << " paints of the overlay, before the stage knew the clip's time";
}

using testing::SessionPageFrames;

TEST_F(SessionFootagePageAppTest, TheVideoBoxTakesItsHeightOnceAsThePageOpens) {
  const auto clip = filmedClipOfSeconds(20);
  // A data folder whose session has the clip, from a start before.
  const auto kept = clips.folder() / "home";
  {
    testing::RunningDesktopApp before;
    ASSERT_NO_FATAL_FAILURE(before.start({1440, 900}));
    testing::SessionClipInApp opened;
    ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(before, clip, opened));
    auto* page = qobject_cast<SessionsPage*>(before.root().shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page, nullptr);
    page->state().returnToDay();
    page->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    testing::await(before.services().sessionLibrary->close());
    before.startup().closeStores(std::chrono::minutes(1));
    testing::copyFolder(before.home().path(), kept);
  }
  // With QUORVANE_SCREENSHOT_DIR set, the first open's first picture and its settled page are saved, in the
  // language QUORVANE_SCREENSHOT_LANGUAGE names (English by default).
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  testing::copyFolder(kept, app.home().path());
  testing::writeFileText(app.home().path() / "preferences.json",
                         "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 1u);
  const auto sessionId = day->sessions.front()->id;
  SessionPageFrames frames(app.view());
  // Opens the session from its day and watches the pictures until the stage has drawn the clip and settled.
  const auto open = [&](const char* how, const QString& shot) {
    SCOPED_TRACE(how);
    frames.clear();
    frames.keepFirstPicture(!shot.isEmpty());
    ASSERT_TRUE(page->state().openSessionOfDay(sessionId));
    page->refresh();
    ASSERT_TRUE(testing::runLoopUntil([&] {
      for (auto* surface : app.view().findChildren<DesktopVideoSurface*>()) {
        if (surface->isVisible() && surface->framesDrawn() > 0) return true;
      }
      return false;
    }, std::chrono::minutes(1))) << "the stage never drew the clip";
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_GT(frames.pictures(), 0);
    if (!shot.isEmpty()) {
      QDir().mkpath(folder);
      EXPECT_TRUE(frames.firstPicture().save(folder + QStringLiteral("/%1_first_picture_%2.png").arg(shot, language)));
      EXPECT_TRUE(app.view().screen()->grabWindow(app.view().winId()).save(
          folder + QStringLiteral("/%1_settled_%2.png").arg(shot, language)));
    }
    EXPECT_EQ(frames.heights().size(), 1u) << "the box's heights, picture by picture: "
                                           << ::testing::PrintToString(frames.heights());
    EXPECT_TRUE(frames.faults().empty()) << ::testing::PrintToString(frames.faults());
  };
  // The driver looks at the day before picking the session: its cards have asked after the footage by then.
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(
      open("the first open of the start", folder.isEmpty() ? QString() : QStringLiteral("session_page_opening")));
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(open("opened again", QString()));
}

// The pictures since a session was asked to open: the filmed session's Video box at its one height, never cut
// short or under the parts below it; the other session's "No footage here" in each of them, from the first,
// and no Video box in any. With `leftMayShow` (a switch from another session's page, which stays until the next
// one is ready) the pictures before the first of the session opened are the page left, and none of it after.
void expectTheStageTakenOnce(const SessionPageFrames& frames, bool filmed, bool leftMayShow = false) {
  ASSERT_GT(frames.all().size(), 0u);
  auto from = frames.all().begin();
  if (leftMayShow) {
    const QString opened = frames.all().back().subtitle;
    from = std::find_if(frames.all().begin(), frames.all().end(), [&](const auto& p) { return p.subtitle == opened; });
    const auto back = std::count_if(from, frames.all().end(), [&](const auto& p) { return p.subtitle != opened; });
    EXPECT_EQ(back, 0) << "pictures of the page left after the session opened showed";
  }
  if (filmed) {
    EXPECT_EQ(frames.heights().size(), 1u) << "the box's heights, picture by picture: "
                                           << ::testing::PrintToString(frames.heights());
    EXPECT_TRUE(frames.faults().empty()) << ::testing::PrintToString(frames.faults());
    return;
  }
  int boxes = 0;
  int blank = 0;
  const auto pictures = std::distance(from, frames.all().end());
  for (auto picture = from; picture != frames.all().end(); ++picture) {
    if (picture->boxHeight) ++boxes;
    if (!picture->noFootage) ++blank;
  }
  EXPECT_EQ(boxes, 0) << "of " << pictures << " pictures, with a Video box";
  EXPECT_EQ(blank, 0) << "of " << pictures << " pictures, without \"No footage here\"";
  EXPECT_TRUE(from->noFootage) << "the first picture does not say \"No footage here\"";
}

using testing::KeptDayOfTwoSessions;
using testing::keepDayOfTwoSessionsTheMorningFilmed;
using testing::pickTheSessionsTask;
using testing::stageDrewAClip;
using testing::showTheOtherSessionsManage;
using testing::clickOnTheStrip;

// A day of two sessions from a start before, the morning one filmed: the driver opens it from the day and
// moves between the two through the page's time strip, clicking the other session's block. From the click the
// page left shows until the next one is ready; from the next one's first picture until the stage settles, every
// picture shows the filmed session's Video box at its one height, and the other session's "No footage here"
// without a Video box or an empty stage before it; the breadcrumb names the session the header names in each
// picture, and at every turn of the event loop at which a picture may paint.
TEST_F(SessionFootagePageAppTest, EachTimeStripSwitchTakesItsStageOnceWithTheBreadcrumbOfItsHeader) {
  const auto clip = filmedClipOfSeconds(20);
  KeptDayOfTwoSessions day;
  ASSERT_NO_FATAL_FAILURE(keepDayOfTwoSessionsTheMorningFilmed(clips, clip, day));
  const auto& kept = day.home;
  const auto& filmedId = day.filmedId;
  const auto& unfilmedId = day.unfilmedId;
  // With QUORVANE_SCREENSHOT_DIR set, each session's settled page after its first switch is saved, in the
  // language QUORVANE_SCREENSHOT_LANGUAGE names (English by default).
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  testing::copyFolder(kept, app.home().path());
  testing::writeFileText(app.home().path() / "preferences.json",
                         "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto stageDrewTheClip = [&] { return testing::stageDrewAClip(app.view()); };
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  ASSERT_TRUE(page->state().openSessionOfDay(filmedId));
  page->refresh();
  ASSERT_TRUE(testing::runLoopUntil(stageDrewTheClip, std::chrono::minutes(1))) << "the stage never drew the clip";
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));

  SessionPageFrames frames(app.view());
  frames.followTurns(true);
  // The breadcrumb and the header of each session once its page has settled.
  std::map<std::string, std::pair<QString, QString>> settled;
  const auto note = [&](const std::string& id) {
    ASSERT_FALSE(frames.all().empty());
    settled[id] = {frames.all().back().trail, frames.all().back().subtitle};
  };
  frames.clear();
  page->update();
  testing::runLoopUntil([&] { return !frames.all().empty(); }, std::chrono::seconds(10));
  ASSERT_NO_FATAL_FAILURE(note(filmedId));
  std::vector<std::pair<QString, QString>> seen;
  for (int step = 1; step <= 4; ++step) {
    const bool toFilmed = step % 2 == 0;
    const std::string to = toFilmed ? filmedId : unfilmedId;
    SCOPED_TRACE("switch " + std::to_string(step) + (toFilmed ? ", to the filmed session" : ", to the other one"));
    SessionDayTimeline* strip = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      strip = testing::shownChildNamed<SessionDayTimeline>(page, QStringLiteral("desktop-session-day-strip"));
      return strip != nullptr && !strip->blockArea(to).isEmpty();
    }));
    frames.clear();
    QTest::mouseClick(strip->track(), Qt::LeftButton, {}, strip->blockArea(to).center().toPoint());
    ASSERT_TRUE(testing::runLoopUntil([&] {
      const auto* open = page->state().openSession();
      return open && open->id == to;
    }));
    if (toFilmed) {
      ASSERT_TRUE(testing::runLoopUntil(stageDrewTheClip, std::chrono::minutes(1))) << "the stage never drew the clip";
    }
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_GT(frames.all().size(), 0u);
    if (!settled.contains(to)) ASSERT_NO_FATAL_FAILURE(note(to));
    ASSERT_NO_FATAL_FAILURE(expectTheStageTakenOnce(frames, toFilmed, true));
    seen.insert(seen.end(), frames.turns().begin(), frames.turns().end());
    if (step <= 2) {
      EXPECT_TRUE(testing::saveSettledWindowShot(
          app.view(), QStringLiteral("session_page_strip_%1_%2").arg(toFilmed ? "filmed" : "unfilmed", language)));
    }
  }
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_NE(settled[filmedId].first, settled[unfilmedId].first)
      << "the breadcrumb does not tell the sessions apart: " << settled[filmedId].first.toStdString();
  std::vector<std::string> mismatched;
  for (const auto& shown : seen) {
    if (shown != settled[filmedId] && shown != settled[unfilmedId]) {
      mismatched.push_back((shown.first + " under " + shown.second).toStdString());
    }
  }
  EXPECT_TRUE(mismatched.empty()) << "of " << seen.size() << " turns at which a picture may paint, with the "
                                  << "breadcrumb of another session than its header's: "
                                  << ::testing::PrintToString(mismatched);
}

// The same day: the driver opens the filmed session from its day, then switches through the time strip to the
// other session, whose page was never built, back, and to it again. Every picture from the click until the page
// settles shows a settled page: the track map draws its route rather than "Loading", the lap table has its
// sector columns, the inspector its average lap and consistency; each picture of the session switched to shows
// what its settled page shows, from the first.
TEST_F(SessionFootagePageAppTest, EachTimeStripSwitchShowsTheSessionSettledFromItsFirstPicture) {
  const auto clip = filmedClipOfSeconds(20);
  KeptDayOfTwoSessions day;
  ASSERT_NO_FATAL_FAILURE(keepDayOfTwoSessionsTheMorningFilmed(clips, clip, day));
  // With QUORVANE_SCREENSHOT_DIR set, the other session's page after its first switch is saved, in the language
  // QUORVANE_SCREENSHOT_LANGUAGE names (English by default).
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  testing::copyFolder(day.home, app.home().path());
  testing::writeFileText(app.home().path() / "preferences.json",
                         "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  // What the sessions page waits for runs on a clock of its own that stands still: however loaded the machine,
  // nothing is given up on for taking long.
  page->setClock(std::make_shared<testing::VirtualClock>());
  const auto stageDrewTheClip = [&] { return testing::stageDrewAClip(app.view()); };
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  ASSERT_TRUE(page->state().openSessionOfDay(day.filmedId));
  page->refresh();
  ASSERT_TRUE(testing::runLoopUntil(stageDrewTheClip, std::chrono::minutes(1))) << "the stage never drew the clip";
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));

  const auto unknown = QStringLiteral("\u2014");
  const auto settled = [&](const testing::SessionPagePicture& picture) {
    return !picture.mapLoading && picture.sectorColumns.value_or(0) > 0 && !picture.averageLap.isEmpty() &&
           picture.averageLap != unknown && !picture.consistency.isEmpty() && picture.consistency != unknown;
  };
  const auto describe = [](const testing::SessionPagePicture& picture) {
    return (picture.subtitle + (picture.mapLoading ? " · the map loading" : " · the map drawn") +
            QStringLiteral(" · %1 sector columns").arg(picture.sectorColumns.value_or(-1)) + " · average " +
            picture.averageLap + " · consistency " + picture.consistency)
        .toStdString();
  };
  SessionPageFrames frames(app.view());
  for (int step = 1; step <= 3; ++step) {
    const bool toFilmed = step % 2 == 0;
    const std::string& to = toFilmed ? day.filmedId : day.unfilmedId;
    SCOPED_TRACE("switch " + std::to_string(step) + (toFilmed ? ", to the filmed session" : ", to the other one"));
    SessionDayTimeline* strip = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      strip = testing::shownChildNamed<SessionDayTimeline>(page, QStringLiteral("desktop-session-day-strip"));
      return strip != nullptr && !strip->blockArea(to).isEmpty();
    }));
    frames.clear();
    QTest::mouseClick(strip->track(), Qt::LeftButton, {}, strip->blockArea(to).center().toPoint());
    ASSERT_TRUE(testing::runLoopUntil([&] {
      const auto* open = page->state().openSession();
      const auto shown = frames.now();
      return open && open->id == to && shown && settled(*shown) && (!toFilmed || stageDrewTheClip());
    }, std::chrono::minutes(1))) << "the page never settled: " << (frames.now() ? describe(*frames.now()) : "none shows");
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto last = frames.now();
    ASSERT_TRUE(last && settled(*last)) << (last ? describe(*last) : "no session page shows");
    ASSERT_GT(frames.all().size(), 0u);
    std::vector<std::string> unsettled;
    int ofTheSession = 0;
    for (const auto& picture : frames.all()) {
      // The session left shows until the switch does: settled as well, with figures of its own.
      const bool next = picture.subtitle == last->subtitle;
      ofTheSession += next ? 1 : 0;
      const bool same = picture.mapLoading == last->mapLoading && picture.sectorColumns == last->sectorColumns &&
                        picture.averageLap == last->averageLap && picture.consistency == last->consistency;
      if (next ? !same : !settled(picture)) unsettled.push_back(describe(picture));
    }
    EXPECT_GT(ofTheSession, 0);
    EXPECT_TRUE(unsettled.empty()) << "of " << frames.all().size() << " pictures since the click (settled: "
                                   << describe(*last) << "): " << ::testing::PrintToString(unsettled);
    if (step == 1) {
      EXPECT_TRUE(testing::saveSettledWindowShot(app.view(), QStringLiteral("session_page_first_switch_%1").arg(language)));
    }
  }
}

// A session opened from outside its day, where no day has asked about its footage: from the fastest laps (a
// lap's "Open session") and from Background Tasks (the task of an import into it, where a notification leads),
// each way in a start of its own. The filmed session's first picture holds its Video box at its one height,
// the other's says "No footage here" without a Video box or an empty stage before it, in every picture from
// the click until the stage settles; opened from Background Tasks while the filmed session's page is behind
// it, none of them shows that page again.
TEST_F(SessionFootagePageAppTest, ASessionOpenedFromItsFastestLapOrItsTaskTakesItsStageOnce) {
  const auto clip = filmedClipOfSeconds(20);
  // A file named as a clip that holds no video: its import into the other session fails and leaves a task.
  const auto notAClip = clips.folder() / "GX020002.MP4";
  testing::writeFileText(notAClip, "not a video");
  const auto kept = clips.folder() / "home";
  std::string filmedId;
  std::string unfilmedId;
  {
    testing::RunningDesktopApp before;
    ASSERT_NO_FATAL_FAILURE(before.start({1440, 900}));
    const auto drive = [] {
      return testing::parsedSessionOf(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(),
                                                                        {.rateHz = 10, .laps = {{1.0}, {1.0}}}));
    };
    // Two cars, each with a fastest lap of its own, on two days: opening one asks nothing of the other.
    testing::importCircuitSessions(before.services().importedSessionSink, {drive()}, "GT86", {}, 9, 1);
    testing::importCircuitSessions(before.services().importedSessionSink, {drive()}, "Civic Type R", {}, 11, 2);
    auto* page = qobject_cast<SessionsPage*>(before.root().shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page, nullptr);
    testing::await(page->viewModel()->load());
    testing::drainEvents();
    const auto sessions = page->state().sessions();
    ASSERT_TRUE(sessions && sessions->size() == 2u);
    std::vector<SessionRecordingSummary> byStart(sessions->begin(), sessions->end());
    std::sort(byStart.begin(), byStart.end(), [](const auto& a, const auto& b) { return a.startedAt.isBefore(b.startedAt); });
    filmedId = byStart.front().id;
    unfilmedId = byStart.back().id;
    ASSERT_TRUE(testing::await(before.services().footageImports->importPickedFiles({clip.string()}, byStart.front())));
    EXPECT_FALSE(testing::await(before.services().footageImports->importPickedFiles({notAClip.string()}, byStart.back())));
    testing::drainEvents();
    testing::await(before.services().sessionLibrary->close());
    before.startup().closeStores(std::chrono::minutes(1));
    testing::copyFolder(before.home().path(), kept);
  }
  // With QUORVANE_SCREENSHOT_DIR set, each session's settled page opened from its fastest lap is saved, in the
  // language QUORVANE_SCREENSHOT_LANGUAGE names (English by default).
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  for (const bool fromTasks : {false, true}) {
    SCOPED_TRACE(fromTasks ? "from Background Tasks" : "from the fastest laps");
    testing::RunningDesktopApp app;
    testing::copyFolder(kept, app.home().path());
    testing::writeFileText(app.home().path() / "preferences.json",
                           "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    auto* page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page, nullptr);
    // The page's wait for a footage answer runs on a clock of its own that stands still: however loaded the
    // machine, each session opens on its answer.
    page->setClock(std::make_shared<testing::VirtualClock>());
    testing::await(page->viewModel()->load());
    testing::drainEvents();
    const auto stageDrewTheClip = [&] { return testing::stageDrewAClip(app.view()); };
    SessionPageFrames frames(app.view());
    // The fastest laps: the driver picks the session's lap, and frames are judged from the inspector's "Open
    // session".
    const auto clickItsFastestLap = [&](const std::string& to) {
      QPushButton* open = nullptr;
      ASSERT_NO_FATAL_FAILURE(testing::pickTheSessionsFastestLap(app, page, to, open));
      frames.clear();
      open->click();
    };
    // Background Tasks: the driver picks the task of an import into the session, and frames are judged from its
    // "Open session".
    const auto clickItsTask = [&](const std::string& to) {
      QPushButton* open = nullptr;
      ASSERT_NO_FATAL_FAILURE(pickTheSessionsTask(app, to, open));
      frames.clear();
      open->click();
    };
    for (const auto& to : {filmedId, unfilmedId}) {
      const bool toFilmed = to == filmedId;
      SCOPED_TRACE(toFilmed ? "the filmed session" : "the other one");
      if (fromTasks) {
        ASSERT_NO_FATAL_FAILURE(clickItsTask(to));
      } else {
        ASSERT_NO_FATAL_FAILURE(clickItsFastestLap(to));
      }
      ASSERT_TRUE(testing::runLoopUntil([&] {
        const auto* open = page->state().openSession();
        return open && open->id == to && testing::shownChildNamed(page, QStringLiteral("desktop-session-page"));
      }, std::chrono::minutes(1))) << "the session did not open";
      if (toFilmed) {
        ASSERT_TRUE(testing::runLoopUntil(stageDrewTheClip, std::chrono::minutes(1))) << "the stage never drew the clip";
      }
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
      ASSERT_NO_FATAL_FAILURE(expectTheStageTakenOnce(frames, toFilmed));
      if (!fromTasks) {
        EXPECT_TRUE(testing::saveSettledWindowShot(
            app.view(), QStringLiteral("session_page_from_fastest_lap_%1_%2").arg(toFilmed ? "filmed" : "unfilmed", language)));
      }
      // The fastest laps are the library's; Background Tasks is left for with the filmed session's page shown
      // behind it, which no picture shows again.
      if (!fromTasks) page->returnToLibrary();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    }
  }
}

// What a picture shows of a filmed session's parts that follow its footage: the mode bar's tabs, the
// inspector's Coverage line and Sync action, and Manage's clip rows and layout control.
std::string describeFootageParts(const testing::SessionPagePicture& picture) {
  std::string modes;
  for (const auto mode : picture.modes) modes += std::string(sessionVideoWorkspaceTabName(mode)) + " ";
  return "tabs " + modes + "· coverage " + (picture.coverageLine ? "shown" : "absent") + " · sync " +
         (picture.syncAction ? "shown" : "absent") + " · " + std::to_string(picture.manageClipRows) +
         " clip rows · layout " + (picture.layoutControl ? "shown" : "absent");
}

// The length the stage's clock reads (the part after its " / "); empty while no clock shows.
QString clockLength(const testing::SessionPagePicture& picture) {
  const auto slash = picture.stageClock.indexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : picture.stageClock.mid(slash + 1).trimmed();
}

// Every picture of the session opened, from its first to the last one painted, shows its footage's parts as the
// settled page does, and a clock that shows reads the clip's length.
void expectTheFootagePartsFromTheFirstPicture(const SessionPageFrames& frames) {
  ASSERT_GT(frames.all().size(), 0u);
  const auto& last = frames.all().back();
  const auto settled = describeFootageParts(last);
  const auto length = clockLength(last);
  ASSERT_FALSE(length.isEmpty()) << "the settled stage shows no clock";
  std::vector<std::string> unlike;
  for (const auto& picture : frames.all()) {
    if (picture.subtitle != last.subtitle) continue;
    if (describeFootageParts(picture) != settled) unlike.push_back(describeFootageParts(picture));
    if (!clockLength(picture).isEmpty() && clockLength(picture) != length) {
      unlike.push_back("the clock reading " + picture.stageClock.toStdString());
    }
  }
  EXPECT_TRUE(unlike.empty()) << "settled: " << settled << ", the clip " << length.toStdString()
                              << " long; before it: " << ::testing::PrintToString(unlike);
}

// Starts `app` on a copy of the kept day in `language`; the sessions page's waits run on a clock that stands
// still, so that however loaded the machine nothing is given up on for taking long. Use with
// ASSERT_NO_FATAL_FAILURE.
void startOnTheKeptDay(testing::RunningDesktopApp& app, const std::filesystem::path& home, const QString& language,
                       SessionsPage*& page) {
  testing::copyFolder(home, app.home().path());
  testing::writeFileText(app.home().path() / "preferences.json",
                         "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  page->setClock(std::make_shared<testing::VirtualClock>());
  testing::await(page->viewModel()->load());
  testing::drainEvents();
}

// A filmed session opened from outside the sessions page and switched to on its time strip while Manage shows:
// from its first picture it shows whole, as it does once settled. From Background Tasks, the tab bar holds
// Review · Sync · Manage and the inspector its Coverage line and Sync action from the first picture; switched to
// from the other session's Manage, Manage's clip rows, the layout control and the clip's length on the stage's
// clock show from the first picture.
TEST_F(SessionFootagePageAppTest, AFilmedSessionShowsWholeFromItsFirstPictureFromItsTaskAndOnTheStripInManage) {
  const auto clip = filmedClipOfSeconds(20);
  KeptDayOfTwoSessions day;
  ASSERT_NO_FATAL_FAILURE(keepDayOfTwoSessionsTheMorningFilmed(clips, clip, day));
  const auto stageDrewTheClip = [](testing::RunningDesktopApp& app) { return testing::stageDrewAClip(app.view()); };
  // With QUORVANE_SCREENSHOT_DIR set, each settled page is saved, in the language QUORVANE_SCREENSHOT_LANGUAGE
  // names (English by default).
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  {
    SCOPED_TRACE("from Background Tasks");
    testing::RunningDesktopApp app;
    SessionsPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(startOnTheKeptDay(app, day.home, language, page));
    QPushButton* open = nullptr;
    ASSERT_NO_FATAL_FAILURE(pickTheSessionsTask(app, day.filmedId, open));
    SessionPageFrames frames(app.view());
    open->click();
    ASSERT_TRUE(testing::runLoopUntil([&] {
      const auto* opened = page->state().openSession();
      return opened && opened->id == day.filmedId && stageDrewTheClip(app);
    }, std::chrono::minutes(1))) << "the session did not open with its stage drawn";
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_TRUE(frames.now());
    const auto settled = *frames.now();
    EXPECT_EQ(settled.modes, (std::vector{SessionVideoWorkspaceTab::view, SessionVideoWorkspaceTab::sync,
                                          SessionVideoWorkspaceTab::manage}));
    EXPECT_TRUE(settled.coverageLine && settled.syncAction) << describeFootageParts(settled);
    ASSERT_NO_FATAL_FAILURE(expectTheFootagePartsFromTheFirstPicture(frames));
    EXPECT_TRUE(testing::saveSettledWindowShot(app.view(), QStringLiteral("session_page_from_its_task_%1").arg(language)));
  }
  {
    SCOPED_TRACE("on the time strip, from the other session's Manage");
    testing::RunningDesktopApp app;
    SessionsPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(startOnTheKeptDay(app, day.home, language, page));
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
    ASSERT_TRUE(page->state().openSessionOfDay(day.unfilmedId));
    page->refresh();
    SessionModeTab* manage = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      for (auto* tab : page->findChildren<SessionModeTab*>()) {
        if (tab->isVisible() && tab->mode() == SessionVideoWorkspaceTab::manage) manage = tab;
      }
      return manage != nullptr;
    }, std::chrono::minutes(1))) << "the other session's page has no Manage tab";
    manage->click();
    SessionDayTimeline* strip = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      strip = testing::shownChildNamed<SessionDayTimeline>(page, QStringLiteral("desktop-session-day-strip"));
      return strip != nullptr && !strip->blockArea(day.filmedId).isEmpty() &&
             testing::shownChildNamed(page, QStringLiteral("session-video-manage-panel"));
    }, std::chrono::minutes(1))) << "Manage did not show";
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    SessionPageFrames frames(app.view());
    QTest::mouseClick(strip->track(), Qt::LeftButton, {}, strip->blockArea(day.filmedId).center().toPoint());
    ASSERT_TRUE(testing::runLoopUntil([&] {
      const auto* opened = page->state().openSession();
      const auto shown = frames.now();
      return opened && opened->id == day.filmedId && shown && shown->manageClipRows > 0 && shown->layoutControl &&
             stageDrewTheClip(app);
    }, std::chrono::minutes(1))) << "Manage of the filmed session never settled: "
                                 << (frames.now() ? describeFootageParts(*frames.now()) : "none shows");
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_TRUE(frames.now());
    EXPECT_EQ(frames.now()->manageClipRows, 1) << describeFootageParts(*frames.now());
    EXPECT_EQ(clockLength(*frames.now()), QStringLiteral("0:20")) << frames.now()->stageClock.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTheFootagePartsFromTheFirstPicture(frames));
    EXPECT_TRUE(testing::saveSettledWindowShot(app.view(), QStringLiteral("session_page_strip_to_manage_%1").arg(language)));
  }
}

// ---- A filmed session whole from its first picture, on the first open of a start and warm.

// How the driver opens the kept day's filmed session: the task of its import in Background Tasks, the day list's
// Open, or the other session's time strip while its Manage shows.
enum class FilmedSessionWayIn { task, dayList, stripInManage };

const char* wayInName(FilmedSessionWayIn way) {
  switch (way) {
    case FilmedSessionWayIn::task: return "task";
    case FilmedSessionWayIn::dayList: return "day-list";
    case FilmedSessionWayIn::stripInManage: return "strip-in-manage";
  }
  return "";
}

// Everything a picture shows of the session page's frame, for a failure's message.
std::string describeFrame(const testing::SessionPagePicture& picture) {
  return (picture.trail + " | " + picture.subtitle).toStdString() + " | " + describeFootageParts(picture) +
         " · box " + (picture.boxHeight ? std::to_string(*picture.boxHeight) : std::string("absent")) +
         (picture.boxSpinning ? " spinning" : "") + " · stage " + (picture.stage ? "shown" : "absent") + " · clock " +
         (picture.stageClock.isEmpty() ? std::string("absent") : picture.stageClock.toStdString());
}

// Every picture of the session opened, from its first, shows the frame its settled page shows: the breadcrumb
// of its header, the tabs, the inspector's footage lines, the Video box at its one height holding its stage,
// Manage's table and the layout control, and a clock that reads the clip's length (or says it is loading),
// never "0:00 / 0:00"; the filmed session's settled page has its stage and clock. Pictures before the first one of
// the session show what was there before the click.
void expectTheFrameFinalFromTheFirstPicture(const SessionPageFrames& frames, const QString& loading, bool filmed = true) {
  ASSERT_GT(frames.all().size(), 0u);
  const auto& last = frames.all().back();
  const auto settled = describeFrame(last);
  const auto length = clockLength(last);
  if (filmed) {
    ASSERT_TRUE(last.stage) << settled;
    ASSERT_FALSE(length.isEmpty()) << "the settled stage shows no clock: " << settled;
    ASSERT_NE(length, QStringLiteral("0:00")) << settled;
  }
  std::vector<std::string> unlike;
  int ofTheSession = 0;
  for (const auto& picture : frames.all()) {
    if (picture.subtitle != last.subtitle) {
      // The page left may still show; never the session's own page before its frame is whole.
      if (ofTheSession > 0) unlike.push_back("after the session showed: " + describeFrame(picture));
      continue;
    }
    ++ofTheSession;
    const bool clockReads = clockLength(picture) == length || picture.stageClock == loading;
    if (picture.trail != last.trail || describeFootageParts(picture) != describeFootageParts(last) ||
        picture.stage != last.stage || picture.boxHeight != last.boxHeight || !clockReads) {
      unlike.push_back("picture " + std::to_string(ofTheSession) + ": " + describeFrame(picture));
    }
  }
  EXPECT_GT(ofTheSession, 0);
  EXPECT_TRUE(unlike.empty()) << "of " << ofTheSession << " pictures of the session (settled: " << settled
                              << "): " << ::testing::PrintToString(unlike);
  EXPECT_EQ(frames.heights().size(), 1u) << "the box's heights, picture by picture: "
                                         << ::testing::PrintToString(frames.heights());
  EXPECT_TRUE(frames.faults().empty()) << ::testing::PrintToString(frames.faults());
}

// The "Loading" the stage's clock may read while its clip's length is not known.
QString loadingText(QWidget& window) {
  const auto texts = l10n::appLocalizationsOrSystem(&window);
  return QString::fromUtf8(texts->loading().data(), static_cast<qsizetype>(texts->loading().size()));
}

// The way in up to the click, with `frames` cleared just before it; the page's open session is then the filmed
// one. Use with ASSERT_NO_FATAL_FAILURE.
void openTheFilmedSession(testing::RunningDesktopApp& app, SessionsPage*& page, const KeptDayOfTwoSessions& day,
                          FilmedSessionWayIn way, SessionPageFrames& frames) {
  switch (way) {
    case FilmedSessionWayIn::task: {
      QPushButton* open = nullptr;
      ASSERT_NO_FATAL_FAILURE(pickTheSessionsTask(app, day.filmedId, open));
      frames.clear();
      open->click();
      break;
    }
    case FilmedSessionWayIn::dayList: {
      ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
      QWidget* open = nullptr;
      ASSERT_TRUE(testing::runLoopUntil([&] {
        open = testing::shownChildNamed(page, QStringLiteral("session-day-workspace-open-") +
                                                  QString::fromStdString(day.filmedId));
        return open != nullptr;
      })) << "the day list has no Open for the session";
      frames.clear();
      QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(open->width() / 2, open->height() / 2));
      break;
    }
    case FilmedSessionWayIn::stripInManage: {
      ASSERT_NO_FATAL_FAILURE(showTheOtherSessionsManage(app, page, day.unfilmedId));
      frames.clear();
      ASSERT_NO_FATAL_FAILURE(clickOnTheStrip(page, day.filmedId));
      break;
    }
  }
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto* opened = page->state().openSession();
    const auto shown = frames.now();
    return opened && opened->id == day.filmedId && shown && shown->stage && stageDrewAClip(app.view()) &&
           (way != FilmedSessionWayIn::stripInManage || shown->manageClipRows > 0);
  })) << "the filmed session never settled: " << (frames.now() ? describeFrame(*frames.now()) : "none shows");
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
}

// The child of the first-open test below: a start of its own, in a process of its own, on the kept day its
// parent names, and the filmed session opened the way its parent names, judged on every picture from the click.
TEST(SessionFootagePageFirstOpenChild, OpensTheFilmedSessionFirstInItsStart) {
  const QString home = qEnvironmentVariable("QUORVANE_FIRST_OPEN_HOME");
  if (home.isEmpty()) GTEST_SKIP() << "runs only as the child of the first open after a start";
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  KeptDayOfTwoSessions day{home.toStdString(), qEnvironmentVariable("QUORVANE_FIRST_OPEN_FILMED").toStdString(),
                           qEnvironmentVariable("QUORVANE_FIRST_OPEN_UNFILMED").toStdString()};
  const QString wayName = qEnvironmentVariable("QUORVANE_FIRST_OPEN_WAY");
  std::optional<FilmedSessionWayIn> way;
  for (const auto candidate : {FilmedSessionWayIn::task, FilmedSessionWayIn::dayList, FilmedSessionWayIn::stripInManage}) {
    if (wayName == QLatin1String(wayInName(candidate))) way = candidate;
  }
  ASSERT_TRUE(way) << wayName.toStdString();
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(startOnTheKeptDay(app, day.home, language, page));
  SessionPageFrames frames(app.view());
  // On the strip the page left holds a Video box too: the first picture kept would be its own.
  const bool keepsFirst = testing::screenshotFolder().has_value() && *way != FilmedSessionWayIn::stripInManage;
  frames.keepFirstPicture(keepsFirst);
  ASSERT_NO_FATAL_FAILURE(openTheFilmedSession(app, page, day, *way, frames));
  ASSERT_NO_FATAL_FAILURE(expectTheFrameFinalFromTheFirstPicture(frames, loadingText(app.view())));
  // The parent learns that the open was judged (not skipped on the way).
  std::printf("first open judged\n");
  std::fflush(stdout);
  if (const auto folder = testing::screenshotFolder()) {
    const QString shown = QString::fromLatin1(wayInName(*way));
    if (keepsFirst) {
      EXPECT_TRUE(frames.firstPicture().save(
          *folder + QStringLiteral("/session_page_first_open_%1_first_picture_%2.png").arg(shown, language)));
    }
    EXPECT_TRUE(
        testing::saveSettledWindowShot(app.view(), QStringLiteral("session_page_first_open_%1_%2").arg(shown, language)));
  }
}

// A start on the kept day, warm (the process has shown the day before): the driver opens the filmed session from
// the day list's Open, goes back to the day, opens the other session, shows its Manage and switches between the
// two on the time strip, again and again. From the first picture of each session its frame is the settled one:
// the filmed session's Manage has its table, its stage and the clip's length on its clock in each of them.
TEST_F(SessionFootagePageAppTest, AFilmedSessionShowsWholeFromItsFirstPictureFromTheDayListAndOnEachStripSwitchInManage) {
  const auto clip = filmedClipOfSeconds(20);
  KeptDayOfTwoSessions day;
  ASSERT_NO_FATAL_FAILURE(keepDayOfTwoSessionsTheMorningFilmed(clips, clip, day));
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(startOnTheKeptDay(app, day.home, language, page));
  SessionPageFrames frames(app.view());
  {
    SCOPED_TRACE("from the day list");
    ASSERT_NO_FATAL_FAILURE(openTheFilmedSession(app, page, day, FilmedSessionWayIn::dayList, frames));
    ASSERT_NO_FATAL_FAILURE(expectTheFrameFinalFromTheFirstPicture(frames, loadingText(app.view())));
    EXPECT_TRUE(testing::saveSettledWindowShot(app.view(), QStringLiteral("session_page_from_day_list_%1").arg(language)));
  }
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(showTheOtherSessionsManage(app, page, day.unfilmedId));
  for (int step = 1; step <= 8; ++step) {
    const bool toFilmed = step % 2 == 1;
    const std::string& to = toFilmed ? day.filmedId : day.unfilmedId;
    SCOPED_TRACE("switch " + std::to_string(step) + (toFilmed ? ", to the filmed session" : ", to the other one"));
    const auto left = frames.now();
    ASSERT_TRUE(left);
    frames.clear();
    ASSERT_NO_FATAL_FAILURE(clickOnTheStrip(page, to));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      const auto* opened = page->state().openSession();
      const auto shown = frames.now();
      return opened && opened->id == to && shown && shown->subtitle != left->subtitle &&
             (!toFilmed || (shown->stage && shown->manageClipRows > 0 && stageDrewAClip(app.view())));
    })) << "the session never settled: " << (frames.now() ? describeFrame(*frames.now()) : "none shows");
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1000));
    ASSERT_NO_FATAL_FAILURE(expectTheFrameFinalFromTheFirstPicture(frames, loadingText(app.view()), toFilmed));
    if (toFilmed) EXPECT_EQ(frames.all().back().manageClipRows, 1) << describeFrame(frames.all().back());
  }
}

// The kept day's filmed session opened first in a start of the application (a process of its own, nothing of it
// read or cached yet: its footage answer, its clips, their probe, its coverage, the library, the breadcrumb's
// time), from Background Tasks, from the day list's Open and from the other session's Manage on the time strip:
// from its first picture the page's frame is the settled one, whatever still loads saying so in its place.
TEST_F(SessionFootagePageAppTest, AFilmedSessionShowsWholeFromItsFirstPictureOnTheFirstOpenOfAStart) {
  const auto clip = filmedClipOfSeconds(20);
  KeptDayOfTwoSessions day;
  ASSERT_NO_FATAL_FAILURE(keepDayOfTwoSessionsTheMorningFilmed(clips, clip, day));
  for (const auto way : {FilmedSessionWayIn::task, FilmedSessionWayIn::dayList, FilmedSessionWayIn::stripInManage}) {
    SCOPED_TRACE(wayInName(way));
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_FIRST_OPEN_HOME"), QString::fromStdString(day.home.string()));
    environment.insert(QStringLiteral("QUORVANE_FIRST_OPEN_FILMED"), QString::fromStdString(day.filmedId));
    environment.insert(QStringLiteral("QUORVANE_FIRST_OPEN_UNFILMED"), QString::fromStdString(day.unfilmedId));
    environment.insert(QStringLiteral("QUORVANE_FIRST_OPEN_WAY"), QString::fromLatin1(wayInName(way)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionFootagePageFirstOpenChild.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForStarted(testing::kProcessWaitMs));
    ASSERT_TRUE(child.waitForFinished(testing::kProcessWaitMs)) << "the child did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("first open judged")) << output.toStdString();
  }
}

// The export dialog of a session filmed only for its first seconds, in a 1,440×900 window: the driver picks a
// lap, scrolls down to read the note under "Save to" that it cannot be exported, and picks the next lap. The
// dialog stays where the driver scrolled it, with the next lap's note in sight.
TEST_F(SessionFootagePageAppTest, TheExportDialogStaysWhereTheDriverScrolledItAsALapIsPicked) {
  const auto clip = filmedClipOfSeconds(4);
  // With QUORVANE_SCREENSHOT_DIR set, the dialog after the second pick is saved, in the language
  // QUORVANE_SCREENSHOT_LANGUAGE names (English by default).
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  testing::writeFileText(app.home().path() / "preferences.json",
                         "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
  std::vector<int> laps;
  for (const auto& lap : opened.state->session().laps) {
    if (lap.type == SessionLapType::timed) laps.push_back(lap.number);
  }
  ASSERT_GE(laps.size(), 2u);
  auto* page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  DesktopWorkbenchCommand* command = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    command = testing::shownChildNamed<DesktopWorkbenchCommand>(page, QStringLiteral("desktop-session-export-video"));
    return command != nullptr && command->isEnabled();
  }));
  command->click();
  const auto lapKey = [](int number) { return QStringLiteral("desktop-export-scope-lap-%1").arg(number); };
  QPointer<QDialog> dialog = testing::openDialog(lapKey(laps[0]));
  ASSERT_FALSE(dialog.isNull());
  // The list as it shows now.
  const auto list = [&] {
    return testing::shownChildNamed<QScrollArea>(dialog, QStringLiteral("desktop-export-scope-list"));
  };
  const auto inSight = [&](QWidget* widget) {
    auto* shown = list();
    if (!widget || !shown || !shown->widget() || !shown->widget()->isAncestorOf(widget)) return false;
    const QRect at(widget->mapTo(shown->viewport(), QPoint(0, 0)), widget->size());
    return shown->viewport()->rect().contains(at);
  };
  // The lap's note under "Save to", once the dialog has checked the lap.
  const auto note = [&]() -> QWidget* {
    auto* shown = list();
    return shown && shown->widget()
               ? testing::shownChildNamed<QWidget>(shown->widget(), QStringLiteral("desktop-export-blocked"))
               : nullptr;
  };
  const auto pick = [&](int number) {
    auto* shown = list();
    ASSERT_NE(shown, nullptr);
    auto* row = testing::shownChildNamed<QRadioButton>(shown->widget(), lapKey(number));
    ASSERT_NE(row, nullptr);
    const QRect at(row->mapTo(shown->viewport(), QPoint(0, 0)), row->size());
    ASSERT_TRUE(shown->viewport()->rect().intersects(at)) << "lap " << number << " is out of sight";
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, row->height() / 2));
    ASSERT_TRUE(testing::runLoopUntil([&] { return note() != nullptr; }, std::chrono::minutes(1)))
        << "lap " << number << " was not refused";
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  };
  ASSERT_NO_FATAL_FAILURE(pick(laps[0]));
  // The driver scrolls down to the note.
  ASSERT_NE(list(), nullptr);
  auto* bar = list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the dialog shows all of its list at " << dialog->height() << " px";
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  testing::drainEvents();
  ASSERT_TRUE(inSight(note())) << "the note is out of sight at the list's end";
  const int scrolled = bar->value();
  ASSERT_NO_FATAL_FAILURE(pick(laps[1]));
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->verticalScrollBar()->value(), scrolled) << "of " << list()->verticalScrollBar()->maximum();
  EXPECT_TRUE(inSight(note())) << "the note under \"Save to\" is out of sight";
  EXPECT_TRUE(testing::saveSettledWindowShot(*dialog, QStringLiteral("export_video_dialog_lap_picked_scrolled_%1").arg(language)));
  dialog->reject();
  testing::drainEvents();
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

TEST_F(SessionFootagePageAppTest, ManageWithOneClipHasNoEmptyBandAboveTracks) {
  const auto clip = filmedClipOfSeconds(20);
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) QDir().mkpath(folder);
  for (const auto& [language, tag] : {std::pair{settings::AppLanguagePreference::english, "en"},
                                      std::pair{settings::AppLanguagePreference::arabic, "ar"}}) {
    if (folder.isEmpty() && std::string_view(tag) == "ar") break;
    SCOPED_TRACE(tag);
    testing::RunningDesktopApp app;
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    testing::await(app.root().setLanguagePreference(language));
    testing::drainEvents();
    testing::SessionClipInApp opened;
    ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
    ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
    const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(tag));
    const QString heading = QString::fromUtf8(texts->sessionTracksHeading().data(),
                                              static_cast<qsizetype>(texts->sessionTracksHeading().size()));
    QLabel* tracks = nullptr;
    QWidget* stage = nullptr;  // the stage's playback controls, its lowest part
    const auto foundBoth = [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      tracks = nullptr;
      for (auto* panel : app.view().findChildren<SessionVideoManagePanel*>()) {
        if (!panel->isVisible()) continue;
        for (auto* label : panel->findChildren<QLabel*>()) {
          if (label->isVisible() && label->text() == heading) tracks = label;
        }
      }
      stage = nullptr;
      for (auto* candidate : app.view().findChildren<QWidget*>(QStringLiteral("session-video-playback-controls"))) {
        if (candidate->isVisible()) stage = candidate;
      }
      return tracks != nullptr && stage != nullptr;
    };
    ASSERT_TRUE(testing::runLoopUntil(foundBoth, std::chrono::seconds(30)));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(400));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    // Found again as they stand now: the panel builds its rows anew as it takes its width.
    ASSERT_TRUE(foundBoth());
    const int stageBottom = stage->mapTo(&app.view(), QPoint(0, stage->height())).y();
    // Where the heading's text starts: a label given more height than it asks for centres its line in it.
    const int tracksTop =
        tracks->mapTo(&app.view(), QPoint(0, 0)).y() + (tracks->height() - tracks->fontMetrics().height()) / 2;
    EXPECT_LE(tracks->height(), tracks->sizeHint().height() + 2) << "the heading was stretched";
    // The panel's 12 px spacing and the workspace's 12 px margin, nothing more.
    EXPECT_GE(tracksTop, stageBottom);
    EXPECT_LE(tracksTop - stageBottom, 40) << "an empty band of " << tracksTop - stageBottom << " px above the list";
    if (!folder.isEmpty()) {
      QPixmap shot = app.view().screen()->grabWindow(app.view().winId());
      if (shot.isNull()) shot = app.view().grab();
      EXPECT_TRUE(shot.save(folder + QStringLiteral("/session_page_manage_one_clip_%1.png").arg(tag)));
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
