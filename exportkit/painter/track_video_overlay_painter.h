#pragma once

// Draws an export's overlay: every visible widget of the request's layout, from the request's overlay frames,
// through the overlay drawing core (the same kind painters as the application's previews). One painter serves
// one render and may be drawn from several threads at once: after construction it changes nothing but the
// font names (under their own lock), its chase-picture cache and sector cell row (each under its own lock)
// and the core's per-thread caches. The pedal and heart-rate traces are built once, on the video clock, from
// the request's pre-roll (up to the first frame) and the frames; the route is fitted once into the first route
// map's rect.
//
// Two passes. The static pass draws every widget's chrome (plates, dial faces, unlit lights, the watermark)
// once per render; the value pass draws one frame's values. A widget above one of the kinds that draw
// everything in the value pass (chase map, track/date, intro title, current corner) has its chrome lifted
// into the value pass. A compositor draws the static pass once, then per frame the value pass of each widget
// (by slot, into a patch of widgetRegion), reusing a patch while valuePassContentKey stays the same.
//
// Every drawing call draws into the painter it is given, or into the calling thread's current context
// (platform_drawing.h) for the overloads without one; with neither it draws nothing.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "exportkit/models/track_video_export_request.h"
#include "exportkit/models/track_video_overlay_frame.h"
#include "exportkit/models/track_video_overlay_layout.h"
#include "exportkit/models/track_video_overlay_series.h"
#include "exportkit/models/track_video_track_text.h"
#include "exportkit/painter/track_video_chase_images.h"
#include "exportkit/painter/track_video_sector_geometry_cache.h"
#include "overlay/painters/gauge_pill_painters.h"
#include "overlay/painters/heart_rate_graph_overlay_painter.h"
#include "overlay/painters/input_telemetry_overlay_painter.h"
#include "overlay/painters/lap_time_log_overlay_painter.h"
#include "overlay/painters/rev_lights_overlay_painter.h"
#include "overlay/painters/route_map_overlay_painter.h"

namespace quorvane::exportkit {

// What a painter is built from: the request's overlay data and the canvas it draws on.
struct TrackVideoOverlayPainterInputs {
  TrackVideoOverlayFrames frames;  // any order; null is no frames
  std::vector<TrackVideoRoutePoint> route;
  std::vector<TrackVideoOutlinePoint> outline;
  std::vector<TrackVideoHeartRatePreRollPoint> heartRatePreRoll;
  std::vector<TrackVideoInputPreRollPoint> inputPreRoll;
  QSizeF renderSize;
  std::optional<TrackVideoOverlayLayout> layout;
  std::optional<std::string> inputTelemetryLabel;
  std::optional<std::string> heartRateLabel;
  std::optional<std::string> peakHeartRateLabel;
  std::optional<std::string> lapTimeLogLabel;
  std::optional<double> revLightsMaxRpm;
  std::optional<TrackVideoTrackText> trackText;
  std::vector<TrackVideoMapboxChaseFrame> mapboxChaseFrames;

  // The request's overlay data for a canvas of `renderSize` (the overlay size of the render).
  static TrackVideoOverlayPainterInputs fromRequest(const TrackVideoExportRequest& request, QSizeF renderSize);
};

struct TrackVideoSpeedDialScale {
  double max = 0;
  double step = 0;
  bool operator==(const TrackVideoSpeedDialScale&) const = default;
};

struct TrackVideoGaugeGeometry {
  QPointF center;
  double radius = 0;
};

// A chase picture placed for a compositor that draws it itself: the widget's rect with a corner of 0.04 of
// its shorter side.
struct TrackVideoChaseQuad {
  std::string path;
  QImage image;
  QRectF box;
  double cornerRadius = 0;
};

class TrackVideoOverlayPainter {
 public:
  explicit TrackVideoOverlayPainter(TrackVideoOverlayPainterInputs inputs);

  // Frame lookup by video time (binary searches over the frames sorted by videoMs).
  // The last frame at or before the time (the last of equal times); the first one before every frame.
  const TrackVideoOverlayFrame* frame(std::int64_t videoMs) const;
  // The first frame strictly later.
  const TrackVideoOverlayFrame* frameAfter(std::int64_t videoMs) const;
  // The index of the first frame at or after the time; the frame count when there is none.
  std::size_t frameIndexAtOrAfter(std::int64_t videoMs) const;

  // The whole overlay: chrome of every widget that is not lifted.
  void drawStatic(QPainter& painter, const QRectF& canvas) const;
  void drawStatic(const QRectF& canvas) const;
  // The value pass for the frame in force at the time: each widget's lifted chrome, then its values.
  void drawDynamic(QPainter& painter, const QRectF& canvas, std::int64_t sourceMs) const;
  void drawDynamic(const QRectF& canvas, std::int64_t sourceMs) const;

  // One widget, by its slot in orderedWidgets().
  void drawChrome(QPainter& painter, std::size_t slot, const QRectF& canvas) const;
  void drawChrome(std::size_t slot, const QRectF& canvas) const;
  void drawValues(QPainter& painter, std::size_t slot, const QRectF& canvas, const TrackVideoOverlayFrame& frame) const;
  void drawValues(std::size_t slot, const QRectF& canvas, const TrackVideoOverlayFrame& frame) const;

  // The slots whose chrome the value pass draws; none without frames.
  std::set<std::size_t> chromeLiftedSlots(const QRectF& canvas) const;
  // Equal keys of one widget mean equal value pictures; none for kinds whose values change with every frame.
  std::optional<std::string> valuePassContentKey(const TrackVideoOverlayWidget& widget,
                                                 const TrackVideoOverlayFrame& frame) const;
  // The intro title's opacity, 0…255, at the frame's time since the start of the export.
  static int introTitleAlpha(const TrackVideoOverlayWidget& widget, const TrackVideoOverlayFrame& frame);

  // Geometry on a canvas (pure).
  static QRectF rect(const TrackVideoOverlayWidget& widget, const QRectF& canvas);
  static TrackVideoGaugeGeometry gaugeGeometry(const TrackVideoOverlayWidget& widget, const QRectF& canvas);
  // The whole pixels a widget's value drawing may touch: its rect with room around it, within the canvas.
  static QRect widgetRegion(const TrackVideoOverlayWidget& widget, const QRectF& canvas);
  // min(W, H) × 16/9 of the canvas.
  static double renderScaleBasis(const QRectF& canvas);
  // A widget's plate on `painter`, whose canvas is `canvas`.
  static void fillBackground(QPainter& painter, const QRectF& canvas, const QRectF& rect, double legacyRadius,
                             const TrackVideoOverlayWidgetBackground& background);

  // The route map's fit and paths (the drawing core's fit, thinning and Catmull-Rom curves): the outline's
  // extent when it has two points or more, else the route's; the route thinned at 0.0004 and joined by lines;
  // the outline as a curve, closed when it has more than two points.
  static video_overlay::OverlayMapFit computeFit(const std::vector<TrackVideoOutlinePoint>& outline,
                                                 const std::vector<TrackVideoRoutePoint>& route, const QRectF& rect);
  static QPainterPath makeRoutePath(const std::vector<TrackVideoRoutePoint>& route,
                                    const video_overlay::OverlayMapFit& fit);
  static QPainterPath makeOutlinePath(const std::vector<TrackVideoOutlinePoint>& outline,
                                      const video_overlay::OverlayMapFit& fit);

  // The route map: the route point at or last before a telemetry time (the first before every point), none
  // for an empty route.
  std::optional<TrackVideoRoutePoint> currentRoutePoint(std::int64_t telemetryMs) const;
  // The chase map's picture nearest in time, in the widget's rect; none for another kind, without chase
  // frames or when the picture does not decode.
  std::optional<TrackVideoChaseQuad> chaseQuad(const TrackVideoOverlayWidget& widget, const QRectF& canvas,
                                               std::int64_t telemetryMs) const;
  // Chase pictures and their counters (decodes, lookup time) for the compositor's profile.
  const TrackVideoChaseImages& chaseImages() const { return *chaseImages_; }
  // The chase counters since the last take, which zeroes them (one profile window each).
  TrackVideoChaseImages::Counters takeChaseImageCounters() const { return chaseImages_->takeCounters(); }
  // Sector rows built so far (the cache keeps the last one).
  std::size_t sectorStatusGeometryBuildCount() const { return sectorGeometry_->buildCount(); }

  // The traces, on the video clock: the pre-roll samples before the first frame, then the frames.
  // The heart-rate graph's samples in the four minutes up to a time, one per change of the rate.
  std::vector<video_overlay::SessionVideoHeartRateTracePoint> heartRateSamplesInWindow(std::int64_t endMs) const;
  // One pedal's trace in a trace rect over the four seconds up to the frame, ending at the frame's own value:
  // a sub-path per run, a gap of more than 600 ms between values breaking the line.
  enum class Pedal { brake, throttle };
  QPainterPath inputTracePath(const QRectF& traceRect, const TrackVideoOverlayFrame& frame, Pedal pedal) const;
  // The largest heart rate of the pre-roll and the frames up to the time.
  std::optional<std::int64_t> peakHeartRateBpm(std::int64_t endMs) const;

  // The dial's top and step for a speed unit and the largest speed of the export.
  static TrackVideoSpeedDialScale dialScale(const std::optional<std::string>& unit,
                                            std::optional<double> maxDisplaySpeed);

  const std::vector<TrackVideoOverlayWidget>& orderedWidgets() const { return orderedWidgets_; }
  const std::vector<TrackVideoOverlayFrame>& frames() const { return *frames_; }
  QSizeF renderSize() const { return inputs_.renderSize; }
  QRectF mapRect() const { return mapRect_; }
  const video_overlay::OverlayMapFit& trackFit() const { return trackFit_; }
  const QPainterPath& routePath() const { return routePath_; }
  const QPainterPath& outlinePath() const { return outlinePath_; }
  double speedDialMax() const { return dial_.max; }
  double speedDialStep() const { return dial_.step; }
  std::optional<double> revLightsRedline() const { return revLightsRedline_; }
  std::optional<int> preClipPeakBpm() const { return preClipPeakBpm_; }
  const TrackVideoOverlayPainterInputs& inputs() const { return inputs_; }

 private:
  void drawChromeOf(QPainter& painter, const QRectF& canvas, std::size_t slot) const;
  void drawValuesOf(QPainter& painter, const QRectF& canvas, std::size_t slot, const TrackVideoOverlayFrame& frame,
                    const video_overlay::SessionVideoOverlayFrame& coreFrame) const;
  void drawRouteChrome(const video_overlay::OverlayPaintContext& context, std::size_t slot) const;
  void drawSectorValues(const video_overlay::OverlayPaintContext& context, std::size_t slot,
                        const TrackVideoOverlayFrame& frame) const;
  void drawMapboxChaseMap(QPainter& painter, const QRectF& rect, std::int64_t telemetryMs) const;
  void drawFadingIntro(const video_overlay::OverlayPaintContext& context, std::size_t slot, int alpha) const;
  void buildTraces();
  std::optional<std::string> trackDateTime(const TrackVideoOverlayFrame& frame) const;

  TrackVideoOverlayPainterInputs inputs_;
  TrackVideoOverlayFrames frames_;  // sorted by videoMs, never null
  std::optional<int> preClipPeakBpm_;
  std::vector<TrackVideoOverlayWidget> orderedWidgets_;
  std::vector<overlay_layouts::SessionVideoLayoutWidget> coreWidgets_;  // orderedWidgets_ as the core takes them
  QRectF mapRect_;
  video_overlay::OverlayMapFit trackFit_;
  QPainterPath routePath_;
  QPainterPath outlinePath_;
  TrackVideoSpeedDialScale dial_;
  std::optional<double> revLightsRedline_;
  std::optional<video_overlay::SessionVideoOverlayFrame> firstFrame_;  // the speed unit the dial's chrome is drawn for
  video_overlay::SpeedGaugeOverlayPainter speedGauge_;
  video_overlay::RevLightsOverlayPainter revLights_;
  std::shared_ptr<const video_overlay::OverlayInputTrace> inputTrace_;
  std::shared_ptr<const video_overlay::OverlayHeartRateTrace> heartRateTrace_;
  video_overlay::InputTelemetryOverlayPainter inputTelemetry_;
  video_overlay::HeartRateGraphOverlayPainter heartRate_;
  video_overlay::LapTimeLogOverlayPainter lapTimeLog_;
  std::optional<video_overlay::SessionVideoTrackDateText> trackDateText_;  // without its clock: the time is chosen per frame
  std::optional<video_overlay::SessionVideoIntroTitleText> introTitleText_;
  // The only state that changes while drawing; each guards itself.
  std::unique_ptr<TrackVideoSectorGeometryCache> sectorGeometry_;
  std::unique_ptr<TrackVideoChaseImages> chaseImages_;
  struct IntroLayers;
  std::shared_ptr<IntroLayers> introLayers_;  // the fading intro's picture, drawn once per canvas
  struct ChaseLayers;
  std::shared_ptr<ChaseLayers> chaseLayers_;  // the chase picture as last drawn into each patch
};

}  // namespace quorvane::exportkit
