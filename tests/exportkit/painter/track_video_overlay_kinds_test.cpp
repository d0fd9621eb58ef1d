// The kinds an export draws from the request's series and texts: pedal and heart-rate traces built from the
// pre-roll and the frames, the lap log, the sector row against the widget's benchmark, track/date, intro
// title, route and chase maps. Positions, sizes and colours are read from a recording device; pixels only
// where the composition itself is the point.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"
#include "exportkit/painter/overlay_core_models.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/painter/track_video_sector_geometry_cache.h"
#include "overlay/painters/heart_rate_graph_overlay_painter.h"
#include "overlay/painters/overlay_frame_holder.h"
#include "overlay/painters/overlay_paint_context.h"
#include "overlay/painters/session_video_overlay_painter.h"
#include "tests/support/export_overlay_fixtures.h"
#include "tests/support/overlay_goldens.h"
#include "tests/support/recording_paint_device.h"
#include "tests/support/sample_tables.h"

namespace quorvane::exportkit {
namespace {

using testing::busyExportFrame;
using testing::busyExportTrackText;
using testing::exportFrame;
using testing::exportFrames;
using testing::exportWidget;
using testing::labelled;
using testing::RecordingPaintDevice;
using T = TrackVideoOverlayWidgetType;
namespace colors = video_overlay::overlay_colors;

const QSizeF kFullHd(1920, 1080);

TrackVideoOverlayPainterInputs kindInputs(std::vector<TrackVideoOverlayWidget> widgets,
                                          std::vector<TrackVideoOverlayFrame> frames, QSizeF size = kFullHd) {
  return testing::exportPainterInputs(std::move(widgets), std::move(frames), size);
}

// Both passes of the frame in force at `videoMs`, recorded.
void recordPasses(const TrackVideoOverlayPainter& painter, RecordingPaintDevice& device, std::int64_t videoMs) {
  QPainter p(&device);
  const QRectF canvas(QPointF(0, 0), painter.renderSize());
  painter.drawStatic(p, canvas);
  painter.drawDynamic(p, canvas, videoMs);
}

QImage rasterPasses(const TrackVideoOverlayPainter& painter, std::int64_t videoMs) {
  QImage image(painter.renderSize().toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QRectF canvas(QPointF(0, 0), painter.renderSize());
  painter.drawStatic(p, canvas);
  painter.drawDynamic(p, canvas, videoMs);
  return image;
}

std::vector<QString> textsOf(const RecordingPaintDevice& device) {
  std::vector<QString> texts;
  for (const auto& text : device.texts()) {
    if (texts.empty() || texts.back() != text.text) texts.push_back(text.text);  // an outline and its fill
  }
  return texts;
}

bool drew(const RecordingPaintDevice& device, const QString& text) { return !device.textsNamed(text).empty(); }

// Sub-paths of a path: each starts with a move.
std::vector<std::vector<QPointF>> subPaths(const QPainterPath& path) {
  std::vector<std::vector<QPointF>> runs;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto element = path.elementAt(i);
    if (element.isMoveTo()) runs.emplace_back();
    runs.back().emplace_back(element.x, element.y);
  }
  return runs;
}

TrackVideoOverlayFrame pedalFrame(std::int64_t videoMs, std::optional<double> brake) {
  auto frame = exportFrame(videoMs);
  frame.brakePercent = brake;
  return frame;
}

TEST(TrackVideoOverlayTracesTest, PedalTraceBridgesGapsUpTo600MsAndEndsDotsAlone) {
  using P = std::pair<std::int64_t, std::optional<double>>;
  struct Case {
    const char* name;
    std::vector<P> samples;  // the last is now
    std::size_t runs;
    bool lastRunIsDot;
  };
  const std::vector<Case> cases = {
      {"600 ms after the last value", {{0, 50}, {100, 50}, {400, std::nullopt}, {700, 60}}, 1, false},
      {"601 ms after the last value", {{0, 50}, {100, 50}, {400, std::nullopt}, {701, 60}}, 2, false},
      {"far apart without a missing sample", {{0, 50}, {1000, 60}}, 1, false},
      {"a lone value between long gaps", {{0, 50}, {100, 40}, {200, std::nullopt}, {900, 30}, {1000, std::nullopt},
                                          {1800, std::nullopt}}, 2, true},
  };
  const QRectF trace(100, 50, 400, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrackVideoOverlayFrame> frames;
    for (const auto& [t, brake] : c.samples) frames.push_back(pedalFrame(t, brake));
    const TrackVideoOverlayPainter painter(kindInputs({exportWidget(T::inputTelemetry)}, frames));
    const auto runs = subPaths(painter.inputTracePath(trace, frames.back(), TrackVideoOverlayPainter::Pedal::brake));
    ASSERT_EQ(runs.size(), c.runs);
    const auto& last = runs.back();
    if (c.lastRunIsDot) {
      ASSERT_EQ(last.size(), 2u);
      EXPECT_LT(std::hypot(last[1].x() - last[0].x(), last[1].y() - last[0].y()), 0.1);
      EXPECT_DOUBLE_EQ(last[0].x(), trace.left() + (900.0 + 4000 - 1800) / 4000 * trace.width());
    } else {
      EXPECT_GT(last.size(), 1u);
    }
  }
}

TEST(TrackVideoOverlayTracesTest, PedalTraceStartsFromThePreRollAtTheLeftEdge) {
  std::vector<TrackVideoOverlayFrame> frames;
  for (std::int64_t t = 0; t <= 1000; t += 100) frames.push_back(pedalFrame(t, 50));
  const QRectF trace(0, 0, 400, 100);
  const auto yOf = [&](double percent) { return trace.bottom() - percent / 100 * trace.height(); };

  // Without pre-roll the line starts at the first value inside the window (now − 4 s = −3 s).
  {
    const TrackVideoOverlayPainter painter(kindInputs({exportWidget(T::inputTelemetry)}, frames));
    const auto path = painter.inputTracePath(trace, frames.back(), TrackVideoOverlayPainter::Pedal::brake);
    EXPECT_DOUBLE_EQ(path.elementAt(0).x, 300);
    EXPECT_DOUBLE_EQ(path.elementAt(0).y, yOf(50));
  }
  // The last pre-roll sample before the window anchors the line at the left edge; a pre-roll sample at or
  // after the first frame runs backwards in time and is left out.
  auto inputs = kindInputs({exportWidget(T::inputTelemetry)}, frames);
  inputs.inputPreRoll = {{-2500, std::nullopt, 30}, {-5000, std::nullopt, 20}, {500, std::nullopt, 95}};
  const TrackVideoOverlayPainter painter(inputs);
  const auto path = painter.inputTracePath(trace, frames.back(), TrackVideoOverlayPainter::Pedal::brake);
  ASSERT_EQ(subPaths(path).size(), 1u);
  EXPECT_DOUBLE_EQ(path.elementAt(0).x, trace.left());
  EXPECT_DOUBLE_EQ(path.elementAt(0).y, yOf(20));
  EXPECT_GT(path.boundingRect().top(), yOf(80)) << "the backward pre-roll sample at 95 % is not drawn";
}

// The heart-rate widget at its default place, recorded; the axis labels are the texts at the axis size.
std::vector<QString> heartRateAxis(const TrackVideoOverlayPainterInputs& inputs, std::int64_t videoMs) {
  const TrackVideoOverlayPainter painter(inputs);
  RecordingPaintDevice device(kFullHd.toSize());
  recordPasses(painter, device, videoMs);
  std::vector<QString> axis;
  for (const auto& text : device.texts()) {
    if (std::abs(text.size - 0.0055 * 1920) < 0.6) axis.push_back(text.text);
  }
  return axis;
}

TEST(TrackVideoOverlayTracesTest, HeartRateAxisFollowsTheCurrentRateAndTheWindow) {
  const auto withRate = [](std::int64_t t, std::optional<std::int64_t> bpm) {
    auto frame = exportFrame(t);
    frame.heartRateBpm = bpm;
    return frame;
  };
  struct Case {
    const char* name;
    std::vector<TrackVideoOverlayFrame> frames;
    std::vector<TrackVideoHeartRatePreRollPoint> preRoll;
    std::vector<QString> axis;
  };
  const std::vector<Case> cases = {
      {"no value, no peak, no samples", {withRate(0, std::nullopt)}, {}, {"140", "128", "116", "104", "92", "80"}},
      {"a current rate above the window sets the top",
       {withRate(0, 120), withRate(1000, 120), withRate(2000, 165)}, {}, {"180", "166", "152", "138", "124", "110"}},
      {"an early high peak does not, while a rate is shown",
       {withRate(0, 120)}, {{-300'000, 190}}, {"140", "132", "124", "116", "108", "100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inputs = kindInputs({exportWidget(T::heartRateGraph)}, c.frames);
    inputs.heartRatePreRoll = c.preRoll;
    EXPECT_EQ(heartRateAxis(inputs, c.frames.back().videoMs), c.axis);
  }
}

TEST(TrackVideoOverlayTracesTest, HeartRatePeakIsTheRunningMaximumOfPreRollAndFrames) {
  std::vector<TrackVideoOverlayFrame> frames;
  const std::vector<std::optional<std::int64_t>> rates = {std::nullopt, 118, 131, std::nullopt, 127, 149, 140, 149, 160};
  for (std::size_t i = 0; i < rates.size(); ++i) {
    frames.push_back(exportFrame(static_cast<std::int64_t>(i) * 500));
    frames.back().heartRateBpm = rates[i];
  }
  for (const std::optional<std::int64_t> preRollPeak : {std::optional<std::int64_t>(), std::optional<std::int64_t>(135)}) {
    auto inputs = kindInputs({exportWidget(T::heartRateGraph)}, frames);
    if (preRollPeak) inputs.heartRatePreRoll = {{-9000, 100}, {-4000, *preRollPeak}};
    const TrackVideoOverlayPainter painter(inputs);
    std::optional<std::int64_t> scanned = preRollPeak;
    for (const auto& frame : frames) {
      if (frame.heartRateBpm) scanned = std::max(scanned.value_or(*frame.heartRateBpm), *frame.heartRateBpm);
      EXPECT_EQ(painter.peakHeartRateBpm(frame.videoMs), scanned) << "at " << frame.videoMs;
    }
  }
  // A steady rate is one sample per plateau.
  const TrackVideoOverlayPainter painter(kindInputs({exportWidget(T::heartRateGraph)}, frames));
  std::vector<std::int64_t> samples;
  for (const auto& point : painter.heartRateSamplesInWindow(4000)) samples.push_back(*point.heartRateBpm);
  EXPECT_EQ(samples, (std::vector<std::int64_t>{118, 131, 127, 149, 140, 149, 160}));
}

TEST(TrackVideoOverlayTracesTest, PeakLabelDropsOnlyTheStandaloneHeartRateWord) {
  const std::vector<std::pair<std::string, std::optional<QString>>> cases = {
      {"Peak HR", "PEAK"}, {"HR-Peak", "PEAK"}, {"Peak HRV", "PEAK HRV"}, {"HR", std::nullopt}};
  for (const auto& [peakLabel, shown] : cases) {
    auto frame = exportFrame(0);
    frame.heartRateBpm = 140;
    auto inputs = kindInputs({exportWidget(T::heartRateGraph)}, {frame});
    inputs.heartRateLabel = "HR";
    inputs.peakHeartRateLabel = peakLabel;
    RecordingPaintDevice device(kFullHd.toSize());
    recordPasses(TrackVideoOverlayPainter(inputs), device, 0);
    if (shown) {
      EXPECT_TRUE(drew(device, *shown)) << peakLabel;
    } else {
      // Only numbers: the rates and the axis.
      for (const auto& text : textsOf(device)) {
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
            << peakLabel << ": " << text.toStdString();
      }
    }
  }
}

TEST(TrackVideoOverlayLapLogTest, ShowsTheLapInProgressAndTheFirstFinishedLapsThatFit) {
  struct Case {
    std::int64_t rows;
    std::vector<QString> finishedShown;
    std::vector<QString> finishedLeftOut;
  };
  const std::vector<Case> cases = {
      {1, {}, {"1:31.20", "1:31.70"}},
      {3, {"1:31.20", "1:31.70"}, {"1:32.00", "1:33.10"}},
      {5, {"1:31.20", "1:31.70", "1:32.00", "1:33.10"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    auto widget = exportWidget(T::lapTimeLog);
    widget.lapTimeLogConfig.visibleLapCount = c.rows;
    auto frame = busyExportFrame(0, 5);
    frame.lapBests = sharedTrackVideoLapBests(labelled("Session best", "1:29.99"), frame.allTimeBestLap());
    const TrackVideoOverlayPainter painter(kindInputs({widget}, {frame}));
    RecordingPaintDevice device(kFullHd.toSize());
    recordPasses(painter, device, 0);
    EXPECT_TRUE(drew(device, "1:15.105")) << "the lap in progress";
    for (const auto& text : c.finishedShown) EXPECT_TRUE(drew(device, text)) << text.toStdString();
    for (const auto& text : c.finishedLeftOut) EXPECT_FALSE(drew(device, text)) << text.toStdString();
  }
}

TEST(TrackVideoOverlayLapLogTest, DeltaColourFollowsItsSign) {
  auto frame = busyExportFrame(0);
  frame.lapLog = std::make_shared<const std::vector<TrackVideoLapLogEntry>>(std::vector<TrackVideoLapLogEntry>{
      {"4", "1:31.00", "--"}, {"3", "1:31.10", "-0.20"}, {"2", "1:31.20", "+0.30"}, {"1", "1:31.30", "0.00"}});
  const TrackVideoOverlayPainter painter(kindInputs({exportWidget(T::lapTimeLog)}, {frame}));
  RecordingPaintDevice device(kFullHd.toSize());
  recordPasses(painter, device, 0);
  const std::vector<std::pair<QString, QRgb>> cases = {
      {"--", colors::kValue}, {"-0.20", colors::kGain}, {"+0.30", colors::kLoss}, {"0.00", colors::kValue}};
  for (const auto& [delta, colour] : cases) {
    const auto drawn = device.textsNamed(delta);
    ASSERT_FALSE(drawn.empty()) << delta.toStdString();
    EXPECT_EQ(drawn.back().color.rgba(), colour) << delta.toStdString();
  }
}

TEST(TrackVideoOverlaySectorTest, CellRowIsBuiltOncePerKey) {
  const TrackVideoSectorGeometryCache cache;
  const QRectF band(0, 0, 606, 84);  // 1 unit per design unit
  const auto five = cache.cells(band, kFullHd, 5);
  ASSERT_EQ(five->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR((*five)[i].rect.width(), 82.2, 1e-9) << i;
    EXPECT_NEAR((*five)[i].rect.left(), 25 + i * 88.2, 1e-9) << i;
  }
  EXPECT_DOUBLE_EQ(five->back().rect.right(), 460);
  EXPECT_EQ(cache.buildCount(), 1u);

  const auto one = cache.cells(band, kFullHd, 1);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().rect, QRectF(25, 46, 435, 12)) << "one sector spans the band";
  EXPECT_EQ(cache.cells(band, kFullHd, 1), one) << "the same key gives the kept row";
  EXPECT_EQ(cache.buildCount(), 2u);
  EXPECT_TRUE(cache.cells(band, kFullHd, 0)->empty());
  EXPECT_TRUE(cache.cells(QRectF(0, 0, 0, 84), kFullHd, 3)->empty());
  EXPECT_EQ(cache.cells(band, kFullHd, 1), one) << "an empty row leaves the entry";
  cache.cells(band, QSizeF(1280, 720), 1);
  EXPECT_EQ(cache.buildCount(), 3u) << "a new canvas size builds again";
}

TEST(TrackVideoOverlaySectorTest, DrawsTheWidgetsBenchmarkAndReusesItsCells) {
  struct Case {
    TrackVideoSectorBenchmark benchmark;
    std::optional<QString> label;
  };
  const std::vector<Case> cases = {
      {TrackVideoSectorBenchmark::sessionBest, "VS SESSION BEST"},
      {TrackVideoSectorBenchmark::allTimeBest, "VS ALL-TIME BEST"},
      {TrackVideoSectorBenchmark::optimal, std::nullopt},  // the frame has no third comparison
  };
  std::vector<TrackVideoOverlayFrame> frames = {busyExportFrame(0), busyExportFrame(40), busyExportFrame(80)};
  for (const auto& c : cases) {
    auto widget = exportWidget(T::sectorStatus);
    widget.sectorBenchmark = c.benchmark;
    const TrackVideoOverlayPainter painter(kindInputs({widget}, frames));
    RecordingPaintDevice device(kFullHd.toSize());
    for (const auto& frame : frames) {
      QPainter p(&device);
      painter.drawValues(p, 0, QRectF(QPointF(0, 0), kFullHd), frame);
    }
    if (c.label) {
      EXPECT_TRUE(drew(device, *c.label));
      EXPECT_EQ(painter.sectorStatusGeometryBuildCount(), 1u);
    } else {
      EXPECT_TRUE(device.items().empty());
      EXPECT_EQ(painter.sectorStatusGeometryBuildCount(), 0u);
    }
  }
}

TEST(TrackVideoOverlaySectorTest, ReadoutWithoutProgressShowsTheLastFinishedSector) {
  auto frame = busyExportFrame(0);
  frame.sectorProgress.reset();
  const TrackVideoOverlayPainter painter(kindInputs({exportWidget(T::sectorStatus)}, {frame}));
  RecordingPaintDevice device(kFullHd.toSize());
  recordPasses(painter, device, 0);
  EXPECT_FALSE(drew(device, "S3")) << "the running sector needs progress";
  ASSERT_TRUE(drew(device, "S2"));
  ASSERT_TRUE(drew(device, "+0.12"));
  // The delta takes the colour of the last sector that is not pending (amber).
  EXPECT_EQ(device.textsNamed("+0.12").back().color.rgba(), colors::kAmber);
}

TEST(TrackVideoOverlayTrackDateTest, CardShrinksItsBlockToTheBoxHeight) {
  // The default card on 1920×1080: the title starts at 33.984 px and the block needs 159.36 px on a visible
  // background (135.36 without) against 128.544 px of room.
  for (const auto& [visible, fit] : {std::pair{true, 128.544 / 159.36}, std::pair{false, 128.544 / 135.36}}) {
    auto widget = exportWidget(T::trackDate);
    widget.background.visible = visible;
    auto inputs = kindInputs({widget}, {exportFrame(0)});
    inputs.trackText = busyExportTrackText();
    RecordingPaintDevice device(kFullHd.toSize());
    recordPasses(TrackVideoOverlayPainter(inputs), device, 0);
    const auto title = device.textsNamed("Brands Hatch");
    ASSERT_FALSE(title.empty());
    EXPECT_NEAR(title.back().size, 33.984 * fit, 0.5) << (visible ? "visible" : "hidden");
    EXPECT_NEAR(device.textsNamed("14:05").back().size, 24 * fit, 0.5);
    // Hidden: every text (title, layout, car, date, time) has its black outline.
    const auto outlines = device.shapesStroked(colors::kOutline);
    if (visible) {
      EXPECT_TRUE(outlines.empty());
    } else {
      EXPECT_GE(outlines.size(), 5u);
    }
  }
}

TEST(TrackVideoOverlayTrackDateTest, PillFitsItsSegmentsToTheAvailableWidth) {
  // The pill's own default box on 1920×1080, (556.8, 100.44, 806.4, 56.16): 742.272 px between the paddings,
  // separators 2.304 px wide with a gap of the font size on each side, the layout 0.416 font sizes after the name.
  auto widget = exportWidget(T::trackDate, {{0.29, 0.093, 0.42, 0.052}});
  widget.trackDateConfig.style = TrackVideoTrackDateStyle::pill;
  auto inputs = kindInputs({widget}, {exportFrame(0)});
  inputs.trackText = busyExportTrackText();
  inputs.trackText->trackDate->track = "Circuit International Automobile du Grand Ouest et des Landes";
  RecordingPaintDevice device(kFullHd.toSize());
  recordPasses(TrackVideoOverlayPainter(inputs), device, 0);
  const auto texts = device.texts();
  ASSERT_EQ(texts.size(), 5u);  // name, layout, car, date, time
  const double size = texts.front().size;
  EXPECT_LT(size, 24);
  double content = 3 * (2 * size + 2.304) + size * 9.984 / 24;
  for (const auto& text : texts) {
    EXPECT_NEAR(text.size, size, 0.01) << text.text.toStdString();
    content += text.width;
  }
  EXPECT_NEAR(content, 742.272, 742.272 * 0.01) << "the segments fill the room between the paddings";
  EXPECT_NEAR(texts.front().left(), 960 - content / 2, 742.272 * 0.01) << "centred";
}

TEST(TrackVideoOverlayTrackDateTest, LiveClockLabelIsTheDrawnTimeAndTheKey) {
  auto inputs = kindInputs({exportWidget(T::trackDate)}, {exportFrame(0)});
  inputs.trackText = busyExportTrackText();
  inputs.trackText->trackDate->clock = TrackVideoTrackClock{100, {"14:01:40", "14:01:41", "14:01:42"}};
  const TrackVideoOverlayPainter painter(inputs);
  const std::vector<std::pair<std::int64_t, QString>> cases = {
      {99'999, "14:01:40"}, {100'999, "14:01:40"}, {101'000, "14:01:41"}, {102'000, "14:01:42"}, {500'000, "14:01:42"}};
  for (const auto& [telemetryMs, label] : cases) {
    auto frame = exportFrame(0);
    frame.telemetryMs = telemetryMs;
    EXPECT_EQ(painter.valuePassContentKey(painter.orderedWidgets().front(), frame), "|" + label.toStdString());
    RecordingPaintDevice device(kFullHd.toSize());
    QPainter p(&device);
    painter.drawValues(p, 0, QRectF(QPointF(0, 0), kFullHd), frame);
    p.end();
    EXPECT_TRUE(drew(device, label)) << telemetryMs;
    EXPECT_FALSE(drew(device, "14:05")) << "the fixed time gives way to the clock";
  }
}

TEST(TrackVideoOverlayIntroTest, FadesAsOneGroup) {
  // Outlined texts during the fade: outline and fill are composited together, so no pixel is more opaque than
  // the fade itself.
  auto widget = exportWidget(T::introTitle);
  widget.background.visible = false;
  widget.introTitleConfig.durationSeconds = 5;
  auto frame = busyExportFrame(0);
  frame.exportElapsedMs = 4750;
  auto inputs = kindInputs({widget}, {frame});
  inputs.trackText = busyExportTrackText();
  const TrackVideoOverlayPainter painter(inputs);
  const QImage faded = rasterPasses(painter, 0);
  int most = 0;
  for (int y = 0; y < faded.height(); ++y) {
    for (int x = 0; x < faded.width(); ++x) most = std::max(most, qAlpha(faded.pixel(x, y)));
  }
  EXPECT_GE(most, 126);
  EXPECT_LE(most, 129);
  const QRectF box = TrackVideoOverlayPainter::rect(widget, QRectF(QPointF(0, 0), kFullHd));
  EXPECT_TRUE(box.adjusted(-19.2, -19.2, 19.2, 19.2).contains(testing::overlay_goldens::paintedBounds(faded)));
}

// The fading intro's layer is kept between frames: a later frame must still fade at its own opacity, and another
// canvas must get a layer of its own, exactly as a painter that never drew before would draw it.
TEST(TrackVideoOverlayIntroTest, AKeptFadeLayerFollowsEachFramesOpacityAndEachCanvas) {
  auto widget = exportWidget(T::introTitle);
  widget.introTitleConfig.durationSeconds = 5;
  auto early = busyExportFrame(0);
  early.exportElapsedMs = 4750;  // 128
  auto late = busyExportFrame(0);
  late.exportElapsedMs = 4600;  // 204
  auto inputs = kindInputs({widget}, {early});
  inputs.trackText = busyExportTrackText();
  auto valuesOn = [&](const TrackVideoOverlayPainter& painter, QSize size, const TrackVideoOverlayFrame& frame) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.drawValues(p, 0, QRectF(QPointF(0, 0), QSizeF(size)), frame);
    p.end();
    return image;
  };
  auto mostOpaque = [](const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
    }
    return most;
  };
  const TrackVideoOverlayPainter kept(inputs);
  const QSize full = kFullHd.toSize();
  const QSize small(480, 270);
  EXPECT_EQ(valuesOn(kept, full, early), valuesOn(TrackVideoOverlayPainter(inputs), full, early));
  const QImage later = valuesOn(kept, full, late);
  EXPECT_EQ(later, valuesOn(TrackVideoOverlayPainter(inputs), full, late));
  EXPECT_GE(mostOpaque(later), 202) << "laid at the later frame's opacity";
  EXPECT_EQ(valuesOn(kept, small, early), valuesOn(TrackVideoOverlayPainter(inputs), small, early))
      << "a layer of its own for another canvas";
}

TEST(TrackVideoOverlayMapsTest, DrawsTheOutlineOrTheRouteAndTheCarOnIt) {
  const std::vector<TrackVideoRoutePoint> route = {{1000, 0.1, 0.1}, {2000, 0.9, 0.2}, {3000, 0.5, 0.9}};
  const std::vector<TrackVideoOutlinePoint> outline = {{0.2, 0.5}, {0.8, 0.5}};
  struct Case {
    const char* name;
    std::size_t routePoints;
    std::size_t outlinePoints;
    bool line;
    bool marker;
    std::int64_t telemetryMs = 2400;
  };
  const std::vector<Case> cases = {
      {"outline of two and a route", 3, 2, true, true},
      {"route alone", 3, 0, true, true},
      {"one route point", 1, 0, false, false},
      // Footage that outlasts the recorded data: no position once the next fix would have come (one step of the
      // route after its last point), so no car.
      {"past the route's last point", 3, 2, true, false, 4001},
  };
  const auto map = exportWidget(T::routeMap, {{0.6, 0.1, 0.3, 0.4}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = exportFrame(0);
    frame.telemetryMs = c.telemetryMs;
    auto inputs = kindInputs({map}, {frame});
    inputs.route.assign(route.begin(), route.begin() + static_cast<std::ptrdiff_t>(c.routePoints));
    inputs.outline.assign(outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(c.outlinePoints));
    const TrackVideoOverlayPainter painter(inputs);
    RecordingPaintDevice device(kFullHd.toSize());
    recordPasses(painter, device, 0);
    const auto lines = device.shapesStroked(colors::kValue);
    ASSERT_EQ(lines.size(), c.line ? 1u : 0u);
    if (c.line) {
      const QPainterPath& expected = c.outlinePoints >= 2 ? painter.outlinePath() : painter.routePath();
      EXPECT_EQ(lines.front().path.boundingRect().toAlignedRect(), expected.boundingRect().toAlignedRect());
    }
    const auto dots = device.shapesFilled(colors::kAccent);
    ASSERT_EQ(dots.size(), c.marker ? 1u : 0u);
    if (c.marker) {
      const QPointF at = painter.trackFit().map(0.9, 0.2);  // the point at 2000 ms
      EXPECT_NEAR(dots.front().bounds.center().x(), at.x(), 0.01);
      EXPECT_NEAR(dots.front().bounds.center().y(), at.y(), 0.01);
    }
  }
  auto inputs = kindInputs({map}, {exportFrame(0)});
  inputs.route = route;
  const TrackVideoOverlayPainter painter(inputs);
  EXPECT_EQ(painter.currentRoutePoint(0)->telemetryMs, 1000) << "before the route: its first point";
  EXPECT_EQ(painter.currentRoutePoint(9000)->telemetryMs, 3000) << "after it: its last";
}

// A whole-video export whose footage outlasts the recorded data (the in lap ends, the camera runs on): the frames
// the core builds for it, sent as the host reads them, leave no car on the map from the tail on, where the
// readings read "--", as the stage's map does; within the data the car is on the route.
TEST(TrackVideoOverlayMapsTest, AWholeVideoThatOutlastsTheDataHoldsNoCarOnTheMapPastIt) {
  std::vector<samples::GpsSampleFields> fixes;
  std::vector<samples::TelemetrySampleFields> rows;
  for (std::int64_t t = 0; t <= 10'000; t += 100) {
    const double turn = static_cast<double>(t) / 10'000.0 * 6.283;
    fixes.push_back({.elapsedMs = t, .latitude = 50.0 + 0.002 * std::sin(turn), .longitude = 6.0 + 0.003 * std::cos(turn)});
    rows.push_back({.elapsedMs = t, .speedKph = 80});
  }
  playback::SessionPlaybackData::Inputs data;
  data.gpsSamples = testing::gpsTableOf(fixes);
  data.obdSamples = testing::obdTableOf(rows);
  data.speedUnit = SpeedUnit::kph;
  video_overlay::SessionVideoOverlayLabels labels;
  labels.speed = "SPEED";
  labels.lap = "LAP";
  labels.lapTime = "TIME";
  video_overlay::SessionVideoOverlayFrameSource source(labels, playback::SessionPlaybackData::make(std::move(data)),
                                                       SessionRecordingSummary{}, video_overlay::SessionVideoOverlayTarget{});
  video_export::VideoExportClip clip;
  clip.telemetryStartMs = 0;
  clip.telemetryEndMs = 10'000;
  clip.sourceVideoEndMs = 27'000;
  const auto built = video_overlay::SessionVideoOverlayTimelineBuilder::overlayFramesFor(clip, source);
  ASSERT_FALSE(built.empty());

  std::vector<TrackVideoOverlayFrame> frames;
  for (const auto& frame : built) {
    auto read = TrackVideoOverlayFrame::parse(frame.toPlatformMap(false), {});
    ASSERT_TRUE(read);
    frames.push_back(std::move(*read));
  }
  auto inputs = kindInputs({exportWidget(T::routeMap, {{0.6, 0.1, 0.3, 0.4}})}, std::move(frames));
  for (const auto& point : source.route()) inputs.route.push_back({point.telemetryMs, point.x, point.y});
  ASSERT_GE(inputs.route.size(), 2u);
  const TrackVideoOverlayPainter painter(inputs);
  struct Case {
    std::int64_t videoMs;
    bool car;
  };
  for (const auto& c : {Case{5'000, true}, Case{9'900, true}, Case{10'200, false}, Case{20'000, false},
                        Case{26'999, false}}) {
    SCOPED_TRACE(c.videoMs);
    RecordingPaintDevice device(kFullHd.toSize());
    recordPasses(painter, device, c.videoMs);
    EXPECT_EQ(device.shapesFilled(colors::kAccent).size(), c.car ? 1u : 0u);
    const auto* frame = painter.frame(c.videoMs);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->speed.substr(frame->speed.find('\x1f') + 1) == "--", !c.car) << frame->speed;
  }
}

class TrackVideoOverlayChaseTest : public ::testing::Test {
 protected:
  // A picture file of one colour per index; `broken` names a file that is not a picture.
  std::string picture(int index) {
    const QString path = dir_.filePath(QStringLiteral("chase_%1.png").arg(index));
    if (!QFileInfo::exists(path)) {
      QImage image(64, 36, QImage::Format_ARGB32);
      image.fill(QColor::fromHsv((index * 37) % 360, 200, 220));
      EXPECT_TRUE(image.save(path));
    }
    return path.toStdString();
  }
  std::string broken() {
    const QString path = dir_.filePath(QStringLiteral("broken.png"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    return path.toStdString();
  }
  // A bitmap header that claims 40000 × 40000 pixels of 32 bits (6.4 GB): beyond what the reader allocates.
  std::string huge() {
    const QString path = dir_.filePath(QStringLiteral("huge.bmp"));
    QByteArray header(54, '\0');
    const auto put = [&](int at, quint32 value, int bytes) {
      for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, 54, 4);      // file size (the pixels are left out)
    put(10, 54, 4);     // pixel data offset
    put(14, 40, 4);     // info header size
    put(18, 40000, 4);  // width
    put(22, 40000, 4);  // height
    put(26, 1, 2);      // planes
    put(28, 32, 2);     // bits per pixel
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    return path.toStdString();
  }
  QTemporaryDir dir_;
};

TEST_F(TrackVideoOverlayChaseTest, PicksTheNearestPictureInTime) {
  const TrackVideoChaseImages images({{0, picture(0)}, {100, picture(1)}, {200, picture(2)}});
  const std::vector<std::pair<std::int64_t, std::size_t>> cases = {{50, 0}, {51, 1}, {149, 1}, {150, 1}, {1000, 2}, {-10, 0}};
  for (const auto& [t, index] : cases) EXPECT_EQ(images.nearestFrameIndex(t), index) << t;
  EXPECT_EQ(TrackVideoChaseImages({}).nearestFrameIndex(5), std::nullopt);
  EXPECT_EQ(TrackVideoChaseImages({{700, picture(0)}}).nearestFrameIndex(-5), 0u);
}

TEST_F(TrackVideoOverlayChaseTest, KeepsEightPicturesFirstInFirstOutAndRemembersFailures) {
  std::vector<TrackVideoMapboxChaseFrame> frames;
  for (int i = 0; i < 9; ++i) frames.push_back({i * 1000, picture(i)});
  frames.push_back({9000, broken()});
  frames.push_back({10'000, (QDir(dir_.path()).filePath("missing.png")).toStdString()});
  frames.push_back({11'000, huge()});
  TrackVideoChaseImages images(frames);

  for (int i = 0; i < 8; ++i) ASSERT_TRUE(images.entry(i * 1000)) << i;
  EXPECT_TRUE(images.entry(0)) << "a hit";
  EXPECT_EQ(images.inlineDecodeCount(), 8u);
  EXPECT_TRUE(images.entry(8000));  // the ninth: the first one inserted leaves, although just used
  auto paths = images.cachedPaths();
  ASSERT_EQ(paths.size(), 8u);
  EXPECT_EQ(paths.front(), picture(1));
  EXPECT_EQ(paths.back(), picture(8));

  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(images.entry(9000));
    EXPECT_FALSE(images.entry(10'000));
    EXPECT_FALSE(images.entry(11'000));
  }
  EXPECT_EQ(images.inlineDecodeCount(), 12u) << "a file that does not decode is read once";
  EXPECT_GT(images.lookupNanos(), 0u);

  images.insert(QImage(), picture(5));  // already there: the first decoding stays
  const auto kept = images.entry(5000);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->image.isNull());
}

TEST_F(TrackVideoOverlayChaseTest, StretchesThePictureOverTheRectWithRoundedCorners) {
  const auto chase = exportWidget(T::mapboxChaseMap, {{0.5, 0.5, 0.25, 0.25}});
  auto frame = exportFrame(0);
  frame.telemetryMs = 1040;
  auto inputs = kindInputs({chase}, {frame});
  inputs.mapboxChaseFrames = {{1000, picture(3)}, {2000, picture(4)}};
  const TrackVideoOverlayPainter painter(inputs);
  const QImage image = rasterPasses(painter, 0);
  const QRectF box(960, 540, 480, 270);
  const QRgb colour = QColor::fromHsv((3 * 37) % 360, 200, 220).rgba();
  EXPECT_EQ(testing::overlay_goldens::paintedBounds(image), box.toAlignedRect());
  EXPECT_EQ(image.pixel(1200, 675), colour);
  EXPECT_EQ(image.pixel(961, 676), colour);
  EXPECT_EQ(qAlpha(image.pixel(960, 540)), 0) << "the corner is cut";

  const auto quad = painter.chaseQuad(chase, QRectF(QPointF(0, 0), kFullHd), 1600);
  ASSERT_TRUE(quad);
  EXPECT_EQ(quad->path, picture(4));
  EXPECT_EQ(quad->box, box);
  EXPECT_DOUBLE_EQ(quad->cornerRadius, 270 * 0.04);
  EXPECT_FALSE(painter.chaseQuad(exportWidget(T::routeMap), QRectF(QPointF(0, 0), kFullHd), 1600));

  // Past the recorded route (a step of it after its last point) there is no car to follow: no picture, drawn or
  // composited.
  auto routed = kindInputs({chase}, {frame});
  routed.mapboxChaseFrames = inputs.mapboxChaseFrames;
  routed.route = {{1000, 0.1, 0.1}, {1500, 0.5, 0.5}};
  const TrackVideoOverlayPainter ended(routed);
  EXPECT_TRUE(ended.chaseQuad(chase, QRectF(QPointF(0, 0), kFullHd), 1500));
  EXPECT_TRUE(ended.chaseQuad(chase, QRectF(QPointF(0, 0), kFullHd), 2000));
  EXPECT_FALSE(ended.chaseQuad(chase, QRectF(QPointF(0, 0), kFullHd), 2001));
  auto pastFrame = frame;
  pastFrame.telemetryMs = 2001;
  routed = kindInputs({chase}, {pastFrame});
  routed.mapboxChaseFrames = inputs.mapboxChaseFrames;
  routed.route = {{1000, 0.1, 0.1}, {1500, 0.5, 0.5}};
  EXPECT_TRUE(testing::overlay_goldens::paintedBounds(rasterPasses(TrackVideoOverlayPainter(routed), 0)).isEmpty());
}

// The value pass draws each widget into a patch of its own region; the chase map lays its kept drawing there.
// Against the same drawing made directly (on a canvas too large for a kept drawing, under the same
// transform), pixel for pixel: on fresh patches as the drawing is first made, then kept, on a patch that
// already holds paint, and once the picture changes.
TEST_F(TrackVideoOverlayChaseTest, PatchesGetTheSamePixelsAsDrawingDirectly) {
  const auto gradient = [&](int index) {
    QImage image(64, 36, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 7, index * 90));
    }
    const QString path = dir_.filePath(QStringLiteral("gradient_%1.png").arg(index));
    EXPECT_TRUE(image.save(path));
    return path.toStdString();
  };
  const auto chase = exportWidget(T::mapboxChaseMap, {{0.41, 0.37, 0.23, 0.31}});
  auto first = exportFrame(0);
  first.telemetryMs = 1040;
  auto second = exportFrame(40);
  second.telemetryMs = 2040;
  auto inputs = kindInputs({chase}, {first, second});
  inputs.mapboxChaseFrames = {{1000, gradient(0)}, {2000, gradient(1)}};
  const TrackVideoOverlayPainter painter(inputs);
  const QRectF canvas(QPointF(0, 0), kFullHd);
  const QRect region = TrackVideoOverlayPainter::widgetRegion(chase, canvas);
  ASSERT_FALSE(region.isEmpty());

  const auto drawnOn = [&](QSize size, QRgb under, const TrackVideoOverlayFrame& frame) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(under);
    QPainter p(&image);
    p.translate(-region.topLeft());
    painter.drawValues(p, 0, canvas, frame);
    p.end();
    return image.copy(QRect(QPoint(0, 0), region.size()));
  };
  const QRgb clear = qRgba(0, 0, 0, 0);
  const QRgb paint = qPremultiply(qRgba(200, 40, 90, 128));
  struct Case {
    const char* name;
    const TrackVideoOverlayFrame* frame;
    QRgb under;
  };
  for (const Case& c : {Case{"first sight", &first, clear}, Case{"second sight", &first, clear},
                        Case{"kept", &first, clear}, Case{"over paint", &first, paint},
                        Case{"new picture", &second, clear}, Case{"new picture kept", &second, clear}}) {
    const QImage patch = drawnOn(region.size(), c.under, *c.frame);
    const QImage direct = drawnOn(region.size() * 3, c.under, *c.frame);
    EXPECT_EQ(patch, direct) << c.name;
    EXPECT_NE(patch.pixel(region.width() / 2, region.height() / 2), c.under) << c.name;
  }
}

// The chase pictures and the sector cells are what threads share while drawing one painter.
TEST_F(TrackVideoOverlayChaseTest, TwoThreadsDrawTheSameValuePassAsOne) {
  std::vector<TrackVideoOverlayFrame> frames;
  std::vector<TrackVideoMapboxChaseFrame> chase;
  for (int i = 0; i < 24; ++i) {
    frames.push_back(busyExportFrame(i * 40, i * 13));
    frames.back().brakePercent = (i * 11) % 100;
    chase.push_back({i * 40, picture(i % 12)});  // more pictures than the cache keeps
  }
  std::vector<TrackVideoOverlayWidget> widgets;
  for (const auto type : {T::inputTelemetry, T::heartRateGraph, T::lapTimeLog, T::sectorStatus, T::trackDate,
                          T::introTitle, T::currentCorner, T::routeMap, T::mapboxChaseMap}) {
    widgets.push_back(exportWidget(type));
  }
  auto inputs = kindInputs(widgets, frames, QSizeF(480, 270));
  inputs.trackText = busyExportTrackText();
  inputs.mapboxChaseFrames = chase;
  inputs.route = {{0, 0.1, 0.1}, {500, 0.9, 0.3}, {900, 0.4, 0.9}};
  const TrackVideoOverlayPainter painter(inputs);
  const auto render = [&](int i) {
    QImage image(480, 270, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.drawDynamic(p, QRectF(0, 0, 480, 270), i * 40);
    return image;
  };
  std::vector<QImage> alone;
  for (int i = 0; i < 24; ++i) alone.push_back(render(i));
  std::vector<QImage> drawn(24);
  std::thread even([&] { for (int i = 0; i < 24; i += 2) drawn[i] = render(i); });
  std::thread odd([&] { for (int i = 1; i < 24; i += 2) drawn[i] = render(i); });
  even.join();
  odd.join();
  const testing::overlay_goldens::Tolerance sameDrawing{2, 0.001, 0};
  for (int i = 0; i < 24; ++i) {
    EXPECT_TRUE(testing::overlay_goldens::compareWithGolden(drawn[i], alone[i], QPoint(0, 0), sameDrawing).passes())
        << "frame " << i;
  }
  EXPECT_EQ(painter.sectorStatusGeometryBuildCount(), 1u);
}

// One reference layout and frame through the application's painter and the export's, widget by widget: the
// covered pixels must be the same. Camera tiles are composited apart; the chase map, which the application
// shows through a live layer, is held to the rule both follow: the picture over the whole rect with corners
// rounded at 0.04 of its shorter side.
TEST(TrackVideoOverlayParityTest, EachWidgetCoversTheSamePixelsAsInTheApplication) {
  QTemporaryDir dir;
  QImage picture(64, 36, QImage::Format_ARGB32);
  picture.fill(QColor(30, 120, 200));
  const QString chasePath = dir.filePath("chase.png");
  ASSERT_TRUE(picture.save(chasePath));

  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i <= 80; ++i) {
    auto frame = busyExportFrame(i * 100, i);
    frame.throttlePercent = 50 + 40 * std::sin(i / 5.0);
    frame.brakePercent = i % 30 < 6 ? std::optional(70.0) : (i % 17 == 0 ? std::nullopt : std::optional(0.0));
    frame.heartRateBpm = 130 + i % 25;
    frame.exportElapsedMs = 4750;  // the intro (5 s) is fading
    frames.push_back(std::move(frame));
  }
  const auto& shown = frames.back();
  const std::vector<TrackVideoInputPreRollPoint> inputPreRoll = {{-3000, 10, 50}, {-1500, 30, std::nullopt}};
  const std::vector<TrackVideoHeartRatePreRollPoint> heartPreRoll = {{-60'000, 150}, {-20'000, 141}};
  std::vector<TrackVideoOutlinePoint> outline;
  std::vector<TrackVideoRoutePoint> route;
  for (int k = 0; k < 40; ++k) {
    const double a = 2 * M_PI * k / 40;
    outline.push_back({0.5 + 0.4 * std::cos(a), 0.5 + 0.3 * std::sin(2 * a)});
    route.push_back({k * 250, 0.5 + 0.38 * std::cos(a), 0.5 + 0.28 * std::sin(2 * a)});
  }
  const auto trackText = busyExportTrackText();

  auto intro = exportWidget(T::introTitle);
  intro.introTitleConfig.durationSeconds = 5;
  auto pill = exportWidget(T::trackDate, {{0.29, 0.2, 0.42, 0.052}});
  pill.trackDateConfig.style = TrackVideoTrackDateStyle::pill;
  auto corner = exportWidget(T::currentCorner);
  corner.background.visible = false;
  auto mini = exportWidget(T::heartRateGraph, {{0.05, 0.05, 0.1, 0.054}});
  mini.heartRateMode = TrackVideoOverlayHeartRateMode::mini;
  const std::vector<TrackVideoOverlayWidget> layout = {
      exportWidget(T::topTimingPill), exportWidget(T::routeMap, {{0.8, 0.1, 0.18, 0.3}}),
      exportWidget(T::speedGauge), exportWidget(T::gForceGauge), exportWidget(T::metricStrip),
      exportWidget(T::metricValue), exportWidget(T::panel), exportWidget(T::inputTelemetry),
      exportWidget(T::heartRateGraph), mini, exportWidget(T::lapTimeLog), exportWidget(T::revLights),
      exportWidget(T::sectorStatus), exportWidget(T::watermark), exportWidget(T::trackDate), pill, intro, corner,
      exportWidget(T::mapboxChaseMap, {{0.55, 0.55, 0.3, 0.3}})};

  // The application's view of the same data.
  std::vector<video_overlay::SessionVideoInputTracePoint> inputTrace;
  std::vector<video_overlay::SessionVideoHeartRateTracePoint> heartTrace;
  for (const auto& p : inputPreRoll) inputTrace.push_back({p.videoMs, p.throttlePercent, p.brakePercent});
  for (const auto& p : heartPreRoll) heartTrace.push_back({p.videoMs, p.bpm});
  for (const auto& f : frames) {
    inputTrace.push_back({f.videoMs, f.throttlePercent, f.brakePercent});
    heartTrace.push_back({f.videoMs, f.heartRateBpm});
  }
  auto appFrame = coreOverlayFrame(shown);
  appFrame.sectorComparisons.sessionBestSlot = coreSectorComparison(*shown.comparisonSlots()[0]);
  video_overlay::SessionVideoOverlayPainterInputs app;
  app.frame = std::make_shared<video_overlay::OverlayFrameHolder>(
      std::make_shared<const video_overlay::SessionVideoOverlayFrame>(appFrame));
  app.inputTrace = std::make_shared<const video_overlay::OverlayInputTrace>(inputTrace);
  app.heartRateTrace = video_overlay::OverlayHeartRateTrace::of(heartTrace);
  app.traceClock = video_overlay::OverlayTraceClock::video;
  app.timelineMode = video_overlay::OverlayTimelineMode::exportTimeline;
  std::vector<video_overlay::SessionVideoOutlinePoint> appOutline;
  std::vector<video_overlay::SessionVideoRoutePoint> appRoute;
  for (const auto& p : outline) appOutline.push_back({p.x, p.y});
  for (const auto& p : route) appRoute.push_back({p.telemetryMs, p.x, p.y});
  app.outline = std::make_shared<const video_overlay::OverlayOutline>(appOutline);
  app.route = video_overlay::OverlayRoute::of(appRoute);
  auto appText = std::make_shared<video_overlay::SessionVideoTrackOverlayText>();
  appText->trackDate = coreTrackDateText(*trackText.trackDate);
  appText->introTitle = coreIntroTitleText(*trackText.introTitle);
  app.trackText = appText;
  app.inputTelemetryLabel = "Inputs";
  app.heartRateLabel = "HR";
  app.peakHeartRateLabel = "Peak HR";
  app.lapTimeLogLabel = "Lap times";
  app.revLightsMaxRpm = 7600;

  const auto coverage = [](const QImage& image) {
    std::vector<bool> covered(static_cast<std::size_t>(image.width() * image.height()));
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) covered[static_cast<std::size_t>(y * image.width() + x)] = qAlpha(image.pixel(x, y)) > 0;
    }
    return covered;
  };
  for (const auto& widget : layout) {
    SCOPED_TRACE(std::string(overlay_layouts::wireName(widget.type)));
    auto inputs = kindInputs({widget}, frames);
    inputs.inputPreRoll = inputPreRoll;
    inputs.heartRatePreRoll = heartPreRoll;
    inputs.outline = outline;
    inputs.route = route;
    inputs.trackText = trackText;
    inputs.inputTelemetryLabel = "Inputs";
    inputs.heartRateLabel = "HR";
    inputs.peakHeartRateLabel = "Peak HR";
    inputs.lapTimeLogLabel = "Lap times";
    inputs.revLightsMaxRpm = 7600;
    inputs.mapboxChaseFrames = {{0, chasePath.toStdString()}};
    inputs.frames = exportFrames(frames);
    const TrackVideoOverlayPainter host(inputs);
    // Unlike the application, the export keeps the speed dial's unit and top from its own frames.
    const QImage exported = rasterPasses(host, shown.videoMs);

    QImage expected(kFullHd.toSize(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
      QPainter p(&expected);
      if (widget.type == T::mapboxChaseMap) {
        const QRectF box = TrackVideoOverlayPainter::rect(widget, QRectF(QPointF(0, 0), kFullHd));
        const double radius = 0.04 * std::min(box.width(), box.height());
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.fillPath(clip, Qt::black);
      } else {
        auto one = app;
        one.layout.widgets = {coreLayoutWidget(widget)};
        one.maxDisplaySpeed = 200;
        video_overlay::SessionVideoOverlayPainter(one).paint(p, kFullHd);
      }
    }
    const auto a = coverage(exported);
    const auto b = coverage(expected);
    std::size_t differing = 0;
    std::size_t painted = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      differing += a[i] != b[i];
      painted += a[i] || b[i];
    }
    EXPECT_GT(painted, 0u);
    EXPECT_LE(differing, painted / 1000) << differing << " of " << painted << " pixels differ";
  }
}

}  // namespace
}  // namespace quorvane::exportkit
