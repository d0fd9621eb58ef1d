#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// What a removal of a session's telemetry payload files achieved.
struct SessionTelemetryPayloadDeletion {
  std::int64_t deleted = 0;
  std::int64_t failed = 0;
};

// The telemetry payload files the cloud mirror keeps per session.
class SessionTelemetryPayloadStore {
 public:
  virtual ~SessionTelemetryPayloadStore() = default;
  // Removes the session's payload files; a file that could not be removed counts as failed, never throws
  // for it.
  virtual QCoro::Task<SessionTelemetryPayloadDeletion> deleteTelemetryPayloads(SessionRecordingSummary summary) = 0;
};

}  // namespace quorvane::session
