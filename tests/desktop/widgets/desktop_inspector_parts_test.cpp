/*
 * Checks the inspector's fields, sections, titles and action rows by the geometry and text they
 * end up with, not by pictures. Most tests give a widget a fixed size, show it and drain the event
 * loop before they look, because sizes and shortened text are settled only once the layout has
 * run. The width rule is checked first as a plain function, and its result of 198.72 for a row of
 * 276 comes back in the test of a real field.
 */
#include "desktop/widgets/desktop_inspector_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "desktop/widgets/desktop_wrap_layout.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

TEST(DesktopInspectorParts, TheValueGroupTakesAtMost72PercentOfTheRow) {
  // The second number is the width the group would like: 1000 is cut to 276 × 0.72 = 198.72, while
  // 60 is below that and stays 60.
  EXPECT_NEAR(desktopInspectorValueGroupWidth(276, 1000), 198.72, 1e-9);
  EXPECT_DOUBLE_EQ(desktopInspectorValueGroupWidth(276, 60), 60);
  // A row without a limit sets no cap, so the group gets the full 1000.
  EXPECT_DOUBLE_EQ(desktopInspectorValueGroupWidth(std::numeric_limits<double>::infinity(), 1000), 1000);
}

TEST(DesktopInspectorParts, ALongValueEllipsesWhileAShortLabelStaysWhole) {
  DesktopInspectorField field({QStringLiteral("Car"),
                               QStringLiteral("A very long vehicle description that cannot possibly fit in the row"),
                               std::nullopt, QStringLiteral("km/h"), true, QStringLiteral("field-car")});
  field.resize(276, 20);
  field.show();
  quorvane::testing::drainEvents();
  EXPECT_NEAR(field.valueGroupWidth(), 198.72, 1e-9);
  EXPECT_EQ(field.valueText()->objectName(), "field-car");
  EXPECT_TRUE(field.valueText()->shownText().endsWith(QStringLiteral("…")));
  EXPECT_EQ(field.labelText()->shownText(), "Car");
  // Value and suffix end at the row's end; the suffix follows the value.
  EXPECT_EQ(field.suffixText()->geometry().right(), 275);
  // Strictly less: the value's last pixel comes before the suffix's first, so the two never
  // overlap.
  EXPECT_LT(field.valueText()->geometry().right(), field.suffixText()->geometry().left());
  // From the value's left edge to the row's end is at most 198.72, rounded up to whole pixels.
  EXPECT_LE(field.width() - field.valueText()->geometry().left(), 199);

  // A long label gives way before a short value.
  DesktopInspectorField narrow({QStringLiteral("The longest label anyone ever gave a field in an inspector"),
                                QStringLiteral("1:32.418"),
                                std::nullopt,
                                {},
                                true,
                                {}});
  // The value may take up to 72 percent of 200, which is 144 pixels. It needs less and stays
  // whole, and the label is cut to what is left.
  narrow.resize(200, 20);
  narrow.show();
  quorvane::testing::drainEvents();
  EXPECT_EQ(narrow.valueText()->shownText(), "1:32.418");
  EXPECT_TRUE(narrow.labelText()->shownText().endsWith(QStringLiteral("…")));

  narrow.setLayoutDirection(Qt::RightToLeft);
  // The field is visible, so the resize places its parts at once and the position can be read
  // without draining events.
  narrow.resize(201, 20);
  EXPECT_EQ(narrow.valueText()->geometry().left(), 0);  // the value at the left, its end edge
}

TEST(DesktopInspectorParts, LetterSpacedTextThatFitsIsNotCut) {
  QFont f = QApplication::font();
  f.setPixelSize(11);
  // Spacing adds 1.2 pixels to each of the eight characters, 9.6 in all; a measurement that left
  // it out would disagree with the width the text needs.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  const QFontMetrics fm(f);
  const QString heading = QStringLiteral("BEST LAP");
  // The limit itself counts as fitting: at exactly this width the text comes back unchanged, and
  // four pixels less brings the ellipsis.
  const int exact = fm.horizontalAdvance(heading);
  EXPECT_EQ(elideToWidth(fm, heading, exact), heading);
  EXPECT_TRUE(elideToWidth(fm, heading, exact - 4).endsWith(QStringLiteral("…")));
}

TEST(DesktopInspectorParts, ACollapsedSectionShowsItsRuleAndHeaderUntilTheOwnerExpandsIt) {
  int toggles = 0;
  auto* child = new QLabel(QStringLiteral("inside"));
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  auto* section =
      new DesktopInspectorSection({QStringLiteral("Weather"), false, [&] { ++toggles; }, child,
                                   new QLabel(QStringLiteral("3")), QStringLiteral("section-weather"), true});
  column->addWidget(section);
  host.resize(280, 200);
  host.show();
  quorvane::testing::drainEvents();
  EXPECT_FALSE(child->isVisible());
  EXPECT_NE(section->findChild<DesktopInspectorRule*>(), nullptr);
  EXPECT_EQ(section->headerRow()->objectName(), "section-weather");

  // The click only calls the callback. The section does not change its own state, so an owner that
  // ignores the callback leaves it closed.
  QTest::mouseClick(section->headerRow(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(child->isVisible());  // the owner decides
  // Takes effect within the call; no events are drained before the child is checked.
  section->setExpanded(true);
  EXPECT_TRUE(child->isVisible());

  // The last value asks for the rule, and false leaves it out. An open section must also cope with
  // no child, no trailing widget and an empty callback.
  DesktopInspectorSection bare({QStringLiteral("Notes"), true, {}, nullptr, nullptr, {}, false});
  EXPECT_EQ(bare.findChild<DesktopInspectorRule*>(), nullptr);
}

TEST(DesktopInspectorParts, ATitleAloneIsOneLineAndASubtitleStopsAtTwo) {
  DesktopInspectorTitle alone(QStringLiteral("Hillside Raceway, a name far too long to fit here"), {}, nullptr,
                              QStringLiteral("inspector-title"));
  alone.resize(180, 200);
  alone.show();
  quorvane::testing::drainEvents();
  // An empty subtitle makes no label at all, so callers must expect null here.
  EXPECT_EQ(alone.subtitleLabel(), nullptr);
  EXPECT_EQ(alone.titleLabel()->objectName(), "inspector-title");
  // Exactly one line of text high, so no gap is kept for the missing subtitle.
  EXPECT_EQ(alone.sizeHint().height(), alone.titleLabel()->fontMetrics().height());
  EXPECT_EQ(alone.titleLabel()->lineCount(), 1);

  // Eight times 22 characters is 176, far more than two lines of 180 pixels can hold.
  DesktopInspectorTitle titled(QStringLiteral("Day"), QString(QStringLiteral("A subtitle that wraps ")).repeated(8));
  titled.resize(180, 200);
  titled.show();
  quorvane::testing::drainEvents();
  ASSERT_NE(titled.subtitleLabel(), nullptr);
  EXPECT_EQ(titled.subtitleLabel()->lineCount(), 2);
  EXPECT_TRUE(titled.subtitleLabel()->shownText().endsWith(QStringLiteral("…")));
}

TEST(DesktopInspectorParts, ActionsWrapWhenTheyDoNotFit) {
  std::vector<QWidget*> buttons;
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(QStringLiteral("Action %1").arg(i));
    // Fixed sizes keep the sums below independent of font and style.
    b->setFixedSize(80, 30);
    buttons.push_back(b);
  }
  DesktopInspectorActions actions(buttons);
  // The cast is unchecked and relies on the actions widget using a DesktopWrapLayout as its own
  // layout.
  auto* wrap = static_cast<DesktopWrapLayout*>(actions.layout());
  EXPECT_EQ(wrap->lineCountFor(400), 1);  // 4 × 80 + 3 × 8 = 344
  // Three buttons take 3 × 80 + 2 × 8 = 256; the fourth would need 344 and moves to a second line.
  EXPECT_EQ(wrap->lineCountFor(300), 2);
  EXPECT_EQ(wrap->heightForWidth(300), 68);  // two lines of 30, 8 apart
  actions.resize(300, 68);
  actions.show();
  quorvane::testing::drainEvents();
  // The fourth button starts the second line, at 30 + 8 = 38 from the top.
  EXPECT_EQ(buttons[3]->geometry(), QRect(0, 38, 80, 30));
}

}  // namespace
}  // namespace quorvane::desktop
