#include "core/features/session_video/domain/session_video_sector_timing.h"

namespace quorvane::session_video {
namespace session_video_sector_timing {
namespace {

SectorMicrosList normalized(SectorMicrosList list, int count) {
  list.resize(static_cast<std::size_t>(std::max(count, 0)), std::nullopt);
  return list;
}

}  // namespace
}  // namespace session_video_sector_timing

SessionVideoSectorTimingSnapshot::SessionVideoSectorTimingSnapshot(
    int sectorCount, std::map<std::int64_t, SectorMicrosList> laps, SectorMicrosList sessionBest,
    SectorMicrosList optimal, std::optional<SectorMicrosList> allTimeBestReferenceMicros,
    std::optional<SectorMicrosList> allTimeSectorBestReferenceMicros, std::optional<std::int64_t> allTimeBestLapDurationMs,
    bool allTimeHistoryComplete)
    : sectorCount_(sectorCount), allTimeHistoryComplete_(allTimeHistoryComplete) {
  using session_video_sector_timing::normalized;
  for (auto& [number, list] : laps) laps_.emplace(number, normalized(std::move(list), sectorCount));
  sessionBest_ = normalized(std::move(sessionBest), sectorCount);
  optimal_ = normalized(std::move(optimal), sectorCount);
  const bool keep = allTimeHistoryComplete;
  allTimeBest_ = normalized(keep && allTimeBestReferenceMicros ? std::move(*allTimeBestReferenceMicros) : SectorMicrosList{},
                            sectorCount);
  allTimeSectorBest_ = normalized(
      keep && allTimeSectorBestReferenceMicros ? std::move(*allTimeSectorBestReferenceMicros) : SectorMicrosList{},
      sectorCount);
  if (keep && allTimeBestLapDurationMs && *allTimeBestLapDurationMs >= 1) allTimeBestLapDurationMs_ = allTimeBestLapDurationMs;
}

const SectorMicrosList* SessionVideoSectorTimingSnapshot::durationsForLap(std::int64_t lapNumber) const {
  const auto found = laps_.find(lapNumber);
  return found == laps_.end() ? nullptr : &found->second;
}

std::map<std::int64_t, std::vector<SessionVideoSectorStatus>> buildSessionVideoSectorFinalStatuses(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot) {
  std::map<std::int64_t, std::vector<SessionVideoSectorStatus>> statuses;
  const int count = snapshot.sectorCount();
  if (count < 1) return statuses;
  const auto eligible = [&snapshot](const SessionLapSummary& lap) {
    return lap.type == SessionLapType::timed && lap.durationMs > 0 && snapshot.durationsForLap(lap.number);
  };
  std::vector<SectorMicrosList> eligibleTimes;
  for (const auto& lap : session.laps) {
    if (eligible(lap)) eligibleTimes.push_back(*snapshot.durationsForLap(lap.number));
  }
  const auto best = lap_timing::sectorBestMicrosFromLapTimes(eligibleTimes, static_cast<std::size_t>(count));
  for (const auto& lap : session.laps) {
    const auto* times = snapshot.durationsForLap(lap.number);
    if (!times || statuses.count(lap.number)) continue;
    std::vector<SessionVideoSectorStatus> row;
    for (int k = 0; k < count; ++k) {
      const auto t = (*times)[static_cast<std::size_t>(k)];
      const auto sessionBest = best[static_cast<std::size_t>(k)];
      if (!eligible(lap) || !t || *t < 1 || !sessionBest) {
        row.push_back(SessionVideoSectorStatus::offTarget);
        continue;
      }
      row.push_back(lap_timing::classifySectorAchievement(snapshot.allTimeSectorBest()[static_cast<std::size_t>(k)],
                                                          snapshot.allTimeHistoryComplete(), *t <= *sessionBest, *t,
                                                          sessionBest));
    }
    statuses.emplace(lap.number, std::move(row));
  }
  return statuses;
}

}  // namespace quorvane::session_video
