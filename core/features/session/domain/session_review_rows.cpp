/*
 * Turns a session's laps, optional analysis report, optional sector times and video segments into
 * the rows of a lap table, and picks which lap is selected. buildSessionReviewRows drives the
 * work: it sorts a copy of the laps, joins report rows by lap start time, and asks
 * sessionLapFootage how much of each lap was filmed. sessionReviewSelection then runs on the
 * finished rows. The functions keep no state between calls, so the same input gives the same rows.
 */
#include "core/features/session/domain/session_review_rows.h"

#include <algorithm>
#include <unordered_map>

#include "core/features/session_video/domain/session_video_alignment.h"

namespace quorvane::session {

std::vector<session_video::SessionVideoFilmedStretch> sessionVideoFilmedStretches(
    const std::vector<session_video::SessionVideoSegment>& segments) {
  std::vector<session_video::SessionVideoFilmedStretch> stretches;
  stretches.reserve(segments.size());
  for (const auto& segment : segments) {
    // Segments of one recording share this key, which lets touching clips count as one continuous
    // stretch.
    stretches.push_back({session_video::sessionVideoRecordingKey(segment), segment.groupId, segment.sessionStartMs,
                         segment.sessionEndMs});
  }
  return stretches;
}

SessionLapFootage sessionLapFootage(const SessionLapSummary& lap,
                                    const std::vector<session_video::SessionVideoSegment>& segments) {
  if (segments.empty()) return {};
  constexpr std::int64_t kToleranceMs = 500;
  const std::int64_t length = lap.endedAtMs - lap.startedAtMs;
  // Also catches a lap whose end lies before its start, so the comparisons below work with a
  // positive length.
  if (length < 1) return {SessionLapFootageCoverage::none, {}};
  auto filming =
      session_video::sessionVideoWindowFilming(sessionVideoFilmedStretches(segments), lap.startedAtMs, lap.endedAtMs,
                                               kToleranceMs);
  if (filming.filmedMs < 1) return {SessionLapFootageCoverage::none, {}};
  // A lap from 10,000 to 70,000 ms is 60,000 long, so 59,499 filmed ms is partial while 59,500
  // goes on to the single-camera test.
  if (filming.filmedMs < length - kToleranceMs) return {SessionLapFootageCoverage::partial, {}};
  if (filming.oneCameraFilmsAll()) return {SessionLapFootageCoverage::full, {}};
  // Handovers are handed out only here; the other results leave the list empty.
  return {SessionLapFootageCoverage::noSingleCamera, std::move(filming.handovers)};
}

SessionLapFootageCoverage sessionLapFootageCoverage(const SessionLapSummary& lap,
                                                    const std::vector<session_video::SessionVideoSegment>& segments) {
  return sessionLapFootage(lap, segments).coverage;
}

bool sameSessionVideoSegments(const std::vector<session_video::SessionVideoSegment>& a,
                              const std::vector<session_video::SessionVideoSegment>& b) {
  if (&a == &b) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].groupId != b[i].groupId || a[i].sessionStartMs != b[i].sessionStartMs ||
        a[i].sessionEndMs != b[i].sessionEndMs) {
      return false;
    }
  }
  return true;
}

// The result points into the given vector, so it is valid only while that vector lives unchanged;
// null when no lap is flagged.
const SessionLapSummary* sessionBestLap(const std::vector<SessionLapSummary>& laps) {
  for (const auto& lap : laps) {
    if (lap.isBest) return &lap;
  }
  return nullptr;
}

std::vector<SessionReviewLapRow> buildSessionReviewRows(const std::vector<SessionLapSummary>& laps,
                                                        const SessionAnalysisReport* report,
                                                        const SessionReviewSectorTimes* sectors,
                                                        const std::vector<session_video::SessionVideoSegment>& segments) {
  std::vector<SessionLapSummary> ordered = laps;
  // Stable, so laps with equal starts keep their stored order. Sorting the copy leaves the
  // caller's vector, which best points into, untouched.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.startedAtMs < b.startedAtMs; });
  std::unordered_map<std::int64_t, const LapAnalysisRow*> reportRows;
  if (report) {
    // When two report rows share a start time, try_emplace keeps the first.
    for (const auto& row : report->rows()) reportRows.try_emplace(row.lap.startedAtMs, &row);
  }
  const SessionLapSummary* best = sessionBestLap(laps);
  std::vector<SessionReviewLapRow> rows;
  rows.reserve(ordered.size());
  for (const auto& lap : ordered) {
    SessionReviewLapRow row;
    row.lap = lap;
    // A matching report row takes precedence entirely: the duration fallback is not tried for that
    // lap.
    if (const auto found = reportRows.find(lap.startedAtMs); found != reportRows.end()) {
      row.gapMs = found->second->deltaToBestMs;
      row.isOutlier = found->second->isOutlier;
      row.topSpeedKph = found->second->topSpeedKph;
    } else if (lap.type == SessionLapType::timed && !lap.isBest && best) {
      // A lap of 92,500 ms against a best of 91,200 gives 1,300. The gap is negative if the
      // flagged lap is not the shortest.
      row.gapMs = lap.durationMs - best->durationMs;
    }
    if (sectors && lap.type == SessionLapType::timed) {
      auto durations = sectors->durationsForLap ? sectors->durationsForLap(lap.number) : std::nullopt;
      // A timed lap without an entry still gets sectorCount empty values, so its row has one slot
      // per sector; other lap types leave the field unset.
      row.sectorMicros = durations ? std::move(*durations)
                                   : std::vector<std::optional<std::int64_t>>(sectors->sectorCount, std::nullopt);
    }
    auto footage = sessionLapFootage(lap, segments);
    row.coverage = footage.coverage;
    row.handovers = std::move(footage.handovers);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> sessionReviewSelection(const std::vector<SessionReviewLapRow>& rows,
                                                  const std::vector<SessionLapSummary>& laps,
                                                  const std::optional<std::string>& current) {
  // A key that no row has any more, say after its lap was removed, falls through to the defaults.
  if (current) {
    for (const auto& row : rows) {
      if (sessionLapKey(row.lap) == *current) return current;
    }
  }
  if (const auto* best = sessionBestLap(laps)) return sessionLapKey(*best);
  if (!rows.empty()) return sessionLapKey(rows.front().lap);
  return std::nullopt;
}

}  // namespace quorvane::session
