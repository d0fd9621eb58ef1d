#pragma once

// Small shared rules over a session's laps and sector times: which timed laps
// are outliers, how one sector time ranks against the bests, and how per-sector
// bests are formed and merged. Pure functions.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::lap_timing {

// The classes of a sector time on the video sector overlay. The order is also the wire code the overlay
// host reads (0 pending, 1 off target, 2 session best, 3 all-time best).
enum class SessionVideoSectorStatus { pending, offTarget, sessionBest, allTimeBest };

using OptionalSectorMicros = std::optional<std::int64_t>;

// Timed laps more than twice as slow as the fastest, in lap order; none with
// fewer than three timed laps of positive duration.
std::vector<std::int64_t> outlierTimedLapNumbers(const std::vector<SessionLapSummary>& laps);

// Without a complete history no sector is ever all-time best.
SessionVideoSectorStatus classifySectorAchievement(OptionalSectorMicros historicalBestMicros, bool historyComplete,
                                                   bool isSessionBest, std::int64_t sectorMicros,
                                                   OptionalSectorMicros sessionBestMicros);

// The smallest positive time per sector over all lists, `sectorCount` entries.
std::vector<OptionalSectorMicros> sectorBestMicrosFromLapTimes(
    const std::vector<std::vector<OptionalSectorMicros>>& lapSectorTimes, std::size_t sectorCount);

// Positive times of `sectorTimes` replace absent or larger bests.
void mergeSectorBestMicros(std::vector<OptionalSectorMicros>& bests, const std::vector<OptionalSectorMicros>& sectorTimes);

}  // namespace quorvane::lap_timing
