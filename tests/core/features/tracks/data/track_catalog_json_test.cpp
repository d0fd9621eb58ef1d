/*
 * Pins how the catalogue JSON readers treat good, partial and bad input. Literal JSON goes through
 * the readers, and the tests compare the resulting tracks, lines, segments, corners and straights,
 * or the error thrown. Three outcomes are kept apart: an unusable list entry is dropped, an
 * unusable optional part becomes an empty optional, and a broken required value throws and so
 * yields no catalogue. The later tests call the readers for single parts directly, and the last
 * one checks that a layout read from a whole catalogue carries the same parts. The tests share no
 * mutable state, so their order does not matter.
 */
#include "core/features/tracks/data/track_catalog_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Malformed text makes Json::parse throw, so a typing slip in a literal shows up as an exception
// in the test and not as a reader result.
Json parse(const std::string& text) { return Json::parse(text); }

// A complete line with its centre as an object. The width of 20 differs from the 14 a split line
// gets when it has none, so the dump at the end of the segment test shows that a given width
// survives.
const char* kLine = R"({"center": {"lat": 50.1, "lng": 6.2}, "bearingDegrees": 90, "widthMetres": 20})";

// Keeps the catalogue's own order, which lets one comparison check both which layouts survived and
// how they were sorted.
std::vector<std::string> selectionIds(const TrackCatalog& catalog) {
  std::vector<std::string> ids;
  for (const auto& track : catalog.tracks) ids.push_back(track->selectionId());
  return ids;
}

TEST(TrackCatalogJson, PublishedVenuesAndLayoutsInOrderDefaultsFirst) {
  // Mixes entries that must vanish without an error, such as a bare number, a draft venue with no
  // id or name and a retired venue, with ones that must stay. A null or absent status counts as
  // published: "spa" has null and "nur/gp" has none on its layout.
  const auto catalog = trackCatalogFromJson(parse(R"({"tracks": [
    5,
    {"status": "draft"},
    {"id": "gone", "name": "Gone", "status": "retired", "layouts": [{"id": "a"}]},
    {"id": "spa", "name": "Spa", "status": null, "layouts": [
      {"id": "A", "name": "Alpha"},
      {"id": "B", "name": "Beta", "isDefault": true},
      {"id": "C", "name": "Gamma", "isDefault": "true"},
      {"id": "", "name": "No id"},
      {"name": "No id either"},
      {"id": "D", "status": "draft"},
      "not a layout"]},
    {"id": "empty", "name": "No layouts"},
    {"id": "unpublished", "name": "All drafts", "layouts": [{"id": "x", "status": "draft"}]},
    {"id": "nur", "name": "Ring", "status": "published", "layouts": [{"id": "gp", "isKart": true}]}
  ]})"));
  // Within "spa" the real default B moves ahead of A, while A and C keep their document order. The
  // layouts with an empty id, no id, draft status or a text value in place of an object are gone.
  // Venues left with no layout, here "empty" and "unpublished", add no track at all.
  EXPECT_EQ(selectionIds(catalog), (std::vector<std::string>{"spa/B", "spa/A", "spa/C", "nur/gp"}));
  EXPECT_TRUE(catalog.tracks[0]->isDefault);
  EXPECT_FALSE(catalog.tracks[2]->isDefault);  // "true" as text is no default
  // The escape is the middle dot that joins venue name and layout name.
  EXPECT_EQ(catalog.tracks[0]->displayName(), "Spa \u00B7 Beta");
  // The layout "gp" has no name of its own, so the display name is the venue name alone, with no
  // separator.
  EXPECT_EQ(catalog.tracks[3]->displayName(), "Ring");
  EXPECT_EQ(catalog.tracks[3]->name, "Ring");
}

TEST(TrackCatalogJson, PlaceholderLayoutsHaveNoName) {
  // Two ways to be a placeholder: the id "default-layout", even when a real-looking name like
  // "Club" stands beside it, and the name "Default Layout", recognised despite the surrounding
  // spaces.
  const auto catalog = trackCatalogFromJson(parse(R"({"tracks": [{"id": "v", "name": "Venue", "layouts": [
    {"id": "default-layout", "name": "Club"},
    {"id": "gp", "name": " Default Layout "},
    {"id": "club", "name": ""}]}]})"));
  ASSERT_EQ(catalog.tracks.size(), 3u);
  // An absent layout name and an empty one look the same to the user: both show just the venue.
  for (const auto& track : catalog.tracks) EXPECT_EQ(track->displayName(), "Venue");
  EXPECT_FALSE(catalog.tracks[0]->layoutName);
  EXPECT_EQ(catalog.tracks[0]->layoutId, "default-layout");
  EXPECT_FALSE(catalog.tracks[1]->layoutName);
  // An empty name is kept as an empty string and not turned into an absent one, so code that tests
  // only whether layoutName is set still sees a value here.
  EXPECT_EQ(catalog.tracks[2]->layoutName, "");

  // Built by hand because the reader drops layouts with an empty id. Without a layout id the
  // selection id is the venue id alone, with no trailing slash.
  TestTrack bare;
  bare.id = "v";
  bare.layoutId = "";
  EXPECT_EQ(bare.selectionId(), "v");
}

// One bad value deep inside a layout fails the whole catalogue. A required value that is missing
// or of the wrong type gives a format error that names the field, while an optional text such as a
// layout name or a line's source gives a type error when it holds another type.
TEST(TrackCatalogJson, FailsWholeDocumentWithTheRightKindOfError) {
  struct Case {
    const char* json;
    bool typeError;
    const char* message;  // checked for format errors
  };
  // Once a centre object is present it is binding: with only lat inside, the error names
  // center.lng although a flat longitude of 2 stands beside it. The last case shows that a split
  // line with a non-text source throws, whereas one without a bearing merely drops its segment.
  const std::vector<Case> cases = {
      {R"({"catalogVersion": 3})", false, "track catalog must contain a tracks array"},
      {R"({"tracks": {}})", false, "track catalog must contain a tracks array"},
      {R"({"tracks": [{"name": "No id", "layouts": []}]})", false, "track id and name must be strings"},
      {R"({"tracks": [{"id": 5, "name": "Number id"}]})", false, "track id and name must be strings"},
      {R"({"tracks": [{"id": "v", "name": "V", "layouts": [{"id": "a", "startFinishLine":
          {"center": {"lat": 1}, "longitude": 2, "bearingDegrees": 0, "widthMetres": 10}}]}]})",
       false, "startFinishLine.center.lng must be a number"},
      {R"({"tracks": [{"id": "v", "name": "V", "layouts": [{"id": "a", "startFinishLine":
          {"latitude": 1, "longitude": 2, "bearingDegrees": 0}}]}]})",
       false, "startFinishLine.widthMetres must be a number"},
      {R"({"tracks": [{"id": "v", "name": "V", "layouts": [{"id": "a", "startFinishLine":
          {"latitude": 1, "longitude": 2, "bearingDegrees": 0, "widthMetres": 10, "source": 5}}]}]})",
       true, ""},
      {R"({"tracks": [{"id": "v", "name": "V", "layouts": [{"id": "a", "name": 7}]}]})", true, ""},
      {R"({"tracks": [{"id": "v", "name": "V", "layouts": [{"id": "a", "segments": [{"id": "s", "sectorIndex": 1,
          "splitLine": {"latitude": 1, "longitude": 2, "bearingDegrees": 0, "source": true}}]}]}]})",
       true, ""},
  };
  for (const auto& c : cases) {
    // Prints the JSON of the failing case, since the assertions below look alike for each entry.
    SCOPED_TRACE(c.json);
    const Json root = parse(c.json);
    if (c.typeError) {
      EXPECT_THROW(trackCatalogFromJson(root), TrackCatalogTypeError);
    } else {
      // A try block in place of EXPECT_THROW, because the message has to be compared too. An
      // exception of an unrelated type is not caught here and fails the test through the
      // framework.
      try {
        trackCatalogFromJson(root);
        ADD_FAILURE() << "no error";
      } catch (const TrackCatalogFormatError& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
  }
}

TEST(TrackCatalogJson, NonFiniteNumbersAreNoNumbers) {
  Json line = parse(R"({"latitude": 1, "longitude": 2, "bearingDegrees": 0, "widthMetres": 10})");
  // JSON text has no spelling for infinity or NaN, so the value is put into the parsed object
  // afterwards.
  line["latitude"] = std::numeric_limits<double>::infinity();
  try {
    trackStartFinishLineFromJson(line);
    ADD_FAILURE() << "no error";
  } catch (const TrackCatalogFormatError& error) {
    EXPECT_STREQ(error.what(), "startFinishLine.latitude must be a number");
  }
  // Latitude is made valid again so that the NaN bearing is the only fault left. The split line
  // reader answers a bad number with an empty optional where the start/finish reader throws.
  line["latitude"] = 1;
  line["bearingDegrees"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(trackSectorSplitLineMaybeFromJson(line));
}

TEST(TrackCatalogJson, StartFinishLineTakesTheCentreObjectFirst) {
  const auto line = trackStartFinishLineFromJson(parse(
      R"({"center": {"lat": 50.5, "lng": 6.25}, "latitude": 1, "longitude": 2, "bearingDegrees": 271.5,
          "widthMetres": 18, "source": null})"));
  // The centre object wins, so the flat 1 and 2 are ignored. A null source is accepted like an
  // absent one.
  EXPECT_EQ(line, (TrackStartFinishLine{50.5, 6.25, 271.5, 18}));
  // A centre that is not an object is passed over, and the flat latitude and longitude are used
  // instead.
  const auto flat = trackStartFinishLineFromJson(
      parse(R"({"center": 5, "latitude": 1, "longitude": 2, "bearingDegrees": 3, "widthMetres": 4})"));
  EXPECT_EQ(flat, (TrackStartFinishLine{1, 2, 3, 4}));
}

TEST(TrackCatalogJson, SplitLinesAndSegments) {
  // No bearing means no line, and that is not an error.
  EXPECT_FALSE(trackSectorSplitLineMaybeFromJson(parse(R"({"latitude": 1, "longitude": 2})")));
  const auto line = trackSectorSplitLineMaybeFromJson(parse(R"({"latitude": 1, "longitude": 2, "bearingDegrees": 3})"));
  ASSERT_TRUE(line);
  // The input has no width, so this is the reader's default.
  EXPECT_EQ(line->widthMetres, 14);
  EXPECT_FALSE(line->source);

  // Seven entries, out of order on purpose. Four must be dropped: an index too large for an
  // integer, a split line without bearing, a missing index and a missing id.
  const std::string segments = std::string(R"([
    {"id": "s3", "sectorIndex": 3, "splitLine": )") + kLine + R"(},
    {"id": "s1", "sectorIndex": 1, "splitLine": )" + kLine + R"(},
    {"id": "s2", "sectorIndex": 2.4, "splitLine": {"latitude": 1, "longitude": 2, "bearingDegrees": 3,
      "source": "estimated"}},
    {"id": "huge", "sectorIndex": 1e300, "splitLine": )" + kLine + R"(},
    {"id": "nobearing", "sectorIndex": 4, "splitLine": {"latitude": 1, "longitude": 2}},
    {"id": "noindex", "splitLine": )" + kLine + R"(},
    {"sectorIndex": 5, "splitLine": )" + kLine + R"(}])";
  const auto list = trackSegmentListFromJson(parse(segments));
  // The survivors come back sorted by sectorIndex, so the document order s3, s1, s2 becomes s1,
  // s2, s3.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "s1");
  EXPECT_EQ(list[1].id, "s2");
  // A fractional index is brought to a whole number: 2.4 becomes 2.
  EXPECT_EQ(list[1].sectorIndex, 2);
  EXPECT_EQ(list[1].splitLine.source, "estimated");
  EXPECT_EQ(list[2].id, "s3");
  EXPECT_TRUE(trackSegmentListFromJson(parse("{}")).empty());

  // Compared as text to fix the key order as well. A line read from flat coordinates is written
  // with a centre object, the default width is written out, and source appears only when it is
  // set.
  EXPECT_EQ(trackSectorSplitLineToJson(list[1].splitLine).dump(),
            R"({"center":{"lat":1.0,"lng":2.0},"bearingDegrees":3.0,"widthMetres":14.0,"source":"estimated"})");
  EXPECT_EQ(trackSectorSplitLineToJson(list[0].splitLine).dump(),
            R"({"center":{"lat":50.1,"lng":6.2},"bearingDegrees":90.0,"widthMetres":20.0})");
}

TEST(TrackCatalogJson, NamedCornersAndStraights) {
  // A corner needs a direction of exactly "left" or "right", a full centre, and a name or a valid
  // turn. "T4" and the number 4 are no valid turns, so those two entries have nothing to be called
  // by and are dropped, as are "Left" and the centre without lng.
  const auto corners = trackNamedCornerListFromJson(parse(R"([
    {"turn": "4", "direction": "left", "center": {"lat": 1, "lng": 2}},
    {"turn": "T4", "direction": "left", "center": {"lat": 1, "lng": 2}},
    {"turn": 4, "direction": "left", "center": {"lat": 1, "lng": 2}},
    {"turn": "T4", "name": "Eau Rouge", "direction": "right", "center": {"lat": 1, "lng": 2},
     "entry": {"lat": 1, "lng": 2}},
    {"name": "Caps", "direction": "Left", "center": {"lat": 1, "lng": 2}},
    {"name": "Half", "direction": "left", "center": {"lat": 1}},
    {"name": "Hairpin", "turn": "7a", "direction": "right", "center": {"lat": 3, "lng": 4},
     "entry": {"lat": 5, "lng": 6}, "exit": {"lat": 7}}])"));
  ASSERT_EQ(corners.size(), 3u);
  // With no name given, the name is built from the turn: "4" gives "T4".
  EXPECT_EQ(corners[0].name, "T4");
  EXPECT_EQ(corners[0].turn, "4");
  EXPECT_EQ(corners[1].name, "Eau Rouge");
  EXPECT_FALSE(corners[1].turn);
  EXPECT_FALSE(corners[1].entryPoint);  // no turn, no entry
  EXPECT_EQ(corners[2].turn, "7a");
  EXPECT_EQ(corners[2].entryPoint, (gps::GeoPoint{5, 6}));
  // The exit has no lng, so it alone is left out and the corner stays.
  EXPECT_FALSE(corners[2].exitPoint);

  // Keeps the corners that have a turn and renames them after it, so "Hairpin" with turn "7a"
  // becomes "T7a". "Eau Rouge" lost its turn when it was read and is left out.
  const auto official = officialTurnCorners(corners);
  ASSERT_EQ(official.size(), 2u);
  EXPECT_EQ(official[0].name, "T4");
  EXPECT_EQ(official[1].name, "T7a");
  // The results keep name and direction but not the turn or the entry point.
  EXPECT_FALSE(official[1].turn);
  EXPECT_FALSE(official[1].entryPoint);
  EXPECT_EQ(official[1].direction, "right");

  const auto straights = trackNamedStraightListFromJson(parse(R"([
    {"name": "Kemmel", "center": {"lat": 1, "lng": 2}}, {"name": "", "center": {"lat": 1, "lng": 2}},
    {"name": "Short", "center": {"lat": "1", "lng": 2}}])"));
  ASSERT_EQ(straights.size(), 1u);
  EXPECT_EQ(straights[0], (TrackNamedStraight{"Kemmel", 1, 2}));
}

TEST(TrackCatalogJson, LayoutRecordCarriesItsPartsAndMergedReference) {
  // On the equator 0.002 degrees of longitude is about 222 m, so the named corner at that
  // longitude lies where the reference corner "R 200 222 250" has its second number.
  const auto catalog = trackCatalogFromJson(parse(R"({"tracks": [{"id": "v", "name": "V", "layouts": [{
    "id": "gp", "name": "GP",
    "startFinishLine": {"latitude": 0, "longitude": 0, "bearingDegrees": 90, "widthMetres": 15},
    "corners": [{"turn": "1", "direction": "right", "center": {"lat": 0, "lng": 0.002}}],
    "straights": [{"name": "Main", "center": {"lat": 0, "lng": 0.001}}],
    "cornerReference": {"version": 3, "vehicleType": "car", "lapLengthMetres": 445.28, "lapsObserved": 4,
      "corners": ["R 200 222 250 0.02 80 g1"], "boundaries": [0], "path": "???_X"}},
    {"id": "club", "cornerReference": {"version": 3, "vehicleType": "car", "lapLengthMetres": 100, "lapsObserved": 4,
      "corners": ["R 20 30 40 0.02 -"], "boundaries": [0], "path": "????"}}]}]})"));
  ASSERT_EQ(catalog.tracks.size(), 2u);
  const auto& gp = *catalog.tracks[0];
  EXPECT_EQ(gp.startFinishLine, (TrackStartFinishLine{0, 0, 90, 15}));
  ASSERT_EQ(gp.namedCorners.size(), 1u);
  ASSERT_EQ(gp.namedStraights.size(), 1u);
  ASSERT_TRUE(gp.cornerReference);
  // The reference in the catalogue does not keep the bare version 3. The bounds accept 3 times
  // 100000 plus a remainder below 100000, and leave that remainder open.
  EXPECT_GE(gp.cornerReference->version, 300000);
  EXPECT_LT(gp.cornerReference->version, 400000);
  ASSERT_EQ(gp.cornerReference->corners.size(), 1u);
  // A path that never moves places nothing: the layout has no reference.
  EXPECT_FALSE(catalog.tracks[1]->cornerReference);
}

}  // namespace
}  // namespace quorvane
