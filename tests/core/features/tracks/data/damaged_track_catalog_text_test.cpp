// A downloaded or cached catalogue, and the cache's metadata, cut short and with bytes changed: each copy is
// read or refused with the catalogue's own errors, and what is read holds only finite geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/features/tracks/data/encoded_polyline.h"
#include "core/features/tracks/data/track_catalog_cache_metadata.h"
#include "core/features/tracks/data/track_catalog_errors.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "tests/support/damaged_bytes.h"

namespace quorvane {
namespace {

using testing::damagedCopies;

// Two venues; the first layout has sectors, named turns and straights and a corner reference on a small loop.
std::string catalogueWithCornerReference() {
  std::vector<gps::GeoPoint> loop;
  // 25 points for 24 steps: the last repeats the first angle and closes the loop.
  for (int i = 0; i <= 24; ++i) {
    const double angle = i * 2 * M_PI / 24;
    // Roughly a circle of 220 m radius. It starts at 50.0, 6.003, the centre of the start line
    // below, and heads north there, matching the line's bearing of 0.
    loop.push_back({50.0 + 0.002 * std::sin(angle), 6.0 + 0.003 * std::cos(angle)});
  }
  // The path's characters run up to '~', the backslash among them.
  std::string path;
  for (const char c : encodePolyline(loop)) {
    // The path goes into a JSON string, where a lone backslash would start an escape and change
    // the decoded points or make the text invalid.
    if (c == '\\') path += '\\';
    path += c;
  }
  // The two venues write their start lines in different forms, one with a nested centre and one
  // with flat latitude and longitude, so damage reaches both ways of reading them. The second
  // layout also leaves out its name and default flag.
  return R"({"catalogVersion": 40, "schemaVersion": 1, "tracks": [{"id": "v", "name": "Venue", "layouts": [{
    "id": "gp", "name": "GP", "isDefault": true,
    "startFinishLine": {"center": {"lat": 50.0, "lng": 6.003}, "bearingDegrees": 0, "widthMetres": 15},
    "segments": [{"center": {"lat": 50.002, "lng": 6.0}, "bearingDegrees": 90, "widthMetres": 18}],
    "corners": [{"turn": "1", "direction": "right", "center": {"lat": 50.002, "lng": 6.0}}],
    "straights": [{"name": "Main", "center": {"lat": 50.0, "lng": 6.003}}],
    "cornerReference": {"version": 3, "vehicleType": "car", "lapLengthMetres": 1200, "lapsObserved": 4,
      "corners": ["R 200 250 300 0.02 80 g1", "L 600 650 700 0.03 -"], "boundaries": [0, 400],
      "path": ")" + path + R"("}}]},
    {"id": "w", "name": "Other", "layouts": [{"id": "club", "startFinishLine":
      {"latitude": 47.2, "longitude": 8.6, "bearingDegrees": 90, "widthMetres": 20}}]}]})";
}

// The two name calls are made just to run them over damaged values; their results do not matter.
// Lap length and path points are checked where a layout has a corner reference.
void expectFiniteTracks(const TrackCatalog& catalog) {
  for (const auto& track : catalog.tracks) {
    (void)track->displayName();
    (void)track->selectionId();
    if (const auto& reference = track->cornerReference) {
      EXPECT_TRUE(std::isfinite(reference->lapLengthMetres));
      for (const auto& point : reference->path) {
        EXPECT_TRUE(std::isfinite(point.latitude) && std::isfinite(point.longitude));
      }
    }
  }
}

TEST(DamagedTrackCatalogTextTest, DamagedCataloguesAndMetadataAreReadOrRefusedWithTheirOwnErrors) {
  const std::string intact = catalogueWithCornerReference();
  const auto read = trackCatalogFromText(intact);
  // The intact text must read fully first. Otherwise the damaged copies could all be refused for
  // the same unrelated reason, and the loop would pass without testing anything.
  ASSERT_EQ(read.tracks.size(), 2u);
  ASSERT_TRUE(read.tracks.front()->cornerReference);

  for (const auto& copy : damagedCopies(intact, 31, 100, 400)) {
    SCOPED_TRACE(copy.label);
    try {
      // Either outcome is fine: finite tracks, or one of the catalogue's two error types. Those
      // handlers stand ahead of std::exception because handlers are tried in order, so the general
      // one sees just the unexpected errors.
      expectFiniteTracks(trackCatalogFromText(copy.bytes));
    } catch (const TrackCatalogFormatError&) {
    } catch (const TrackCatalogTypeError&) {
    } catch (const std::exception& error) {
      // Records the failure and goes on, so one run lists each copy that fails, by its label.
      ADD_FAILURE() << "catalogue reader threw: " << error.what();
    }
  }

  const std::string metadata =
      R"({"catalogVersion":40,"schemaVersion":1,"etag":"\"abc\"","fetchedAt":"2026-12-16T10:00:00.000"})";
  // The entity tag holds escaped quotes, so damage can also land inside an escape sequence.
  ASSERT_TRUE(trackCatalogCacheMetadataFromJson(metadata));
  for (const auto& copy : damagedCopies(metadata, 32)) {
    SCOPED_TRACE(copy.label);
    try {
      (void)trackCatalogCacheMetadataFromJson(copy.bytes);
    } catch (const std::exception& error) {
      // The metadata reader has no accepted error type: it must report unusable text through its
      // result, and an exception of any kind is a failure.
      ADD_FAILURE() << "metadata reader threw: " << error.what();
    }
  }
}

}  // namespace
}  // namespace quorvane
