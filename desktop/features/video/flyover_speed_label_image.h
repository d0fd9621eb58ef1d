#pragma once

// The corner speed labels the chase map of an exported video flies over: a caption, the minimum speed
// with its unit, the gear in a badge when known and the corner's name, baked once per distinct label into
// a PNG at three pixels per layout unit.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <optional>
#include <string_view>

namespace quorvane::desktop {

enum class FlyoverLabelTextRole { label, value };

std::string_view nameOf(FlyoverLabelTextRole role);

struct FlyoverLabelTextStyle {
  QColor color;
  double fontSize = 0;  // layout units
  QFont font;           // family, fallbacks, weight and letter spacing of the role
};

// "ChakraPetch" 600 spaced by 7 % of the size for labels, "JetBrainsMono" 700 (digits of one width where the
// fallback allows it) for values; both fall back through the Arabic, CJK and Thai faces.
FlyoverLabelTextStyle flyoverLabelTextStyle(QColor color, FlyoverLabelTextRole role, double fontSize);

struct FlyoverLabelImage {
  QByteArray pngBytes;
  double pixelRatio = 3.0;
};

// One label on `background`. `speedText` is split at its last space (not a leading one) into number and
// unit. A name longer than the label's width (at least 120 units) ends with "…". A pixel ratio that is not
// a positive number counts as 1. None when the picture does not encode.
std::optional<FlyoverLabelImage> buildFlyoverSpeedLabelPng(QColor background, const std::optional<QString>& name,
                                                           const std::optional<QString>& badgeText,
                                                           Qt::LayoutDirection direction, const QString& caption,
                                                           const QString& speedText, double pixelRatio);

// The part of a label image's id that tells corner names apart: "x" for a blank name, else "n" and the
// 32-bit FNV-1a hash (hexadecimal) of the trimmed name's UTF-16 code units.
QString flyoverCornerLabelIdPart(const std::optional<QString>& name);

}  // namespace quorvane::desktop
