#pragma once

// What the source files of SyncingSessionRecordingRepository share: its log, its clock reading and the limits
// and operation kind more than one of them reads.

#include <cstdint>

#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop::syncing_repository {

inline const AppLogger& syncLog() { return AppLog::of("sessions_sync"); }

inline constexpr const char* kSessionDeleteKind = "session.delete";
// Failed cloud saves of one session after which it waits for a local change or the next start.
inline constexpr int kParkedCloudSaveAttempts = 5;

inline std::int64_t nowMicros() { return Clock::current().nowMicros(); }

}  // namespace quorvane::desktop::syncing_repository
