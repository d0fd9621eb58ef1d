#pragma once

// The rows of a session's lap table: each lap with its gap to the session's fastest lap, outlier flag and
// top speed (from the analysis report when there is one), its sector times and how much of it the
// session's footage covers; and the lap that is selected by default.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_analysis_report.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/session_video/domain/session_video_window_filming.h"

namespace quorvane::session {

// noSingleCamera: the cameras together film the lap, but no one of them films all of it (what a lap's export needs).
enum class SessionLapFootageCoverage { unknown, none, partial, noSingleCamera, full };

struct SessionReviewLapRow {
  SessionLapSummary lap;
  std::optional<std::int64_t> gapMs;
  bool isOutlier = false;
  std::optional<double> topSpeedKph;
  // Per sector, µs; present for timed laps while sector timing is known.
  std::optional<std::vector<std::optional<std::int64_t>>> sectorMicros;
  SessionLapFootageCoverage coverage = SessionLapFootageCoverage::unknown;
  // With noSingleCamera: where each camera stops and the next films on (telemetry ms).
  std::vector<session_video::SessionVideoCameraHandover> handovers;

  bool operator==(const SessionReviewLapRow&) const = default;
};

// The sector times the rows read: the sector count and a lap's durations (none when the lap has no entry).
struct SessionReviewSectorTimes {
  std::size_t sectorCount = 0;
  std::function<std::optional<std::vector<std::optional<std::int64_t>>>(std::int64_t lapNumber)> durationsForLap;
};

using quorvane::sessionLapKey;

// The segments as they lie on the telemetry timeline, each under its recording.
std::vector<session_video::SessionVideoFilmedStretch> sessionVideoFilmedStretches(
    const std::vector<session_video::SessionVideoSegment>& segments);

// How the footage films a lap, with the handovers of noSingleCamera.
struct SessionLapFootage {
  SessionLapFootageCoverage coverage = SessionLapFootageCoverage::unknown;
  std::vector<session_video::SessionVideoCameraHandover> handovers;
};

// unknown without segments; none when nothing overlaps or the lap has no length; partial with more than
// 500 ms of the lap unfilmed by all cameras together; noSingleCamera when each recording leaves more than that
// unfilmed; else full. Touching segments of one recording count as one.
SessionLapFootage sessionLapFootage(const SessionLapSummary& lap,
                                    const std::vector<session_video::SessionVideoSegment>& segments);
SessionLapFootageCoverage sessionLapFootageCoverage(const SessionLapSummary& lap,
                                                    const std::vector<session_video::SessionVideoSegment>& segments);

// The same clips in the same places: equal length and, index by index, group, start and end.
bool sameSessionVideoSegments(const std::vector<session_video::SessionVideoSegment>& a,
                              const std::vector<session_video::SessionVideoSegment>& b);

// The first lap flagged best, in stored order.
const SessionLapSummary* sessionBestLap(const std::vector<SessionLapSummary>& laps);

// One row per lap in session order (by start). Without a report row, a timed lap that is not the best gets
// its gap from the durations when the session has a best lap.
std::vector<SessionReviewLapRow> buildSessionReviewRows(const std::vector<SessionLapSummary>& laps,
                                                        const SessionAnalysisReport* report,
                                                        const SessionReviewSectorTimes* sectors,
                                                        const std::vector<session_video::SessionVideoSegment>& segments);

// The selection after a rebuild: the current key while a row still has it, else the best lap's, else the
// earliest lap's, else none.
std::optional<std::string> sessionReviewSelection(const std::vector<SessionReviewLapRow>& rows,
                                                  const std::vector<SessionLapSummary>& laps,
                                                  const std::optional<std::string>& current);

}  // namespace quorvane::session
