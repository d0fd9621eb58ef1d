/*
 * Converts a corner reference between its domain form and the JSON stored in a layout. Reading
 * answers null at the first part that does not fit, so a partly filled reference is not handed
 * out; writing rounds the numbers, so a round trip can lose precision. Each corner goes through a
 * text codec whose two functions must agree on field order and on the dash for an unknown speed.
 */
#include "core/features/tracks/data/track_corner_reference_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/tracks/data/encoded_polyline.h"
#include "core/platform/text/number_text.h"

namespace quorvane {

namespace {

// A finite decimal number and nothing else.
std::optional<double> decimalPart(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops quietly at trailing text and also reads "inf" and "nan", so "12x" is refused
  // by the end test and "inf" by isfinite.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The number as written with one decimal, read back.
double oneDecimal(double value) { return decimalPart(trimmedFixedDecimalText(value, 1)).value_or(value); }

// Spaces are not merged: two in a row give an empty part, which decimalPart refuses where a number
// is required. Empty text gives one empty part.
std::vector<std::string_view> splitOnSpaces(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, space - start));
    start = space + 1;
  }
}

// Merging official turns multiplies the version by 100,000; a larger version could not be stored.
constexpr std::int64_t kLargestVersion = std::numeric_limits<std::int64_t>::max() / 100000 - 1;

}  // namespace

std::optional<TrackCornerReferenceCorner> decodeTrackCornerReferenceCorner(std::string_view text) {
  const auto parts = splitOnSpaces(text);
  // The apex speed is the sixth part and must be present, if only as a dash.
  if (parts.size() < 6) return std::nullopt;
  TrackCornerReferenceCorner corner;
  if (parts[0] == "L") {
    corner.direction = corners::CornerDirection::left;
  } else if (parts[0] == "R") {
    corner.direction = corners::CornerDirection::right;
  } else {
    return std::nullopt;
  }
  const auto entry = decimalPart(parts[1]);
  const auto apex = decimalPart(parts[2]);
  const auto exit = decimalPart(parts[3]);
  const auto curvature = decimalPart(parts[4]);
  if (!entry || !apex || !exit || !curvature) return std::nullopt;
  corner.entryDistance = *entry;
  corner.apexDistance = *apex;
  corner.exitDistance = *exit;
  corner.peakCurvature = *curvature;
  // Not tested like the numbers above: a dash, or any other text that is not a number, means the
  // speed is unknown.
  corner.apexSpeedKph = decimalPart(parts[5]);
  // The marks may come in any order and unknown ones are skipped. A group that does not read
  // leaves the corner without a group instead of refusing it.
  for (std::size_t i = 6; i < parts.size(); ++i) {
    if (parts[i] == "w") {
      corner.wrapsStartFinish = true;
    } else if (parts[i].starts_with('g')) {
      const auto group = parseDecimalInteger(parts[i].substr(1));
      corner.complexGroup = group ? std::optional<std::int64_t>(*group) : std::nullopt;
    }
  }
  return corner;
}

// The dash keeps the six parts the decoder demands. Values come back rounded: an exit of 190.26 is
// written as 190.3.
std::string encodeTrackCornerReferenceCorner(const TrackCornerReferenceCorner& corner) {
  std::string text = corner.direction == corners::CornerDirection::left ? "L" : "R";
  for (const double distance : {corner.entryDistance, corner.apexDistance, corner.exitDistance}) {
    text += ' ' + trimmedFixedDecimalText(distance, 1);
  }
  text += ' ' + trimmedFixedDecimalText(corner.peakCurvature, 5);
  text += ' ' + (corner.apexSpeedKph ? trimmedFixedDecimalText(*corner.apexSpeedKph, 1) : std::string("-"));
  if (corner.complexGroup) text += " g" + std::to_string(*corner.complexGroup);
  if (corner.wrapsStartFinish) text += " w";
  return text;
}

TrackCornerReferencePtr trackCornerReferenceMaybeFromJson(const Json& value) {
  if (!value.is_object()) return nullptr;
  const auto version = jsonInteger(jsonMemberOrNull(value, "version"));
  const std::string* vehicleType = jsonText(jsonMemberOrNull(value, "vehicleType"));
  const auto lapLength = jsonFiniteNumber(jsonMemberOrNull(value, "lapLengthMetres"));
  if (!version || !vehicleType || !lapLength) return nullptr;
  if (!(*lapLength > 0)) return nullptr;
  // Bounded on both sides, as a large negative version would overflow in the same multiplication.
  // The limit is 92,233,720,368,546; times 100,000 that leaves 175,807 below the largest 64-bit
  // value.
  if (*version > kLargestVersion || *version < -kLargestVersion) return nullptr;
  const auto lapsObserved = jsonInteger(jsonMemberOrNull(value, "lapsObserved"));
  if (!lapsObserved) return nullptr;
  const Json& cornerItems = jsonMemberOrNull(value, "corners");
  const Json& boundaryItems = jsonMemberOrNull(value, "boundaries");
  const std::string* pathText = jsonText(jsonMemberOrNull(value, "path"));
  if (!cornerItems.is_array() || !boundaryItems.is_array() || pathText == nullptr) return nullptr;
  // An accepted reference thus has at least one corner and exactly as many boundaries as corners.
  if (cornerItems.empty() || cornerItems.size() != boundaryItems.size()) return nullptr;

  auto reference = std::make_shared<TrackCornerReference>();
  reference->version = *version;
  reference->vehicleType = *vehicleType;
  reference->lapLengthMetres = *lapLength;
  reference->lapsObserved = *lapsObserved;
  for (const auto& item : cornerItems) {
    const std::string* text = jsonText(item);
    if (text == nullptr) return nullptr;
    auto corner = decodeTrackCornerReferenceCorner(*text);
    // One unreadable corner refuses the whole reference; skipping it would break the equal counts.
    if (!corner) return nullptr;
    reference->corners.push_back(*corner);
  }
  for (const auto& item : boundaryItems) {
    const auto boundary = jsonFiniteNumber(item);
    if (!boundary) return nullptr;
    reference->boundaries.push_back(*boundary);
  }
  auto path = decodePolyline(*pathText);
  // Fewer than two points form no segment to measure.
  if (!path || path->size() < 2) return nullptr;
  reference->path = std::move(*path);
  // Points are placed on the path in proportion to its length: a path that
  // never moves cannot place anything.
  const auto& origin = reference->path.front();
  double length = 0;
  for (std::size_t i = 1; i < reference->path.size(); ++i) {
    // Both ends are offsets from the first path point, so they share one plane and can be
    // subtracted. A repeated point adds 0, and a path that repeats one point throughout sums to 0
    // and is refused below.
    const auto a = lap_timing::splitLinePlaneOffset(reference->path[i - 1].latitude, reference->path[i - 1].longitude,
                                                    origin.latitude, origin.longitude);
    const auto b = lap_timing::splitLinePlaneOffset(reference->path[i].latitude, reference->path[i].longitude,
                                                    origin.latitude, origin.longitude);
    length += std::hypot(b.x - a.x, b.y - a.y);
  }
  if (!(length > 0) || !std::isfinite(length)) return nullptr;
  return reference;
}

Json trackCornerReferenceToJson(const TrackCornerReference& reference) {
  Json json = Json::object();
  json["version"] = reference.version;
  json["vehicleType"] = reference.vehicleType;
  // Rounding goes through text, so 5123.4567 is stored as 5123.5; the boundaries below are treated
  // alike.
  json["lapLengthMetres"] = oneDecimal(reference.lapLengthMetres);
  json["lapsObserved"] = reference.lapsObserved;
  Json corners = Json::array();
  for (const auto& corner : reference.corners) corners.push_back(encodeTrackCornerReferenceCorner(corner));
  json["corners"] = std::move(corners);
  Json boundaries = Json::array();
  for (const double boundary : reference.boundaries) boundaries.push_back(oneDecimal(boundary));
  json["boundaries"] = std::move(boundaries);
  json["path"] = encodePolyline(reference.path);
  return json;
}

}  // namespace quorvane
