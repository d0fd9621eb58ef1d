#pragma once

#include <cstdint>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::testing {

// A session "s" recorded from `start` for `lengthMs`.
inline SessionRecordingSummary sessionSpanning(const DateTime& start, std::int64_t lengthMs) {
  SessionRecordingSummary session;
  session.id = "s";
  session.startedAt = start;
  session.stoppedAt = start.plusMilliseconds(lengthMs);
  return session;
}

}  // namespace quorvane::testing
