// A session page with one camera clip, in the real window. While the footage loads, as the clip is added and
// when the page is opened again, the telemetry overlay waits for the clip's own time: no paint of it shows the
// session's first moment over the clip. In Manage,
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
