/*
 * Pins the pure layout arithmetic of the settings groups and their controls with tables of inputs
 * and expected results. The cases sit on both sides of each threshold, so moving a limit or
 * changing whether it is inclusive fails a named row.
 */
#include "desktop/features/settings/desktop_settings_layout_rules.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

TEST(SettingsGroupLayoutRules, GutterLabelAndContentFollowTheGroupWidth) {
  struct Case {
    double maxWidth;
    double textScale;
    double width, gutter, label, content;
    bool sideBySide;
  };
  // Gutter, label and content add up to the width. At 831 the content takes its full 640 and the
  // label gets 831 - 24 - 640 = 167; at 700 the label stops at 160, leaving 516.
  const Case cases[] = {
      {872, 1.0, 872, 32, 200, 640, true},
      {1600, 1.0, 872, 32, 200, 640, true},  // never wider than 872
      {832, 1.0, 832, 32, 160, 640, true},   // the wide gutter starts at 832
      {831, 1.0, 831, 24, 167, 640, true},
      {700, 1.0, 700, 24, 160, 516, true},
      {700, 1.29, 700, 24, 160, 516, true},
      {700, 1.30, 700, 24, 160, 516, false},
      {584, 1.0, 584, 24, 160, 400, true},  // exactly 400 of content is still enough
      {583, 1.0, 583, 24, 160, 399, false},
      {400, 1.0, 400, 24, 160, 216, false},
  };
  for (const auto& c : cases) {
    const auto g = layOutSettingsGroup(c.maxWidth, c.textScale);
    EXPECT_DOUBLE_EQ(g.width, c.width) << c.maxWidth;
    EXPECT_DOUBLE_EQ(g.gutter, c.gutter) << c.maxWidth;
    EXPECT_DOUBLE_EQ(g.labelWidth, c.label) << c.maxWidth;
    EXPECT_DOUBLE_EQ(g.contentWidth, c.content) << c.maxWidth;
    EXPECT_EQ(g.sideBySide, c.sideBySide) << c.maxWidth << " at " << c.textScale;
  }
}

TEST(SettingsGroupLayoutRules, AControlStacksBelow544PixelsOrAboveTextScale13) {
  struct Case {
    double width, textScale;
    bool stacks;
  };
  // A control still sits beside its label at a text scale of exactly 1.3, whereas a group has
  // already given up its side-by-side form there.
  const Case cases[] = {
      {543.9, 1.0, true}, {544, 1.0, false}, {900, 1.3, false}, {900, 1.31, true}, {300, 2.0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settingControlStacks(c.width, c.textScale), c.stacks) << c.width << " at " << c.textScale;
  }
  EXPECT_DOUBLE_EQ(settingsTextScale(16, 1.3), 1.3);
  EXPECT_DOUBLE_EQ(settingsTextScale(0, 1.5), 1.5);  // no size from the theme: 16 stands in
}

}  // namespace
}  // namespace quorvane::desktop
