#include "desktop/widgets/desktop_scroll_keeper.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// A page whose lower part is rebuilt (shorter for a turn, then whole again) keeps the view where the driver
// scrolled it; what the driver scrolls to afterwards is kept instead, the end included.
TEST(DesktopScrollKeeperTest, AViewCutShortForARelayoutComesBackToTheDriversPosition) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.resize(300, 200);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* top = new QWidget;
  top->setFixedHeight(300);
  auto* part = new QWidget;
  part->setFixedHeight(300);
  column->addWidget(top);
  column->addWidget(part);
  area.setWidget(content);
  keepScrollPositionThroughRelayouts(&area);
  area.show();
  testing::drainEvents();
  auto* bar = area.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 350);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 150);

  const auto relayout = [&] {
    part->hide();  // the rebuilt part, measured on a later turn
    testing::drainEvents();
    part->show();
    testing::drainEvents();
  };
  relayout();
  EXPECT_EQ(bar->value(), scrolled);

  // The driver scrolls to the end, and the end is kept.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  const int end = bar->value();
  relayout();
  EXPECT_EQ(bar->value(), end);

  // A part that stays shorter leaves the view at its new end, and what the driver does next counts.
  part->setFixedHeight(100);
  testing::drainEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  part->setFixedHeight(300);
  testing::drainEvents();
  EXPECT_EQ(bar->value(), 0);
}

}  // namespace
}  // namespace quorvane::desktop
