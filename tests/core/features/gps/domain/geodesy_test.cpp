/*
 * Tests the spherical distance, bearing and destination formulas against GeographicLib. Seeded
 * random points are solved by both, with tolerances tight on a sphere of the same radius and loose
 * on the WGS-84 ellipsoid. Angles are compared around the circle because the two sides may use
 * different ranges for the same direction. Fixed edge cases cover zero distance, the cardinal
 * directions and the antimeridian.
 */
#include "core/features/gps/domain/geodesy.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quorvane::gps {
namespace {

// GeographicLib solves geodesics exactly; with flattening 0 and our radius it is an
// independent oracle of the spherical formulas, and on WGS-84 it bounds the sphere's error.
const GeographicLib::Geodesic& sphere() {
  static const GeographicLib::Geodesic geodesic(kEarthRadiusMetres, 0.0);
  return geodesic;
}

double angleDifference(double a, double b) {
  // fmod keeps the sign and leaves a value between -360 and 360, so one correction is enough. 270
  // against -90 gives 360, which becomes 0.
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

struct PointPair {
  double lat1, lon1, lat2, lon2;
};

std::vector<PointPair> randomPairs(int count, double maxSpanDegrees) {
  // The fixed seed gives the same pairs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> lat(-80, 80);
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> step(-maxSpanDegrees, maxSpanDegrees);
  std::vector<PointPair> pairs;
  for (int i = 0; i < count; ++i) {
    const double a = lat(random);
    const double b = lon(random);
    // Clamping the second latitude keeps the pairs away from the poles. The longitude is not
    // wrapped, so some pairs may run past ±180. Braces evaluate left to right, which fixes the
    // order of the two random steps.
    pairs.push_back({a, b, std::clamp(a + step(random), -85.0, 85.0), b + step(random)});
  }
  return pairs;
}

TEST(GeodesyTest, HaversineMatchesExactSphericalGeodesic) {
  for (double span : {0.001, 0.1, 5.0, 60.0}) {
    for (const auto& p : randomPairs(200, span)) {
      double s12 = 0;
      sphere().Inverse(p.lat1, p.lon1, p.lat2, p.lon2, s12);
      // The absolute part carries short distances, where the relative part is tiny; over 1,000 km
      // the relative part allows about 1 mm.
      EXPECT_NEAR(haversineMetres(p.lat1, p.lon1, p.lat2, p.lon2), s12, 1e-6 + s12 * 1e-9)
          << p.lat1 << "," << p.lon1 << " -> " << p.lat2 << "," << p.lon2;
    }
  }
}

TEST(GeodesyTest, HaversineStaysWithinSphereErrorOfWgs84) {
  // The sphere misstates ellipsoidal distances by at most about 0.56 %.
  const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
  for (const auto& p : randomPairs(300, 2.0)) {
    double s12 = 0;
    wgs84.Inverse(p.lat1, p.lon1, p.lat2, p.lon2, s12);
    EXPECT_NEAR(haversineMetres(p.lat1, p.lon1, p.lat2, p.lon2), s12, s12 * 0.006);
  }
}

TEST(GeodesyTest, BearingMatchesInitialAzimuthOfSphericalGeodesic) {
  for (double span : {0.01, 1.0, 30.0}) {
    for (const auto& p : randomPairs(200, span)) {
      double s12 = 0, azi1 = 0, azi2 = 0;
      sphere().Inverse(p.lat1, p.lon1, p.lat2, p.lon2, s12, azi1, azi2);
      const double bearing = bearingDegrees(p.lat1, p.lon1, p.lat2, p.lon2);
      EXPECT_GE(bearing, 0.0);
      EXPECT_LT(bearing, 360.0);
      // The library's azimuth runs from -180 to 180 and ours from 0 to 360, so a plain subtraction
      // could be off by a full turn.
      EXPECT_NEAR(angleDifference(bearing, azi1), 0.0, 1e-7);
    }
  }
}

TEST(GeodesyTest, DestinationMatchesDirectSphericalGeodesic) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> lat(-80, 80);
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> course(0, 360);
  std::uniform_real_distribution<double> distance(0, 500000);
  for (int i = 0; i < 300; ++i) {
    const double a = lat(random), b = lon(random), c = course(random), d = distance(random);
    double lat2 = 0, lon2 = 0;
    sphere().Direct(a, b, c, d, lat2, lon2);
    const GeoPoint point = destinationPoint(a, b, c, d);
    EXPECT_NEAR(point.latitude, lat2, 1e-9);
    // Our longitude can exceed 180 while the library's is wrapped, so only the difference modulo
    // 360 is meaningful.
    EXPECT_NEAR(angleDifference(point.longitude, lon2), 0.0, 1e-9);
  }
}

TEST(GeodesyTest, EdgeCases) {
  EXPECT_EQ(haversineMetres(52.1, 4.3, 52.1, 4.3), 0.0);
  EXPECT_NEAR(haversineMetres(10, 20, 11, 20), 111195, 1);
  EXPECT_DOUBLE_EQ(bearingDegrees(0, 0, 1, 0), 0.0);
  // Due west comes out of an arctangent as -90 and has to be brought into the range from 0 to 360.
  EXPECT_NEAR(bearingDegrees(0, 0, 0, -1), 270.0, 1e-12);
  EXPECT_NEAR(bearingDegrees(0, 0, 0, 1), 90.0, 1e-12);

  const GeoPoint same = destinationPoint(47.5, 8.25, 123, 0);
  EXPECT_DOUBLE_EQ(same.latitude, 47.5);
  EXPECT_DOUBLE_EQ(same.longitude, 8.25);
  const GeoPoint east = destinationPoint(0, 0, 90, 4);
  // One degree at the equator is about 111,195 m, so 4 m is 4 / 111,195 = 0.000036 degrees.
  EXPECT_NEAR(east.longitude, 0.000036, 0.0000005);
  EXPECT_NEAR(east.latitude, 0.0, 1e-12);

  // Longitudes past the antimeridian are left unwrapped.
  EXPECT_GT(destinationPoint(0, 179.9, 90, 50000).longitude, 180.0);
}

}  // namespace
}  // namespace quorvane::gps
