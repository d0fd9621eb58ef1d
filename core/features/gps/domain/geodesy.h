#pragma once

namespace quorvane::gps {

// Spherical-earth formulas shared by everything that measures between fixes.
// Angles are degrees, distances metres; the earth is a sphere of radius 6,371 km.

inline constexpr double kEarthRadiusMetres = 6371000.0;

struct GeoPoint {
  double latitude = 0;
  double longitude = 0;

  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// Great-circle distance between two points.
double haversineMetres(double latitude1, double longitude1, double latitude2, double longitude2);
// The cosine of a latitude in degrees, as haversineMetresWithCosines takes it.
double latitudeCosine(double latitude);
// haversineMetres with each latitude's cosine (latitudeCosine) worked out once by a caller that meets every
// latitude twice; the same result.
double haversineMetresWithCosines(double latitude1, double longitude1, double cosine1, double latitude2,
                                  double longitude2, double cosine2);

// Initial course from point 1 towards point 2, in [0, 360).
double bearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2);

// The point reached by travelling the distance along the bearing. The longitude
// is left as computed, not brought back into -180..180.
GeoPoint destinationPoint(double latitude, double longitude, double bearingDegrees,
                          double distanceMetres);

}  // namespace quorvane::gps
