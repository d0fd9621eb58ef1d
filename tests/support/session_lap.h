#pragma once

#include <cstdint>

#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::testing {

// A lap of `durationMs` from `startMs`, ending where its duration says.
inline SessionLapSummary sessionLap(std::int64_t number, std::int64_t startMs, std::int64_t durationMs,
                                    SessionLapType type = SessionLapType::timed, bool isBest = false) {
  SessionLapSummary l;
  l.number = number;
  l.startedAtMs = startMs;
  l.endedAtMs = startMs + durationMs;
  l.durationMs = durationMs;
  l.type = type;
  l.isBest = isBest;
  return l;
}

}  // namespace quorvane::testing
