/*
 * Turns an overlay widget's loosely typed settings into typed ones, and maps enum cases to and
 * from their wire names. Where a struct has several fields, its parser starts from the defaults
 * and replaces a field once the value readers have accepted its value. A bad field therefore costs
 * only itself, and its neighbours are still read. Nothing is kept between calls, so the parsers do
 * not depend on an order.
 */
#include "exportkit/models/track_video_overlay_widget_settings.h"

#include <algorithm>
#include <cmath>

#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;

// The names stand in the order of the enum's cases in the header. The name helpers get just the
// array and a case or a name, so a case added or moved there has to be matched here.
constexpr std::array<std::string_view, 3> kBenchmarkNames = {"sessionBest", "allTimeBest", "optimal"};
constexpr std::array<std::string_view, 3> kAlignmentNames = {"left", "center", "right"};
constexpr std::array<std::string_view, 2> kTrackDateStyleNames = {"card", "pill"};

// The text under a config key equals the one name that selects the other case.
bool configTextIs(const ChannelValue* config, std::string_view key, std::string_view selecting) {
  // Null is passed on at each step, so a missing config, a missing key and a value that is not a
  // text all end as false.
  const ChannelValue* value = trackVideoField(trackVideoDictionary(config), key);
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  return text != nullptr && *text == selecting;
}

// An integer, or a real that is finite and whole; anything else none.
std::optional<std::int64_t> integralNumber(const ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  // A NaN differs from its own truncation and stops here; an infinity equals it and is refused by
  // trackVideoInt instead. So 2.0 gives 2, while 1.5 gives none and not 1.
  if (const auto* real = value->getIf<double>(); real != nullptr && *real != std::trunc(*real)) return std::nullopt;
  return trackVideoInt(value);
}

}  // namespace

std::string_view wireName(TrackVideoSectorBenchmark benchmark) {
  return overlay_layouts::wireNameIn(kBenchmarkNames, benchmark);
}
std::string_view wireName(TrackVideoTextAlignment alignment) {
  return overlay_layouts::wireNameIn(kAlignmentNames, alignment);
}
std::string_view wireName(TrackVideoTrackDateStyle style) {
  return overlay_layouts::wireNameIn(kTrackDateStyleNames, style);
}

std::optional<TrackVideoOverlayWidgetType> trackVideoWidgetTypeNamed(std::string_view name) {
  return overlay_layouts::overlayWidgetTypeFromWireName(name);
}
std::optional<TrackVideoOverlayMetric> trackVideoMetricNamed(std::string_view name) {
  return overlay_layouts::overlayMetricFromWireName(name);
}
std::optional<TrackVideoTextAlignment> trackVideoAlignmentNamed(std::string_view name) {
  return overlay_layouts::enumFromWireName<TrackVideoTextAlignment>(kAlignmentNames, name);
}
std::optional<TrackVideoTrackDateStyle> trackVideoTrackDateStyleNamed(std::string_view name) {
  return overlay_layouts::enumFromWireName<TrackVideoTrackDateStyle>(kTrackDateStyleNames, name);
}

TrackVideoCameraOverlayFit parseTrackVideoCameraOverlayFit(const ChannelValue* value) {
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  return text != nullptr && *text == "contain" ? TrackVideoCameraOverlayFit::contain : TrackVideoCameraOverlayFit::cover;
}

TrackVideoMetricReadoutSizing parseTrackVideoMetricReadoutSizing(const ChannelValue* config) {
  return configTextIs(config, "sizing", "fitted") ? TrackVideoMetricReadoutSizing::fitted
                                                  : TrackVideoMetricReadoutSizing::scaled;
}

TrackVideoOverlayRevLightsShape parseTrackVideoRevLightsShape(const ChannelValue* config) {
  return configTextIs(config, "shape", "circle") ? TrackVideoOverlayRevLightsShape::circle
                                                 : TrackVideoOverlayRevLightsShape::rectangle;
}

TrackVideoOverlayHeartRateMode parseTrackVideoHeartRateMode(const ChannelValue* config) {
  return configTextIs(config, "mode", "mini") ? TrackVideoOverlayHeartRateMode::mini
                                              : TrackVideoOverlayHeartRateMode::full;
}

TrackVideoOverlayWidgetBackground TrackVideoOverlayWidgetBackground::parse(const ChannelValue* value) {
  TrackVideoOverlayWidgetBackground background;
  const ChannelMap* map = trackVideoDictionary(value);
  if (map == nullptr) return background;
  // The finite test has to come before the clamp: std::clamp hands a NaN back unchanged and would
  // turn an infinity into a bound. An opacity of 1.7 becomes 1.0, while a NaN leaves 0.74.
  if (const auto opacity = trackVideoDouble(map->find("opacity")); opacity && std::isfinite(*opacity)) {
    background.opacity = std::clamp(*opacity, 0.0, 1.0);
  }
  // Without a usable radius the fraction stays unset, which is distinct from a radius of 0; 0.8 is
  // cut to 0.5.
  if (const auto radius = trackVideoDouble(map->find("cornerRadius")); radius && std::isfinite(*radius)) {
    background.cornerRadiusFraction = std::clamp(*radius, 0.0, 0.5);
  }
  background.visible = trackVideoStrictBool(map->find("visible")).value_or(true);
  return background;
}

TrackVideoCameraOverlayConfig TrackVideoCameraOverlayConfig::parse(const ChannelValue* config) {
  TrackVideoCameraOverlayConfig camera;
  const ChannelMap* map = trackVideoDictionary(config);
  if (map == nullptr) return camera;
  // An empty id counts as absent, which keeps the default in place and sourceId non-empty.
  if (auto sourceId = trackVideoNonEmptyString(map->find("sourceId"))) camera.sourceId = std::move(*sourceId);
  // A fractional count is dropped, not truncated, so 1.5 gives 0 turns. Whole counts wrap: 5 gives
  // 1 and −1 gives 3.
  camera.rotationQuarterTurns = trackVideoQuarterTurns(integralNumber(map->find("rotationQuarterTurns")).value_or(0));
  camera.fit = parseTrackVideoCameraOverlayFit(map->find("fit"));
  camera.mirrorImage = trackVideoStrictBool(map->find("mirrorImage")).value_or(false);
  camera.zoomScale = trackVideoDouble(map->find("zoomScale")).value_or(1.0);
  camera.panX = trackVideoDouble(map->find("panX")).value_or(0.0);
  camera.panY = trackVideoDouble(map->find("panY")).value_or(0.0);
  return camera;
}

TrackVideoLapTimeLogConfig TrackVideoLapTimeLogConfig::parse(const ChannelValue* config) {
  TrackVideoLapTimeLogConfig log;
  const ChannelMap* map = trackVideoDictionary(config);
  if (map == nullptr) return log;
  // A real is truncated before the clamp: 3.9 gives 3 laps, 0 gives 1 and 9 gives 5. The clamp's
  // type is spelled out because the literal is an int and the limit an int64.
  if (const auto count = trackVideoInt(map->find("visibleLapCount"))) {
    log.visibleLapCount = std::clamp<std::int64_t>(*count, 1, kMaxVisibleLaps);
  }
  log.showTitle = trackVideoStrictBool(map->find("showTitle")).value_or(true);
  return log;
}

TrackVideoInputTelemetryConfig TrackVideoInputTelemetryConfig::parse(const ChannelValue* config) {
  return TrackVideoInputTelemetryConfig{
      trackVideoStrictBool(trackVideoField(trackVideoDictionary(config), "showGear")).value_or(true)};
}

TrackVideoTrackDateConfig TrackVideoTrackDateConfig::parse(const ChannelValue* config) {
  TrackVideoTrackDateConfig trackDate;
  if (configTextIs(config, "style", "pill")) trackDate.style = TrackVideoTrackDateStyle::pill;
  // Both alignment tests read the same key, so at most one matches; a missing or unknown name
  // leaves left.
  if (configTextIs(config, "align", "center")) trackDate.alignment = TrackVideoTextAlignment::center;
  if (configTextIs(config, "align", "right")) trackDate.alignment = TrackVideoTextAlignment::right;
  return trackDate;
}

TrackVideoIntroTitleConfig TrackVideoIntroTitleConfig::parse(const ChannelValue* config) {
  TrackVideoIntroTitleConfig intro;
  const auto seconds = trackVideoInt(trackVideoField(trackVideoDictionary(config), "durationSeconds"));
  // The range test sees the truncated value: 15.9 is taken as 15, while 0.5 becomes 0 and, like
  // 16, leaves the default of 5.
  if (seconds && *seconds >= kMinSeconds && *seconds <= kMaxSeconds) intro.durationSeconds = *seconds;
  return intro;
}

}  // namespace quorvane::exportkit
