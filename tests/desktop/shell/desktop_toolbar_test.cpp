#include "desktop/shell/desktop_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

DesktopWorkspaceAction action(const QString& id, bool filled, std::function<void()> onPressed) {
  return {id, id, DesktopIconName::movie, std::move(onPressed), filled, false};
}

TEST(DesktopToolbar, TwoActionsInANarrowToolbarGoOnALineOfTheirOwn) {
  const ShellTexts texts;
  DesktopToolbar toolbar(texts);
  toolbar.resize(600, 60);
  toolbar.show();
  toolbar.setActions({action("a", true, [] {})});
  EXPECT_FALSE(toolbar.isStacked());
  toolbar.setActions({action("a", true, [] {}), action("b", false, [] {})});
  EXPECT_TRUE(toolbar.isStacked());
  toolbar.resize(800, 60);
  testing::drainEvents();
  EXPECT_FALSE(toolbar.isStacked());
}

TEST(DesktopToolbar, ActionsCarryTheirKeysAndWithoutACallbackAreDisabled) {
  const ShellTexts texts;
  DesktopToolbar toolbar(texts);
  int pressed = 0;
  toolbar.setActions({action("export", true, [&] { ++pressed; }), action("share", false, nullptr)});
  auto* exportButton = toolbar.findChild<QAbstractButton*>(QStringLiteral("desktop-workspace-action-export"));
  auto* shareButton = toolbar.findChild<QAbstractButton*>(QStringLiteral("desktop-workspace-action-share"));
  ASSERT_NE(exportButton, nullptr);
  ASSERT_NE(shareButton, nullptr);
  EXPECT_NE(qobject_cast<QPushButton*>(exportButton), nullptr);  // filled: a button with its label
  EXPECT_EQ(shareButton->toolTip(), QStringLiteral("share"));     // plain: an icon with its label as tooltip
  EXPECT_FALSE(shareButton->isEnabled());
  exportButton->click();
  EXPECT_EQ(pressed, 1);
}

TEST(DesktopToolbar, EnterOnAFocusedBreadcrumbLinkRunsItOnceAndTabMovesOn) {
  const ShellTexts texts;
  QWidget window;
  auto* toolbar = new DesktopToolbar(texts, &window);
  int taps = 0;
  toolbar->setBreadcrumb({{QStringLiteral("Sessions"), [&] { ++taps; }}, {QStringLiteral("Day"), nullptr}}, {});
  window.resize(800, 60);
  toolbar->resize(800, 60);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* link = toolbar->findChild<DesktopBreadcrumbLink*>(QStringLiteral("desktop-breadcrumb-link-Sessions"));
  ASSERT_NE(link, nullptr);
  link->setFocus();
  QTest::keyClick(link, Qt::Key_Return);
  EXPECT_EQ(taps, 1);
  QTest::keyClick(link, Qt::Key_Space);
  EXPECT_EQ(taps, 2);
  QTest::keyClick(link, Qt::Key_Tab);
  EXPECT_EQ(taps, 2);
  EXPECT_FALSE(link->hasFocus());
}

TEST(DesktopPaneSplitter, HoveringShowsTheLineInThePrimaryColourEvenWhenHidden) {
  DesktopPaneSplitter splitter(DesktopPaneAxis::horizontal, DesktopPaneEdge::leading, false);
  EXPECT_EQ(splitter.lineColor().alpha(), 0);
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QApplication::sendEvent(&splitter, &enter);
  EXPECT_EQ(splitter.lineColor(), desktopTheme().colors().primary);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&splitter, &leave);
  EXPECT_EQ(splitter.lineColor().alpha(), 0);

  DesktopPaneSplitter shown(DesktopPaneAxis::vertical, DesktopPaneEdge::trailing, true);
  EXPECT_EQ(shown.lineColor(), desktopTheme().colors().outline);
  EXPECT_EQ(shown.height(), 7);
}

TEST(DesktopPaneSplitter, AVerticalSeamReportsTheDragDownwardsAndEndsOnce) {
  DesktopPaneSplitter splitter(DesktopPaneAxis::vertical, DesktopPaneEdge::trailing, true);
  splitter.resize(300, 7);
  splitter.setValue(200);
  std::vector<double> changes, ends;
  splitter.setOnChanged([&](double v) { changes.push_back(v); });
  splitter.setOnChangeEnd([&](double v) { ends.push_back(v); });
  const QPointF g(50, 50);
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 3), g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&splitter, &down);
  EXPECT_TRUE(splitter.isDragging());
  for (const double dy : {10.0, 40.0}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 3 + dy), g + QPointF(5, dy), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&splitter, &move);
  }
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10, 43), g + QPointF(5, 40), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(&splitter, &up);
  EXPECT_EQ(changes, (std::vector<double>{210, 240}));
  EXPECT_EQ(ends, std::vector<double>{240});
  EXPECT_FALSE(splitter.isDragging());
}

}  // namespace
}  // namespace quorvane::desktop
