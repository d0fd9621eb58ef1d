#include "desktop/shell/desktop_workbench.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Counts the writes, so that a drag is seen to store its width once.
class CountingPreferences : public InMemoryPreferencesStore {
 public:
  bool setValue(std::string_view key, PreferenceValue value) override {
    ++writes;
    return InMemoryPreferencesStore::setValue(key, std::move(value));
  }
  int writes = 0;
};

class DesktopWorkbenchTest : public ::testing::Test {
 protected:
  DesktopWorkbenchTest() { setDesktopPrefersReducedMotion(true); }
  ~DesktopWorkbenchTest() override { setDesktopPrefersReducedMotion(false); }

  DesktopWorkbench* build(QSize size, Qt::LayoutDirection direction = Qt::LeftToRight) {
    DesktopWorkbench::Parts parts;
    parts.header = new QWidget;
    parts.body = new QWidget;
    parts.inspector = new QWidget;
    return build(parts, size, direction);
  }

  DesktopWorkbench* build(const DesktopWorkbench::Parts& parts, QSize size,
                          Qt::LayoutDirection direction = Qt::LeftToRight) {
    auto* bench = new DesktopWorkbench(parts, &store_);
    scope_ = std::make_unique<DesktopWorkspaceScope>(controller_, bench);
    scope_->setLayoutDirection(direction);
    scope_->resize(size);
    scope_->show();
    testing::drainEvents();
    return bench;
  }

  static void drag(QWidget* w, int dx, const std::function<void()>& beforeRelease = {}) {
    const QPointF from(3, 10), global(500, 500);
    QMouseEvent down(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    for (int step = 1; step <= 4; ++step) {
      const QPointF by(dx * step / 4.0, 0);
      QMouseEvent move(QEvent::MouseMove, from + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &move);
    }
    if (beforeRelease) beforeRelease();
    QMouseEvent up(QEvent::MouseButtonRelease, from + QPointF(dx, 0), global + QPointF(dx, 0), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  }

  CountingPreferences prefs_;
  DesktopShellLayoutStore store_{prefs_};
  ObservableFlag collapsed_{false};
  DesktopWorkspaceController controller_{collapsed_};
  std::unique_ptr<DesktopWorkspaceScope> scope_;
};

TEST_F(DesktopWorkbenchTest, SideBySideWhenTheBenchFitsWithItsInspectorAtTheEnd) {
  auto* bench = build({1000, 700});
  EXPECT_FALSE(bench->isStacked());
  EXPECT_TRUE(controller_.hasInspector());
  EXPECT_EQ(bench->inspectorBox()->geometry(), QRect(700, 0, 300, 700));
  EXPECT_EQ(bench->splitter()->geometry(), QRect(693, 0, 7, 700));
}

TEST_F(DesktopWorkbenchTest, RightToLeftPutsTheInspectorOnTheLeft) {
  auto* bench = build({1000, 700}, Qt::RightToLeft);
  EXPECT_EQ(bench->inspectorBox()->geometry(), QRect(0, 0, 300, 700));
  EXPECT_EQ(bench->splitter()->geometry(), QRect(300, 0, 7, 700));
}

TEST_F(DesktopWorkbenchTest, ANarrowWindowStacksTheInspectorBelowUnlessItIsCollapsed) {
  auto* bench = build({880, 500});
  EXPECT_TRUE(bench->isStacked());
  EXPECT_EQ(bench->inspectorBox()->geometry(), QRect(0, 340, 880, 160));  // 0.32 × 500

  collapsed_.setValue(true);
  EXPECT_FALSE(bench->isStacked());
  EXPECT_FALSE(bench->inspectorBox()->isVisible());
  EXPECT_FALSE(bench->splitter()->isVisible());
}

TEST_F(DesktopWorkbenchTest, DraggingTheSeamTowardsTheStartGrowsTheInspectorUpToTheLargestWidth) {
  auto* bench = build({1000, 700});
  drag(bench->splitter(), -100);  // 400 asked, 1000 − 55 − 556 = 389 allowed
  EXPECT_DOUBLE_EQ(bench->inspectorWidth(), 389);
  EXPECT_EQ(prefs_.getDouble(DesktopShellLayoutStore::kInspectorWidth), 389);

  drag(bench->splitter(), 300);  // far towards the end: the narrowest inspector
  EXPECT_DOUBLE_EQ(bench->inspectorWidth(), 240);
  EXPECT_EQ(bench->inspectorBox()->width(), 240);
}

TEST_F(DesktopWorkbenchTest, ADragThatFitsGivesItsWidthAndIsStoredOnceAtTheEnd) {
  auto* bench = build({1200, 700});  // M = 1200 − 55 − 556 = 589
  const int writesBefore = prefs_.writes;
  drag(bench->splitter(), -100, [&] {
    EXPECT_DOUBLE_EQ(bench->inspectorWidth(), 400);
    EXPECT_EQ(prefs_.writes, writesBefore);  // nothing stored while dragging
  });
  EXPECT_EQ(prefs_.writes, writesBefore + 1);
  EXPECT_EQ(prefs_.getDouble(DesktopShellLayoutStore::kInspectorWidth), 400);
  EXPECT_EQ(bench->inspectorBox()->geometry(), QRect(800, 0, 400, 700));
}

TEST_F(DesktopWorkbenchTest, CollapsingSlidesTheInspectorOutUnlessMotionIsReduced) {
  setDesktopPrefersReducedMotion(false);
  auto* bench = build({1000, 700});
  collapsed_.setValue(true);
  EXPECT_FALSE(bench->splitter()->isVisible());
  EXPECT_TRUE(bench->inspectorBox()->isVisible());  // still sliding
  ASSERT_TRUE(testing::runLoopUntil([&] { return bench->inspectorFactor() > 0 && bench->inspectorFactor() < 1; }));
  const int midWidth = bench->inspectorBox()->width();
  EXPECT_GT(midWidth, 0);
  EXPECT_LT(midWidth, 300);
  EXPECT_EQ(bench->inspectorPane()->width(), 300);  // the pane keeps its width, clipped
  ASSERT_TRUE(testing::runLoopUntil([&] { return bench->inspectorFactor() == 0; }, std::chrono::seconds(2)));
  EXPECT_FALSE(bench->inspectorBox()->isVisible());

  setDesktopPrefersReducedMotion(true);
  collapsed_.setValue(false);
  EXPECT_EQ(bench->inspectorFactor(), 1);  // at once
  EXPECT_EQ(bench->inspectorBox()->geometry(), QRect(700, 0, 300, 700));
}

TEST_F(DesktopWorkbenchTest, AStackedBodyAndInspectorReplaceTheirSideBySideForms) {
  DesktopWorkbench::Parts parts;
  parts.header = new QWidget;
  parts.body = new QWidget;
  parts.stackedBody = new QWidget;
  parts.stackedBody->setMinimumHeight(900);
  parts.inspector = new QWidget;
  parts.stackedInspector = new QWidget;
  parts.stackedInspector->setMinimumHeight(200);
  auto* bench = build(parts, {800, 600});

  ASSERT_TRUE(bench->isStacked());
  ASSERT_NE(bench->stackList(), nullptr);
  EXPECT_EQ(bench->stackList()->objectName(), "desktop-workbench-stack");
  EXPECT_TRUE(bench->stackList()->isVisible());
  EXPECT_FALSE(parts.body->isVisible());
  EXPECT_FALSE(parts.inspector->isVisible());
  EXPECT_EQ(bench->stackedPane()->content(), parts.stackedInspector);
  EXPECT_TRUE(parts.stackedInspector->isVisible());
  // The pane follows the stacked body, 20 below it, inside the list's 24 of padding.
  EXPECT_EQ(bench->stackedPane()->geometry().top(), parts.stackedBody->geometry().bottom() + 1 + 20);
  EXPECT_EQ(parts.stackedBody->geometry().left(), 24);

  scope_->resize(1200, 600);
  testing::drainEvents();
  EXPECT_FALSE(bench->isStacked());
  EXPECT_FALSE(bench->stackList()->isVisible());
  EXPECT_TRUE(parts.body->isVisible());
  EXPECT_TRUE(parts.inspector->isVisible());
  EXPECT_FALSE(parts.stackedInspector->isVisible());
  EXPECT_EQ(bench->stackedPane()->content(), nullptr);
}

TEST_F(DesktopWorkbenchTest, WithoutAStackedBodyTheStackedInspectorFillsTheBoxBelow) {
  DesktopWorkbench::Parts parts;
  parts.body = new QWidget;
  parts.inspector = new QWidget;
  parts.stackedInspector = new QWidget;
  auto* bench = build(parts, {880, 1000});
  ASSERT_TRUE(bench->isStacked());
  EXPECT_EQ(bench->inspectorBox()->geometry(), QRect(0, 816, 880, 184));  // 0.32 × 1,000, at most 184
  EXPECT_TRUE(parts.stackedInspector->isVisible());
  EXPECT_FALSE(parts.inspector->isVisible());
  EXPECT_TRUE(bench->inspectorPane()->isAncestorOf(parts.stackedInspector));
}

// A page re-arranges its bar for a narrower width after the workbench placed it: the bar gets its new height
// at once, not at the next resize, so its rows do not overlap the body.
TEST_F(DesktopWorkbenchTest, ABarThatGrowsTallerIsPlacedAgainAtItsNewHeight) {
  DesktopWorkbench::Parts parts;
  parts.bar = new QWidget;
  auto* rows = new QVBoxLayout(parts.bar);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* first = new QWidget;
  first->setFixedHeight(30);
  rows->addWidget(first);
  parts.body = new QWidget;
  auto* bench = build(parts, {1000, 700});
  const int before = parts.bar->height();
  const int bodyTop = parts.body->y();
  auto* second = new QWidget;
  second->setFixedHeight(30);
  rows->addWidget(second);
  testing::drainEvents();
  EXPECT_EQ(parts.bar->height(), parts.bar->sizeHint().height());
  EXPECT_GT(parts.bar->height(), before);
  EXPECT_GE(parts.body->y(), parts.bar->geometry().bottom()) << "the body moves down below the taller bar";
  EXPECT_GT(parts.body->y(), bodyTop);
  (void)bench;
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

namespace quorvane::desktop {
namespace {

std::vector<QWidget*> threeCommands() {
  std::vector<QWidget*> commands;
  for (const char* label : {"Import", "Export", "Delete"}) {
    auto* c = new QWidget;
    c->setObjectName(label);
    c->setFixedSize(100, 30);
    commands.push_back(c);
  }
  return commands;
}

TEST(DesktopWorkbenchHeader, CommandsSitAtTheEndAndMoveUnderTheTitleWhenTheyDoNotFit) {
  DesktopWorkbenchHeader header(QStringLiteral("Sessions"), {}, nullptr, {}, threeCommands());
  const int title = header.titleColumn()->sizeHint().width();
  header.resize(title + 12 + 324 + 10, 60);  // 3 × 100 + 2 × 12
  header.show();
  testing::drainEvents();
  EXPECT_FALSE(header.commandsBelow());
  EXPECT_EQ(header.commandsBox()->geometry().right(), header.width() - 1);
  EXPECT_EQ(header.findChild<QWidget*>("Export")->geometry().left(), 112);

  header.resize(title + 200, 120);
  testing::drainEvents();
  EXPECT_TRUE(header.commandsBelow());
  EXPECT_EQ(header.commandsBox()->geometry().top(), header.titleColumn()->sizeHint().height() + 8);

  // Too narrow for one line of commands: they wrap, 8 between lines.
  const int narrow = std::max(title, 220);
  header.resize(narrow, 200);
  testing::drainEvents();
  EXPECT_EQ(header.findChild<QWidget*>("Delete")->geometry().top(), 38);
  EXPECT_EQ(header.heightForWidth(narrow), header.titleColumn()->sizeHint().height() + 8 + 68);
  EXPECT_TRUE(layout::headerCommandsBelow(300, 100, 200));
  EXPECT_FALSE(layout::headerCommandsBelow(312, 100, 200));
  EXPECT_FALSE(layout::headerCommandsBelow(50, 100, 0));
}

// A track's Latin name on a right-to-left page stands at the start edge beside the back arrow, not at the
// far left where its own text direction would put it.
TEST(DesktopWorkbenchHeader, TheTitleKeepsToTheStartEdgeBesideTheBackArrowWhateverItsScript) {
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QWidget page;
    page.setLayoutDirection(direction);
    auto* header = new DesktopWorkbenchHeader(QStringLiteral("Hillside Raceway"), QStringLiteral("Sat, Aug 1, 2026"),
                                              [] {}, QStringLiteral("Back"), {}, &page);
    header->resize(900, 60);
    page.resize(900, 60);
    page.show();
    testing::drainEvents();
    auto* title = header->findChild<QLabel*>(QStringLiteral("desktop-workbench-title"));
    ASSERT_NE(title, nullptr);
    const bool rtl = direction == Qt::RightToLeft;
    EXPECT_EQ(title->alignment() & (Qt::AlignLeft | Qt::AlignRight), rtl ? Qt::AlignRight : Qt::AlignLeft);
    EXPECT_TRUE(title->alignment().testFlag(Qt::AlignAbsolute));
    const QRect titleBox = title->geometry();
    const int textWidth = title->fontMetrics().horizontalAdvance(title->text());
    // The drawn text lies within a button's width of the back arrow, on the reading side.
    if (rtl) {
      EXPECT_GT(titleBox.right() - textWidth, header->width() / 2);
    } else {
      EXPECT_LT(titleBox.left() + textWidth, header->width() / 2);
    }
  }
}

TEST(DesktopWorkbenchCommand, CompactBusyAndFilledForms) {
  int presses = 0;
  DesktopWorkbenchCommand compact({QStringLiteral("Import"), DesktopIconName::download, [&] { ++presses; },
                                   QStringLiteral("cmd-import"), false, false, true});
  compact.show();
  testing::drainEvents();
  EXPECT_EQ(compact.objectName(), "cmd-import");
  EXPECT_TRUE(compact.text().isEmpty());
  EXPECT_EQ(compact.toolTip(), "Import");
  EXPECT_GE(compact.width(), 30);
  EXPECT_EQ(compact.height(), 30);
  EXPECT_EQ(compact.property("variant").toString(), "tonal");
  compact.click();
  EXPECT_EQ(presses, 1);

  compact.setBusy(true);
  EXPECT_FALSE(compact.isEnabled());
  compact.click();
  EXPECT_EQ(presses, 1);
  compact.setBusy(false);
  EXPECT_TRUE(compact.isEnabled());

  DesktopWorkbenchCommand filled({QStringLiteral("Export"), DesktopIconName::movie, {}, {}, true, false, false});
  EXPECT_EQ(filled.text(), "Export");
  EXPECT_TRUE(filled.toolTip().isEmpty());
  EXPECT_EQ(filled.property("variant").toString(), "filled");
  EXPECT_FALSE(filled.isEnabled());  // nothing to run
}

}  // namespace
}  // namespace quorvane::desktop
