/*
 * Checks when a stored corner reference may stand in for detected corners, how its distances are
 * scaled to the driven laps and how its corners get their names. reference() and lap() share one
 * straight line, so a lap can be pushed sideways to miss the corners or stretched to change its
 * measured length. session() places the laps at the origin the reference path starts from, and
 * cornerReferenceModelFor joins the two.
 */
#include "core/features/corners/domain/corner_reference_fit.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::corners {
namespace {

// The reference lap runs 1,000 m due east along the equator from (0, 0), so a point x metres
// along it sits at x on the session plane around (0, 0).
constexpr double kMetresPerDegree = 111320;
constexpr double kLapMetres = 1000;

TrackCornerReference reference(std::string vehicleType = "car") {
  TrackCornerReference r;
  r.version = 7;
  r.vehicleType = std::move(vehicleType);
  r.lapLengthMetres = kLapMetres;
  r.lapsObserved = 5;
  for (const double apex : {200.0, 500.0, 800.0}) {
    r.corners.push_back({CornerDirection::right, apex - 30, apex, apex + 30, 0.02, std::nullopt, false, 80.0});
  }
  // Each boundary lies midway between two apexes: 350 between 200 and 500, 650 between 500 and
  // 800. The last is midway from 800 to the next lap's 200, which is 1000 m, the line itself.
  r.boundaries = {350, 650, 0};
  r.path = {{0, 0}, {0, kLapMetres / kMetresPerDegree}};
  return r;
}

// A lap along the reference path, `northMetres` beside it, its distances stretched by `stretch`.
CoachingLapTrace lap(double northMetres = 0, double stretch = 1, double spacing = 1) {
  CoachingLapTrace trace;
  // Only distanceMetres takes the stretch; the positions stay on the reference, so scale and fit
  // can be tested apart. The end is included, giving 1001 samples at 1 m and 41 at 25 m.
  for (double x = 0; x <= kLapMetres; x += spacing) {
    CoachingTraceSample sample;
    sample.xMetres = x;
    sample.yMetres = northMetres;
    sample.distanceMetres = x * stretch;
    trace.samples.push_back(sample);
  }
  trace.quality = CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
  return trace;
}

RecordedCoachingLapTraces session(std::vector<CoachingLapTrace> laps) {
  RecordedCoachingLapTraces traces;
  traces.traces = std::move(laps);
  traces.originLatitude = 0;
  traces.originLongitude = 0;
  return traces;
}

TEST(CornerReferenceFit, TheReferenceSuitsOnlyItsOwnVehicleTypeAndAPlacedSession) {
  const auto car = reference("car");
  const auto kart = reference("kart");
  const auto laps = session({lap()});
  EXPECT_TRUE(cornerReferenceModelFor(&car, laps, VehicleType::car));
  EXPECT_FALSE(cornerReferenceModelFor(&kart, laps, VehicleType::car));
  EXPECT_TRUE(cornerReferenceModelFor(&kart, laps, VehicleType::kart));
  EXPECT_FALSE(cornerReferenceModelFor(nullptr, laps, VehicleType::car));
  auto unplaced = laps;
  // One missing origin coordinate is enough: the session plane can then not be tied to the
  // reference's latitudes and longitudes.
  unplaced.originLongitude.reset();
  EXPECT_FALSE(cornerReferenceModelFor(&car, unplaced, VehicleType::car));
}

TEST(CornerReferenceFit, OneLapOnTheCornersIsEnoughAndAnOutLapDoesNotSpoilIt) {
  const auto r = reference();
  // The lap 100 m aside misses the corners, but the one 5 m aside fits, and one fitting lap is
  // enough. At 41 m, in the case below, neither does.
  const auto model = cornerReferenceModelFor(&r, session({lap(100), lap(5)}), VehicleType::car);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->referenceVersion(), 7);
  EXPECT_EQ(model->corners().size(), 3u);
  EXPECT_FALSE(cornerReferenceModelFor(&r, session({lap(100), lap(41)}), VehicleType::car));
  EXPECT_FALSE(cornerReferenceModelFor(&r, session({}), VehicleType::car));
}

TEST(CornerReferenceFit, DistancesStretchToTheMedianUsableLapWithinFivePercent) {
  struct Case {
    std::vector<double> stretches;
    double spacing;  // 25 m leaves a lap under 50 samples: not usable
    double expectedScale;
  };
  // A stretch of 1.06 is over the limit and leaves the scale at 1 instead of being cut to 1.05. Of
  // 0.96, 1.03 and 1.04 the median is 1.03, which puts the middle apex at 515 m.
  const std::vector<Case> cases = {
      {{1.03}, 1, 1.03},
      {{1.06}, 1, 1},
      {{0.96, 1.03, 1.04}, 1, 1.03},
      {{1.03}, 25, 1},
  };
  const auto r = reference();
  for (const auto& c : cases) {
    std::vector<CoachingLapTrace> laps;
    for (const double stretch : c.stretches) laps.push_back(lap(0, stretch, c.spacing));
    const auto model = cornerReferenceModelFor(&r, session(laps), VehicleType::car);
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->corners()[1].apexDistance, 500 * c.expectedScale, 1e-6) << c.stretches.back();
    EXPECT_NEAR(model->corners()[1].apex.x, 500, 0.5) << "gates stay where they are";
  }
}

TEST(CornerReferenceFit, LapScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The scale is lap length over reference length. A zero or NaN on either side falls back to 1,
  // so no distance is multiplied by a meaningless ratio.
  const std::vector<std::tuple<double, double, double>> cases = {
      {1000, 1030, 1.03}, {1000, 1060, 1}, {1000, 960, 0.96}, {1000, 940, 1},
      // 5 % in double arithmetic lands just above 0.05.
      {1000, 950, 1},
      {0, 1000, 1},       {1000, 0, 1},    {1000, nan, 1},    {nan, 1000, 1},
  };
  for (const auto& [referenceLength, lapLength, scale] : cases) {
    EXPECT_DOUBLE_EQ(cornerReferenceLapScale(referenceLength, lapLength), scale) << referenceLength << " " << lapLength;
  }
}

TEST(CornerReferenceFit, AModelFitsWhenNineteenOfTwentyApexesLieOnTheLap) {
  const auto corners = [](int onLap, int offLap) {
    std::vector<ModelCorner> list;
    for (int i = 0; i < onLap + offLap; ++i) {
      ModelCorner corner;
      // The lap runs along y = 0, so 39 m counts as on the lap and 41 m as off it.
      corner.apex = {10.0 + 40 * i, i < onLap ? 39.0 : 41.0, 90};
      list.push_back(corner);
    }
    return TrackCornerModel(std::move(list), {}, 1);
  };
  EXPECT_TRUE(cornerModelFitsLap(corners(19, 1), lap()));
  EXPECT_FALSE(cornerModelFitsLap(corners(18, 2), lap()));
  // The share decides, not the number of misses: one miss in 20 leaves 95 % and passes, one in 10
  // leaves 90 % and fails. A model without corners does not fit either.
  EXPECT_FALSE(cornerModelFitsLap(corners(9, 1), lap()));
  EXPECT_FALSE(cornerModelFitsLap(corners(0, 0), lap()));
  CoachingLapTrace onePoint;
  onePoint.samples.resize(1);
  EXPECT_FALSE(cornerModelFitsLap(corners(1, 0), onePoint));
}

TEST(CornerReferenceFit, NamesComeFromTheNamedCornersAlongThePath) {
  const auto r = reference();
  std::vector<TrackNamedCorner> named;
  for (const auto& [name, apex] : std::vector<std::pair<std::string, double>>{{"Hook", 200}, {"Dip", 500}, {"Last", 800}}) {
    TrackNamedCorner corner;
    corner.name = name;
    corner.direction = "right";
    corner.latitude = 0;
    corner.longitude = apex / kMetresPerDegree;
    named.push_back(corner);
  }
  // The keys are corner numbers counted from 1 in lap order.
  EXPECT_EQ(cornerReferenceNames(r, named), (std::map<int, std::string>{{1, "Hook"}, {2, "Dip"}, {3, "Last"}}));
  EXPECT_TRUE(cornerReferenceNames(r, {}).empty());
  auto pathless = r;
  // Without the path a named corner cannot be placed along the lap, so no names come back.
  pathless.path.clear();
  EXPECT_TRUE(cornerReferenceNames(pathless, named).empty());
}

}  // namespace
}  // namespace quorvane::corners
