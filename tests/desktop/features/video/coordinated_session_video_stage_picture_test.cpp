// The stage widget draws its clip's picture through libmpv with the clip's mirroring and quarter turns, in a
// frame of the turned shape. Runs under an X server with Mesa; skipped where Qt has no OpenGL.

#include "desktop/features/video/coordinated_session_video_stage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QOpenGLContext>
#include <QTest>
#include <QToolButton>

#include "core/features/session_video/data/session_video_file_identity_resolver.h"
#include "core/platform/async/completer.h"
#include "core/platform/media/video_media_resource_arbiter.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/video/mpv_player.h"
#include "desktop/features/video/session_video_panel_controller.h"
#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/quadrant_picture.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::runLoopUntil;

class CoordinatedStagePictureTest : public quorvane::testing::MediaClipsTest {};
class CoordinatedStageSurfaceTest : public quorvane::testing::MediaClipsTest {};

// The file's identity as the stage reads it by itself, once `gate` (when given) is completed.
QCoro::Task<std::optional<session_video::SessionVideoFileIdentity>> identityOnceOpen(
    std::shared_ptr<Completer<void>> gate, std::string path) {
  if (gate) co_await gate->future().wait();
  co_return co_await session_video::resolveSessionVideoFileIdentity(std::move(path));
}

TEST_F(CoordinatedStagePictureTest, AMirroredClipTurnedAQuarterShowsUprightInAnUprightFrame) {
  {
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "no OpenGL on this display";
  }
  // Quarters R G over B W; mirrored they read G R over W B, and turned clockwise W G over B R.
  SessionVideoClip clip;
  clip.file = quorvane::testing::quadrantClip(clips());
  clip.groupId = "cam";
  clip.chapterIndex = 1;
  clip.durationMs = 2000;
  clip.sessionEndMs = 2000;
  clip.mirrorImage = true;
  clip.rotationQuarterTurns = 1;

  // Both ways round: the frame is centred, and moves once the footage's shape is known.
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
    FifoVideoMediaResourceArbiter arbiter;
    SessionVideoPanelController controller;
    CoordinatedStageConfig config;
    config.summary.id = "s1";
    config.clips = std::make_shared<const std::vector<SessionVideoClip>>(std::vector<SessionVideoClip>{clip});
    config.stagePlayerCreator = quorvane::testing::silentMpvPlayer;
    config.arbiter = &arbiter;
    config.controller = &controller;
    config.frameHeight = 240;
    auto stage = std::make_unique<CoordinatedSessionVideoStage>(std::move(config));
    stage->setLayoutDirection(direction);
    stage->resize(400, 300);
    stage->show();

    DesktopVideoSurface* surface = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      for (auto* candidate : stage->findChildren<DesktopVideoSurface*>()) {
        if (candidate->framesDrawn() > 0 && candidate->width() > 2) surface = candidate;
      }
      // The frame starts at the fallback shape and takes the footage's once the player knows its size.
      return surface != nullptr && surface->quarterTurns() == 1 && surface->height() > surface->width();
    }, 30s));
    EXPECT_TRUE(surface->mirrored());
    // The picture fills the frame, which takes the turned shape: 9:16 within the 240 px height limit, centred.
    auto* frame = stage->findChild<QWidget*>(QStringLiteral("desktop-video-frame"));
    ASSERT_NE(frame, nullptr);
    runLoopUntil([] { return false; }, 100ms);
    const QRect picture(surface->mapTo(stage.get(), QPoint(0, 0)), surface->size());
    const QRect framed(frame->mapTo(stage.get(), QPoint(0, 0)), frame->size());
    EXPECT_NEAR(picture.width(), 135, 2);
    EXPECT_NEAR(picture.height(), 240, 2);
    EXPECT_NEAR(picture.center().x(), framed.center().x(), 2);
    EXPECT_NEAR(picture.center().x(), stage->width() / 2, 2);
    EXPECT_NEAR(picture.center().y(), framed.center().y(), 2);
    const QImage shown = surface->grabFramebuffer();
    EXPECT_EQ(quorvane::testing::quadrantColours(shown, QRectF(QPointF(0, 0), QSizeF(shown.size()))), "WGBR");

    stage.reset();
    runLoopUntil([] { return false; }, 300ms);
  }
}

// The stage shows its recording with the framing `clipFramingFor` gives and, with an editor, a drag on the
// stage pans the zoomed picture and saves the framing with the recording.
TEST_F(CoordinatedStagePictureTest, TheStoredFramingShowsOnTheStageAndADragThereSavesANewOne) {
  {
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "no OpenGL on this display";
  }
  SessionVideoClip clip;
  clip.file = quorvane::testing::quadrantClip(clips());
  clip.groupId = "cam";
  clip.chapterIndex = 1;
  clip.durationMs = 2000;
  clip.sessionEndMs = 2000;
  std::vector<std::pair<std::string, overlay_layouts::CameraTileFraming>> saves;
  FifoVideoMediaResourceArbiter arbiter;
  SessionVideoPanelController controller;
  CoordinatedStageConfig config;
  config.summary.id = "s1";
  config.clips = std::make_shared<const std::vector<SessionVideoClip>>(std::vector<SessionVideoClip>{clip});
  config.stagePlayerCreator = quorvane::testing::silentMpvPlayer;
  config.arbiter = &arbiter;
  config.controller = &controller;
  config.frameHeight = 240;
  // Zoomed twice and panned half the box right and down: the top-left quarter (red) fills the picture.
  config.clipFramingFor = [&saves](const SessionVideoClip& shown) -> std::optional<SessionVideoStageFraming> {
    SessionVideoTileFramingEditor editor;
    editor.selectedGroupId = shown.groupId;
    editor.saveFraming = [&saves](std::string group, overlay_layouts::CameraTileFraming framing) -> QCoro::Task<bool> {
      saves.emplace_back(std::move(group), framing);
      co_return true;
    };
    return SessionVideoStageFraming{.framing = {0.5, 0.5, 2}, .editor = std::move(editor)};
  };
  auto stage = std::make_unique<CoordinatedSessionVideoStage>(std::move(config));
  stage->resize(400, 300);
  stage->show();

  DesktopVideoSurface* surface = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* candidate : stage->findChildren<DesktopVideoSurface*>()) {
      if (candidate->width() > 2 && candidate->framesDrawn() > 0) surface = candidate;
    }
    return surface != nullptr && stage->findChild<SessionVideoBackgroundFrame*>() != nullptr;
  }, 30s));
  runLoopUntil([] { return false; }, 100ms);
  EXPECT_EQ(surface->pictureFraming(), (overlay_layouts::CameraTileFraming{0.5, 0.5, 2}));
  const QImage shown = surface->grabFramebuffer();
  EXPECT_EQ(quorvane::testing::quadrantColours(shown, QRectF(QPointF(0, 0), QSizeF(shown.size()))), "RRRR");

  // A tenth of the box to the left, dragged on the stage frame away from the play button in its middle.
  auto* frame = stage->findChild<QWidget*>(QStringLiteral("desktop-video-frame"));
  ASSERT_NE(frame, nullptr);
  auto* outline = stage->findChild<SessionVideoBackgroundFrame*>();
  const QRect box = outline->geometry();
  const QPoint from(box.left() + box.width() * 3 / 4, box.top() + box.height() / 4);
  const QPoint to = from - QPoint(box.width() / 10, 0);
  QTest::mousePress(frame, Qt::LeftButton, {}, from);
  QTest::mouseMove(frame, to);
  QTest::mouseRelease(frame, Qt::LeftButton, {}, to);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].first, "cam");
  EXPECT_NEAR(saves[0].second.panX, 0.4, 0.01);
  EXPECT_EQ(saves[0].second.panY, 0.5);
  EXPECT_NEAR(surface->pictureFraming().panX, 0.4, 0.01);

  stage.reset();
  runLoopUntil([] { return false; }, 300ms);
}

// A page that hands the stage a new list of the same clips while the picture shows sends the stage through
// "resolving" and back, and widgets it let go of are deleted at the event loop's next turn, before or after
// the stage is built again. Either way the stage ends with a shown picture inside its frame that draws the clip.
TEST_F(CoordinatedStageSurfaceTest, ClipsHandedAgainWhileThePictureShowsLeaveAPictureThatDrawsWhicheverGoesFirst) {
  {
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "no OpenGL on this display";
  }
  SessionVideoClip clip;
  clip.file = quorvane::testing::quadrantClip(clips());
  clip.groupId = "cam";
  clip.chapterIndex = 1;
  clip.durationMs = 2000;
  clip.sessionEndMs = 2000;

  // Whether the widgets left for deletion go while the clips are read (the stage built again after) or only
  // after the stage was built again.
  enum class Order { stageBuiltBeforeDeletesRun, deletesRunWhileResolving };
  for (const auto order : {Order::stageBuiltBeforeDeletesRun, Order::deletesRunWhileResolving}) {
    SCOPED_TRACE(order == Order::stageBuiltBeforeDeletesRun ? "stage built before deletes run"
                                                            : "deletes run while resolving");
    FifoVideoMediaResourceArbiter arbiter;
    SessionVideoPanelController controller;
    std::shared_ptr<Completer<void>> gate;
    auto configWithNewClipList = [&] {
      CoordinatedStageConfig config;
      config.summary.id = "s1";
      config.clips = std::make_shared<const std::vector<SessionVideoClip>>(std::vector<SessionVideoClip>{clip});
      config.identityResolver = [&gate](std::string path) { return identityOnceOpen(gate, std::move(path)); };
      config.stagePlayerCreator = quorvane::testing::silentMpvPlayer;
      config.arbiter = &arbiter;
      config.controller = &controller;
      config.frameHeight = 240;
      return config;
    };
    auto stage = std::make_unique<CoordinatedSessionVideoStage>(configWithNewClipList());
    stage->resize(400, 300);
    stage->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.get()));

    // A surface of the stage that is shown at a size inside the frame the stage lays out now and drew a frame.
    auto shownPicture = [&]() -> DesktopVideoSurface* {
      auto* item = stage->layout()->count() > 0 ? stage->layout()->itemAt(0) : nullptr;
      auto* frame = item ? item->widget() : nullptr;
      if (!frame || frame->objectName() != QStringLiteral("desktop-video-frame")) return nullptr;
      const QRect framed(frame->mapTo(stage.get(), QPoint(0, 0)), frame->size());
      for (auto* candidate : stage->findChildren<DesktopVideoSurface*>()) {
        const QRect placed(candidate->mapTo(stage.get(), QPoint(0, 0)), candidate->size());
        if (candidate->isVisible() && candidate->width() > 2 && candidate->framesDrawn() > 0 &&
            framed.contains(placed)) {
          return candidate;
        }
      }
      return nullptr;
    };
    ASSERT_TRUE(runLoopUntil([&] { return shownPicture() != nullptr; }, 30s));
    // Given up (another panel took the footage) and started again from its start button, the stage makes its
    // next player while the frame is there: that player's surface lies in the frame.
    quorvane::testing::await(stage->state().release());
    QToolButton* start = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      start = stage->findChild<QToolButton*>(QStringLiteral("desktop-video-start"));
      return start != nullptr && start->isVisible() && start->isEnabled();
    }, 30s));
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(runLoopUntil([&] {
      auto* picture = shownPicture();
      return picture != nullptr && picture->parentWidget()->objectName() == QStringLiteral("desktop-video-frame");
    }, 30s));
    const QPointer<DesktopVideoSurface> before = shownPicture();

    if (order == Order::deletesRunWhileResolving) gate = std::make_shared<Completer<void>>();
    stage->setConfig(configWithNewClipList());
    if (order == Order::deletesRunWhileResolving) {
      EXPECT_TRUE(stage->state().resolving());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      gate->complete();
    }
    ASSERT_FALSE(stage->state().resolving());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The same player shows on: its picture was kept, not made again.
    EXPECT_FALSE(before.isNull());

    DesktopVideoSurface* surface = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (surface = shownPicture()) != nullptr; }, 30s));
    runLoopUntil([] { return false; }, 100ms);
    ASSERT_EQ(surface, shownPicture());
    const QImage shown = surface->grabFramebuffer();
    EXPECT_EQ(quorvane::testing::quadrantColours(shown, QRectF(QPointF(0, 0), QSizeF(shown.size()))), "RGBW");

    stage.reset();
    runLoopUntil([] { return false; }, 300ms);
  }
}

}  // namespace
}  // namespace quorvane::desktop
