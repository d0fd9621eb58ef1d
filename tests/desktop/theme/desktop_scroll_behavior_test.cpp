#include "desktop/theme/desktop_scroll_behavior.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

void fill(QListWidget& list, int rows) {
  for (int i = 0; i < rows; ++i) new QListWidgetItem(QStringLiteral("row %1").arg(i), &list);
  list.setFrameShape(QFrame::NoFrame);
  list.resize(300, 200);
  list.show();
  testing::drainEvents();
}

TEST(DesktopScrollBehavior, AVerticalListKeepsA13PixelGutterForItsBar) {
  QListWidget list;
  DesktopScrollBehavior::applyVertical(&list);
  fill(list, 3);  // nothing to scroll: the gutter stays all the same
  EXPECT_EQ(list.viewport()->width(), 300 - DesktopScrollBehavior::kGutter);
  EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(DesktopScrollBehavior, AListThatReservesItsOwnGutterGetsOnlyTheBar) {
  QListWidget shortList;
  ReservesItsOwnScrollGutter::apply(&shortList);
  DesktopScrollBehavior::applyVertical(&shortList);  // an enclosing page's behaviour leaves it alone
  fill(shortList, 3);
  EXPECT_TRUE(ReservesItsOwnScrollGutter::isReserving(&shortList));
  EXPECT_EQ(shortList.viewport()->width(), 300);

  QListWidget longList;
  ReservesItsOwnScrollGutter::apply(&longList);
  fill(longList, 200);
  EXPECT_EQ(longList.viewport()->width(), 300 - ReservesItsOwnScrollGutter::kBarThickness);
}

TEST(DesktopScrollBehavior, AHorizontalScrollableShowsNoBar) {
  QListWidget strip;
  strip.setFlow(QListView::LeftToRight);
  DesktopScrollBehavior::applyHorizontal(&strip);
  fill(strip, 200);
  EXPECT_FALSE(strip.horizontalScrollBar()->isVisible());
  EXPECT_EQ(strip.viewport()->width(), 300);
}

}  // namespace
}  // namespace quorvane::desktop
