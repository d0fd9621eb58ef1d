#pragma once

#include <string>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::testing {

// A plain half-hour session at track "t" ("Ring"), enough for the library's lists and saves.
inline SessionRecordingSummary librarySession(std::string id) {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.trackId = "t";
  s.trackName = "Ring";
  s.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  return s;
}

}  // namespace quorvane::testing
