// The trace painters: time searches, route thinning and the marker, the heart-rate graph's range, window,
// peak and labels, and the pedal trace's runs.

#include <gtest/gtest.h>

#include <QPainterPath>

#include <stdexcept>

#include "overlay/painters/heart_rate_graph_overlay_painter.h"
#include "overlay/painters/input_telemetry_overlay_painter.h"
#include "overlay/painters/route_map_overlay_painter.h"
#include "overlay/painters/time_ordered_search.h"
#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::HeartRateOverlayMode;
using overlay_layouts::OverlayWidgetType;
using video_overlay::SessionVideoOverlayFrame;

int subpathsOf(const QPainterPath& path) {
  int count = 0;
  for (int i = 0; i < path.elementCount(); ++i) {
    if (path.elementAt(i).isMoveTo()) ++count;
  }
  return count;
}

TEST(TimeOrderedSearchTest, TiesGoBeforeForAtOrAfterAndPastForAfter) {
  const std::vector<std::int64_t> times = {100, 200, 200, 200, 300};
  const auto timeOf = [](std::int64_t t) { return t; };
  struct Case {
    std::int64_t time;
    std::size_t atOrAfter;
    std::size_t after;
  };
  for (const Case& c : std::vector<Case>{{50, 0, 0}, {100, 0, 1}, {150, 1, 1}, {200, 1, 4}, {300, 4, 5}, {301, 5, 5}}) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(firstIndexAtOrAfter(times, c.time, timeOf), c.atOrAfter);
    EXPECT_EQ(firstIndexAfter(times, c.time, timeOf), c.after);
  }
  EXPECT_EQ(firstIndexAtOrAfter(std::vector<std::int64_t>{}, 5, timeOf), 0u);
}

TEST(PolylineDecimationTest, KeepsOnlyPointsStrictlyFartherThanTheToleranceFromTheirChord) {
  // A zig-zag in units of the tolerance: (0,0) (1,0.5) (2,3) (3,0.2) (4,0). Chord 0–4 is y = 0: index 2
  // (3 units) is kept. Chord 0–2 is 3x − 2y = 0: index 1 lies |3 − 1| / √13 ≈ 0.555 units off, dropped.
  // Chord 2–4 is 3x + 2y − 12 = 0: index 3 lies |9 + 0.4 − 12| / √13 ≈ 0.721 units off, dropped.
  const double u = 0.0004;
  const std::vector<QPointF> zigzag = {{0, 0}, {1 * u, 0.5 * u}, {2 * u, 3 * u}, {3 * u, 0.2 * u}, {4 * u, 0}};
  EXPECT_EQ(decimatePolyline(zigzag), (std::vector<QPointF>{{0, 0}, {2 * u, 3 * u}, {4 * u, 0}}));

  // A point exactly one tolerance from its chord is dropped; a hair farther is kept.
  const std::vector<QPointF> atTolerance = {{0, 0}, {0.5, 0.0004}, {1, 0}};
  EXPECT_EQ(decimatePolyline(atTolerance).size(), 2u);
  const std::vector<QPointF> beyond = {{0, 0}, {0.5, 0.00041}, {1, 0}};
  EXPECT_EQ(decimatePolyline(beyond).size(), 3u);

  // Collinear points keep their ends; short lists come back unchanged.
  EXPECT_EQ(decimatePolyline({{0, 0}, {0.5, 0.5}, {1, 1}}), (std::vector<QPointF>{{0, 0}, {1, 1}}));
  EXPECT_EQ(decimatePolyline({{0, 0}, {0.3, 0.9}}), (std::vector<QPointF>{{0, 0}, {0.3, 0.9}}));

  // Equal distances: the earlier point wins, so the later one is judged against the new chord.
  const std::vector<QPointF> twins = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
  EXPECT_EQ(decimatePolyline(twins), twins);

  for (const double bad : {0.0, -1.0, std::nan("")}) {
    EXPECT_THROW(PolylineDecimation(zigzag, bad), std::invalid_argument);
  }
}

TEST(RouteMapOverlayPainterTest, MarkerStepsAlongTheStablySortedRoute) {
  // Out of order, with two points at 2,000 ms: sorted stably, (0.4, 0.4) comes before (0.5, 0.5).
  const auto route = OverlayRoute::of({{3000, 0.9, 0.9}, {2000, 0.4, 0.4}, {1000, 0.1, 0.1}, {2000, 0.5, 0.5}});
  const RouteMapOverlayPainter painter(route, nullptr);
  struct Case {
    std::int64_t t;
    double x;
  };
  for (const Case& c : std::vector<Case>{{0, 0.1}, {1000, 0.1}, {1999, 0.1}, {2000, 0.5}, {2999, 0.5}, {9000, 0.9}}) {
    SCOPED_TRACE(c.t);
    ASSERT_TRUE(painter.currentRoutePoint(c.t));
    EXPECT_DOUBLE_EQ(painter.currentRoutePoint(c.t)->x, c.x);
  }
  EXPECT_FALSE(RouteMapOverlayPainter(OverlayRoute::of({}), nullptr).currentRoutePoint(0));
  // The marker stands at the last recorded point until the next fix would have come (a step of 1,000 ms), and
  // past that (footage outlasting the data) there is none.
  EXPECT_TRUE(painter.markerPosition({0, 0, 100, 100}, 3000));
  EXPECT_TRUE(painter.markerPosition({0, 0, 100, 100}, 4000));
  EXPECT_FALSE(painter.markerPosition({0, 0, 100, 100}, 4001));
  // One point: no marker.
  EXPECT_FALSE(RouteMapOverlayPainter(OverlayRoute::of({{0, 0.5, 0.5}}), nullptr).markerPosition({0, 0, 100, 100}, 0));
}

TEST(RouteMapOverlayPainterTest, FitCentresTheShapeAndPinsStrayPoints) {
  const QRectF rect(100, 50, 200, 100);
  // Outline over x 0…1, y 0…0.5: usable 200 − 12 by 100 − 12, scale min(188 / 1, 88 / 0.5) = 176.
  const OverlayOutline outline = {{0, 0}, {1, 0}, {1, 0.5}, {0, 0.5}};
  const auto fit = computeOverlayMapFit(outline, {}, rect);
  EXPECT_DOUBLE_EQ(fit.scale, 176);
  EXPECT_DOUBLE_EQ(fit.map(0, 0).x(), 100 + (200 - 176) / 2.0);
  EXPECT_DOUBLE_EQ(fit.map(0, 0).y(), 50 + (100 - 88) / 2.0);
  // A route point outside the outline sits on its edge.
  EXPECT_EQ(fit.map(2, -1), fit.map(1, 0));

  // All points alike: the spans count as 1e-9 and the point lands in the rect.
  const auto same = computeOverlayMapFit({}, {{0, 0.3, 0.3}, {1, 0.3, 0.3}}, rect);
  EXPECT_TRUE(rect.contains(same.map(0.3, 0.3)));
  // Nothing at all: scale 1 from the rect's corner.
  const auto none = computeOverlayMapFit({}, {}, rect);
  EXPECT_EQ(none.map(0, 0), rect.topLeft());
}

TEST(RouteMapOverlayPainterTest, OutlineRingClosesWithoutASeamAndShortListsStayStraight) {
  const std::vector<QPointF> ring = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.005, 0.005}};
  const QPainterPath closed = smoothTrackPath(ring, true);
  // Four points after the repeat is dropped: one move and four cubics (three elements each); the last one ends
  // on the start, so closing adds no segment at the seam.
  EXPECT_EQ(subpathsOf(closed), 1);
  EXPECT_EQ(closed.elementCount(), 1 + 4 * 3);
  EXPECT_EQ(closed.currentPosition(), ring.front());
  const QPainterPath two = smoothTrackPath({{0, 0}, {5, 5}}, false);
  EXPECT_EQ(two.elementCount(), 2);
  EXPECT_TRUE(two.elementAt(1).isLineTo());
}

TEST(HeartRateGraphOverlayPainterTest, RangeWidensToFortyAroundTheReadings) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> readings;
    std::optional<std::int64_t> bpm;
    HeartRateRange range;
  };
  const std::vector<Case> cases = {
      {"no data", {}, std::nullopt, {80, 140}},
      {"constant 120", {120}, 120, {100, 140}},
      {"112 to 118", {112, 118}, 115, {95, 135}},
      {"near 50", {50}, 50, {40, 70}},
      {"wide", {95, 171}, 160, {80, 190}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heartRateGraphRange(c.readings, c.bpm, std::nullopt), c.range);
  }
  // The peak starts the range when there is no current reading.
  EXPECT_EQ(heartRateGraphRange({}, std::nullopt, 160), (HeartRateRange{140, 180}));
}

TEST(HeartRateGraphOverlayPainterTest, WindowKeepsFourMinutesOfChangesWhileThePeakRemembersEverything) {
  std::vector<SessionVideoHeartRateTracePoint> points = {{0, 181}, {100'000, 120}, {200'000, 120},
                                                         {250'000, std::nullopt}, {300'000, 130}, {400'000, 125}};
  const HeartRateGraphOverlayPainter painter(OverlayHeartRateTrace::of(points), "HR", "Peak HR");
  const auto visible = painter.visiblePoints(340'000);  // window 100,000 … 340,000
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0].elapsedMs, 100'000);  // the repeat at 200,000 and the gap are left out
  EXPECT_EQ(visible[1].elapsedMs, 300'000);
  EXPECT_EQ(painter.peakBpm(340'000, 150), 181);          // older than the window, still the peak
  EXPECT_EQ(painter.peakBpm(-5, 150), 150);               // before the trace: the current reading
  EXPECT_EQ(painter.peakBpm(-5, std::nullopt), std::nullopt);
  EXPECT_EQ(painter.peakBpm(0, std::nullopt), 181);
}

TEST(HeartRateGraphOverlayPainterTest, CompactPeakLabelDropsHeartRateAbbreviationsAsWholeWords) {
  struct Case {
    QString peak;
    QString shortWord;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"Peak HR", "HR", "Peak"},
      {"HR peak", "HR", "peak"},
      {"FC max", "FC", "max"},
      {"Pic FC", "", "Pic"},
      {"H.R. peak", "HR", "peak"},
      {"xH.R. peak", "HR", "xH.R. peak"},
      {"HR", "HR", ""},
      {"Peak / hr", "HR", "Peak"},
      {"Pulse  max  HF", "Puls", "Pulse max"},
      {"  ", "HR", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak.toStdString());
    EXPECT_EQ(compactPeakHeartRateLabel(c.peak, c.shortWord), c.expected);
  }
}

TEST(HeartRateGraphOverlayPainterTest, EmptyGraphShowsDashesAndTheFallbackAxis) {
  testing::RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::heartRateGraph;
  const HeartRateGraphOverlayPainter graph(nullptr, "HR", "Peak HR");
  SessionVideoOverlayFrame frame;
  frame.telemetryMs = 60'000;
  graph.drawValues(context, widget, frame);
  painter.end();
  EXPECT_EQ(device.textsNamed("--").size(), 2u);
  EXPECT_EQ(device.textsNamed("PEAK").size(), 1u);
  double lastY = -1;
  for (const char* label : {"140", "128", "116", "104", "92", "80"}) {
    const auto found = device.textsNamed(label);
    ASSERT_EQ(found.size(), 1u) << label;
    EXPECT_GT(found[0].origin.y(), lastY) << label;  // top to bottom
    lastY = found[0].origin.y();
  }
  // No trace and no marker.
  EXPECT_TRUE(device.shapesStroked(0xFFE5484D).empty());

  // Mini mode: the glyph and the number only.
  testing::RecordingPaintDevice mini(QSize(1920, 1080));
  QPainter miniPainter(&mini);
  const OverlayPaintContext miniContext(miniPainter, QSizeF(1920, 1080));
  widget.heartRateConfig.mode = HeartRateOverlayMode::mini;
  frame.heartRateBpm = 151;
  graph.drawChrome(miniContext, widget);
  graph.drawValues(miniContext, widget, frame);
  miniPainter.end();
  ASSERT_EQ(mini.texts().size(), 1u);
  EXPECT_EQ(mini.texts()[0].text, "151");
  EXPECT_TRUE(mini.shapesStroked(0x22E8EDF2).empty());
}

TEST(HeartRateGraphOverlayPainterTest, LongPeakWordShrinksToEndBeforeThePeakNumber) {
  for (const QSize size : {QSize(1920, 1080), QSize(1080, 1920)}) {
    testing::RecordingPaintDevice device(size);
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(size));
    SessionVideoLayoutWidget widget;
    widget.type = OverlayWidgetType::heartRateGraph;
    SessionVideoOverlayFrame frame;
    frame.heartRateBpm = 188;
    HeartRateGraphOverlayPainter(nullptr, "HR", "Highest reading of the session").drawValues(context, widget, frame);
    painter.end();
    const auto label = device.textsNamed("HIGHEST READING OF THE SESSION");
    const auto numbers = device.textsNamed("188");
    ASSERT_EQ(label.size(), 1u);
    ASSERT_EQ(numbers.size(), 2u);  // current and peak
    const double peakLeft = std::max(numbers[0].left(), numbers[1].left());
    EXPECT_LT(label[0].right(), peakLeft);
    EXPECT_GT(label[0].size, 0);
  }
}

TEST(InputTracePathBuilderTest, GapsLongerThanSixHundredMillisecondsBreakTheLine) {
  const QRectF rect(0, 0, 400, 100);
  struct Case {
    std::int64_t dropoutMs;
    int pieces;
  };
  for (const Case& c : std::vector<Case>{{500, 1}, {600, 1}, {700, 2}}) {
    SCOPED_TRACE(c.dropoutMs);
    InputTracePathBuilder builder(0, rect);
    builder.addSample(0, 10);
    builder.addSample(100, 20);
    builder.addSample(150, std::nullopt);
    builder.addSample(100 + c.dropoutMs, 30);
    builder.addSample(200 + c.dropoutMs, 40);
    EXPECT_EQ(subpathsOf(builder.build()), c.pieces);
  }
}

TEST(InputTelemetryOverlayPainterTest, TraceStartsAtTheLeftEdgeAndNeverLeavesItsRect) {
  const QRectF rect(0, 0, 400, 100);
  // A point before the window carries its value to the left edge; readings beyond 0…100 sit on the edges.
  const auto trace = std::make_shared<const OverlayInputTrace>(OverlayInputTrace{
      {4900, 50, 0}, {6100, 140, 0}, {6200, -20, 0}, {6300, 100, 0}, {6400, 0, 0}, {7000, 60, 0}});
  const InputTelemetryOverlayPainter painter(trace);
  const QPainterPath path = painter.channelPath(rect, 9000, InputTelemetryOverlayPainter::Channel::throttle, 70.0);
  ASSERT_GT(path.elementCount(), 0);
  EXPECT_DOUBLE_EQ(path.elementAt(0).x, 0);   // carried to the window start, 5,000 ms
  EXPECT_DOUBLE_EQ(path.elementAt(0).y, 50);  // at 50 %
  const QRectF bounds = path.controlPointRect();
  EXPECT_GE(bounds.top(), rect.top());
  EXPECT_LE(bounds.bottom(), rect.bottom());
  EXPECT_DOUBLE_EQ(path.currentPosition().x(), 400);  // the current reading at the right edge
  // The point before the window was read 1,100 ms before the next: with no missing sample between them the
  // line stays whole.
  EXPECT_EQ(subpathsOf(path), 1);

  // No trace: a dot for the current reading, nothing without one.
  const InputTelemetryOverlayPainter empty(nullptr);
  EXPECT_EQ(empty.channelPath(rect, 0, InputTelemetryOverlayPainter::Channel::brake, 12.0).elementCount(), 2);
  EXPECT_TRUE(empty.channelPath(rect, 0, InputTelemetryOverlayPainter::Channel::brake, std::nullopt).isEmpty());
}

TEST(InputTelemetryOverlayPainterTest, MissingBrakeReadsDashesAndTheDialFollowsShowGear) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::inputTelemetry;
  SessionVideoOverlayFrame frame;
  frame.throttlePercent = 82.5;
  frame.gear = video_overlay::labelledMetric("Gear", "4");
  frame.speed = video_overlay::labelledMetric("Speed", "124 kph");
  const InputTelemetryOverlayPainter painter(nullptr, OverlayTraceClock::telemetry, "Telemetry");
  for (const bool showGear : {true, false}) {
    SCOPED_TRACE(showGear);
    widget.inputTelemetryConfig.showGear = showGear;
    testing::RecordingPaintDevice device(QSize(1920, 1080));
    QPainter canvas(&device);
    const OverlayPaintContext context(canvas, QSizeF(1920, 1080));
    painter.drawChrome(context, widget);
    painter.drawValues(context, widget, frame);
    canvas.end();
    ASSERT_EQ(device.textsNamed("--").size(), 1u);
    EXPECT_NEAR(device.textsNamed("--")[0].opacity * device.textsNamed("--")[0].color.alphaF(), 0.4, 0.01);
    EXPECT_EQ(device.textsNamed("83").size(), 1u);
    EXPECT_EQ(device.textsNamed("KPH").size(), 1u);
    EXPECT_EQ(device.textsNamed("TELEMETRY").size(), 1u);
    EXPECT_EQ(device.textsNamed("4").size(), showGear ? 1u : 0u);
    const auto number = device.textsNamed("124");
    ASSERT_EQ(number.size(), 1u);
    const double b = context.scaleBasis();
    EXPECT_NEAR(number[0].size, (showGear ? 0.011 : 0.018) * b, 0.05);
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
