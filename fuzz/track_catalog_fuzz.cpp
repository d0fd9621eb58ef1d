// Random text through the track catalogue reader and the corner reference reader: the JSON document (also
// as whole catalogue text and as cache metadata), a layout's corner reference and its compact corner
// strings and encoded path. Readers may refuse the text
// with their own errors; anything else (a crash, undefined behaviour, a non-finite distance) is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/features/tracks/data/encoded_polyline.h"
#include "core/features/tracks/data/track_catalog_cache_metadata.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "core/features/tracks/data/track_catalog_json.h"
#include "core/features/tracks/data/track_corner_reference_json.h"

using namespace quorvane;

namespace {

void checkReference(const TrackCornerReference& reference) {
  if (reference.path.size() < 2 || reference.corners.empty() || !(reference.lapLengthMetres > 0)) __builtin_trap();
  const auto written = trackCornerReferenceToJson(reference);
  (void)written.dump();
  const auto model = modelAt(reference, reference.path.front().latitude + 0.001, reference.path.front().longitude);
  for (const auto& corner : model.corners()) {
    if (!std::isfinite(corner.apex.x) || !std::isfinite(corner.apex.bearing)) __builtin_trap();
  }
  const auto placed = placeOnReferencePath(reference, reference.path.back().latitude, reference.path.back().longitude);
  if (!std::isfinite(placed.distanceMetres)) __builtin_trap();
}

void readCatalog(const Json& root) {
  try {
    const auto catalog = trackCatalogFromJson(root);
    for (const auto& track : catalog.tracks) {
      (void)track->displayName();
      (void)track->selectionId();
      if (track->cornerReference) {
        checkReference(*track->cornerReference);
        std::vector<gps::GeoPoint> positions;
        for (const auto& corner : track->namedCorners) positions.push_back({corner.latitude, corner.longitude});
        (void)officialCornersAt(track->cornerReference, track->namedCorners, positions);
      }
    }
  } catch (const TrackCatalogFormatError&) {
  } catch (const TrackCatalogTypeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The compact texts on their own.
  if (auto path = decodePolyline(text)) {
    if (path->size() > text.size()) __builtin_trap();
    (void)encodePolyline(*path);
  }
  (void)decodeTrackCornerReferenceCorner(text);

  // The text as a cached or downloaded catalogue and as the cache's metadata.
  try {
    (void)trackCatalogFromText(text);
  } catch (const TrackCatalogFormatError&) {
  } catch (const TrackCatalogTypeError&) {
  }
  if (auto metadata = trackCatalogCacheMetadataFromJson(text)) (void)trackCatalogCacheMetadataToJson(*metadata);

  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  readCatalog(json);
  if (auto reference = trackCornerReferenceMaybeFromJson(json)) checkReference(*reference);
  // A reference or corner list given alone is also tried inside a layout.
  Json root = Json::object();
  Json layout = Json::object();
  layout["id"] = "fuzz";
  layout["cornerReference"] = json;
  layout["corners"] = json;
  layout["segments"] = json;
  layout["startFinishLine"] = json;
  Json venue = Json::object();
  venue["id"] = "venue";
  venue["name"] = "Venue";
  venue["layouts"] = Json::array({layout});
  root["tracks"] = Json::array({venue});
  readCatalog(root);
  return 0;
}
