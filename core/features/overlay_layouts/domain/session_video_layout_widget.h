#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/overlay_metric.h"
#include "core/features/overlay_layouts/domain/overlay_widget_placement.h"
#include "core/features/overlay_layouts/domain/overlay_widget_settings.h"
#include "core/features/overlay_layouts/domain/overlay_widget_type.h"
#include "core/platform/json/json_value.h"

namespace quorvane::overlay_layouts {

// The metrics a metric strip shows unless told otherwise.
const std::vector<OverlayMetric>& defaultMetricStripMetrics();

// One widget of an overlay layout: its kind, where it sits, how its plate looks and the settings of every
// kind (only its own kind's count). A metric-value widget shows its metric, or the channel whose trace id
// it names. `extraFields` and `extraConfig` hold the entries of the widget's JSON object and of its
// "config" object that this version does not read, so that they are written back unchanged; each is a
// JSON object, or null when there are none.
struct SessionVideoLayoutWidget {
  OverlayWidgetType type = OverlayWidgetType::metricValue;
  OverlayWidgetPlacement placement{};
  bool visible = true;
  bool showLabel = true;
  OverlayWidgetBackground background{};
  std::int64_t zIndex = 0;
  std::vector<OverlayMetric> metrics = defaultMetricStripMetrics();
  OverlayMetric metric = OverlayMetric::speed;
  std::optional<std::string> channelId{};
  MetricReadoutSizing metricReadoutSizing = MetricReadoutSizing::scaled;
  LapTimeLogOverlayConfig lapTimeLogConfig{};
  RevLightsOverlayConfig revLightsConfig{};
  HeartRateOverlayConfig heartRateConfig{};
  InputTelemetryOverlayConfig inputTelemetryConfig{};
  SectorStatusOverlayConfig sectorStatusConfig{};
  CameraOverlayConfig cameraConfig{};
  TrackDateOverlayConfig trackDateConfig{};
  IntroTitleOverlayConfig introTitleConfig{};
  Json extraFields{};
  Json extraConfig{};

  // The kind, the metric fields, the sector-status record and the kept JSON entries are always carried over.
  struct Changes {
    std::optional<OverlayWidgetPlacement> placement{};
    std::optional<bool> visible{};
    std::optional<bool> showLabel{};
    std::optional<std::int64_t> zIndex{};
    std::optional<OverlayWidgetBackground> background{};
    std::optional<MetricReadoutSizing> metricReadoutSizing{};
    std::optional<LapTimeLogOverlayConfig> lapTimeLogConfig{};
    std::optional<RevLightsOverlayConfig> revLightsConfig{};
    std::optional<HeartRateOverlayConfig> heartRateConfig{};
    std::optional<InputTelemetryOverlayConfig> inputTelemetryConfig{};
    std::optional<CameraOverlayConfig> cameraConfig{};
    std::optional<TrackDateOverlayConfig> trackDateConfig{};
    std::optional<IntroTitleOverlayConfig> introTitleConfig{};
  };
  SessionVideoLayoutWidget copyWith(const Changes& changes) const;

  // Value equality over what a widget looks like: the sector-status record and the kept JSON entries do
  // not take part. Doubles compare numerically (a NaN equals nothing).
  bool operator==(const SessionVideoLayoutWidget& other) const;
};

// Combines exactly the fields that equality compares.
std::size_t hashValue(const SessionVideoLayoutWidget& widget);

}  // namespace quorvane::overlay_layouts
