/*
 * Turns GPS rows into sector times by finding where a lap's path crosses each split line. Rows are
 * first thinned to those that carry a new position, then given times relative to the lap's start.
 * `sectorCrossings` feeds the fixes through one detector per line, and its result serves two
 * paths: boundary times, whose differences are the section times, and boundary distances along the
 * lap. Fixes must be in time order, because the detectors carry state from one to the next. A line
 * that is not crossed leaves an absent entry, so positions in the results still match the lines.
 */
#include "core/features/lap_timing/domain/sector_split_timing.h"

#include <algorithm>
#include <cmath>

#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/split_line_crossing_detector.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/samples/domain/gps_sample_rows.h"

namespace quorvane::lap_timing {

namespace {

using samples::GpsSampleListPtr;
using Micros = std::chrono::microseconds;

// Shortest time a position must have stood still for its last repeated row to count as a timing
// row; exactly this long is enough.
constexpr std::int64_t kHeldPositionMs = 1500;

// Indexes of the timing rows among rows start … end − 1, in row order.
std::vector<std::size_t> timingRowIndexes(const GpsRowReader& rows, std::size_t start, std::size_t end) {
  // Take unflagged rows at 0, 1000 and 2000 ms in one place and at 3000 ms in another. Row 0 is
  // taken as the first position. At row 3 the position has been held for 2000 ms, so row 2 is
  // taken before row 3. Without row 2 the move would appear to last 3000 ms instead of 1000, and a
  // crossing within it would be timed wrongly.
  std::vector<std::size_t> taken;
  std::optional<std::size_t> q;  // previous positioned row
  std::optional<std::size_t> p;  // latest row that moved
  std::optional<double> qLatitude;
  std::optional<double> qLongitude;
  for (std::size_t d = start; d < end; ++d) {
    const std::optional<double> latitude = rows.latitude(d);
    const std::optional<double> longitude = rows.longitude(d);
    // Rows without a full position leave the state alone, so they do not interrupt a held
    // position.
    if (!latitude || !longitude) continue;
    const bool moved = !q || *latitude != *qLatitude || *longitude != *qLongitude;
    if (!q) {
      taken.push_back(d);
    } else {
      // The test on `isFreshPositionFix` asks whether the previous row has no flag at all; a flag
      // that is present, even a false one, rules this step out.
      if (moved && !rows.isFreshPositionFix(*q) && p && rows.elapsedMs(*q) - rows.elapsedMs(*p) >= kHeldPositionMs &&
          (taken.empty() || taken.back() != *q)) {
        taken.push_back(*q);
      }
      // A recorded flag decides by itself, so a fresh fix at an unchanged position is taken.
      // Without a flag, a change of coordinates decides.
      const std::optional<bool> flag = rows.isFreshPositionFix(d);
      if (flag ? *flag : moved) taken.push_back(d);
    }
    if (moved) p = d;
    q = d;
    qLatitude = latitude;
    qLongitude = longitude;
  }
  return taken;
}

std::vector<SectorTimingFix> fixesOf(const GpsRowReader& rows, std::size_t start, std::size_t end,
                                     std::int64_t lapStartMs) {
  const std::vector<std::size_t> taken = timingRowIndexes(rows, start, end);
  std::vector<SectorTimingFix> fixes;
  fixes.reserve(taken.size());
  for (const std::size_t i : taken) {
    // The coordinates can be dereferenced without a test because `timingRowIndexes` returns only
    // rows that have both.
    fixes.push_back({*rows.latitude(i), *rows.longitude(i), std::chrono::milliseconds(rows.elapsedMs(i) - lapStartMs)});
  }
  return fixes;
}

}  // namespace

samples::GpsSampleListPtr sectorTimingRows(const samples::GpsSampleListPtr& rows) {
  std::vector<samples::SessionGpsSample> samples;
  if (rows) {
    const GpsRowReader reader(*rows);
    for (const std::size_t i : timingRowIndexes(reader, 0, reader.size())) samples.push_back((*rows)[i]);
  }
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(samples));
}

std::vector<SectorTimingFix> lapTimingFixes(const samples::GpsSampleListPtr& gpsRows, std::int64_t lapNumber,
                                            const std::vector<SessionLapSummary>& laps) {
  // If a number occurs twice, the first lap in the list is used.
  const auto lap = std::find_if(laps.begin(), laps.end(),
                                [&](const SessionLapSummary& candidate) { return candidate.number == lapNumber; });
  if (lap == laps.end()) return {};
  return lapTimingFixes(gpsRows, *lap);
}

std::vector<SectorTimingFix> lapTimingFixes(const samples::GpsSampleListPtr& gpsRows, const SessionLapSummary& lap) {
  if (!gpsRows) return {};
  const GpsRowReader reader(*gpsRows);
  // Rows in receipt order can be read in place through an index range. Otherwise the lap's rows
  // are gathered into a list of their own, and the indexes then refer to that list. In both cases
  // thinning begins afresh at the lap's first row.
  if (reader.table() && reader.table()->isInReceiptOrder()) {
    const auto range = reader.table()->rowRangeBetween(lap.startedAtMs, lap.endedAtMs);
    return fixesOf(reader, range->start, range->end, lap.startedAtMs);
  }
  const samples::GpsSampleListPtr rows = samples::gpsRowsBetween(gpsRows, lap.startedAtMs, lap.endedAtMs);
  const GpsRowReader between(*rows);
  return fixesOf(between, 0, between.size(), lap.startedAtMs);
}

std::vector<std::optional<SectorCrossing>> sectorCrossings(const std::vector<SectorTimingFix>& fixes,
                                                           const std::vector<TrackSectorSplitLine>& splitLines) {
  std::vector<SplitLineCrossingDetector> detectors;
  detectors.reserve(splitLines.size());
  for (const TrackSectorSplitLine& line : splitLines) detectors.emplace_back(line);
  std::vector<std::optional<std::size_t>> lastOutside(splitLines.size());
  std::vector<std::optional<SectorCrossing>> crossings(splitLines.size());
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    for (std::size_t line = 0; line < detectors.size(); ++line) {
      // The first crossing of a line stands; its detector gets no further fixes.
      if (crossings[line]) continue;
      const SplitLineFixOutcome outcome = detectors[line].addFix(fixes[i].latitude, fixes[i].longitude);
      // A detector only reports after an outside-band fix, so the index is known here.
      if (outcome.crossingFraction && lastOutside[line]) {
        // The crossing is measured from the last fix outside the band, which need not be the one
        // just before. If fix 4 is outside, 5 and 6 are inside and fix 7 reports the crossing, the
        // fraction applies to the stretch from 4 to 7.
        crossings[line] = SectorCrossing{*lastOutside[line], i, *outcome.crossingFraction};
      }
      // Must come after the crossing is stored, or a reporting fix that is itself outside would
      // replace the start of its own stretch.
      if (outcome.isOutsideBand) lastOutside[line] = i;
    }
  }
  return crossings;
}

std::vector<OptionalMicros> sectionBoundaryElapsedFromSplitLines(const std::vector<SectorTimingFix>& fixes,
                                                                 Micros lapDuration,
                                                                 const std::vector<TrackSectorSplitLine>& splitLines) {
  // One entry per line plus the lap's start and end. They remain absent, start and end included,
  // if there are too few fixes or these reach outside the lap. Just the first and last fix are
  // checked, which relies on time order.
  std::vector<OptionalMicros> boundaries(splitLines.size() + 2);
  if (fixes.size() < 2 || fixes.front().elapsed < Micros{0} || fixes.back().elapsed > lapDuration ||
      lapDuration <= Micros{0}) {
    return boundaries;
  }
  boundaries.front() = Micros{0};
  boundaries.back() = lapDuration;
  const auto crossings = sectorCrossings(fixes, splitLines);
  for (std::size_t line = 0; line < crossings.size(); ++line) {
    if (!crossings[line]) continue;
    const Micros from = fixes[crossings[line]->fromFixIndex].elapsed;
    const Micros to = fixes[crossings[line]->toFixIndex].elapsed;
    // Interpolates in whole microseconds: between 30,000,000 and 30,100,000 with fraction 0.25 the
    // boundary is 30,025,000.
    boundaries[line + 1] =
        from + Micros(std::llround(static_cast<double>((to - from).count()) * crossings[line]->fraction));
  }
  return boundaries;
}

// Gives one section fewer than there are boundaries. A missing boundary voids the sections on both
// sides of it, and one that is not later than its predecessor voids the section between them: 0,
// 30, 25 and 90 s give 30, absent and 65.
std::vector<OptionalMicros> sectionTimesFromBoundaryElapsed(const std::vector<OptionalMicros>& b) {
  std::vector<OptionalMicros> sections;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] && b[i + 1] && *b[i] < *b[i + 1]) {
      sections.push_back(*b[i + 1] - *b[i]);
    } else {
      sections.push_back(std::nullopt);
    }
  }
  return sections;
}

std::vector<OptionalMicros> sectionTimesFromSplitLines(const std::vector<SectorTimingFix>& fixes, Micros lapDuration,
                                                       const std::vector<TrackSectorSplitLine>& splitLines) {
  return sectionTimesFromBoundaryElapsed(sectionBoundaryElapsedFromSplitLines(fixes, lapDuration, splitLines));
}

std::vector<std::optional<double>> sectorBoundaryDistances(const std::vector<SectorTimingFix>& fixes,
                                                           const std::vector<TrackSectorSplitLine>& splitLines) {
  std::vector<std::optional<double>> distances(splitLines.size());
  if (fixes.size() < 2) return distances;
  std::vector<double> cumulative(fixes.size(), 0.0);
  for (std::size_t i = 1; i < fixes.size(); ++i) {
    const SplitLinePlaneOffset step = splitLinePlaneOffset(fixes[i].latitude, fixes[i].longitude,
                                                           fixes[i - 1].latitude, fixes[i - 1].longitude);
    // Adds up straight steps between neighbouring fixes, so the distances follow the recorded
    // path. With 400 m at the start of a crossing stretch, 430 m at its end and fraction 0.5, the
    // line lies at 415 m.
    cumulative[i] = cumulative[i - 1] + std::hypot(step.x, step.y);
  }
  const auto crossings = sectorCrossings(fixes, splitLines);
  for (std::size_t line = 0; line < crossings.size(); ++line) {
    if (!crossings[line]) continue;
    const double from = cumulative[crossings[line]->fromFixIndex];
    const double to = cumulative[crossings[line]->toFixIndex];
    distances[line] = from + (to - from) * crossings[line]->fraction;
  }
  return distances;
}

std::vector<TrackSegment> orderedTrackSegments(std::vector<TrackSegment> segments) {
  std::stable_sort(segments.begin(), segments.end(),
                   [](const TrackSegment& a, const TrackSegment& b) { return a.sectorIndex < b.sectorIndex; });
  // `std::unique` removes neighbours only, so the sort must come first. Being stable, it lets the
  // first given segment of an index survive: indexes 2, 1, 2 become 1 and the earlier 2.
  segments.erase(std::unique(segments.begin(), segments.end(),
                             [](const TrackSegment& a, const TrackSegment& b) { return a.sectorIndex == b.sectorIndex; }),
                 segments.end());
  return segments;
}

std::chrono::milliseconds recordedLapTimingSpan(const SessionLapSummary& lap) {
  // Taken from the recorded start and end, the same clock the fixes are timed on, and not from
  // `durationMs`. An end before the start gives zero, for which no section times are produced.
  return std::chrono::milliseconds(std::max<std::int64_t>(0, lap.endedAtMs - lap.startedAtMs));
}

}  // namespace quorvane::lap_timing
