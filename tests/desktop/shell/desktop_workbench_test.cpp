#include "desktop/shell/desktop_workbench.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

class DesktopWorkbenchTest : public ::testing::Test {
 protected:
  DesktopWorkbench* build(QSize size, Qt::LayoutDirection direction = Qt::LeftToRight) {
    DesktopWorkbench::Parts parts;
    parts.header = new QWidget;
    parts.body = new QWidget;
    parts.inspector = new QWidget;
    auto* bench = new DesktopWorkbench(parts, &store_);
    scope_ = std::make_unique<DesktopWorkspaceScope>(controller_, bench);
    scope_->setLayoutDirection(direction);
    scope_->resize(size);
    scope_->show();
    testing::drainEvents();
    return bench;
  }

  static void drag(QWidget* w, int dx) {
    const QPointF from(3, 10), global(500, 500);
    QMouseEvent down(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QMouseEvent move(QEvent::MouseMove, from + QPointF(dx, 0), global + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, from + QPointF(dx, 0), global + QPointF(dx, 0), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  }

  InMemoryPreferencesStore prefs_;
  DesktopShellLayoutStore store_{prefs_};
  ObservableFlag collapsed_{false};
  DesktopWorkspaceController controller_{collapsed_};
  std::unique_ptr<DesktopWorkspaceScope> scope_;
};

TEST_F(DesktopWorkbenchTest, SideBySideWhenTheBenchFitsWithItsInspectorAtTheEnd) {
  auto* bench = build({1000, 700});
  EXPECT_FALSE(bench->isStacked());
  EXPECT_TRUE(controller_.hasInspector());
  EXPECT_EQ(bench->inspectorPane()->geometry(), QRect(700, 0, 300, 700));
  EXPECT_EQ(bench->splitter()->geometry(), QRect(693, 0, 7, 700));
}

TEST_F(DesktopWorkbenchTest, RightToLeftPutsTheInspectorOnTheLeft) {
  auto* bench = build({1000, 700}, Qt::RightToLeft);
  EXPECT_EQ(bench->inspectorPane()->geometry(), QRect(0, 0, 300, 700));
  EXPECT_EQ(bench->splitter()->geometry(), QRect(300, 0, 7, 700));
}

TEST_F(DesktopWorkbenchTest, ANarrowWindowStacksTheInspectorBelowUnlessItIsCollapsed) {
  auto* bench = build({880, 500});
  EXPECT_TRUE(bench->isStacked());
  EXPECT_EQ(bench->inspectorPane()->geometry(), QRect(0, 340, 880, 160));  // 0.32 × 500

  collapsed_.setValue(true);
  EXPECT_FALSE(bench->isStacked());
  EXPECT_FALSE(bench->inspectorPane()->isVisible());
  EXPECT_FALSE(bench->splitter()->isVisible());
}

TEST_F(DesktopWorkbenchTest, DraggingTheSeamTowardsTheStartGrowsTheInspectorUpToTheLargestWidth) {
  auto* bench = build({1000, 700});
  drag(bench->splitter(), -100);  // 400 asked, 1000 − 55 − 556 = 389 allowed
  EXPECT_DOUBLE_EQ(bench->inspectorWidth(), 389);
  EXPECT_EQ(prefs_.getDouble(DesktopShellLayoutStore::kInspectorWidth), 389);

  drag(bench->splitter(), 300);  // far towards the end: the narrowest inspector
  EXPECT_DOUBLE_EQ(bench->inspectorWidth(), 240);
  EXPECT_EQ(bench->inspectorPane()->width(), 240);
}

TEST_F(DesktopWorkbenchTest, RemovingTheWorkbenchUnregistersIt) {
  build({1000, 700});
  ASSERT_TRUE(controller_.hasInspector());
  delete scope_->page();
  testing::drainEvents();
  EXPECT_FALSE(controller_.hasInspector());
}

}  // namespace
}  // namespace quorvane::desktop
