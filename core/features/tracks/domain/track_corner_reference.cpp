/*
 * Places coordinates on a stored reference lap and uses those places to swap its measured corners
 * for official turns. placeOnReferencePath turns a coordinate into metres along the lap;
 * withOfficialCorners sorts the numbered corners by that distance, gives each an entry and exit,
 * and builds a new reference. officialCornersAt looks positions up in that merged result and
 * relies on both lists of turns having the same order. modelAt turns a reference into gates on a
 * plane around an origin given by the caller. The reference passed in is never changed.
 */
#include "core/features/tracks/domain/track_corner_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/platform/numeric/rounding.h"

namespace quorvane {

namespace {

using corners::CornerDirection;
using corners::CornerGate;
using lap_timing::SplitLinePlaneOffset;
using lap_timing::splitLinePlaneOffset;

// A polyline on a local plane with the cumulative distance of each point.
class PlaneLine {
 public:
  explicit PlaneLine(std::vector<SplitLinePlaneOffset> points) : points_(std::move(points)) {
    cumulative_.reserve(points_.size());
    double total = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (i > 0) total += std::hypot(points_[i].x - points_[i - 1].x, points_[i].y - points_[i - 1].y);
      cumulative_.push_back(total);
    }
  }

  double lengthMetres() const { return cumulative_.empty() ? 0 : cumulative_.back(); }

  // The distance is clamped to the line, so a value before the start or past the end gives the
  // first or last point.
  SplitLinePlaneOffset pointAt(double distance) const {
    if (points_.size() < 2) return points_.empty() ? SplitLinePlaneOffset{} : points_.front();
    const double d = std::clamp(distance, 0.0, lengthMetres());
    std::size_t lo = 0;
    std::size_t hi = points_.size() - 1;
    // Narrows to two neighbouring points around d. With cumulative distances 0, 10, 30 and d = 15,
    // mid 1 holds 10, so lo becomes 1 and t is 5 / 20 = 0.25.
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (cumulative_[mid] > d) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    const double span = cumulative_[hi] - cumulative_[lo];
    // Repeated points make a span of zero, which must not be divided by.
    if (span == 0) return points_[lo];
    const double t = (d - cumulative_[lo]) / span;
    return {points_[lo].x + (points_[hi].x - points_[lo].x) * t, points_[lo].y + (points_[hi].y - points_[lo].y) * t};
  }

  // The bearing is that of the chord from 10 m before to 10 m after, measured from the y axis
  // towards the x axis. Near an end of the line pointAt clamps one side, so the chord gets
  // shorter. A chord of (-5, 0) gives -90, which becomes 270.
  CornerGate gateAt(double distance) const {
    const auto at = pointAt(distance);
    const auto before = pointAt(distance - 10);
    const auto after = pointAt(distance + 10);
    double bearing = std::atan2(after.x - before.x, after.y - before.y) * 180.0 / std::numbers::pi;
    bearing = std::fmod(bearing, 360.0);
    if (bearing < 0) bearing += 360.0;
    // Adding 360 to a tiny negative bearing can round to 360 itself; folding it to 0 keeps the
    // range at 0 up to but not including 360.
    if (bearing >= 360.0) bearing = 0;
    return {at.x, at.y, bearing};
  }

 private:
  std::vector<SplitLinePlaneOffset> points_;
  // As long as points_, starting at 0 and never decreasing, which the search in pointAt depends
  // on.
  std::vector<double> cumulative_;
};

PlaneLine planeLineOf(const std::vector<gps::GeoPoint>& path, double originLatitude, double originLongitude) {
  std::vector<SplitLinePlaneOffset> points;
  points.reserve(path.size());
  for (const auto& p : path) points.push_back(splitLinePlaneOffset(p.latitude, p.longitude, originLatitude, originLongitude));
  return PlaneLine(std::move(points));
}

struct OfficialTurn {
  // Points into the caller's list, so a turn must not outlive that vector.
  const TrackNamedCorner* named = nullptr;
  double apex = 0;
};

// The named corners with a turn number, by their place along the lap.
std::vector<OfficialTurn> officialTurnsAlongLap(const TrackCornerReference& reference,
                                                const std::vector<TrackNamedCorner>& namedCorners) {
  std::vector<OfficialTurn> turns;
  for (const auto& named : namedCorners) {
    if (!named.turn) continue;
    turns.push_back({&named, placeOnReferencePath(reference, named.latitude, named.longitude).distanceMetres});
  }
  // Stable, so turns placed at the same distance keep their list order and every call on the same
  // input gives the same sequence.
  std::stable_sort(turns.begin(), turns.end(), [](const OfficialTurn& a, const OfficialTurn& b) { return a.apex < b.apex; });
  return turns;
}

std::int64_t wholeMetres(double metres) { return roundHalfAwayFromZero(metres).value_or(0); }

}  // namespace

TrackReferencePlacement placeOnReferencePath(const TrackCornerReference& reference, double latitude, double longitude) {
  const auto& path = reference.path;
  if (path.empty()) return {};
  const double originLatitude = path.front().latitude;
  const double originLongitude = path.front().longitude;
  const SplitLinePlaneOffset p = splitLinePlaneOffset(latitude, longitude, originLatitude, originLongitude);
  SplitLinePlaneOffset a = splitLinePlaneOffset(path.front().latitude, path.front().longitude, originLatitude,
                                                originLongitude);
  double before = 0;
  double bestOffset = std::hypot(p.x - a.x, p.y - a.y);
  double bestDistance = 0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const SplitLinePlaneOffset b = splitLinePlaneOffset(path[i].latitude, path[i].longitude, originLatitude, originLongitude);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    double t = 0;
    // t is the foot of the perpendicular as a fraction of the segment, held to its ends. For a
    // segment from (0, 0) to (100, 0) and the point (30, 4), t is 0.3 and the offset 4. A segment
    // of zero length keeps t = 0.
    if (length != 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (length * length), 0.0, 1.0);
    const double offset = std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
    // Later segments must be strictly nearer, so on a tie the earlier place wins: where the path
    // ends at its own first point, that point is at 0 and not at the lap length.
    if (i == 1 || offset < bestOffset) {
      bestOffset = offset;
      bestDistance = before + t * length;
    }
    before += length;
    a = b;
  }
  // A path of length 0 never reaches here: the reader refuses it.
  const double scaled = before > 0 ? bestDistance * reference.lapLengthMetres / before : 0;
  // Only the distance is rescaled: 400 m along a path of 1,600 m becomes 500 m on a lap of 2,000
  // m. The offset stays in plane metres.
  return {scaled, bestOffset};
}

// Works in passes whose order matters: match each turn and choose its limits, settle overlaps
// between neighbours, then build corners, hash and boundaries from the settled limits. A null
// reference comes back as null.
TrackCornerReferencePtr withOfficialCorners(const TrackCornerReferencePtr& reference,
                                            const std::vector<TrackNamedCorner>& namedCorners) {
  if (!reference) return reference;
  const auto turns = officialTurnsAlongLap(*reference, namedCorners);
  if (turns.empty()) return reference;
  const auto& measured = reference->corners;
  const std::size_t n = turns.size();

  std::vector<std::optional<std::size_t>> match(n);
  std::vector<std::optional<double>> namedEntry(n);
  std::vector<std::optional<double>> namedExit(n);
  std::vector<double> entry(n);
  std::vector<double> exit(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double apex = turns[i].apex;
    for (std::size_t m = 0; m < measured.size(); ++m) {
      const auto& c = measured[m];
      // The first measured corner that encloses the apex is taken. Corners that wrap the
      // start/finish are passed over, so a turn inside one stays unmatched, with peak curvature 0
      // and no complex group.
      if (!c.wrapsStartFinish && c.entryDistance <= apex && apex <= c.exitDistance) {
        match[i] = m;
        break;
      }
    }
    const TrackNamedCorner& named = *turns[i].named;
    if (named.entryPoint) {
      const double d = placeOnReferencePath(*reference, named.entryPoint->latitude, named.entryPoint->longitude).distanceMetres;
      // A named entry counts only if it lies before the apex in lap metres. One across the
      // start/finish, say at 1,990 m for an apex at 20 m, is dropped and the next source is used;
      // the exit follows the mirrored rule.
      if (d < apex) namedEntry[i] = d;
    }
    if (named.exitPoint) {
      const double d = placeOnReferencePath(*reference, named.exitPoint->latitude, named.exitPoint->longitude).distanceMetres;
      if (d > apex) namedExit[i] = d;
    }
    // The named point comes first, then the matched corner, then the fixed half window. An
    // unmatched apex at 20 m without a named entry gives -10, which is raised to 0.
    entry[i] = namedEntry[i] ? *namedEntry[i]
               : match[i]    ? measured[*match[i]].entryDistance
                             : apex - kOfficialTurnHalfWindowMetres;
    if (entry[i] < 0) entry[i] = 0;
    exit[i] = namedExit[i] ? *namedExit[i]
              : match[i]   ? measured[*match[i]].exitDistance
                           : apex + kOfficialTurnHalfWindowMetres;
    if (exit[i] > reference->lapLengthMetres) exit[i] = reference->lapLengthMetres;
  }

  // Removes overlaps between neighbours: the later turn's named entry wins, then the earlier
  // turn's named exit, and without either both limits move to the middle of the apexes. Unmatched
  // apexes at 100 and 140 give exit 130 and entry 110, and both become 120.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!(exit[i] > entry[i + 1])) continue;
    if (namedEntry[i + 1]) {
      exit[i] = entry[i + 1];
    } else if (!namedExit[i]) {
      exit[i] = entry[i + 1] = (turns[i].apex + turns[i + 1].apex) / 2;
    } else {
      entry[i + 1] = exit[i];
    }
  }

  // Counted before the corners are built, because the first turn of a split corner must already
  // know that another one shares it.
  std::vector<int> matchCount(measured.size(), 0);
  for (const auto& m : match) {
    if (m) ++matchCount[*m];
  }

  std::vector<TrackCornerReferenceCorner> official;
  official.reserve(n);
  // Runs over the turn number, apex, entry and exit of each turn in lap order. The first character
  // "3" (code 51) takes 17 to 17 * 31 + 51 = 578. The remainder keeps the hash below 100,000, so
  // version 7 with hash 4321 gives 704321 and the two parts stay apart.
  std::int64_t hash = 17;
  for (std::size_t i = 0; i < n; ++i) {
    TrackCornerReferenceCorner corner;
    // Any text other than "left", an empty one included, becomes right.
    corner.direction = turns[i].named->direction == "left" ? CornerDirection::left : CornerDirection::right;
    corner.entryDistance = entry[i];
    corner.apexDistance = turns[i].apex;
    corner.exitDistance = exit[i];
    if (match[i]) {
      const auto& matched = measured[*match[i]];
      corner.peakCurvature = matched.peakCurvature;
      // Measured corner index 4 without a group of its own puts its turns in group 1004. The
      // measured apex speed is not copied to them, since it belongs to one apex and not to
      // several.
      if (matchCount[*match[i]] >= 2) {
        // Official turns that split one measured corner form one complex.
        corner.complexGroup = matched.complexGroup ? *matched.complexGroup : 1000 + static_cast<std::int64_t>(*match[i]);
      } else {
        corner.complexGroup = matched.complexGroup;
        corner.apexSpeedKph = matched.apexSpeedKph;
      }
    }
    official.push_back(corner);

    const std::string text = *turns[i].named->turn + ":" + std::to_string(wholeMetres(turns[i].apex)) + ":" +
                             std::to_string(wholeMetres(entry[i])) + ":" + std::to_string(wholeMetres(exit[i]));
    // Turn numbers and whole metres are ASCII, so bytes are the UTF-16 code units the hash is defined on.
    for (const unsigned char unit : text) hash = (hash * 31 + unit) % 100000;
  }

  std::int64_t version = 0;
  // When the new version does not fit in 64 bits the same object is returned, which
  // officialCornersAt takes to mean that there are no official turns.
  if (__builtin_mul_overflow(reference->version, std::int64_t{100000}, &version) ||
      __builtin_add_overflow(version, hash, &version)) {
    return reference;
  }

  auto merged = std::make_shared<TrackCornerReference>();
  merged->version = version;
  merged->vehicleType = reference->vehicleType;
  merged->lapLengthMetres = reference->lapLengthMetres;
  merged->lapsObserved = reference->lapsObserved;
  merged->path = reference->path;
  // Each boundary lies halfway between one exit and the next entry: 130 and 170 give 150. The 0
  // added after them stands for the start/finish, so there are as many boundaries as turns. This
  // must run before official is moved away.
  for (std::size_t i = 0; i + 1 < n; ++i) merged->boundaries.push_back((official[i].exitDistance + official[i + 1].entryDistance) / 2);
  merged->boundaries.push_back(0);
  merged->corners = std::move(official);
  return merged;
}

std::vector<std::optional<TrackNamedCorner>> officialCornersAt(const TrackCornerReferencePtr& reference,
                                                               const std::vector<TrackNamedCorner>& namedCorners,
                                                               const std::vector<gps::GeoPoint>& positions) {
  std::vector<std::optional<TrackNamedCorner>> result(positions.size());
  if (!reference) return result;
  const auto merged = withOfficialCorners(reference, namedCorners);
  // Compares identity, not content: getting the same object back means that no turn was applied.
  if (merged == reference || reference->path.size() < 2) return result;
  // Built from the same input as inside withOfficialCorners, so turns[i] is the named corner
  // behind merged->corners[i].
  const auto turns = officialTurnsAlongLap(*reference, namedCorners);
  for (std::size_t p = 0; p < positions.size(); ++p) {
    const auto placed = placeOnReferencePath(*reference, positions[p].latitude, positions[p].longitude);
    if (placed.offsetMetres > kOfficialTurnMaxOffsetMetres) continue;
    for (std::size_t i = 0; i < merged->corners.size() && i < turns.size(); ++i) {
      const auto& corner = merged->corners[i];
      // Both limits are included, so a position on a limit shared by two turns goes to the earlier
      // one.
      if (corner.entryDistance <= placed.distanceMetres && placed.distanceMetres <= corner.exitDistance) {
        result[p] = *turns[i].named;
        break;
      }
    }
  }
  return result;
}

corners::TrackCornerModel modelAt(const TrackCornerReference& reference, double originLatitude, double originLongitude) {
  const PlaneLine line = planeLineOf(reference.path, originLatitude, originLongitude);
  // Lap metres and the path's length on this plane can differ. With a line of 1,990 m and a lap of
  // 2,000 m the scale is 0.995, so the gate for 1,000 m is taken at 995 m, while the stored
  // distances stay in lap metres.
  const double scale = reference.lapLengthMetres > 0 ? line.lengthMetres() / reference.lapLengthMetres : 0;
  std::vector<corners::ModelCorner> modelCorners;
  modelCorners.reserve(reference.corners.size());
  for (std::size_t i = 0; i < reference.corners.size(); ++i) {
    const auto& c = reference.corners[i];
    corners::ModelCorner corner;
    // Numbered from 1 in list order, so the id of a corner shifts when one is added before it.
    corner.index = static_cast<int>(i) + 1;
    corner.id = "c" + std::to_string(corner.index);
    corner.direction = c.direction;
    corner.entry = line.gateAt(c.entryDistance * scale);
    corner.apex = line.gateAt(c.apexDistance * scale);
    corner.exit = line.gateAt(c.exitDistance * scale);
    corner.entryDistance = c.entryDistance;
    corner.apexDistance = c.apexDistance;
    corner.exitDistance = c.exitDistance;
    corner.complexGroup = c.complexGroup;
    corner.observationCount = reference.lapsObserved;
    corner.wrapsStartFinish = c.wrapsStartFinish;
    corner.peakCurvature = c.peakCurvature;
    corner.apexSpeedKph = c.apexSpeedKph;
    modelCorners.push_back(std::move(corner));
  }
  std::vector<corners::CornerSegmentBoundaryPtr> boundaries;
  boundaries.reserve(reference.boundaries.size());
  for (const double d : reference.boundaries) {
    // The exact comparison with 0 works because withOfficialCorners stores a literal 0 for the
    // start/finish.
    boundaries.push_back(std::make_shared<const corners::CornerSegmentBoundary>(
        corners::CornerSegmentBoundary{line.gateAt(d * scale), d, d == 0}));
  }
  return corners::TrackCornerModel(std::move(modelCorners), std::move(boundaries), reference.lapsObserved,
                                   reference.version);
}

std::optional<TrackNamedCorner> curatedCornerNear(const std::vector<TrackNamedCorner>& namedCorners, double latitude,
                                                  double longitude) {
  const TrackNamedCorner* nearest = nullptr;
  double nearestMetres = 0;
  for (const auto& corner : namedCorners) {
    const double metres = gps::haversineMetres(latitude, longitude, corner.latitude, corner.longitude);
    if (metres > kCuratedCornerRadiusMetres) continue;
    if (!nearest || metres < nearestMetres) {
      nearest = &corner;
      nearestMetres = metres;
    }
  }
  if (!nearest) return std::nullopt;
  // A copy, so the result does not depend on the lifetime of namedCorners.
  return *nearest;
}

}  // namespace quorvane
