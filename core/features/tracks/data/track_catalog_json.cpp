/*
 * Walks a parsed catalogue document and builds one track record for each published layout of each
 * published venue. The root function picks the venues, each venue sorts its layouts into defaults
 * and others, and each layout is assembled by the list and line readers further down. Those
 * readers skip list items they cannot use, while a bad start/finish line, a name of the wrong type
 * or a bad source throws and abandons the whole document. The readers share no state, and the JSON
 * passed in is only read.
 */
#include "core/features/tracks/data/track_catalog_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/features/session/domain/session_notes.h"
#include "core/features/tracks/data/track_corner_reference_json.h"
#include "core/platform/numeric/rounding.h"

namespace quorvane {

namespace {

constexpr double kDefaultSplitLineWidthMetres = 14;

// An absent or null status counts as published, so entries need no status at all. Other text, such
// as "draft", or a value that is not a string hides the entry.
bool isPublished(const Json& item) {
  const Json* status = jsonMember(item, "status");
  if (status == nullptr || status->is_null()) return true;
  const std::string* text = jsonText(*status);
  return text != nullptr && *text == "published";
}

// A source must be a string or null; its absence is fine.
std::optional<std::string> lineSource(const Json& line, const char* what) {
  const Json& source = jsonMemberOrNull(line, "source");
  if (source.is_null()) return std::nullopt;
  const std::string* text = jsonText(source);
  if (text == nullptr) throw TrackCatalogTypeError(std::string(what) + ".source must be a string or null");
  return *text;
}

// Both coordinates must be finite numbers; half a point is treated as no point.
std::optional<gps::GeoPoint> latLngOf(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto lat = jsonFiniteNumber(jsonMemberOrNull(value, "lat"));
  const auto lng = jsonFiniteNumber(jsonMemberOrNull(value, "lng"));
  if (!lat || !lng) return std::nullopt;
  return gps::GeoPoint{*lat, *lng};
}

// Accepts digits with at most one lowercase letter after them: "12" and "4a" pass, while "", "a4",
// "4A" and "4ab" fail. For "4a" the loop stops at 1, and 1 + 1 equals the length of 2, so only the
// last character is left to test.
bool isTurnNumber(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return false;
  if (digits == text.size()) return true;
  return digits + 1 == text.size() && text[digits] >= 'a' && text[digits] <= 'z';
}

std::string trimmedLowerCase(const std::string& text) {
  std::string out = trimUnicodeWhiteSpace(text);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which
  // bytes of non-ASCII text can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Either mark is enough: the exact id "default-layout", or a name such as " Default Layout ",
// which trims and lowers to "default layout".
bool isPlaceholderLayout(const Json& layout) {
  const std::string* id = jsonText(jsonMemberOrNull(layout, "id"));
  if (id != nullptr && *id == "default-layout") return true;
  const std::string* name = jsonText(jsonMemberOrNull(layout, "name"));
  return name != nullptr && trimmedLowerCase(*name) == "default layout";
}

TestTrackPtr layoutTrack(const std::string& venueId, const std::string& venueName, const Json& layout) {
  auto track = std::make_shared<TestTrack>();
  // Layouts of one venue share the venue's id and name, so layoutId is what tells their tracks
  // apart.
  track->id = venueId;
  track->name = venueName;
  track->namedCorners = trackNamedCornerListFromJson(jsonMemberOrNull(layout, "corners"));
  // Dereferenced without a check because appendVenue passes on only layouts whose id is non-empty
  // text.
  track->layoutId = *jsonText(jsonMemberOrNull(layout, "id"));
  const Json& name = jsonMemberOrNull(layout, "name");
  if (!name.is_null() && !name.is_string()) throw TrackCatalogTypeError("layout name must be a string or null");
  // A placeholder name is left out, so the track has no layout name instead of a meaningless one.
  if (name.is_string() && !isPlaceholderLayout(layout)) track->layoutName = name.get<std::string>();
  const Json& startFinish = jsonMemberOrNull(layout, "startFinishLine");
  // A value that is not an object leaves the track without a line, but an object lacking one of
  // its numbers throws and fails the whole catalogue.
  if (startFinish.is_object()) track->startFinishLine = trackStartFinishLineFromJson(startFinish);
  track->segments = trackSegmentListFromJson(jsonMemberOrNull(layout, "segments"));
  track->namedStraights = trackNamedStraightListFromJson(jsonMemberOrNull(layout, "straights"));
  if (auto reference = trackCornerReferenceMaybeFromJson(jsonMemberOrNull(layout, "cornerReference"))) {
    // Needs namedCorners, so the corners have to be read before this point.
    track->cornerReference = withOfficialCorners(reference, track->namedCorners);
  }
  track->isDefault = jsonMemberOrNull(layout, "isDefault") == Json(true);
  return track;
}

void appendVenue(const Json& venue, std::vector<TestTrackPtr>& tracks) {
  const std::string* id = jsonText(jsonMemberOrNull(venue, "id"));
  const std::string* name = jsonText(jsonMemberOrNull(venue, "name"));
  // Checked before the layouts, so a published venue without a name fails the document even when
  // it has no layouts to add.
  if (id == nullptr || name == nullptr) throw TrackCatalogFormatError("track id and name must be strings");
  const Json& layouts = jsonMemberOrNull(venue, "layouts");
  if (!layouts.is_array()) return;
  std::vector<const Json*> defaults;
  std::vector<const Json*> others;
  for (const auto& layout : layouts) {
    if (!layout.is_object() || !isPublished(layout) || !jsonNonEmptyText(jsonMemberOrNull(layout, "id"))) continue;
    (jsonMemberOrNull(layout, "isDefault") == Json(true) ? defaults : others).push_back(&layout);
  }
  // Document order is kept within each group: layouts A, B and C with only B marked default come
  // out as B, A, C. The pointers refer into the venue's JSON, which outlives this call.
  for (const auto* group : {&defaults, &others}) {
    for (const Json* layout : *group) tracks.push_back(layoutTrack(*id, *name, *layout));
  }
}

}  // namespace

TrackCatalog trackCatalogFromJson(const Json& root) {
  const Json& venues = jsonMemberOrNull(root, "tracks");
  if (!venues.is_array()) throw TrackCatalogFormatError("track catalog must contain a tracks array");
  TrackCatalog catalog;
  for (const auto& venue : venues) {
    // Skipped before its fields are examined, so an unfinished venue marked as a draft may lack an
    // id or name without failing the document. If every venue is skipped, the result is an empty
    // catalogue, not an error.
    if (!venue.is_object() || !isPublished(venue)) continue;
    appendVenue(venue, catalog.tracks);
  }
  return catalog;
}

TrackStartFinishLine trackStartFinishLineFromJson(const Json& line) {
  // The path goes into the message, so a missing value reads as "startFinishLine.center.lng must
  // be a number".
  const auto number = [&](const Json& value, const char* path) {
    const auto read = jsonFiniteNumber(value);
    if (!read) throw TrackCatalogFormatError(std::string("startFinishLine.") + path + " must be a number");
    return *read;
  };
  TrackStartFinishLine result;
  const Json& center = jsonMemberOrNull(line, "center");
  // Once "center" is an object the flat keys are ignored, so a centre holding only "lat" throws
  // even if "longitude" is present.
  if (center.is_object()) {
    result.latitude = number(jsonMemberOrNull(center, "lat"), "center.lat");
    result.longitude = number(jsonMemberOrNull(center, "lng"), "center.lng");
  } else {
    result.latitude = number(jsonMemberOrNull(line, "latitude"), "latitude");
    result.longitude = number(jsonMemberOrNull(line, "longitude"), "longitude");
  }
  result.bearingDegrees = number(jsonMemberOrNull(line, "bearingDegrees"), "bearingDegrees");
  result.widthMetres = number(jsonMemberOrNull(line, "widthMetres"), "widthMetres");
  // Called only for its type check: a source that is neither text nor null throws, and the value
  // itself is not stored.
  lineSource(line, "startFinishLine");
  return result;
}

std::optional<TrackSectorSplitLine> trackSectorSplitLineMaybeFromJson(const Json& line) {
  const Json& center = jsonMemberOrNull(line, "center");
  const bool fromCenter = center.is_object();
  const auto latitude = jsonFiniteNumber(fromCenter ? jsonMemberOrNull(center, "lat") : jsonMemberOrNull(line, "latitude"));
  const auto longitude =
      jsonFiniteNumber(fromCenter ? jsonMemberOrNull(center, "lng") : jsonMemberOrNull(line, "longitude"));
  const auto bearing = jsonFiniteNumber(jsonMemberOrNull(line, "bearingDegrees"));
  // Missing numbers give none before the source is looked at, so a source of the wrong type throws
  // only for a line that is otherwise complete.
  if (!latitude || !longitude || !bearing) return std::nullopt;
  TrackSectorSplitLine result;
  result.latitude = *latitude;
  result.longitude = *longitude;
  result.bearingDegrees = *bearing;
  result.widthMetres = jsonFiniteNumber(jsonMemberOrNull(line, "widthMetres")).value_or(kDefaultSplitLineWidthMetres);
  result.source = lineSource(line, "splitLine");
  return result;
}

// Writes the nested "center" form, which the reader above prefers, and leaves out an absent
// source, which reads back as none.
Json trackSectorSplitLineToJson(const TrackSectorSplitLine& line) {
  Json json = Json::object();
  Json center = Json::object();
  center["lat"] = line.latitude;
  center["lng"] = line.longitude;
  json["center"] = std::move(center);
  json["bearingDegrees"] = line.bearingDegrees;
  json["widthMetres"] = line.widthMetres;
  if (line.source) json["source"] = *line.source;
  return json;
}

std::vector<TrackSegment> trackSegmentListFromJson(const Json& value) {
  std::vector<TrackSegment> segments;
  if (!value.is_array()) return segments;
  for (const auto& item : value) {
    if (!item.is_object()) continue;
    const std::string* id = jsonText(jsonMemberOrNull(item, "id"));
    const auto index = jsonFiniteNumber(jsonMemberOrNull(item, "sectorIndex"));
    const Json& lineJson = jsonMemberOrNull(item, "splitLine");
    if (id == nullptr || !index || !lineJson.is_object()) continue;
    auto line = trackSectorSplitLineMaybeFromJson(lineJson);
    // An index beyond the integer range cannot be a sector.
    const auto sectorIndex = roundHalfAwayFromZero(*index);
    // A fractional index is rounded, not refused, so 1.6 becomes sector 2.
    if (!line || !sectorIndex) continue;
    segments.push_back({*id, *sectorIndex, std::move(*line)});
  }
  // Stable, so segments that share a sector index stay in document order; duplicates are kept.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const TrackSegment& a, const TrackSegment& b) { return a.sectorIndex < b.sectorIndex; });
  return segments;
}

std::vector<TrackNamedCorner> trackNamedCornerListFromJson(const Json& value) {
  std::vector<TrackNamedCorner> corners;
  if (!value.is_array()) return corners;
  for (const auto& item : value) {
    if (!item.is_object()) continue;
    TrackNamedCorner corner;
    const std::string* turn = jsonText(jsonMemberOrNull(item, "turn"));
    // An invalid turn is dropped, not fatal: the corner survives if it has a name, but as an
    // unnumbered one.
    if (turn != nullptr && isTurnNumber(*turn)) corner.turn = *turn;
    if (auto name = jsonNonEmptyText(jsonMemberOrNull(item, "name"))) {
      corner.name = std::move(*name);
    } else if (corner.turn) {
      // A numbered corner without a name is called after its turn, so "4a" gives "T4a"; with
      // neither name nor turn the item is skipped.
      corner.name = "T" + *corner.turn;
    } else {
      continue;
    }
    const std::string* direction = jsonText(jsonMemberOrNull(item, "direction"));
    if (direction == nullptr || (*direction != "left" && *direction != "right")) continue;
    corner.direction = *direction;
    const auto center = latLngOf(jsonMemberOrNull(item, "center"));
    if (!center) continue;
    corner.latitude = center->latitude;
    corner.longitude = center->longitude;
    // Entry and exit are read only for numbered corners, and either may be missing without losing
    // the corner.
    if (corner.turn) {
      corner.entryPoint = latLngOf(jsonMemberOrNull(item, "entry"));
      corner.exitPoint = latLngOf(jsonMemberOrNull(item, "exit"));
    }
    corners.push_back(std::move(corner));
  }
  return corners;
}

std::vector<TrackNamedStraight> trackNamedStraightListFromJson(const Json& value) {
  std::vector<TrackNamedStraight> straights;
  if (!value.is_array()) return straights;
  for (const auto& item : value) {
    if (!item.is_object()) continue;
    auto name = jsonNonEmptyText(jsonMemberOrNull(item, "name"));
    const auto center = latLngOf(jsonMemberOrNull(item, "center"));
    // Both parts are required, since a straight is stored as just a name and a position.
    if (!name || !center) continue;
    straights.push_back({std::move(*name), center->latitude, center->longitude});
  }
  return straights;
}

}  // namespace quorvane
