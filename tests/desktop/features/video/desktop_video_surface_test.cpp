#include "desktop/features/video/desktop_video_surface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>

#include <vector>

#include "desktop/features/video/mpv_player.h"
#include "tests/support/captured_standard_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/quadrant_picture.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using quorvane::testing::quadrantClip;
using quorvane::testing::quadrantColourName;
using quorvane::testing::quadrantColours;
using quorvane::testing::runLoopUntil;

bool openGlAvailable() {
  QOpenGLContext probe;
  return probe.create();
}

std::unique_ptr<MpvPlayer> silentPlayer() {
  MpvPlayerOptions options;
  options.audioOutput = "pcm";
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  return std::make_unique<MpvPlayer>(options);
}

// Where a picture of width over height `aspect` lies when fitted, centred, into `image`.
QRectF fittedIn(const QImage& image, double aspect) {
  const QSizeF size = QSizeF(aspect, 1.0).scaled(QSizeF(image.size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((image.width() - size.width()) / 2, (image.height() - size.height()) / 2), size);
}

class DesktopVideoSurfaceTest : public quorvane::testing::MediaClipsTest {};

TEST(DesktopVideoPicturePlacementTest, ThePictureFillsItsFittedBoxZoomedAboutItsCentreAndPannedInBoxUnits) {
  const QSizeF square(1000, 1000);
  const QSizeF wide(1920, 1080);
  const QSizeF upright(1080, 1920);  // the same footage turned a quarter
  struct Case {
    const char* what;
    QSizeF area;
    QSizeF picture;
    overlay_layouts::CameraTileFraming framing;
    QRectF box;
    QRectF shown;
  };
  const std::vector<Case> cases{
      {"whole, letterboxed", square, wide, {0, 0, 1}, {0, 218.75, 1000, 562.5}, {0, 218.75, 1000, 562.5}},
      {"zoom 2 about the centre", square, wide, {0, 0, 2}, {0, 218.75, 1000, 562.5}, {-500, -62.5, 2000, 1125}},
      {"panned right by half the box", square, wide, {0.5, 0, 2}, {0, 218.75, 1000, 562.5}, {0, -62.5, 2000, 1125}},
      {"a pan past the edge stops there", square, wide, {0.9, -0.7, 2}, {0, 218.75, 1000, 562.5},
       {0, -343.75, 2000, 1125}},
      {"zoom 8 to a corner", square, wide, {-3.5, -3.5, 8}, {0, 218.75, 1000, 562.5},
       {-7000, -3718.75, 8000, 4500}},
      {"zoom past 8 stays at 8", square, wide, {0, 0, 20}, {0, 218.75, 1000, 562.5}, {-3500, -1750, 8000, 4500}},
      {"turned: pillarboxed, pan up in box heights", square, upright, {0, -1, 3}, {218.75, 0, 562.5, 1000},
       {-343.75, -2000, 1687.5, 3000}},
      {"no picture yet", square, QSizeF(), {0, 0, 2}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto placement = desktopVideoPicturePlacement(c.area, c.picture, c.framing);
    EXPECT_EQ(placement.box, c.box);
    EXPECT_EQ(placement.picture, c.shown);
  }
}

// A surface that cannot draw says nothing of a black picture while there is no picture to miss: the stage's
// first surface often stands where it cannot draw yet and a later one shows the clip.
TEST(DesktopVideoSurfaceLogTest, NoBlackPictureWarningWhileThereIsNoPictureToMiss) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  quorvane::testing::ScopedAppLogging logging;
  auto player = silentPlayer();
  await(player->dispose());  // no libmpv handle left: no render context can be made
  DesktopVideoSurface surface(*player);
  surface.resize(100, 100);
  surface.show();
  ASSERT_TRUE(runLoopUntil([&] { return surface.isValid(); }, 20s));
  (void)surface.grabFramebuffer();
  EXPECT_FALSE(surface.isRendering());
  EXPECT_TRUE(
      logging.recordsOf("desktop.video.playback", "Video cannot be drawn here; the picture stays black.").empty());
}

// Decoding is in software, so a render context loads no hardware interop: nothing probes for CUDA, and FFmpeg
// prints no "Cannot load libcuda.so.1" on standard error each time a stage opens.
TEST(DesktopVideoSurfaceLogTest, ARenderContextProbesNoHardwareOnStandardError) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  testing::CapturedStandardError captured;
  ASSERT_TRUE(captured.capturing());
  bool rendering = false;
  {
    auto player = silentPlayer();
    for (int i = 0; i < 2 && player; ++i) {
      DesktopVideoSurface surface(*player);
      surface.resize(100, 100);
      surface.show();
      rendering = runLoopUntil([&] { return surface.isRendering(); }, 20s);
    }
    await(player->dispose());
  }
  const QByteArray printed = captured.text();
  ASSERT_TRUE(rendering);
  EXPECT_FALSE(printed.contains("libcuda")) << printed.toStdString();
}

// Runs under an X server with Mesa (xvfb-run … env QT_QPA_PLATFORM=xcb); skipped where Qt has no OpenGL.
TEST_F(DesktopVideoSurfaceTest, LibmpvDrawsTheClipIntoATextureOfTheShownSizeAndLetsGoBeforeThePlayer) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  auto player = silentPlayer();
  // Red above, blue below: any drawn pixel says whether the frame arrived, and which way up it came.
  const auto file = clips().make("red_over_blue.mp4",
                                 {"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=30:duration=2", "-vf",
                                  "drawbox=x=0:y=90:w=320:h=90:color=blue:t=fill", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-pix_fmt", "yuv420p"});
  // The surface first, as the session's stage makes it.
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

// A surface that comes after its player opened the clip, or that takes the place of the one drawing it (the
// band rebuilds its tiles), shows the picture where the clip stands, whether or not the clip has sound.
TEST_F(DesktopVideoSurfaceTest, ASurfaceMadeAfterTheClipLoadedOrInPlaceOfAnotherStillShowsThePicture) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  const QStringList picture{"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=30:duration=4"};
  const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:a", "aac"};
  const QStringList redOverBlue{"-vf", "drawbox=x=0:y=90:w=320:h=90:color=blue:t=fill", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  const auto silent = clips().make("red_over_blue_4s.mp4", picture + redOverBlue);
  const auto sounding = clips().make("red_over_blue_4s_sound.mp4", picture + sound + redOverBlue);
  enum class Arrival { afterTheOpen, afterTheFirstWent, whileTheFirstStillDraws };
  struct Case {
    const char* what;
    std::filesystem::path file;
    Arrival arrival;
  };
  const std::vector<Case> cases{
      {"no sound, made after the open", silent, Arrival::afterTheOpen},
      {"sound, made after the open", sounding, Arrival::afterTheOpen},
      {"no sound, in place of a surface gone", silent, Arrival::afterTheFirstWent},
      {"sound, in place of a surface gone", sounding, Arrival::afterTheFirstWent},
      {"no sound, taking over from a surface still there", silent, Arrival::whileTheFirstStillDraws},
  };
  const auto makeSurface = [](MpvPlayer& player) {
    auto surface = std::make_unique<DesktopVideoSurface>(player);
    surface->resize(160, 90);
    surface->show();
    return surface;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto player = silentPlayer();
    std::unique_ptr<DesktopVideoSurface> first;
    if (c.arrival != Arrival::afterTheOpen) {
      first = makeSurface(*player);
      ASSERT_TRUE(runLoopUntil([&] { return first->isRendering(); }, 20s));
    }
    await(player->open(c.file));
    await(player->seek(1500ms));
    if (first) ASSERT_TRUE(runLoopUntil([&] { return first->framesDrawn() > 0; }, 20s));
    if (c.arrival == Arrival::afterTheFirstWent) {
      first.reset();
      quorvane::testing::drainEvents();
    }
    auto second = makeSurface(*player);
    ASSERT_TRUE(runLoopUntil([&] { return second->isRendering(); }, 20s));
    if (first) {
      EXPECT_FALSE(first->isRendering());
      first.reset();
    }
    // Red above blue: the first frames drawn may come before the picture does.
    const auto pictureShown = [&] {
      if (second->framesDrawn() == 0) return false;
      const QImage shown = second->grabFramebuffer();
      const QColor upper = shown.pixelColor(shown.width() / 2, shown.height() / 4);
      const QColor lower = shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4);
      return upper.red() > 180 && upper.blue() < 80 && lower.blue() > 180 && lower.red() < 80;
    };
    EXPECT_TRUE(runLoopUntil(pictureShown, 20s));
    // The clip stays open where it stood, paused, without an error.
    EXPECT_FALSE(player->state().hasError);
    EXPECT_FALSE(player->state().isPlaying);
    EXPECT_NEAR(std::chrono::duration<double>(player->state().position).count(), 1.5, 0.1);
    await(player->dispose());
    player.reset();
    second.reset();
    quorvane::testing::drainEvents();
  }
}

// Two surfaces of one player (the stage's first one and a later one, a tile and the tile rebuilt in its place):
// the newest one shown draws the picture whichever painted first, and when it is hidden or goes the other one
// takes the picture back and shows it.
TEST_F(DesktopVideoSurfaceTest, TheNewestShownSurfaceOfAPlayerDrawsItAndTheOtherTakesOverWhenItIsHiddenOrGoes) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  const auto file = clips().make("red_over_blue_4s.mp4",
                                 {"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=30:duration=4", "-vf",
                                  "drawbox=x=0:y=90:w=320:h=90:color=blue:t=fill", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-pix_fmt", "yuv420p"});
  auto player = silentPlayer();
  auto older = std::make_unique<DesktopVideoSurface>(*player);
  auto newer = std::make_unique<DesktopVideoSurface>(*player);
  for (auto* surface : {older.get(), newer.get()}) surface->resize(160, 90);
  const auto showsThePicture = [](DesktopVideoSurface& surface) {
    if (!surface.isRendering() || surface.framesDrawn() == 0) return false;
    const QImage shown = surface.grabFramebuffer();
    const QColor upper = shown.pixelColor(shown.width() / 2, shown.height() / 4);
    const QColor lower = shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4);
    return upper.red() > 180 && upper.blue() < 80 && lower.blue() > 180 && lower.red() < 80;
  };
  // The newer one paints first and draws the clip.
  newer->show();
  ASSERT_TRUE(runLoopUntil([&] { return newer->isRendering(); }, 20s));
  await(player->open(file));
  await(player->seek(1500ms));
  ASSERT_TRUE(runLoopUntil([&] { return showsThePicture(*newer); }, 20s));

  enum class Step { showTheOlder, hideTheNewer, showTheNewerAgain, deleteTheNewer };
  struct Case {
    const char* what;
    Step step;
    bool newerDraws;
  };
  const std::vector<Case> steps{
      {"the older one paints after the newer one", Step::showTheOlder, true},
      {"the one drawing is hidden", Step::hideTheNewer, false},
      {"it is shown again", Step::showTheNewerAgain, true},
      {"the one drawing goes", Step::deleteTheNewer, false},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    switch (c.step) {
      case Step::showTheOlder:
        older->show();
        ASSERT_TRUE(runLoopUntil([&] { return older->isValid(); }, 20s));
        break;
      case Step::hideTheNewer:
        newer->hide();
        break;
      case Step::showTheNewerAgain:
        newer->show();
        break;
      case Step::deleteTheNewer:
        newer.reset();
        break;
    }
    DesktopVideoSurface& drawing = c.newerDraws ? *newer : *older;
    EXPECT_TRUE(runLoopUntil([&] { return showsThePicture(drawing); }, 20s));
    // One render context per player: the other surface paints black.
    if (newer && newer->isVisible()) {
      quorvane::testing::drainEvents();
      EXPECT_NE(newer->isRendering(), older->isRendering());
    }
  }
  // Moving the picture between surfaces kept the clip where it stood, paused, without an error.
  EXPECT_FALSE(player->state().hasError);
  EXPECT_FALSE(player->state().isPlaying);
  EXPECT_NEAR(std::chrono::duration<double>(player->state().position).count(), 1.5, 0.1);
  await(player->dispose());
  player.reset();
  older.reset();
  quorvane::testing::drainEvents();
}

TEST_F(DesktopVideoSurfaceTest, TheClipIsMirroredThenTurnedOnTopOfTheRotationItsFileCarries) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  // Quarters of the file: R G over B W. The second file's display matrix turns it a quarter counter-clockwise
  // (G W over R B, as ffmpeg itself shows it when it applies the matrix); the clip's turn comes on top.
  const auto plain = quadrantClip(clips());
  const auto rotated = quorvane::testing::quadrantClipTurnedByItsFile(clips());
  struct Case {
    bool mirror;
    int quarterTurns;
    bool portrait;          // the shown picture stands upright (taller than wide)
    const char* quarters;   // top left, top right, bottom left, bottom right
  };
  const std::vector<std::pair<std::filesystem::path, std::vector<Case>>> files{
      {plain,
       {{false, 0, false, "RGBW"},
        {true, 0, false, "GRWB"},
        {false, 1, true, "BRWG"},
        {true, 1, true, "WGBR"},
        {false, 2, false, "WBGR"},
        {false, 3, true, "GWRB"},
        {true, 3, true, "RBGW"},
        {false, -1, true, "GWRB"}}},
      {rotated,
       {{false, 0, true, "GWRB"},
        {false, 1, false, "RGBW"},
        {true, 0, true, "WGBR"}}},
  };
  for (const auto& [file, cases] : files) {
    auto player = silentPlayer();
    DesktopVideoSurface surface(*player);
    surface.resize(240, 160);
    surface.show();
    ASSERT_TRUE(runLoopUntil([&] { return surface.isRendering(); }, 20s));
    await(player->open(file));
    ASSERT_TRUE(runLoopUntil([&] { return surface.framesDrawn() > 0; }, 20s));
    for (const auto& row : cases) {
      SCOPED_TRACE(file.filename().string() + " mirror " + std::to_string(row.mirror) + " turns " +
                   std::to_string(row.quarterTurns));
      surface.setPictureTransform(row.mirror, row.quarterTurns);
      const int drawn = surface.framesDrawn();
      const QImage shown = surface.grabFramebuffer();
      EXPECT_GT(surface.framesDrawn(), drawn);
      const QRectF picture = fittedIn(shown, row.portrait ? 9.0 / 16.0 : 16.0 / 9.0);
      EXPECT_EQ(quadrantColours(shown, picture), row.quarters);
      // Black beside (or above) the picture: it keeps its turned shape instead of filling the widget.
      const QPointF aside = row.portrait ? QPointF(picture.left() / 2, shown.height() / 2.0)
                                         : QPointF(shown.width() / 2.0, picture.top() / 2);
      EXPECT_EQ(quadrantColourName(shown.pixelColor(aside.toPoint())), 'K');
      // The texture holds the picture before its turn, as libmpv gives it.
      EXPECT_EQ(surface.textureSize().width() > surface.textureSize().height(),
                (row.portrait == (row.quarterTurns % 2 != 0)));
    }
    await(player->dispose());
    player.reset();
    quorvane::testing::drainEvents();
  }
}

TEST_F(DesktopVideoSurfaceTest, AFramedClipShowsTheChosenPartInItsBoxAfterItIsMirroredAndTurned) {
  if (!openGlAvailable()) GTEST_SKIP() << "no OpenGL on this display";
  // Quarters R G over B W. At zoom 2 a pan of half the box towards a corner fills the box with the quarter
  // opposite it; the framing acts on the picture as shown, after its mirror and turn.
  struct Case {
    bool mirror;
    int quarterTurns;
    overlay_layouts::CameraTileFraming framing;
    const char* quarters;
  };
  const std::vector<Case> cases{
      {false, 0, {0.5, 0.5, 2}, "RRRR"},
      {false, 0, {-0.5, -0.5, 2}, "WWWW"},
      {false, 0, {0.5, -0.5, 2}, "BBBB"},
      {false, 0, {0.9, 0.9, 2}, "RRRR"},  // held at the edge: the box never shows black
      {true, 0, {0.5, 0.5, 2}, "GGGG"},
      {false, 2, {0.5, 0.5, 2}, "WWWW"},
      {false, 0, {0, 0, 1}, "RGBW"},
  };
  auto player = silentPlayer();
  DesktopVideoSurface surface(*player);
  surface.resize(240, 160);
  surface.show();
  ASSERT_TRUE(runLoopUntil([&] { return surface.isRendering(); }, 20s));
  await(player->open(quadrantClip(clips())));
  ASSERT_TRUE(runLoopUntil([&] { return surface.framesDrawn() > 0; }, 20s));
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.mirror) + " " + std::to_string(row.quarterTurns) + " pan " +
                 std::to_string(row.framing.panX) + "," + std::to_string(row.framing.panY));
    surface.setPictureTransform(row.mirror, row.quarterTurns);
    surface.setPictureFraming(row.framing);
    EXPECT_EQ(surface.pictureFraming(), row.framing);
    const QImage shown = surface.grabFramebuffer();
    const QRectF box = fittedIn(shown, 16.0 / 9.0);
    EXPECT_EQ(quadrantColours(shown, box), row.quarters);
    // Cut at the box: the letterbox above it stays black.
    EXPECT_EQ(quadrantColourName(shown.pixelColor(shown.width() / 2, static_cast<int>(box.top() / 2))), 'K');
  }
  await(player->dispose());
  player.reset();
  quorvane::testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::desktop
