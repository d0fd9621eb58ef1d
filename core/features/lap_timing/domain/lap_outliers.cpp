/*
 * Ranks laps and sector times by simple minimum searches, with lap durations in milliseconds and
 * sector times in microseconds. Nothing is kept between calls; mergeSectorBestMicros updates the
 * caller's list in place.
 */
#include "core/features/lap_timing/domain/lap_outliers.h"

#include <algorithm>

namespace quorvane::lap_timing {

std::vector<std::int64_t> outlierTimedLapNumbers(const std::vector<SessionLapSummary>& laps) {
  std::vector<const SessionLapSummary*> candidates;
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed && lap.durationMs > 0) candidates.push_back(&lap);
  }
  if (candidates.size() < 3) return {};
  std::int64_t fastest = candidates.front()->durationMs;
  for (const auto* lap : candidates) fastest = std::min(fastest, lap->durationMs);
  // The limit itself still passes: with a fastest lap of 60000 ms, 120000 is kept and 120001 is an
  // outlier.
  const double limit = 2.0 * static_cast<double>(fastest);
  std::vector<std::int64_t> result;
  for (const auto* lap : candidates) {
    if (static_cast<double>(lap->durationMs) > limit) result.push_back(lap->number);
  }
  return result;
}

SessionVideoSectorStatus classifySectorAchievement(OptionalSectorMicros historicalBestMicros, bool historyComplete,
                                                   bool isSessionBest, std::int64_t sectorMicros,
                                                   OptionalSectorMicros sessionBestMicros) {
  if (sectorMicros <= 0) return SessionVideoSectorStatus::offTarget;
  if (historyComplete) {
    OptionalSectorMicros best = historicalBestMicros;
    // The time has to match or beat the lower of both bests: against 30.0 s historical and 29.8 s
    // in the session, 29.9 s is not an all-time best. Equality counts, so a time already merged
    // into the bests keeps its rank.
    if (sessionBestMicros && (!best || *sessionBestMicros < *best)) best = sessionBestMicros;
    if (!best || sectorMicros <= *best) return SessionVideoSectorStatus::allTimeBest;
  }
  return isSessionBest ? SessionVideoSectorStatus::sessionBest : SessionVideoSectorStatus::offTarget;
}

std::vector<OptionalSectorMicros> sectorBestMicrosFromLapTimes(
    const std::vector<std::vector<OptionalSectorMicros>>& lapSectorTimes, std::size_t sectorCount) {
  std::vector<OptionalSectorMicros> bests(sectorCount);
  for (const auto& times : lapSectorTimes) mergeSectorBestMicros(bests, times);
  return bests;
}

void mergeSectorBestMicros(std::vector<OptionalSectorMicros>& bests, const std::vector<OptionalSectorMicros>& sectorTimes) {
  // The length of `bests` fixes the sector count: surplus times are ignored, and sectors missing
  // from a short list keep their best.
  for (std::size_t i = 0; i < bests.size() && i < sectorTimes.size(); ++i) {
    const auto& time = sectorTimes[i];
    if (time && *time > 0 && (!bests[i] || *time < *bests[i])) bests[i] = time;
  }
}

}  // namespace quorvane::lap_timing
