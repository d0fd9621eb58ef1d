#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"
#include "exportkit/models/track_video_overlay_widget_settings.h"

namespace quorvane::exportkit {

// A widget's box as fractions of the render area, origin top left: 0 ≤ x, y ≤ 1, 0 < width ≤ 1 − x,
// 0 < height ≤ 1 − y.
struct TrackVideoOverlayWidgetBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const TrackVideoOverlayWidgetBounds&) const = default;
};

// One widget of an export's overlay. Every widget carries every settings field; only those of its own
// kind are read from the layout, the others keep their defaults.
struct TrackVideoOverlayWidget {
  TrackVideoOverlayWidgetType type = TrackVideoOverlayWidgetType::topTimingPill;
  std::optional<TrackVideoOverlayWidgetBounds> bounds;  // none: the painter's place for the kind
  bool visible = true;
  bool showLabel = true;
  std::int64_t zIndex = 0;
  TrackVideoOverlayWidgetBackground background;
  std::vector<TrackVideoOverlayMetric> metrics = kDefaultStripMetrics;
  TrackVideoLapTimeLogConfig lapTimeLogConfig;
  TrackVideoOverlayRevLightsShape revLightsShape = TrackVideoOverlayRevLightsShape::rectangle;
  TrackVideoOverlayHeartRateMode heartRateMode = TrackVideoOverlayHeartRateMode::full;
  TrackVideoInputTelemetryConfig inputTelemetryConfig;
  TrackVideoSectorBenchmark sectorBenchmark = TrackVideoSectorBenchmark::sessionBest;
  TrackVideoCameraOverlayConfig cameraConfig;
  std::optional<std::string> metricValueChannelId;
  TrackVideoMetricReadoutSizing metricReadoutSizing = TrackVideoMetricReadoutSizing::scaled;
  TrackVideoTrackDateConfig trackDateConfig;
  TrackVideoIntroTitleConfig introTitleConfig;

  bool operator==(const TrackVideoOverlayWidget&) const = default;
};

// The overlay layout document as an export reads it (schema version 1): the main camera's placement and
// the widgets in document order. Lenient about values, strict about structure.
struct TrackVideoOverlayLayout {
  std::string id;
  std::vector<TrackVideoOverlayWidget> widgets;
  bool mainCameraMirrorImage = false;
  std::int64_t mainCameraRotationQuarterTurns = 0;  // 0…3
  double mainCameraZoomScale = 1.0;
  double mainCameraPanX = 0.0;
  double mainCameraPanY = 0.0;

  // None when the value is not a map, its schema version is not 1 or it has no widget list.
  static std::optional<TrackVideoOverlayLayout> parse(const channels::ChannelValue* value);

  // The visible widgets by zIndex, document order among equals; later ones are drawn over earlier ones.
  std::vector<TrackVideoOverlayWidget> visibleWidgetsInZOrder() const;
  // The first visible intro title's duration, 1…15 s, in milliseconds.
  std::optional<std::int64_t> visibleIntroTitleDurationMs() const;

  bool operator==(const TrackVideoOverlayLayout&) const = default;
};

}  // namespace quorvane::exportkit
