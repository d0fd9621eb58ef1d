#pragma once

// What the source files of SyncingSessionRecordingRepository share: its log, its clock reading and the limits
// and operation kind more than one of them reads.

#include <cstdint>
#include <optional>

#include "core/features/session/domain/session_telemetry_stream_summary.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop::syncing_repository {

inline const AppLogger& syncLog() { return AppLog::of("sessions_sync"); }

inline constexpr const char* kSessionDeleteKind = "session.delete";
// Failed cloud saves of one session after which it waits for a local change or the next start.
inline constexpr int kParkedCloudSaveAttempts = 5;

// What a trace of one stream's transfer carries: its kind and clocks, and the sizes that are known.
TraceAttributes telemetryStreamAttributes(const SessionTelemetryStreamSummary& stream);
TraceMetrics telemetryStreamMetrics(const SessionTelemetryStreamSummary& stream, std::optional<std::int64_t> byteCount);

inline std::int64_t nowMicros() { return Clock::current().nowMicros(); }

}  // namespace quorvane::desktop::syncing_repository
