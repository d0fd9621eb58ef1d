/*
 * Turns loosely typed QVariant maps into stage windows and placements. Types are tested before
 * values are converted, because QVariant would otherwise turn a string such as "12" into a number.
 * Numbers pass through integerOf or floatOf, which both rely on isStageNumber; a bad required
 * field yields nullopt, while an optional one takes its default. No state is kept between calls.
 */
#include "exportkit/stage/track_composited_stage_window.h"

#include <cmath>

namespace quorvane::exportkit {
// A missing map key arrives as an invalid QVariant and falls to the default case, so absent and
// wrongly typed values are treated alike.
bool isStageNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return true;
    default: return false;
  }
}

namespace {

bool isFloating(const QVariant& value) {
  return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// The integer part of a number, a fraction dropped toward zero; none for anything else or a float out of range.
std::optional<std::int64_t> integerOf(const QVariant& value) {
  if (!isStageNumber(value)) return std::nullopt;
  if (isFloating(value)) {
    const double number = value.toDouble();
    // The limit lies just below 2^63, about 9.223e18, since casting a larger double to int64 is
    // undefined. NaN needs the isfinite test, as it passes the comparison.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(number));
  }
  return value.toLongLong();
}

// NaN and infinity pass through here, unlike in integerOf, so callers that need a range must test
// for it.
std::optional<double> floatOf(const QVariant& value) {
  if (!isStageNumber(value)) return std::nullopt;
  return value.toDouble();
}

// The fallback covers a missing key and a value of the wrong type, but not a NaN.
double floatOr(const QVariantMap& map, const char* key, double fallback) {
  return floatOf(map.value(key)).value_or(fallback);
}

}  // namespace

std::optional<TrackCompositedStageWindow> TrackCompositedStageWindow::parse(const QVariantMap& map) {
  const QVariant path = map.value("path");
  if (path.typeId() != QMetaType::QString || path.toString().isEmpty()) return std::nullopt;
  const auto readStart = integerOf(map.value("readStartMs"));
  if (!readStart) return std::nullopt;
  const auto readEnd = integerOf(map.value("readEndMs"));
  if (!readEnd) return std::nullopt;
  const auto compositionStart = integerOf(map.value("compositionStartMs"));
  if (!compositionStart) return std::nullopt;
  // The comparison works on truncated values: 1.2 to 1.9 becomes 1 to 1 and is refused as empty,
  // while a start of -0.5 becomes 0 and is accepted.
  if (!(*readStart < *readEnd) || *readStart < 0 || *compositionStart < 0) return std::nullopt;
  return TrackCompositedStageWindow{path.toString().toStdString(), *readStart, *readEnd, *compositionStart};
}

TrackVideoCameraOverlayFit parseCameraOverlayFit(const QVariant& value) {
  return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("contain")
             ? TrackVideoCameraOverlayFit::contain
             : TrackVideoCameraOverlayFit::cover;
}

std::optional<TrackCompositedStagePlacement> TrackCompositedStagePlacement::parse(const QVariantMap& map) {
  const QVariant key = map.value("key");
  if (key.typeId() != QMetaType::QString || key.toString().isEmpty()) return std::nullopt;
  const QVariant rectValue = map.value("rect");
  // A rect that is missing or not a map becomes an empty map, whose width and height of 0 fail the
  // test below.
  const QVariantMap rect = rectValue.typeId() == QMetaType::QVariantMap ? rectValue.toMap() : QVariantMap{};
  const double width = floatOr(rect, "width", 0.0);
  const double height = floatOr(rect, "height", 0.0);
  // Written as a negated comparison so that NaN is refused too; width <= 0 would let it through.
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  TrackCompositedStagePlacement placement;
  placement.key = key.toString().toStdString();
  placement.rect = {floatOr(rect, "x", 0.0), floatOr(rect, "y", 0.0), width, height};
  placement.fit = parseCameraOverlayFit(map.value("fit"));
  const QVariant mirror = map.value("mirror");
  // Only a real boolean counts: the number 1 does not mirror, although booleans do pass as numbers
  // elsewhere in this map.
  placement.mirror = mirror.typeId() == QMetaType::Bool && mirror.toBool();
  placement.quarterTurns = integerOf(map.value("rotationQuarterTurns")).value_or(0);
  placement.zoom = floatOr(map, "zoom", 1.0);
  placement.panX = floatOr(map, "panX", 0.0);
  placement.panY = floatOr(map, "panY", 0.0);
  return placement;
}

bool TrackCompositedStagePlacement::operator==(const TrackCompositedStagePlacement& other) const {
  return key == other.key && rect.x == other.rect.x && rect.y == other.rect.y && rect.width == other.rect.width &&
         rect.height == other.rect.height && fit == other.fit && mirror == other.mirror &&
         quarterTurns == other.quarterTurns && zoom == other.zoom && panX == other.panX && panY == other.panY;
}

std::optional<std::vector<QVariantMap>> stageMapList(const QVariant& value) {
  // A string list is let in here, but its elements then fail the map test, so only an empty one
  // gives a result.
  if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return std::nullopt;
  std::vector<QVariantMap> maps;
  for (const QVariant& element : value.toList()) {
    if (element.typeId() != QMetaType::QVariantMap) return std::nullopt;
    maps.push_back(element.toMap());
  }
  return maps;
}

std::vector<TrackCompositedStagePlacement> parseStagePlacements(const QVariant& value) {
  std::vector<TrackCompositedStagePlacement> placements;
  const auto maps = stageMapList(value);
  if (!maps) return placements;
  for (const QVariantMap& map : *maps) {
    // A map that does not parse is skipped and the rest keep their order, whereas a single element
    // that is not a map empties the whole result. Repeated keys are kept.
    if (auto placement = TrackCompositedStagePlacement::parse(map)) placements.push_back(std::move(*placement));
  }
  return placements;
}

}  // namespace quorvane::exportkit
