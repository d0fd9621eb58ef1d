#pragma once

// Comparing a painted overlay canvas with a stored picture of it: the picture holds only the painted part of
// the canvas (its place kept in the PNG's "origin" text), the rest of the canvas must stay empty, and
// antialiasing differences pass while a moved, recoloured or missing element does not.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace quorvane::testing::overlay_goldens {

// A pixel counts as different when a channel is more than this many levels apart: glyph and edge
// antialiasing on other machines stays well below it, a changed colour does not.
constexpr int kLevels = 40;
inline bool updating() { return qEnvironmentVariableIntValue("QUORVANE_UPDATE_GOLDENS") == 1; }

// The smallest rect holding every pixel with some coverage.
inline QRect paintedBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) != 0) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

inline int channelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// How far a canvas may stray from its picture: a channel more than `levels` apart makes a pixel differ, and
// at most max(minimum, painted pixels × fraction) may differ. The default allows a few stray edge pixels,
// never a moved, recoloured or missing element.
struct Tolerance {
  int levels = kLevels;
  double fraction = 1.0 / 2000;
  int minimum = 6;
};

struct Comparison {
  int painted = 0;     // pixels with coverage in the stored picture
  int different = 0;   // pixels further apart than the tolerance's levels, in the picture's rect and outside it
  Tolerance tolerance;
  bool passes() const { return different <= std::max<double>(tolerance.minimum, painted * tolerance.fraction); }
};

// `canvas` against the stored picture placed at `origin`, both premultiplied; outside it the canvas should be
// empty.
inline Comparison compareWithGolden(const QImage& canvas, const QImage& golden, QPoint origin,
                                    Tolerance tolerance = {}) {
  Comparison result;
  result.tolerance = tolerance;
  const QRect place(origin, golden.size());
  for (int y = 0; y < canvas.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x) {
      const QRgb expected = place.contains(x, y) ? golden.pixel(x - origin.x(), y - origin.y()) : 0;
      if (qAlpha(expected) != 0) ++result.painted;
      if (channelDistance(line[x], expected) > tolerance.levels) ++result.different;
    }
  }
  return result;
}

inline QPoint originOf(const QImage& golden) {
  const QStringList parts = golden.text(QStringLiteral("origin")).split(QLatin1Char(','));
  return parts.size() == 2 ? QPoint(parts[0].toInt(), parts[1].toInt()) : QPoint();
}

inline void writeGolden(const QImage& canvas, const QString& path) {
  const QRect bounds = paintedBounds(canvas);
  QImage crop = canvas.copy(bounds).convertToFormat(QImage::Format_ARGB32);
  crop.setText(QStringLiteral("origin"), QStringLiteral("%1,%2").arg(bounds.x()).arg(bounds.y()));
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(crop.save(path, "PNG", 0)) << path.toStdString();
}

// With QUORVANE_UPDATE_GOLDENS=1 stores the canvas as the picture; otherwise expects it to match the picture.
inline void expectMatchesGolden(const QImage& canvas, const QString& path, Tolerance tolerance = {}) {
  if (updating()) {
    writeGolden(canvas, path);
    return;
  }
  const QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << "missing; QUORVANE_UPDATE_GOLDENS=1 makes it";
  const Comparison comparison =
      compareWithGolden(canvas, golden.convertToFormat(QImage::Format_ARGB32_Premultiplied), originOf(golden), tolerance);
  EXPECT_GT(comparison.painted, 0);
  EXPECT_TRUE(comparison.passes()) << comparison.different << " pixels differ of " << comparison.painted;
}

}  // namespace quorvane::testing::overlay_goldens
