#pragma once

// A layout's stored corner reference: its corners measured once over several
// laps of one vehicle type, the boundaries between the corners' segments and
// the reference lap's path. Corner analyses use it instead of learning corners
// from a session; the catalogue replaces its measured corners by the layout's
// official turns before anyone sees it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/gps/domain/geodesy.h"
#include "core/features/tracks/domain/track_named_corner.h"

namespace quorvane {

struct TrackCornerReferenceCorner {
  corners::CornerDirection direction = corners::CornerDirection::left;
  // Metres along the reference lap.
  double entryDistance = 0;
  double apexDistance = 0;
  double exitDistance = 0;
  double peakCurvature = 0;  // 1/m
  std::optional<std::int64_t> complexGroup;
  bool wrapsStartFinish = false;
  std::optional<double> apexSpeedKph;

  bool operator==(const TrackCornerReferenceCorner&) const = default;
};

struct TrackCornerReference {
  std::int64_t version = 0;
  std::string vehicleType;  // "car", "kart"
  double lapLengthMetres = 0;  // above 0
  std::int64_t lapsObserved = 0;
  std::vector<TrackCornerReferenceCorner> corners;  // not empty, along the lap
  std::vector<double> boundaries;                   // metres along the lap; 0 is the start/finish
  std::vector<gps::GeoPoint> path;                  // at least 2 points, of non-zero length

  bool operator==(const TrackCornerReference&) const = default;
};

using TrackCornerReferencePtr = std::shared_ptr<const TrackCornerReference>;

// Official turns pushed out of a corner stretch at most this far before and after their apex.
inline constexpr double kOfficialTurnHalfWindowMetres = 30;
// A position farther than this from the reference path lies in no official turn.
inline constexpr double kOfficialTurnMaxOffsetMetres = 40;
// A named corner farther than this is not near a point.
inline constexpr double kCuratedCornerRadiusMetres = 60;

// The distance along the reference lap of the point nearest to (latitude,
// longitude) on the path, scaled to the reference lap length, and how far the
// point lies from the path. Measured on the flat plane around the path's first point.
struct TrackReferencePlacement {
  double distanceMetres = 0;
  double offsetMetres = 0;
};
TrackReferencePlacement placeOnReferencePath(const TrackCornerReference& reference, double latitude, double longitude);

// The reference with its corners replaced by the named corners that carry a
// turn number, placed on its path; the very same object when none does. The
// version becomes version × 100,000 plus a hash of the official list, so a
// changed list of turns gives a new version.
TrackCornerReferencePtr withOfficialCorners(const TrackCornerReferencePtr& reference,
                                            const std::vector<TrackNamedCorner>& namedCorners);

// For each position, the named official turn it lies in, or none.
std::vector<std::optional<TrackNamedCorner>> officialCornersAt(const TrackCornerReferencePtr& reference,
                                                               const std::vector<TrackNamedCorner>& namedCorners,
                                                               const std::vector<gps::GeoPoint>& positions);

// The reference as a corner model on the plane around the given origin; gates
// are placed on the path scaled to the reference lap length.
corners::TrackCornerModel modelAt(const TrackCornerReference& reference, double originLatitude, double originLongitude);

// The named corner nearest to the point within 60 m (the earlier on a tie), or none.
std::optional<TrackNamedCorner> curatedCornerNear(const std::vector<TrackNamedCorner>& namedCorners, double latitude,
                                                  double longitude);

}  // namespace quorvane
