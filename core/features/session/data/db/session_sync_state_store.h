#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/features/session/data/db/session_database.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session {

// The cloud-sync bookkeeping of one local session, as the store keeps it. Every change replaces the whole
// value; the session id never changes.
struct SessionSyncEntry {
  std::string sessionId;
  std::optional<std::string> ownerUid;
  std::int64_t revision = 0;
  bool pending = false;
  std::optional<std::string> cloudHash;
  bool authoredLocally = false;

  bool operator==(const SessionSyncEntry&) const = default;
};

// The cloud mirror's bookkeeping of every local session, answered from memory and kept in sessions.db:
// owner, sync revision, pending push, cloud hash, authored here, the active sync user and the notes
// cursors. Reads never wait and never touch the database. A change updates memory at once (a read right
// after the call sees it) and then awaits its write on the database worker; a failed write is recorded as
// a non-fatal failure and never reaches the caller, and memory keeps the change. The store only updates
// the sync columns of rows that exist; rows belong to the session catalogue. Main loop only; the session
// library opens it after the catalogue, so it sees the rows the import of the older data layer wrote.
class SessionSyncStateStore {
 public:
  using Ptr = std::shared_ptr<SessionSyncStateStore>;
  using OwnerLookup = std::function<std::optional<std::string>(const std::string& localKey)>;

  // Reads every row's sync state, settles the authoring intents an interrupted save left behind, and
  // reads the scope hashes, the active user and the notes cursors. Failing to read the rows, the scopes or
  // the active user fails the open.
  static QCoro::Task<Ptr> open(std::shared_ptr<SessionDatabase> database);

  std::int64_t revision(const std::string& localKey) const;
  // Local keys of pending entries, in the order the entries were made.
  std::vector<std::string> pendingSessionIds() const;
  std::vector<std::string> pendingSessionIdsForUser(const std::string& userId) const;
  bool hasCloudCopy(const std::string& localKey) const;
  bool isAuthoredLocally(const std::string& localKey) const;
  bool hasAuthoredSessions() const { return !authored_.empty(); }
  std::optional<std::string> sessionOwnerUserId(const std::string& localKey) const;
  // The owner lookup as a value, for the mirror repository. It holds the store weakly.
  OwnerLookup ownerLookup() const;
  // Absent when the stored hash belongs to another owner.
  std::optional<std::string> sessionCloudHashForUser(const std::string& userId, const std::string& localKey) const;
  std::optional<std::string> localKeyForOwnerSession(const std::optional<std::string>& ownerUid,
                                                     const std::string& sessionId) const;
  // A local key for a cloud session: the one already known for the pair; the bare session id when nothing
  // stands under it (nothing registered); otherwise the first free "<id>__<n>" from 2 up, registered in
  // memory so the same pair keeps it. Never the key of another owner's copy of the same session.
  std::string resolveLocalKey(const std::optional<std::string>& ownerUid, const std::string& sessionId);
  std::optional<DateTime> sessionNotesCursor(const std::string& userId) const;
  const std::optional<std::string>& activeUserId() const { return activeUserId_; }
  // Owner uid → scope key → scope hash, as read at open.
  const std::map<std::string, std::map<std::string, std::string>>& scopeHashes() const { return scopeHashes_; }
  std::size_t entryCount() const { return entries_.size(); }

  QCoro::Task<void> markPending(std::string localKey, std::optional<std::string> ownerUid, std::string sessionId);
  QCoro::Task<void> removePending(std::string localKey);
  QCoro::Task<void> clearSessionRevision(std::string localKey);
  QCoro::Task<void> rememberSessionOwner(std::string localKey, std::optional<std::string> ownerUid,
                                         std::string sessionId);
  // Keeps the owner the entry already has; a new entry takes the given one.
  QCoro::Task<void> rememberSessionCloudHash(std::string localKey, std::string sessionId, std::string cloudHash,
                                             std::optional<std::string> ownerUid);
  QCoro::Task<void> clearSessionCloudHash(std::string localKey);
  // Forgets the entry and always clears the row's owner, revision, cloud hash and authored flag; the
  // pending flag stays as it is.
  QCoro::Task<void> clearSessionSyncMetadata(std::string localKey);
  // The first of the two steps of a save authored here, before the row is written: an intent row that the
  // next open settles should the second step never come.
  QCoro::Task<void> recordAuthoringIntent(std::string localKey, std::string sessionId);
  // The second step, after the row is written: the flag and the end of the intent in one transaction.
  QCoro::Task<void> markAuthoredLocally(std::string localKey, std::string sessionId);
  QCoro::Task<void> markFirstUploadLanded(std::string localKey);
  // Clears pending on every entry not owned by the user (ownerless ones too), in one transaction; no write
  // when nothing changed.
  QCoro::Task<void> retainPendingSessionsForUser(std::string userId);
  QCoro::Task<void> setActiveUserId(std::string userId);
  QCoro::Task<void> clearActiveUserId();
  QCoro::Task<void> rememberSessionNotesCursor(std::string userId, DateTime instant);

  // The meta keys the store keeps beside the rows.
  static constexpr const char* kActiveUserIdKey = "activeUserId";
  static constexpr const char* kNotesCursorPrefix = "sessionNotesCursor:";
  static constexpr const char* kAuthoringIntentPrefix = "authoringIntent:";

  explicit SessionSyncStateStore(std::shared_ptr<SessionDatabase> database);

 private:
  struct Slot {
    SessionSyncEntry entry;
    std::uint64_t order = 0;
  };

  static std::string ownerSessionKey(const std::optional<std::string>& ownerUid, const std::string& sessionId);
  const SessionSyncEntry* find(const std::string& localKey) const;
  // A copy of the entry under the key, or a new one for the session.
  SessionSyncEntry entryOrNew(const std::string& localKey, const std::string& sessionId) const;
  void setEntry(const std::string& localKey, SessionSyncEntry entry);
  void removeEntry(const std::string& localKey);
  std::vector<std::string> keysInOrder(const std::function<bool(const SessionSyncEntry&)>& keep) const;

  // The update of only the named sync columns of the row under the key, recorded on failure.
  QCoro::Task<void> writeSync(const std::string& localKey, SessionsCompanion values, const char* operation);
  QCoro::Task<void> hydrate();
  QCoro::Task<void> settleAuthoringIntents(std::unordered_set<std::string> rowKeys);
  QCoro::Task<void> readNotesCursors();

  std::shared_ptr<SessionDatabase> database_;
  std::unordered_map<std::string, Slot> entries_;
  std::uint64_t nextOrder_ = 0;
  std::unordered_map<std::string, std::string> ownerSessionIndex_;
  std::map<std::string, std::map<std::string, std::string>> scopeHashes_;
  std::unordered_set<std::string> authored_;
  std::map<std::string, DateTime> notesCursors_;
  std::optional<std::string> activeUserId_;
  std::weak_ptr<SessionSyncStateStore> self_;
};

}  // namespace quorvane::session
