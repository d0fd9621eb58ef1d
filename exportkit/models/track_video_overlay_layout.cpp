/*
 * Turns an overlay layout received as a channel value into typed widgets and answers two questions
 * about the result: drawing order and intro title duration. TrackVideoOverlayLayout::parse checks
 * the document's structure, then hands each list element to parseWidget, which gives a complete
 * widget or none; a refused widget is left out without failing the layout. Repeats of
 * single-instance kinds are dropped only after that, so a widget that did not read never takes the
 * place of one that does. Both queries work on the finished widget list and leave it unchanged.
 */
#include "exportkit/models/track_video_overlay_layout.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <numeric>

#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

constexpr std::int64_t kSchemaVersion = 1;

// Fits the box into the unit square: the origin is clamped first, then the size is cut to the room
// left beside and below it. With x = 0.75 and width = 0.5 the result is 0.75 and 0.25.
std::optional<TrackVideoOverlayWidgetBounds> parseBounds(const ChannelMap& widget) {
  const auto x = trackVideoDouble(widget.find("x"));
  const auto y = trackVideoDouble(widget.find("y"));
  const auto width = trackVideoDouble(widget.find("width"));
  const auto height = trackVideoDouble(widget.find("height"));
  if (!x || !y || !width || !height) return std::nullopt;
  // Must come before the clamping: a NaN origin would pass both std::clamp and the comparison with
  // 0 below, and a NaN width would come out of std::min as all the room that is left.
  if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*width) || !std::isfinite(*height)) return std::nullopt;
  const double left = std::clamp(*x, 0.0, 1.0);
  const double top = std::clamp(*y, 0.0, 1.0);
  const double clippedWidth = std::min(1.0 - left, *width);
  const double clippedHeight = std::min(1.0 - top, *height);
  // An origin at or beyond 1 leaves no room, so it ends here just like a zero or negative size.
  if (clippedWidth <= 0 || clippedHeight <= 0) return std::nullopt;
  return TrackVideoOverlayWidgetBounds{left, top, clippedWidth, clippedHeight};
}

// Known names in list order, each once; the default six when none is left.
std::vector<TrackVideoOverlayMetric> stripMetrics(const ChannelValue* config) {
  const ChannelValue* metrics = trackVideoField(trackVideoDictionary(config), "metrics");
  const ChannelList* list = metrics != nullptr ? metrics->asList() : nullptr;
  if (list == nullptr) return kDefaultStripMetrics;
  std::vector<TrackVideoOverlayMetric> taken;
  // Indexed by the enum's value, so every metric has to stay below kTrackVideoOverlayMetricCount;
  // std::bitset::test throws beyond its size. A repeat keeps its first place: A, B, A gives A, B.
  std::bitset<kTrackVideoOverlayMetricCount> seen;
  for (const ChannelValue& element : *list) {
    const std::string* name = element.asString();
    const auto metric = name != nullptr ? trackVideoMetricNamed(*name) : std::nullopt;
    if (!metric || seen.test(static_cast<std::size_t>(*metric))) continue;
    seen.set(static_cast<std::size_t>(*metric));
    taken.push_back(*metric);
  }
  return taken.empty() ? kDefaultStripMetrics : taken;
}

// Blank means only spaces and tabs (and other space separators); a line break is not blank here.
bool isBlankChannelId(const std::string& text) {
  // A byte offset that advances by the whole length of each separator, so it always stands at the
  // start of a character. Empty text skips the loop and counts as blank.
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ' || byte == '\t') {
      ++at;
      continue;
    }
    // U+00A0, U+1680, U+2000–U+200A, U+202F, U+205F, U+3000 in UTF-8.
    const std::string_view rest(text.data() + at, text.size() - at);
    // substr shortens to what is left, so a sequence cut off at the end of the text compares
    // unequal instead of being read past its end.
    auto startsWith = [&rest](std::string_view prefix) { return rest.substr(0, prefix.size()) == prefix; };
    if (startsWith("\xC2\xA0")) {
      at += 2;
    } else if (startsWith("\xE1\x9A\x80") || startsWith("\xE2\x80\xAF") || startsWith("\xE2\x81\x9F") ||
               startsWith("\xE3\x80\x80")) {
      at += 3;
    } else if (rest.size() >= 3 && startsWith("\xE2\x80") && static_cast<unsigned char>(rest[2]) >= 0x80 &&
               static_cast<unsigned char>(rest[2]) <= 0x8A) {
      // Only the third byte varies in U+2000–U+200A. U+200B ends in 0x8B, so it falls through and
      // counts as text.
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> metricValueChannelId(const ChannelValue* config) {
  auto channelId = trackVideoString(trackVideoField(trackVideoDictionary(config), "channelId"));
  if (!channelId || isBlankChannelId(*channelId)) return std::nullopt;
  return channelId;
}

// Strict about type and placement, where a failure refuses the whole widget; lenient about
// settings, where a default steps in.
std::optional<TrackVideoOverlayWidget> parseWidget(const ChannelValue& element) {
  const ChannelMap* map = element.asMap();
  if (map == nullptr) return std::nullopt;
  const ChannelValue* typeValue = map->find("type");
  const std::string* typeName = typeValue != nullptr ? typeValue->asString() : nullptr;
  const auto type = typeName != nullptr ? trackVideoWidgetTypeNamed(*typeName) : std::nullopt;
  if (!type) return std::nullopt;

  TrackVideoOverlayWidget widget;
  widget.type = *type;
  // Placement is all or nothing. No key leaves bounds empty and the painter chooses the place; one
  // to three keys refuse the widget, and so do four keys whose values give no usable box.
  const int placementKeys = static_cast<int>(map->contains("x")) + static_cast<int>(map->contains("y")) +
                            static_cast<int>(map->contains("width")) + static_cast<int>(map->contains("height"));
  if (placementKeys == 4) {
    widget.bounds = parseBounds(*map);
    if (!widget.bounds) return std::nullopt;
  } else if (placementKeys != 0) {
    return std::nullopt;
  }

  const ChannelValue* config = map->find("config");
  if (*type == TrackVideoOverlayWidgetType::metricValue) {
    const ChannelValue* metric = trackVideoField(trackVideoDictionary(config), "metric");
    const std::string* metricName = metric != nullptr ? metric->asString() : nullptr;
    // The fallback applies to the whole conditional, so a missing name and an unknown one both
    // give speed. The list then holds exactly one metric in place of the default strip.
    widget.metrics = {(metricName != nullptr ? trackVideoMetricNamed(*metricName) : std::nullopt)
                          .value_or(TrackVideoOverlayMetric::speed)};
  } else if (*type == TrackVideoOverlayWidgetType::metricStrip) {
    widget.metrics = stripMetrics(config);
  }
  widget.visible = trackVideoStrictBool(map->find("visible")).value_or(true);
  widget.showLabel = trackVideoStrictBool(map->find("showLabel")).value_or(true);
  widget.zIndex = trackVideoInt(map->find("zIndex")).value_or(0);
  widget.background = TrackVideoOverlayWidgetBackground::parse(map->find("background"));

  // Each kind reads only its own settings. Stray config entries for another kind therefore cannot
  // make two otherwise equal widgets compare unequal.
  switch (*type) {
    case TrackVideoOverlayWidgetType::metricValue:
      widget.metricValueChannelId = metricValueChannelId(config);
      widget.metricReadoutSizing = parseTrackVideoMetricReadoutSizing(config);
      break;
    case TrackVideoOverlayWidgetType::inputTelemetry:
      widget.inputTelemetryConfig = TrackVideoInputTelemetryConfig::parse(config);
      break;
    case TrackVideoOverlayWidgetType::heartRateGraph:
      widget.heartRateMode = parseTrackVideoHeartRateMode(config);
      break;
    case TrackVideoOverlayWidgetType::lapTimeLog:
      widget.lapTimeLogConfig = TrackVideoLapTimeLogConfig::parse(config);
      break;
    case TrackVideoOverlayWidgetType::revLights:
      widget.revLightsShape = parseTrackVideoRevLightsShape(config);
      break;
    case TrackVideoOverlayWidgetType::camera:
      widget.cameraConfig = TrackVideoCameraOverlayConfig::parse(config);
      break;
    case TrackVideoOverlayWidgetType::trackDate:
      widget.trackDateConfig = TrackVideoTrackDateConfig::parse(config);
      break;
    case TrackVideoOverlayWidgetType::introTitle:
      widget.introTitleConfig = TrackVideoIntroTitleConfig::parse(config);
      break;
    default:
      // The sector benchmark stays the session best; the other kinds take nothing from their config.
      break;
  }
  return widget;
}

}  // namespace

std::optional<TrackVideoOverlayLayout> TrackVideoOverlayLayout::parse(const ChannelValue* value) {
  const ChannelMap* map = trackVideoDictionary(value);
  if (map == nullptr) return std::nullopt;
  // A version that does not read is an empty optional, which never equals a number, so it is
  // refused here without a check of its own.
  if (trackVideoInt(map->find("schemaVersion")) != kSchemaVersion) return std::nullopt;
  const ChannelValue* widgetsValue = map->find("widgets");
  const ChannelList* list = widgetsValue != nullptr ? widgetsValue->asList() : nullptr;
  if (list == nullptr) return std::nullopt;

  TrackVideoOverlayLayout layout;
  std::bitset<kTrackVideoOverlayWidgetTypeCount> kindsTaken;
  for (const ChannelValue& element : *list) {
    auto widget = parseWidget(element);
    if (!widget) continue;
    const auto kind = static_cast<std::size_t>(widget->type);
    if (!allowsSeveralPerLayout(widget->type)) {
      // The first readable widget of such a kind wins even when it is hidden; a later visible one
      // is still dropped.
      if (kindsTaken.test(kind)) continue;
      kindsTaken.set(kind);
    }
    layout.widgets.push_back(std::move(*widget));
  }
  // Nothing from here on can refuse the layout: camera values that do not read become no
  // mirroring, no rotation, scale 1 and no pan.
  layout.id = trackVideoString(map->find("id")).value_or("");
  layout.mainCameraMirrorImage = trackVideoStrictBool(map->find("mainCameraMirrorImage")).value_or(false);
  layout.mainCameraRotationQuarterTurns =
      trackVideoQuarterTurns(trackVideoInt(map->find("mainCameraRotationQuarterTurns")).value_or(0));
  layout.mainCameraZoomScale = trackVideoDouble(map->find("mainCameraZoomScale")).value_or(1.0);
  layout.mainCameraPanX = trackVideoDouble(map->find("mainCameraPanX")).value_or(0.0);
  layout.mainCameraPanY = trackVideoDouble(map->find("mainCameraPanY")).value_or(0.0);
  return layout;
}

// Sorts pointers so that whole widgets are not moved about, then copies them, which keeps the
// result independent of the layout. The sort has to be stable to keep document order among equals:
// zIndex 2, 0, 2 gives the second, first and third widget.
std::vector<TrackVideoOverlayWidget> TrackVideoOverlayLayout::visibleWidgetsInZOrder() const {
  std::vector<const TrackVideoOverlayWidget*> visible;
  for (const auto& widget : widgets) {
    if (widget.visible) visible.push_back(&widget);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const auto* a, const auto* b) { return a->zIndex < b->zIndex; });
  std::vector<TrackVideoOverlayWidget> ordered;
  ordered.reserve(visible.size());
  for (const auto* widget : visible) ordered.push_back(*widget);
  return ordered;
}

std::optional<std::int64_t> TrackVideoOverlayLayout::visibleIntroTitleDurationMs() const {
  for (const auto& widget : widgets) {
    if (!widget.visible || widget.type != TrackVideoOverlayWidgetType::introTitle) continue;
    // Clamping before the multiplication keeps the product between 1000 and 15000, whatever number
    // was sent: 40 s gives 15000.
    return std::clamp(widget.introTitleConfig.durationSeconds, TrackVideoIntroTitleConfig::kMinSeconds,
                      TrackVideoIntroTitleConfig::kMaxSeconds) *
           1000;
  }
  return std::nullopt;
}

}  // namespace quorvane::exportkit
