/*
 * Checks the export's overlay painter at two levels. Its pure functions (widget boxes, map fit,
 * frame lookup, dial scale, content keys) are compared with worked numbers, and its drawing passes
 * are run on transparent images whose alpha shows what was painted. The static pass holds what
 * stays the same through a clip and the value pass what depends on the video time; together they
 * must give the same picture as the shared drawing core. The log tests need their captures in
 * place before a painter is built, because its lines are written during construction.
 */
#include "exportkit/painter/track_video_overlay_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <thread>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "exportkit/painter/overlay_core_models.h"
#include "exportkit/painter/platform_drawing.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "overlay/painters/session_video_overlay_painter.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/captured_export_log.h"
#include "tests/support/export_overlay_fixtures.h"
#include "tests/support/overlay_goldens.h"

namespace quorvane::exportkit {
namespace {

using testing::exportFrame;
using testing::exportFrames;
using testing::exportWidget;
using testing::labelled;
using testing::overlay_goldens::paintedBounds;
using T = TrackVideoOverlayWidgetType;

const QRectF kHd(0, 0, 1920, 1080);
// Two pictures of one drawing: glyph caches are kept per thread, so glyph edges may differ by a level or two.
const testing::overlay_goldens::Tolerance kSameDrawing{2, 0.001, 0};

// The sizes are compared first, so images of different dimensions count as different instead of
// reaching the pixel comparison.
bool sameDrawing(const QImage& a, const QImage& b) {
  return a.size() == b.size() && testing::overlay_goldens::compareWithGolden(a, b, QPoint(0, 0), kSameDrawing).passes();
}

// The redline is set after the fixture has built the inputs, so this argument replaces whatever
// the fixture put there, and leaving it out gives a painter without a redline.
TrackVideoOverlayPainter painterOf(std::vector<TrackVideoOverlayWidget> widgets,
                                   std::vector<TrackVideoOverlayFrame> frames, std::optional<double> maxRpm = {},
                                   QSizeF size = kHd.size()) {
  auto inputs = testing::exportPainterInputs(std::move(widgets), std::move(frames), size);
  inputs.revLightsMaxRpm = maxRpm;
  return TrackVideoOverlayPainter(std::move(inputs));
}

// A new QImage has undefined pixels. The fill is what lets the tests read any alpha above zero as
// something the painter drew.
QImage blank(QSizeF size = kHd.size()) {
  QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Draws the value pass alone, so a pixel that belongs to the static pass stays transparent here.
// The canvas starts at the origin, which makes image pixels and canvas coordinates the same.
QImage valuePass(const TrackVideoOverlayPainter& painter, std::int64_t videoMs, QSizeF size = kHd.size()) {
  QImage image = blank(size);
  QPainter p(&image);
  painter.drawDynamic(p, QRectF(QPointF(0, 0), size), videoMs);
  return image;
}

QImage staticPass(const TrackVideoOverlayPainter& painter, QSizeF size = kHd.size()) {
  QImage image = blank(size);
  QPainter p(&image);
  painter.drawStatic(p, QRectF(QPointF(0, 0), size));
  return image;
}

// A widget without bounds takes its kind's default place; one with bounds takes those as fractions
// of the canvas, for example 0.25 of 1920 gives 480 and 0.5 of 1080 gives 540. Bounds beyond the
// canvas are kept as they are: 1.2 gives x 2304 and -0.5 gives y -540.
TEST(TrackVideoOverlayPainterGeometryTest, PlacesWidgetsAsTheLayoutAndTheKindsDefaultsSay) {
  struct Case {
    const char* name;
    TrackVideoOverlayWidget widget;
    QRectF canvas;
    QRectF rect;
  };
  // The pill's four numbers all follow the canvas width, its top and height included: 0.31, 0.014,
  // 0.38 and 0.048 of 1920 give 595.2, 26.88, 729.6 and 92.16, and the same factors of 1080 give
  // the portrait row.
  const std::vector<Case> cases = {
      {"pill landscape", exportWidget(T::topTimingPill), kHd, {595.2, 26.88, 729.6, 92.16}},
      {"pill portrait", exportWidget(T::topTimingPill), {0, 0, 1080, 1920}, {334.8, 15.12, 410.4, 51.84}},
      {"speed gauge", exportWidget(T::speedGauge), kHd, {17.28, 790.08, 234.24, 234.24}},
      {"lap log", exportWidget(T::lapTimeLog), kHd, {76.8, 108, 384, 369.684}},
      {"bounds", exportWidget(T::panel, {{0.25, 0.5, 0.5, 0.25}}), kHd, {480, 540, 960, 270}},
      {"off canvas", exportWidget(T::panel, {{1.2, -0.5, 0.5, 0.25}}), kHd, {2304, -540, 960, 270}},
  };
  for (const auto& c : cases) {
    const QRectF r = TrackVideoOverlayPainter::rect(c.widget, c.canvas);
    EXPECT_NEAR(r.x(), c.rect.x(), 1e-6) << c.name;
    EXPECT_NEAR(r.y(), c.rect.y(), 1e-6) << c.name;
    EXPECT_NEAR(r.width(), c.rect.width(), 1e-3) << c.name;
    EXPECT_NEAR(r.height(), c.rect.height(), 1e-3) << c.name;
  }
}

// The radius is half the shorter side and the centre is that of the box. In the last case the box
// is 384 by 108 at (192, 108), so the centre is (192 + 192, 108 + 54) and the radius 54.
TEST(TrackVideoOverlayPainterGeometryTest, GaugesFillTheShorterSideOfTheirBox) {
  struct Case {
    TrackVideoOverlayWidget widget;
    QPointF center;
    double radius;
  };
  const std::vector<Case> cases = {
      {exportWidget(T::speedGauge), {134.4, 907.2}, 117.12},
      {exportWidget(T::gForceGauge), {1785.6, 907.2}, 117.12},
      {exportWidget(T::speedGauge, {{0.1, 0.1, 0.2, 0.1}}), {384, 162}, 54},
  };
  for (const auto& c : cases) {
    const auto gauge = TrackVideoOverlayPainter::gaugeGeometry(c.widget, kHd);
    EXPECT_NEAR(gauge.center.x(), c.center.x(), 1e-6);
    EXPECT_NEAR(gauge.center.y(), c.center.y(), 1e-6);
    EXPECT_NEAR(gauge.radius, c.radius, 1e-6);
  }
}

// A region is the widget's box plus a margin, rounded outward to whole pixels and cut at the
// canvas. The metric strip's region shows the cut: 715 + 365 ends exactly at 1080.
TEST(TrackVideoOverlayPainterGeometryTest, RegionsGrowByTheKindsMarginAndStayOnTheCanvas) {
  EXPECT_EQ(TrackVideoOverlayPainter::widgetRegion(exportWidget(T::metricStrip), kHd), QRect(218, 715, 1484, 365));
  // A watermark has no margin: only 0.01 W around it, rounded outward.
  EXPECT_EQ(TrackVideoOverlayPainter::widgetRegion(exportWidget(T::watermark, {{0.5, 0.5, 0.1, 0.1}}), kHd),
            QRect(940, 520, 232, 148));
  auto fitted = exportWidget(T::metricValue, {{0.5, 0.5, 0.1, 0.1}});
  fitted.metricReadoutSizing = TrackVideoMetricReadoutSizing::fitted;
  // The same box as the watermark's, yet the region reaches 30 px past it on every side, from 960
  // - 30 = 930 to 1152 + 30 = 1182, because this kind adds a margin of its own.
  EXPECT_EQ(TrackVideoOverlayPainter::widgetRegion(fitted, kHd), QRect(930, 510, 252, 168));
  // At 1.5 of the width the box starts at x 2880, so nothing of it is left on the canvas and the
  // region is null.
  EXPECT_TRUE(TrackVideoOverlayPainter::widgetRegion(exportWidget(T::panel, {{1.5, 0.5, 0.1, 0.1}}), kHd).isNull());
}

// QPainterPath stores one cubic curve as a CurveToElement followed by two data elements, so
// counting a single type gives the number of segments, which elementCount() would not.
int elementsOf(const QPainterPath& path, QPainterPath::ElementType type) {
  int count = 0;
  for (int i = 0; i < path.elementCount(); ++i) count += path.elementAt(i).type == type;
  return count;
}

// The fit gives one scale for both axes and an origin, and the outline and route paths are built
// through it. An outline needs at least two points to decide the fit; with fewer the route does.
TEST(TrackVideoOverlayPainterMapTest, FitsTheOutlineOrTheRouteIntoTheMap) {
  const QRectF rect(10, 20, 100, 100);
  using Outline = std::vector<TrackVideoOutlinePoint>;
  using Route = std::vector<TrackVideoRoutePoint>;
  // Nothing to fit: scale 1 at the rect's corner.
  const auto identity = TrackVideoOverlayPainter::computeFit({}, {}, rect);
  EXPECT_EQ(identity.scale, 1);
  EXPECT_EQ(identity.origin, QPointF(10, 20));
  // Two outline points: 6 px margin on the tighter axis, centred on the other; points past it pinned.
  const Outline line{{0, 0}, {1, 0.5}};
  // The route's points at 5 and 9 must not count, as the outline has two points. Inside the
  // margins 88 px remain on each axis: 88 / 1 = 88 and 88 / 0.5 = 176, and the smaller wins. The
  // drawing is then 44 px high, so it starts at y = 20 + (100 - 44) / 2 = 48.
  const auto fit = TrackVideoOverlayPainter::computeFit(line, Route{{0, 5, 5}, {1, 9, 9}}, rect);
  EXPECT_DOUBLE_EQ(fit.scale, 88);
  EXPECT_EQ(fit.map(0, 0), QPointF(16, 48));
  // The point (2, -1) is pinned to (1, 0) before it is mapped, which gives 16 + 88 = 104 and 48.
  EXPECT_EQ(fit.map(2, -1), QPointF(104, 48));
  // One outline point: the route's extent.
  const auto byRoute = TrackVideoOverlayPainter::computeFit(Outline{{0, 0}}, Route{{0, 0, 0}, {1, 0, 2}}, rect);
  // The route is 2 high and has no width, so only the height limits the scale: 88 / 2 = 44. The
  // zero width must not lead to a division by zero.
  EXPECT_DOUBLE_EQ(byRoute.scale, 44);

  // Outlines: two points a straight line; a ring drops its repeated end and closes with curves; three points
  // whose last repeats the first stay an open curve through all three.
  EXPECT_EQ(elementsOf(TrackVideoOverlayPainter::makeOutlinePath(line, fit), QPainterPath::LineToElement), 1);
  const Outline ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  // Five points with the repeated end dropped leave four, and a closed curve through four points
  // has four segments.
  EXPECT_EQ(elementsOf(TrackVideoOverlayPainter::makeOutlinePath(ring, fit), QPainterPath::CurveToElement), 4);
  const Outline folded{{0, 0}, {1, 1}, {0, 0}};
  EXPECT_EQ(elementsOf(TrackVideoOverlayPainter::makeOutlinePath(folded, fit), QPainterPath::CurveToElement), 2);
  EXPECT_TRUE(TrackVideoOverlayPainter::makeOutlinePath({}, fit).isEmpty());
  // Routes are thinned first: a collinear middle point goes.
  const Route straight{{0, 0, 0}, {1, 0.5, 0.25}, {2, 1, 0.5}};
  EXPECT_EQ(TrackVideoOverlayPainter::makeRoutePath(straight, fit).elementCount(), 2);
  // A tolerance that is not a positive number keeps every point.
  const std::vector<QPointF> collinear{{0, 0}, {0.5, 0.25}, {1, 0.5}};
  for (double tolerance : {0.0, -1.0, std::nan("")}) EXPECT_EQ(video_overlay::decimatePolyline(collinear, tolerance), collinear);

  // The painter fits into its map rect: the first route map's bounds, the default place without them.
  TrackVideoOverlayPainterInputs inputs;
  inputs.renderSize = kHd.size();
  inputs.outline = ring;
  TrackVideoOverlayLayout layout;
  // The first route map has no bounds, so the default place counts although the second one has
  // bounds. The expected rect is therefore (1612.8, 108, 288, 302.4) and not the top left quarter
  // of the canvas.
  layout.widgets = {exportWidget(T::routeMap), exportWidget(T::routeMap, {{0, 0, 0.5, 0.5}})};
  inputs.layout = layout;
  const TrackVideoOverlayPainter painter(inputs);
  EXPECT_EQ(painter.mapRect(), QRectF(0.84 * 1920, 0.1 * 1080, 0.15 * 1920, 0.28 * 1080));
  EXPECT_TRUE(painter.mapRect().contains(painter.trackFit().map(0, 0)));
  EXPECT_TRUE(painter.mapRect().contains(painter.trackFit().map(1, 1)));
  EXPECT_EQ(QPointF(painter.outlinePath().elementAt(0)), painter.trackFit().map(0, 0));
}

// The text rules the export shares with the drawing core.
TEST(TrackVideoOverlaySharedRulesTest, InksAndDeltaColours) {
  using overlay_layouts::OverlayInk;
  struct Ink {
    const char16_t* text;
    OverlayInk value;
    OverlayInk label;
  };
  // Each text is looked up by both the value rule and the label rule, because they differ: "124
  // kph" has a second number of 0.18 as a value but 0 as a label, while "Q1" has 0 as a value and
  // 0.13 as a label. The empty text gives the same as plain digits.
  const std::vector<Ink> inks = {
      {u"124 kph", {0.73, 0.18}, {0.7, 0}}, {u"124", {0.73, 0}, {0.7, 0}},     {u"(1.2)", {0.84, 0.12}, {0.82, 0.12}},
      {u"\u00d8", {1.0, 0.22}, {0.97, 0.23}}, {u"SPEED", {0.73, 0}, {0.7, 0}}, {u"Q1", {0.73, 0}, {0.7, 0.13}},
      {u"|", {0.84, 0.12}, {0.85, 0.2}},    {u"", {0.73, 0}, {0.7, 0}},        {u"5\u00b0", {0.73, 0}, {0.97, 0.23}},
  };
  for (const auto& ink : inks) {
    EXPECT_EQ(overlay_layouts::overlayValueTextInk(ink.text), ink.value) << QString::fromStdU16String(ink.text).toStdString();
    EXPECT_EQ(overlay_layouts::overlayLabelTextInk(ink.text), ink.label) << QString::fromStdU16String(ink.text).toStdString();
  }
  struct Delta {
    const char* text;
    std::optional<QRgb> colour;
  };
  // The sign decides the colour, not the number: a lone "-" already counts as a gain. "--" also
  // starts with a minus but gets no colour, and neither does an unsigned zero.
  const std::vector<Delta> deltas = {
      {"-0.18", video_overlay::overlay_colors::kGain}, {"+0.118", video_overlay::overlay_colors::kLoss},
      {"--", std::nullopt},  {"0.00", std::nullopt}, {"-", video_overlay::overlay_colors::kGain},
  };
  for (const auto& delta : deltas) {
    const auto colour = video_overlay::OverlayPaintContext::deltaColor(QString::fromUtf8(delta.text));
    EXPECT_EQ(colour ? std::optional(colour->rgba()) : std::nullopt, delta.colour) << delta.text;
  }
}

TEST(TrackVideoOverlayPainterFramesTest, FindsTheFrameInForceByBinarySearch) {
  auto a = exportFrame(40, 1);
  auto b = exportFrame(40, 2);
  // The frames go in out of order and the lookups work on 0, 40, 40, 80. The two frames at 40
  // differ in their second argument, so their speeds tell which of them was found.
  const auto painter = painterOf({}, {exportFrame(80, 3), a, exportFrame(0, 0), b});
  struct Case {
    std::int64_t at;
    std::optional<std::int64_t> frameFor;
    std::optional<std::int64_t> frameAfter;
    std::size_t indexAtOrAfter;
  };
  // Before the first frame, at -5, the first one is already in force and is also the next one. At
  // 40 the index is 1, the first of the equal pair, while at 41 both are passed and it is 3. After
  // the last frame the index is 4, the number of frames, and there is no next frame.
  const std::vector<Case> cases = {
      {-5, 0, 0, 0}, {0, 0, 40, 0}, {40, 40, 80, 1}, {41, 40, 80, 3}, {79, 40, 80, 3},
      {80, 80, std::nullopt, 3}, {81, 80, std::nullopt, 4}, {500, 80, std::nullopt, 4},
  };
  for (const auto& c : cases) {
    const auto* found = painter.frame(c.at);
    // Ends the test on a missing frame, since the next line reads through the pointer.
    ASSERT_TRUE(found) << c.at;
    EXPECT_EQ(found->videoMs, c.frameFor) << c.at;
    const auto* after = painter.frameAfter(c.at);
    EXPECT_EQ(after ? std::optional(after->videoMs) : std::nullopt, c.frameAfter) << c.at;
    EXPECT_EQ(painter.frameIndexAtOrAfter(c.at), c.indexAtOrAfter) << c.at;
  }
  // Equal times keep their given order and the last one wins.
  EXPECT_EQ(painter.frame(40)->speed, b.speed);
  EXPECT_EQ(painter.frames()[1].speed, a.speed);

  const auto empty = painterOf({}, {});
  EXPECT_EQ(empty.frame(0), nullptr);
  EXPECT_EQ(empty.frameAfter(0), nullptr);
  // With no frames the index is 0, which again equals the number of frames, so a caller must
  // compare it with the size before using it.
  EXPECT_EQ(empty.frameIndexAtOrAfter(10), 0u);
}

TEST(TrackVideoOverlayPainterDialTest, ScalesTheDialToTheUnitAndTheFastestFrame) {
  struct Case {
    std::optional<std::string> unit;
    std::optional<double> max;
    TrackVideoSpeedDialScale scale;
  };
  // The unit sets the smallest dial, 200 for "kph" and 120 for "mph", for no unit and for "KPH",
  // as the match is case-sensitive. A faster speed raises the end to a multiple of the step: 231
  // gives 6 x 40 = 240 and 290 gives 4 x 80 = 320. The dial has an upper end too: 5000 stops at 7
  // x 160 = 1120.
  const std::vector<Case> cases = {
      {"kph", std::nullopt, {200, 40}}, {"kph", 150, {200, 40}}, {"kph", 231, {240, 40}},
      {"kph", 290, {320, 80}},          {"km/h", 5000, {1120, 160}}, {"mph", 95, {120, 20}},
      {std::nullopt, std::nullopt, {120, 20}}, {"mph", 150, {160, 40}}, {"KPH", std::nullopt, {120, 20}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrackVideoOverlayPainter::dialScale(c.unit, c.max), c.scale) << c.unit.value_or("none");
  }

  auto frameWithSpeed = [](std::int64_t t, const std::string& speed) {
    auto frame = exportFrame(t);
    frame.speed = speed;
    return frame;
  };
  struct Export {
    std::vector<std::string> speeds;
    TrackVideoSpeedDialScale scale;
  };
  const std::vector<Export> exports = {
      // Unit of the first frame, number of every frame.
      {{labelled("Speed", "124 kph"), labelled("Speed", "290 kph")}, {320, 80}},
      {{"124", "250"}, {280, 40}},
      // A leading blank: neither unit nor number; dashes and words count for nothing.
      {{" 124", "--", "fast kph"}, {120, 20}},
      // Numbers that are not finite are left out rather than filling the dial.
      {{labelled("Speed", "100 kph"), "inf kph", "nan kph", "1e400 kph"}, {200, 40}},
  };
  for (const auto& e : exports) {
    std::vector<TrackVideoOverlayFrame> frames;
    // The index serves as the time, so the first text in the list belongs to the first frame, the
    // one the unit is read from.
    for (std::size_t i = 0; i < e.speeds.size(); ++i) frames.push_back(frameWithSpeed(static_cast<std::int64_t>(i), e.speeds[i]));
    const auto painter = painterOf({}, frames);
    EXPECT_EQ((TrackVideoSpeedDialScale{painter.speedDialMax(), painter.speedDialStep()}), e.scale) << e.speeds[0];
  }
}

TEST(TrackVideoOverlayPainterLiftTest, LiftsChromeAboveWidgetsThatDrawEverythingLate) {
  // The map covers 0.5 to 0.8 of the width and 0.1 to 0.4 of the height. The metric value overlaps
  // it directly; the panel at 0.85 does not touch the map but overlaps the metric value, so it has
  // to be lifted with it.
  const auto chase = exportWidget(T::mapboxChaseMap, {{0.5, 0.1, 0.3, 0.3}}, 0);
  const auto over = exportWidget(T::metricValue, {{0.7, 0.3, 0.2, 0.2}}, 1);
  const auto overOver = exportWidget(T::panel, {{0.85, 0.45, 0.1, 0.1}}, 2);
  const auto apart = exportWidget(T::panel, {{0.0, 0.8, 0.1, 0.1}}, 3);
  // Its box ends 20 px left of the map, within a quarter of its 216 px side.
  const auto nearGauge = exportWidget(T::speedGauge, {{0.5 - 236.0 / 1920, 0.1, 216.0 / 1920, 0.2}}, 4);
  // Touching edges do not overlap.
  const auto touching = exportWidget(T::panel, {{0.3, 0.1, 0.2, 0.1}}, 0);

  const auto painter = painterOf({chase, touching, over, overOver, apart, nearGauge}, {exportFrame(0)});
  // Slots are positions in the widget list above: 2 and 3 are the overlapping chain and 5 the near
  // gauge. Slot 1 only shares the edge at 0.5 with the map, and slot 4 lies far away.
  EXPECT_EQ(painter.chromeLiftedSlots(kHd), (std::set<std::size_t>{2, 3, 5}));
  EXPECT_TRUE(painterOf({chase, over, overOver}, {}).chromeLiftedSlots(kHd).empty()) << "nothing lifted without frames";

  // The static pass leaves a lifted plate out; the value pass draws it.
  const auto two = painterOf({chase, over}, {exportFrame(0)});
  // This point lies in the metric value's box, which reaches to 0.9 and 0.5, but past the map's
  // end at 0.8 and 0.4, so paint found here cannot come from the map.
  const QPoint plate(static_cast<int>(0.88 * 1920), static_cast<int>(0.48 * 1080));
  EXPECT_EQ(qAlpha(staticPass(two).pixel(plate)), 0);
  EXPECT_GT(qAlpha(valuePass(two, 0).pixel(plate)), 0);
}

// The key stands for what the value pass would show, so equal keys mean equal content. An empty
// string is a key too, for a widget with nothing to show, whereas nullopt means that the kind has
// no key.
TEST(TrackVideoOverlayPainterKeysTest, KeysOnlyTheTextLikeKinds) {
  TrackVideoOverlayPainterInputs inputs;
  inputs.renderSize = kHd.size();
  TrackVideoTrackText text;
  text.trackDate = TrackVideoTrackDateText{"Track", {}, {}, {}, std::string("10:42"), TrackVideoTrackClock{100, {"10:00:00", "10:00:01"}}};
  text.introTitle = TrackVideoIntroTitleText{"Track", {}, {}};
  inputs.trackText = text;
  const TrackVideoOverlayPainter painter(inputs);

  auto frame = exportFrame(0);
  frame.telemetryMs = 101'500;
  frame.corner = "T3";
  frame.exportElapsedMs = 1000;
  // The clock starts at 100 s and the telemetry time is 101.5 s, so 1.5 s have passed and the
  // second text is in force. The clock is preferred to the fixed time "10:42".
  EXPECT_EQ(painter.valuePassContentKey(exportWidget(T::trackDate), frame), "|10:00:01");
  EXPECT_EQ(painter.valuePassContentKey(exportWidget(T::currentCorner), frame), "T3");
  // An intro title is keyed by its alpha, so the key changes while the title fades. Once it is
  // gone, as at 6000 ms below, the key is empty and not "0".
  EXPECT_EQ(painter.valuePassContentKey(exportWidget(T::introTitle), frame), "255");
  EXPECT_EQ(painter.valuePassContentKey(exportWidget(T::speedGauge), frame), std::nullopt);
  frame.corner.reset();
  frame.exportElapsedMs = 6000;
  EXPECT_EQ(painter.valuePassContentKey(exportWidget(T::currentCorner), frame), "");
  EXPECT_EQ(painter.valuePassContentKey(exportWidget(T::introTitle), frame), "");

  inputs.trackText->trackDate->clock.reset();
  inputs.trackText->trackDate->time.reset();
  EXPECT_EQ(TrackVideoOverlayPainter(inputs).valuePassContentKey(exportWidget(T::trackDate), frame), "|");
  inputs.trackText.reset();
  EXPECT_EQ(TrackVideoOverlayPainter(inputs).valuePassContentKey(exportWidget(T::trackDate), frame), "");
}

TEST(TrackVideoOverlayPainterKeysTest, IntroTitleFadesOverItsLastHalfSecond) {
  auto widget = exportWidget(T::introTitle);
  struct Case {
    std::int64_t durationSeconds;
    std::optional<std::int64_t> elapsed;
    int alpha;
  };
  // During the last 500 ms the alpha is the remaining time / 500 x 255, rounded: at 4750 of 5000
  // ms 250 remain, giving 127.5 and so 128. The duration is held between 1 and 15 s: 0 s at 700 ms
  // leaves 300 ms and gives 153, and 40 s at 14,900 ms leaves 100 ms and gives 51. A missing or
  // negative elapsed time hides the title.
  const std::vector<Case> cases = {
      {5, std::nullopt, 0}, {5, -1, 0}, {5, 0, 255}, {5, 4500, 255}, {5, 4750, 128},
      {5, 4999, 1},         {5, 5000, 0}, {0, 500, 255}, {40, 14'900, 51}, {5, 4501, 254}, {0, 700, 153},
  };
  for (const auto& c : cases) {
    widget.introTitleConfig.durationSeconds = c.durationSeconds;
    auto frame = exportFrame(0);
    frame.exportElapsedMs = c.elapsed;
    EXPECT_EQ(TrackVideoOverlayPainter::introTitleAlpha(widget, frame), c.alpha)
        << c.durationSeconds << " s at " << c.elapsed.value_or(-999);
  }
}

// In the host the export's lines go to the application's diagnostic log through its sink; the painter's lines
// take that road too, as they stand, and stay off the host's own log (the terminal).
TEST(TrackVideoOverlayPainterLogTest, ItsLinesGoToTheDiagnosticSinkOnly) {
  testing::CapturedExportLog hostLog;
  testing::CapturedDiagnostics diagnostics;
  TrackVideoOverlayPainterInputs inputs;
  inputs.layout = testing::defaultExportLayout();
  auto fast = exportFrame(40);
  fast.speed = labelled("Speed", "290 kph");
  inputs.frames = exportFrames({exportFrame(0), fast});
  inputs.renderSize = QSizeF(480, 270);
  // Building the painter is what writes the line, so both captures have to exist before this
  // point.
  const TrackVideoOverlayPainter painter(inputs);
  EXPECT_TRUE(diagnostics.contains("[Quorvane VideoExport] speed dial: max=320 step=80"));
  EXPECT_EQ(hostLog.count("[Quorvane VideoExport] speed dial: max=320 step=80"), 0);
}

TEST(TrackVideoOverlayPainterLogTest, WritesItsConstructionLinesOnce) {
  testing::CapturedExportLog log;
  // The faces load, so no font line joins the painter's own.
  QuorvaneExportKit::setAssetPathResolver(
      [](std::string_view key) { return std::optional(std::filesystem::path(":/overlay") / std::string(key)); });
  TrackVideoOverlayPainterInputs inputs;
  inputs.layout = testing::defaultExportLayout();
  auto fast = exportFrame(40);
  fast.speed = labelled("Speed", "290 kph");
  inputs.frames = exportFrames({exportFrame(0), fast});
  inputs.renderSize = QSizeF(480, 270);
  inputs.revLightsMaxRpm = 8250.7;
  // Given out of time order on purpose: the painter has to sort the points, so that -400 comes
  // first, and to take the highest rate, 131, as the peak wherever it stands.
  inputs.heartRatePreRoll = {{-200, 120}, {-400, 131}, {-100, 90}};
  const TrackVideoOverlayPainter painter(inputs);
  EXPECT_EQ(painter.preClipPeakBpm(), 131);
  EXPECT_EQ(painter.inputs().heartRatePreRoll.front().videoMs, -400);
  for (int i = 0; i < 3; ++i) {
    (void)staticPass(painter, QSizeF(480, 270));
    (void)valuePass(painter, i * 40, QSizeF(480, 270));
  }
  EXPECT_EQ(log.count("[Quorvane VideoExport] speed dial: max=320 step=80"), 1);
  // The redline of 8250.7 is written without its fraction, cut and not rounded.
  EXPECT_EQ(log.count("[Quorvane VideoExport] rev lights redline: 8250"), 1);
  EXPECT_EQ(log.count("[Quorvane VideoExport] heart-rate pre-roll: 3 points"), 1);
  EXPECT_EQ(log.taken().size(), 3u) << "nothing is written per draw";

  inputs.frames = exportFrames({});
  inputs.revLightsMaxRpm.reset();
  inputs.heartRatePreRoll.clear();
  const TrackVideoOverlayPainter quiet(inputs);
  // The capture still holds the first painter's three lines, so an unchanged count means that the
  // second painter wrote none.
  EXPECT_EQ(log.taken().size(), 3u) << "no dial line without frames, no redline line without a redline";
  EXPECT_EQ(quiet.speedDialMax(), 120);
  // Clears the resolver again, so that the tests that run later in this process do not load their
  // assets through it.
  QuorvaneExportKit::setAssetPathResolver({});
}

// Rev lights are drawn in the value pass only when lit; the lit count is read from the cells' centres.
int litRevLights(const QImage& image, const QRectF& hud) {
  int lit = 0;
  for (int i = 0; i < 15; ++i) {
    // The widget's box is split into 15 equal cells and each is probed in its middle, away from
    // its edges; the first centre lies at 1/30 of the width.
    const QPointF centre(hud.left() + (i + 0.5) * hud.width() / 15, hud.center().y());
    if (qAlpha(image.pixel(centre.toPoint())) > 0) ++lit;
  }
  return lit;
}

TEST(TrackVideoOverlayPainterRevLightsTest, FillsAndFlashesByTheRedline) {
  const auto widget = exportWidget(T::revLights);
  const QRectF hud = TrackVideoOverlayPainter::rect(widget, kHd);
  struct Case {
    std::string revs;
    std::int64_t telemetryMs;
    int lit;
  };
  // The redline is 10000. Lights fill up from above 7000 until all 15 are lit at 9600. At 9650
  // they flash in a cycle of 180 ms, lit at the start and dark from 90 to 179, so 200 is 20 ms
  // into the second cycle and lit. The flash follows the telemetry time; the video time is 0 in
  // every case.
  const std::vector<Case> cases = {
      {"7500", 0, 3},   {"8500", 0, 8},   {"9600", 0, 15}, {"7000", 0, 0},
      {"9650", 0, 15},  {"9650", 90, 0},  {"9650", 179, 0}, {"9650", 180, 15},
      {"12000", 120, 0}, {"12000", 200, 15},
      // Not plain numbers, or not finite: nothing lit.
      {"7500 rpm", 0, 0}, {"9,600", 0, 0}, {"inf", 0, 0}, {"nan", 0, 0},
  };
  for (const auto& c : cases) {
    auto frame = exportFrame(0);
    frame.revs = labelled("Revs", c.revs);
    frame.telemetryMs = c.telemetryMs;
    const auto painter = painterOf({widget}, {frame}, 10000);
    EXPECT_EQ(litRevLights(valuePass(painter, 0), hud), c.lit) << c.revs << " at " << c.telemetryMs;
  }
  // A redline that is zero or negative counts as none, so even revs that would light every cell
  // above light nothing.
  for (double maxRpm : {0.0, -5.0}) {
    auto frame = exportFrame(0);
    frame.revs = labelled("Revs", "9600");
    const auto painter = painterOf({widget}, {frame}, maxRpm);
    EXPECT_FALSE(painter.revLightsRedline());
    EXPECT_EQ(litRevLights(valuePass(painter, 0), hud), 0);
  }
}

TEST(TrackVideoOverlayPainterValuesTest, NumbersThatAreNotFiniteDrawTheEmptyGauge) {
  const auto speed = exportWidget(T::speedGauge);
  const auto g = exportWidget(T::gForceGauge);
  const auto gauge = TrackVideoOverlayPainter::gaugeGeometry(speed, kHd);
  const auto gGauge = TrackVideoOverlayPainter::gaugeGeometry(g, kHd);
  // Where a full needle would pass: the top of the dial.
  const QPoint top(qRound(gauge.center.x()), qRound(gauge.center.y() - 0.82 * gauge.radius));
  for (const char* text : {"inf kph", "nan kph", "-inf kph", "1e999 kph"}) {
    auto frame = exportFrame(0);
    frame.speed = labelled("Speed", text);
    frame.gForceX = std::nan("");
    frame.gForceY = INFINITY;
    const auto image = valuePass(painterOf({speed, g}, {frame}), 0);
    EXPECT_EQ(qAlpha(image.pixel(top)), 0) << text;
    // The dot stays at the centre of the g gauge.
    EXPECT_GT(qAlpha(image.pixel(gGauge.center.toPoint())), 0) << text;
  }
  auto fast = exportFrame(0);
  fast.speed = labelled("Speed", "400 kph");
  // The counterpart to the loop: the same pixel is painted for a real speed, which shows that the
  // transparent result above comes from the empty gauge and not from probing the wrong place.
  EXPECT_GT(qAlpha(valuePass(painterOf({speed}, {fast}), 0).pixel(top)), 0) << "a speed past the dial fills it";
}

TEST(TrackVideoOverlayPainterValuesTest, TextsOfAnyLengthOrScriptStayInTheirWidgetsRegion) {
  const std::string longText(400, 'W');
  const std::string arabic = "\xd8\xa7\xd9\x84\xd8\xb3\xd8\xb1\xd8\xb9\xd8\xa9 \xd8\xa7\xd9\x84\xd9\x82\xd8\xb5\xd9\x88\xd9\x89";
  for (const auto& widget : {exportWidget(T::topTimingPill), exportWidget(T::metricStrip),
                             exportWidget(T::metricValue, {{0.4, 0.4, 0.05, 0.05}}), exportWidget(T::speedGauge)}) {
    for (const std::string& text : {longText, arabic}) {
      auto frame = exportFrame(0);
      // One oversized text goes into four fields at once, so each of the widgets gets it in
      // whichever of them it shows. For the long text the value is 400 + 1 + 400 = 801 characters.
      frame.speed = frame.lap = frame.delta = frame.lapTime = labelled(text, text + " " + text);
      const auto image = valuePass(painterOf({widget}, {frame}), 0);
      const QRect painted = paintedBounds(image);
      // A metric value fits its text to its box, so 800 letters in a small box shrink out of sight.
      if (painted.isEmpty() && widget.type == T::metricValue) continue;
      EXPECT_FALSE(painted.isEmpty());
      // The region has to hold every painted pixel, whatever the text, because anything outside it
      // would be missed by code that handles only the widget's region.
      EXPECT_TRUE(TrackVideoOverlayPainter::widgetRegion(widget, kHd).contains(painted))
          << static_cast<int>(widget.type) << " painted " << painted.x() << "," << painted.y() << " "
          << painted.width() << "x" << painted.height();
    }
  }
}

TEST(TrackVideoOverlayPainterValuesTest, WatermarkIsChromeAndCameraDrawsNothing) {
  const auto painter = painterOf({exportWidget(T::watermark), exportWidget(T::camera)}, {exportFrame(0)});
  const QRect watermark = TrackVideoOverlayPainter::rect(exportWidget(T::watermark), kHd).toAlignedRect();
  const QRect painted = paintedBounds(staticPass(painter));
  EXPECT_FALSE(painted.isEmpty());
  EXPECT_TRUE(watermark.adjusted(-2, -2, 2, 2).contains(painted));
  // Neither widget may leave a pixel here: the watermark belongs to the static pass alone and the
  // camera draws in neither.
  EXPECT_TRUE(paintedBounds(valuePass(painter, 0)).isEmpty());
}

// The export draws what the drawing core draws for the same layout and frame.
TEST(TrackVideoOverlayPainterCoreTest, DrawsTheSamePictureAsTheDrawingCore) {
  auto layout = testing::defaultExportLayout();
  layout.widgets.push_back(exportWidget(T::mapboxChaseMap, {{0.7, 0.4, 0.3, 0.3}}, 0));
  auto fitted = exportWidget(T::metricValue, {{0.75, 0.5, 0.15, 0.1}}, 2);  // lifted over the chase map
  fitted.metricReadoutSizing = TrackVideoMetricReadoutSizing::fitted;
  fitted.background.visible = false;
  // The metric value lies wholly inside the chase map's box, so the comparison also covers the
  // order in which lifted widgets are drawn.
  layout.widgets.push_back(fitted);

  for (QSizeF size : {QSizeF(1920, 1080), QSizeF(480, 270), QSizeF(1080, 1920)}) {
    auto frame = exportFrame(1000, 17);
    TrackVideoOverlayPainterInputs inputs;
    inputs.layout = layout;
    inputs.frames = exportFrames({frame});
    inputs.renderSize = size;
    inputs.revLightsMaxRpm = 3700;
    const TrackVideoOverlayPainter painter(inputs);
    QImage exported = blank(size);
    {
      QPainter p(&exported);
      // The static pass goes first and the value pass over it, as the lifted widgets have to end
      // up on top. The inner block ends the QPainter before the image is read.
      painter.drawStatic(p, QRectF(QPointF(0, 0), size));
      painter.drawDynamic(p, QRectF(QPointF(0, 0), size), 1000);
    }

    video_overlay::SessionVideoOverlayPainterInputs core;
    for (const auto& widget : layout.widgets) core.layout.widgets.push_back(coreLayoutWidget(widget));
    core.frame = std::make_shared<video_overlay::OverlayFrameHolder>(
        std::make_shared<const video_overlay::SessionVideoOverlayFrame>(coreOverlayFrame(frame)));
    core.revLightsMaxRpm = 3700;
    // The export works out its dial from its frames, while the core is told the top speed. This
    // number has to lead to the same dial as the export's single frame, so it must change along
    // with that frame.
    core.maxDisplaySpeed = 57;
    QImage drawn = blank(size);
    {
      QPainter p(&drawn);
      video_overlay::SessionVideoOverlayPainter(core).paint(p, size);
    }
    // Two blank images would compare as equal, so this makes sure that something was drawn at all.
    EXPECT_FALSE(paintedBounds(exported).isEmpty());
    EXPECT_TRUE(sameDrawing(exported, drawn)) << size.width() << "x" << size.height();
  }
}

TEST(TrackVideoOverlayPainterThreadsTest, TwoThreadsDrawTheSameValuePassAsOne) {
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < 24; ++i) frames.push_back(exportFrame(i * 40, i * 13));
  TrackVideoOverlayPainterInputs inputs;
  inputs.layout = testing::defaultExportLayout();
  inputs.frames = exportFrames(frames);
  inputs.renderSize = QSizeF(480, 270);
  inputs.revLightsMaxRpm = 7000;
  // One const painter serves both threads below, so drawing must not change any state in it
  // without synchronisation.
  const TrackVideoOverlayPainter painter(inputs);
  const QRectF canvas(0, 0, 480, 270);

  auto render = [&](int i) {
    return UIGraphicsImageRenderer(canvas.size()).image([&](UIGraphicsImageRendererContext&) {
      painter.drawDynamic(canvas, i * 40);
    }).cgImage().value();
  };
  std::vector<QImage> alone;
  for (int i = 0; i < 24; ++i) alone.push_back(render(i));
  // Both vectors have their full size before the threads start. Each thread writes only to
  // elements of its own vector and nothing is reallocated, so the test needs no lock.
  std::vector<QImage> even(24), odd(24);
  std::thread first([&] { for (int i = 0; i < 24; i += 2) even[i] = render(i); });
  std::thread second([&] { for (int i = 1; i < 24; i += 2) odd[i] = render(i); });
  // Both threads must have finished before their images are read, and a std::thread that is still
  // joinable when destroyed would end the program.
  first.join();
  second.join();
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(sameDrawing(i % 2 ? odd[i] : even[i], alone[i])) << "frame " << i;
}

}  // namespace
}  // namespace quorvane::exportkit
