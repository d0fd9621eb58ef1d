/*
 * Checks how sidebar labels cope with narrow space. A single left-to-right word gets invisible
 * break points between its characters, while text with spaces and right-to-left text stay as they
 * are. With large system text, a sidebar item then wraps such a label up to a fixed number of
 * lines.
 */
#include "desktop/shell/desktop_sidebar_label.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

TEST(DesktopSidebarLabel, OnlyALongLeftToRightWordBecomesBreakable) {
  // U+200B, the zero-width space: it shows nothing but allows a line break.
  const QString zwsp(QChar(0x200B));
  // Nineteen letters have 18 gaps, and each gap gets one break point.
  EXPECT_EQ(breakableSidebarLabel(QStringLiteral("Hintergrundaufgaben"), false).count(zwsp), 18);
  EXPECT_EQ(breakableSidebarLabel(QStringLiteral("abc"), false), QStringLiteral("a") + zwsp + "b" + zwsp + "c");
  EXPECT_EQ(breakableSidebarLabel(QStringLiteral("Background Tasks"), false), QStringLiteral("Background Tasks"));
  EXPECT_EQ(breakableSidebarLabel(QStringLiteral("Sessions"), true), QStringLiteral("Sessions"));  // RTL layout
  EXPECT_EQ(breakableSidebarLabel(QStringLiteral("الجلسات"), false), QStringLiteral("الجلسات"));     // RTL text
  // A character with a combining mark stays whole.
  EXPECT_EQ(breakableSidebarLabel(QStringLiteral("e\u0301t"), false), QStringLiteral("e\u0301") + zwsp + "t");
}

}  // namespace
}  // namespace quorvane::desktop

#include "desktop/shell/desktop_sidebar.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

TEST(DesktopSidebarItem, LargeTextWrapsALongLabelOntoMoreLinesUpToSix) {
  // The scale is shared by the whole process, so it is set back to 1.0 before the test ends.
  DesktopTheme::setSystemTextScale(2.0);
  DesktopSidebarItem item(DesktopIconName::pendingActions,
                          QStringLiteral("Hintergrundaufgabenverwaltungssystemeinstellungen"));
  EXPECT_TRUE(item.isLargeLabel());
  const QFontMetrics fm(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  // The long word needs more than six lines at 120 px, so the height stops there, plus 12 px
  // beyond the text.
  EXPECT_EQ(item.heightForWidth(120), 6 * fm.lineSpacing() + 12);  // cut at six lines
  EXPECT_EQ(item.heightForWidth(4000), fm.lineSpacing() + 12);
  item.setCollapsed(true);
  // A collapsed item does not count as large even at double scale.
  EXPECT_FALSE(item.isLargeLabel());
  DesktopTheme::setSystemTextScale(1.0);
  item.setCollapsed(false);
  EXPECT_FALSE(item.isLargeLabel());
}

}  // namespace
}  // namespace quorvane::desktop
