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
#include <QScreen>
#include <string>
#include <vector>

#include "desktop/features/session_video/session_video_manage_panel.h"
#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/features/video/coordinated_session_video_stage_state.h"
#include "desktop/features/video/session_video_panel.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/session_clip_in_app.h"
#include "tests/support/test_files.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"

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

TEST(SessionFootagePageAppTest, TheOverlayWaitsForTheClipsTimeWhileTheFootageLoads) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"});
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

// The Video box and the parts under it in each picture the window paints: its height, and what of it shows.
class SessionPageFrames final : public QObject {
 public:
  explicit SessionPageFrames(QWidget& window) : window_(window) { window_.installEventFilter(this); }
  ~SessionPageFrames() override { window_.removeEventFilter(this); }

  void clear() {
    heights_.clear();
    faults_.clear();
    pictures_ = 0;
    firstPicture_ = QPixmap();
  }
  // With `keep`, the window as its first picture of the box left the screen.
  void keepFirstPicture(bool keep) { keepFirst_ = keep; }
  const QPixmap& firstPicture() const { return firstPicture_; }
  int pictures() const { return pictures_; }
  // The Video box's heights in the order the pictures showed them.
  const std::vector<int>& heights() const { return heights_; }
  // The pictures in which the box was cut short or lay under another part, with what was wrong.
  const std::vector<std::string>& faults() const { return faults_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window paints on its update request, with the geometry it has then.
    if (watched == &window_ && event->type() == QEvent::UpdateRequest) look();
    return false;
  }

 private:
  QWidget* shown(const char* name) const {
    for (auto* widget : window_.findChildren<QWidget*>(QString::fromLatin1(name))) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The part of `widget` its ancestors leave on screen, in the window's coordinates.
  QRect onScreen(QWidget* widget) const {
    if (!widget) return {};
    QRect rect(widget->mapTo(&window_, QPoint(0, 0)), widget->size());
    for (QWidget* at = widget->parentWidget(); at && at != &window_; at = at->parentWidget()) {
      // The scroll view's own edge cuts any part, rightly; a holder that cuts the box is the fault.
      if (at->objectName() == QStringLiteral("qt_scrollarea_viewport")) break;
      rect &= QRect(at->mapTo(&window_, QPoint(0, 0)), at->size());
    }
    return rect;
  }
  void look() {
    auto* box = shown("desktop-session-video-panel");
    if (!box) return;
    // The screen still holds the picture before this one.
    if (keepFirst_ && pictures_ == 1) firstPicture_ = window_.screen()->grabWindow(window_.winId());
    ++pictures_;
    if (heights_.empty() || heights_.back() != box->height()) heights_.push_back(box->height());
    const QRect shownBox = onScreen(box);
    if (shownBox.height() < box->height()) {
      faults_.push_back("the box of " + std::to_string(box->height()) + " px shown " +
                        std::to_string(shownBox.height()) + " px tall");
    }
    for (const char* below : {"desktop-session-map-area", "desktop-session-lap-table"}) {
      if (onScreen(shown(below)).intersects(shownBox)) faults_.push_back(std::string(below) + " over the box");
    }
  }

  QWidget& window_;
  bool keepFirst_ = false;
  QPixmap firstPicture_;
  int pictures_ = 0;
  std::vector<int> heights_;
  std::vector<std::string> faults_;
};

TEST(SessionFootagePageAppTest, TheVideoBoxTakesItsHeightOnceAsThePageOpens) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"});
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

TEST(SessionFootagePageAppTest, ManageWithOneClipHasNoEmptyBandAboveTracks) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"});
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
    ASSERT_TRUE(testing::runLoopUntil([&] {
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
    }, std::chrono::seconds(30)));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(400));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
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
