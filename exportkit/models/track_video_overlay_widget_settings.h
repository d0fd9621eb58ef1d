#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/overlay_layouts/domain/overlay_metric.h"
#include "core/features/overlay_layouts/domain/overlay_widget_type.h"
#include "core/platform/channels/channel_value.h"

// The kinds, metrics and per-kind settings that an overlay widget of an export carries, with their wire
// names (those of the overlay layout document). Every reader is total: a missing value, a value of the
// wrong kind or an unknown name gives the default.
namespace quorvane::exportkit {

// The kinds and metrics are the layout document's own (header-only, shared with the application's layout
// model): the same order and wire names on both sides of the channel.
using TrackVideoOverlayWidgetType = overlay_layouts::OverlayWidgetType;
using TrackVideoOverlayMetric = overlay_layouts::OverlayMetric;
inline constexpr std::size_t kTrackVideoOverlayWidgetTypeCount = overlay_layouts::kOverlayWidgetTypeNames.size();
inline constexpr std::size_t kTrackVideoOverlayMetricCount = overlay_layouts::kOverlayMetricNames.size();
using overlay_layouts::allowsSeveralPerLayout;

// What a metric strip shows when its layout names no metric it knows.
inline const std::vector<TrackVideoOverlayMetric> kDefaultStripMetrics = {
    TrackVideoOverlayMetric::lapTime,   TrackVideoOverlayMetric::delta,    TrackVideoOverlayMetric::revs,
    TrackVideoOverlayMetric::heartRate, TrackVideoOverlayMetric::throttle, TrackVideoOverlayMetric::brake,
};

enum class TrackVideoCameraOverlayFit { cover, contain };
enum class TrackVideoMetricReadoutSizing { scaled, fitted };
enum class TrackVideoOverlayRevLightsShape { rectangle, circle };
enum class TrackVideoOverlayHeartRateMode { full, mini };
enum class TrackVideoSectorBenchmark { sessionBest, allTimeBest, optimal };
inline constexpr std::array<TrackVideoSectorBenchmark, 3> kAllTrackVideoSectorBenchmarks = {
    TrackVideoSectorBenchmark::sessionBest, TrackVideoSectorBenchmark::allTimeBest, TrackVideoSectorBenchmark::optimal};
enum class TrackVideoTextAlignment { left, center, right };
enum class TrackVideoTrackDateStyle { card, pill };

// Wire names, and the case of a wire name (exact, case-sensitive), none for any other text. The kinds and
// metrics name themselves through overlay_layouts::wireName.
std::string_view wireName(TrackVideoSectorBenchmark benchmark);
std::string_view wireName(TrackVideoTextAlignment alignment);
std::string_view wireName(TrackVideoTrackDateStyle style);
std::optional<TrackVideoOverlayWidgetType> trackVideoWidgetTypeNamed(std::string_view name);
std::optional<TrackVideoOverlayMetric> trackVideoMetricNamed(std::string_view name);
std::optional<TrackVideoTextAlignment> trackVideoAlignmentNamed(std::string_view name);
std::optional<TrackVideoTrackDateStyle> trackVideoTrackDateStyleNamed(std::string_view name);

// "contain" gives contain; anything else cover. Also read by the composited stage for its tiles.
TrackVideoCameraOverlayFit parseTrackVideoCameraOverlayFit(const channels::ChannelValue* value);
// The rules below each take a widget's "config" value (none when missing).
TrackVideoMetricReadoutSizing parseTrackVideoMetricReadoutSizing(const channels::ChannelValue* config);
TrackVideoOverlayRevLightsShape parseTrackVideoRevLightsShape(const channels::ChannelValue* config);
TrackVideoOverlayHeartRateMode parseTrackVideoHeartRateMode(const channels::ChannelValue* config);

// A widget's background plate.
struct TrackVideoOverlayWidgetBackground {
  static constexpr double kDefaultOpacity = 0.74;

  bool visible = true;
  double opacity = kDefaultOpacity;                  // 0…1
  std::optional<double> cornerRadiusFraction;        // 0…0.5 of the box's smaller side

  // Reads a widget's "background" value.
  static TrackVideoOverlayWidgetBackground parse(const channels::ChannelValue* value);
  bool operator==(const TrackVideoOverlayWidgetBackground&) const = default;
};

struct TrackVideoCameraOverlayConfig {
  static constexpr const char* kDefaultSourceId = "gopro";

  std::string sourceId = kDefaultSourceId;  // never empty
  TrackVideoCameraOverlayFit fit = TrackVideoCameraOverlayFit::cover;
  bool mirrorImage = false;
  std::int64_t rotationQuarterTurns = 0;  // 0…3
  double zoomScale = 1.0;
  double panX = 0.0;
  double panY = 0.0;

  static TrackVideoCameraOverlayConfig parse(const channels::ChannelValue* config);
  bool operator==(const TrackVideoCameraOverlayConfig&) const = default;
};

struct TrackVideoLapTimeLogConfig {
  static constexpr std::int64_t kMaxVisibleLaps = 5;

  std::int64_t visibleLapCount = kMaxVisibleLaps;  // 1…5
  bool showTitle = true;

  static TrackVideoLapTimeLogConfig parse(const channels::ChannelValue* config);
  bool operator==(const TrackVideoLapTimeLogConfig&) const = default;
};

struct TrackVideoInputTelemetryConfig {
  bool showGear = true;

  static TrackVideoInputTelemetryConfig parse(const channels::ChannelValue* config);
  bool operator==(const TrackVideoInputTelemetryConfig&) const = default;
};

struct TrackVideoTrackDateConfig {
  TrackVideoTrackDateStyle style = TrackVideoTrackDateStyle::card;
  TrackVideoTextAlignment alignment = TrackVideoTextAlignment::left;

  static TrackVideoTrackDateConfig parse(const channels::ChannelValue* config);
  bool operator==(const TrackVideoTrackDateConfig&) const = default;
};

struct TrackVideoIntroTitleConfig {
  static constexpr std::int64_t kDefaultSeconds = 5;
  static constexpr std::int64_t kMinSeconds = 1;
  static constexpr std::int64_t kMaxSeconds = 15;

  std::int64_t durationSeconds = kDefaultSeconds;

  // A duration outside 1…15 s is not cut to the range: it is not taken at all.
  static TrackVideoIntroTitleConfig parse(const channels::ChannelValue* config);
  bool operator==(const TrackVideoIntroTitleConfig&) const = default;
};

}  // namespace quorvane::exportkit
