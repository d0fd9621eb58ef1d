// The session page's stage and track map card in the real application on a real display, as a driver uses
// them while a clip plays: a click on the video bar seeks to the clicked place, the map card opens on the whole
// route and its car follows the video, and the overlay's dials stay where they belong when the page is scrolled.
// It needs an X display with OpenGL and skips on the offscreen platform; ctest runs it with the footage display
// tests under their own Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
//     build/bin/desktop_tests --gtest_filter='SessionStagePlaybackAppTest*'
// With QUORVANE_SCREENSHOT_DIR set it also saves the playing stage (scrolled and not) and the map card in
// English and Arabic.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/features/track_map/session_route_map.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/shell/desktop_shell.h"
#include "overlay/previews/session_video_overlay_preview.h"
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

template <typename T>
T* shown(QWidget* within, const char* name) {
  for (auto* widget : within->findChildren<T*>(QString::fromLatin1(name))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// The bar's x for a fraction of its length, from the style's own groove and handle.
int scrubberXAt(QSlider* slider, double fraction) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
  const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  return groove.x() + handle.width() / 2 + static_cast<int>((groove.width() - handle.width()) * fraction);
}

std::int64_t wholeMs(std::chrono::microseconds d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

TEST(SessionStagePlaybackAppTest, AClickOnTheBarSeeksThereAndTheMapCardShowsTheRouteWithTheCarOfTheVideo) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=40", "-c:v",
                                                "libx264", "-pix_fmt", "yuv420p"});

  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();

  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
  auto* state = opened.state;
  auto* surface = opened.surface;

  // The map card opens on the whole route at its laid-out size, not on a corner of it.
  SessionTrackMapCard* card = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    card = shown<SessionTrackMapCard>(&app.view(), "desktop-session-track-map");
    return card && card->routeMap() && card->routeMap()->map()->camera() && !card->showsNoRouteNotice();
  }));
  auto* map = card->routeMap()->map();
  testing::drainEvents();
  ASSERT_TRUE(map->fitZoom().has_value());
  EXPECT_TRUE(map->showsFit());
  EXPECT_NEAR(map->camera()->zoom, *map->fitZoom(), 0.01);
  // Every outline point is inside the view.
  const auto projection = map->projection();
  for (const auto& point : *card->outline()) {
    const QPointF at = projection.project(point);
    EXPECT_TRUE(QRectF(map->rect()).adjusted(-1, -1, 1, 1).contains(at)) << at.x() << "," << at.y();
  }

  // A click at three quarters of the bar seeks there (a page step would have moved 10 ms).
  auto* scrubber = shown<QSlider>(&app.view(), "session-video-scrubber");
  ASSERT_NE(scrubber, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] { return scrubber->isEnabled() && scrubber->maximum() > 30'000; }));
  const auto& playhead = state->panelController().playhead();
  const std::int64_t length = wholeMs(playhead.value().fileDuration);
  const auto carBefore = card->car();
  QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubberXAt(scrubber, 0.75), scrubber->height() / 2));
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return std::abs(wholeMs(playhead.value().filePosition) - length * 3 / 4) < 1'500;
  })) << "the playhead stayed at " << wholeMs(playhead.value().filePosition) << " ms of " << length;

  // The card's car is the GPS sample under the new playhead.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto& car = card->car();
    return car && std::abs(car->elapsedMs() - wholeMs(playhead.value().telemetry)) < 200;
  }));
  ASSERT_TRUE(carBefore.has_value());
  const auto& carAfter = *card->car();
  ASSERT_TRUE(carBefore->latitude() && carAfter.latitude());
  EXPECT_GT(gps::haversineMetres(*carBefore->latitude(), *carBefore->longitude(), *carAfter.latitude(),
                                 *carAfter.longitude()),
            20);

  // Play; then scroll the page so that the stage is partly above the view.
  QAbstractButton* play = shown<QAbstractButton>(&app.view(), "session-video-play-pause");
  ASSERT_NE(play, nullptr);
  play->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return state->panelController().lifecycle().value().isPlaying; }));
  video_overlay::SessionVideoOverlayPreview* overlay = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    overlay = shown<video_overlay::SessionVideoOverlayPreview>(&app.view(), "desktop-session-video-overlay");
    return overlay && overlay->frameHolder()->frame();
  }));
  auto* scroll = shown<QScrollArea>(&app.view(), "desktop-session-review-scroll");
  ASSERT_NE(scroll, nullptr);

  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  const auto shoot = [&](const QString& name) {
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(800));
    QPixmap shot = app.view().screen()->grabWindow(app.view().winId());
    if (shot.isNull()) shot = app.view().grab();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
  };
  const auto shootCard = [&](const QString& name) {
    if (folder.isEmpty()) return;
    auto* shownCard = shown<SessionTrackMapCard>(&app.view(), "desktop-session-track-map");
    if (!shownCard) return;
    scroll->ensureWidgetVisible(shownCard);
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    const QPoint at = shownCard->mapTo(&app.view(), QPoint(0, 0));
    QPixmap shot = app.view().screen()->grabWindow(app.view().winId(), at.x(), at.y(), shownCard->width(),
                                                   shownCard->height());
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
    scroll->verticalScrollBar()->setValue(0);
  };
  const auto scrolled = [&](bool partly) {
    auto* bar = scroll->verticalScrollBar();
    bar->setValue(partly ? std::min(bar->maximum(), overlay->height() / 3) : 0);
    testing::drainEvents();
  };
  scrolled(false);
  shoot(QStringLiteral("session_stage_playing_en"));
  scrolled(true);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the review column does not scroll at this size";
  shoot(QStringLiteral("session_stage_playing_scrolled_en"));
  scrolled(false);
  shootCard(QStringLiteral("session_track_map_en"));

  // The page builds its frame again in Arabic: the English frame's scroll area is hidden, then goes.
  QPointer<QScrollArea> english(scroll);
  await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  ASSERT_TRUE(testing::runLoopUntil([&] {
    overlay = shown<video_overlay::SessionVideoOverlayPreview>(&app.view(), "desktop-session-video-overlay");
    scroll = shown<QScrollArea>(&app.view(), "desktop-session-review-scroll");
    return overlay && overlay->frameHolder()->frame() && scroll && scroll != english;
  }));
  if (!state->panelController().lifecycle().value().isPlaying) {
    if (auto* again = shown<QAbstractButton>(&app.view(), "session-video-play-pause")) again->click();
  }
  scrolled(false);
  shoot(QStringLiteral("session_stage_playing_ar"));
  scrolled(true);
  shoot(QStringLiteral("session_stage_playing_scrolled_ar"));
  scrolled(false);
  shootCard(QStringLiteral("session_track_map_ar"));
  await(services->sessionLibrary->close());
}

// A clip that runs on after the session's recorded data: past the data the overlay's readings read "--" and
// its mini-map shows no car, where before the end the car stands on the route.
TEST(SessionStagePlaybackAppTest, PastTheRecordedDataTheOverlaysMapShowsNoCar) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  testing::MediaClips clips;
  const DateTime sessionStart = DateTime::local(2026, 8, 1, 9, 5).toUtc();
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=240",
                                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                                "-metadata",
                                                QStringLiteral("creation_time=") +
                                                    QString::fromStdString(sessionStart.toIso8601String())});
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
  auto* state = opened.state;
  const auto& source = state->viewModel()->frameSource();
  ASSERT_TRUE(source);
  const auto dataEndMs = source->recordedDataEndMs();
  ASSERT_TRUE(dataEndMs);

  auto* scrubber = shown<QSlider>(&app.view(), "session-video-scrubber");
  ASSERT_NE(scrubber, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] { return scrubber->isEnabled() && scrubber->maximum() > 200'000; }));
  const auto& playhead = state->panelController().playhead();
  const std::int64_t length = wholeMs(playhead.value().fileDuration);
  ASSERT_GT(length, *dataEndMs + 20'000) << "the clip must outlast the data";
  video_overlay::SessionVideoOverlayPreview* overlay = nullptr;
  // The car's dot on the mini-map, whose widget the default layout puts at the right, under the watermark (which
  // has the dot's colour too): its pixels within the map's box.
  const auto carPixels = [&] {
    const QImage picture = overlay->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    std::int64_t count = 0;
    for (int y = picture.height() / 10; y < picture.height() * 4 / 10; ++y) {
      for (int x = picture.width() * 83 / 100; x < picture.width(); ++x) {
        if ((picture.pixel(x, y) & 0xFFFFFF) == 0x2DD4BF) ++count;
      }
    }
    return count;
  };
  // Seeks the video to `ms` (the clip starts with the session) and waits for the overlay's frame of it.
  const auto seekTo = [&](std::int64_t ms) {
    QTest::mouseClick(scrubber, Qt::LeftButton, {},
                      QPoint(scrubberXAt(scrubber, static_cast<double>(ms) / static_cast<double>(length)),
                             scrubber->height() / 2));
    ASSERT_TRUE(testing::runLoopUntil([&] {
      overlay = shown<video_overlay::SessionVideoOverlayPreview>(&app.view(), "desktop-session-video-overlay");
      const auto& frame = overlay ? overlay->frameHolder()->frame() : nullptr;
      return frame && std::abs(frame->telemetryMs - ms) < 2'000;
    }, std::chrono::seconds(30))) << "the overlay never showed " << ms << " ms";
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  };

  ASSERT_NO_FATAL_FAILURE(seekTo(*dataEndMs - 6'000));
  EXPECT_NE(overlay->frameHolder()->frame()->speed.substr(overlay->frameHolder()->frame()->speed.size() - 2), "--");
  EXPECT_GT(carPixels(), 0) << "no car on the mini-map within the data";

  ASSERT_NO_FATAL_FAILURE(seekTo(*dataEndMs + 10'000));
  ASSERT_GT(overlay->frameHolder()->frame()->telemetryMs, *dataEndMs);
  const std::string speed = overlay->frameHolder()->frame()->speed;
  EXPECT_EQ(speed.substr(speed.size() - 2), "--") << speed;
  EXPECT_EQ(carPixels(), 0) << "the mini-map holds the car where the data ended";
  await(app.services().sessionLibrary->close());
}

}  // namespace
}  // namespace quorvane::desktop
