// A filmed session opened on a fresh start of the application, judged on what the screen showed: the Xvfb display
// is recorded by ffmpeg's x11grab at 20 frames a second from before the click until the page has settled, and
// every recorded frame that shows the session's page (its header's start where the settled page has it) must show
// it as the settled frame does: the page with its tabs, its inspector, its lap table or Manage's table, the map,
// the stage's clock and the layout control; only the stage's picture is left out, which plays in later. Frames of
// the page left (Background Tasks, the fastest laps, the day, the other session) are fine. The worker threads are
// held for two seconds from the click, as a slow drive would hold them, so nothing is quicker than the page's own
// waits. Each way in runs in a start of its own (a child process), English by default; with
// QUORVANE_SCREENSHOT_DIR set the settled frame and the first frame of each session are saved, in the language
// QUORVANE_SCREENSHOT_LANGUAGE names, and so is every frame found unlike the settled one:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/frames \
//     build/bin/desktop_tests --gtest_filter='SessionPageScreenFrames*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QToolButton>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "tests/support/display_recording.h"
#include "tests/support/held_workers.h"
#include "tests/support/kept_filmed_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/process_waits.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/test_files.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

// How the driver opens the kept day's filmed session: the task of its import in Background Tasks, its lap in the
// library's fastest laps, the other session's time strip while its Manage shows (then back and forth on the
// strip, warm), or the day list's Open.
constexpr const char* kWaysIn[] = {"task", "fastest-lap", "strip-in-manage", "day-list"};

// The parts of the window a frame is judged on, in the window's coordinates, read once the page has settled: the
// session page but the stage's picture, and the parts named in a failure.
struct JudgedParts {
  QRect header;  // the page header's start of the session: which session's page a frame shows
  QRect page;
  QRect picture;  // the stage's picture, which plays in later
  std::vector<std::pair<std::string, QRect>> named;
};

QWidget* shownNamed(QWidget& window, const QString& name) {
  for (auto* widget : window.findChildren<QWidget*>(name)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// The part of `widget` its ancestors leave in the window.
QRect inWindow(QWidget& window, QWidget* widget) {
  if (!widget) return {};
  QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
  for (QWidget* at = widget->parentWidget(); at && at != &window; at = at->parentWidget()) {
    rect &= QRect(at->mapTo(&window, QPoint(0, 0)), at->size());
  }
  return rect & window.rect();
}

JudgedParts judgedParts(QWidget& window) {
  JudgedParts parts;
  auto* page = shownNamed(window, QStringLiteral("desktop-session-page"));
  if (!page) return parts;
  for (auto* subtitle : page->findChildren<QWidget*>(QStringLiteral("desktop-workbench-subtitle"))) {
    if (subtitle->isVisible()) parts.header = inWindow(window, subtitle);
  }
  parts.page = inWindow(window, page);
  for (auto* surface : page->findChildren<DesktopVideoSurface*>()) {
    if (surface->isVisible()) parts.picture |= inWindow(window, surface);
  }
  for (const auto& [what, name] : {std::pair{"the tabs", "desktop-session-mode"},
                                   std::pair{"the inspector", "desktop-session-inspector-pane"},
                                   std::pair{"the stage's clock", "session-video-clock"},
                                   std::pair{"Manage's table", "session-video-manage-panel"},
                                   std::pair{"the lap table", "desktop-session-lap-table"},
                                   std::pair{"the map", "desktop-session-map-area"}}) {
    if (auto* part = shownNamed(window, QString::fromLatin1(name))) parts.named.emplace_back(what, inWindow(window, part));
  }
  for (auto* control : page->findChildren<DesktopVideoLayoutPickerRow*>()) {
    if (control->isVisible()) parts.named.emplace_back("the layout control", inWindow(window, control));
  }
  return parts;
}

// The pixels of `rect` (less `except`) whose colour differs between the two frames.
int differingPixels(const QImage& a, const QImage& b, const QRect& rect, const QRect& except = {}) {
  int differing = 0;
  const QRect within = rect & a.rect() & b.rect();
  for (int y = within.top(); y <= within.bottom(); ++y) {
    const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = within.left(); x <= within.right(); ++x) {
      if (except.contains(x, y)) continue;
      const QRgb p = left[x];
      const QRgb q = right[x];
      if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 ||
          std::abs(qBlue(p) - qBlue(q)) > 40) {
        ++differing;
      }
    }
  }
  return differing;
}

// Fewer differing pixels than a glyph's stroke: the same picture.
bool alike(const QImage& a, const QImage& b, const QRect& rect, const QRect& except = {}) {
  return differingPixels(a, b, rect, except) <= 3;
}

// The recording of one open, from before the click until the page has settled.
class JudgedOpen {
 public:
  JudgedOpen(testing::RunningDesktopApp& app, std::string name) : app_(app), name_(std::move(name)) {}

  // Starts recording the window. Use with ASSERT_NO_FATAL_FAILURE.
  void record(const std::filesystem::path& folder) {
    folder_ = folder / name_;
    const QRect window(app_.view().mapToGlobal(QPoint(0, 0)), app_.view().size());
    ASSERT_TRUE(recording_.start(folder_, window)) << recording_.output().toStdString();
  }
  // Ends the recording once the page has settled and judges every frame against the last one. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void judge() {
    const JudgedParts parts = judgedParts(app_.view());
    ASSERT_FALSE(parts.page.isEmpty()) << "no session page shows";
    ASSERT_FALSE(parts.header.isEmpty()) << "the session page shows no start";
    // Frames of the page as it now paints are in the file before it ends.
    ASSERT_TRUE(recording_.recordMoreFrames(3)) << recording_.output().toStdString();
    ASSERT_TRUE(recording_.stop()) << recording_.output().toStdString();
    const int count = recording_.extractFrames();
    ASSERT_GE(count, 2) << "frames recorded";
    const QImage settled = recording_.frame(count - 1);
    ASSERT_FALSE(settled.isNull());
    const auto shots = testing::screenshotFolder();
    const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
    const auto save = [&](const QImage& frame, const QString& what) {
      if (shots) frame.save(*shots + QStringLiteral("/session_page_screen_%1_%2_%3.png")
                                          .arg(QString::fromStdString(name_), what, language));
    };
    save(settled, QStringLiteral("settled"));
    int ofTheSession = 0;
    std::vector<std::string> unlike;
    for (int index = 0; index < count; ++index) {
      const QImage frame = recording_.frame(index);
      ASSERT_FALSE(frame.isNull()) << "frame " << index;
      // Another page, or the one left: fine, whatever it shows.
      if (!alike(frame, settled, parts.header)) continue;
      ++ofTheSession;
      std::string wrong;
      if (!alike(frame, settled, parts.page, parts.picture)) {
        wrong += " the page (" + std::to_string(differingPixels(frame, settled, parts.page, parts.picture)) +
                 " pixels):";
        for (const auto& [what, rect] : parts.named) {
          if (!alike(frame, settled, rect, parts.picture)) wrong += " " + what;
        }
      }
      if (ofTheSession == 1) save(frame, QStringLiteral("first"));
      if (!wrong.empty()) {
        unlike.push_back("frame " + std::to_string(index + 1) + " of " + std::to_string(count) + ":" + wrong);
        save(frame, QStringLiteral("unlike_%1").arg(index + 1));
      }
    }
    EXPECT_GT(ofTheSession, 0) << "no frame showed the session as settled";
    EXPECT_TRUE(unlike.empty()) << "of " << ofTheSession << " frames of the session, unlike the settled page: "
                                << ::testing::PrintToString(unlike);
    std::printf("%s: %d frames, %d of the session\n", name_.c_str(), count, ofTheSession);
    std::fflush(stdout);
    std::error_code ignored;
    if (!shots) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  testing::RunningDesktopApp& app_;
  std::string name_;
  std::filesystem::path folder_;
  testing::DisplayRecording recording_;
};

// Waits until `id`'s page shows settled (the window painting again, the filmed one's stage drawn, Manage's rows
// where Manage shows), then a little more for what still paints.
void waitForTheSession(testing::RunningDesktopApp& app, SessionsPage* page, const std::string& id, bool filmed) {
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto* opened = page->state().openSession();
    if (!opened || opened->id != id || !shownNamed(app.view(), QStringLiteral("desktop-session-page"))) return false;
    if (!app.view().updatesEnabled()) return false;
    if (!filmed) return true;
    if (!testing::stageDrewAClip(app.view())) return false;
    auto* manage = shownNamed(app.view(), QStringLiteral("session-video-manage-panel"));
    if (!manage) return true;
    for (auto* row : manage->findChildren<QWidget*>()) {
      const QString name = row->objectName();
      if (row->isVisible() && name.startsWith(QStringLiteral("session-video-manage-clip-")) &&
          name != QStringLiteral("session-video-manage-clip-name")) {
        return true;
      }
    }
    return false;
  }, std::chrono::minutes(2))) << "the session never settled";
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
}

// The child of the test below: a start of its own on the kept day its parent names, the filmed session opened
// the way its parent names with the screen recorded, every frame judged.
TEST(SessionPageScreenFramesChild, OpensTheFilmedSessionWithTheScreenRecorded) {
  const QString home = qEnvironmentVariable("QUORVANE_SCREEN_FRAMES_HOME");
  if (home.isEmpty()) GTEST_SKIP() << "runs only as the child of the screen frames test";
  ASSERT_TRUE(testing::hasOpenGlDisplay()) << QGuiApplication::platformName().toStdString();
  const std::string filmedId = qEnvironmentVariable("QUORVANE_SCREEN_FRAMES_FILMED").toStdString();
  const std::string unfilmedId = qEnvironmentVariable("QUORVANE_SCREEN_FRAMES_UNFILMED").toStdString();
  const std::string way = qEnvironmentVariable("QUORVANE_SCREEN_FRAMES_WAY").toStdString();
  const std::filesystem::path recordings = qEnvironmentVariable("QUORVANE_SCREEN_FRAMES_RECORDINGS").toStdString();
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  testing::copyFolder(home.toStdString(), app.home().path());
  testing::writeFileText(app.home().path() / "preferences.json",
                         "{\"settings.languagePreference\": \"" + language.toStdString() + "\"}");
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  // Nothing on screen moves but what the open changes: no caret blinks, and the pointer is off the window.
  QApplication::setCursorFlashTime(0);
  QCursor::setPos(app.view().screen()->geometry().bottomRight());
  auto* page = qobject_cast<SessionsPage*>(app.root().shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  testing::await(page->viewModel()->load());
  testing::drainEvents();

  QPushButton* open = nullptr;
  QWidget* dayOpen = nullptr;
  if (way == "task") {
    ASSERT_NO_FATAL_FAILURE(testing::pickTheSessionsTask(app, filmedId, open));
  } else if (way == "fastest-lap") {
    page->returnToLibrary();
    testing::drainEvents();
    ASSERT_NO_FATAL_FAILURE(testing::pickTheSessionsFastestLap(app, page, filmedId, open));
  } else if (way == "strip-in-manage") {
    ASSERT_NO_FATAL_FAILURE(testing::showTheOtherSessionsManage(app, page, unfilmedId));
  } else if (way == "day-list") {
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      dayOpen = testing::shownChildNamed(page, QStringLiteral("session-day-workspace-open-") + QString::fromStdString(filmedId));
      return dayOpen != nullptr;
    })) << "the day list has no Open for the session";
  } else {
    FAIL() << "no way in named " << way;
  }
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));

  {
    JudgedOpen judged(app, way);
    ASSERT_NO_FATAL_FAILURE(judged.record(recordings));
    // A slow drive: the workers that read the session, probe its clip and resolve its footage wait two seconds.
    std::optional<testing::HeldWorkers> held(std::in_place);
    QTimer::singleShot(2000, &app.view(), [&held] { held.reset(); });
    if (open) {
      open->click();
    } else if (dayOpen) {
      QTest::mouseClick(dayOpen, Qt::LeftButton, {}, QPoint(dayOpen->width() / 2, dayOpen->height() / 2));
    } else {
      ASSERT_NO_FATAL_FAILURE(testing::clickOnTheStrip(page, filmedId));
    }
    ASSERT_TRUE(testing::runLoopUntil([&] { return !held; })) << "the workers are still held";
    ASSERT_NO_FATAL_FAILURE(waitForTheSession(app, page, filmedId, true));
    ASSERT_NO_FATAL_FAILURE(judged.judge());
  }
  // Warm, on the strip: to the other session and back, twice.
  if (way == "strip-in-manage") {
    for (int step = 1; step <= 4; ++step) {
      const bool toFilmed = step % 2 == 0;
      const std::string& to = toFilmed ? filmedId : unfilmedId;
      JudgedOpen judged(app, "strip-warm-" + std::to_string(step));
      ASSERT_NO_FATAL_FAILURE(judged.record(recordings));
      ASSERT_NO_FATAL_FAILURE(testing::clickOnTheStrip(page, to));
      ASSERT_NO_FATAL_FAILURE(waitForTheSession(app, page, to, toFilmed));
      ASSERT_NO_FATAL_FAILURE(judged.judge());
    }
  }
  // The parent learns that the frames were judged (not skipped on the way).
  std::printf("screen frames judged\n");
  std::fflush(stdout);
}

// The kept day's filmed session opened first in a start of the application, each way in, with the screen
// recorded from the click: no recorded frame shows its page other than whole.
TEST(SessionPageScreenFramesApp, EachWayInShowsTheFilmedSessionWholeInEveryRecordedFrame) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  testing::KeptDayOfTwoSessions day;
  ASSERT_NO_FATAL_FAILURE(testing::keepDayOfTwoSessionsTheMorningFilmed(clips, clip, day));
  for (const char* way : kWaysIn) {
    SCOPED_TRACE(way);
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_SCREEN_FRAMES_HOME"), QString::fromStdString(day.home.string()));
    environment.insert(QStringLiteral("QUORVANE_SCREEN_FRAMES_FILMED"), QString::fromStdString(day.filmedId));
    environment.insert(QStringLiteral("QUORVANE_SCREEN_FRAMES_UNFILMED"), QString::fromStdString(day.unfilmedId));
    environment.insert(QStringLiteral("QUORVANE_SCREEN_FRAMES_WAY"), QString::fromLatin1(way));
    environment.insert(QStringLiteral("QUORVANE_SCREEN_FRAMES_RECORDINGS"),
                       QString::fromStdString((clips.folder() / "recordings").string()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionPageScreenFramesChild.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForStarted(testing::kProcessWaitMs));
    ASSERT_TRUE(child.waitForFinished(testing::kProcessWaitMs)) << "the child did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("screen frames judged")) << output.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
