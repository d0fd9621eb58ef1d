/*
 * Checks the text forms a corner reference is stored in: the encoded polyline of its path, the
 * compact line for one corner, and the JSON object that holds both. Each form is tested for
 * reading and writing, and for refusing broken input with an empty optional and not an exception.
 * The JSON tests rest on the other two, since one unreadable corner or path makes the whole
 * reference unreadable.
 */
#include "core/features/tracks/data/track_corner_reference_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/features/tracks/data/encoded_polyline.h"

namespace quorvane {
namespace {

using corners::CornerDirection;

TEST(EncodedPolyline, ReadsAndWritesThePublishedExample) {
  const std::string text = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";
  const auto points = decodePolyline(text);
  ASSERT_TRUE(points);
  const std::vector<gps::GeoPoint> expected{{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}};
  ASSERT_EQ(points->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR((*points)[i].latitude, expected[i].latitude, 1e-9);
    EXPECT_NEAR((*points)[i].longitude, expected[i].longitude, 1e-9);
  }
  // Exact coordinates and the decoded ones must both give the same text, so small floating-point
  // errors from decoding do not change what is written.
  EXPECT_EQ(encodePolyline(expected), text);
  EXPECT_EQ(encodePolyline(*points), text);
}

TEST(EncodedPolyline, RoundTripRoundsToFiveDecimals) {
  // The digits past the fifth decimal are lost on purpose: -33.000004999 comes back as -33.
  const std::vector<gps::GeoPoint> path{{50.437312345, 5.971765}, {-33.000004999, 151.123456}, {0, -0.000015}};
  const auto back = decodePolyline(encodePolyline(path));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    EXPECT_NEAR((*back)[i].latitude, std::round(path[i].latitude * 1e5) / 1e5, 1e-12);
    EXPECT_NEAR((*back)[i].longitude, std::round(path[i].longitude * 1e5) / 1e5, 1e-12);
  }
}

TEST(EncodedPolyline, RefusesBrokenText) {
  // Empty text is a valid path with no points, not a failure.
  EXPECT_EQ(decodePolyline("")->size(), 0u);
  // Refused are characters outside the alphabet, such as a space or the one just below "?", values
  // cut off in the middle, and a latitude without its longitude.
  for (const char* text : {"_p~iF ~ps|U", "_p~iF~ps|", "_p~iF", "_p~iF~ps|U_", "\x3e?"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodePolyline(text));
  }
  // Groups past 64 bits of shift are ignored rather than shifted out of range.
  EXPECT_TRUE(decodePolyline(std::string(40, '~') + "?" + "?"));
}

TEST(TrackCornerReferenceCornerText, ReadsTheCompactForm) {
  // Direction, three positions, a decimal number and the speed are required, in this order. A dash
  // stands for no speed, which is why it cannot simply be left out.
  const auto plain = decodeTrackCornerReferenceCorner("R 10 20 30 0.01 -");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (TrackCornerReferenceCorner{CornerDirection::right, 10, 20, 30, 0.01, std::nullopt, false,
                                                std::nullopt}));
  // The optional flags follow the speed. When a group is given twice the last one counts, here 7.
  const auto full = decodeTrackCornerReferenceCorner("R 10 20 30 0.01 55 w g2 g7");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->apexSpeedKph, 55);
  EXPECT_EQ(full->complexGroup, 7);
  EXPECT_TRUE(full->wrapsStartFinish);
  // An unreadable speed is treated as none, and flags that are not known are ignored.
  EXPECT_EQ(decodeTrackCornerReferenceCorner("L 1 2 3 0 fast gx x")->apexSpeedKph, std::nullopt);
  // The last group counts even when it is unreadable: "gx" clears the 2 set before it.
  EXPECT_EQ(decodeTrackCornerReferenceCorner("L 1 2 3 0 - g2 gx")->complexGroup, std::nullopt);

  // Fields are split at single spaces, so a doubled space makes an empty field and the line is
  // refused. 1e400 is too large for a double.
  for (const char* text : {"R 10 20 30 0.01", "X 10 20 30 0.01 -", "l 10 20 30 0.01 -", "R 10 twenty 30 0.01 -",
                           "R  10 20 30 0.01 -", "R 10 20 30 1e400 -", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeTrackCornerReferenceCorner(text));
  }
}

TEST(TrackCornerReferenceCornerText, WritesTrimmedFixedDecimals) {
  EXPECT_EQ(encodeTrackCornerReferenceCorner({CornerDirection::left, 120, 155.5, 190.26, 0.0125, 3, false, 84.2}),
            "L 120 155.5 190.3 0.0125 84.2 g3");
  EXPECT_EQ(encodeTrackCornerReferenceCorner({CornerDirection::right, 100.04, 0, 12.0, 0.0012, std::nullopt, true,
                                              std::nullopt}),
            "R 100 0 12 0.0012 - w");
}

// A valid reference that the failure cases alter one key at a time. 1234.56 and 300.04 have more
// decimals than the writer keeps.
Json referenceJson() {
  return Json::parse(R"({"version": 3, "vehicleType": "car", "lapLengthMetres": 1234.56, "lapsObserved": 5,
    "corners": ["L 120 155.5 190.3 0.0125 84.2 g3", "R 400 420 450 0.02 -"], "boundaries": [300.04, 0],
    "path": "_p~iF~ps|U_ulLnnqC_mqNvxq`@"})");
}

TEST(TrackCornerReferenceJson, ReadsAndWritesInKeyOrder) {
  const auto reference = trackCornerReferenceMaybeFromJson(referenceJson());
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->version, 3);
  EXPECT_EQ(reference->lapsObserved, 5);
  ASSERT_EQ(reference->corners.size(), 2u);
  // Reading does not round; the writer below turns 300.04 into 300.0 and 1234.56 into 1234.6.
  EXPECT_EQ(reference->boundaries, (std::vector<double>{300.04, 0}));
  EXPECT_EQ(trackCornerReferenceToJson(*reference).dump(),
            R"({"version":3,"vehicleType":"car","lapLengthMetres":1234.6,"lapsObserved":5,)"
            R"("corners":["L 120 155.5 190.3 0.0125 84.2 g3","R 400 420 450 0.02 -"],"boundaries":[300.0,0.0],)"
            R"("path":"_p~iF~ps|U_ulLnnqC_mqNvxq`@"})");
}

TEST(TrackCornerReferenceJson, UnreadableReferencesGiveNone) {
  // Version must be an integer in the JSON sense, so 3.0 is refused. There must be as many
  // boundaries as corners: the base has two corners, so a single 0 is too few.
  const std::vector<std::pair<const char*, Json>> changes = {
      {"version", 3.0},
      {"version", "3"},
      {"version", 100000000000000},
      {"vehicleType", nullptr},
      {"lapLengthMetres", 0},
      {"lapLengthMetres", "1"},
      {"lapLengthMetres", std::numeric_limits<double>::infinity()},
      {"lapsObserved", 5.5},
      {"corners", Json::array()},
      {"corners", Json::array({"L 1 2 3 0 -", 5})},
      {"corners", Json::array({"L 1 2 3 0 -", "Q 1 2 3 0 -"})},
      {"boundaries", Json::array({0})},
      {"boundaries", Json::array({0, "1"})},
      {"path", "_p~iF~ps|U"},
      {"path", "_p~iF ~ps|U_ulLnnqC"},
      {"path", "????"},  // two equal points: a path of length 0
      {"path", 5},
  };
  for (const auto& [key, value] : changes) {
    SCOPED_TRACE(std::string(key) + " = " + value.dump());
    // Starts from the valid object each time, so the changed key is the only reason for refusal.
    Json json = referenceJson();
    json[key] = value;
    EXPECT_FALSE(trackCornerReferenceMaybeFromJson(json));
  }
  EXPECT_FALSE(trackCornerReferenceMaybeFromJson(Json::array()));
}

}  // namespace
}  // namespace quorvane
