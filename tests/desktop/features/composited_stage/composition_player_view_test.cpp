#include "desktop/features/composited_stage/composition_player_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <thread>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using exportkit::MediaTime;
using exportkit::PixelBuffer;

// A BGRA picture of one colour (opaque).
std::shared_ptr<const PixelBuffer> solid(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  auto picture = std::make_shared<PixelBuffer>();
  picture->width = width;
  picture->height = height;
  picture->stride = width * 4;
  picture->bytes.resize(static_cast<std::size_t>(picture->stride) * height);
  for (std::size_t i = 0; i < picture->bytes.size(); i += 4) {
    picture->bytes[i] = blue;
    picture->bytes[i + 1] = green;
    picture->bytes[i + 2] = red;
    picture->bytes[i + 3] = 255;
  }
  return picture;
}

TEST(CompositionPlayerViewTest, ShowsTheNewestFrameHandedFromThePlayersThreadFittedOnBlack) {
  CompositionPlayerView view;
  view.resize(400, 400);
  view.show();
  const auto sink = view.sink();
  // Three frames before the view gets to take any: only the last one is shown.
  std::thread clock([&] {
    sink(MediaTime{0, 30}, solid(160, 90, 0, 0, 255));
    sink(MediaTime{1, 30}, solid(160, 90, 0, 255, 0));
    sink(MediaTime{2, 30}, solid(160, 90, 255, 0, 0));
  });
  clock.join();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !view.shownFrame().isNull(); }));
  EXPECT_EQ(view.shownFrame().pixelColor(80, 45), QColor(0, 0, 255));

  const QImage painted = view.grab().toImage();
  EXPECT_EQ(painted.pixelColor(200, 200), QColor(0, 0, 255));  // 16:9 fitted across the width, centred
  EXPECT_EQ(painted.pixelColor(200, 10), QColor(Qt::black));    // the band above it
  if (const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
    painted.save(QDir(folder).filePath("composition_player_view.png"));
  }
}

TEST(CompositionPlayerViewTest, FramesHandedAfterTheViewIsGoneAreDropped) {
  exportkit::CompositionPlayer::Sink sink;
  {
    CompositionPlayerView view;
    sink = view.sink();
  }
  sink(MediaTime{0, 30}, solid(16, 9, 0, 0, 0));  // must neither crash nor post to the dead view
  testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::desktop
