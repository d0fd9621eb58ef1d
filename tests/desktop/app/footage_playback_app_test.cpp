// A logger session's footage in the real application on a real display, as a driver meets it: a generated
// session is imported, a clip made by the ffmpeg command line is added to it, and Review plays the clip
// under the telemetry overlay. It needs an X display with OpenGL (software rendering counts) and skips on the
// offscreen platform; ctest runs it under its own Xvfb with llvmpipe and no sound device:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
//     build/bin/desktop_tests --gtest_filter='FootagePlaybackAppTest*'
// With QUORVANE_SCREENSHOT_DIR set it also saves Review with the footage in English and Arabic.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/shell/desktop_shell.h"
#include "overlay/previews/session_video_overlay_preview.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/lit_picture.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/session_clip_in_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

using testing::await;

using testing::litShare;

// The share of pixels that differ between two pictures of one size.
double changedShare(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return 0;
  std::int64_t changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
    }
  }
  return static_cast<double>(changed) / (static_cast<double>(a.width()) * a.height());
}

template <typename T>
T* shown(QWidget* within, const char* name) {
  for (auto* widget : within->findChildren<T*>(QString::fromLatin1(name))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST(FootagePlaybackAppTest, AClipOfALoggerSessionPlaysUnderTheOverlayAndASeekMovesTheCar) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  // 40 s of moving test picture with sound: the machine has no sound device, which must not stop the picture.
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=40", "-f",
                                                "lavfi", "-i", "sine=frequency=440:duration=40", "-c:v", "libx264",
                                                "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});

  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();

  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
  auto* controller = opened.controller;
  auto* state = opened.state;

  // The stage opens the clip paused and draws its first picture.
  auto* surface = opened.surface;
  // No retry offered, nothing failed.
  EXPECT_EQ(shown<QWidget>(&app.view(), "desktop-video-retry"), nullptr);

  // Play from the transport row under the picture.
  QAbstractButton* play = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (play = shown<QAbstractButton>(&app.view(), "session-video-play-pause")); }));
  play->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return state->panelController().lifecycle().value().isPlaying; }));
  const auto drawnBefore = surface->framesDrawn();
  ASSERT_TRUE(testing::runLoopUntil([&] { return surface->framesDrawn() > drawnBefore + 3; }));
  const QImage first = surface->grabFramebuffer();
  const auto drawnAtFirst = surface->framesDrawn();
  ASSERT_TRUE(testing::runLoopUntil([&] { return surface->framesDrawn() > drawnAtFirst + 10; }));
  const QImage second = surface->grabFramebuffer();
  EXPECT_GT(litShare(first), 0.3);
  EXPECT_GT(litShare(second), 0.3);
  EXPECT_GT(changedShare(first, second), 0.01);

  // The overlay lies over the picture and follows the playhead.
  video_overlay::SessionVideoOverlayPreview* overlay = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    overlay = shown<video_overlay::SessionVideoOverlayPreview>(&app.view(), "desktop-session-video-overlay");
    return overlay && overlay->frameHolder()->frame();
  }));
  EXPECT_FALSE(overlay->painters().empty());
  const QRect picture(surface->mapTo(&app.view(), QPoint(0, 0)), surface->size());
  const QRect over(overlay->mapTo(&app.view(), QPoint(0, 0)), overlay->size());
  EXPECT_TRUE(over.contains(picture.center()));
  EXPECT_TRUE(over.intersects(picture));

  // A seek into the second lap moves the car on the overlay's map.
  auto source = state->viewModel()->frameSource();
  const auto carAt = [&](std::int64_t ms) { return source->routePositionAt(ms); };
  const auto beforeMs = overlay->frameHolder()->frame()->telemetryMs;
  const auto& laps = state->session().laps;
  const auto timed = std::find_if(laps.begin(), laps.end(), [](const auto& l) { return l.type == SessionLapType::timed; });
  ASSERT_NE(timed, laps.end());
  const std::int64_t target = std::min<std::int64_t>(timed->startedAtMs + timed->durationMs / 2, 35'000);
  controller->seekTelemetry(target, true);
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto& frame = overlay->frameHolder()->frame();
    return frame && std::abs(frame->telemetryMs - target) < 1'000;
  }));
  const auto from = carAt(beforeMs);
  const auto to = carAt(overlay->frameHolder()->frame()->telemetryMs);
  ASSERT_TRUE(from && to);
  EXPECT_GT(gps::haversineMetres(from->latitude, from->longitude, to->latitude, to->longitude), 20);

  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    const auto shoot = [&](const QString& name) {
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(800));
      QPixmap shot = app.view().screen()->grabWindow(app.view().winId());
      if (shot.isNull()) shot = app.view().grab();
      ASSERT_TRUE(shot.save(folder + QStringLiteral("/review_footage_overlay_%1.png").arg(name)));
    };
    shoot(QStringLiteral("en"));
    await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      auto* o = shown<video_overlay::SessionVideoOverlayPreview>(&app.view(), "desktop-session-video-overlay");
      return o && o->frameHolder()->frame();
    }));
    shoot(QStringLiteral("ar"));
  }
  await(services->sessionLibrary->close());
}

}  // namespace
}  // namespace quorvane::desktop
