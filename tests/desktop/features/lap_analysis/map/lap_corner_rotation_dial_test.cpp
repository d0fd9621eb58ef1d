/*
 * Feeds fixed corner values to the rotation dial and reads back its texts, figure colour, size and
 * painting state, without showing it on screen. The values come from corner(), and setValues()
 * turns them into what the checks read, so a dial has to be given values before its texts or size
 * mean anything. Two plain functions, one placing the dial's centre and one writing degrees, are
 * checked directly with numbers.
 */
#include "desktop/features/lap_analysis/map/lap_corner_rotation_dial.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QToolButton>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

// Two colours that differ from each other and from the theme's muted text, so the figure's colour
// shows which verdict was reached.
const QColor kMore(0x30, 0xD1, 0x58);
const QColor kLess(0xE5, 0x48, 0x4D);

// A corner of 152.5°, which the title rounds to 153°. The apex percentages are fixed at 48 against
// 52, so the callers vary just the phase and the two live rotations.
LapCornerRotationDialValues corner(LapRotationDialPhase phase, double rotation, double reference) {
  LapCornerRotationDialValues v;
  v.name = QStringLiteral("Hairpin");
  v.shortName = QStringLiteral("T4");
  v.totalRotationDegrees = 152.5;
  v.apexPercent = 48;
  v.referenceApexPercent = 52;
  v.phase = phase;
  v.rotationDegrees = rotation;
  v.referenceRotationDegrees = reference;
  return v;
}

// The verdict uses the unrounded difference and the figure the rounded one: 41.9 − 40 = 1.9° still
// counts as level, in the neutral colour, although it reads +2°. In the exited case the live
// rotations differ by +30° and the answer is still −4 % of 152.5°, −6.1°, shown as -6°.
TEST(LapCornerRotationDial, VerdictAndFigureFollowThePhaseAndTheDifference) {
  const QColor neutral = desktopTheme().colors().mutedText;
  struct Case {
    const char* name;
    LapRotationDialPhase phase;
    double rotation;
    double reference;
    const char* verdict;
    QString figure;
    QColor figureColour;
  };
  const Case cases[] = {
      {"approaching", LapRotationDialPhase::approaching, 0.2, 0, "Approaching", QStringLiteral("–"), neutral},
      // Once out of the corner the apex difference counts, (48 − 52) % of 152.5°, whatever the live rotation.
      {"exited", LapRotationDialPhase::exited, 150, 120, "At the apex", QStringLiteral("-6°"), kLess},
      {"level", LapRotationDialPhase::turning, 41.9, 40, "Level", QStringLiteral("+2°"), neutral},
      {"turned more", LapRotationDialPhase::turning, 45, 40, "Turned more", QStringLiteral("+5°"), kMore},
      {"turned less", LapRotationDialPhase::turning, 35, 40, "Turned less", QStringLiteral("-5°"), kLess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LapCornerRotationDial dial;
    dial.setValues(corner(c.phase, c.rotation, c.reference), kMore, kLess, LapCornerRotationDial::kRegularWidth, false);
    EXPECT_EQ(dial.texts().title, QStringLiteral("Hairpin · 153°"));
    EXPECT_EQ(dial.texts().verdict, QString::fromUtf8(c.verdict));
    EXPECT_EQ(dial.texts().figure, c.figure);
    EXPECT_EQ(dial.figureColor(), c.figureColour);
    // Only an approach hides the base lap's car, tick and travel line.
    EXPECT_EQ(dial.painting().showReference, c.phase != LapRotationDialPhase::approaching);
  }
}

TEST(LapCornerRotationDial, SlipFiguresNeedBothAnglesAndTheCompactTitleUsesTheShortName) {
  auto values = corner(LapRotationDialPhase::turning, 45, 40);
  // With the reference angle still unset, this one angle must not produce a figure.
  values.slipDegrees = -3.26;
  LapCornerRotationDial dial;
  dial.setValues(values, kMore, kLess, LapCornerRotationDial::kCompactWidth, true);
  EXPECT_FALSE(dial.texts().lapSlip);
  EXPECT_EQ(dial.texts().title, QStringLiteral("T4 · 153°"));
  EXPECT_EQ(dial.width(), LapCornerRotationDial::kCompactWidth);

  values.referenceSlipDegrees = 1.04;
  dial.setValues(values, kMore, kLess, LapCornerRotationDial::kRegularWidth, false);
  // Slip is shown as a size without a sign: −3.26 reads 3.3° and 1.04 reads 1.0°. The same two
  // figures close the accessible name, so a screen reader gets them too.
  EXPECT_EQ(dial.texts().lapSlip, QStringLiteral("3.3°"));
  EXPECT_EQ(dial.texts().referenceSlip, QStringLiteral("1.0°"));
  EXPECT_TRUE(dial.accessibleName().endsWith(QStringLiteral("Slip angle 3.3°, 1.0°")));
}

// The shift is 0.12 of the shorter side, here 9.6 px. At 90° the centre goes from (50, 40) to
// (40.4, 49.6) for one direction of turn, and to x = 59.6 for the other. A corner of 120° is still
// centred.
TEST(LapCornerRotationDial, AWideCornerIsCentredAndAShortOneMovesAgainstTheTurnAndDown) {
  const QSizeF size(100, 80);  // a = 80
  EXPECT_EQ(lapRotationDialCentre(size, 150, true), QPointF(50, 40));
  EXPECT_EQ(lapRotationDialCentre(size, 120, false), QPointF(50, 40));
  const QPointF right = lapRotationDialCentre(size, 90, true);
  EXPECT_DOUBLE_EQ(right.x(), 50 - 0.12 * 80);
  EXPECT_DOUBLE_EQ(right.y(), 40 + 0.12 * 80);
  EXPECT_DOUBLE_EQ(lapRotationDialCentre(size, 90, false).x(), 50 + 0.12 * 80);
}

// Halves round away from zero, so 1.5 gives +2 and −2.5 gives -3. A value that rounds to zero
// loses its sign, so −0.4 reads 0° and not -0°.
TEST(LapCornerRotationDial, DegreesAreWholeWithAnExplicitSign) {
  const std::pair<double, const char*> cases[] = {{0, "0°"}, {0.4, "0°"}, {-0.4, "0°"}, {1.5, "+2°"}, {-2.5, "-3°"},
                                                  {1.6, "+2°"}, {-2.4, "-2°"}};
  for (const auto& [degrees, text] : cases) EXPECT_EQ(lapRotationDegreesText(degrees), QString::fromUtf8(text)) << degrees;
}

TEST(LapCornerRotationDial, TheCloseButtonAsksToCloseAndScalingShrinksTheCard) {
  LapCornerRotationDial dial;
  dial.setValues(corner(LapRotationDialPhase::turning, 45, 40), kMore, kLess, LapCornerRotationDial::kRegularWidth, false);
  // Read after setValues(), which gives the dial its width, so that the scaled size has something
  // to be compared with.
  const QSize natural = dial.size();
  QSignalSpy closed(&dial, &LapCornerRotationDial::closeRequested);
  // The button is found by its object name, so renaming it in the dial breaks this line with a
  // null pointer and not with a failed check.
  dial.findChild<QToolButton*>(QStringLiteral("lap-corner-rotation-dial-close"))->click();
  EXPECT_EQ(closed.count(), 1);
  dial.setScale(0.5);
  // Rounding to whole pixels may move the width by one. The height gets a looser limit, under 60 %
  // of the natural one, because it need not shrink to exactly half.
  EXPECT_NEAR(dial.width(), natural.width() / 2.0, 1);
  EXPECT_LT(dial.height(), natural.height() * 0.6);
}

}  // namespace
}  // namespace quorvane::desktop
