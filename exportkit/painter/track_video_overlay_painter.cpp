/*
 * Draws a video's telemetry overlay in two passes: chrome that stays still, and values that follow
 * the frame at a given time. The constructor sorts the samples, converts the widgets to the
 * drawing core's model and prepares the dial, traces, map paths and texts. The passes then walk
 * the slots in z-order, and a switch on the widget's kind picks its painter. Chrome that belongs
 * above a value widget moves from the static pass to the dynamic one. A slot indexes both the
 * export widgets and the converted ones, so those two lists must keep the same order.
 */
#include "exportkit/painter/track_video_overlay_painter.h"

#include <QPaintEngine>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/painter/overlay_core_models.h"
#include "exportkit/painter/platform_drawing.h"
#include "exportkit/painter/track_video_overlay_fonts.h"
#include "overlay/painters/camera_watermark_painters.h"
#include "overlay/painters/metric_overlay_painter.h"
#include "overlay/painters/overlay_paint_context.h"
#include "overlay/painters/sector_status_overlay_painter.h"
#include "overlay/painters/track_date_painters.h"

namespace quorvane::exportkit {

namespace ol = overlay_layouts;
namespace vo = video_overlay;
using WidgetType = TrackVideoOverlayWidgetType;

namespace {

// The kinds without state.
const vo::TimingPillOverlayPainter kPillPainter;
const vo::GForceOverlayPainter kGForcePainter;
const vo::MetricOverlayPainter kMetricPainter;
const vo::WatermarkOverlayPainter kWatermarkPainter;
const vo::SectorStatusOverlayPainter kSectorStatusPainter;
const vo::TrackDateOverlayPainter kTrackDatePainter;
const vo::IntroTitleOverlayPainter kIntroTitlePainter;
const vo::CurrentCornerOverlayPainter kCurrentCornerPainter;

constexpr char kSeparator = '\x1f';
constexpr std::int64_t kIntroFadeMs = 500;

void logLine(const std::string& line) { TrackVideoExportDiagnostics::log("[Quorvane VideoExport] " + line, "info"); }

// The value part of a labelled text: the second piece when it splits into exactly two, else the whole text.
std::string_view valuePartOf(std::string_view text) {
  // A label, the separator and "124 kph" give "124 kph". Text with no separator, or with two or
  // more, comes back whole.
  const auto first = text.find(kSeparator);
  if (first == std::string_view::npos || text.find(kSeparator, first + 1) != std::string_view::npos) return text;
  return text.substr(first + 1);
}

// The whole text as a finite decimal number; no leading blanks.
std::optional<double> finiteNumber(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars ignores the locale and may stop early, so the end is checked: "124x" is refused
  // although 124 was read. "inf" parses as a number and is turned away by the finite test.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// ("124", "kph") of "124 kph": split at the last space when it is not the first character.
std::pair<std::string_view, std::optional<std::string_view>> numberAndUnit(std::string_view value) {
  const auto space = value.rfind(' ');
  // "1 000 kph" gives "1 000" and "kph"; finiteNumber then refuses the number because of its inner
  // blank.
  if (space == std::string_view::npos || space == 0) return {value, std::nullopt};
  return {value.substr(0, space), value.substr(space + 1)};
}

template <typename T, typename Key>
void stableSortBy(std::vector<T>& items, Key key) {
  // Stability matters for equal times: such samples keep the order they were given in. The lookups
  // by upper_bound then return the last of them, while buildTraces keeps the first.
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// Runs a drawing on the painter with the canvas's origin at (0, 0) and everything outside the canvas clipped.
template <typename Draw>
void onCanvas(QPainter& painter, const QRectF& canvas, Draw draw) {
  // Written as negated comparisons so that a NaN size is refused along with zero and negative
  // ones.
  if (!(canvas.width() > 0) || !(canvas.height() > 0)) return;
  painter.save();
  painter.translate(canvas.topLeft());
  const QRectF local(QPointF(0, 0), canvas.size());
  // Intersecting keeps a clip the caller has already set; replacing it would let the drawing spill
  // outside that area.
  painter.setClipRect(local, Qt::IntersectClip);
  const vo::OverlayPaintContext context(painter, canvas.size());
  draw(context, local);
  painter.restore();
}

QString qtText(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }

QRectF toRect(const ol::OverlayRect& rect, const QRectF& canvas) {
  return {canvas.left() + rect.left, canvas.top() + rect.top, rect.width, rect.height};
}

}  // namespace

TrackVideoOverlayPainterInputs TrackVideoOverlayPainterInputs::fromRequest(const TrackVideoExportRequest& request,
                                                                           QSizeF renderSize) {
  TrackVideoOverlayPainterInputs inputs;
  inputs.frames = request.framesByVideoMs ? request.framesByVideoMs : request.frames;
  inputs.route = request.route;
  inputs.outline = request.outline;
  inputs.heartRatePreRoll = request.heartRatePreRoll;
  inputs.inputPreRoll = request.inputPreRoll;
  inputs.renderSize = renderSize;
  inputs.layout = request.layout;
  inputs.inputTelemetryLabel = request.inputTelemetryLabel;
  inputs.heartRateLabel = request.heartRateLabel;
  inputs.peakHeartRateLabel = request.peakHeartRateLabel;
  inputs.lapTimeLogLabel = request.lapTimeLogLabel;
  inputs.revLightsMaxRpm = request.revLightsMaxRpm;
  inputs.trackText = request.trackText;
  inputs.mapboxChaseFrames = request.mapboxChaseFrames;
  return inputs;
}

// The initialisers of frames_ and lapTimeLog_ read inputs_, so inputs_ must stay declared ahead of
// them. The gauge, rev-light, pedal and heart-rate painters start here as placeholders; the body
// replaces them once the sorted data has been examined.
TrackVideoOverlayPainter::TrackVideoOverlayPainter(TrackVideoOverlayPainterInputs inputs)
    : inputs_(std::move(inputs)),
      frames_(sortedByVideoMs(inputs_.frames)),
      speedGauge_(std::nullopt),
      revLights_(0),
      inputTelemetry_(nullptr),
      heartRate_(nullptr, {}, {}),
      lapTimeLog_(qtText(inputs_.lapTimeLogLabel)),
      sectorGeometry_(std::make_unique<TrackVideoSectorGeometryCache>()),
      introLayers_(std::make_shared<IntroLayers>()),
      chaseLayers_(std::make_shared<ChaseLayers>()) {
  inputs_.frames = frames_;
  // The later lookups are binary searches, so these sorts must come before anything reads the
  // lists. The chase frames are sorted here too, because TrackVideoChaseImages expects them in
  // time order and does not sort them itself.
  stableSortBy(inputs_.route, [](const auto& p) { return p.telemetryMs; });
  stableSortBy(inputs_.heartRatePreRoll, [](const auto& p) { return p.videoMs; });
  stableSortBy(inputs_.inputPreRoll, [](const auto& p) { return p.videoMs; });
  stableSortBy(inputs_.mapboxChaseFrames, [](const auto& p) { return p.telemetryMs; });

  for (const auto& point : inputs_.heartRatePreRoll) {
    // Clamped before narrowing, so a reading beyond the int range becomes the nearest limit:
    // 3000000000 turns into 2147483647 instead of wrapping.
    const int bpm = static_cast<int>(std::clamp<std::int64_t>(point.bpm, INT32_MIN, INT32_MAX));
    if (!preClipPeakBpm_ || bpm > *preClipPeakBpm_) preClipPeakBpm_ = bpm;
  }

  if (inputs_.layout) orderedWidgets_ = inputs_.layout->visibleWidgetsInZOrder();
  coreWidgets_.reserve(orderedWidgets_.size());
  // One converted widget per export widget, in the same order. The drawing code reads coreWidgets_
  // and orderedWidgets_ with the same slot, so leaving one out here would pair a widget with
  // another's settings.
  for (const auto& widget : orderedWidgets_) coreWidgets_.push_back(coreLayoutWidget(widget));

  // The speed dial: the unit of the first frame, the largest speed of all.
  std::optional<std::string> unit;
  std::optional<double> maxSpeed;
  if (!frames_->empty()) {
    if (auto u = numberAndUnit(valuePartOf(frames_->front().speed)).second) unit = std::string(*u);
    firstFrame_ = coreOverlayFrame(frames_->front());
  }
  for (const auto& frame : *frames_) {
    // Frames whose speed is not a plain number, such as a placeholder dash, are skipped. The first
    // readable speed seeds the maximum, which stays empty when no frame has one.
    if (auto speed = finiteNumber(numberAndUnit(valuePartOf(frame.speed)).first)) {
      maxSpeed = std::max(maxSpeed.value_or(*speed), *speed);
    }
  }
  dial_ = dialScale(unit, maxSpeed);
  speedGauge_ = vo::SpeedGaugeOverlayPainter(maxSpeed);
  if (!frames_->empty()) {
    logLine("speed dial: max=" + std::to_string(static_cast<long long>(dial_.max)) +
            " step=" + std::to_string(static_cast<long long>(dial_.step)));
  }

  // Zero, negative and NaN limits fail this test, leaving revLightsRedline_ as it was and
  // revLights_ built with 0.
  if (inputs_.revLightsMaxRpm && *inputs_.revLightsMaxRpm > 0) {
    revLightsRedline_ = inputs_.revLightsMaxRpm;
    revLights_ = vo::RevLightsOverlayPainter(*revLightsRedline_);
    // Only the logged number is capped. A long long ends near 9.22e18 and converting a larger
    // double to it is undefined, while the painter above receives the limit uncapped.
    const double redline = std::min(*revLightsRedline_, 9.0e18);
    logLine("rev lights redline: " + std::to_string(static_cast<long long>(redline)));
  }
  if (!inputs_.heartRatePreRoll.empty()) {
    logLine("heart-rate pre-roll: " + std::to_string(inputs_.heartRatePreRoll.size()) + " points");
  }
  if (!inputs_.inputPreRoll.empty()) {
    logLine("input pre-roll: " + std::to_string(inputs_.inputPreRoll.size()) + " points");
  }

  // The route map's place: the first route map of the document, visible or not.
  const double W = inputs_.renderSize.width();
  const double H = inputs_.renderSize.height();
  // The fallback place as fractions of the render size: at 1920 × 1080 it is 288 × 302.4 at
  // (1612.8, 108). It stays in force when there is no layout, no route map in it, or when the
  // first route map has no bounds; a second map is not tried.
  mapRect_ = QRectF(0.84 * W, 0.1 * H, 0.15 * W, 0.28 * H);
  if (inputs_.layout) {
    const auto& widgets = inputs_.layout->widgets;
    const auto map = std::find_if(widgets.begin(), widgets.end(),
                                  [](const auto& w) { return w.type == WidgetType::routeMap; });
    if (map != widgets.end() && map->bounds) {
      mapRect_ = QRectF(map->bounds->x * W, map->bounds->y * H, map->bounds->width * W, map->bounds->height * H);
    }
  }
  // The fit comes first because both paths are mapped through it. The marker in drawValuesOf uses
  // the same trackFit_, which keeps the dot on the line.
  trackFit_ = computeFit(inputs_.outline, inputs_.route, mapRect_);
  routePath_ = makeRoutePath(inputs_.route, trackFit_);
  outlinePath_ = makeOutlinePath(inputs_.outline, trackFit_);

  // Reads the sorted frames and pre-rolls, and replaces the placeholder pedal and heart-rate
  // painters.
  buildTraces();
  if (inputs_.trackText && inputs_.trackText->trackDate) trackDateText_ = coreTrackDateText(*inputs_.trackText->trackDate);
  if (inputs_.trackText && inputs_.trackText->introTitle) introTitleText_ = coreIntroTitleText(*inputs_.trackText->introTitle);
  chaseImages_ = std::make_unique<TrackVideoChaseImages>(inputs_.mapboxChaseFrames);
}

// The pedal and heart-rate traces on the video clock: the pre-roll up to the first frame, then the frames.
// A sample no later than the one before it is left out, so the traces stay in time order.
void TrackVideoOverlayPainter::buildTraces() {
  const auto& frames = *frames_;
  std::vector<video_overlay::SessionVideoInputTracePoint> input;
  input.reserve(inputs_.inputPreRoll.size() + frames.size());
  const auto append = [](auto& trace, auto point) {
    // The strict comparison also drops a sample with the same time as the one before, so the first
    // of several equal ones is kept.
    if (trace.empty() || point.elapsedMs > trace.back().elapsedMs) trace.push_back(std::move(point));
  };
  const std::optional<std::int64_t> clipStart =
      frames.empty() ? std::nullopt : std::optional(frames.front().videoMs);
  // With the first frame at 1000 ms, pre-roll samples at 800 and 900 are kept and one at 1000 is
  // refused, so the clip's own reading wins at the join. Without frames there is no join and the
  // whole pre-roll is eligible.
  const auto beforeClip = [&](std::int64_t videoMs) { return !clipStart || videoMs < *clipStart; };
  for (const auto& p : inputs_.inputPreRoll) {
    if (beforeClip(p.videoMs)) append(input, video_overlay::SessionVideoInputTracePoint{p.videoMs, p.throttlePercent, p.brakePercent});
  }
  for (const auto& f : frames) append(input, video_overlay::SessionVideoInputTracePoint{f.videoMs, f.throttlePercent, f.brakePercent});
  inputTrace_ = std::make_shared<const vo::OverlayInputTrace>(std::move(input));

  std::vector<video_overlay::SessionVideoHeartRateTracePoint> heart;
  heart.reserve(inputs_.heartRatePreRoll.size() + frames.size());
  for (const auto& p : inputs_.heartRatePreRoll) {
    if (beforeClip(p.videoMs)) append(heart, video_overlay::SessionVideoHeartRateTracePoint{p.videoMs, p.bpm});
  }
  for (const auto& f : frames) append(heart, video_overlay::SessionVideoHeartRateTracePoint{f.videoMs, f.heartRateBpm});
  heartRateTrace_ = vo::OverlayHeartRateTrace::of(std::move(heart));
  heartRateTrace_->runningPeaks();  // the peak of every prefix, once, before any thread draws

  inputTelemetry_ = vo::InputTelemetryOverlayPainter(inputTrace_, vo::OverlayTraceClock::video,
                                                     qtText(inputs_.inputTelemetryLabel));
  heartRate_ = vo::HeartRateGraphOverlayPainter(heartRateTrace_, qtText(inputs_.heartRateLabel),
                                                qtText(inputs_.peakHeartRateLabel), vo::OverlayTraceClock::video);
}

std::vector<video_overlay::SessionVideoHeartRateTracePoint> TrackVideoOverlayPainter::heartRateSamplesInWindow(
    std::int64_t endMs) const {
  return heartRate_.visiblePoints(endMs);
}

QPainterPath TrackVideoOverlayPainter::inputTracePath(const QRectF& traceRect, const TrackVideoOverlayFrame& frame,
                                                      Pedal pedal) const {
  using Channel = vo::InputTelemetryOverlayPainter::Channel;
  return pedal == Pedal::brake ? inputTelemetry_.channelPath(traceRect, frame.videoMs, Channel::brake, frame.brakePercent)
                               : inputTelemetry_.channelPath(traceRect, frame.videoMs, Channel::throttle,
                                                             frame.throttlePercent);
}

std::optional<std::int64_t> TrackVideoOverlayPainter::peakHeartRateBpm(std::int64_t endMs) const {
  return heartRate_.peakBpm(endMs, std::nullopt);
}

std::optional<TrackVideoRoutePoint> TrackVideoOverlayPainter::currentRoutePoint(std::int64_t telemetryMs) const {
  const auto& route = inputs_.route;
  if (route.empty()) return std::nullopt;
  // Finds the first point later than the time, and the one before it is the current position. With
  // points at 0, 100 and 200, time 150 gives the point at 100. A time ahead of the whole route
  // gives its first point, so an empty route is the only case without an answer.
  const auto after = std::upper_bound(route.begin(), route.end(), telemetryMs,
                                      [](std::int64_t t, const TrackVideoRoutePoint& p) { return t < p.telemetryMs; });
  return after == route.begin() ? route.front() : *std::prev(after);
}

std::optional<TrackVideoChaseQuad> TrackVideoOverlayPainter::chaseQuad(const TrackVideoOverlayWidget& widget,
                                                                       const QRectF& canvas,
                                                                       std::int64_t telemetryMs) const {
  // The kind and the route's end are checked before asking for the picture, since that request may
  // decode a file and adds to the lookup time.
  if (widget.type != WidgetType::mapboxChaseMap || chaseImages_->empty()) return std::nullopt;
  if (vo::isPastRouteEnd(inputs_.route, telemetryMs)) return std::nullopt;
  auto entry = chaseImages_->entry(telemetryMs);
  if (!entry) return std::nullopt;
  const QRectF box = rect(widget, canvas);
  // Describes the same box and rounding that drawChasePicture uses, so both ways of showing the
  // picture match: the radius is 4% of the shorter side, 4 for a box of 200 × 100. The two must be
  // changed together.
  return TrackVideoChaseQuad{std::move(entry->path), std::move(entry->image), box,
                             std::min(box.width(), box.height()) * 0.04};
}

// The chase picture stretched over its box and cut to the box's rounded corners, as drawn into one patch. A
// picture stays on screen for many frames, and its smoothed, clipped stretch was one of the dearest drawings of
// the value pass (with Qt fanning the fill out to its thread pool), so the drawing is kept per patch: a layer
// the size of the patch, drawn with the patch's own transform and hints, which is then laid onto it unchanged.
// Laid over a fresh patch it gives the very pixels of drawing there directly; it is used only where that
// holds: a raster image of at most a few times the box's area, drawn at full opacity with source-over.
struct TrackVideoOverlayPainter::ChaseLayers {
  // Holds what the layer's pixels depend on: the picture, where it lands, the size of the patch
  // and the smoothing hints. A new influence on drawChasePicture has to be added here as well, or
  // a kept layer would be laid where a different drawing is due.
  struct Key {
    qint64 image = 0;  // QImage::cacheKey
    QRectF rect;
    QTransform transform;
    QSize device;
    QPainter::RenderHints hints;
    bool operator==(const Key&) const = default;
  };
  static constexpr std::size_t kLimit = 4;  // a few patches per render, the oldest dropped first
  std::mutex lock;
  std::vector<std::pair<Key, QImage>> layers;  // a null layer: the key was seen once and drawn directly
};

namespace {

void drawChasePicture(QPainter& painter, const QRectF& rect, const QImage& picture) {
  const double side = std::min(rect.width(), rect.height());
  // For a positive side the 4% wins over the half; the outer max keeps a rect with a negative side
  // from giving a negative radius.
  const double radius = std::max(0.0, std::min(side * 0.5, side * 0.04));
  QPainterPath clip;
  clip.addRoundedRect(rect, radius, radius);
  painter.save();
  // Set after the save, so the caller's own hints and clip come back at the restore.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipPath(clip, Qt::IntersectClip);
  // Stretched over the whole rect, whatever the picture's own proportions.
  painter.drawImage(rect, picture);
  painter.restore();
}

// Whether every pixel of the image inside `area` is fully transparent (all bits zero when premultiplied).
bool transparentWithin(const QImage& image, QRect area) {
  // Cuts the area to the image so that the row pointers below stay inside its memory. An area
  // wholly outside becomes empty, the loop does not run and the answer is true.
  area &= image.rect();
  const auto width = static_cast<std::size_t>(area.width());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Reads each pixel as one 32-bit word, so the image must have a four-byte format.
    // drawMapboxChaseMap gets here only after chaseLayerDevice has accepted the patch's format.
    const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y)) + area.left();
    if (std::any_of(row, row + width, [](quint32 pixel) { return pixel != 0; })) return false;
  }
  return true;
}

// The patch a chase layer may stand in for: a premultiplied raster image no larger than a few times the box.
// It must also be still transparent under the box (laid over paint, the layer's rounding would differ from the
// direct drawing's), which `transparentUnder` checks where a layer is to be made or laid.
std::optional<QSize> chaseLayerDevice(const QPainter& painter, const QRectF& rect) {
  // A box covering 200 × 200 device pixels admits a patch of up to 160000 pixels, such as 400 ×
  // 400. On a much larger patch the layer would be mostly empty memory.
  constexpr double kMostAreaPerBox = 4;
  // Bounds what the kept layers hold (four of them); a larger patch draws directly.
  constexpr qsizetype kMostLayerBytes = qsizetype(16) << 20;
  const auto* image = dynamic_cast<const QImage*>(painter.device());
  if (image == nullptr || image->format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
  // The limit is 16 MiB per layer, so four kept layers hold at most 64 MiB. A patch of 2048 × 2048
  // at four bytes a pixel is exactly at the limit and still passes.
  if (image->sizeInBytes() > kMostLayerBytes) return std::nullopt;
  if (!painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster) return std::nullopt;
  if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) return std::nullopt;
  // Measured in device pixels, since the painter may be scaled: the rect's own units would
  // misjudge the box against the patch.
  const QRectF box = painter.deviceTransform().mapRect(rect);
  const double deviceArea = static_cast<double>(image->width()) * image->height();
  if (!(box.width() > 0) || !(box.height() > 0) || deviceArea > kMostAreaPerBox * box.width() * box.height()) {
    return std::nullopt;
  }
  return image->size();
}

bool transparentUnder(const QPainter& painter, const QRectF& rect) {
  const auto* image = dynamic_cast<const QImage*>(painter.device());
  // toAlignedRect rounds outwards, so pixels the box covers only partly are checked too.
  return image != nullptr && transparentWithin(*image, painter.deviceTransform().mapRect(rect).toAlignedRect());
}

}  // namespace

// Works in three steps for a picture that stays on screen. The first call draws directly and
// stores its key with a null layer; the second finds the key, draws the layer, stores it and lays
// it; later calls lay the stored layer. A patch that cannot take a layer is drawn directly each
// time and leaves no key.
void TrackVideoOverlayPainter::drawMapboxChaseMap(QPainter& painter, const QRectF& rect, std::int64_t telemetryMs) const {
  if (chaseImages_->empty()) return;
  const auto entry = chaseImages_->entry(telemetryMs);
  if (!entry) return;
  const auto device = chaseLayerDevice(painter, rect);
  if (!device) {
    drawChasePicture(painter, rect, entry->image);
    return;
  }
  // Built from the painter as it stands now. Changing its transform or hints between here and the
  // drawing would file the layer under the wrong key.
  const ChaseLayers::Key key{entry->image.cacheKey(), rect, painter.deviceTransform(), *device, painter.renderHints()};
  QImage layer;
  bool seen = false;
  {
    // The lock covers just the search. Copying a QImage shares its pixels, so the layer found
    // stays valid after another thread drops it from the list.
    const std::lock_guard guard(chaseLayers_->lock);
    for (const auto& [kept, keptLayer] : chaseLayers_->layers) {
      if (kept == key) {
        // A match alone does not mean there is a layer: the key may have been stored with a null
        // one, which leads to making it below.
        seen = true;
        layer = keptLayer;
      }
    }
  }
  // A first sight draws directly, on whatever the patch holds; only a layer needs the patch clear under the box.
  if (seen && !transparentUnder(painter, rect)) {
    drawChasePicture(painter, rect, entry->image);
    return;
  }
  if (layer.isNull()) {
    // A picture shown once (one per frame) is drawn directly: its layer is made when it comes a second time.
    if (seen) layer = zeroedTransparentImage(*device);
    // When the memory for the layer could not be had it is still null here, and the picture is
    // drawn directly further down.
    if (!layer.isNull()) {
      QPainter layerPainter(&layer);
      // The layer's painter takes over the patch's hints and transform, so the picture falls on
      // the same pixels with the same smoothing as it would in the patch.
      layerPainter.setRenderHints(key.hints);
      layerPainter.setTransform(key.transform);
      drawChasePicture(layerPainter, rect, entry->image);
    }
    {
      const std::lock_guard guard(chaseLayers_->lock);
      auto& layers = chaseLayers_->layers;
      // Takes out the null entry of the first sight, or a layer another thread stored in the
      // meantime, so a key is held once. It runs before the size check; otherwise replacing an
      // entry in a full list would also push out an unrelated one.
      std::erase_if(layers, [&key](const auto& kept) { return kept.first == key; });
      if (layers.size() >= ChaseLayers::kLimit) layers.erase(layers.begin());
      // A null layer is stored on purpose: it records that the key has been seen.
      layers.emplace_back(key, layer);
    }
    if (layer.isNull()) {
      drawChasePicture(painter, rect, entry->image);
      return;
    }
  }
  // Only the box's pixels: the layer is transparent elsewhere.
  const QRect area = key.transform.mapRect(rect).toAlignedRect() & layer.rect();
  painter.save();
  // The layer is already in device pixels, so the patch's transform must not be applied to it a
  // second time.
  painter.resetTransform();
  painter.drawImage(area.topLeft(), layer, area);
  painter.restore();
}

// Frame lookup.

const TrackVideoOverlayFrame* TrackVideoOverlayPainter::frame(std::int64_t videoMs) const {
  const auto& frames = *frames_;
  if (frames.empty()) return nullptr;
  // Gives the last frame at or before the time: with frames at 0, 33 and 66, time 50 gives the one
  // at 33. A time before the first frame gives the first. The pointer leads into the painter's own
  // list, so it must not outlive that list.
  const auto after = std::upper_bound(frames.begin(), frames.end(), videoMs,
                                      [](std::int64_t t, const TrackVideoOverlayFrame& f) { return t < f.videoMs; });
  return after == frames.begin() ? &frames.front() : &*std::prev(after);
}

const TrackVideoOverlayFrame* TrackVideoOverlayPainter::frameAfter(std::int64_t videoMs) const {
  const auto& frames = *frames_;
  // Strictly later, so asking at a frame's own time moves on: with frames at 0, 33 and 66, time 33
  // gives the one at 66. At or past the last frame the answer is null.
  const auto after = std::upper_bound(frames.begin(), frames.end(), videoMs,
                                      [](std::int64_t t, const TrackVideoOverlayFrame& f) { return t < f.videoMs; });
  return after == frames.end() ? nullptr : &*after;
}

std::size_t TrackVideoOverlayPainter::frameIndexAtOrAfter(std::int64_t videoMs) const {
  const auto& frames = *frames_;
  // With frames at 0, 33 and 66, time 33 gives 1 and time 34 gives 2. Time 67 gives 3, one past
  // the end, so the index must be checked before it is used.
  const auto at = std::lower_bound(frames.begin(), frames.end(), videoMs,
                                   [](const TrackVideoOverlayFrame& f, std::int64_t t) { return f.videoMs < t; });
  return static_cast<std::size_t>(at - frames.begin());
}

// Passes.

void TrackVideoOverlayPainter::drawStatic(QPainter& painter, const QRectF& canvas) const {
  // Asked for before drawing, so a face that failed earlier gets another try ahead of this pass's
  // texts.
  TrackVideoOverlayFonts::loadAll();
  const auto lifted = chromeLiftedSlots(canvas);
  onCanvas(painter, canvas, [&](const vo::OverlayPaintContext&, const QRectF& local) {
    for (std::size_t slot = 0; slot < coreWidgets_.size(); ++slot) {
      // Lifted slots are left to drawDynamic. Both passes work out the same set from the canvas,
      // so they must be given the same canvas size, or a widget's chrome could appear twice or not
      // at all.
      if (!lifted.count(slot)) drawChromeOf(painter, local, slot);
    }
  });
}

void TrackVideoOverlayPainter::drawDynamic(QPainter& painter, const QRectF& canvas, std::int64_t sourceMs) const {
  const TrackVideoOverlayFrame* current = frame(sourceMs);
  if (!current) return;
  TrackVideoOverlayFonts::loadAll();
  const auto lifted = chromeLiftedSlots(canvas);
  // Converted once and shared by the slots of this pass.
  const auto core = coreOverlayFrame(*current);
  onCanvas(painter, canvas, [&](const vo::OverlayPaintContext&, const QRectF& local) {
    for (std::size_t slot = 0; slot < coreWidgets_.size(); ++slot) {
      // Drawn inside the slot loop, right before the slot's own values, so the chrome covers the
      // values of widgets below it and stays under its own.
      if (lifted.count(slot)) drawChromeOf(painter, local, slot);
      drawValuesOf(painter, local, slot, *current, core);
    }
  });
}

// Draws one slot's chrome whether or not it is lifted; a caller that builds the picture from
// patches uses chromeLiftedSlots to decide where it goes. A slot past the end draws nothing.
void TrackVideoOverlayPainter::drawChrome(QPainter& painter, std::size_t slot, const QRectF& canvas) const {
  if (slot >= coreWidgets_.size()) return;
  TrackVideoOverlayFonts::loadAll();
  onCanvas(painter, canvas, [&](const vo::OverlayPaintContext&, const QRectF& local) { drawChromeOf(painter, local, slot); });
}

// Takes the frame itself instead of a time, so the caller does the lookup and may pass a frame
// that is not in the painter's list.
void TrackVideoOverlayPainter::drawValues(QPainter& painter, std::size_t slot, const QRectF& canvas,
                                          const TrackVideoOverlayFrame& frame) const {
  if (slot >= coreWidgets_.size()) return;
  TrackVideoOverlayFonts::loadAll();
  const auto core = coreOverlayFrame(frame);
  onCanvas(painter, canvas,
           [&](const vo::OverlayPaintContext&, const QRectF& local) { drawValuesOf(painter, local, slot, frame, core); });
}

// The overloads without a painter draw on the thread's current context, and do nothing when no
// ScopedGraphicsContext is open on this thread.
void TrackVideoOverlayPainter::drawStatic(const QRectF& canvas) const {
  if (QPainter* painter = currentGraphicsContext()) drawStatic(*painter, canvas);
}

void TrackVideoOverlayPainter::drawDynamic(const QRectF& canvas, std::int64_t sourceMs) const {
  if (QPainter* painter = currentGraphicsContext()) drawDynamic(*painter, canvas, sourceMs);
}

void TrackVideoOverlayPainter::drawChrome(std::size_t slot, const QRectF& canvas) const {
  if (QPainter* painter = currentGraphicsContext()) drawChrome(*painter, slot, canvas);
}

void TrackVideoOverlayPainter::drawValues(std::size_t slot, const QRectF& canvas,
                                          const TrackVideoOverlayFrame& frame) const {
  if (QPainter* painter = currentGraphicsContext()) drawValues(*painter, slot, canvas, frame);
}

// Dispatch. `local` is the canvas at the origin; the painter is already translated and clipped to it.

void TrackVideoOverlayPainter::drawChromeOf(QPainter& painter, const QRectF& local, std::size_t slot) const {
  const vo::OverlayPaintContext context(painter, local.size());
  const auto& widget = coreWidgets_[slot];
  switch (widget.type) {
    case WidgetType::topTimingPill: kPillPainter.drawChrome(context, widget); break;
    // Chrome has no current frame, so the gauge is given the first one, or null when the video has
    // no frames.
    case WidgetType::speedGauge: speedGauge_.drawChrome(context, widget, firstFrame_ ? &*firstFrame_ : nullptr); break;
    case WidgetType::gForceGauge: kGForcePainter.drawChrome(context, widget); break;
    case WidgetType::metricStrip: kMetricPainter.drawStripChrome(context, widget); break;
    case WidgetType::metricValue:
    case WidgetType::panel: kMetricPainter.drawMetricValueChrome(context, widget); break;
    case WidgetType::revLights: revLights_.drawChrome(context, widget); break;
    case WidgetType::watermark: kWatermarkPainter.drawChrome(context, widget); break;
    case WidgetType::routeMap: drawRouteChrome(context, slot); break;
    case WidgetType::inputTelemetry: inputTelemetry_.drawChrome(context, widget); break;
    case WidgetType::heartRateGraph: heartRate_.drawChrome(context, widget); break;
    case WidgetType::lapTimeLog: lapTimeLog_.drawChrome(context, widget); break;
    case WidgetType::sectorStatus: kSectorStatusPainter.drawChrome(context, widget); break;
    // Camera footage is placed by the compositor; the value-only kinds have no chrome.
    case WidgetType::camera:
    case WidgetType::mapboxChaseMap:
    case WidgetType::trackDate:
    case WidgetType::introTitle:
    case WidgetType::currentCorner: break;
  }
}

// The plate (none for the default background), then the line fitted once into the map's rect.
void TrackVideoOverlayPainter::drawRouteChrome(const vo::OverlayPaintContext& context, std::size_t slot) const {
  const auto& widget = coreWidgets_[slot];
  if (!widget.background.isDefault()) {
    // The last argument below is a corner radius of 8% of the plate's shorter side: 16 for a plate
    // of 300 × 200.
    const QRectF r = rect(orderedWidgets_[slot], context.canvasRect());
    context.fillBackground(r, widget.background, 0.08 * std::min(r.width(), r.height()));
  }
  // The outline wins over the driven route. This choice must agree with computeFit, which also
  // prefers an outline of two or more points; otherwise the line drawn would not be the one that
  // was fitted. With fewer than two points in both, no line appears.
  if (inputs_.outline.size() >= 2) {
    vo::strokeRouteMapLine(context, outlinePath_, true);
  } else if (inputs_.route.size() >= 2) {
    vo::strokeRouteMapLine(context, routePath_, false);
  }
}

// The comparison of the widget's benchmark; nothing when the frame has none.
void TrackVideoOverlayPainter::drawSectorValues(const vo::OverlayPaintContext& context, std::size_t slot,
                                                const TrackVideoOverlayFrame& frame) const {
  const auto& comparisons = frame.comparisonSlots();
  // The benchmark's enum value is used directly as the position in the frame's comparison slots,
  // so the two orders must stay in step. A value beyond the slots, or an empty slot, draws
  // nothing.
  const auto index = static_cast<std::size_t>(orderedWidgets_[slot].sectorBenchmark);
  if (index >= comparisons.size() || !comparisons[index]) return;
  const auto comparison = coreSectorComparison(*comparisons[index]);
  std::optional<video_overlay::SessionVideoSectorProgress> progress;
  if (frame.sectorProgress) progress = coreSectorProgress(*frame.sectorProgress);
  kSectorStatusPainter.drawComparison(context, coreWidgets_[slot], comparison, progress ? &*progress : nullptr,
                                      sectorGeometry_.get());
}

// Takes the same moment in two forms. The converted frame goes to the core's painters, while the
// export frame serves what is worked out from the export's own types: the sector comparison, the
// date's clock and the intro's fade.
void TrackVideoOverlayPainter::drawValuesOf(QPainter& painter, const QRectF& local, std::size_t slot,
                                            const TrackVideoOverlayFrame& exportFrame,
                                            const video_overlay::SessionVideoOverlayFrame& frame) const {
  const auto& widget = coreWidgets_[slot];
  // Saved per slot, because the clip set next only ever narrows; without the restore at the end,
  // the next widget would be confined to this one's region.
  painter.save();
  // Texts of any length stay within the patch the compositor cuts for the widget.
  painter.setClipRect(widgetRegion(orderedWidgets_[slot], local), Qt::IntersectClip);
  const vo::OverlayPaintContext context(painter, local.size());
  switch (widget.type) {
    case WidgetType::topTimingPill: kPillPainter.drawValues(context, widget, frame); break;
    case WidgetType::speedGauge: speedGauge_.drawValues(context, widget, frame); break;
    case WidgetType::gForceGauge: kGForcePainter.drawValues(context, widget, frame); break;
    case WidgetType::metricStrip: kMetricPainter.drawStripValues(context, widget, frame); break;
    case WidgetType::metricValue: kMetricPainter.drawMetricValueValues(context, widget, frame); break;
    case WidgetType::revLights: revLights_.drawValues(context, widget, frame); break;
    case WidgetType::routeMap:
      if (inputs_.route.size() >= 2 && !vo::isPastRouteEnd(inputs_.route, frame.telemetryMs)) {
        // Mapped through the fit the line was made with. currentRoutePoint picks the last recorded
        // position and does not interpolate, so the marker moves from point to point.
        if (const auto point = currentRoutePoint(frame.telemetryMs)) {
          vo::drawRouteMapMarker(context, trackFit_.map(point->x, point->y));
        }
      }
      break;
    case WidgetType::mapboxChaseMap:
      // No car to follow past the last recorded position, as on the mini-map.
      if (!vo::isPastRouteEnd(inputs_.route, frame.telemetryMs)) {
        drawMapboxChaseMap(painter, rect(orderedWidgets_[slot], local), frame.telemetryMs);
      }
      break;
    case WidgetType::inputTelemetry: inputTelemetry_.drawValues(context, widget, frame); break;
    case WidgetType::heartRateGraph: heartRate_.drawValues(context, widget, frame); break;
    case WidgetType::lapTimeLog: lapTimeLog_.drawValues(context, widget, frame); break;
    case WidgetType::sectorStatus: drawSectorValues(context, slot, exportFrame); break;
    case WidgetType::trackDate:
      if (trackDateText_) {
        // A copy, because the time changes with the frame while the stored text is shared by the
        // drawing calls of this const painter.
        auto text = *trackDateText_;
        text.time = trackDateTime(exportFrame);
        kTrackDatePainter.drawValues(context, widget, frame, &text);
      }
      break;
    case WidgetType::introTitle:
      if (introTitleText_) {
        const int alpha = introTitleAlpha(orderedWidgets_[slot], exportFrame);
        if (alpha > 0) drawFadingIntro(context, slot, alpha);
      }
      break;
    case WidgetType::currentCorner: kCurrentCornerPainter.drawValues(context, widget, frame); break;
    // Nothing to do per frame: the first two are complete after drawChromeOf, and the camera has
    // no drawing in either switch.
    case WidgetType::panel:
    case WidgetType::watermark:
    case WidgetType::camera: break;
  }
  painter.restore();
}

// The intro's picture does not change while it fades, only its opacity: its layer is drawn once per slot and
// canvas (size and resolution, which sizes its texts) and laid at each frame's opacity.
struct TrackVideoOverlayPainter::IntroLayers {
  // The slot stands for the widget and its text, neither of which changes after construction. The
  // resolution is included because it sizes the texts: the same canvas on a device with another
  // resolution needs a layer of its own.
  struct Key {
    std::size_t slot = 0;
    QSizeF canvas;
    int dpiX = 0;
    int dpiY = 0;
    bool operator==(const Key&) const = default;
  };
  std::mutex lock;
  std::vector<std::pair<Key, vo::OverlayPaintContext::OpacityLayer>> layers;
};

void TrackVideoOverlayPainter::drawFadingIntro(const vo::OverlayPaintContext& context, std::size_t slot, int alpha) const {
  const auto& widget = coreWidgets_[slot];
  // At full opacity the title is drawn straight onto the patch, so a layer is made only once the
  // fade begins. The caller has already checked that introTitleText_ is set, which the dereference
  // below relies on.
  if (alpha >= 255) {
    kIntroTitlePainter.drawValues(context, widget, &*introTitleText_, 1.0);
    return;
  }
  const QPaintDevice* device = context.painter().device();
  const IntroLayers::Key key{slot, context.canvasRect().size(), device ? device->logicalDpiX() : 0,
                             device ? device->logicalDpiY() : 0};
  std::optional<vo::OverlayPaintContext::OpacityLayer> layer;
  {
    const std::lock_guard guard(introLayers_->lock);
    for (const auto& [kept, keptLayer] : introLayers_->layers) {
      if (kept == key) layer = keptLayer;
    }
  }
  if (!layer) {
    // Drawn at full opacity and without holding the lock. Two threads may therefore both make a
    // layer for the same key and both add it; the search above then takes the later one.
    layer = context.opacityLayer(context.rectOf(widget), [&](const vo::OverlayPaintContext& layerContext) {
      kIntroTitlePainter.drawValues(layerContext, widget, &*introTitleText_, 1.0);
    });
    const std::lock_guard guard(introLayers_->lock);
    auto& layers = introLayers_->layers;
    // One canvas per render in practice; a few kept bound the cache whatever the callers do.
    if (layers.size() >= 4) layers.erase(layers.begin());
    layers.emplace_back(key, *layer);
  }
  // The fade is applied here and not in the layer, which is why the alpha is not part of the key:
  // 128 lays the same layer at about 0.5.
  context.drawOpacityLayer(*layer, alpha / 255.0);
}

// Lifting and content keys.

std::set<std::size_t> TrackVideoOverlayPainter::chromeLiftedSlots(const QRectF& canvas) const {
  // Without frames drawDynamic returns before drawing anything, so chrome lifted into that pass
  // would be lost. An empty set keeps all of it in the static pass.
  if (frames_->empty()) return {};
  return ol::chromeLiftedAboveValuePassWidgets(coreWidgets_, canvas.width(), canvas.height());
}

std::optional<std::string> TrackVideoOverlayPainter::trackDateTime(const TrackVideoOverlayFrame& frame) const {
  // The track text and its date must be present, which both callers check first: one through
  // trackDateText_, the other directly.
  const auto& text = inputs_.trackText->trackDate;
  if (text->clock) {
    // A clock that has no label for this moment falls through to the fixed time, which may itself
    // be absent.
    if (auto label = text->clock->label(frame.telemetryMs)) return label;
  }
  return text->time;
}

std::optional<std::string> TrackVideoOverlayPainter::valuePassContentKey(const TrackVideoOverlayWidget& widget,
                                                                         const TrackVideoOverlayFrame& frame) const {
  switch (widget.type) {
    // A frame without a corner and one with an empty corner name share the empty key.
    case WidgetType::currentCorner: return frame.corner.value_or(std::string());
    case WidgetType::introTitle: {
      const int alpha = inputs_.trackText && inputs_.trackText->introTitle ? introTitleAlpha(widget, frame) : 0;
      // While the title is at full opacity the key stays "255", and it changes with the alpha
      // during the fade. Before the start, after the end or without a title it is empty.
      return alpha > 0 ? std::to_string(alpha) : std::string();
    }
    case WidgetType::trackDate:
      if (!inputs_.trackText || !inputs_.trackText->trackDate) return std::string();
      // The bar keeps a date shown without a time, which gives "|", apart from having no date at
      // all, which gives the empty key.
      return "|" + trackDateTime(frame).value_or(std::string());
    // No value here means that no key is offered for the kind, which is not the same as an empty
    // key.
    default: return std::nullopt;
  }
}

int TrackVideoOverlayPainter::introTitleAlpha(const TrackVideoOverlayWidget& widget, const TrackVideoOverlayFrame& frame) {
  // The seconds are clamped before they are multiplied by 1000, so an extreme setting cannot
  // overflow.
  const std::int64_t duration =
      std::clamp<std::int64_t>(widget.introTitleConfig.durationSeconds, TrackVideoIntroTitleConfig::kMinSeconds,
                               TrackVideoIntroTitleConfig::kMaxSeconds) * 1000;
  if (!frame.exportElapsedMs) return 0;
  const std::int64_t elapsed = *frame.exportElapsedMs;
  // The title's time runs from 0 up to but not including the duration, so at least 1 ms is left
  // past this line.
  if (elapsed < 0 || elapsed >= duration) return 0;
  const std::int64_t left = duration - elapsed;
  if (left > kIntroFadeMs) return 255;
  // Fades in a straight line over the last 500 ms. With a duration of 4000 ms and 3750 elapsed,
  // 250 are left and 127.5 rounds to 128. One millisecond before the end 0.51 rounds to 1, so the
  // alpha does not reach 0 inside the title's time.
  return static_cast<int>(std::lround(255.0 * static_cast<double>(left) / kIntroFadeMs));
}

// Geometry.

QRectF TrackVideoOverlayPainter::rect(const TrackVideoOverlayWidget& widget, const QRectF& canvas) {
  // The core works from the canvas's size alone, and toRect then adds its origin: a widget at 100
  // on a canvas that starts at 50 lands at 150.
  return toRect(ol::resolveWidgetRect(coreLayoutWidget(widget), canvas.width(), canvas.height()), canvas);
}

TrackVideoGaugeGeometry TrackVideoOverlayPainter::gaugeGeometry(const TrackVideoOverlayWidget& widget,
                                                                const QRectF& canvas) {
  const auto gauge = ol::resolveGaugeGeometry(coreLayoutWidget(widget), canvas.width(), canvas.height());
  return {QPointF(canvas.left() + gauge.centerX, canvas.top() + gauge.centerY), gauge.radius};
}

// Gives the whole-pixel area the widget's values may cover: its rect grown by 1% of the canvas's
// width plus a margin for its kind, then cut to the canvas. A speed gauge of 300 × 300 on a canvas
// 1920 wide grows by 19.2 + 75 = 94.2 on each side. drawValuesOf clips to this area, so a painter
// that reaches further out needs a larger margin here.
QRect TrackVideoOverlayPainter::widgetRegion(const TrackVideoOverlayWidget& widget, const QRectF& canvas) {
  const QRectF r = rect(widget, canvas);
  double margin = 0;
  switch (widget.type) {
    case WidgetType::topTimingPill:
    case WidgetType::metricStrip: margin = r.height() * 0.5; break;
    case WidgetType::speedGauge:
    case WidgetType::gForceGauge: margin = std::max(r.width(), r.height()) * 0.25; break;
    case WidgetType::metricValue:
      // Fitted readouts get a tenth of the height; the other sizing gets half of the longer side.
      // For a box of 200 × 100 that is 10 against 100.
      margin = widget.metricReadoutSizing == TrackVideoMetricReadoutSizing::fitted ? r.height() * 0.1
                                                                                    : std::max(r.width(), r.height()) * 0.5;
      break;
    default: break;
  }
  const double grow = canvas.width() * 0.01 + margin;
  const QRectF region = r.adjusted(-grow, -grow, grow, grow).intersected(canvas);
  // A widget entirely off the canvas gives an empty rect.
  if (region.isEmpty()) return {};
  // The edges round outwards so that partly covered pixels are kept: a span from 10.3 to 20.1
  // becomes 10 to 21, which is 11 pixels.
  const int left = static_cast<int>(std::floor(region.left()));
  const int top = static_cast<int>(std::floor(region.top()));
  const int right = static_cast<int>(std::ceil(region.right()));
  const int bottom = static_cast<int>(std::ceil(region.bottom()));
  return {left, top, right - left, bottom - top};
}

double TrackVideoOverlayPainter::renderScaleBasis(const QRectF& canvas) {
  // Turning the canvas does not change the result: 1920 × 1080 and 1080 × 1920 both give 1920, the
  // long side of a 16:9 picture with that short side.
  return std::min(canvas.width(), canvas.height()) * 16.0 / 9.0;
}

void TrackVideoOverlayPainter::fillBackground(QPainter& painter, const QRectF& canvas, const QRectF& rect,
                                              double legacyRadius, const TrackVideoOverlayWidgetBackground& background) {
  onCanvas(painter, canvas, [&](const vo::OverlayPaintContext& context, const QRectF&) {
    // onCanvas has moved the origin to the canvas's corner, so the rect is shifted back by the
    // same amount to stay where the caller placed it.
    context.fillBackground(rect.translated(-canvas.topLeft()),
                           {background.visible, background.opacity, background.cornerRadiusFraction}, legacyRadius);
  });
}

// The route map's fit and paths.

vo::OverlayMapFit TrackVideoOverlayPainter::computeFit(const std::vector<TrackVideoOutlinePoint>& outline,
                                                       const std::vector<TrackVideoRoutePoint>& route,
                                                       const QRectF& rect) {
  vo::OverlayOutline coreOutline;
  coreOutline.reserve(outline.size());
  for (const auto& p : outline) coreOutline.push_back({p.x, p.y});
  std::vector<video_overlay::SessionVideoRoutePoint> coreRoute;
  // The route is handed over only when the outline is too short to draw. Otherwise the core
  // receives an empty route and has just the outline to fit.
  if (outline.size() < 2) {
    coreRoute.reserve(route.size());
    for (const auto& p : route) coreRoute.push_back({p.telemetryMs, p.x, p.y});
  }
  return vo::computeOverlayMapFit(coreOutline, coreRoute, rect);
}

QPainterPath TrackVideoOverlayPainter::makeRoutePath(const std::vector<TrackVideoRoutePoint>& route,
                                                     const vo::OverlayMapFit& fit) {
  std::vector<QPointF> points;
  points.reserve(route.size());
  for (const auto& p : route) points.emplace_back(p.x, p.y);
  // Thinned in the route's own units and mapped afterwards, so the tolerance does not depend on
  // the size of the map on screen.
  return vo::fittedPolylinePath(vo::decimatePolyline(points, vo::kRouteDecimationTolerance), fit);
}

QPainterPath TrackVideoOverlayPainter::makeOutlinePath(const std::vector<TrackVideoOutlinePoint>& outline,
                                                       const vo::OverlayMapFit& fit) {
  std::vector<QPointF> points;
  points.reserve(outline.size());
  // Unlike the route, the outline is mapped first and smoothed afterwards, so the curve is shaped
  // in the fitted coordinates.
  for (const auto& p : outline) points.push_back(fit.map(p.x, p.y));
  return vo::smoothTrackPath(points, outline.size() > 2);
}

TrackVideoSpeedDialScale TrackVideoOverlayPainter::dialScale(const std::optional<std::string>& unit,
                                                             std::optional<double> maxDisplaySpeed) {
  std::optional<QString> qtUnit;
  if (unit) qtUnit = QString::fromStdString(*unit);
  // Asks a temporary gauge built with the given maximum, so the dial reported here follows the
  // gauge's own rule. Either input may be absent and is passed on that way.
  const auto scale = vo::SpeedGaugeOverlayPainter(maxDisplaySpeed).dialScaleFor(qtUnit);
  return {scale.maximum, scale.step};
}

}  // namespace quorvane::exportkit
