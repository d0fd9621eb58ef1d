#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// The list of recorded sessions: their summaries and notes, never their samples (those live in a
// SessionStreamStore). The session database is the local catalogue; a syncing catalogue wraps it later.
// All operations are asynchronous and must be called on the main loop; the catalogue must outlive every call.
class SessionCatalogue {
 public:
  virtual ~SessionCatalogue() = default;

  // Every session, newest start first, as one moment of the catalogue.
  virtual QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() = 0;
  // The session stored under the key, or none.
  virtual QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionByStorageKey(std::string storageKey) = 0;
  // Stores the summary under its storage key; a session already stored keeps the notes written to it.
  virtual QCoro::Task<void> saveSession(SessionRecordingSummary summary) = 0;
  // Removes the session with its samples.
  virtual QCoro::Task<void> deleteSession(SessionRecordingSummary summary) = 0;
  // Sets the session's notes (normalised) and their pending-publish flag; an unknown key changes nothing.
  virtual QCoro::Task<void> writeSessionNotes(std::string storageKey, std::optional<std::string> notes,
                                              std::optional<bool> pendingPublish) = 0;
  // The keys of the sessions whose notes still wait to be published.
  virtual QCoro::Task<std::vector<std::string>> loadStorageKeysOwingSessionNotes() = 0;
};

// The catalogue's own copy of a session: the first loaded summary with the same storage key. A failure of
// loadSessions reaches the caller.
QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionCopy(SessionCatalogue& catalogue,
                                                                    SessionRecordingSummary summary);

}  // namespace quorvane::session
