/*
 * Lists the quantities a metric widget can show and converts them to and from wire names, with one
 * name table serving both directions.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/domain/overlay_wire_names.h"

namespace quorvane::overlay_layouts {

// The quantity a metric widget of an overlay shows.
enum class OverlayMetric {
  speed,
  revs,
  gear,
  heartRate,
  throttle,
  brake,
  gForce,
  lap,
  lapTime,
  delta,
  sessionBestLap,
  allTimeBestLap,
};

// The names stand in the order of the enumerators, so a metric added or moved above needs the same
// change at the same position here.
inline constexpr std::array<std::string_view, 12> kOverlayMetricNames = {
    "speed", "revs", "gear", "heartRate", "throttle", "brake", "gForce", "lap", "lapTime", "delta",
    "sessionBestLap", "allTimeBestLap"};

constexpr std::string_view wireName(OverlayMetric metric) { return wireNameIn(kOverlayMetricNames, metric); }

constexpr std::optional<OverlayMetric> overlayMetricFromWireName(std::string_view text) {
  return enumFromWireName<OverlayMetric>(kOverlayMetricNames, text);
}

}  // namespace quorvane::overlay_layouts
