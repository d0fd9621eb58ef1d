#include "desktop/features/video/flyover_speed_label_image.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::desktop {
namespace flyover_speed_label_image {
namespace {

constexpr double kImageScale = 3.0;
// Fonts are sized in points on an image of 72 dots per inch, so one point is one layout unit.
constexpr int kDotsPerMeterAt72Dpi = 2835;

const QColor kCaptionColor(0x9A, 0xA7, 0xB2);
const QColor kBrightColor(0xE8, 0xED, 0xF2);
const QColor kBorderColor(0x23, 0x2C, 0x34);
const QColor kAccentColor(0x2D, 0xD4, 0xBF);
const QColor kBadgeColor(0x11, 0x16, 0x1B);

const QStringList& fallbackFamilies() {
  static const QStringList families{"ScreenshotArabic", "ScreenshotCjk",    "ScreenshotThai",
                                    "Noto Sans Arabic", "Noto Sans CJK",    "Noto Sans CJK JP",
                                    "Noto Sans Thai",   ".SF Pro Text",     "Roboto"};
  return families;
}

// One line of text laid out in a style: the text as drawn (elided to the width) and its box.
struct LaidText {
  QString text;
  FlyoverLabelTextStyle style;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  double width = 0;
  double height = 0;
};

LaidText labelTextPainter(const QString& text, const FlyoverLabelTextStyle& style, const QImage& device,
                          Qt::LayoutDirection direction = Qt::LeftToRight,
                          double maxWidth = std::numeric_limits<double>::infinity()) {
  const QFontMetricsF metrics(style.font, &device);
  QString shown = text;
  if (std::isfinite(maxWidth) && metrics.horizontalAdvance(text) > maxWidth) {
    shown = metrics.elidedText(text, Qt::ElideRight, maxWidth);
  }
  // Line height 1.0: a line is exactly as tall as the font size.
  return {shown, style, direction, std::min(metrics.horizontalAdvance(shown), maxWidth), style.fontSize};
}

void drawText(QPainter& painter, const LaidText& laid, double x, double y) {
  painter.setFont(laid.style.font);
  painter.setPen(laid.style.color);
  QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
  option.setTextDirection(laid.direction);
  option.setWrapMode(QTextOption::NoWrap);
  painter.drawText(QRectF(x, y, laid.width + 1, laid.height), laid.text, option);
}

}  // namespace
}  // namespace flyover_speed_label_image

using namespace flyover_speed_label_image;

std::string_view nameOf(FlyoverLabelTextRole role) {
  return role == FlyoverLabelTextRole::label ? "label" : "value";
}

FlyoverLabelTextStyle flyoverLabelTextStyle(QColor color, FlyoverLabelTextRole role, double fontSize) {
  QFont font;
  QStringList families;
  if (role == FlyoverLabelTextRole::label) {
    families << "ChakraPetch";
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.07 * fontSize);
  } else {
    families << "JetBrainsMono";
    font.setWeight(QFont::Bold);
    // Tabular digits: a monospaced face when the named one is missing.
    font.setStyleHint(QFont::Monospace);
  }
  families << fallbackFamilies();
  if (role == FlyoverLabelTextRole::value) families << "monospace";
  font.setFamilies(families);
  font.setPointSizeF(std::max(0.01, fontSize));
  return {color, fontSize, font};
}

std::optional<FlyoverLabelImage> buildFlyoverSpeedLabelPng(QColor background, const std::optional<QString>& name,
                                                           const std::optional<QString>& badgeText,
                                                           Qt::LayoutDirection direction, const QString& caption,
                                                           const QString& speedText, double pixelRatio) {
  const double r = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0;
  // Text is measured on an image of the final resolution, so hinting matches the drawing.
  QImage measure(1, 1, QImage::Format_ARGB32_Premultiplied);
  measure.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
  measure.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
  const auto label = [&](double size, QColor color) {
    return flyoverLabelTextStyle(color, FlyoverLabelTextRole::label, size);
  };
  const auto value = [&](double size) { return flyoverLabelTextStyle(kBrightColor, FlyoverLabelTextRole::value, size); };

  const LaidText captionText = labelTextPainter(caption.toUpper(), label(8.5 * r, kCaptionColor), measure, direction);
  const auto split = speedText.lastIndexOf(' ');
  const bool hasUnit = split > 0;
  const LaidText number = labelTextPainter(hasUnit ? speedText.left(split) : speedText, value(15 * r), measure);
  std::optional<LaidText> unit;
  if (hasUnit) unit = labelTextPainter(speedText.mid(split + 1).toUpper(), label(8.5 * r, kCaptionColor), measure);
  std::optional<LaidText> badge;
  if (badgeText) badge = labelTextPainter(*badgeText, value(11 * r), measure);

  const double badgeWidth = badge ? badge->width + 2 * 4 * r : 0;
  const double badgeHeight = badge ? badge->height + 2 * r : 0;
  double rowWidth = number.width;
  if (unit) rowWidth += unit->width + 3 * r;
  if (badge) rowWidth += 5 * r + badgeWidth;
  const double rowHeight = std::max({number.height, unit ? unit->height : 0.0, badgeHeight});
  double contentWidth = std::max(captionText.width, rowWidth);

  std::optional<LaidText> nameText;
  if (name && !name->trimmed().isEmpty()) {
    nameText = labelTextPainter(*name, label(8.5 * r, kCaptionColor), measure, direction,
                                std::max(contentWidth, 120 * r));
    contentWidth = std::max(contentWidth, nameText->width);
  }
  const double nameLineHeight = nameText ? nameText->height + r : 0;

  const double W = contentWidth + 2 * 7 * r;
  const double H = captionText.height + r + rowHeight + nameLineHeight + 2 * 4 * r;
  QImage image(static_cast<int>(std::ceil(kImageScale * W)), static_cast<int>(std::ceil(kImageScale * H)),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
  image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(kImageScale, kImageScale);
    const QRectF box(0, 0, W, H);
    QPainterPath outline;
    outline.addRoundedRect(box, 6 * r, 6 * r);
    painter.fillPath(outline, background);
    const double inset = r / 2;
    const double innerRadius = std::max(0.0, 6 * r - inset);
    painter.setPen(QPen(kBorderColor, r));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), innerRadius, innerRadius);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(QRectF(0, 0, W, 2 * r), kAccentColor);
    painter.restore();

    const bool rtl = direction == Qt::RightToLeft;
    drawText(painter, captionText, rtl ? contentWidth - captionText.width + 7 * r : 7 * r, 4 * r);
    const double rowTop = captionText.height + 4 * r + r;
    drawText(painter, number, 7 * r, rowTop + (rowHeight - number.height) / 2);
    double x = 7 * r + number.width;
    if (unit) {
      drawText(painter, *unit, x + 3 * r, rowTop + rowHeight - unit->height);
      x += 3 * r + unit->width;
    }
    if (badge) {
      const double badgeLeft = x + 5 * r;
      const double badgeTop = rowTop + (rowHeight - badgeHeight) / 2;
      painter.setPen(Qt::NoPen);
      painter.setBrush(kBadgeColor);
      painter.drawRoundedRect(QRectF(badgeLeft, badgeTop, badgeWidth, badgeHeight), 4 * r, 4 * r);
      drawText(painter, *badge, badgeLeft + 4 * r, badgeTop + r);
    }
    if (nameText) {
      drawText(painter, *nameText, rtl ? 7 * r + contentWidth - nameText->width : 7 * r, rowTop + rowHeight + r);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
  return FlyoverLabelImage{std::move(bytes), kImageScale};
}

QString flyoverCornerLabelIdPart(const std::optional<QString>& name) {
  if (!name) return "x";
  const QString trimmed = name->trimmed();
  if (trimmed.isEmpty()) return "x";
  std::uint32_t hash = 0x811c9dc5u;
  for (const QChar unit : trimmed) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  return "n" + QString::number(hash, 16);
}

}  // namespace quorvane::desktop
