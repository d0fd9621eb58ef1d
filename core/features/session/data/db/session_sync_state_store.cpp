/*
 * Answers sync questions about local sessions from maps in memory and writes changes through to
 * the database. Opening fills the maps in a fixed order: entries first, then leftover authoring
 * intents, which need those entries, then scope hashes, the active user and the notes cursors. A
 * change to one session usually copies its entry, edits the copy and hands it to setEntry, which
 * keeps the owner index and the authored set in step. The changing methods are plain functions
 * that return a task, not coroutines, so memory has already changed when the caller receives the
 * task.
 */
#include "core/features/session/data/db/session_sync_state_store.h"

#include <algorithm>

#include "core/features/session/data/session_data_non_fatal.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session {
namespace {

const std::string kSyncStoreScope = "sessions_sync_store";

// A row's sync state as hydration reads it: only the columns the store keeps.
struct SyncColumns {
  std::string localKey;
  SessionSyncEntry entry;
};

// The indexes follow the column order of the SELECT in hydrate(), so both must change together. A
// null owner or hash stays absent instead of becoming an empty string, because hasCloudCopy asks
// only whether a hash is present.
SyncColumns readSyncColumns(const db::Statement& s) {
  SyncColumns row;
  row.localKey = s.text(0);
  row.entry.sessionId = s.text(1);
  if (!s.isNull(2)) row.entry.ownerUid = s.text(2);
  row.entry.revision = s.int64(3);
  row.entry.pending = s.int64(4) != 0;
  if (!s.isNull(5)) row.entry.cloudHash = s.text(5);
  // Null counts as not authored here: clearSessionSyncMetadata writes null, markFirstUploadLanded
  // writes false, and both read back the same.
  row.entry.authoredLocally = !s.isNull(6) && s.int64(6) != 0;
  return row;
}

// Waits for a write and records its failure; the caller's change to memory stands either way.
template <typename T>
QCoro::Task<void> persistSyncWrite(QCoro::Task<T> write, std::string operation) {
  // settle turns a thrown error into an outcome value, so a failed write does not throw at whoever
  // awaits this task.
  auto settling = settle(std::move(write));
  auto outcome = co_await std::move(settling);
  if (outcome.failed()) {
    recordSessionDataNonFatal(outcome.error, "sync_state_persist_failed", kSyncStoreScope,
                              LogFields{{"operation", operation}});
  }
}

// A task with no work, so a call that finds nothing to change can still be awaited like one that
// writes.
QCoro::Task<void> nothingToWrite() { co_return; }

DataLayerMetaCompanion metaRow(std::string key, std::string value) {
  DataLayerMetaCompanion row;
  row.set(&DataLayerMetaRow::key, std::move(key));
  row.set(&DataLayerMetaRow::value, std::optional<std::string>(std::move(value)));
  return row;
}

}  // namespace

SessionSyncStateStore::SessionSyncStateStore(std::shared_ptr<SessionDatabase> database)
    : database_(std::move(database)) {}

// self_ is set only here, so a store made through the public constructor alone is empty and its
// ownerLookup() finds nothing. The store is handed out after hydration has ended, so callers do
// not meet half-filled maps.
QCoro::Task<SessionSyncStateStore::Ptr> SessionSyncStateStore::open(std::shared_ptr<SessionDatabase> database) {
  auto store = std::make_shared<SessionSyncStateStore>(std::move(database));
  store->self_ = store;
  auto hydrating = store->hydrate();
  co_await std::move(hydrating);
  co_return store;
}

QCoro::Task<void> SessionSyncStateStore::hydrate() {
  std::function<SyncColumns(const db::Statement&)> reader = &readSyncColumns;
  auto reading = database_->select<SyncColumns>(
      "SELECT local_key, session_id, owner_uid, sync_revision, sync_pending, sync_cloud_hash, "
      "sync_authored_locally FROM sessions",
      {}, std::move(reader));
  std::vector<SyncColumns> rows = co_await std::move(reading);
  // Keys of the rows that exist in the table. Settling uses them to tell an intent whose row was
  // written from one whose save stopped earlier.
  std::unordered_set<std::string> rowKeys;
  rowKeys.reserve(rows.size());
  entries_.reserve(rows.size());
  ownerSessionIndex_.reserve(rows.size());
  for (auto& row : rows) {
    rowKeys.insert(row.localKey);
    // Going through setEntry builds the owner index and the authored set along with the entries.
    // The query has no ORDER BY, so the order numbers follow the order in which the rows arrive.
    setEntry(row.localKey, std::move(row.entry));
  }

  // Must come after the loop above, since settling flags entries already in memory. It records its
  // own database failures, so these do not fail the open.
  auto settling = settleAuthoringIntents(std::move(rowKeys));
  co_await std::move(settling);

  auto scopesReading = database_->selectRows<SessionScopeRow>();
  const std::vector<SessionScopeRow> scopes = co_await std::move(scopesReading);
  for (const auto& scope : scopes) scopeHashes_[scope.ownerUid][scope.scopeKey] = scope.scopeHash;

  auto activeReading = database_->selectRows<DataLayerMetaRow>("WHERE key = ?", {std::string(kActiveUserIdKey)});
  const std::vector<DataLayerMetaRow> active = co_await std::move(activeReading);
  if (!active.empty()) activeUserId_ = active.front().value;

  auto cursorsReading = readNotesCursors();
  co_await std::move(cursorsReading);

  AppLog::of(kSyncStoreScope)
      .debug("Hydrated sync state: " + std::to_string(entries_.size()) + " local copies, " +
             std::to_string(scopeHashes_.size()) + " scoped users.");
}

QCoro::Task<void> SessionSyncStateStore::readNotesCursors() {
  const std::string prefix = kNotesCursorPrefix;
  auto reading = database_->selectRows<DataLayerMetaRow>("WHERE key LIKE ?", {prefix + "%"});
  // Settled rather than awaited directly: a failed read leaves the cursors absent and lets the
  // open go on, unlike the reads in hydrate().
  auto outcome = co_await settle(std::move(reading));
  if (outcome.failed()) {
    recordSessionDataNonFatal(outcome.error, "session_notes_cursor_read_failed", kSyncStoreScope);
    co_return;
  }
  for (const auto& row : *outcome.value) {
    // LIKE ignores case; only the store's own spelling is a cursor.
    if (!row.key.starts_with(prefix)) continue;
    // The value is the decimal text rememberSessionNotesCursor writes, in microseconds: "1500000"
    // is 1.5 seconds after the epoch. Text that does not parse skips this row only, and that user
    // has no cursor.
    const auto micros = parseDecimalInteger(row.value.value_or(std::string()));
    if (!micros) continue;
    try {
      notesCursors_.insert_or_assign(row.key.substr(prefix.size()), DateTime::fromEpochMicroseconds(*micros, true));
    } catch (const std::exception&) {
      // A count no date can hold is as unreadable as text.
    }
  }
}

// Finishes saves that stopped between recordAuthoringIntent and markAuthoredLocally. Where the
// session's row exists, the authored flag is set in memory and in the row; where it does not, the
// intent is just dropped. The first failure ends the loop, and intents not yet reached stay in the
// table for the next open.
QCoro::Task<void> SessionSyncStateStore::settleAuthoringIntents(std::unordered_set<std::string> rowKeys) {
  const std::string prefix = kAuthoringIntentPrefix;
  auto database = database_;
  std::exception_ptr failure;
  std::size_t intents = 0;
  std::size_t settled = 0;
  try {
    auto reading = database->selectRows<DataLayerMetaRow>("WHERE key LIKE ?", {prefix + "%"});
    const std::vector<DataLayerMetaRow> rows = co_await std::move(reading);
    if (rows.empty()) co_return;
    intents = rows.size();
    for (const auto& row : rows) {
      if (row.key.starts_with(prefix)) {
        const std::string localKey = row.key.substr(prefix.size());
        if (rowKeys.contains(localKey)) {
          if (const auto* entry = find(localKey)) {
            SessionSyncEntry next = *entry;
            next.authoredLocally = true;
            setEntry(localKey, std::move(next));
          }
          SessionsCompanion values;
          values.set(&SessionRow::syncAuthoredLocally, std::optional<bool>(true));
          // The flag is written before the intent is deleted. If the app stops in between, the
          // next open finds the intent and repeats both steps with the same result; the opposite
          // order could lose the flag.
          auto marking = database->update<SessionRow>(std::move(values), "local_key = ?", {localKey});
          co_await std::move(marking);
          ++settled;
        }
      }
      // Also reached when no row stands under the key, so an intent whose save never wrote its row
      // does not return at the next open.
      auto deleting = database->deleteWhere<DataLayerMetaRow>("key = ?", {row.key});
      co_await std::move(deleting);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    recordSessionDataNonFatal(failure, "sync_state_persist_failed", kSyncStoreScope,
                              LogFields{{"operation", "settleAuthoringIntents"}});
    co_return;
  }
  AppLog::of(kSyncStoreScope)
      .info("Settled authoring intents left by an interrupted save.", {{"intents", intents}, {"settled", settled}});
}

std::string SessionSyncStateStore::ownerSessionKey(const std::optional<std::string>& ownerUid,
                                                   const std::string& sessionId) {
  // The zero byte keeps the two parts apart: owner "ab" with session "c" and owner "a" with
  // session "bc" would otherwise share a key. An absent owner gives the same key as an empty one.
  std::string key = ownerUid.value_or(std::string());
  key.push_back('\0');
  key += sessionId;
  return key;
}

SessionSyncEntry SessionSyncStateStore::entryOrNew(const std::string& localKey, const std::string& sessionId) const {
  if (const auto* entry = find(localKey)) return *entry;
  SessionSyncEntry entry;
  entry.sessionId = sessionId;
  return entry;
}

// The pointer leads into the map, so a later setEntry on the same key changes what it shows, and
// removeEntry leaves it dangling. Do not keep it across either call.
const SessionSyncEntry* SessionSyncStateStore::find(const std::string& localKey) const {
  const auto it = entries_.find(localKey);
  return it == entries_.end() ? nullptr : &it->second.entry;
}

// The single place where entries are added or replaced. It updates the authored set and the owner
// index too; writing to entries_ directly would leave hasAuthoredSessions() and
// localKeyForOwnerSession() with stale answers.
void SessionSyncStateStore::setEntry(const std::string& localKey, SessionSyncEntry entry) {
  auto it = entries_.find(localKey);
  if (it != entries_.end()) {
    // Only the owner is compared because an entry's session id stays fixed. Without the erase, the
    // former owner would still resolve to this local key.
    if (it->second.entry.ownerUid != entry.ownerUid)
      ownerSessionIndex_.erase(ownerSessionKey(it->second.entry.ownerUid, it->second.entry.sessionId));
  } else {
    // An order number is given once, on first insertion. Replacing an entry keeps its place in the
    // pending lists, while removing and adding it again moves it to the end.
    it = entries_.emplace(localKey, Slot{{}, nextOrder_++}).first;
  }
  if (entry.authoredLocally) {
    authored_.insert(localKey);
  } else {
    authored_.erase(localKey);
  }
  // If two local keys carry the same owner and session, the one set last answers the lookup.
  ownerSessionIndex_.insert_or_assign(ownerSessionKey(entry.ownerUid, entry.sessionId), localKey);
  // Comes last because the lines above still read the entry that is moved from here.
  it->second.entry = std::move(entry);
}

void SessionSyncStateStore::removeEntry(const std::string& localKey) {
  const auto it = entries_.find(localKey);
  if (it == entries_.end()) return;
  authored_.erase(localKey);
  const auto indexed = ownerSessionIndex_.find(ownerSessionKey(it->second.entry.ownerUid, it->second.entry.sessionId));
  // The pair may by now point to another local key that was set later; that copy must stay
  // findable when this one goes.
  if (indexed != ownerSessionIndex_.end() && indexed->second == localKey) ownerSessionIndex_.erase(indexed);
  entries_.erase(it);
}

// The map has no useful iteration order, so matches are sorted by their order number. Those
// numbers are unique, so the key text never decides the order.
std::vector<std::string> SessionSyncStateStore::keysInOrder(
    const std::function<bool(const SessionSyncEntry&)>& keep) const {
  std::vector<std::pair<std::uint64_t, std::string>> kept;
  for (const auto& [key, slot] : entries_) {
    if (keep(slot.entry)) kept.emplace_back(slot.order, key);
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (auto& entry : kept) out.push_back(std::move(entry.second));
  return out;
}

std::int64_t SessionSyncStateStore::revision(const std::string& localKey) const {
  const auto* entry = find(localKey);
  // Zero means either an unknown key or an entry whose revision is still unset or was cleared.
  return entry ? entry->revision : 0;
}

std::vector<std::string> SessionSyncStateStore::pendingSessionIds() const {
  return keysInOrder([](const SessionSyncEntry& e) { return e.pending; });
}

std::vector<std::string> SessionSyncStateStore::pendingSessionIdsForUser(const std::string& userId) const {
  // An absent owner does not equal any user id, so ownerless pending entries are left out here
  // though pendingSessionIds() lists them.
  return keysInOrder([&](const SessionSyncEntry& e) { return e.pending && e.ownerUid == userId; });
}

bool SessionSyncStateStore::hasCloudCopy(const std::string& localKey) const {
  const auto* entry = find(localKey);
  return entry && entry->cloudHash.has_value();
}

bool SessionSyncStateStore::isAuthoredLocally(const std::string& localKey) const {
  const auto* entry = find(localKey);
  return entry && entry->authoredLocally;
}

std::optional<std::string> SessionSyncStateStore::sessionOwnerUserId(const std::string& localKey) const {
  const auto* entry = find(localKey);
  if (!entry) return std::nullopt;
  return entry->ownerUid;
}

// The weak pointer keeps a holder of the lookup from prolonging the store's life. Once the store
// is gone the answer is absent, the same as for an unknown key or an ownerless entry.
SessionSyncStateStore::OwnerLookup SessionSyncStateStore::ownerLookup() const {
  std::weak_ptr<SessionSyncStateStore> weak = self_;
  return [weak](const std::string& localKey) -> std::optional<std::string> {
    const auto store = weak.lock();
    if (!store) return std::nullopt;
    return store->sessionOwnerUserId(localKey);
  };
}

std::optional<std::string> SessionSyncStateStore::sessionCloudHashForUser(const std::string& userId,
                                                                          const std::string& localKey) const {
  const auto* entry = find(localKey);
  if (!entry || entry->ownerUid != userId) return std::nullopt;
  return entry->cloudHash;
}

std::optional<std::string> SessionSyncStateStore::localKeyForOwnerSession(const std::optional<std::string>& ownerUid,
                                                                          const std::string& sessionId) const {
  const auto it = ownerSessionIndex_.find(ownerSessionKey(ownerUid, sessionId));
  if (it == ownerSessionIndex_.end()) return std::nullopt;
  return it->second;
}

// Example: owner A's copy of "s1" stands under "s1". For owner B the pair is unknown and the bare
// id is taken, so "s1__2" is tried, then "s1__3" if that is taken too. A second call for B returns
// the same key from the index.
std::string SessionSyncStateStore::resolveLocalKey(const std::optional<std::string>& ownerUid,
                                                   const std::string& sessionId) {
  if (auto known = localKeyForOwnerSession(ownerUid, sessionId)) return *known;
  // Nothing is registered for the bare id, so it stays free until a later call such as markPending
  // makes the entry.
  if (!find(sessionId)) return sessionId;
  std::string candidate;
  for (std::int64_t n = 2;; ++n) {
    candidate = sessionId + "__" + std::to_string(n);
    if (!find(candidate)) break;
  }
  SessionSyncEntry entry;
  entry.sessionId = sessionId;
  entry.ownerUid = ownerUid;
  // Memory only, with no write. The entry reserves the candidate, so another owner asking for the
  // same session moves on to the next number.
  setEntry(candidate, std::move(entry));
  return candidate;
}

std::optional<DateTime> SessionSyncStateStore::sessionNotesCursor(const std::string& userId) const {
  const auto it = notesCursors_.find(userId);
  if (it == notesCursors_.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<void> SessionSyncStateStore::writeSync(const std::string& localKey, SessionsCompanion values,
                                                   const char* operation) {
  auto write = database_->update<SessionRow>(std::move(values), "local_key = ?", {localKey});
  return persistSyncWrite(std::move(write), operation);
}

// Each call raises the revision by one, even if the entry is already pending: a new entry goes
// from 0 to 1, a known one from 4 to 5. The given owner replaces the old one, also when it is
// absent.
QCoro::Task<void> SessionSyncStateStore::markPending(std::string localKey, std::optional<std::string> ownerUid,
                                                     std::string sessionId) {
  SessionSyncEntry next = entryOrNew(localKey, sessionId);
  next.ownerUid = ownerUid;
  next.revision += 1;
  next.pending = true;
  SessionsCompanion values;
  values.set(&SessionRow::ownerUid, ownerUid);
  // The columns are filled from the copy before setEntry takes it, so the row receives the same
  // revision as memory.
  values.set(&SessionRow::syncRevision, next.revision);
  values.set(&SessionRow::syncPending, true);
  setEntry(localKey, std::move(next));
  return writeSync(localKey, std::move(values), "markPending");
}

// Clears only the flag. The revision stays, so the next markPending counts on from it.
QCoro::Task<void> SessionSyncStateStore::removePending(std::string localKey) {
  const auto* entry = find(localKey);
  if (!entry) return nothingToWrite();
  SessionSyncEntry next = *entry;
  next.pending = false;
  setEntry(localKey, std::move(next));
  SessionsCompanion values;
  values.set(&SessionRow::syncPending, false);
  return writeSync(localKey, std::move(values), "removePending");
}

// Leaves the pending flag alone; an entry can be pending with revision 0 until the next
// markPending makes it 1.
QCoro::Task<void> SessionSyncStateStore::clearSessionRevision(std::string localKey) {
  const auto* entry = find(localKey);
  if (!entry) return nothingToWrite();
  SessionSyncEntry next = *entry;
  next.revision = 0;
  setEntry(localKey, std::move(next));
  SessionsCompanion values;
  values.set(&SessionRow::syncRevision, std::int64_t{0});
  return writeSync(localKey, std::move(values), "clearSessionRevision");
}

// Replaces the owner outright, unlike rememberSessionCloudHash, and setEntry then moves the
// session to the new owner in the index. An unknown key gets a new entry.
QCoro::Task<void> SessionSyncStateStore::rememberSessionOwner(std::string localKey,
                                                              std::optional<std::string> ownerUid,
                                                              std::string sessionId) {
  SessionSyncEntry next = entryOrNew(localKey, sessionId);
  next.ownerUid = ownerUid;
  setEntry(localKey, std::move(next));
  SessionsCompanion values;
  values.set(&SessionRow::ownerUid, ownerUid);
  return writeSync(localKey, std::move(values), "rememberSessionOwner");
}

QCoro::Task<void> SessionSyncStateStore::rememberSessionCloudHash(std::string localKey, std::string sessionId,
                                                                  std::string cloudHash,
                                                                  std::optional<std::string> ownerUid) {
  SessionSyncEntry next = entryOrNew(localKey, sessionId);
  // An owner already known wins: with owner "a" in the entry and "b" given, "a" stays. The same
  // value goes into the row below, so memory and table agree.
  if (!next.ownerUid) next.ownerUid = ownerUid;
  next.cloudHash = cloudHash;
  SessionsCompanion values;
  values.set(&SessionRow::ownerUid, next.ownerUid);
  values.set(&SessionRow::syncCloudHash, std::optional<std::string>(cloudHash));
  setEntry(localKey, std::move(next));
  return writeSync(localKey, std::move(values), "rememberSessionCloudHash");
}

QCoro::Task<void> SessionSyncStateStore::clearSessionCloudHash(std::string localKey) {
  const auto* entry = find(localKey);
  if (!entry) return nothingToWrite();
  SessionSyncEntry next = *entry;
  next.cloudHash.reset();
  setEntry(localKey, std::move(next));
  SessionsCompanion values;
  values.set(&SessionRow::syncCloudHash, std::optional<std::string>());
  return writeSync(localKey, std::move(values), "clearSessionCloudHash");
}

// Writes even when no entry is known, unlike clearSessionCloudHash, because the row may still hold
// sync columns. Afterwards the key reads as unknown, with revision 0 and no owner.
QCoro::Task<void> SessionSyncStateStore::clearSessionSyncMetadata(std::string localKey) {
  removeEntry(localKey);
  SessionsCompanion values;
  values.set(&SessionRow::ownerUid, std::optional<std::string>());
  values.set(&SessionRow::syncRevision, std::int64_t{0});
  values.set(&SessionRow::syncCloudHash, std::optional<std::string>());
  values.set(&SessionRow::syncAuthoredLocally, std::optional<bool>());
  return writeSync(localKey, std::move(values), "clearSessionSyncMetadata");
}

// The flag is set in memory at once, but the table gets only the intent, since the session's row
// may not exist yet and an update would then match nothing. The upsert lets a repeated save
// replace its earlier intent.
QCoro::Task<void> SessionSyncStateStore::recordAuthoringIntent(std::string localKey, std::string sessionId) {
  SessionSyncEntry next = entryOrNew(localKey, sessionId);
  next.authoredLocally = true;
  setEntry(localKey, std::move(next));
  auto write = database_->insert(metaRow(kAuthoringIntentPrefix + localKey, sessionId),
                                 db::InsertMode::UpsertOnPrimaryKey);
  return persistSyncWrite(std::move(write), "recordAuthoringIntent");
}

QCoro::Task<void> SessionSyncStateStore::markAuthoredLocally(std::string localKey, std::string sessionId) {
  SessionSyncEntry next = entryOrNew(localKey, sessionId);
  next.authoredLocally = true;
  setEntry(localKey, std::move(next));
  // The key is captured by value because the body runs on the database worker, possibly after this
  // function has returned. If the transaction fails, the intent survives and the next open can
  // still set the flag.
  std::function<void(SessionDatabaseConnection&)> body = [localKey](SessionDatabaseConnection& c) {
    SessionsCompanion values;
    values.set(&SessionRow::syncAuthoredLocally, std::optional<bool>(true));
    c.update(values, "local_key = ?", {localKey});
    c.deleteWhere<DataLayerMetaRow>("key = ?", {std::string(kAuthoringIntentPrefix) + localKey});
  };
  auto write = database_->transaction<void>(std::move(body));
  return persistSyncWrite(std::move(write), "markAuthoredLocally");
}

QCoro::Task<void> SessionSyncStateStore::markFirstUploadLanded(std::string localKey) {
  const auto* entry = find(localKey);
  // The check keeps later uploads from writing: once the flag is off, further calls return without
  // touching the table.
  if (!entry || !entry->authoredLocally) return nothingToWrite();
  SessionSyncEntry next = *entry;
  next.authoredLocally = false;
  setEntry(localKey, std::move(next));
  SessionsCompanion values;
  values.set(&SessionRow::syncAuthoredLocally, std::optional<bool>(false));
  return writeSync(localKey, std::move(values), "markFirstUploadLanded");
}

// Ownerless entries match too, because an absent owner differs from any user id. Only the pending
// flag is cleared; owner, revision and hash stay.
QCoro::Task<void> SessionSyncStateStore::retainPendingSessionsForUser(std::string userId) {
  const std::vector<std::string> cleared =
      keysInOrder([&](const SessionSyncEntry& e) { return e.pending && e.ownerUid != userId; });
  if (cleared.empty()) return nothingToWrite();
  for (const auto& key : cleared) {
    // find() cannot return null here: the keys were just taken from entries_ and the loop removes
    // none.
    SessionSyncEntry next = *find(key);
    next.pending = false;
    setEntry(key, std::move(next));
  }
  // The body works on its own copy of the keys and does not touch entries_, which belongs to the
  // main loop.
  std::function<void(SessionDatabaseConnection&)> body = [cleared](SessionDatabaseConnection& c) {
    SessionsCompanion values;
    values.set(&SessionRow::syncPending, false);
    for (const auto& key : cleared) c.update(values, "local_key = ?", {key});
  };
  auto write = database_->transaction<void>(std::move(body));
  return persistSyncWrite(std::move(write), "retainPendingSessionsForUser");
}

// One meta row holds the active user, so the upsert replaces the previous one and hydrate() reads
// back the latest stored id.
QCoro::Task<void> SessionSyncStateStore::setActiveUserId(std::string userId) {
  activeUserId_ = userId;
  auto write = database_->insert(metaRow(kActiveUserIdKey, userId), db::InsertMode::UpsertOnPrimaryKey);
  return persistSyncWrite(std::move(write), "setActiveUserId");
}

// Deletes the row instead of storing an empty value, so the next open finds no active user.
QCoro::Task<void> SessionSyncStateStore::clearActiveUserId() {
  activeUserId_.reset();
  auto write = database_->deleteWhere<DataLayerMetaRow>("key = ?", {std::string(kActiveUserIdKey)});
  return persistSyncWrite(std::move(write), "clearActiveUserId");
}

// Memory and table both take the UTC instant, stored as a microsecond count that
// readNotesCursors() parses back. The given instant replaces the old cursor without a comparison,
// so an earlier one moves it back.
QCoro::Task<void> SessionSyncStateStore::rememberSessionNotesCursor(std::string userId, DateTime instant) {
  const DateTime utc = instant.toUtc();
  notesCursors_.insert_or_assign(userId, utc);
  auto write = database_->insert(metaRow(kNotesCursorPrefix + userId, std::to_string(utc.microsecondsSinceEpoch())),
                                 db::InsertMode::UpsertOnPrimaryKey);
  return persistSyncWrite(std::move(write), "rememberSessionNotesCursor");
}

}  // namespace quorvane::session
