#pragma once

// Each lap's sectors judged only against what was known when the lap started: the laps that had ended
// before it. The overlay shows a lap's sector results as they happened, so a later, faster lap never
// turns an earlier lap's green sector grey.

#include <cstdint>
#include <map>
#include <vector>

#include "core/features/session_video/domain/session_video_sector_timing.h"

namespace quorvane::session_video {

struct SessionVideoSectorCausalContext {
  // The lap's final state per sector.
  std::vector<SessionVideoSectorStatus> finalStates;
  // The sector times of the fastest clean lap that ended before this lap started; all none without one.
  SectorMicrosList benchmark;
};

// Per lap number, for every lap with sector times; empty below one sector. Clean laps are timed, of
// positive duration, without missed sectors, with every sector timed and not outliers.
std::map<std::int64_t, SessionVideoSectorCausalContext> buildSessionVideoSectorCausalContexts(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot);

}  // namespace quorvane::session_video
