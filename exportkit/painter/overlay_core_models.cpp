#include "exportkit/painter/overlay_core_models.h"

namespace quorvane::exportkit {

namespace ol = overlay_layouts;

ol::SessionVideoLayoutWidget coreLayoutWidget(const TrackVideoOverlayWidget& widget) {
  ol::SessionVideoLayoutWidget core;
  core.type = widget.type;
  if (widget.bounds) {
    core.placement = ol::OverlayBoundsPlacement{widget.bounds->x, widget.bounds->y, widget.bounds->width,
                                                widget.bounds->height};
  } else {
    core.placement = ol::OverlayFormulaPlacement{};
  }
  core.visible = widget.visible;
  core.showLabel = widget.showLabel;
  core.zIndex = widget.zIndex;
  core.background = {widget.background.visible, widget.background.opacity, widget.background.cornerRadiusFraction};
  core.metrics = widget.metrics;
  core.metric = widget.metrics.empty() ? ol::OverlayMetric::speed : widget.metrics.front();
  core.channelId = widget.metricValueChannelId;
  core.metricReadoutSizing = widget.metricReadoutSizing == TrackVideoMetricReadoutSizing::fitted
                                 ? ol::MetricReadoutSizing::fitted
                                 : ol::MetricReadoutSizing::scaled;
  core.lapTimeLogConfig = {static_cast<int>(widget.lapTimeLogConfig.visibleLapCount), widget.lapTimeLogConfig.showTitle};
  core.revLightsConfig.shape = widget.revLightsShape == TrackVideoOverlayRevLightsShape::circle
                                   ? ol::RevLightsLedShape::circle
                                   : ol::RevLightsLedShape::rectangle;
  core.heartRateConfig.mode = widget.heartRateMode == TrackVideoOverlayHeartRateMode::mini
                                  ? ol::HeartRateOverlayMode::mini
                                  : ol::HeartRateOverlayMode::full;
  core.inputTelemetryConfig.showGear = widget.inputTelemetryConfig.showGear;
  const auto& camera = widget.cameraConfig;
  core.cameraConfig.sourceId = camera.sourceId;
  core.cameraConfig.fit =
      camera.fit == TrackVideoCameraOverlayFit::contain ? ol::CameraOverlayFit::contain : ol::CameraOverlayFit::cover;
  core.cameraConfig.mirrorImage = camera.mirrorImage;
  core.cameraConfig.rotationQuarterTurns = static_cast<int>(camera.rotationQuarterTurns);
  core.cameraConfig.zoomScale = camera.zoomScale;
  core.cameraConfig.panX = camera.panX;
  core.cameraConfig.panY = camera.panY;
  core.trackDateConfig.style = widget.trackDateConfig.style == TrackVideoTrackDateStyle::pill
                                   ? ol::TrackDateOverlayStyle::pill
                                   : ol::TrackDateOverlayStyle::card;
  core.introTitleConfig.durationSeconds = static_cast<int>(widget.introTitleConfig.durationSeconds);
  return core;
}

session::SessionVideoOverlayFrame coreOverlayFrame(const TrackVideoOverlayFrame& frame) {
  session::SessionVideoOverlayFrame core;
  core.videoMs = frame.videoMs;
  core.telemetryMs = frame.telemetryMs;
  core.speed = frame.speed;
  core.speedKph = frame.speedKph;
  core.revs = frame.revs;
  core.gear = frame.gear;
  core.heartRate = frame.heartRate;
  core.heartRateBpm = frame.heartRateBpm;
  core.throttle = frame.throttle;
  core.brake = frame.brake;
  core.gForceX = frame.gForceX;
  core.gForceY = frame.gForceY;
  core.gForce = frame.gForce;
  core.lap = frame.lap;
  core.lapTime = frame.lapTime;
  core.delta = frame.delta;
  core.lapIsTimed = frame.lapIsTimed;
  core.sessionBestLap = frame.sessionBestLap.value_or(std::string());
  core.allTimeBestLap = frame.allTimeBestLap;
  core.throttlePercent = frame.throttlePercent;
  core.brakePercent = frame.brakePercent;
  core.channelValues = frame.channelValues;
  core.exportElapsedMs = frame.exportElapsedMs;
  core.corner = frame.corner;
  return core;
}

}  // namespace quorvane::exportkit
