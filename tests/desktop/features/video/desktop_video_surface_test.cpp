#include "desktop/features/video/desktop_video_surface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>

#include "desktop/features/video/mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

bool openGlAvailable() {
  QOpenGLContext probe;
  return probe.create();
}

class DesktopVideoSurfaceTest : public quorvane::testing::MediaClipsTest {};

// Runs under an X server with Mesa (xvfb-run … env QT_QPA_PLATFORM=xcb); skipped where Qt has no OpenGL.
TEST_F(DesktopVideoSurfaceTest, LibmpvDrawsTheClipIntoATextureOfTheShownSizeAndLetsGoBeforeThePlayer) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  MpvPlayerOptions options;
  options.audioOutput = "pcm";
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  auto player = std::make_unique<MpvPlayer>(options);
  // Red above, blue below: any drawn pixel says whether the frame arrived, and which way up it came.
  const auto file = clips().make("red_over_blue.mp4",
                                 {"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=30:duration=2", "-vf",
                                  "drawbox=x=0:y=90:w=320:h=90:color=blue:t=fill", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-pix_fmt", "yuv420p"});
  // libmpv's video output needs the render context before a clip loads.
  DesktopVideoSurface surface(*player);
  surface.resize(100, 100);
  surface.show();
  ASSERT_TRUE(runLoopUntil([&] { return surface.isRendering(); }, 20s));
  await(player->open(file));
  ASSERT_TRUE(runLoopUntil([&] { return surface.framesDrawn() > 0; }, 20s));
  // Twice the shown scale (100 px wide for 320) in 1/64 steps, the shape kept, never above the native size.
  EXPECT_LE(surface.textureSize().width(), 320);
  EXPECT_GE(surface.textureSize().width(), 200 * surface.devicePixelRatioF());
  const QImage shown = surface.grabFramebuffer();
  const QColor upper = shown.pixelColor(shown.width() / 2, shown.height() * 2 / 5);
  const QColor lower = shown.pixelColor(shown.width() / 2, shown.height() * 3 / 5);
  EXPECT_GT(upper.red(), 180);
  EXPECT_LT(upper.blue(), 80);
  EXPECT_GT(lower.blue(), 180);
  EXPECT_LT(lower.red(), 80);
  // Letterboxed: a 16:9 picture in a square leaves black above it.
  EXPECT_LT(shown.pixelColor(shown.width() / 2, 2).red(), 40);

  await(player->dispose());
  EXPECT_FALSE(surface.isRendering());
  player.reset();
  surface.update();
  quorvane::testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::desktop
