// Long traces stroked in columns: the same pixels as one drawPath, within a level of rounding where a column's
// edge cuts a line, and exactly one drawPath wherever columns could differ.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

#include "overlay/painters/trace_stroke.h"
#include "tests/support/overlay_goldens.h"

namespace quorvane::video_overlay {
namespace {

// A smoothed line through `count` samples of a wave that crosses most rows of its box many times, broken into
// runs after each `runLength` samples (0: one run).
QPainterPath wavyTrace(int count, double step, int runLength = 0) {
  // Samples wait in this list until their run ends, because the controls of each cubic need the
  // neighbours on both sides.
  QPainterPath path;
  std::vector<QPointF> run;
  // Turns the waiting samples into one subpath. Each cubic takes its controls from a sixth of the
  // chord between the neighbours of its end points, so the slopes on both sides of a sample agree
  // and the line has no corner there. The empty check must come first, since front() needs an
  // element.
  const auto flush = [&] {
    if (run.empty()) return;
    path.moveTo(run.front());
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
      // The first and last segments have no outer neighbour, so the end sample stands in for it.
      // In a run of three, segment 0 uses samples 0, 0, 1, 2 and segment 1 uses 0, 1, 2, 2.
      const QPointF& before = run[i == 0 ? 0 : i - 1];
      const QPointF& after = run[std::min(i + 2, run.size() - 1)];
      path.cubicTo(run[i] + (run[i + 1] - before) / 6, run[i + 1] - (after - run[i]) / 6, run[i + 1]);
    }
    run.clear();
  };
  for (int i = 0; i < count; ++i) {
    // Flushing before the sample is added starts the new run with sample i and leaves a gap after
    // sample i − 1. With 240 samples and runs of 37 that gives six full runs and a last one of 18.
    if (runLength > 0 && i > 0 && i % runLength == 0) flush();
    // Both sines stay within ±1, so the samples lie between y = 12 and y = 168, inside the 190
    // rows of the test image.
    run.emplace_back(12.3 + i * step, 90 - 70 * std::sin(i / 9.0) + 8 * std::sin(i / 2.3));
  }
  // The last run has no later sample to trigger its flush.
  flush();
  return path;
}

QImage drawnWith(const std::function<void(QPainter&)>& draw, const QTransform& transform, bool antialiased = true) {
  QImage image(640, 190, QImage::Format_ARGB32_Premultiplied);
  // Starts from full transparency, so any pixel that is not zero was put there by the draw call.
  image.fill(0u);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
  painter.setTransform(transform);
  draw(painter);
  return image;
}

// The reference for the comparisons: the whole path in a single drawPath, under the same hint and
// transform as the tested call.
QImage drawnPath(const QPainterPath& path, const QPen& pen, const QTransform& transform, bool antialiased = true) {
  return drawnWith(
      [&](QPainter& painter) {
        painter.setPen(pen);
        painter.drawPath(path);
      },
      transform, antialiased);
}

QImage strokedTrace(const QPainterPath& path, const QPen& pen, const QTransform& transform, bool antialiased = true) {
  return drawnWith([&](QPainter& painter) { strokeTrace(painter, path, pen); }, transform, antialiased);
}

QPen roundPen(double width) {
  QPen pen(QColor(0xE5, 0x48, 0x4D), width);
  // Round caps let the tiny line of the dot case below show as a disc as wide as the pen.
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The transforms here only translate, by whole or fractional pixels. In the two cases that leave
// the device, the samples run from about x = −288 to 250 and from about 112 to 1010 on an image
// 640 wide.
TEST(TraceStrokeTest, ColumnsGiveTheSamePixelsAsOneStroke) {
  struct Case {
    const char* name;
    QPainterPath path;
    double width;
    QTransform transform;
  };
  const std::vector<Case> cases = {
      {"dense wave", wavyTrace(240, 2.25), 3.5, QTransform()},
      {"wave in runs", wavyTrace(240, 2.4, 37), 3.5, QTransform()},
      {"moved by a fraction", wavyTrace(200, 2.9), 2.2, QTransform::fromTranslate(-7.5, 0.25)},
      {"moved by whole pixels", wavyTrace(120, 5), 6, QTransform::fromTranslate(-20, 3)},
      {"thin pen", wavyTrace(300, 1.9), 1.2, QTransform()},
      {"partly left of the device", wavyTrace(240, 2.25), 3.5, QTransform::fromTranslate(-300.25, 0)},
      {"partly right of the device", wavyTrace(400, 2.25), 3.5, QTransform::fromTranslate(100, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = testing::overlay_goldens::compareWithGolden(strokedTrace(c.path, roundPen(c.width), c.transform),
                                                               drawnPath(c.path, roundPen(c.width), c.transform),
                                                               QPoint(0, 0), {2, 0.001, 0});
    // Two nearly blank images would also agree, so the comparison counts only when enough was
    // painted.
    ASSERT_GT(d.painted, 1000);
    EXPECT_TRUE(d.passes()) << d.different << " of " << d.painted;
  }
}

// A widget rendered at an offset paints through the painter's redirection: the trace lands where one
// drawPath puts it.
TEST(TraceStrokeTest, AWidgetRenderedAtAnOffsetGetsTheTraceWhereOneStrokePutsIt) {
  class TraceWidget : public QWidget {
   public:
    explicit TraceWidget(bool columns) : columns_(columns) { resize(600, 170); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      // A shift of the painter's own on top of the render offset: the first sample, at x = 12.3,
      // lands at 12.3 + 3 + 17 = 32.3 in the image.
      painter.translate(3, 2);
      if (columns_) {
        strokeTrace(painter, wavyTrace(240, 2.25), roundPen(3.5));
      } else {
        painter.setPen(roundPen(3.5));
        painter.drawPath(wavyTrace(240, 2.25));
      }
    }

   private:
    bool columns_;
  };
  const auto rendered = [](bool columns) {
    TraceWidget widget(columns);
    // Together with the empty render flags below, this keeps the widget's background out of the
    // image, so the comparison sees the trace alone.
    widget.setAttribute(Qt::WA_NoSystemBackground);
    widget.setAutoFillBackground(false);
    QImage image(640, 190, QImage::Format_ARGB32_Premultiplied);
    image.fill(0u);
    // The offset leaves room for the whole widget: 17 + 600 and 9 + 170 stay within 640 by 190.
    widget.render(&image, QPoint(17, 9), QRegion(), QWidget::RenderFlags());
    return image;
  };
  const auto d = testing::overlay_goldens::compareWithGolden(rendered(true), rendered(false), QPoint(0, 0), {2, 0.001, 0});
  ASSERT_GT(d.painted, 1000);
  EXPECT_TRUE(d.passes()) << d.different << " of " << d.painted;
}

TEST(TraceStrokeTest, DrawsExactlyOneStrokeWhereColumnsCouldDiffer) {
  const QPainterPath wave = wavyTrace(240, 2.25);
  // Each case departs from a plain stroke in one respect; the cosmetic and dashed pens are
  // therefore drawn under the identity transform.
  QPen cosmetic = roundPen(2);
  cosmetic.setCosmetic(true);
  QPen dashed = roundPen(3);
  dashed.setStyle(Qt::DashLine);
  struct Case {
    const char* name;
    QPainterPath path;
    QPen pen;
    QTransform transform;
    // The default lets the rows that keep antialiasing leave the last field out.
    bool antialiased = true;
  };
  const std::vector<Case> cases = {
      {"scaled", wave, roundPen(3), QTransform::fromScale(1.1, 0.9)},
      {"rotated", wave, roundPen(3), QTransform().rotate(3)},
      {"cosmetic pen", wave, cosmetic, QTransform()},
      {"dashed pen", wave, dashed, QTransform()},
      {"aliased", wave, roundPen(3), QTransform(), false},
      {"narrow trace", wavyTrace(60, 0.5), roundPen(3), QTransform()},
      {"a dot", [] {
         QPainterPath dot(QPointF(40, 40));
         dot.lineTo(40.01, 40);
         return dot;
       }(), roundPen(4), QTransform()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the images for equality with no tolerance, unlike the column tests above, so a
    // single differing pixel fails the case.
    EXPECT_EQ(strokedTrace(c.path, c.pen, c.transform, c.antialiased), drawnPath(c.path, c.pen, c.transform, c.antialiased));
  }
}

TEST(TraceStrokeTest, FlattenedOutlineFillsExactlyAsTheOutline) {
  for (const double width : {1.5, 3.5, 7.0}) {
    SCOPED_TRACE(width);
    QPainterPathStroker stroker(roundPen(width));
    // Runs of 61 split the 240 samples into four separate subpaths, so the outline has several
    // pieces to flatten.
    const QPainterPath outline = stroker.createStroke(wavyTrace(240, 2.25, 61));
    const QImage expected = drawnWith([&](QPainter& p) { p.fillPath(outline, QColor(0xE5, 0x48, 0x4D)); }, QTransform());
    const QImage flattened = drawnWith(
        [&](QPainter& p) {
          QPainterPath polygons;
          // A path fills odd-even by default, which would leave holes wherever the stroke's
          // outline overlaps itself.
          polygons.setFillRule(Qt::WindingFill);
          for (const QPolygonF& polygon : flattenedOutline(outline, QPointF(0, 0))) {
            polygons.addPolygon(polygon);
            polygons.closeSubpath();
          }
          p.fillPath(polygons, QColor(0xE5, 0x48, 0x4D));
        },
        QTransform());
    EXPECT_EQ(flattened, expected);
  }
}

TEST(TraceStrokeTest, ACutPolygonKeepsTheWindingBetweenItsLines) {
  // A square drawn twice over (winding two inside) and a loop that crosses itself.
  const QPolygonF twice({{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}, {50, 10}, {50, 50}, {10, 50}});
  const QPolygonF crossing({{0, 0}, {60, 40}, {60, 0}, {0, 40}});
  for (const QPolygonF& polygon : {twice, crossing}) {
    QPainterPath whole;
    whole.addPolygon(polygon);
    whole.closeSubpath();
    whole.setFillRule(Qt::WindingFill);
    QPainterPath cut;
    cut.addPolygon(polygonBetween(polygon, 20, 44));
    cut.closeSubpath();
    cut.setFillRule(Qt::WindingFill);
    // The half-pixel start keeps the samples off the outlines and cutting lines, where containment
    // would be a matter of rounding. The columns run from 20.5 to 41.5, strictly between the cuts
    // at 20 and 44.
    for (double x = 20.5; x < 44; x += 3) {
      for (double y = 0.5; y < 55; y += 3) {
        EXPECT_EQ(cut.contains(QPointF(x, y)), whole.contains(QPointF(x, y))) << x << "," << y;
      }
    }
    // Both points lie inside the uncut square but beyond a cutting line, 5 units left of 20 and 3
    // units right of 44.
    EXPECT_FALSE(cut.contains(QPointF(15, 30)));
    EXPECT_FALSE(cut.contains(QPointF(47, 30)));
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
