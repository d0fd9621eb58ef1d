/*
 * Turns raw timing sources into the snapshot that sectors are judged by. Split lines take
 * precedence and are timed against the GPS samples lap by lap; the optimal-lap analysis is used
 * only when there are no lines. Either way the lists are brought to one length, and the clean laps
 * are then filtered and sorted to derive the session best and the optimal.
 */
#include "core/features/session_video/domain/session_video_sector_timing_basis.h"

#include <algorithm>

#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"

namespace quorvane::session_video {
namespace session_video_sector_timing_basis {
namespace {

// A null list, as for a lap that was never timed, fails here, so every lap that passes has an
// entry in the map of sector times.
bool isCleanCandidate(const SessionLapSummary& lap, const SectorMicrosList* times, std::size_t count) {
  return lap.type == SessionLapType::timed && lap.durationMs > 0 && !lap.hasMissedSectors() && times &&
         times->size() == count && std::all_of(times->begin(), times->end(), [](const auto& t) { return t && *t >= 1; });
}

}  // namespace
}  // namespace session_video_sector_timing_basis

using namespace session_video_sector_timing_basis;

SectorMicrosList sectorDurationsMicrosForLap(const samples::GpsSampleListPtr& gpsRows, std::int64_t lapNumber,
                                             const std::vector<TrackSectorSplitLine>& splitLines,
                                             const SessionRecordingSummary& session) {
  // Two split lines make three sectors, the last running from the second line to the end of the
  // lap. The early returns hand this list back with every entry none.
  SectorMicrosList times(splitLines.size() + 1);
  const auto lap = std::find_if(session.laps.begin(), session.laps.end(),
                                [lapNumber](const SessionLapSummary& l) { return l.number == lapNumber; });
  if (lap == session.laps.end() || lap->durationMs <= 0) return times;
  const auto span = lap_timing::recordedLapTimingSpan(*lap);
  if (span.count() <= 0) return times;
  const auto sections = lap_timing::sectionTimesFromSplitLines(
      lap_timing::lapTimingFixes(gpsRows, lapNumber, session.laps), span, splitLines);
  for (std::size_t i = 0; i < times.size() && i < sections.size(); ++i) {
    if (sections[i]) times[i] = sections[i]->count();
  }
  return times;
}

std::optional<SessionVideoSectorTimingBasis> buildSessionVideoSectorTimingBasis(
    const std::vector<TrackSectorSplitLine>& splitLines, const samples::GpsSampleListPtr& gpsRows,
    const lap_timing::SessionOptimalLapAnalysis* optimalLap, const SessionRecordingSummary& session) {
  std::map<std::int64_t, SectorMicrosList> laps;
  int count = 0;
  if (!splitLines.empty()) {
    count = static_cast<int>(splitLines.size()) + 1;
    for (const auto& lap : session.laps) {
      // Skipped laps get no entry at all, unlike a timed lap whose sectors could not be timed,
      // which gets a list of none.
      if (lap.type != SessionLapType::timed || lap.durationMs <= 0 || laps.count(lap.number)) continue;
      laps.emplace(lap.number, sectorDurationsMicrosForLap(gpsRows, lap.number, splitLines, session));
    }
  } else if (optimalLap && !optimalLap->sectionTimesByLap.empty()) {
    count = static_cast<int>(optimalLap->sectionCount());
    for (const auto& [number, sections] : optimalLap->sectionTimesByLap) {
      SectorMicrosList times;
      for (const auto& section : sections) {
        times.push_back(section ? std::optional<std::int64_t>(section->count()) : std::nullopt);
      }
      laps.emplace(number, std::move(times));
    }
  }
  if (count < 1) return std::nullopt;
  const auto size = static_cast<std::size_t>(count);
  // Analysis lists may differ in length. Padding lets the loops below index every sector, and a
  // padded lap is no longer clean because its added entries are none.
  for (auto& [number, times] : laps) times.resize(size);

  std::vector<SessionLapSummary> clean;
  for (const auto& lap : session.laps) {
    const auto found = laps.find(lap.number);
    if (isCleanCandidate(lap, found == laps.end() ? nullptr : &found->second, size)) clean.push_back(lap);
  }
  // Outliers must be removed before sorting, or an implausibly short lap could come first and
  // become the session best.
  const auto outliers = lap_timing::outlierTimedLapNumbers(clean);
  std::erase_if(clean, [&outliers](const SessionLapSummary& lap) {
    return std::find(outliers.begin(), outliers.end(), lap.number) != outliers.end();
  });
  std::stable_sort(clean.begin(), clean.end(), [](const SessionLapSummary& a, const SessionLapSummary& b) {
    return a.durationMs != b.durationMs ? a.durationMs < b.durationMs : a.endedAtMs < b.endedAtMs;
  });
  SectorMicrosList sessionBest(size);
  SectorMicrosList optimal(size);
  if (!clean.empty()) sessionBest = laps.at(clean.front().number);
  for (const auto& lap : clean) {
    const auto& times = laps.at(lap.number);
    for (std::size_t k = 0; k < size; ++k) {
      // Takes each sector's minimum across laps. With laps of 30, 40, 35 and 31, 38, 35 seconds
      // the session best is the second lap (104 against 105), while the optimal is 30, 38, 35, or
      // 103 in total.
      if (times[k] && (!optimal[k] || *times[k] < *optimal[k])) optimal[k] = times[k];
    }
  }
  return SessionVideoSectorTimingBasis{
      SessionVideoSectorTimingSnapshot(count, std::move(laps), std::move(sessionBest), std::move(optimal)),
      splitLines};
}

}  // namespace quorvane::session_video
