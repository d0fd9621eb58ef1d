/*
 * Draws lap traces into small images and reads single pixels back, so the tests pin down geometry
 * and colour without reference pictures. Helpers build a series, wrap it in a trace and paint it
 * on a black canvas, trace layer first and cursor layer over it. Further tests call the position,
 * scale and thinning functions directly and compare numbers. The last ones go up a level, to the
 * renderer that keeps a drawn trace layer between cursor moves, the chart widget and the titled
 * panel. Probe points are worked out from the image size and the value range, so a change to
 * either moves them.
 */
#include "desktop/features/lap_analysis/charts/lap_trace_painters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>

#include "desktop/features/lap_analysis/charts/lap_trace_charts.h"

namespace quorvane::desktop {
namespace {

// The colours differ by far more than the tolerance of near(), so a probe cannot take one for
// another. Black makes a translucent fill easy to predict: it is simply the colour times its
// alpha.
const QColor kBackground(0, 0, 0);
const QColor kSubject(255, 200, 0);
const QColor kOther(0, 120, 255);
const QColor kGrid(90, 90, 90);
const QColor kCursor(255, 255, 255);

std::shared_ptr<const TelemetryTraceSeries> series(std::vector<std::int64_t> times, std::vector<double> values,
                                                   TelemetryTraceSeriesOptions options = {},
                                                   TelemetryTraceKind kind = TelemetryTraceKind::custom) {
  // Fills in an id only when the caller's options carry none.
  if (!options.id) options.id = "channel";
  return std::make_shared<const TelemetryTraceSeries>(false, kind, TracePoints(std::move(times), std::move(values)),
                                                      options);
}

TelemetryTraceSeriesOptions ranged(double min, double max) {
  TelemetryTraceSeriesOptions options;
  options.minValue = min;
  options.maxValue = max;
  return options;
}

// The lap starts at 0 and has no mapping, so a point lies at its time divided by endMs. The
// default stroke of 3 pixels covers the probed pixel fully, where a thin antialiased line might
// give a blend.
LapChartTrace trace(std::shared_ptr<const TelemetryTraceSeries> s, QColor color, std::int64_t endMs,
                    double strokeWidth = 3.0) {
  return LapChartTrace{std::move(s), color, 0, endMs, nullptr, strokeWidth};
}

// An image with the thinning cache that both layers of a line chart share. Each paint call ends
// its painter on return, so the pixels can be read straight afterwards.
struct Canvas {
  QImage image;
  LapTraceThinningCache cache;

  // A new QImage has undefined contents, so it is filled before anything is drawn.
  Canvas(int w, int h) : image(w, h, QImage::Format_ARGB32_Premultiplied) { image.fill(kBackground); }

  void paint(const LapLineTraceInputs& inputs) {
    QPainter painter(&image);
    paintLapLineTraceLayer(painter, image.size(), inputs, cache);
    paintLapLineCursorLayer(painter, image.size(), inputs, cache);
  }
  void paint(const LapDeltaTraceInputs& inputs) {
    QPainter painter(&image);
    paintLapDeltaTraceLayer(painter, image.size(), inputs, cache);
    paintLapDeltaCursorLayer(painter, image.size(), inputs);
  }
  QColor at(int x, int y) const { return image.pixelColor(x, y); }
};

// Compares the three colour channels one by one and leaves alpha out; the tolerance absorbs
// rounding and slight antialiasing.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A fill of `color` at `alpha` over the black background.
QColor over(const QColor& color, double alpha) {
  return QColor(static_cast<int>(color.red() * alpha), static_cast<int>(color.green() * alpha),
                static_cast<int>(color.blue() * alpha));
}

// Searches a whole column, for checks where the height of the line is not the point or where a
// colour must be absent at every height.
bool columnHas(const Canvas& canvas, int x, const QColor& color) {
  for (int y = 0; y < canvas.image.height(); ++y) {
    if (near(canvas.at(x, y), color)) return true;
  }
  return false;
}

TEST(LapLineTracePainter, GridIsDrawnWithoutTracesAndALapOfOnePointDrawsNoLine) {
  Canvas empty(200, 80);
  empty.paint(LapLineTraceInputs{{}, std::nullopt, kGrid, kCursor, {}});
  // The grid lines divide the height of 80 into quarters; row 30 lies between two of them and
  // stays black.
  for (const int y : {20, 40, 60}) EXPECT_TRUE(near(empty.at(100, y), kGrid)) << y;
  EXPECT_TRUE(near(empty.at(100, 30), kBackground));

  // The subject lap has a single point: no line for it, but the other lap, the grid and the cursor stay.
  Canvas canvas(200, 80);
  LapLineTraceInputs inputs{{trace(series({500}, {5}, ranged(0, 10)), kSubject, 1000),
                             trace(series({0, 1000}, {5, 5}), kOther, 1000)},
                            0.25, kGrid, kCursor, {}};
  canvas.paint(inputs);
  EXPECT_TRUE(near(canvas.at(150, 40), kOther));  // the other lap at mid-height on the subject's scale
  // The lone point at 500 of 1,000 ms would fall at x 100, so this is the column where a mark for
  // it would show.
  EXPECT_FALSE(columnHas(canvas, 100, kSubject));
  EXPECT_TRUE(near(canvas.at(50, 10), kCursor));
  EXPECT_TRUE(near(canvas.at(100, 20), kGrid));
}

TEST(LapLineTracePainter, SteppedSeriesBreaksAfterItsHoldWindowAndShowsNoDotInTheGap) {
  TelemetryTraceSeriesOptions options = ranged(0, 3);
  options.stepped = true;
  options.holdWindow = std::chrono::milliseconds(1000);
  Canvas canvas(400, 90);  // 10 ms a pixel; value 1 at y 60, value 2 at y 30
  canvas.paint(LapLineTraceInputs{{trace(series({0, 3000, 4000}, {1, 2, 2}, options), kSubject, 4000)},
                                  0.5, kGrid, kCursor, {}});
  // The hold of 1,000 ms ends at x 100 and the next point is at x 300, so 50 and 95 are covered
  // while 150 and 250 are in the gap.
  EXPECT_TRUE(near(canvas.at(50, 60), kSubject));   // held for 1,000 ms
  EXPECT_TRUE(near(canvas.at(95, 60), kSubject));
  EXPECT_FALSE(near(canvas.at(150, 60), kSubject));  // then the gap
  EXPECT_FALSE(near(canvas.at(250, 60), kSubject));
  EXPECT_FALSE(columnHas(canvas, 296, kSubject));   // no riser into the next piece
  EXPECT_TRUE(near(canvas.at(350, 30), kSubject));  // which starts again at 3,000 ms
  // The cursor at 2,000 ms lies in the gap: a cursor line and no dot.
  EXPECT_TRUE(near(canvas.at(200, 5), kCursor));
  // Probed two pixels beside the cursor line, at the heights of both values, since a wrongly drawn
  // dot could take either the value before the gap or the one after it.
  EXPECT_FALSE(near(canvas.at(202, 60), kSubject));
  EXPECT_FALSE(near(canvas.at(202, 30), kSubject));
}

TEST(LapLineTracePainter, DotInterpolatesAJoinedSeriesUnderTheCursor) {
  Canvas canvas(200, 80);
  const auto s = series({0, 100}, {10, 20}, ranged(0, 40));
  LapLineTraceInputs inputs{{trace(s, kSubject, 100, 1.0)}, 0.5, kGrid, kCursor, {}};
  const auto y = lapLineCrossingY(inputs.traces[0], QSizeF(200, 80), [&](double v) { return s->normalize(v); }, 100,
                                  inputs.window, canvas.cache);
  ASSERT_TRUE(y);
  // Half way between 10 and 20 is 15, which on a scale of 0 to 40 is 0.375 of the height from the
  // bottom: y = 80 * 0.625 = 50.
  EXPECT_NEAR(*y, 80 * (1 - 15.0 / 40), 1e-9);
  canvas.paint(inputs);
  // The dot's body beside the cursor line, clear of the 1-pixel line itself.
  EXPECT_TRUE(near(canvas.at(99, 51), kSubject));
  EXPECT_TRUE(near(canvas.at(101, 51), kSubject));
  // The thin trace itself crosses here at about y 50 and does not reach row 51. Painting again
  // without a cursor proves that the colour found there came from the dot.
  Canvas withoutCursor(200, 80);
  inputs.cursorFraction.reset();
  withoutCursor.paint(inputs);
  EXPECT_FALSE(near(withoutCursor.at(99, 51), kSubject));
}

TEST(LapLineTracePainter, DotIsFoundWhereTheDistanceRunsBackwardsToo) {
  // A projected path may step back a little: the first pair around the cursor still gives the dot.
  for (const bool backwards : {false, true}) {
    auto mapping = std::make_shared<const std::function<std::optional<double>(std::int64_t)>>(
        [backwards](std::int64_t t) -> std::optional<double> {
          // The point before it, at 500 ms, is placed at 0.5, so 0.45 makes the positions run
          // backwards and rules out a plain binary search over them.
          if (backwards && t == 600) return 0.45;  // behind the point before it
          if (t == 300) return std::nullopt;       // a point the axis cannot place
          return t / 1000.0;
        });
    const auto s = series({0, 300, 500, 600, 700, 1000}, {0, 99, 10, 20, 30, 40}, ranged(0, 40));
    const LapChartTrace t{s, kSubject, 0, 1000, mapping, 1.0};
    LapTraceThinningCache cache;
    const auto normalise = [&](double v) { return s->normalize(v); };
    // Half way from 0 ms to 500 ms: the unplaced point between them is passed over.
    EXPECT_NEAR(*lapLineCrossingY(t, QSizeF(100, 40), normalise, 25, {}, cache), 40 * (1 - 5.0 / 40), 1e-9)
        << backwards;
    // The last point lies at x 100, so a cursor at 101 has no pair around it and gets no value.
    EXPECT_EQ(lapLineCrossingY(t, QSizeF(100, 40), normalise, 101, {}, cache), std::nullopt);
    // The unplaced point does not count against the order; only the step back at 600 ms clears the
    // flag.
    EXPECT_EQ(cache.fractions(t).ascending, !backwards);
  }
}

TEST(LapLineTracePainter, SubjectLineIsThickerThanTheOthers) {
  // The ink across the line's rows: about 1.6 times that of a line 1 wide.
  const auto ink = [](const Canvas& c) {
    int sum = 0;
    for (int y = 36; y <= 44; ++y) sum += c.at(100, y).red();
    return sum;
  };
  Canvas canvas(200, 81);
  const auto flat = series({0, 1000}, {5, 5}, ranged(0, 10));
  // The grid takes the background colour here, because a grid line at mid-height would add its own
  // red to the sum.
  canvas.paint(LapLineTraceInputs{{trace(flat, kSubject, 1000, 1.6)}, std::nullopt, kBackground, kCursor, {}});
  const int wide = ink(canvas);
  Canvas thin(200, 81);
  thin.paint(LapLineTraceInputs{{trace(flat, kSubject, 1000, 1.0)}, std::nullopt, kBackground, kCursor, {}});
  const int narrow = ink(thin);
  EXPECT_GT(wide, narrow * 1.4);
  EXPECT_LT(wide, narrow * 1.8);
  EXPECT_TRUE(near(thin.at(100, 35), kBackground) && near(canvas.at(100, 35), kBackground));
}

TEST(LapLineTracePainter, SubjectLapIsDrawnOnTopAndWindowedPointsRunPastTheEdge) {
  Canvas canvas(200, 80);
  const auto flat = series({0, 1000}, {5, 5}, ranged(0, 10));
  // Both laps have the same points, so they cover each other completely and the colour on top
  // shows the drawing order: the first trace is painted last.
  canvas.paint(LapLineTraceInputs{{trace(flat, kSubject, 1000), trace(flat, kOther, 1000)}, std::nullopt, kGrid,
                                  kCursor, {}});
  EXPECT_TRUE(near(canvas.at(100, 40), kSubject));

  // Window [0.5, 1]: the first half lies left of the chart, and the line still enters at the left edge.
  const auto rising = series({0, 500, 1000}, {0, 5, 10}, ranged(0, 10));
  const LapChartTrace t = trace(rising, kSubject, 1000);
  // The window is 0.5 wide, so time 0 lies one full chart width to the left: (0 - 0.5) / 0.5 * 200
  // = -200. Positions outside the chart are returned as they are, not clamped to the edge.
  EXPECT_NEAR(*lapTraceX(t, 0, {0.5, 1.0}, 200), -200, 1e-9);
  Canvas zoomed(200, 80);
  zoomed.paint(LapLineTraceInputs{{t}, std::nullopt, kGrid, kCursor, {0.5, 1.0}});
  EXPECT_TRUE(columnHas(zoomed, 0, kSubject));
  EXPECT_TRUE(columnHas(zoomed, 1, kSubject));
}

TEST(LapLineTracePainter, FractionMappingPlacesPointsAndWildPointsAreLeftOut) {
  // A mapping that puts every point at twice its time fraction, and one point nowhere.
  auto mapping = std::make_shared<const std::function<std::optional<double>(std::int64_t)>>(
      [](std::int64_t t) -> std::optional<double> {
        if (t == 250) return std::nullopt;
        if (t == 300) return 1e12;  // far outside: held, not overflowed
        return t / 500.0;
      });
  const auto s = series({0, 250, 300, 400, 500}, {5, std::numeric_limits<double>::quiet_NaN(), 5, 5, 5},
                        ranged(0, 10));
  LapChartTrace t{s, kSubject, 0, 1000, mapping, 3.0};
  // A point that the mapping cannot place has no x at all, which differs from a point placed
  // outside the chart.
  EXPECT_EQ(lapTraceX(t, 250, {}, 200), std::nullopt);
  // The mapping replaces the time fraction: 400 / 500 * 200 = 160, where the lap's span of 1,000
  // ms would have given 80.
  EXPECT_NEAR(*lapTraceX(t, 400, {}, 200), 160, 1e-9);
  Canvas canvas(200, 80);
  canvas.paint(LapLineTraceInputs{{t}, std::nullopt, kGrid, kCursor, {}});
  // The remaining values are all 5, so the line runs at mid-height and must survive both the NaN
  // next to it and the point placed at 1e12.
  EXPECT_TRUE(near(canvas.at(50, 40), kSubject));
}

TEST(LapLineTracePainter, ThinningCapsLongTracesByWidth) {
  // The cap is half the width, held between 64 and 2,048: 1,600 gives 800, while 40 would give 20
  // and is raised to 64, and 10,000 would give 5,000 and is cut to 2,048.
  EXPECT_EQ(lapTraceThinnedCount(1600), 800);
  EXPECT_EQ(lapTraceThinnedCount(40), 64);
  EXPECT_EQ(lapTraceThinnedCount(10'000), 2048);
  std::vector<std::int64_t> times;
  std::vector<double> values;
  for (int i = 0; i < 100'000; ++i) {
    times.push_back(i * 40);
    values.push_back(std::sin(i / 50.0));
  }
  LapTraceThinningCache cache;
  const LapChartTrace t = trace(series(std::move(times), std::move(values)), kSubject, 4'000'000);
  const auto& thinned = cache.thinned(t, 1600);
  EXPECT_LE(thinned.size(), 800U);
  // The lower bound matters as well: a thinning that dropped far more points than the cap demands
  // would lose detail and still pass the check above.
  EXPECT_GE(thinned.size(), 700U);
  // Compares addresses, so it proves that the stored result is returned, not an equal one built
  // again. The reference must not be read once the entry has been dropped below.
  EXPECT_EQ(&cache.thinned(t, 1600), &thinned);  // cached per series and width
  // The first call keeps the entry, as it was used since the cache began; the second finds no use
  // in between and removes it.
  cache.retainUsed();
  cache.retainUsed();  // not used since the previous call: dropped
  EXPECT_EQ(cache.thinnedEntries(), 0U);
}

TEST(LapDeltaTracePainter, ScaleFollowsTheLargestDeltaOfAnyLap) {
  const auto primary = series({0, 1000}, {-0.54, 0.1});
  const auto other = series({0, 1000}, {0.27, 0.0});
  const LapDeltaTraceInputs inputs{trace(primary, kSubject, 1000), {trace(other, kOther, 1000)}, std::nullopt,
                                   kGrid, kCursor, {}};
  const double extent = lapDeltaExtent(inputs);
  // The extent is the largest size regardless of sign, so the primary's -0.54 outweighs the other
  // lap's 0.27.
  EXPECT_NEAR(extent, 0.54, 1e-12);
  // The expected numbers include a margin of about 8% beyond the extent: 0.54 / (2 * 0.54 * 1.08)
  // is 0.463, and 0.5 - 0.463 = 0.037, so the largest delta stops short of the edge.
  EXPECT_NEAR(lapDeltaNormalize(extent, -0.54), 0.037, 0.001);
  EXPECT_NEAR(lapDeltaNormalize(extent, 0.27), 0.731, 0.001);
  // With an extent of 0 there is nothing to divide by, so any delta goes to the middle.
  EXPECT_DOUBLE_EQ(lapDeltaNormalize(0, 3), 0.5);
}

TEST(LapDeltaTracePainter, LostTimeFillsRedAboveTheZeroLineAndGainedGreenBelow) {
  // Lost (positive) over the first half, gained (negative) over the second.
  const auto delta = series({0, 400, 500, 600, 1000}, {0.5, 0.5, 0.0, -0.5, -0.5});
  Canvas canvas(200, 100);
  canvas.paint(LapDeltaTraceInputs{trace(delta, kSubject, 1000), {}, 0.75, kGrid, kCursor, {}});
  EXPECT_TRUE(near(canvas.at(10, 50), kGrid));                                  // zero line at mid-height
  EXPECT_TRUE(near(canvas.at(40, 35), over(kLapDeltaLostColor, 0.35), 6));       // above: red
  EXPECT_TRUE(near(canvas.at(40, 65), kBackground));
  EXPECT_TRUE(near(canvas.at(160, 65), over(kLapDeltaGainedColor, 0.35), 6));  // below: green
  EXPECT_TRUE(near(canvas.at(160, 35), kBackground));
  EXPECT_FALSE(columnHas(canvas, 40, kSubject));  // the primary is filled, not stroked
  EXPECT_TRUE(near(canvas.at(150, 5), kCursor));
}

TEST(LapDeltaTracePainter, LevelDeltasDrawOnlyTheZeroLineAtMidHeight) {
  // All deltas are 0, so the extent is 0 as well. The tolerance of 2 is tight enough to catch even
  // a faint fill that the usual 12 might let through.
  Canvas canvas(200, 100);
  canvas.paint(LapDeltaTraceInputs{trace(series({0, 1000}, {0, 0}), kSubject, 1000), {}, std::nullopt, kGrid,
                                   kCursor, {}});
  for (int y = 0; y < 100; ++y) {
    if (y == 50) continue;
    for (const int x : {20, 100, 180}) {
      const QColor c = canvas.at(x, y);
      EXPECT_TRUE(near(c, kBackground, 2)) << x << "," << y;
    }
  }
  EXPECT_TRUE(near(canvas.at(100, 50), kGrid, 2));
}

TEST(LapTraceRenderer, CursorMovesReuseTheTraceLayerAndNewInputsRedrawIt) {
  const auto s = series({0, 1000}, {1, 2});
  LapLineTraceRenderer renderer;
  // The return value says whether a repaint is needed, while traceLayerRenders() counts how often
  // the traces were really drawn; the two are checked separately.
  EXPECT_TRUE(renderer.setInputs(LapLineTraceInputs{{trace(s, kSubject, 1000)}, 0.1, kGrid, kCursor, {}}));
  QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
  const auto paint = [&] {
    QPainter painter(&image);
    renderer.paint(painter, image.size(), 1.0);
  };
  paint();
  EXPECT_EQ(renderer.traceLayerRenders(), 1);
  EXPECT_TRUE(renderer.setCursorFraction(0.6));
  paint();
  EXPECT_EQ(renderer.traceLayerRenders(), 1);
  EXPECT_FALSE(renderer.setCursorFraction(0.6));

  // The same points again (a copy of the cached series): nothing to repaint.
  const auto copy = std::make_shared<const TelemetryTraceSeries>(*s);
  // The pointer is new but the series is equal, so the comparison cannot rest on the address
  // alone.
  EXPECT_FALSE(renderer.setInputs(LapLineTraceInputs{{trace(copy, kSubject, 1000)}, 0.6, kGrid, kCursor, {}}));
  // A zoom or another colour redraws the traces.
  EXPECT_TRUE(renderer.setInputs(LapLineTraceInputs{{trace(copy, kSubject, 1000)}, 0.6, kGrid, kCursor, {0, 0.5}}));
  paint();
  EXPECT_EQ(renderer.traceLayerRenders(), 2);
  EXPECT_TRUE(renderer.setInputs(LapLineTraceInputs{{trace(copy, kOther, 1000)}, 0.6, kGrid, kCursor, {0, 0.5}}));
  // A cached image must show every input it was drawn from: a new span or stroke width redraws too.
  LapLineTraceInputs wider{{trace(copy, kOther, 2000, 9)}, 0.6, kGrid, kCursor, {0, 0.5}};
  EXPECT_TRUE(renderer.setInputs(wider));
  // sameLapTraces() calls these equal although the span and the stroke width differ, so
  // setInputs() has to compare those two itself or it would keep showing an outdated layer.
  EXPECT_TRUE(sameLapTraces(wider.traces, {trace(copy, kOther, 1000)}));
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

TEST(LapLineTraceChart, ACursorTickRepaintsWithoutRedrawingTheTraces) {
  LapLineTraceChart chart;
  chart.resize(300, 132);
  const auto s = std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::speed,
                                                              TracePoints({0, 500, 1000}, {80, 140, 100}));
  chart.setInputs(LapLineTraceInputs{{LapChartTrace{s, QColor(Qt::yellow), 0, 1000, nullptr, 1.6}},
                                     0.2,
                                     LapLineTraceChart::themeGridColor(),
                                     LapLineTraceChart::themeCursorColor(),
                                     {}});
  QImage frame(chart.size(), QImage::Format_ARGB32_Premultiplied);
  // Rendering into an image runs the paint code without showing the widget.
  chart.render(&frame);
  EXPECT_EQ(chart.traceLayerRenders(), 1);
  for (const double cursor : {0.3, 0.4, 0.5}) {
    chart.setCursorFraction(cursor);
    chart.render(&frame);
  }
  EXPECT_EQ(chart.traceLayerRenders(), 1);
  chart.resize(400, 132);  // a new width thins and draws again
  chart.render(&frame);
  EXPECT_EQ(chart.traceLayerRenders(), 2);
  // Mouse events pass through the chart to the widget beneath it.
  EXPECT_TRUE(chart.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace quorvane::desktop

#include <QLabel>
#include <QPushButton>

namespace quorvane::desktop {
namespace {

TEST(LapTraceChartPanel, TitleIsUpperCasedOnOneLineAndTheChildTakesTheGivenHeight) {
  // Both widgets are created without a parent; the panel takes over the trailing one, as the
  // parent check below confirms.
  auto* child = new QWidget();
  auto* trailing = new QPushButton(QStringLiteral("Align"));
  LapTraceChartPanel panel(QStringLiteral("Track map <b>of</b> the long circuit with its very long layout name"), child,
                           200.0, trailing);
  panel.resize(320, 300);
  panel.show();
  // Lets the pending layout and resize events run, since the child's height and the shortened
  // title depend on the final width.
  QApplication::processEvents();
  EXPECT_EQ(child->height(), 200);
  EXPECT_EQ(trailing->parentWidget(), &panel);
  const auto labels = panel.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  // Plain text matters because a title may contain markup characters: the tags must appear as
  // typed, in upper case like the rest, and not turn into bold text.
  EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
  EXPECT_TRUE(labels[0]->text().startsWith(QStringLiteral("TRACK MAP <B>OF</B>"))) << labels[0]->text().toStdString();
  EXPECT_TRUE(labels[0]->text().endsWith(QChar(0x2026)));  // elided within the narrow card
}

}  // namespace
}  // namespace quorvane::desktop
