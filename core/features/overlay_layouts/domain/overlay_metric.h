#pragma once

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

}  // namespace quorvane::overlay_layouts
