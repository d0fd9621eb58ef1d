#include "desktop/features/video/flyover_speed_label_image.h"

#include <gtest/gtest.h>

#include <QImage>

namespace quorvane::desktop {
namespace {

const QColor kBackground(0x0B, 0x0F, 0x12);

QImage decode(const std::optional<FlyoverLabelImage>& label) {
  EXPECT_TRUE(label.has_value());
  if (!label) return {};
  EXPECT_EQ(label->pixelRatio, 3.0);
  QImage image;
  EXPECT_TRUE(image.loadFromData(label->pngBytes, "PNG"));
  return image;
}

QImage build(const QString& caption, const QString& speed, std::optional<QString> name = std::nullopt,
             std::optional<QString> badge = std::nullopt, double ratio = 1.0,
             Qt::LayoutDirection direction = Qt::LeftToRight) {
  return decode(buildFlyoverSpeedLabelPng(kBackground, name, badge, direction, caption, speed, ratio));
}

TEST(FlyoverSpeedLabel, DrawsTheLabelsColoursAtThreePixelsPerUnit) {
  const QImage image = build("min", "72 km/h", QString("Hairpin"), QString("3"));
  ASSERT_FALSE(image.isNull());
  // Accent band along the top (2 units, over the border), a 1-unit border, the background inside.
  EXPECT_EQ(image.pixelColor(image.width() / 2, 2).rgb(), QColor(0x2D, 0xD4, 0xBF).rgb());
  EXPECT_EQ(image.pixelColor(1, image.height() / 2).rgb(), QColor(0x23, 0x2C, 0x34).rgb());
  EXPECT_EQ(image.pixelColor(7, image.height() / 2).rgb(), kBackground.rgb());
  // Corners are rounded: transparent outside the outline.
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  // The badge's fill shows at the right of the value row.
  bool badgeFill = false;
  for (int x = image.width() / 2; x < image.width() && !badgeFill; ++x) {
    for (int y = 0; y < image.height() && !badgeFill; ++y) {
      badgeFill = image.pixelColor(x, y).rgb() == QColor(0x11, 0x16, 0x1B).rgb();
    }
  }
  EXPECT_TRUE(badgeFill);
}

TEST(FlyoverSpeedLabel, SizeFollowsTheRatioAndInvalidRatiosCountAsOne) {
  const QImage one = build("min", "72 km/h");
  const QImage two = build("min", "72 km/h", std::nullopt, std::nullopt, 2.0);
  // Text advances are hinted per size, so widths scale only nearly.
  EXPECT_NEAR(two.width(), 2 * one.width(), 0.05 * 2 * one.width());
  EXPECT_NEAR(two.height(), 2 * one.height(), 3);
  for (const double ratio : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(build("min", "72 km/h", std::nullopt, std::nullopt, ratio), one) << ratio;
  }
}

TEST(FlyoverSpeedLabel, NamesAddALineAndLongNamesAreElidedInAnyScript) {
  const QImage bare = build("min", "--");
  EXPECT_EQ(build("min", "--", QString("   ")).height(), bare.height());
  const QImage named = build("min", "--", QString("Turn 1"));
  EXPECT_GT(named.height(), bare.height());

  // Neither an English nor an Arabic name of any length grows the label past 120 units plus padding.
  const QString longEnglish = QString("Very long corner name ").repeated(40);
  const QString longArabic = QString::fromUtf8("منعطف طويل جدا ").repeated(40);
  const int widest = static_cast<int>(std::ceil(3 * (120 + 14))) + 1;
  EXPECT_LE(build("min", "72 km/h", longEnglish).width(), widest);
  const QImage arabic = build(QString::fromUtf8("أدنى"), "72 km/h", longArabic, QString("2"), 1.0, Qt::RightToLeft);
  ASSERT_FALSE(arabic.isNull());
  EXPECT_LE(arabic.width(), widest);
  EXPECT_EQ(arabic.height(), named.height());
}

TEST(FlyoverSpeedLabel, SpeedTextSplitsAtItsLastSpaceOnly) {
  // A leading space is not a split: the whole text is the number, as for a text without a space.
  const QImage split = build("min", "72 kph");
  const QImage whole = build("min", " 72kph");
  EXPECT_FALSE(split.isNull());
  EXPECT_FALSE(whole.isNull());
  EXPECT_NE(split, whole);
}

TEST(FlyoverCornerLabelIdPart, HashesTheTrimmedNameByUtf16Units) {
  const struct {
    std::optional<QString> name;
    QString expected;
  } cases[] = {
      {std::nullopt, "x"},
      {QString("  \t"), "x"},
      {QString("a"), "ne40c292c"},  // 0x811c9dc5 ^ 0x61, times the prime
      {QString("  a "), "ne40c292c"},
      {QString("A"), "nc40bf6cc"},
  };
  for (const auto& c : cases) EXPECT_EQ(flyoverCornerLabelIdPart(c.name), c.expected);
  // A character beyond the basic plane goes in as its two code units.
  EXPECT_NE(flyoverCornerLabelIdPart(QString::fromUtf8("🏁")), flyoverCornerLabelIdPart(QString::fromUtf8("🏁🏁")));
}

}  // namespace
}  // namespace quorvane::desktop
