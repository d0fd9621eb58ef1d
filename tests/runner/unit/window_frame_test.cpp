/*
 * Checks the arithmetic that sizes and places the main window, on plain sizes and rectangles, so
 * no window or real screen is needed. A default size is chosen from the visible area and then
 * centred; a saved frame is raised to the minimum size, or moved when too little of it shows. The
 * 900x600 minimum runs through these rules and wins even over an area smaller than itself.
 */
#include "runner/window_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::host {
namespace {

TEST(WindowFrame, DefaultSizeFollowsTheVisibleArea) {
  struct Case {
    QSize visible;
    QSize expected;
  };
  // The area's size is held between 900x600 and 1440x900. The 100x100 current size passed below
  // must not affect the result while an area is known.
  const Case cases[] = {
      {{1280, 800}, {1280, 800}},
      {{2560, 1415}, {1440, 900}},
      {{800, 500}, {900, 600}},
      {{1440, 900}, {1440, 900}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defaultFrameSize(c.visible, QSize(100, 100)), c.expected) << c.visible.width() << "x"
                                                                        << c.visible.height();
  }
}

TEST(WindowFrame, WithoutAScreenTheCurrentSizeStandsIn) {
  EXPECT_EQ(defaultFrameSize(std::nullopt, QSize(1000, 700)), QSize(1000, 700));
  EXPECT_EQ(defaultFrameSize(std::nullopt, QSize(400, 300)), QSize(900, 600));
}

TEST(WindowFrame, SmallSavedFramesGrowKeepingTheirOrigin) {
  EXPECT_EQ(enforceMinimumSize(QRect(40, 50, 700, 500)), QRect(40, 50, 900, 600));
  // Width and height are raised separately: only the height is short here.
  EXPECT_EQ(enforceMinimumSize(QRect(40, 50, 1200, 500)), QRect(40, 50, 1200, 600));
  EXPECT_EQ(enforceMinimumSize(QRect(10, 20, 1200, 700)), QRect(10, 20, 1200, 700));
}

TEST(WindowFrame, DefaultFrameIsCentred) {
  const QRect frame = centredFrame(QSize(1280, 800), QRect(0, 0, 1280, 800));
  EXPECT_EQ(frame, QRect(0, 0, 1280, 800));
  const QRect big = centredFrame(QSize(1440, 900), QRect(0, 25, 2560, 1415));
  EXPECT_EQ(big.center(), QRect(0, 25, 2560, 1415).center());
  EXPECT_EQ(big.size(), QSize(1440, 900));
}

// Where a restored frame goes: left alone while the screens show at least half of it, else centred on the
// primary screen's available area, its size kept where it fits and cut to the area where not.
TEST(WindowFrame, AFrameMostlyOffEveryScreenMovesOntoThePrimary) {
  const QRect laptop(0, 0, 1920, 1080);
  // Screens decide how much of a frame shows; this smaller area decides where a moved one goes.
  // For 1200x700 that is x = (1920 - 1200) / 2 = 360 and y = 27 + (1053 - 700) / 2 = 203, rounded
  // down.
  const QRect laptopArea(0, 27, 1920, 1053);
  const QRect rightMonitor(1920, 0, 2560, 1440);
  const QRect leftMonitor(-2560, 0, 2560, 1440);
  struct Case {
    const char* name;
    QRect saved;
    std::vector<QRect> screens;
    QRect expected;
  };
  // At x = -600 exactly 600 of 1200 columns show and the frame stays; at -601 it moves. Parts on
  // different monitors add up (520 + 680 columns), but the mirrored pair shows the same 300
  // columns, which counted twice would wrongly reach half.
  const Case cases[] = {
      {"inside the primary", QRect(100, 80, 1200, 700), {laptop}, QRect(100, 80, 1200, 700)},
      {"on the monitor of its own", QRect(2200, 200, 1440, 900), {laptop, rightMonitor}, QRect(2200, 200, 1440, 900)},
      {"across two monitors", QRect(1400, 100, 1200, 800), {laptop, rightMonitor}, QRect(1400, 100, 1200, 800)},
      {"half shown stays", QRect(-600, 100, 1200, 700), {laptop}, QRect(-600, 100, 1200, 700)},
      {"monitor unplugged on the left", QRect(-3000, 100, 1200, 700), {laptop}, QRect(360, 203, 1200, 700)},
      {"monitor unplugged on the right", QRect(2200, 200, 1440, 900), {laptop}, QRect(240, 103, 1440, 900)},
      {"mostly below the screen", QRect(200, 900, 1200, 700), {laptop}, QRect(360, 203, 1200, 700)},
      {"slightly less than half shown", QRect(-601, 100, 1200, 700), {laptop}, QRect(360, 203, 1200, 700)},
      {"too big for the primary is cut to it", QRect(-5000, 0, 2560, 1440), {laptop}, laptopArea},
      {"left monitor still there", QRect(-2000, 100, 1200, 700), {laptop, leftMonitor}, QRect(-2000, 100, 1200, 700)},
      {"mirrored monitors count once", QRect(-900, 100, 1200, 700), {laptop, laptop}, QRect(360, 203, 1200, 700)},
      {"no screens", QRect(-3000, 100, 1200, 700), {}, QRect(-3000, 100, 1200, 700)},
  };
  for (const auto& c : cases) EXPECT_EQ(frameOnScreens(c.saved, c.screens, laptopArea), c.expected) << c.name;
}

TEST(WindowFrame, AMovedFrameNeverShrinksBelowTheMinimumAndKeepsItsTitleInView) {
  const QRect tiny(0, 0, 800, 500);
  // Cutting to the area gives 800x500, then the minimum makes it 900x600. Centring that would put
  // the origin at -50, -50, so it is held at the area's corner.
  EXPECT_EQ(frameOnScreens(QRect(-3000, 0, 1200, 700), {tiny}, tiny), QRect(0, 0, 900, 600));
  const QRect narrowArea(100, 40, 1000, 560);
  // The height is cut to 560 and raised to 600; centred, the top would be at 20, above the area,
  // so it stays at 40.
  EXPECT_EQ(frameOnScreens(QRect(5000, 0, 1200, 700), {QRect(100, 0, 1000, 600)}, narrowArea),
            QRect(100, 40, 1000, 600));
}

}  // namespace
}  // namespace quorvane::host
