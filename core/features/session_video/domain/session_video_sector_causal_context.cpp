/*
 * Judges each lap's sectors against the clean laps that had ended by its start, giving a status
 * per sector and the sector times of the fastest of those laps. The session supplies lap types,
 * durations and start and end times, the snapshot the sector times, and the lap number joins the
 * two. Laps without a sector list get no entry.
 */
#include "core/features/session_video/domain/session_video_sector_causal_context.h"

#include <algorithm>

namespace quorvane::session_video {

std::map<std::int64_t, SessionVideoSectorCausalContext> buildSessionVideoSectorCausalContexts(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot) {
  std::map<std::int64_t, SessionVideoSectorCausalContext> contexts;
  // A negative count becomes 0 before the cast, which would otherwise wrap to a huge size.
  const auto count = static_cast<std::size_t>(std::max(snapshot.sectorCount(), 0));
  if (count < 1) return contexts;
  const auto outliers = lap_timing::outlierTimedLapNumbers(session.laps);
  const auto timedPositive = [](const SessionLapSummary& lap) {
    return lap.type == SessionLapType::timed && lap.durationMs > 0;
  };
  const auto isClean = [&](const SessionLapSummary& lap) {
    if (!timedPositive(lap) || lap.hasMissedSectors()) return false;
    if (std::find(outliers.begin(), outliers.end(), lap.number) != outliers.end()) return false;
    const auto* times = snapshot.durationsForLap(lap.number);
    return times && std::all_of(times->begin(), times->end(), [](const auto& t) { return t && *t > 0; });
  };
  for (const auto& lap : session.laps) {
    const auto* times = snapshot.durationsForLap(lap.number);
    if (!times || contexts.count(lap.number)) continue;
    std::vector<SectorMicrosList> earlierTimes;
    const SessionLapSummary* fastest = nullptr;
    for (const auto& earlier : session.laps) {
      // A lap ending exactly at this start counts as earlier (end 90000, start 90000). isClean has
      // also checked that the sector list exists, so the dereference below never meets null.
      if (earlier.endedAtMs > lap.startedAtMs || !isClean(earlier)) continue;
      earlierTimes.push_back(*snapshot.durationsForLap(earlier.number));
      if (!fastest || earlier.durationMs < fastest->durationMs ||
          (earlier.durationMs == fastest->durationMs && earlier.endedAtMs < fastest->endedAtMs)) {
        fastest = &earlier;
      }
    }
    const auto earlierBest = lap_timing::sectorBestMicrosFromLapTimes(earlierTimes, count);
    SessionVideoSectorCausalContext context;
    context.benchmark = fastest ? *snapshot.durationsForLap(fastest->number) : SectorMicrosList(count);
    for (std::size_t k = 0; k < count; ++k) {
      const auto t = (*times)[k];
      if (!timedPositive(lap) || !t || *t < 1) {
        context.finalStates.push_back(SessionVideoSectorStatus::offTarget);
        continue;
      }
      // With no earlier time the sector is a session best by default, and equalling the earlier
      // best counts too.
      const bool isSessionBest = !earlierBest[k] || *t <= *earlierBest[k];
      context.finalStates.push_back(lap_timing::classifySectorAchievement(
          snapshot.allTimeSectorBest()[k], snapshot.allTimeHistoryComplete(), isSessionBest, *t, earlierBest[k]));
    }
    contexts.emplace(lap.number, std::move(context));
  }
  return contexts;
}

}  // namespace quorvane::session_video
