/*
 * Converts layout libraries, their presets and the presets' widgets to and from JSON. Reading is
 * forgiving: an unusable setting falls back to its default, an unusable preset is skipped, and a
 * widget object that cannot be decoded is kept as it stands and written back later. Writing
 * follows the same levels and leaves out many settings that equal their default. Entries a widget
 * or its config holds beyond the known ones travel in `extraFields` and `extraConfig`, and the
 * encoder lays the known ones over them. The text functions only limit and parse the input; their
 * result still has to go through a decoder.
 */
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "core/platform/json/json_text.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::overlay_layouts {

namespace {

// Times beyond about ±273,000 years cannot be represented; they read as absent.
constexpr std::int64_t kMaxRepresentableMs = 8'640'000'000'000'000;

// An int: any number truncated toward zero. Non-finite numbers and numbers beyond 64 bits are absent rather
// than an undefined conversion.
std::optional<std::int64_t> readInt(const Json& value) {
  if (value.is_number_integer()) return jsonInteger(value);
  if (!value.is_number_float()) return std::nullopt;
  // The two limits differ on purpose of range: -2^63 itself fits in 64 bits and is accepted, +2^63
  // is not. In between, 2.9 gives 2 and -2.9 gives -2.
  const double d = value.get<double>();
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

// Milliseconds, with both limits themselves still accepted.
std::optional<std::int64_t> readTime(const Json& value) {
  const auto ms = readInt(value);
  if (!ms || *ms > kMaxRepresentableMs || *ms < -kMaxRepresentableMs) return std::nullopt;
  return ms;
}

const Json& member(const Json& object, std::string_view key) { return jsonMemberOrNull(object, key); }

std::optional<double> readDouble(const Json& object, std::string_view key) {
  return jsonFiniteNumber(member(object, key));
}

bool readBool(const Json& object, std::string_view key, bool fallback) {
  return jsonBool(member(object, key)).value_or(fallback);
}

std::optional<std::string> readNonEmptyText(const Json& object, std::string_view key) {
  return jsonNonEmptyText(member(object, key));
}

template <typename E, std::size_t N>
E readEnum(const Json& object, std::string_view key, const std::array<std::string_view, N>& names, E fallback) {
  // A missing key, a value that is not text and an unknown name all end in the same fallback.
  const std::string* text = jsonText(member(object, key));
  if (text == nullptr) return fallback;
  return enumFromWireName<E>(names, *text).value_or(fallback);
}

// The entries of an object whose keys are not among `known`, in their order; null when there are none.
Json entriesExcept(const Json& object, std::initializer_list<std::string_view> known) {
  // Stays null until the first entry is kept, so a widget without foreign entries carries no empty
  // object; startWith turns the null back into an object for writing.
  Json kept;
  if (!object.is_object()) return kept;
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    if (kept.is_null()) kept = Json::object();
    kept[key] = value;
  }
  return kept;
}

// Kept entries first; a written key replaces a kept one of the same name.
Json startWith(const Json& kept) { return kept.is_object() ? kept : Json::object(); }

// ----- widget reading

// A box's extent clamped to the rest of the frame after its start. 1 − start is itself rounded (1 − 0.8 is
// 0.19999999999999996), so an extent that overshoots it only by that rounding is kept as written: a box that
// ends exactly at the frame's edge must read back unchanged.
double clampExtent(double extent, double start) {
  constexpr double kRoundingSlack = 1e-12;
  const double rest = 1.0 - start;
  // With start 0.8 and extent 0.2 the overshoot is under 1e-16, so 0.2 is returned untouched. An
  // extent of 0.5 at the same start is cut to the rest of the frame.
  if (extent > rest && extent - rest <= kRoundingSlack) return extent;
  return std::clamp(extent, 0.0, rest);
}

// Three outcomes: no box key at all means the formula placement, four usable numbers mean a box,
// and anything between gives none, which makes decodeWidget refuse the widget.
std::optional<OverlayWidgetPlacement> readPlacement(const Json& object) {
  constexpr std::array<std::string_view, 4> keys = {"x", "y", "width", "height"};
  std::array<std::optional<double>, 4> values;
  bool anyPresent = false;
  bool allUsable = true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Presence is tracked apart from usability: an `x` holding text is present but unusable, so
    // the widget is refused instead of quietly getting the formula placement.
    anyPresent = anyPresent || jsonMember(object, keys[i]) != nullptr;
    values[i] = readDouble(object, keys[i]);
    allUsable = allUsable && values[i].has_value();
  }
  if (!anyPresent) return OverlayFormulaPlacement{};
  if (!allUsable) return std::nullopt;
  // The start is clamped first because the extents are measured from the clamped value: x = -0.2
  // with width 0.5 becomes a box from 0 to 0.5, not to 0.3.
  const double x = std::clamp(*values[0], 0.0, 1.0);
  const double y = std::clamp(*values[1], 0.0, 1.0);
  const double width = clampExtent(*values[2], x);
  const double height = clampExtent(*values[3], y);
  // Clamping can leave nothing: x = 1 with width 0.5 has its width cut to 0, and a negative width
  // also ends at 0.
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  return OverlayBoundsPlacement{x, y, width, height};
}

OverlayWidgetBackground readBackground(const Json& value) {
  OverlayWidgetBackground background;
  if (!value.is_object()) return background;
  background.visible = readBool(value, "visible", true);
  background.opacity = std::clamp(readDouble(value, "opacity").value_or(OverlayWidgetBackground::kDefaultOpacity),
                                  0.0, 1.0);
  // Set only when a number was given, so "no radius of its own" stays distinct from a radius of 0
  // and is not written back.
  if (auto radius = readDouble(value, "cornerRadius")) background.cornerRadius = std::clamp(*radius, 0.0, 0.5);
  return background;
}

// Shared by the track-date and intro-title widgets, whose configs use the same five keys. The
// defaults here and in writeTrackDateFlags must stay equal, since a value equal to its default is
// not written.
void readTrackDateFlags(const Json& config, bool& showLayoutName, bool& showCar, bool& showDate,
                        bool& showDayOfWeek, OverlayTrackTimeMode& timeMode) {
  showLayoutName = readBool(config, "showLayout", true);
  showCar = readBool(config, "showCar", false);
  showDate = readBool(config, "showDate", true);
  showDayOfWeek = readBool(config, "showDayOfWeek", true);
  timeMode = readEnum(config, "timeMode", kOverlayTrackTimeModeNames, OverlayTrackTimeMode::startTime);
}

// Reads the settings of the widget's own kind and returns the config entries it does not recognise.
Json readKindSettings(SessionVideoLayoutWidget& w, const Json& config) {
  using T = OverlayWidgetType;
  // Each case must list every key encodeConfig can write for that kind. A key left out of the list
  // would also land in `extraConfig`; once the setting went back to its default the encoder would
  // skip it, and the old kept value would come back on the next read.
  switch (w.type) {
    case T::metricStrip: {
      std::vector<OverlayMetric> metrics;
      // The written order is kept; entries that are not text, unknown names and repeats are
      // skipped.
      if (const Json& list = member(config, "metrics"); list.is_array()) {
        for (const auto& item : list) {
          const std::string* name = jsonText(item);
          if (name == nullptr) continue;
          const auto metric = overlayMetricFromWireName(*name);
          if (metric && std::find(metrics.begin(), metrics.end(), *metric) == metrics.end()) metrics.push_back(*metric);
        }
      }
      // If nothing usable was found, the widget keeps the metrics it was constructed with.
      if (!metrics.empty()) w.metrics = std::move(metrics);
      return entriesExcept(config, {"metrics"});
    }
    case T::metricValue: {
      w.metric = readEnum(config, "metric", kOverlayMetricNames, OverlayMetric::speed);
      // A blank id counts as absent, but an accepted one is stored with its surrounding spaces, as
      // the trimming is only for the test.
      if (const std::string* channel = jsonText(member(config, "channelId"));
          channel != nullptr && !trimAsciiWhitespace(*channel).empty()) {
        w.channelId = *channel;
      }
      const std::string* sizing = jsonText(member(config, "sizing"));
      w.metricReadoutSizing =
          sizing != nullptr && *sizing == "fitted" ? MetricReadoutSizing::fitted : MetricReadoutSizing::scaled;
      return entriesExcept(config, {"metric", "channelId", "sizing"});
    }
    case T::lapTimeLog: {
      // Clamped as 64 bits before narrowing, so a huge number cannot wrap: 0 gives 1, 9 gives 5
      // and a missing count gives 5.
      w.lapTimeLogConfig.visibleLapCount =
          static_cast<int>(std::clamp<std::int64_t>(readInt(member(config, "visibleLapCount")).value_or(5), 1, 5));
      w.lapTimeLogConfig.showTitle = readBool(config, "showTitle", true);
      return entriesExcept(config, {"visibleLapCount", "showTitle"});
    }
    case T::revLights:
      w.revLightsConfig.shape = readEnum(config, "shape", kRevLightsLedShapeNames, RevLightsLedShape::rectangle);
      return entriesExcept(config, {"shape"});
    case T::heartRateGraph:
      w.heartRateConfig.mode = readEnum(config, "mode", kHeartRateOverlayModeNames, HeartRateOverlayMode::full);
      return entriesExcept(config, {"mode"});
    case T::inputTelemetry:
      w.inputTelemetryConfig.showGear = readBool(config, "showGear", true);
      return entriesExcept(config, {"showGear"});
    // No setting is read from `benchmark`. Listing it keeps it out of `extraConfig`, so it is gone
    // after the next write.
    case T::sectorStatus:
      return entriesExcept(config, {"benchmark"});
    case T::camera: {
      auto& c = w.cameraConfig;
      c.sourceId = readNonEmptyText(config, "sourceId").value_or(std::string(CameraOverlayConfig::kDefaultSourceId));
      c.fit = readEnum(config, "fit", kCameraOverlayFitNames, CameraOverlayFit::cover);
      c.mirrorImage = readBool(config, "mirrorImage", false);
      // Only a number written as an integer counts: 1.0 is no rotation.
      c.rotationQuarterTurns = static_cast<int>(jsonInteger(member(config, "rotationQuarterTurns")).value_or(0) & 3);
      // Zoom and pan are taken as read, with no range applied here; encodeConfig writes
      // effectiveZoomScale() rather than the raw zoom.
      c.zoomScale = readDouble(config, "zoomScale").value_or(1.0);
      c.panX = readDouble(config, "panX").value_or(0.0);
      c.panY = readDouble(config, "panY").value_or(0.0);
      const std::string* aspect = jsonText(member(config, "aspectMode"));
      c.aspectMode = cameraBoxAspectFromWireName(aspect ? std::optional<std::string_view>(*aspect) : std::nullopt);
      return entriesExcept(config, {"sourceId", "fit", "mirrorImage", "rotationQuarterTurns", "zoomScale", "panX",
                                    "panY", "aspectMode"});
    }
    case T::trackDate: {
      auto& c = w.trackDateConfig;
      c.style = readEnum(config, "style", kTrackDateOverlayStyleNames, TrackDateOverlayStyle::card);
      readTrackDateFlags(config, c.showLayoutName, c.showCar, c.showDate, c.showDayOfWeek, c.timeMode);
      c.alignment = readEnum(config, "align", kOverlayTextAlignmentNames, OverlayTextAlignment::left);
      return entriesExcept(config,
                           {"style", "showLayout", "showCar", "showDate", "showDayOfWeek", "timeMode", "align"});
    }
    case T::introTitle: {
      auto& c = w.introTitleConfig;
      readTrackDateFlags(config, c.showLayoutName, c.showCar, c.showDate, c.showDayOfWeek, c.timeMode);
      // Out of range means the default, not the nearest limit as with the lap count: 20 gives the
      // default, not 15. A fraction is truncated first, so 15.9 counts as 15 and 0.5 as 0, which
      // is refused.
      const auto seconds = readInt(member(config, "durationSeconds"));
      c.durationSeconds = seconds && *seconds >= 1 && *seconds <= 15 ? static_cast<int>(*seconds)
                                                                      : IntroTitleOverlayConfig::kDefaultDurationSeconds;
      return entriesExcept(config, {"showLayout", "showCar", "showDate", "showDayOfWeek", "timeMode",
                                    "durationSeconds"});
    }
    default:
      break;
  }
  // Kinds without settings of their own keep their whole config, so it survives a read and a
  // write.
  return entriesExcept(config, {});
}

// None means not an object, no known type, or an unusable box. Nothing else refuses a widget; the
// remaining fields all have defaults.
std::optional<SessionVideoLayoutWidget> decodeWidget(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const std::string* typeName = jsonText(member(object, "type"));
  if (typeName == nullptr) return std::nullopt;
  const auto type = overlayWidgetTypeFromWireName(*typeName);
  if (!type) return std::nullopt;
  auto placement = readPlacement(object);
  if (!placement) return std::nullopt;
  SessionVideoLayoutWidget widget;
  widget.type = *type;
  widget.placement = *placement;
  // The same names encodeWidget writes. A known field missing from this list would be kept as
  // foreign and could reappear after its value had gone back to the default.
  widget.extraFields = entriesExcept(
      object, {"type", "x", "y", "width", "height", "visible", "showLabel", "zIndex", "background", "config"});
  const Json& config = member(object, "config");
  // A missing or malformed config is read as an empty object, so the kind's reader still runs and
  // applies its defaults.
  widget.extraConfig = readKindSettings(widget, config.is_object() ? config : Json::object());
  widget.visible = readBool(object, "visible", true);
  widget.showLabel = readBool(object, "showLabel", true);
  widget.zIndex = readInt(member(object, "zIndex")).value_or(0);
  widget.background = readBackground(member(object, "background"));
  return widget;
}

// ----- widget writing

template <typename E, std::size_t N>
void writeIfNot(Json& out, std::string_view key, E value, E fallback, const std::array<std::string_view, N>& names) {
  // Leaving the key out loses nothing only while `fallback` is the one the matching readEnum call
  // uses. Changing a default on one side alone would change the meaning of layouts already saved.
  if (value != fallback) out[std::string(key)] = wireNameIn(names, value);
}

void writeFlagIf(Json& out, std::string_view key, bool value, bool fallback) {
  if (value != fallback) out[std::string(key)] = value;
}

void writeTrackDateFlags(Json& out, bool showLayoutName, bool showCar, bool showDate, bool showDayOfWeek,
                         OverlayTrackTimeMode timeMode) {
  // `showCar` is the one flag that is off by default, so it is written when true, the others when
  // false.
  writeFlagIf(out, "showLayout", showLayoutName, true);
  writeFlagIf(out, "showCar", showCar, false);
  writeFlagIf(out, "showDate", showDate, true);
  writeFlagIf(out, "showDayOfWeek", showDayOfWeek, true);
  writeIfNot(out, "timeMode", timeMode, OverlayTrackTimeMode::startTime, kOverlayTrackTimeModeNames);
}

Json encodeConfig(const SessionVideoLayoutWidget& w) {
  // Kept entries go in first so that the widget's current settings win over a kept entry of the
  // same name.
  Json out = startWith(w.extraConfig);
  using T = OverlayWidgetType;
  switch (w.type) {
    case T::metricStrip: {
      Json names = Json::array();
      for (auto metric : w.metrics) names.push_back(wireName(metric));
      out["metrics"] = std::move(names);
      break;
    }
    case T::metricValue:
      out["metric"] = wireName(w.metric);
      if (w.channelId) out["channelId"] = *w.channelId;
      if (w.metricReadoutSizing == MetricReadoutSizing::fitted) out["sizing"] = "fitted";
      break;
    case T::lapTimeLog:
      if (w.lapTimeLogConfig.visibleLapCount != 5) out["visibleLapCount"] = w.lapTimeLogConfig.visibleLapCount;
      writeFlagIf(out, "showTitle", w.lapTimeLogConfig.showTitle, true);
      break;
    case T::revLights:
      writeIfNot(out, "shape", w.revLightsConfig.shape, RevLightsLedShape::rectangle, kRevLightsLedShapeNames);
      break;
    case T::heartRateGraph:
      writeIfNot(out, "mode", w.heartRateConfig.mode, HeartRateOverlayMode::full, kHeartRateOverlayModeNames);
      break;
    case T::inputTelemetry:
      writeFlagIf(out, "showGear", w.inputTelemetryConfig.showGear, true);
      break;
    case T::camera: {
      const auto& c = w.cameraConfig;
      out["sourceId"] = c.sourceId;
      out["fit"] = wireName(c.fit);
      if (c.mirrorImage) out["mirrorImage"] = true;
      // Masked like the reader's value: 5 is written as 1, while 4 is a full turn and is not
      // written.
      if ((c.rotationQuarterTurns & 3) != 0) out["rotationQuarterTurns"] = c.rotationQuarterTurns & 3;
      // The three framing values are written together or not at all, so a saved pan has its zoom
      // beside it.
      if (c.hasFraming()) {
        out["zoomScale"] = c.effectiveZoomScale();
        out["panX"] = c.panX;
        out["panY"] = c.panY;
      }
      writeIfNot(out, "aspectMode", c.aspectMode, CameraBoxAspect::free, kCameraBoxAspectNames);
      break;
    }
    case T::trackDate: {
      const auto& c = w.trackDateConfig;
      writeIfNot(out, "style", c.style, TrackDateOverlayStyle::card, kTrackDateOverlayStyleNames);
      writeTrackDateFlags(out, c.showLayoutName, c.showCar, c.showDate, c.showDayOfWeek, c.timeMode);
      writeIfNot(out, "align", c.alignment, OverlayTextAlignment::left, kOverlayTextAlignmentNames);
      break;
    }
    case T::introTitle: {
      const auto& c = w.introTitleConfig;
      writeTrackDateFlags(out, c.showLayoutName, c.showCar, c.showDate, c.showDayOfWeek, c.timeMode);
      if (c.durationSeconds != IntroTitleOverlayConfig::kDefaultDurationSeconds) {
        out["durationSeconds"] = c.durationSeconds;
      }
      break;
    }
    default:
      break;
  }
  return out;
}

Json encodeWidget(const SessionVideoLayoutWidget& w) {
  Json out = startWith(w.extraFields);
  out["type"] = wireName(w.type);
  // All four keys or none: without them the widget reads back with the formula placement, and a
  // partial box would be refused by readPlacement.
  if (const auto* bounds = boundsOf(w.placement)) {
    out["x"] = bounds->x;
    out["y"] = bounds->y;
    out["width"] = bounds->width;
    out["height"] = bounds->height;
  }
  out["visible"] = w.visible;
  if (!w.showLabel) out["showLabel"] = false;
  out["zIndex"] = w.zIndex;
  // One changed background value is enough to write both `visible` and `opacity`; a default
  // background is left out, and the reader rebuilds it from the missing key.
  if (!w.background.isDefault()) {
    Json background = Json::object();
    background["visible"] = w.background.visible;
    background["opacity"] = w.background.opacity;
    if (w.background.cornerRadius) background["cornerRadius"] = *w.background.cornerRadius;
    out["background"] = std::move(background);
  }
  Json config = encodeConfig(w);
  if (!config.empty()) out["config"] = std::move(config);
  return out;
}

bool isVersion(const Json& object, int version) {
  // Read as a truncated number, so 2.0 passes for 2; a missing version matches nothing.
  const auto schema = readInt(member(object, "schemaVersion"));
  return schema && *schema == version;
}

}  // namespace

Json encodeVideoLayoutDocument(const SessionVideoLayoutDocument& d) {
  Json out = Json::object();
  out["schemaVersion"] = kVideoLayoutDocumentSchemaVersion;
  out["id"] = d.id;
  out["name"] = d.name;
  out["updatedAt"] = d.updatedAt;
  if (d.orientation == VideoOverlayLayoutOrientation::portrait) out["orientation"] = wireName(d.orientation);
  if (d.mainCameraSourceId != SessionVideoLayoutDocument::kDefaultMainCameraSourceId) {
    out["mainCameraSourceId"] = d.mainCameraSourceId;
  }
  if (d.mainCameraMirrorImage) out["mainCameraMirrorImage"] = true;
  if (d.mainCameraQuarterTurns() != 0) out["mainCameraRotationQuarterTurns"] = d.mainCameraQuarterTurns();
  if (d.mainCameraZoomScale != 1.0) out["mainCameraZoomScale"] = d.mainCameraZoomScale;
  if (d.mainCameraPanX != 0.0) out["mainCameraPanX"] = d.mainCameraPanX;
  if (d.mainCameraPanY != 0.0) out["mainCameraPanY"] = d.mainCameraPanY;
  Json widgets = Json::array();
  for (const auto& widget : d.widgets) widgets.push_back(encodeWidget(widget));
  // Undecoded widgets go after the decoded ones, so their place in the list can change: known,
  // unknown, known is written as known, known, unknown. Their content stays untouched.
  for (const auto& kept : d.undecodedWidgets) widgets.push_back(kept);
  out["widgets"] = std::move(widgets);
  return out;
}

SessionVideoLayoutDocumentPtr decodeVideoLayoutDocument(const Json& value) {
  // Only the current document version is accepted, while the library reader also takes an older
  // library version. Null makes the library reader skip this one preset and go on with the rest.
  if (!value.is_object() || !isVersion(value, kVideoLayoutDocumentSchemaVersion)) return nullptr;
  auto id = readNonEmptyText(value, "id");
  const Json& widgets = member(value, "widgets");
  // Version, `id` and a `widgets` array are all that a preset must have; everything after this has
  // a fallback.
  if (!id || !widgets.is_array()) return nullptr;

  auto d = std::make_shared<SessionVideoLayoutDocument>();
  d->id = std::move(*id);
  if (const std::string* name = jsonText(member(value, "name"))) d->name = *name;
  // A missing or unrepresentable time becomes 0, the Unix epoch.
  d->updatedAt = readTime(member(value, "updatedAt")).value_or(0);
  d->orientation =
      readEnum(value, "orientation", kVideoOverlayLayoutOrientationNames, VideoOverlayLayoutOrientation::landscape);
  d->mainCameraSourceId = readNonEmptyText(value, "mainCameraSourceId")
                              .value_or(std::string(SessionVideoLayoutDocument::kDefaultMainCameraSourceId));
  d->mainCameraMirrorImage = readBool(value, "mainCameraMirrorImage", false);
  // Unlike the camera widget's rotation, 1.0 counts here because readInt truncates. The mask
  // brings any number into 0 to 3: 5 gives 1 and -1 gives 3.
  d->mainCameraRotationQuarterTurns =
      static_cast<int>(readInt(member(value, "mainCameraRotationQuarterTurns")).value_or(0) & 3);
  d->mainCameraZoomScale = readDouble(value, "mainCameraZoomScale").value_or(1.0);
  d->mainCameraPanX = readDouble(value, "mainCameraPanX").value_or(0.0);
  d->mainCameraPanY = readDouble(value, "mainCameraPanY").value_or(0.0);

  std::set<OverlayWidgetType> singleKindsTaken;
  for (const auto& element : widgets) {
    auto widget = decodeWidget(element);
    if (!widget) {
      // Only objects are worth keeping; a stray number, text or null in the list is dropped. A
      // kept object is tried again whenever the preset is next decoded.
      if (element.is_object()) d->undecodedWidgets.push_back(element);
      continue;
    }
    // A second widget of a single-instance kind is dropped, not kept.
    if (!allowsSeveralPerLayout(widget->type) && !singleKindsTaken.insert(widget->type).second) continue;
    d->widgets.push_back(std::move(*widget));
  }
  return d;
}

Json encodeVideoLayoutLibrary(const SessionVideoLayoutLibrary& library) {
  Json out = Json::object();
  out["schemaVersion"] = kVideoLayoutLibrarySchemaVersion;
  out["updatedAt"] = library.updatedAt;
  // Older readers know only one default: they get the landscape one.
  out["activeLayoutId"] = jsonOrNull(library.landscapeLayoutId);
  out["landscapeLayoutId"] = jsonOrNull(library.landscapeLayoutId);
  out["portraitLayoutId"] = jsonOrNull(library.portraitLayoutId);
  Json presets = Json::array();
  // Each preset pointer is dereferenced, so a library must not hold a null one; the decoder below
  // adds only non-null presets.
  for (const auto& preset : library.presets) presets.push_back(encodeVideoLayoutDocument(*preset));
  out["presets"] = std::move(presets);
  return out;
}

SessionVideoLayoutLibraryPtr decodeVideoLayoutLibrary(const Json& value) {
  if (!value.is_object()) return nullptr;
  const auto schema = readInt(member(value, "schemaVersion"));
  const Json& presets = member(value, "presets");
  // An unknown version or a missing preset list makes the whole library unreadable, whereas a
  // single bad preset below costs only itself.
  if (!schema || (*schema != 1 && *schema != 2) || !presets.is_array()) return nullptr;

  auto library = std::make_shared<SessionVideoLayoutLibrary>();
  library->updatedAt = readTime(member(value, "updatedAt")).value_or(0);
  // Version 1 had one default for both orientations, so `activeLayoutId` "a" gives "a" for
  // landscape and portrait. From version 2 on that key is written but not read.
  if (*schema == 1) {
    library->landscapeLayoutId = readNonEmptyText(value, "activeLayoutId");
    library->portraitLayoutId = library->landscapeLayoutId;
  } else {
    library->landscapeLayoutId = readNonEmptyText(value, "landscapeLayoutId");
    library->portraitLayoutId = readNonEmptyText(value, "portraitLayoutId");
  }
  std::set<std::string> ids;
  for (const auto& element : presets) {
    auto document = decodeVideoLayoutDocument(element);
    // The first preset with an id wins and later ones are dropped. The id is recorded only after a
    // successful decode, so a broken preset does not block a usable one with the same id.
    if (document && ids.insert(document->id).second) library->presets.push_back(std::move(document));
  }
  return library;
}

std::optional<Json> parseVideoLayoutDocumentText(std::string_view text) {
  // The size is checked before parsing, so oversized text costs no parsing work; text of exactly
  // the limit is accepted.
  if (text.size() > kMaxVideoLayoutDocumentTextBytes) return std::nullopt;
  return parseJsonText(text, kMaxVideoLayoutJsonDepth);
}

std::optional<Json> parseVideoLayoutLibraryText(std::string_view text) {
  // Libraries have a size limit of their own but share the nesting limit with single documents.
  if (text.size() > kMaxVideoLayoutLibraryTextBytes) return std::nullopt;
  return parseJsonText(text, kMaxVideoLayoutJsonDepth);
}

}  // namespace quorvane::overlay_layouts
