#include "core/features/session/domain/session_review_rows.h"

#include <algorithm>
#include <unordered_map>

namespace quorvane::session {

SessionLapFootageCoverage sessionLapFootageCoverage(const SessionLapSummary& lap,
                                                    const std::vector<session_video::SessionVideoSegment>& segments) {
  if (segments.empty()) return SessionLapFootageCoverage::unknown;
  std::vector<std::pair<std::int64_t, std::int64_t>> clipped;
  for (const auto& segment : segments) {
    if (segment.sessionEndMs > lap.startedAtMs && segment.sessionStartMs < lap.endedAtMs) {
      clipped.emplace_back(std::max(segment.sessionStartMs, lap.startedAtMs),
                           std::min(segment.sessionEndMs, lap.endedAtMs));
    }
  }
  std::sort(clipped.begin(), clipped.end());
  std::int64_t covered = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> current;
  for (const auto& interval : clipped) {
    if (current && interval.first <= current->second) {
      current->second = std::max(current->second, interval.second);
      continue;
    }
    if (current) covered += current->second - current->first;
    current = interval;
  }
  if (current) covered += current->second - current->first;
  const std::int64_t length = lap.endedAtMs - lap.startedAtMs;
  if (covered < 1 || length < 1) return SessionLapFootageCoverage::none;
  return covered < length - 500 ? SessionLapFootageCoverage::partial : SessionLapFootageCoverage::full;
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
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.startedAtMs < b.startedAtMs; });
  std::unordered_map<std::int64_t, const LapAnalysisRow*> reportRows;
  if (report) {
    for (const auto& row : report->rows()) reportRows.try_emplace(row.lap.startedAtMs, &row);
  }
  const SessionLapSummary* best = sessionBestLap(laps);
  std::vector<SessionReviewLapRow> rows;
  rows.reserve(ordered.size());
  for (const auto& lap : ordered) {
    SessionReviewLapRow row;
    row.lap = lap;
    if (const auto found = reportRows.find(lap.startedAtMs); found != reportRows.end()) {
      row.gapMs = found->second->deltaToBestMs;
      row.isOutlier = found->second->isOutlier;
      row.topSpeedKph = found->second->topSpeedKph;
    } else if (lap.type == SessionLapType::timed && !lap.isBest && best) {
      row.gapMs = lap.durationMs - best->durationMs;
    }
    if (sectors && lap.type == SessionLapType::timed) {
      auto durations = sectors->durationsForLap ? sectors->durationsForLap(lap.number) : std::nullopt;
      row.sectorMicros = durations ? std::move(*durations)
                                   : std::vector<std::optional<std::int64_t>>(sectors->sectorCount, std::nullopt);
    }
    row.coverage = sessionLapFootageCoverage(lap, segments);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> sessionReviewSelection(const std::vector<SessionReviewLapRow>& rows,
                                                  const std::vector<SessionLapSummary>& laps,
                                                  const std::optional<std::string>& current) {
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
