#pragma once

#include <QCoro/QCoroTask>
#include <string>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// The signed-in account's cloud copy of its sessions, as the syncing repository's durable deletions need it.
// Failures are the cloud clients' `CloudException`s, passed on unchanged so that callers can tell a refusal
// from a broken connection.
class SessionRecordingCloudStore {
 public:
  virtual ~SessionRecordingCloudStore() = default;
  // Removes the session's telemetry objects and its document and marks its index entry deleted. Deleting a
  // session that is already gone succeeds.
  virtual QCoro::Task<void> deleteSession(std::string userId, SessionRecordingSummary session) = 0;
  // Removes the session's notes document; an absent one succeeds.
  virtual QCoro::Task<void> deleteSessionNote(std::string userId, std::string sessionId) = 0;
};

}  // namespace quorvane::session
