// Every kind of the drawing core against a stored picture of it, on the three canvas shapes an export meets,
// with the bundled faces on the offscreen platform. Each picture holds only the painted part of the canvas
// (its place on the canvas is kept in the PNG as "origin"); the rest of the canvas must stay empty.
//
// Refresh the pictures deliberately, after a change meant to alter what is drawn:
//   QUORVANE_UPDATE_GOLDENS=1 build/bin/overlay_tests --gtest_filter='OverlayKindsGoldenTest.*'

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/overlay_goldens.h"
#include "tests/support/overlay_kind_paint.h"

namespace quorvane::video_overlay {
namespace {

using namespace testing::overlay_goldens;

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutWidget;

QString goldenPath(QSize canvas, OverlayWidgetType type) {
  return QString::fromLocal8Bit(qgetenv("QUORVANE_SOURCE_DIR")) +
         QStringLiteral("/tests/overlay/painters/goldens/%1x%2/%3.png")
             .arg(canvas.width())
             .arg(canvas.height())
             .arg(QString::fromLatin1(overlay_layouts::wireName(type).data(),
                                      static_cast<qsizetype>(overlay_layouts::wireName(type).size())));
}

class OverlayKindsGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
      GTEST_SKIP() << "the stored pictures are made on the offscreen platform";
    }
    ASSERT_TRUE(registerOverlayFonts());
  }
};

TEST_F(OverlayKindsGoldenTest, EveryKindDrawsAsItsStoredPictureOnLandscapeAndPortraitCanvases) {
  for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(1080, 1920)}) {
    for (const auto& widget : testing::coreKindsAtTheirDefaults()) {
      const QString path = goldenPath(size, widget.type);
      SCOPED_TRACE(path.toStdString());
      const QImage canvas = testing::paintOverlayWidgetAlone(widget, size);
      expectMatchesGolden(canvas, path);
    }
  }
}

// The comparison itself: it lets antialiasing through and catches what a reader would see.
TEST_F(OverlayKindsGoldenTest, ComparisonCatchesAMovedRecolouredOrMissingElement) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::sectorStatus;
  const QSize size(1280, 720);
  const QImage canvas = testing::paintOverlayWidgetAlone(widget, size);
  const QRect bounds = paintedBounds(canvas);
  const QImage golden = canvas.copy(bounds);

  EXPECT_TRUE(compareWithGolden(canvas, golden, bounds.topLeft()).passes());

  // Edges a level or two apart, as another machine's glyph rasteriser gives.
  QImage nudged = canvas;
  for (int y = 0; y < nudged.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(nudged.scanLine(y));
    for (int x = 0; x < nudged.width(); ++x) {
      const QRgb p = line[x];
      if (qAlpha(p) > 2 && qAlpha(p) < 255) {
        line[x] = qRgba(std::max(qRed(p) - 2, 0), std::max(qGreen(p) - 2, 0), std::max(qBlue(p) - 2, 0), qAlpha(p) - 2);
      }
    }
  }
  EXPECT_TRUE(compareWithGolden(nudged, golden, bounds.topLeft()).passes());

  // The whole widget two pixels to the right.
  QImage moved(size, QImage::Format_ARGB32_Premultiplied);
  moved.fill(Qt::transparent);
  {
    QPainter painter(&moved);
    painter.drawImage(QPoint(2, 0), canvas);
  }
  EXPECT_FALSE(compareWithGolden(moved, golden, bounds.topLeft()).passes());

  // The sector cells' green turned amber (opaque pixels read alike premultiplied or not).
  QImage recoloured = canvas;
  int turned = 0;
  for (int y = 0; y < recoloured.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(recoloured.scanLine(y));
    for (int x = 0; x < recoloured.width(); ++x) {
      if (line[x] == QColor::fromRgba(overlay_colors::kGain).rgba()) line[x] = overlay_colors::kAmber, ++turned;
    }
  }
  ASSERT_GT(turned, 0);
  EXPECT_FALSE(compareWithGolden(recoloured, golden, bounds.topLeft()).passes());

  // A frame without its sector states: the cells stay empty.
  auto frame = testing::busyOverlayFrame();
  frame.sectorComparisons.sessionBestSlot.states.clear();
  QImage missing(size, QImage::Format_ARGB32_Premultiplied);
  missing.fill(Qt::transparent);
  {
    QPainter painter(&missing);
    const OverlayPaintContext context(painter, QSizeF(size));
    testing::paintOverlayWidget(context, widget, frame, testing::busyTrackText());
  }
  EXPECT_FALSE(compareWithGolden(missing, golden, bounds.topLeft()).passes());
}

}  // namespace
}  // namespace quorvane::video_overlay
