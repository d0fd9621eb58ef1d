/*
 * Finds the apex, braking point and power point of the corners in a stretch of GPS rows, and names
 * such markers afterwards. Detection copies the usable rows into parallel arrays and a matching
 * trace, lets the detector find corners on the trace, and picks each apex from the arrays. On a
 * closed lap the arrays are then extended past both ends, so that the searches around an apex can
 * cross the start/finish. Labelling works on finished markers, one pass of the track at a time,
 * and the stretch functions look up names for the markers inside a time span.
 */
#include "core/features/corners/domain/corner_speed_markers.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/features/corners/domain/named_corner_matching.h"
#include "core/features/gps/domain/geodesy.h"
#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/samples/domain/gps_sample_rows.h"

namespace quorvane::corners {

namespace corner_speed_markers {

constexpr double kApexSpeedFloorKph = 10;
constexpr double kBrakingPercent = 8;
constexpr double kBrakingSearchMetres = 300;
constexpr double kBrakingGapMetres = 18;
constexpr double kSpeedPeakSearchMetres = 150;
constexpr double kPowerBeforeMetres = 40;
constexpr double kPowerAfterMetres = 150;
constexpr double kPowerPercent = 20;
constexpr double kBearingReachMetres = 12;
constexpr double kLoopFrontMetres = 300;
constexpr double kLoopBackMetres = 150;
constexpr char kNameJoiner[] = " · ";

// The kept rows of a lap as parallel arrays, possibly extended across the start/finish.
struct Track {
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::vector<double> speed;
  std::vector<std::int64_t> time;
  std::vector<double> distance;

  std::size_t size() const { return distance.size(); }
  // The shift moves the distance alone. A row copied across the start/finish keeps its recorded
  // time and position, so brake, throttle and gear lookups still hit the right moment.
  void append(const Track& from, std::size_t i, double shift) {
    latitude.push_back(from.latitude[i]);
    longitude.push_back(from.longitude[i]);
    speed.push_back(from.speed[i]);
    time.push_back(from.time[i]);
    distance.push_back(from.distance[i] + shift);
  }
};

// Needs a non-empty, ascending array, since the size minus one would wrap around at zero. A
// distance past the end gives the last index.
std::size_t indexAtOrAfter(const std::vector<double>& distance, double d) {
  const auto at = std::lower_bound(distance.begin(), distance.end(), d);
  return std::min(static_cast<std::size_t>(at - distance.begin()), distance.size() - 1);
}

// The mean of a sample's 3-sample window; with `ignoreBelowFloor` only speeds at least 10 km/h count.
std::optional<double> smoothedSpeedAt(const std::vector<double>& speed, std::size_t i, bool ignoreBelowFloor) {
  double sum = 0;
  int count = 0;
  // The window shrinks at the ends of the array: index 0 averages samples 0 and 1.
  for (std::size_t k = i > 0 ? i - 1 : 0; k <= std::min(i + 1, speed.size() - 1); ++k) {
    // For speeds 4, 30 and 32 the floor drops the 4 and gives 31 instead of 22.
    if (ignoreBelowFloor && !(speed[k] >= kApexSpeedFloorKph)) continue;
    sum += speed[k];
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

// Tracks two candidates in one scan: the lowest smoothed speed overall, and the lowest among
// samples at or above the floor. The second wins if it exists, so a near standstill inside the
// corner does not become the apex while faster samples are there. The first serves when the whole
// corner was crawled. Strict comparisons keep the earlier scanned sample on a tie.
std::optional<std::size_t> scanApex(const Track& t, const DetectedCorner& corner) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const std::size_t from = indexAtOrAfter(t.distance, corner.entryDistance);
  const auto lastAtOrBefore = [&](double d) -> std::optional<std::size_t> {
    const auto at = std::upper_bound(t.distance.begin(), t.distance.end(), d);
    if (at == t.distance.begin()) return std::nullopt;
    return static_cast<std::size_t>(at - t.distance.begin()) - 1;
  };
  // A corner entered at 4900 m and left at 100 m is scanned as two ranges, entry to lap end and
  // lap start to exit. A single range would have its start after its end.
  if (corner.wrapsStartFinish) {
    ranges.emplace_back(from, t.size() - 1);
    if (const auto to = lastAtOrBefore(corner.exitDistance)) ranges.emplace_back(0, *to);
  } else if (const auto to = lastAtOrBefore(corner.exitDistance)) {
    ranges.emplace_back(from, *to);
  }
  std::optional<std::size_t> slowest;
  double slowestMean = 0;
  std::optional<std::size_t> slowestAboveFloor;
  double slowestAboveFloorMean = 0;
  for (const auto& [first, last] : ranges) {
    // The first index can exceed the last when no sample lies between entry and exit; the loop
    // then does nothing and the corner may end up without an apex.
    for (std::size_t i = first; i <= last && i < t.size(); ++i) {
      if (const auto mean = smoothedSpeedAt(t.speed, i, false); mean && (!slowest || *mean < slowestMean)) {
        slowest = i;
        slowestMean = *mean;
      }
      if (!(t.speed[i] >= kApexSpeedFloorKph)) continue;
      if (const auto mean = smoothedSpeedAt(t.speed, i, true);
          mean && (!slowestAboveFloor || *mean < slowestAboveFloorMean)) {
        slowestAboveFloor = i;
        slowestAboveFloorMean = *mean;
      }
    }
  }
  return slowestAboveFloor ? slowestAboveFloor : slowest;
}

// Takes the direction of the chord from about 12 m behind to 12 m ahead, which is steadier than
// the line between two adjacent fixes. At the ends of the track it becomes one-sided.
double localBearing(const Track& t, std::size_t i) {
  std::size_t back = i;
  while (back > 0 && t.distance[i] - t.distance[back - 1] <= kBearingReachMetres) --back;
  // Where rows lie more than 12 m apart, the direct neighbour stands in, so the chord still has
  // some length.
  if (back == i && i > 0) back = i - 1;
  std::size_t ahead = i;
  while (ahead + 1 < t.size() && t.distance[ahead + 1] - t.distance[i] <= kBearingReachMetres) ++ahead;
  if (ahead == i && i + 1 < t.size()) ahead = i + 1;
  // A car that has not moved has no direction; 0 is returned in its place.
  if (t.latitude[back] == t.latitude[ahead] && t.longitude[back] == t.longitude[ahead]) return 0;
  return gps::bearingDegrees(t.latitude[back], t.longitude[back], t.latitude[ahead], t.longitude[ahead]);
}

// The earliest sample no more than `metres` before `a`, not before `floor`.
std::size_t searchStart(const Track& t, std::size_t a, double metres, std::ptrdiff_t lowerBound) {
  std::size_t k = a;
  while (k > 0 && t.distance[a] - t.distance[k - 1] <= metres) --k;
  // The bound is the index of the previous apex, which is itself excluded, and −1 stands for no
  // previous apex; hence the signed type. The result can lie beyond the apex if the bound does, so
  // speedPeakBefore checks for that.
  const std::ptrdiff_t floor = lowerBound + 1;
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(k), floor));
}

std::optional<std::size_t> speedPeakBefore(const Track& t, std::size_t a, std::ptrdiff_t lowerBound) {
  const std::size_t from = searchStart(t, a, kSpeedPeakSearchMetres, lowerBound);
  if (from > a) return std::nullopt;
  std::size_t best = from;
  for (std::size_t k = from; k <= a; ++k) {
    // The strict comparison keeps the earliest of equal peaks: speeds 180, 200, 200, 150 give the
    // first 200.
    if (t.speed[k] > t.speed[best]) best = k;
  }
  // The apex is itself the fastest sample in reach, so the car did not slow down towards it and
  // there is no point to report.
  if (best == a) return std::nullopt;
  return best;
}

// Walks back from the apex and moves the start to ever earlier samples at 8 % or more, until the
// brake has been off for over 18 m. With a brake lookup but no braking in reach there is no point
// at all. The speed peak stands in when there is no lookup, when the run reaches the search limit
// so that its beginning is unknown, or when the apex is the sole braked sample.
std::optional<std::size_t> brakingIndex(const Track& t, std::size_t a, std::ptrdiff_t lowerBound,
                                        const PercentAtTime& brake) {
  if (brake) {
    const std::size_t limit = searchStart(t, a, kBrakingSearchMetres, lowerBound);
    std::optional<std::size_t> start;
    bool ended = false;
    // Counts down from the apex to the limit inclusive. Testing before decrementing keeps the
    // unsigned index from wrapping when the limit is 0.
    for (std::size_t k = a + 1; k-- > limit;) {
      const auto percent = brake(t.time[k]);
      if (percent && *percent >= kBrakingPercent) {
        start = k;
      } else if (start && t.distance[*start] - t.distance[k] > kBrakingGapMetres) {
        ended = true;
        break;
      }
    }
    if (!start) return std::nullopt;
    if (ended && *start != a) return start;
  }
  return speedPeakBefore(t, a, lowerBound);
}

// Finds the lowest throttle from 40 m before the apex to 150 m after it, then the first later
// sample at 20 % or more. Readings of 60, 5, 0, 0, 15 and 35 give the sample with 35. The window
// starts before the apex because the lift often comes earlier than the slowest point.
std::optional<std::size_t> powerIndex(const Track& t, std::size_t a, const PercentAtTime& throttle) {
  if (!throttle) return std::nullopt;
  std::size_t from = a;
  while (from > 0 && t.distance[a] - t.distance[from - 1] <= kPowerBeforeMetres) --from;
  std::size_t to = a;
  while (to + 1 < t.size() && t.distance[to + 1] - t.distance[a] <= kPowerAfterMetres) ++to;
  std::optional<std::size_t> lowest;
  double lowestPercent = 0;
  std::vector<std::optional<double>> percents(to - from + 1);
  for (std::size_t k = from; k <= to; ++k) {
    percents[k - from] = throttle(t.time[k]);
    const auto& p = percents[k - from];
    // A NaN accepted as the first lowest value could not be displaced, because comparisons with it
    // are false.
    if (p && std::isfinite(*p) && (!lowest || *p < lowestPercent)) {
      lowest = k;
      lowestPercent = *p;
    }
  }
  // The driver stayed at 20 % or above throughout, so there was no return to power to mark.
  if (!lowest || lowestPercent >= kPowerPercent) return std::nullopt;
  for (std::size_t k = *lowest + 1; k <= to; ++k) {
    const auto& p = percents[k - from];
    if (p && *p >= kPowerPercent) return k;
  }
  return std::nullopt;
}

// Counts the boundaries at or before the time. With boundaries 0, 90000 and 181000, a marker at
// 89999 is in pass 1 and one at 90000 in pass 2; times before the first boundary share pass 0.
std::size_t passOf(const std::vector<std::int64_t>& boundaries, std::int64_t elapsedMs) {
  return static_cast<std::size_t>(std::upper_bound(boundaries.begin(), boundaries.end(), elapsedMs) -
                                  boundaries.begin());
}

std::vector<std::size_t> markersInside(std::int64_t startMs, std::int64_t endMs,
                                       const std::vector<CornerSpeedMarker>& markers) {
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (markers[i].elapsedMs > startMs && markers[i].elapsedMs < endMs) inside.push_back(i);
  }
  std::stable_sort(inside.begin(), inside.end(),
                   [&](std::size_t a, std::size_t b) { return markers[a].elapsedMs < markers[b].elapsedMs; });
  return inside;
}

std::vector<std::optional<std::string>> namesInside(std::int64_t startMs, std::int64_t endMs,
                                                    const std::vector<CornerSpeedMarker>& markers,
                                                    const std::vector<TrackNamedCorner>& namedCorners) {
  const auto inside = markersInside(startMs, endMs, markers);
  std::vector<CornerPosition> positions;
  for (const std::size_t i : inside) {
    if (markers[i].turnSign != 0) positions.push_back({markers[i].latitude, markers[i].longitude, markers[i].turnSign > 0});
  }
  const auto names = curatedCornerNamesAt(namedCorners, positions);
  std::vector<std::optional<std::string>> out(inside.size());
  std::size_t next = 0;
  for (std::size_t k = 0; k < inside.size(); ++k) {
    // Markers without a side were left out of the positions, so the names run on their own counter
    // while the output keeps a slot for every marker inside.
    if (markers[inside[k]].turnSign != 0) out[k] = names[next++];
  }
  return out;
}

}  // namespace corner_speed_markers

std::vector<CornerSpeedMarker> detectCornerSpeedMarkers(const samples::GpsSampleList& rows, const PercentAtTime& brake,
                                                        const CornerDetector& detector, const GearAtTime& gear,
                                                        const PercentAtTime& throttle) {
  using namespace corner_speed_markers;
  const lap_timing::GpsRowReader reader(rows);
  Track kept;
  CoachingLapTrace trace;
  std::optional<lap_timing::SplitLinePlane> plane;
  double previousX = 0;
  double previousY = 0;
  double distance = 0;
  for (std::size_t k = 0; k < reader.size(); ++k) {
    const auto latitude = reader.latitude(k);
    const auto longitude = reader.longitude(k);
    const auto speed = reader.speedKph(k);
    if (!latitude || !longitude || !speed || !std::isfinite(*latitude) || !std::isfinite(*longitude) ||
        !std::isfinite(*speed)) {
      continue;
    }
    if (!plane) plane.emplace(*latitude, *longitude, 0);
    const auto offset = plane->offsetOf(*latitude, *longitude);
    // Distance is summed between kept rows, so a dropped row is bridged by a straight line and not
    // by a jump to zero.
    if (!kept.distance.empty()) distance += std::hypot(offset.x - previousX, offset.y - previousY);
    previousX = offset.x;
    previousY = offset.y;
    const std::int64_t time = reader.elapsedMs(k);
    kept.latitude.push_back(*latitude);
    kept.longitude.push_back(*longitude);
    kept.speed.push_back(*speed);
    kept.time.push_back(time);
    kept.distance.push_back(distance);
    CoachingTraceSample sample;
    // The trace counts time from its first kept row, while the arrays keep the session's time,
    // which the lookups and the markers need.
    sample.elapsed = std::chrono::milliseconds(time - kept.time.front());
    sample.distanceMetres = distance;
    sample.xMetres = offset.x;
    sample.yMetres = offset.y;
    sample.speedKph = speed;
    trace.samples.push_back(sample);
  }
  const std::size_t n = kept.size();
  if (n < 3) return {};
  trace.lapDuration = std::chrono::milliseconds(kept.time.back() - kept.time.front());
  trace.quality = CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(n));
  const auto corners = detector.detect(trace);
  if (corners.empty()) return {};

  struct Apex {
    std::size_t index;
    CornerDirection direction;
  };
  std::vector<Apex> apexes;
  for (const auto& corner : corners) {
    const auto apex = scanApex(kept, corner);
    if (!apex) continue;
    // Two detected corners can share their slowest sample. The first one detected keeps it, with
    // its direction.
    if (std::any_of(apexes.begin(), apexes.end(), [&](const Apex& a) { return a.index == *apex; })) continue;
    apexes.push_back({*apex, corner.direction});
  }
  if (apexes.empty()) return {};
  // Driving order matters below, where each apex becomes the lower bound for the braking search of
  // the next.
  std::stable_sort(apexes.begin(), apexes.end(), [](const Apex& a, const Apex& b) { return a.index < b.index; });

  const double gap = std::hypot(trace.samples.front().xMetres - trace.samples.back().xMetres,
                                trace.samples.front().yMetres - trace.samples.back().yMetres);
  const bool closed = detector.closedLoopMaxGapMetres > 0 && gap <= detector.closedLoopMaxGapMetres;
  Track search;
  std::size_t frontCount = 0;
  std::size_t frontStart = n;
  if (closed) {
    const double lapLength = kept.distance.back();
    // One full loop is the recorded length plus the unrecorded gap. With 5000 m and a gap of 10 m,
    // the sample at 4990 m reappears at −20 m and the one at 30 m at 5040 m.
    const double shift = lapLength + gap;
    frontStart = n - 1;
    while (frontStart - 1 >= 1 && lapLength - kept.distance[frontStart - 1] <= kLoopFrontMetres) --frontStart;
    // The tail of the lap goes first, then the lap, then its beginning, which keeps distances
    // ascending as the searches expect.
    for (std::size_t k = frontStart; k < n; ++k) search.append(kept, k, -shift);
    frontCount = n - frontStart;
    for (std::size_t k = 0; k < n; ++k) search.append(kept, k, 0);
    for (std::size_t k = 0; k + 1 < n && kept.distance[k] <= kLoopBackMetres; ++k) search.append(kept, k, shift);
  } else {
    search = kept;
  }

  std::vector<CornerSpeedMarker> markers;
  std::ptrdiff_t lowerBound = -1;
  // The lap's last apex also appears in the copied tail, ahead of the first apex, and must stop
  // that corner's braking search. With the tail starting at index 940, an apex at 970 sits at 30.
  if (closed && apexes.back().index >= frontStart) {
    lowerBound = static_cast<std::ptrdiff_t>(apexes.back().index - frontStart);
  }
  for (const auto& apex : apexes) {
    // Apex indices refer to the lap alone, so the copied tail in front has to be added.
    const std::size_t a = apex.index + frontCount;
    CornerSpeedMarker marker;
    marker.latitude = search.latitude[a];
    marker.longitude = search.longitude[a];
    marker.speedKph = search.speed[a];
    marker.elapsedMs = search.time[a];
    if (gear) marker.gear = gear(marker.elapsedMs);
    marker.bearingDegrees = localBearing(search, a);
    marker.turnSign = apex.direction == CornerDirection::right ? 1.0 : -1.0;
    if (const auto b = brakingIndex(search, a, lowerBound, brake)) {
      marker.brakingLatitude = search.latitude[*b];
      marker.brakingLongitude = search.longitude[*b];
      marker.brakingBearingDegrees = localBearing(search, *b);
    }
    if (const auto p = powerIndex(search, a, throttle)) {
      marker.powerLatitude = search.latitude[*p];
      marker.powerLongitude = search.longitude[*p];
      marker.powerBearingDegrees = localBearing(search, *p);
    }
    markers.push_back(marker);
    lowerBound = static_cast<std::ptrdiff_t>(a);
  }
  return markers;
}

std::vector<CornerSpeedMarker> labelCornerSpeedMarkers(const std::vector<CornerSpeedMarker>& markers,
                                                       const std::vector<SessionLapSummary>& laps,
                                                       const std::vector<TrackNamedCorner>& namedCorners,
                                                       const TrackCornerReferencePtr& reference) {
  using namespace corner_speed_markers;
  if (namedCorners.empty() || markers.empty()) return markers;
  std::optional<std::vector<std::optional<TrackNamedCorner>>> official;
  const bool anyTurn =
      std::any_of(namedCorners.begin(), namedCorners.end(), [](const TrackNamedCorner& c) { return c.turn.has_value(); });
  if (reference && anyTurn) {
    std::vector<gps::GeoPoint> positions;
    for (const auto& m : markers) positions.push_back({m.latitude, m.longitude});
    official = officialCornersAt(reference, namedCorners, positions);
  }
  // The set sorts the times for the binary search in passOf and merges a lap's end with an equal
  // start of the next.
  std::set<std::int64_t> boundarySet;
  for (const auto& lap : laps) {
    boundarySet.insert(lap.startedAtMs);
    boundarySet.insert(lap.endedAtMs);
  }
  const std::vector<std::int64_t> boundaries(boundarySet.begin(), boundarySet.end());
  const auto officialTurns = officialTurnCorners(namedCorners);

  std::vector<std::optional<std::string>> names(markers.size());
  std::vector<std::vector<std::size_t>> passes;
  std::vector<std::size_t> passIds;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const std::size_t pass = passOf(boundaries, markers[i].elapsedMs);
    const auto at = std::find(passIds.begin(), passIds.end(), pass);
    if (at == passIds.end()) {
      passIds.push_back(pass);
      passes.push_back({i});
    } else {
      passes[static_cast<std::size_t>(at - passIds.begin())].push_back(i);
    }
  }
  // Names are handed out per pass, so the same corner can be named again on the next lap.
  for (const auto& pass : passes) {
    // Once official corners are available they decide alone: a marker without a match stays
    // unnamed in this branch, and position matching is not tried.
    if (official) {
      // Official corner (by its name and turn) → the marker holding it.
      std::vector<std::pair<const TrackNamedCorner*, std::size_t>> claims;
      for (const std::size_t i : pass) {
        const auto& corner = (*official)[i];
        if (markers[i].turnSign == 0 || !corner) continue;
        // A marker turning the other way cannot hold the corner, even if it lies at its position.
        if (corner->direction != (markers[i].turnSign > 0 ? "right" : "left")) continue;
        const auto held = std::find_if(claims.begin(), claims.end(), [&](const auto& claim) {
          return claim.first->name == corner->name && claim.first->turn == corner->turn;
        });
        if (held == claims.end()) {
          claims.emplace_back(&*corner, i);
        } else if (markers[i].speedKph < markers[held->second].speedKph) {
          held->second = i;
        }
      }
      for (const auto& [corner, i] : claims) {
        const std::string label = "T" + corner->turn.value_or("");
        // Turn 3 named "Loop" becomes "T3 · Loop", while a corner already named "T3" is not
        // doubled.
        names[i] = corner->name == label ? label : label + kNameJoiner + corner->name;
      }
      continue;
    }
    std::vector<std::size_t> sided;
    std::vector<CornerPosition> positions;
    for (const std::size_t i : pass) {
      if (markers[i].turnSign == 0) continue;
      sided.push_back(i);
      positions.push_back({markers[i].latitude, markers[i].longitude, markers[i].turnSign > 0});
    }
    if (sided.empty()) continue;
    const auto curated = curatedCornerNamesAt(namedCorners, positions);
    // An empty list of turns still needs one empty entry per marker, because the loop below
    // indexes it.
    const auto turns = officialTurns.empty() ? std::vector<std::optional<std::string>>(sided.size())
                                             : curatedCornerNamesAt(officialTurns, positions);
    for (std::size_t k = 0; k < sided.size(); ++k) {
      if (turns[k]) {
        // Turn and name are joined when both exist and differ; otherwise whichever is present is
        // used alone.
        names[sided[k]] = curated[k] && *curated[k] != *turns[k] ? *turns[k] + kNameJoiner + *curated[k] : *turns[k];
      } else {
        names[sided[k]] = curated[k];
      }
    }
  }
  std::vector<CornerSpeedMarker> out = markers;
  // Every name is overwritten, so a label from an earlier call is cleared if nothing matches now.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].name = names[i];
  return out;
}

std::vector<std::optional<std::string>> cornerStretchNames(std::int64_t startMs, std::int64_t endMs,
                                                           const std::vector<CornerSpeedMarker>& markers,
                                                           const std::vector<TrackNamedCorner>& namedCorners) {
  return corner_speed_markers::namesInside(startMs, endMs, markers, namedCorners);
}

std::vector<std::optional<std::string>> cornerStretchTurns(std::int64_t startMs, std::int64_t endMs,
                                                           const std::vector<CornerSpeedMarker>& markers,
                                                           const std::vector<TrackNamedCorner>& namedCorners) {
  return corner_speed_markers::namesInside(startMs, endMs, markers, officialTurnCorners(namedCorners));
}

std::vector<std::optional<std::string>> cornerStretchStraightNames(const samples::GpsSampleListPtr& rows,
                                                                   std::int64_t startMs, std::int64_t endMs,
                                                                   const std::vector<CornerSpeedMarker>& markers,
                                                                   const std::vector<TrackNamedStraight>& straights) {
  const auto inside = corner_speed_markers::markersInside(startMs, endMs, markers);
  std::vector<std::int64_t> times;
  for (const std::size_t i : inside) times.push_back(markers[i].elapsedMs);
  std::vector<RoutePoint> route;
  // Without rows the route stays empty and the straights are looked up from the marker times
  // alone.
  if (rows) {
    const auto between = samples::gpsRowsBetween(rows, startMs, endMs);
    const lap_timing::GpsRowReader reader(*between);
    for (std::size_t k = 0; k < reader.size(); ++k) {
      const auto latitude = reader.latitude(k);
      const auto longitude = reader.longitude(k);
      if (latitude && longitude) route.push_back({reader.elapsedMs(k), *latitude, *longitude});
    }
  }
  auto names = curatedStraightsAfter(straights, times, route);
  // Forces one entry per marker inside the stretch, filling any shortfall with no name.
  names.resize(inside.size());
  return names;
}

}  // namespace quorvane::corners
