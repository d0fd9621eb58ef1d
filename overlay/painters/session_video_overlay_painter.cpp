/*
 * Turns a layout and the current frame into calls on the painters of the single widget kinds.
 * paint() takes the cached z-order and one frame, works out which chrome must wait for the second
 * pass, then runs the chrome loop and the value loop over the same positions. drawChrome and
 * drawValues are the two dispatch tables those loops use, and introTitleOpacity and cameraLabel
 * supply what two of the kinds need beyond the widget and the frame. shouldRepaint compares the
 * inputs of two painters, leaving out caches and observer.
 */
#include "overlay/painters/session_video_overlay_painter.h"

#include <algorithm>
#include <cmath>

#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "overlay/painters/camera_watermark_painters.h"
#include "overlay/painters/metric_overlay_painter.h"
#include "overlay/painters/sector_status_overlay_painter.h"
#include "overlay/painters/track_date_painters.h"

namespace quorvane::video_overlay {

using overlay_layouts::OverlayWidgetType;
using video_overlay::SessionVideoOverlayFrame;

namespace {

// The kinds without state share these.
const TimingPillOverlayPainter kTimingPill;
const CurrentCornerOverlayPainter kCurrentCorner;
const GForceOverlayPainter kGForce;
// Serves three widget types: the strip, the single value and the panel, which borrows the single
// value's chrome.
const MetricOverlayPainter kMetric;
const SectorStatusOverlayPainter kSectorStatus;
const TrackDateOverlayPainter kTrackDate;
const IntroTitleOverlayPainter kIntroTitle;
const CameraOverlayPainter kCamera;
const WatermarkOverlayPainter kWatermark;

constexpr std::int64_t kIntroFadeMs = 500;

}  // namespace

// With a duration of 4000 ms the title is opaque up to 3500, has 128 / 255 at 3750, still 1 / 255
// at 3999, and 0 from 4000. A title shorter than the fade starts partly transparent: 300 ms begins
// at 300 / 500 = 0.6.
double introTitleOpacity(const SessionVideoLayoutWidget& widget, const SessionVideoOverlayFrame& frame,
                         OverlayTimelineMode mode) {
  // Comes before the check for an export time, since a preview must show the title even when its
  // frame has none.
  if (mode == OverlayTimelineMode::design) return 1.0;
  const std::int64_t duration = overlay_layouts::introTitleDurationMs(widget.introTitleConfig);
  if (!frame.exportElapsedMs) return 0.0;
  const std::int64_t elapsed = *frame.exportElapsedMs;
  if (elapsed < 0 || elapsed >= duration) return 0.0;
  if (elapsed < duration - kIntroFadeMs) return 1.0;
  // The exported video's steps: a whole alpha out of 255, halves away from zero.
  const double fraction = std::min(1.0, static_cast<double>(duration - elapsed) / kIntroFadeMs);
  return std::round(fraction * 255.0) / 255.0;
}

// The painters read from inputs_, as the parameter has been moved from by then. This relies on
// inputs_ being declared before them in the class, because members are initialised in declaration
// order.
SessionVideoOverlayPainter::SessionVideoOverlayPainter(SessionVideoOverlayPainterInputs inputs)
    : inputs_(std::move(inputs)),
      routeMap_(inputs_.route, inputs_.outline),
      speedGauge_(inputs_.maxDisplaySpeed),
      inputTelemetry_(inputs_.inputTrace, inputs_.traceClock, inputs_.inputTelemetryLabel),
      heartRate_(inputs_.heartRateTrace, inputs_.heartRateLabel, inputs_.peakHeartRateLabel, inputs_.traceClock),
      lapTimeLog_(inputs_.lapTimeLogLabel),
      revLights_(inputs_.revLightsMaxRpm) {}

// Filled on first use and never reset, which holds because the layout stays fixed after
// construction. The positions in lifted_ and those reported to the observer are indexes into this
// list. The cache is filled from const methods without a lock, so use one painter from one thread
// at a time.
const std::vector<SessionVideoLayoutWidget>& SessionVideoOverlayPainter::widgetsInZOrder() const {
  if (!widgetsInZOrder_) widgetsInZOrder_ = overlay_layouts::visibleWidgetsInZOrder(inputs_.layout);
  return *widgetsInZOrder_;
}

QString SessionVideoOverlayPainter::cameraLabel(const SessionVideoLayoutWidget& widget) const {
  const std::string& id = widget.cameraConfig.sourceId;
  // Both the pointer and the function it holds may be empty, and calling an empty std::function
  // throws. A resolver that returns no label also falls back to the id.
  if (inputs_.cameraSourceLabelResolver && *inputs_.cameraSourceLabelResolver) {
    if (auto label = (*inputs_.cameraSourceLabelResolver)(id)) return *label;
  }
  return QString::fromStdString(id);
}

// The frame may be null here, unlike in drawValues; only the speed gauge is given it.
void SessionVideoOverlayPainter::drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                            const SessionVideoOverlayFrame* frame) const {
  switch (widget.type) {
    case OverlayWidgetType::topTimingPill: kTimingPill.drawChrome(context, widget); break;
    case OverlayWidgetType::routeMap: routeMap_.drawChrome(context, widget); break;
    case OverlayWidgetType::speedGauge: speedGauge_.drawChrome(context, widget, frame); break;
    case OverlayWidgetType::gForceGauge: kGForce.drawChrome(context, widget); break;
    case OverlayWidgetType::metricStrip: kMetric.drawStripChrome(context, widget); break;
    case OverlayWidgetType::metricValue:
    case OverlayWidgetType::panel: kMetric.drawMetricValueChrome(context, widget); break;
    case OverlayWidgetType::inputTelemetry: inputTelemetry_.drawChrome(context, widget); break;
    case OverlayWidgetType::heartRateGraph: heartRate_.drawChrome(context, widget); break;
    case OverlayWidgetType::lapTimeLog: lapTimeLog_.drawChrome(context, widget); break;
    case OverlayWidgetType::revLights: revLights_.drawChrome(context, widget); break;
    case OverlayWidgetType::sectorStatus: kSectorStatus.drawChrome(context, widget); break;
    case OverlayWidgetType::watermark: kWatermark.drawChrome(context, widget); break;
    case OverlayWidgetType::camera: kCamera.drawChrome(context, widget, cameraLabel(widget)); break;
    // These types have no chrome in this painter. They are listed instead of covered by a default,
    // so that a compiler warning can point out a newly added type.
    case OverlayWidgetType::mapboxChaseMap:
    case OverlayWidgetType::trackDate:
    case OverlayWidgetType::introTitle:
    case OverlayWidgetType::currentCorner: break;
  }
}

void SessionVideoOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                            const SessionVideoOverlayFrame& frame) const {
  // A borrowed pointer, possibly null; inputs_ keeps the texts alive during the call.
  const auto* text = inputs_.trackText.get();
  switch (widget.type) {
    case OverlayWidgetType::topTimingPill: kTimingPill.drawValues(context, widget, frame); break;
    case OverlayWidgetType::routeMap: routeMap_.drawValues(context, widget, frame); break;
    case OverlayWidgetType::speedGauge: speedGauge_.drawValues(context, widget, frame); break;
    case OverlayWidgetType::gForceGauge: kGForce.drawValues(context, widget, frame); break;
    case OverlayWidgetType::metricStrip: kMetric.drawStripValues(context, widget, frame); break;
    case OverlayWidgetType::metricValue: kMetric.drawMetricValueValues(context, widget, frame); break;
    case OverlayWidgetType::inputTelemetry: inputTelemetry_.drawValues(context, widget, frame); break;
    case OverlayWidgetType::heartRateGraph: heartRate_.drawValues(context, widget, frame); break;
    case OverlayWidgetType::lapTimeLog: lapTimeLog_.drawValues(context, widget, frame); break;
    case OverlayWidgetType::revLights: revLights_.drawValues(context, widget, frame); break;
    case OverlayWidgetType::sectorStatus: kSectorStatus.drawValues(context, widget, frame); break;
    case OverlayWidgetType::trackDate:
      // A missing text reaches the painter as a null pointer, whether the whole set of texts is
      // absent or just this one.
      kTrackDate.drawValues(context, widget, frame, text && text->trackDate ? &*text->trackDate : nullptr);
      break;
    case OverlayWidgetType::introTitle:
      kIntroTitle.drawValues(context, widget, text && text->introTitle ? &*text->introTitle : nullptr,
                             introTitleOpacity(widget, frame, inputs_.timelineMode));
      break;
    case OverlayWidgetType::currentCorner: kCurrentCorner.drawValues(context, widget, frame); break;
    // Panel, watermark and camera are complete after their chrome; a chase map is left to the
    // host.
    case OverlayWidgetType::panel:
    case OverlayWidgetType::watermark:
    case OverlayWidgetType::camera:
    case OverlayWidgetType::mapboxChaseMap: break;
  }
}

// Steps depend on each other: the lifted set must match this canvas size before either loop runs,
// since the first loop skips exactly the positions whose chrome the second one draws.
void SessionVideoOverlayPainter::paint(QPainter& painter, QSizeF size) const {
  const auto& widgets = widgetsInZOrder();
  // Returns before save(), and the negated tests also reject a NaN size.
  if (widgets.empty() || !(size.width() > 0) || !(size.height() > 0)) return;
  painter.save();
  // Widgets placed partly off the canvas draw only what lies on it.
  painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
  const OverlayPaintContext context(painter, size);
  // Taken once and held to the end, so both passes draw the same frame even if the holder gets a
  // new one meanwhile.
  const OverlayFrameHolder::FramePtr framePtr = inputs_.frame ? inputs_.frame->frame() : nullptr;
  const SessionVideoOverlayFrame* frame = framePtr.get();

  // The widgets never change, so the canvas size is the only thing that can make the lifted set
  // stale.
  if (!lastSize_ || *lastSize_ != size) {
    lastSize_ = size;
    lifted_ = overlay_layouts::chromeLiftedAboveValuePassWidgets(widgets, size.width(), size.height());
  }
  const auto band = inputs_.chaseMapBand;

  // Chrome that is not lifted belongs to the whole overlay or to band 0, even for widgets above a
  // chase map; later bands draw only lifted chrome and values.
  if (!band || *band == 0) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      if (lifted_.count(i) || widgets[i].type == OverlayWidgetType::mapboxChaseMap) continue;
      drawChrome(context, widgets[i], frame);
      if (observer_) observer_(Pass::chrome, i);
    }
  }

  // Counts the chase maps passed so far, which is also the band of the widgets that follow. For A,
  // map, B, map, C the bands are 0, 1 and 2.
  int chaseMaps = 0;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].type == OverlayWidgetType::mapboxChaseMap) {
      ++chaseMaps;
      // Past the end of the wanted band nothing more can match: for band 1 the second map makes
      // the count 2 and ends the loop.
      if (band && *band < chaseMaps) break;
      continue;
    }
    if (band && *band != chaseMaps) continue;
    // Drawn even without a frame, as the first loop has already left this chrome out.
    if (lifted_.count(i)) {
      drawChrome(context, widgets[i], frame);
      if (observer_) observer_(Pass::chrome, i);
    }
    // Until a frame arrives only the chrome shows.
    if (frame) {
      drawValues(context, widgets[i], *frame);
      if (observer_) observer_(Pass::values, i);
    }
  }
  painter.restore();
}

// Shared pointers compare by address, so new contents in the same frame holder do not count as a
// change here. An input added to the struct must be added to this list too, or a change in it
// alone would not be reported.
bool SessionVideoOverlayPainter::shouldRepaint(const SessionVideoOverlayPainter& old) const {
  const auto& a = inputs_;
  const auto& b = old.inputs_;
  return a.frame != b.frame || a.route != b.route || a.outline != b.outline || a.inputTrace != b.inputTrace ||
         a.heartRateTrace != b.heartRateTrace || a.trackText != b.trackText || a.timelineMode != b.timelineMode ||
         a.traceClock != b.traceClock || !(a.layout == b.layout) || a.inputTelemetryLabel != b.inputTelemetryLabel ||
         a.heartRateLabel != b.heartRateLabel || a.peakHeartRateLabel != b.peakHeartRateLabel ||
         a.lapTimeLogLabel != b.lapTimeLogLabel || a.cameraSourceLabelResolver != b.cameraSourceLabelResolver ||
         a.chaseMapBand != b.chaseMapBand || a.maxDisplaySpeed != b.maxDisplaySpeed ||
         a.revLightsMaxRpm != b.revLightsMaxRpm;
}

}  // namespace quorvane::video_overlay
