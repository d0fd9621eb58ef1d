#include "runner/window_frame.h"

#include <gtest/gtest.h>

namespace quorvane::host {
namespace {

TEST(WindowFrame, DefaultSizeFollowsTheVisibleArea) {
  struct Case {
    QSize visible;
    QSize expected;
  };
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

}  // namespace
}  // namespace quorvane::host
