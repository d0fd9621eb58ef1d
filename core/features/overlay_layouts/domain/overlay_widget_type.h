#pragma once

namespace quorvane::overlay_layouts {

// The kinds of widget an overlay layout places on the video.
enum class OverlayWidgetType {
  topTimingPill,
  routeMap,
  mapboxChaseMap,
  speedGauge,
  gForceGauge,
  metricStrip,
  metricValue,
  panel,
  inputTelemetry,
  heartRateGraph,
  lapTimeLog,
  revLights,
  sectorStatus,
  watermark,
  camera,
  trackDate,
  introTitle,
  currentCorner,
};

}  // namespace quorvane::overlay_layouts
