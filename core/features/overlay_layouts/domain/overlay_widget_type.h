#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/domain/overlay_wire_names.h"

namespace quorvane::overlay_layouts {

// The kinds of widget an overlay layout places on the video. The order is part of the stored format:
// the host's painter numbers the kinds the same way.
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

inline constexpr std::array<std::string_view, 18> kOverlayWidgetTypeNames = {
    "topTimingPill", "routeMap",       "mapboxChaseMap", "speedGauge", "gForceGauge", "metricStrip",
    "metricValue",   "panel",          "inputTelemetry", "heartRateGraph", "lapTimeLog", "revLights",
    "sectorStatus",  "watermark",      "camera",         "trackDate",  "introTitle",  "currentCorner"};

constexpr std::string_view wireName(OverlayWidgetType type) { return wireNameIn(kOverlayWidgetTypeNames, type); }

constexpr std::optional<OverlayWidgetType> overlayWidgetTypeFromWireName(std::string_view text) {
  return enumFromWireName<OverlayWidgetType>(kOverlayWidgetTypeNames, text);
}

// Metric readouts, panels and camera tiles may occur several times in a layout; every other kind once.
constexpr bool allowsSeveralPerLayout(OverlayWidgetType type) {
  return type == OverlayWidgetType::metricValue || type == OverlayWidgetType::panel ||
         type == OverlayWidgetType::camera;
}

}  // namespace quorvane::overlay_layouts
