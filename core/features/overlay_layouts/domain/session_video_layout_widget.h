#pragma once

#include <optional>
#include <string>

#include "core/features/overlay_layouts/domain/overlay_metric.h"
#include "core/features/overlay_layouts/domain/overlay_track_text_config.h"
#include "core/features/overlay_layouts/domain/overlay_widget_type.h"

namespace quorvane::overlay_layouts {

// One widget of an overlay layout. A metric-value widget shows its metric, or the channel whose
// trace id it names.
struct SessionVideoLayoutWidget {
  OverlayWidgetType type = OverlayWidgetType::metricValue;
  OverlayMetric metric = OverlayMetric::speed;
  std::optional<std::string> channelId;
  bool visible = true;
  TrackDateOverlayConfig trackDateConfig;
  IntroTitleOverlayConfig introTitleConfig;

  bool operator==(const SessionVideoLayoutWidget&) const = default;
};

}  // namespace quorvane::overlay_layouts
