/*
 * Tests the plane geometry behind split lines and the detector that uses it to find crossings. The
 * first tests check single steps: degrees to metres, metres to a position relative to the line,
 * and two positions to the fraction of a step at which the line is met. The table at the end feeds
 * whole series of fixes to a detector and states, for each fix, whether a forward crossing is
 * reported.
 */
#include "core/features/lap_timing/domain/split_line_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/split_line_crossing_detector.h"

namespace quorvane::lap_timing {
namespace {

constexpr double kLat = 47.0;
constexpr double kLon = 8.5;

// A point `offset` metres north and `along` metres east of the line centre.
std::pair<double, double> at(double offset, double along = 0) {
  // The eastward part is divided by the cosine of the latitude because degrees of longitude are
  // shorter away from the equator. Positive offsets lie past the northbound line, negative ones
  // before it.
  return {kLat + offset / kMetresPerDegree,
          kLon + along / (kMetresPerDegree * std::cos(kLat * std::numbers::pi / 180))};
}

TrackSectorSplitLine northboundLine(double width = 14) { return {kLat, kLon, 0, width, std::nullopt}; }

// The first pair of arguments is the point, the second the origin. At 60° the cosine is 0.5, which
// halves 111.32 m to 55.66 m; latitude is not scaled.
TEST(SplitLineGeometry, PlaneOffsetUsesTheOriginLatitudeCosine) {
  EXPECT_NEAR(splitLinePlaneOffset(0, 0.001, 0, 0).x, 111.32, 1e-9);
  EXPECT_NEAR(splitLinePlaneOffset(60, 0.001, 60, 0).x, 55.66, 1e-9);
  EXPECT_NEAR(splitLinePlaneOffset(0.001, 0, 0, 0).y, 111.32, 1e-9);
}

// The bearing is followed by metres east and metres north. The offset is positive in the direction
// of travel, and the distance along the line is positive to the right of it.
TEST(SplitLineGeometry, ProjectionSplitsAlongAndAcrossTheDirectionOfTravel) {
  const SplitLineProjection north = projectOntoSplitLine(0, 0, 10);
  EXPECT_NEAR(north.offsetMetres, 10, 1e-12);
  EXPECT_NEAR(north.alongMetres, 0, 1e-12);
  const SplitLineProjection east = projectOntoSplitLine(0, 3, 0);
  EXPECT_NEAR(east.alongMetres, 3, 1e-12);
  EXPECT_NEAR(east.offsetMetres, 0, 1e-12);
  EXPECT_NEAR(projectOntoSplitLine(90, 10, 0).offsetMetres, 10, 1e-12);
  // Travelling east, a point to the south lies to the right of the line's centre.
  EXPECT_NEAR(projectOntoSplitLine(90, 0, -4).alongMetres, 4, 1e-12);
}

// The offset after the step comes first and the one before it second: for 1 and -3 the fraction is
// 3 / 4 = 0.75. Equal offsets would divide by zero and give 0 instead.
TEST(SplitLineGeometry, CrossingFractionIsClampedAndZeroForEqualOffsets) {
  EXPECT_DOUBLE_EQ(splitLineCrossingFraction(1, -3), 0.75);
  EXPECT_DOUBLE_EQ(splitLineCrossingFraction(4, 4), 0);
  EXPECT_DOUBLE_EQ(splitLineCrossingFraction(-1, -3), 1);  // both before: -3 / -2 = 1.5
  EXPECT_DOUBLE_EQ(splitLineCrossingFraction(3, 1), 0);    // both after: 1 / -2
  // The arguments are along and offset after the step, then along and offset before it. The
  // fraction is 0.75, so the line is met at 2 + 0.75 × (6 - 2) = 5.
  EXPECT_DOUBLE_EQ(interpolatedCrossingAlongLine(6, 1, 2, -3), 5);
}

// Both latitudes come first, then both longitudes. The mean of 45.00° and 45.01° is the 45.005°
// used in the cosine.
TEST(SplitLineGeometry, EquirectangularDistanceUsesTheMeanLatitude) {
  const double expected = std::hypot(0.01 * std::cos(45.005 * std::numbers::pi / 180) * kMetresPerDegree,
                                     0.01 * kMetresPerDegree);
  EXPECT_NEAR(equirectangularDistanceMetres(45.0, 45.01, 8.0, 8.01), expected, 1e-9);
}

struct DetectorCase {
  const char* name;
  std::vector<std::pair<double, double>> fixes;  // (offset, along)
  double width;
  std::vector<std::optional<double>> fractions;  // per fix
};

class SplitLineCrossingDetectorCases : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(SplitLineCrossingDetectorCases, ReportsForwardPassesThroughTheGate) {
  const DetectorCase& c = GetParam();
  // The detector remembers earlier fixes, so each case needs its own, and the fixes have to be
  // added in order.
  SplitLineCrossingDetector detector(northboundLine(c.width));
  ASSERT_EQ(c.fixes.size(), c.fractions.size());
  for (std::size_t i = 0; i < c.fixes.size(); ++i) {
    const auto [lat, lon] = at(c.fixes[i].first, c.fixes[i].second);
    const SplitLineFixOutcome outcome = detector.addFix(lat, lon);
    // Fixes up to 2 m from the line are in the band, where position noise could fake a crossing.
    EXPECT_EQ(outcome.isOutsideBand, std::abs(c.fixes[i].first) > 2.0) << c.name << " fix " << i;
    ASSERT_EQ(outcome.crossingFraction.has_value(), c.fractions[i].has_value()) << c.name << " fix " << i;
    if (c.fractions[i]) {
      EXPECT_NEAR(*outcome.crossingFraction, *c.fractions[i], 1e-9) << c.name;
    }
  }
}

// Crossings run from the last fix outside the band to the present one, so -5, -1, 1, 5 reports a
// single crossing at 5 with fraction 5 / 10. A width of 14 m allows 7 m to each side. In the
// grazing case the car enters the band and leaves on the side it came from, so nothing is
// reported. For -3 and 9 the fraction is 3 / 12 = 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitLineCrossingDetectorCases,
    ::testing::Values(
        DetectorCase{"band fixes are ignored", {{-5, 0}, {-1, 0}, {1, 0}, {5, 0}}, 14,
                     {std::nullopt, std::nullopt, std::nullopt, 0.5}},
        DetectorCase{"backward then forward", {{5, 0}, {-5, 0}, {5, 0}}, 14, {std::nullopt, std::nullopt, 0.5}},
        DetectorCase{"crossed twice", {{-5, 0}, {5, 0}, {-5, 0}, {5, 0}}, 14, {std::nullopt, 0.5, std::nullopt, 0.5}},
        DetectorCase{"at the gate edge", {{-5, 6.9999}, {5, 6.9999}}, 14, {std::nullopt, 0.5}},
        DetectorCase{"just outside the gate", {{-5, 7.01}, {5, 7.01}}, 14, {std::nullopt, std::nullopt}},
        DetectorCase{"grazing inside the band", {{-5, 0}, {1.9, 0}, {-1.9, 0}, {-6, 0}}, 14,
                     {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        DetectorCase{"uneven sides", {{-3, 0}, {9, 0}}, 14, {std::nullopt, 0.25}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // Test names may hold just letters, digits and underscores, and must stay distinct after
        // this replacement. The cast is needed because isalnum is undefined for negative char
        // values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace quorvane::lap_timing
