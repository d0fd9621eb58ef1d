/*
 * Runs the session video adapters against a real mpv player without a window, using generated
 * clips. One test takes a two-file composition from initialize through a seek to its end; the
 * other opens a single file and then a missing one. Failures are expected in the adapter's state,
 * not as exceptions.
 */
#include "desktop/features/video/desktop_session_video_player_adapter.h"

#include <gtest/gtest.h>

#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

class DesktopSessionVideoPlayerAdapterTest : public quorvane::testing::MediaClipsTest {
 protected:
  // Needs an existing file, because file_size throws otherwise; the missing file's identity is
  // therefore written by hand.
  static session_video::SessionVideoFileIdentity identity(const std::filesystem::path& file) {
    return {file.string(), static_cast<std::int64_t>(std::filesystem::file_size(file)), 0};
  }
};

TEST_F(DesktopSessionVideoPlayerAdapterTest, ACompositionPlaysItsWindowsAsOneMediumUpToItsEnd) {
  const auto first = clips().videoWithAudio();
  const auto second = clips().videoWithoutAudio();
  // Each window takes 0 to 2000 ms of its file, and the second starts at 2000 on the common
  // timeline, hence the 4 s duration below.
  session_video::SessionVideoStageComposition composition(
      "stage", {{identity(first), 0, 2000, 0}, {identity(second), 0, 2000, 2000}});
  auto adapter = desktopSessionVideoCompositionPlayerFactory(quorvane::testing::headlessMpvPlayer)(composition);
  int changes = 0;
  adapter->addListener([&] { ++changes; });
  EXPECT_TRUE(adapter->diagnosticFormatFields().empty());
  await(adapter->initialize());
  EXPECT_TRUE(adapter->isInitialized());
  EXPECT_FALSE(adapter->hasError());
  EXPECT_GT(changes, 0);
  EXPECT_NEAR(std::chrono::duration<double>(adapter->duration()).count(), 4.0, 0.2);
  // The format may become known only after initialize has finished, so it is waited for.
  ASSERT_TRUE(runLoopUntil([&] { return !adapter->diagnosticFormatFields().empty(); }));
  const auto fields = adapter->diagnosticFormatFields();
  ASSERT_NE(fields.find("widthPx"), nullptr);
  EXPECT_EQ(*fields.find("widthPx")->getIf<std::int64_t>(), 320);
  EXPECT_EQ(adapter->renderSurface(), adapter->renderSurface());

  auto* rate = dynamic_cast<playback::SessionVideoPlayerRate*>(adapter.get());
  ASSERT_NE(rate, nullptr);
  await(rate->setPlaybackSpeed(2.0));
  await(adapter->setVolume(7.0));  // clamped to the full level
  // Leaves 0.4 s of the 4 s, about 0.2 s at double speed, so the end comes soon after play.
  await(adapter->seekTo(3'600ms));
  EXPECT_FALSE(adapter->isCompleted());
  await(adapter->play());
  // An error ends the wait too, so a failed playback is told apart at the next line instead of
  // running into the timeout.
  ASSERT_TRUE(runLoopUntil([&] { return adapter->isCompleted() || adapter->hasError(); }));
  EXPECT_FALSE(adapter->hasError());
  await(adapter->dispose());
}

TEST_F(DesktopSessionVideoPlayerAdapterTest, AFileThatCannotBeReadFailsWithoutThrowing) {
  auto adapter = desktopSessionVideoPlayerFactory(quorvane::testing::headlessMpvPlayer)(identity(clips().videoWithAudio()));
  await(adapter->initialize());
  EXPECT_TRUE(adapter->isInitialized());
  await(adapter->dispose());

  session_video::SessionVideoFileIdentity missing{(clips().folder() / "gone.mp4").string(), 1, 0};
  auto broken = desktopSessionVideoPlayerFactory(quorvane::testing::headlessMpvPlayer)(missing);
  // The await returns normally even though the open failed.
  await(broken->initialize());
  EXPECT_TRUE(broken->hasError());
  EXPECT_FALSE(broken->isInitialized());
}

}  // namespace
}  // namespace quorvane::desktop
