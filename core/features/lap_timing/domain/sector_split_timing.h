#pragma once

// Cuts one recorded lap into sections at a layout's split lines and times
// them. With n split lines a lap has n + 2 boundaries (lap start, each line in
// order, lap end) and n + 1 sections. Pure functions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_sector_split_line.h"
#include "core/features/tracks/domain/track_segment.h"

namespace quorvane::lap_timing {

// A lap-relative GPS fix.
struct SectorTimingFix {
  double latitude = 0;
  double longitude = 0;
  std::chrono::microseconds elapsed{0};  // since the lap's start

  bool operator==(const SectorTimingFix&) const = default;
};

// Where a lap crosses one split line: between the last fix outside the line's
// band and the fix at which the crossing was seen.
struct SectorCrossing {
  std::size_t fromFixIndex = 0;
  std::size_t toFixIndex = 0;
  double fraction = 0;

  bool operator==(const SectorCrossing&) const = default;
};

using OptionalMicros = std::optional<std::chrono::microseconds>;

// The rows used for timing: new positions only, plus the last row of a
// position held for 1.5 s or more (when the car left it).
samples::GpsSampleListPtr sectorTimingRows(const samples::GpsSampleListPtr& rows);

// The fixes of the lap numbered `lapNumber` among `laps`; none when no lap has that number.
std::vector<SectorTimingFix> lapTimingFixes(const samples::GpsSampleListPtr& gpsRows, std::int64_t lapNumber,
                                            const std::vector<SessionLapSummary>& laps);
// The fixes of `lap` itself: a lap that is not timed has number 0, as the session's other untimed laps do, so
// such a lap is only found by its span.
std::vector<SectorTimingFix> lapTimingFixes(const samples::GpsSampleListPtr& gpsRows, const SessionLapSummary& lap);

// The first forward crossing of each line, in the lines' order.
std::vector<std::optional<SectorCrossing>> sectorCrossings(const std::vector<SectorTimingFix>& fixes,
                                                           const std::vector<TrackSectorSplitLine>& splitLines);

std::vector<OptionalMicros> sectionBoundaryElapsedFromSplitLines(const std::vector<SectorTimingFix>& fixes,
                                                                 std::chrono::microseconds lapDuration,
                                                                 const std::vector<TrackSectorSplitLine>& splitLines);
std::vector<OptionalMicros> sectionTimesFromBoundaryElapsed(const std::vector<OptionalMicros>& boundaries);
std::vector<OptionalMicros> sectionTimesFromSplitLines(const std::vector<SectorTimingFix>& fixes,
                                                       std::chrono::microseconds lapDuration,
                                                       const std::vector<TrackSectorSplitLine>& splitLines);

// Distance from the lap start to each line's crossing, metres.
std::vector<std::optional<double>> sectorBoundaryDistances(const std::vector<SectorTimingFix>& fixes,
                                                           const std::vector<TrackSectorSplitLine>& splitLines);

// Sorted by sector index, one segment per index (the first after sorting).
std::vector<TrackSegment> orderedTrackSegments(std::vector<TrackSegment> segments);

std::chrono::milliseconds recordedLapTimingSpan(const SessionLapSummary& lap);

}  // namespace quorvane::lap_timing
