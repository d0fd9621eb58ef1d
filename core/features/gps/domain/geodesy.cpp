/*
 * Distance, course and destination formulas on a sphere, taking and returning degrees and working
 * in radians inside. Both distance functions share one implementation, so passing in precomputed
 * cosines gives the same figure as letting them be computed.
 */
#include "core/features/gps/domain/geodesy.h"

#include <cmath>
#include <numbers>

namespace quorvane::gps {
namespace {

constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
// Twice kEarthRadiusMetres; the two must stay in step, or distances would disagree with
// destinationPoint.
constexpr double kEarthDiameterMetres = 12742000.0;

double square(double v) { return v * v; }

}  // namespace

double haversineMetres(double latitude1, double longitude1, double latitude2, double longitude2) {
  return haversineMetresWithCosines(latitude1, longitude1, latitudeCosine(latitude1), latitude2, longitude2,
                                    latitudeCosine(latitude2));
}

double latitudeCosine(double latitude) { return std::cos(latitude * kDegreesToRadians); }

double haversineMetresWithCosines(double latitude1, double longitude1, double cosine1, double latitude2,
                                  double longitude2, double cosine2) {
  const double dPhi = (latitude2 - latitude1) * kDegreesToRadians;
  // The difference needs no wrapping at the 180° meridian, because the squared sine of its half
  // repeats every 360°: from 179 to -179 it is -358°, which counts the same as 2°.
  const double dLambda = (longitude2 - longitude1) * kDegreesToRadians;
  const double a = square(std::sin(dPhi / 2)) + cosine1 * cosine2 * square(std::sin(dLambda / 2));
  // atan2 gives half the central angle, hence the diameter as factor. One degree of latitude comes
  // to about 111,195 m.
  return std::atan2(std::sqrt(a), std::sqrt(1 - a)) * kEarthDiameterMetres;
}

double bearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double phi1 = latitude1 * kDegreesToRadians;
  const double phi2 = latitude2 * kDegreesToRadians;
  const double dLambda = (longitude2 - longitude1) * kDegreesToRadians;
  const double theta = std::atan2(std::sin(dLambda) * std::cos(phi2),
                                  std::cos(phi1) * std::sin(phi2) -
                                      std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
  // atan2 yields -180..180; adding a full turn before the remainder maps -90 to 270 and leaves 90
  // as it is.
  double degrees = std::fmod(theta / kDegreesToRadians + 360.0, 360.0);
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

GeoPoint destinationPoint(double latitude, double longitude, double bearing,
                          double distanceMetres) {
  // The distance as an angle at the earth's centre, in radians.
  const double delta = distanceMetres / kEarthRadiusMetres;
  const double theta = bearing * kDegreesToRadians;
  const double phi1 = latitude * kDegreesToRadians;
  const double lambda1 = longitude * kDegreesToRadians;
  const double phi2 = std::asin(std::sin(phi1) * std::cos(delta) +
                                std::cos(phi1) * std::sin(delta) * std::cos(theta));
  // Needs the new latitude, so phi2 has to be computed first. The offset is added to the start
  // longitude, so travelling east from 179.9° can end at 180.1°.
  const double lambda2 =
      lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                           std::cos(delta) - std::sin(phi1) * std::sin(phi2));
  return {phi2 / kDegreesToRadians, lambda2 / kDegreesToRadians};
}

}  // namespace quorvane::gps
