// The session video panel's stage over a real libmpv player when the panel loads its footage again: the stage
// it drops goes in a later turn of the event loop, and the one it makes meanwhile must not wait for that turn
// to open the clip and draw it. It needs an X display with OpenGL (desktop_footage_display_tests runs it under
// Xvfb); the offscreen platform cannot show the picture's widget.

#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <filesystem>

#include "core/platform/media/video_media_resource_arbiter.h"
#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/features/video/session_video_panel.h"
#include "desktop/features/video/session_video_panel_controller.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/scripted_clip_resolver.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using Phase = session_video::SessionVideoStagePhase;

// Keeps the deletion its object was given from happening (the deferred delete is swallowed), as a loaded
// machine or a nested event loop puts it off: the object stays until the test deletes it.
class DeletionHold final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return event->type() == QEvent::DeferredDelete || QObject::eventFilter(watched, event);
  }
};

Phase phaseOf(CoordinatedSessionVideoStage* stage) { return stage->state().coordinator().lifecycle().value().phase; }

TEST(SessionVideoPanelStageTest, FootageLoadedAgainOpensOnTheNewStageWhileTheDroppedOneStillWaitsToGo) {
  if (!testing::hasOpenGlDisplay()) {
    GTEST_SKIP() << "needs an X display with OpenGL; the platform is " << QGuiApplication::platformName().toStdString();
  }
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "GX010001.MP4";
  testing::makeGeneratedVideoClip(file, {.withAudio = false});
  auto resolver = std::make_shared<testing::ScriptedResolver>();
  resolver->answers = {testing::managedClipResolution(file)};

  // The stage's one foreground player: a stage holds it until it closes, and the next one waits its turn.
  FifoVideoMediaResourceArbiter arbiter;
  SessionVideoPanelController controller;
  SessionVideoPanelInputs inputs;
  inputs.model.summary.id = "s1";
  inputs.model.clipResolver = resolver;
  inputs.model.onDelete = [](SessionRecordingSummary) -> QCoro::Task<void> { co_return; };
  inputs.model.controller = &controller;
  inputs.frameHeight = 240;
  inputs.stage.stagePlayerCreator = testing::silentMpvPlayer;
  inputs.stage.arbiter = &arbiter;
  QWidget window;
  window.resize(640, 480);
  auto* panel = new SessionVideoPanel(std::move(inputs), &window);
  panel->resize(640, 480);
  window.show();
  ASSERT_TRUE(testing::runLoopUntil([&] { return panel->stage() && phaseOf(panel->stage()) == Phase::ready; }, 30s));

  QPointer<CoordinatedSessionVideoStage> dropped = panel->stage();
  DeletionHold hold;
  dropped->installEventFilter(&hold);
  testing::await(controller.reload());
  ASSERT_TRUE(testing::runLoopUntil([&] { return panel->stage() && panel->stage() != dropped; }, 30s));
  ASSERT_TRUE(dropped) << "the dropped stage went before the new one could be watched";

  auto* next = panel->stage();
  const bool opened = testing::runLoopUntil([&] { return panel->stage() == next && phaseOf(next) == Phase::ready; }, 30s);
  EXPECT_TRUE(opened) << "the new stage stayed " << session_video::sessionVideoStagePhaseName(phaseOf(next))
                      << " behind the dropped one, which has "
                      << (dropped->state().isAttached() ? "not closed" : "closed");
  EXPECT_FALSE(dropped->state().isAttached());
  // The clip's picture on the new stage.
  const bool drawn = testing::runLoopUntil([&] {
    for (auto* surface : next->findChildren<DesktopVideoSurface*>()) {
      if (surface->isVisible() && surface->width() > 100 && surface->isRendering() && surface->framesDrawn() > 0) return true;
    }
    return false;
  }, 30s);
  EXPECT_TRUE(drawn) << "no surface of the new stage drew the clip";

  dropped->removeEventFilter(&hold);
  delete dropped.data();
  delete panel;
  testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::desktop
