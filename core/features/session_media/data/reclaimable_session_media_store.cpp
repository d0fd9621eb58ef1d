/*
 * Deletes a session's row and, when a media path is given, upserts the reclaimable media record in
 * the same transaction. Table listeners are told only after that transaction has succeeded.
 */
#include "core/features/session_media/data/reclaimable_session_media_store.h"

namespace quorvane::session_media {

// Division truncates toward zero, so a negative remainder needs one step down: −1500 µs gives −1,
// then −2 ms, while −2000 stays −2.
std::int64_t ReclaimableSessionMediaStore::floorMillis(std::int64_t micros) {
  std::int64_t ms = micros / 1000;
  if (micros % 1000 < 0) --ms;
  return ms;
}

QCoro::Task<void> ReclaimableSessionMediaStore::removeSessionAndRecord(std::string storageKey,
                                                                       std::optional<std::string> mediaRelativePath,
                                                                       std::optional<std::string> ownerUid,
                                                                       std::optional<std::string> sessionId,
                                                                       std::int64_t tombstonedAtMicrosUtc) {
  // Read before the path is moved into the transaction body below; afterwards the parameter no
  // longer tells.
  const bool recording = mediaRelativePath.has_value();
  std::function<bool(session::SessionDatabaseConnection&)> body =
      [key = storageKey, path = std::move(mediaRelativePath), owner = std::move(ownerUid), id = std::move(sessionId),
       atMs = floorMillis(tombstonedAtMicrosUtc)](session::SessionDatabaseConnection& db) {
        db.execute("delete", "DELETE FROM sessions WHERE local_key = ?", {key});
        if (path) {
          db.insert(session::ReclaimableSessionMediaCompanion::insert(key, atMs, owner, id, path),
                    db::InsertMode::UpsertOnPrimaryKey);
        }
        return true;
      };
  auto task = database_->transaction<bool>(std::move(body));
  co_await std::move(task);
  // A failed transaction throws at the await, so no listener is notified of a rollback. Laps and
  // streams are listed because they go with the session row.
  std::vector<std::string> tables{"sessions", "session_laps", "telemetry_streams"};
  if (recording) tables.emplace_back("reclaimable_session_media");
  database_->notifyTablesUpdated(tables);
}

}  // namespace quorvane::session_media
