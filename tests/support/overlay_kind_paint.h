/*
 * Paints single overlay widgets with fixed sample content. paintOverlayWidget picks the painter by
 * widget type and runs it on a context the caller supplies; paintOverlayWidgetAlone wraps that in
 * a fresh image filled from busyOverlayFrame and busyTrackText. coreKindsAtTheirDefaults lists the
 * widgets to feed in, filtered by paintsWithCorePainters, so that filter and the switch in
 * paintOverlayWidget have to agree on which kinds are drawn.
 */
#pragma once

// Draws one overlay widget of the simpler kinds, chrome then values, through the kind painters, and a frame
// and texts that give every one of them something to show. For the painter tests and the painting benchmark.

#include <QImage>
#include <QPainter>

#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "overlay/painters/camera_watermark_painters.h"
#include "overlay/painters/gauge_pill_painters.h"
#include "overlay/painters/lap_time_log_overlay_painter.h"
#include "overlay/painters/metric_overlay_painter.h"
#include "overlay/painters/rev_lights_overlay_painter.h"
#include "overlay/painters/sector_status_overlay_painter.h"
#include "overlay/painters/track_date_painters.h"

namespace quorvane::testing {

using overlay_layouts::OverlayWidgetType;
using video_overlay::labelledMetric;

// The values are constants apart from telemetryMs, so two frames with the same time are equal and
// paintings of them can be compared.
inline video_overlay::SessionVideoOverlayFrame busyOverlayFrame(std::int64_t telemetryMs = 0) {
  video_overlay::SessionVideoOverlayFrame frame;
  frame.telemetryMs = telemetryMs;
  frame.speed = labelledMetric("Speed", "143 km/h");
  frame.revs = labelledMetric("RPM", "7210");
  frame.gear = labelledMetric("Gear", "4");
  frame.heartRate = labelledMetric("Heart rate", "151 bpm");
  frame.throttle = labelledMetric("Throttle", "86%");
  frame.brake = labelledMetric("Brake", "0%");
  frame.gForce = labelledMetric("G", "1.24 g");
  frame.gForceX = 0.6;
  frame.gForceY = -1.1;
  frame.lap = labelledMetric("Lap", "7");
  frame.lapTime = labelledMetric("Time", "1:02.48");
  frame.delta = labelledMetric("Delta", "-0.37");
  frame.lapIsTimed = true;
  frame.sessionBestLap = labelledMetric("Session best", "1:31.20");
  // Newest lap first, with the current lap 7 left out. The gaps are measured from lap 5's 1:31.70:
  // lap 6 is 0.50 faster, lap 4 is 0.30 slower and lap 3 is 1.40 slower. Lap 6 is also the session
  // best above, so change these texts together.
  frame.lapLog = {{"6", "1:31.20", "-0.50"}, {"5", "1:31.70", "--"}, {"4", "1:32.00", "+0.30"},
                  {"3", "1:33.10", "+1.40"}};
  // A reference into the frame, so the writes below land in the frame itself.
  auto& slot = frame.sectorComparisons.sessionBestSlot;
  slot.label = "VS SESSION BEST";
  slot.states = {lap_timing::SessionVideoSectorStatus::sessionBest, lap_timing::SessionVideoSectorStatus::offTarget,
                 lap_timing::SessionVideoSectorStatus::pending};
  // The index counts from 0 while the label counts from 1: index 2 is S3, the one still pending in
  // the states above.
  frame.sectorProgress.currentSectorIndex = 2;
  frame.sectorProgress.currentSectorLabel = "S3";
  frame.sectorProgress.currentSectorElapsed = "21.04";
  frame.corner = labelledMetric("CORNER", "Paddock Hill");
  return frame;
}

// Both texts are set, so the track date and intro title painters get a text instead of a null
// pointer.
inline video_overlay::SessionVideoTrackOverlayText busyTrackText() {
  video_overlay::SessionVideoTrackOverlayText text;
  text.trackDate = video_overlay::SessionVideoTrackDateText{"Brands Hatch", "Indy", "GT86", "Sat 12 Apr", "14:05", {}};
  text.introTitle = video_overlay::SessionVideoIntroTitleText{"Brands Hatch Indy Circuit", "GT86", "Saturday 12 April"};
  return text;
}

// Whether the kind is one these painters draw.
inline bool paintsWithCorePainters(OverlayWidgetType type) {
  // The four kinds listed fall to the empty default in paintOverlayWidget. A kind not named here
  // counts as drawn, so a new one needs either a case there or a line here; otherwise its widget
  // comes out blank without an error.
  switch (type) {
    case OverlayWidgetType::routeMap:
    case OverlayWidgetType::mapboxChaseMap:
    case OverlayWidgetType::inputTelemetry:
    case OverlayWidgetType::heartRateGraph: return false;
    default: return true;
  }
}

// One widget of every kind these painters draw, each at its default place.
inline std::vector<overlay_layouts::SessionVideoLayoutWidget> coreKindsAtTheirDefaults() {
  std::vector<overlay_layouts::SessionVideoLayoutWidget> widgets;
  // Relies on the enum's values running from 0 without gaps and on currentCorner being the last; a
  // kind placed after it would be left out.
  for (int i = 0; i <= static_cast<int>(OverlayWidgetType::currentCorner); ++i) {
    const auto type = static_cast<OverlayWidgetType>(i);
    if (!paintsWithCorePainters(type)) continue;
    overlay_layouts::SessionVideoLayoutWidget widget;
    widget.type = type;
    widgets.push_back(widget);
  }
  return widgets;
}

// Chrome goes first because the values are painted over it. Kinds with a single call have just one
// of the two passes here.
inline void paintOverlayWidget(const video_overlay::OverlayPaintContext& context,
                               const overlay_layouts::SessionVideoLayoutWidget& widget,
                               const video_overlay::SessionVideoOverlayFrame& frame,
                               const video_overlay::SessionVideoTrackOverlayText& text) {
  using namespace video_overlay;
  switch (widget.type) {
    case OverlayWidgetType::topTimingPill:
      TimingPillOverlayPainter().drawChrome(context, widget);
      TimingPillOverlayPainter().drawValues(context, widget, frame);
      break;
    case OverlayWidgetType::speedGauge: {
      // One object serves both passes, so chrome and values are built on the same 268.0. The
      // braces give the local its own scope, without which the later case labels would jump over
      // its initialisation and not compile.
      const SpeedGaugeOverlayPainter gauge(268.0);
      gauge.drawChrome(context, widget, &frame);
      gauge.drawValues(context, widget, frame);
      break;
    }
    case OverlayWidgetType::gForceGauge:
      GForceOverlayPainter().drawChrome(context, widget);
      GForceOverlayPainter().drawValues(context, widget, frame);
      break;
    case OverlayWidgetType::metricStrip:
      MetricOverlayPainter().drawStripChrome(context, widget);
      MetricOverlayPainter().drawStripValues(context, widget, frame);
      break;
    case OverlayWidgetType::metricValue:
      MetricOverlayPainter().drawMetricValueChrome(context, widget);
      MetricOverlayPainter().drawMetricValueValues(context, widget, frame);
      break;
    // A panel borrows the chrome of a metric value and stops there, so nothing from the frame
    // appears on it.
    case OverlayWidgetType::panel: MetricOverlayPainter().drawMetricValueChrome(context, widget); break;
    case OverlayWidgetType::lapTimeLog: {
      const LapTimeLogOverlayPainter log(QStringLiteral("Lap times"));
      log.drawChrome(context, widget);
      log.drawValues(context, widget, frame);
      break;
    }
    case OverlayWidgetType::revLights: {
      // As with the gauge, both passes share the one object and its 8000.
      const RevLightsOverlayPainter lights(8000);
      lights.drawChrome(context, widget);
      lights.drawValues(context, widget, frame);
      break;
    }
    case OverlayWidgetType::sectorStatus:
      SectorStatusOverlayPainter().drawChrome(context, widget);
      SectorStatusOverlayPainter().drawValues(context, widget, frame);
      break;
    case OverlayWidgetType::watermark: WatermarkOverlayPainter().drawChrome(context, widget); break;
    case OverlayWidgetType::camera:
      CameraOverlayPainter().drawChrome(context, widget, QString::fromStdString(widget.cameraConfig.sourceId));
      break;
    case OverlayWidgetType::trackDate:
      // An absent text becomes a null pointer. Otherwise the pointer refers into the caller's text
      // and is good only as long as that lives.
      TrackDateOverlayPainter().drawValues(context, widget, frame, text.trackDate ? &*text.trackDate : nullptr);
      break;
    case OverlayWidgetType::introTitle:
      IntroTitleOverlayPainter().drawValues(context, widget, text.introTitle ? &*text.introTitle : nullptr, 1.0);
      break;
    case OverlayWidgetType::currentCorner: CurrentCornerOverlayPainter().drawValues(context, widget, frame); break;
    default: break;
  }
}

// One widget alone on a transparent canvas of `size`, with the busy frame and texts.
inline QImage paintOverlayWidgetAlone(const overlay_layouts::SessionVideoLayoutWidget& widget, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so without the fill, leftovers would show wherever the
  // widget doesn't paint.
  image.fill(Qt::transparent);
  // Declared after the image, so the painter is destroyed before it, as Qt requires of a paint
  // device.
  QPainter painter(&image);
  const video_overlay::OverlayPaintContext context(painter, QSizeF(size));
  paintOverlayWidget(context, widget, busyOverlayFrame(), busyTrackText());
  return image;
}

}  // namespace quorvane::testing
