#include "desktop/shell/desktop_workspace_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

struct Fixture {
  ObservableFlag collapsed{false};
  DesktopWorkspaceController controller{collapsed};
  QSignalSpy changes{&controller, &DesktopWorkspaceController::changed};
};

TEST(DesktopWorkspaceController, SameLabelsWithNewCallbacksDoNotNotifyButTheNewCallbackRuns) {
  Fixture f;
  int first = 0, second = 0;
  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", [&] { ++first; }}, {"Day", nullptr}}));
  EXPECT_EQ(f.changes.count(), 1);
  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", [&] { ++second; }}, {"Day", nullptr}}));
  EXPECT_EQ(f.changes.count(), 1);
  f.controller.segments()[0].onTap();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(DesktopWorkspaceController, ChangesThatShowNotify) {
  Fixture f;
  const auto crumbs = makeBreadcrumb({{"Sessions", nullptr}});
  DesktopWorkspaceAction action{"export", "Export", DesktopIconName::movie, [] {}, true, false};
  f.controller.setWorkspace(crumbs, {action});
  ASSERT_EQ(f.changes.count(), 1);

  auto relabelled = action;
  relabelled.label = "Export all";
  f.controller.setWorkspace(crumbs, {relabelled});
  EXPECT_EQ(f.changes.count(), 2);

  auto disabled = relabelled;
  disabled.onPressed = nullptr;
  f.controller.setWorkspace(crumbs, {disabled});
  EXPECT_EQ(f.changes.count(), 3);

  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", [] {}}}), {disabled});  // now a link
  EXPECT_EQ(f.changes.count(), 4);
}

TEST(DesktopWorkspaceController, EscapeGoesUpOrLetsThePageTakeItFirst) {
  Fixture f;
  int up = 0;
  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", [&] { ++up; }}, {"Day", nullptr}}));
  EXPECT_TRUE(f.controller.goUp());
  EXPECT_EQ(up, 1);

  QObject page;
  int intercepted = 0;
  bool take = true;
  f.controller.setEscapeInterceptor(&page, [&] {
    ++intercepted;
    return take;
  });
  EXPECT_TRUE(f.controller.hasEscapeInterceptor(&page));
  EXPECT_TRUE(f.controller.goUp());
  EXPECT_EQ(intercepted, 1);
  EXPECT_EQ(up, 1);  // only the interceptor ran

  EXPECT_TRUE(f.controller.goUp(false));  // the back button skips the page's own handling
  EXPECT_EQ(intercepted, 1);
  EXPECT_EQ(up, 2);

  take = false;
  EXPECT_TRUE(f.controller.goUp());
  EXPECT_EQ(intercepted, 2);
  EXPECT_EQ(up, 3);
}

TEST(DesktopWorkspaceController, EscapeIsUnusedWithoutALinkOneLevelUp) {
  Fixture f;
  EXPECT_FALSE(f.controller.goUp());
  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", [] {}}}));
  EXPECT_FALSE(f.controller.goUp());  // fewer than two segments
  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", nullptr}, {"Day", nullptr}}));
  EXPECT_FALSE(f.controller.goUp());
  f.controller.dispose();
  f.controller.setWorkspace(makeBreadcrumb({{"Sessions", [] {}}, {"Day", nullptr}}));
  EXPECT_FALSE(f.controller.goUp());
}

TEST(DesktopWorkspaceController, InspectorHostsRegisterAfterTheFrameAndNotifyOnlyOnChange) {
  Fixture f;
  QObject bench1, bench2;
  f.controller.addInspectorHost(&bench1);
  EXPECT_FALSE(f.controller.hasInspector());  // not during the build
  testing::drainEvents();
  EXPECT_TRUE(f.controller.hasInspector());
  EXPECT_EQ(f.changes.count(), 1);

  f.controller.addInspectorHost(&bench2);
  testing::drainEvents();
  f.controller.removeInspectorHost(&bench1);
  testing::drainEvents();
  EXPECT_EQ(f.changes.count(), 1);
  f.controller.removeInspectorHost(&bench2);
  testing::drainEvents();
  EXPECT_FALSE(f.controller.hasInspector());
  EXPECT_EQ(f.changes.count(), 2);
}

TEST(DesktopWorkspaceTrail, PublishesAfterTheFrameAndAReplacingTrailWins) {
  Fixture f;
  QWidget host;
  auto* scope = new DesktopWorkspaceScope(f.controller, new QWidget, &host);
  auto* pageLayout = new QVBoxLayout(scope->page());

  auto* first = new DesktopWorkspaceTrail(makeBreadcrumb({{"Sessions", nullptr}}), {}, nullptr);
  pageLayout->addWidget(first);
  EXPECT_TRUE(f.controller.segments().empty());
  testing::drainEvents();
  ASSERT_EQ(f.controller.segments().size(), 1u);

  // In one frame the page removes its trail and shows another.
  delete first;
  auto* second = new DesktopWorkspaceTrail(makeBreadcrumb({{"Sessions", [] {}}, {"Day", nullptr}}), {}, nullptr);
  pageLayout->addWidget(second);
  testing::drainEvents();
  ASSERT_EQ(f.controller.segments().size(), 2u);
  EXPECT_EQ(f.controller.segments()[1].label, "Day");

  delete second;
  testing::drainEvents();
  EXPECT_TRUE(f.controller.segments().empty());
}

}  // namespace
}  // namespace quorvane::desktop
