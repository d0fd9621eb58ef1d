/*
 * Builds a profile of distance against elapsed time for one lap from GPS rows, and looks up either
 * quantity from the other. The usable fixes of a row list are cached per thread by list and
 * accuracy limit; a profile takes those inside the lap, adds points at the lap's start and end
 * where they can be found, and converts fix times to driven time through the clock. Summed steps
 * between the points give the distance. The lookups interpolate between neighbouring points, which
 * requires both distance and elapsed time to be in ascending order.
 */
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/lap_driven_clock.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"

namespace quorvane::lap_timing {

namespace {

using samples::GpsSampleList;
using samples::GpsSampleListPtr;

// Tried first; a list with fewer than two fixes this accurate may use the unlimited set instead.
constexpr double kStrictAccuracyMetres = 25.0;
constexpr double kUnlimitedAccuracy = std::numeric_limits<double>::infinity();
// Two points further apart in time than this are not joined by a straight line to make a boundary
// point.
constexpr std::int64_t kMaxInterpolationGapMs = 30'000;

// A position with two times: elapsedMs orders the points and is compared with the lap's bounds,
// while playbackMs is what the driven clock is asked about.
struct SavedLapGpsPoint {
  std::int64_t elapsedMs = 0;
  std::int64_t playbackMs = 0;
  double latitude = 0;
  double longitude = 0;
};

// The usable-fix rule: a position, and an accuracy absent or within the limit
// (an accuracy that is not a number is not within any limit).
bool isUsable(const GpsRowReader& rows, std::size_t row, double limit) {
  // Callers dereference latitude and longitude straight after this check.
  if (!rows.latitude(row) || !rows.longitude(row)) return false;
  const std::optional<double> accuracy = rows.horizontalAccuracyMetres(row);
  return !accuracy || (!std::isnan(*accuracy) && *accuracy <= limit);
}

// The element at `index` of the values in ascending order.
std::optional<std::int64_t> elementInOrder(std::vector<std::int64_t>& values, std::size_t index) {
  if (values.empty()) return std::nullopt;
  // Reorders the caller's vector, and index must be below its size.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

// Stable by sequence: the points arrive in row order.
void sortTravelOrder(std::vector<SavedLapGpsPoint>& points) {
  const auto byTime = [](const SavedLapGpsPoint& a, const SavedLapGpsPoint& b) { return a.elapsedMs < b.elapsedMs; };
  if (!std::is_sorted(points.begin(), points.end(), byTime)) std::stable_sort(points.begin(), points.end(), byTime);
}

// Fixes must already be in time order. With an even number of gaps the upper middle one is taken:
// 100, 100, 200 and 300 ms give 200.
std::optional<std::int64_t> medianFixGapMs(const std::vector<SavedLapGpsPoint>& fixes) {
  if (fixes.size() < 2) return std::nullopt;
  std::vector<std::int64_t> gaps;
  gaps.reserve(fixes.size() - 1);
  for (std::size_t i = 1; i < fixes.size(); ++i) gaps.push_back(fixes[i].elapsedMs - fixes[i - 1].elapsedMs);
  return elementInOrder(gaps, gaps.size() / 2);
}

// The usable fixes of one row list for one accuracy limit.
struct UsableGpsFixes {
  std::size_t rowCount = 0;
  // This count and medianGapMs can describe a whole session rather than this list, so the count
  // may exceed fixes.size() and must not be used as a bound for it.
  std::int64_t usableCount = 0;
  double maxAccuracyMetres = 0;
  std::optional<std::int64_t> medianGapMs;
  // Sorted by elapsedMs, as the binary searches below need.
  std::vector<SavedLapGpsPoint> fixes;
  // Every usable row, not only fixes; built when a lap boundary needs it.
  std::optional<std::vector<SavedLapGpsPoint>> usableRows;

  // Filled on the first call and reused after that, so the list passed must be the one this entry
  // was made from.
  const std::vector<SavedLapGpsPoint>& rowsOf(const samples::GpsSampleListPtr& rows) {
    if (!usableRows) {
      const GpsRowReader reader(*rows);
      const auto timeline = gps::gpsFixPlaybackTimeline(rows);
      std::vector<SavedLapGpsPoint> points;
      for (std::size_t i = 0; i < reader.size(); ++i) {
        if (!isUsable(reader, i, maxAccuracyMetres)) continue;
        points.push_back(
            {reader.elapsedMs(i), timeline->playbackMsForRow(*rows, i), *reader.latitude(i), *reader.longitude(i)});
      }
      sortTravelOrder(points);
      usableRows = std::move(points);
    }
    return *usableRows;
  }
};

using UsableFixesByLimit = std::map<double, std::shared_ptr<UsableGpsFixes>>;

// Usable fixes per row list, for as long as the list lives. Entries of lists
// that are gone are dropped at every lookup, so a closed hour-long session
// does not hold its fixes until some later sweep. One per thread, unlocked.
class UsableFixesCache {
 public:
  UsableFixesByLimit& entryFor(const samples::GpsSampleListPtr& rows) {
    // Also needed for correct lookups: a new list may be allocated at the address of a dead one,
    // and would match its identity if the old entry were still here.
    std::erase_if(entries_, [](const Entry& e) { return e.list.expired(); });
    for (Entry& e : entries_) {
      // The reference handed out holds only until the next call, which may erase or add entries
      // and so move them.
      if (e.identity == rows.get()) return e.byLimit;
    }
    entries_.push_back({rows, rows.get(), {}});
    return entries_.back().byLimit;
  }

 private:
  struct Entry {
    // Weak, so the cache does not keep the list itself alive.
    std::weak_ptr<samples::GpsSampleList> list;
    const samples::GpsSampleList* identity = nullptr;
    UsableFixesByLimit byLimit;
  };
  std::vector<Entry> entries_;
};

std::shared_ptr<UsableGpsFixes> usableFixesFor(const samples::GpsSampleListPtr& rows, double limit) {
  thread_local UsableFixesCache cache;
  UsableFixesByLimit& byLimit = cache.entryFor(rows);
  const auto known = byLimit.find(limit);
  // A list whose size has changed since the entry was made gets a new entry.
  if (known != byLimit.end() && known->second->rowCount == rows->size()) return known->second;

  auto entry = std::make_shared<UsableGpsFixes>();
  entry->rowCount = rows->size();
  entry->maxAccuracyMetres = limit;
  const GpsRowReader reader(*rows);
  const auto timeline = gps::gpsFixPlaybackTimeline(rows);
  const auto& fixRows = timeline->fixRowIndexes();
  const auto& fixPlayback = timeline->fixPlaybackMs();
  entry->fixes.reserve(fixRows.size());
  // The two vectors run in parallel: fixPlayback[i] is the playback time of the fix at row
  // fixRows[i].
  for (std::size_t i = 0; i < fixRows.size(); ++i) {
    const auto row = static_cast<std::size_t>(fixRows[i]);
    if (!isUsable(reader, row, limit)) continue;
    entry->fixes.push_back({reader.elapsedMs(row), fixPlayback[i], *reader.latitude(row), *reader.longitude(row)});
  }
  sortTravelOrder(entry->fixes);
  entry->usableCount = static_cast<std::int64_t>(entry->fixes.size());
  entry->medianGapMs = medianFixGapMs(entry->fixes);
  // A window cut from a session counts and spaces its fixes as the whole session did, so its laps get
  // the same profile edges as they do in the session.
  if (const auto* table = gps::tableBehindRows(*rows); table != nullptr && table->sessionAxis()) {
    const auto& summaries = table->sessionAxis()->fixSummaries();
    // Summaries are found by the exact limit value. Without one for this limit, the window's own
    // count and gap stay.
    if (const auto found = summaries.find(limit); found != summaries.end()) {
      entry->usableCount = found->second.count;
      if (found->second.medianGapMs) entry->medianGapMs = found->second.medianGapMs;
    }
  }
  // Replaces an outdated entry; callers still holding the old one keep it alive through their
  // shared pointer.
  byLimit[limit] = entry;
  return entry;
}

// Twice the usual fix spacing, capped at 1.5 s: a 100 ms median gives 200 ms, a 1 s median gives
// 1500 ms. With no median the tolerance is zero and no fix is snapped to a boundary.
std::int64_t boundarySnapToleranceMs(const std::optional<std::int64_t>& medianGapMs) {
  if (!medianGapMs) return 0;
  return std::clamp<std::int64_t>(*medianGapMs * 2, 0, 1500);
}

// Gives points.size() when all points are earlier than t, which callers must test before indexing.
std::size_t firstAtOrAfter(const std::vector<SavedLapGpsPoint>& points, std::int64_t t) {
  return static_cast<std::size_t>(
      std::lower_bound(points.begin(), points.end(), t,
                       [](const SavedLapGpsPoint& p, std::int64_t value) { return p.elapsedMs < value; }) -
      points.begin());
}

std::size_t firstAfter(const std::vector<SavedLapGpsPoint>& points, std::int64_t t) {
  return static_cast<std::size_t>(
      std::upper_bound(points.begin(), points.end(), t,
                       [](std::int64_t value, const SavedLapGpsPoint& p) { return value < p.elapsedMs; }) -
      points.begin());
}

SavedLapGpsPoint interpolatePoint(const SavedLapGpsPoint& a, const SavedLapGpsPoint& b, std::int64_t t) {
  const std::int64_t span = b.elapsedMs - a.elapsedMs;
  // Two points at the same time leave nothing to divide by, so the first one's position is used.
  if (span < 1) {
    SavedLapGpsPoint copy = a;
    copy.elapsedMs = t;
    return copy;
  }
  // For points at 1000 and 1100 ms and t 1025, f is 0.25 and the result lies a quarter of the way
  // from a to b.
  const double f = static_cast<double>(t - a.elapsedMs) / static_cast<double>(span);
  return {t, a.playbackMs + std::llround(static_cast<double>(b.playbackMs - a.playbackMs) * f),
          a.latitude + (b.latitude - a.latitude) * f, a.longitude + (b.longitude - a.longitude) * f};
}

std::optional<SavedLapGpsPoint> pointAtElapsed(const std::vector<SavedLapGpsPoint>& points, std::int64_t t) {
  const std::size_t i = firstAtOrAfter(points, t);
  if (i == points.size()) return std::nullopt;
  if (points[i].elapsedMs == t) return points[i];
  // A time before the first or after the last point gets no result, because nothing is
  // extrapolated.
  if (i == 0) return std::nullopt;
  if (points[i].elapsedMs - points[i - 1].elapsedMs > kMaxInterpolationGapMs) return std::nullopt;
  return interpolatePoint(points[i - 1], points[i], t);
}

std::optional<SavedLapGpsPoint> boundaryPoint(UsableGpsFixes& chosen, const samples::GpsSampleListPtr& rows,
                                              std::int64_t t) {
  if (auto point = pointAtElapsed(chosen.fixes, t)) return point;
  const auto& usableRows = chosen.rowsOf(rows);
  // Equal sizes are taken to mean that both vectors hold the same points, so a second search would
  // find nothing new.
  if (usableRows.size() != chosen.fixes.size()) return pointAtElapsed(usableRows, t);
  return std::nullopt;
}

}  // namespace

LapDeltaReferenceLap::LapDeltaReferenceLap(std::vector<LapDeltaReferencePoint> points,
                                           std::optional<Micros> storedDuration, bool startsAtLapStart,
                                           bool reachesLapEnd)
    : points_(std::move(points)),
      storedDuration_(storedDuration),
      startsAtLapStart_(startsAtLapStart),
      reachesLapEnd_(reachesLapEnd) {}

LapDeltaReferenceLap::Ptr LapDeltaReferenceLap::fromGpsSamples(const SessionLapSummary& lap,
                                                               const samples::GpsSampleListPtr& rows) {
  return drivenLapProfile(lap, rows, LapDrivenClock());
}

// Returns a profile in every case, never null. With no rows, or no point close enough to the lap's
// start, it has no points and startsAtLapStart is false, so both lookups answer with nothing.
LapDeltaReferenceLap::Ptr drivenLapProfile(const SessionLapSummary& lap, const samples::GpsSampleListPtr& rows,
                                           const LapDrivenClock& clock) {
  const Micros lapDuration = std::chrono::milliseconds(std::max<std::int64_t>(0, lap.durationMs));
  if (!rows) return std::make_shared<const LapDeltaReferenceLap>(std::vector<LapDeltaReferencePoint>{}, lapDuration,
                                                                 false, false);
  std::shared_ptr<UsableGpsFixes> chosen = usableFixesFor(rows, kStrictAccuracyMetres);
  // The count may be the session's, so a short window cut from a session with good reception stays
  // on the strict limit, as the session did.
  if (chosen->usableCount < 2) {
    auto unlimited = usableFixesFor(rows, kUnlimitedAccuracy);
    if (unlimited->usableCount > chosen->usableCount) chosen = unlimited;
  }
  const auto& fixes = chosen->fixes;
  const std::int64_t tolerance = boundarySnapToleranceMs(chosen->medianGapMs);
  const std::int64_t startMs = lap.startedAtMs;
  const std::int64_t endMs = lap.endedAtMs;

  const std::optional<SavedLapGpsPoint> start = boundaryPoint(*chosen, rows, startMs);
  const std::optional<SavedLapGpsPoint> end = boundaryPoint(*chosen, rows, endMs);
  // Inner fixes lie strictly between the bounds, since the boundary points cover the bounds
  // themselves: with fixes at 1000, 1100 and 1200 ms and a lap from 1000 to 1200, only the one at
  // 1100 is inner. The max below keeps the range empty rather than reversed when the lap's end is
  // not after its start.
  const std::size_t innerFrom = firstAfter(fixes, startMs);
  const std::size_t innerTo = std::max(innerFrom, firstAtOrAfter(fixes, endMs));
  const bool hasInner = innerTo > innerFrom;
  // A last fix within the tolerance counts as reaching the end, which lets the lookups answer
  // beyond the last point.
  const bool reachesEnd = end.has_value() || (hasInner && endMs - fixes[innerTo - 1].elapsedMs <= tolerance);

  // At a tolerance of 200 ms, a first fix 150 ms after the start can still open the profile, while
  // one 250 ms after it cannot.
  if (!start && (!hasInner || fixes[innerFrom].elapsedMs - startMs > tolerance)) {
    return std::make_shared<const LapDeltaReferenceLap>(std::vector<LapDeltaReferencePoint>{}, lapDuration, false,
                                                        reachesEnd);
  }

  struct Placed {
    double latitude;
    double longitude;
    Micros elapsed;
  };
  std::vector<Placed> placed;
  placed.reserve(innerTo - innerFrom + 2);
  Micros running{0};
  // Fixes up to this time are already represented in placed and are skipped by the loop.
  std::int64_t skipMark = startMs;
  if (start) {
    placed.push_back({start->latitude, start->longitude, Micros{0}});
  } else {
    const SavedLapGpsPoint& first = fixes[innerFrom];
    // With no point at the line itself, the profile opens at this fix with the time driven so far
    // instead of zero.
    running = std::chrono::milliseconds(std::max<std::int64_t>(0, clock.drivenAt(first.playbackMs) - startMs));
    placed.push_back({first.latitude, first.longitude, running});
    skipMark = first.elapsedMs;
  }
  for (std::size_t i = innerFrom; i < innerTo; ++i) {
    const SavedLapGpsPoint& fix = fixes[i];
    if (fix.elapsedMs <= skipMark) continue;
    const Micros g = std::chrono::milliseconds(clock.drivenAt(fix.playbackMs) - startMs);
    // A driven time that went back repeats the previous one: after 5.0 s, a reading of 4.8 s is
    // stored as 5.0 s. The cap keeps later fixes from passing the end point, which is placed at
    // exactly the lap time.
    if (g >= running) running = std::min(g, lapDuration);
    placed.push_back({fix.latitude, fix.longitude, running});
  }
  if (end) placed.push_back({end->latitude, end->longitude, lapDuration});

  std::vector<LapDeltaReferencePoint> points;
  points.reserve(placed.size());
  // Counted from the first placed point, even when that is a fix slightly after the lap's start.
  double distance = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (i > 0) {
      distance += equirectangularDistanceMetres(placed[i - 1].latitude, placed[i].latitude, placed[i - 1].longitude,
                                                placed[i].longitude);
    }
    points.push_back({distance, placed[i].elapsed, placed[i].latitude, placed[i].longitude});
  }
  // The start flag is also true for a profile opened by a fix within the tolerance.
  return std::make_shared<const LapDeltaReferenceLap>(std::move(points), lapDuration, true, reachesEnd);
}

std::optional<Micros> LapDeltaReferenceLap::duration() const {
  // The stored lap time takes precedence, as the last point may lie short of the lap's end.
  if (storedDuration_) return storedDuration_;
  if (!points_.empty()) return points_.back().elapsed;
  return std::nullopt;
}

std::optional<double> LapDeltaReferenceLap::totalDistanceMetres() const {
  if (points_.empty()) return std::nullopt;
  return points_.back().distanceMetres;
}

bool LapDeltaReferenceLap::hasPositions() const {
  if (points_.size() < 2) return false;
  return std::all_of(points_.begin(), points_.end(),
                     [](const LapDeltaReferencePoint& p) { return p.latitude && p.longitude; });
}

std::optional<Micros> LapDeltaReferenceLap::elapsedAtDistance(double x) const {
  if (points_.empty() || !startsAtLapStart_) return std::nullopt;
  if (x <= points_.front().distanceMetres) return points_.front().elapsed;
  if (x > points_.back().distanceMetres) {
    // The other lap may have covered more metres; a complete profile then answers with its lap
    // time.
    if (reachesLapEnd_) return duration();
    return std::nullopt;
  }
  // Where the car stood still and several points share one distance, asking for that distance
  // finds the first of them, so the earliest time is returned.
  const auto it = std::lower_bound(points_.begin(), points_.end(), x,
                                   [](const LapDeltaReferencePoint& p, double value) { return p.distanceMetres < value; });
  const LapDeltaReferencePoint& b = *it;
  const LapDeltaReferencePoint& a = *std::prev(it);
  const double span = b.distanceMetres - a.distanceMetres;
  if (!(span > 0)) return b.elapsed;
  // Between 100 m at 4 s and 120 m at 5 s, x = 105 gives 4 s plus 1 s * 5/20, which is 4.25 s.
  const double micros = static_cast<double>((b.elapsed - a.elapsed).count()) * (x - a.distanceMetres) / span;
  return a.elapsed + Micros(std::llround(micros));
}

std::optional<double> LapDeltaReferenceLap::distanceAtElapsed(Micros t) const {
  if (points_.empty() || !startsAtLapStart_) return std::nullopt;
  if (t <= points_.front().elapsed) return points_.front().distanceMetres;
  if (t > points_.back().elapsed) {
    if (reachesLapEnd_) return points_.back().distanceMetres;
    return std::nullopt;
  }
  const auto it = std::lower_bound(points_.begin(), points_.end(), t,
                                   [](const LapDeltaReferencePoint& p, Micros value) { return p.elapsed < value; });
  // t is after the first point and not past the last, so the search result is a real element with
  // one before it.
  const LapDeltaReferencePoint& b = *it;
  const LapDeltaReferencePoint& a = *std::prev(it);
  const auto span = (b.elapsed - a.elapsed).count();
  if (span <= 0) return b.distanceMetres;
  const double f = static_cast<double>((t - a.elapsed).count()) / static_cast<double>(span);
  return a.distanceMetres + (b.distanceMetres - a.distanceMetres) * f;
}

std::optional<LapDelta> LapDeltaCalculator::compareAtDistance(Micros elapsed, const LapDeltaReferenceLap* reference,
                                                              double distanceMetres) {
  // Only the reference side can leave the comparison without a result: no lap, a distance its
  // profile cannot answer, or no duration.
  if (!reference) return std::nullopt;
  const std::optional<Micros> referenceElapsed = reference->elapsedAtDistance(distanceMetres);
  if (!referenceElapsed) return std::nullopt;
  const std::optional<Micros> referenceDuration = reference->duration();
  if (!referenceDuration) return std::nullopt;
  return LapDelta{elapsed, *referenceElapsed, *referenceDuration, distanceMetres};
}

bool isBetterDeltaReferenceLap(std::optional<Micros> bestLapTime, Micros lapTime, std::int64_t lapEndedAtMs,
                               bool isTimed, std::optional<std::int64_t> bestEndedAtMs) {
  if (!isTimed) return false;
  if (!bestLapTime) return true;
  // On equal times the lap that ended earlier wins, so the choice does not depend on the order in
  // which laps are offered. If the current best's end is unknown, it stays.
  if (lapTime == *bestLapTime) return bestEndedAtMs && lapEndedAtMs < *bestEndedAtMs;
  return lapTime < *bestLapTime;
}

// Counts and spaces fixes by the same rules as usableFixesFor, but keeps only their times and
// caches nothing.
LapDeltaSessionFixes lapDeltaSessionFixes(const samples::GpsSampleListPtr& rows, double accuracyLimitMetres) {
  if (!rows) return {};
  const GpsRowReader reader(*rows);
  const auto timeline = gps::gpsFixPlaybackTimeline(rows);
  std::vector<std::int64_t> times;
  for (const std::int32_t row : timeline->fixRowIndexes()) {
    const auto index = static_cast<std::size_t>(row);
    if (isUsable(reader, index, accuracyLimitMetres)) times.push_back(reader.elapsedMs(index));
  }
  LapDeltaSessionFixes result{static_cast<std::int64_t>(times.size()), std::nullopt};
  // A single fix is still counted, though it has no gap to report.
  if (times.size() < 2) return result;
  if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
  std::vector<std::int64_t> gaps;
  gaps.reserve(times.size() - 1);
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  // There is one gap fewer than times, so this is the same middle index as in medianFixGapMs.
  result.medianGapMs = elementInOrder(gaps, (times.size() - 1) / 2);
  return result;
}

}  // namespace quorvane::lap_timing
