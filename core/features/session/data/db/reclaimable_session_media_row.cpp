/*
 * Declares how reclaimable_session_media maps to its row type and builds value sets for new rows,
 * either from the two required values or with the three optional ones added. Both the row's output
 * and its hash read the shared declaration.
 */
#include "core/features/session/data/db/reclaimable_session_media_row.h"

namespace quorvane::session {

const db::Table<ReclaimableSessionMediaRow>& ReclaimableSessionMediaRow::table() {
  // Initialized once, on first use, and returned by reference afterwards. local_key alone is the
  // key, so the owner and session columns take no part in identifying a row.
  static const db::Table<ReclaimableSessionMediaRow> declaration(
      "reclaimable_session_media", "ReclaimableSessionMediaRow",
      {
          db::column("local_key", "localKey", &ReclaimableSessionMediaRow::localKey),
          db::column("owner_uid", "ownerUid", &ReclaimableSessionMediaRow::ownerUid),
          db::column("session_id", "sessionId", &ReclaimableSessionMediaRow::sessionId),
          db::column("media_relative_path", "mediaRelativePath", &ReclaimableSessionMediaRow::mediaRelativePath),
          db::column("tombstoned_at_ms", "tombstonedAtMs", &ReclaimableSessionMediaRow::tombstonedAtMs),
      },
      {"local_key"});
  return declaration;
}

ReclaimableSessionMediaCompanion ReclaimableSessionMediaCompanion::insert(std::string localKey,
                                                                          std::int64_t tombstonedAtMs) {
  ReclaimableSessionMediaCompanion values;
  values.set(&ReclaimableSessionMediaRow::localKey, std::move(localKey))
      .set(&ReclaimableSessionMediaRow::tombstonedAtMs, tombstonedAtMs);
  return values;
}

ReclaimableSessionMediaCompanion ReclaimableSessionMediaCompanion::insert(
    std::string localKey, std::int64_t tombstonedAtMs, std::optional<std::string> ownerUid,
    std::optional<std::string> sessionId, std::optional<std::string> mediaRelativePath) {
  // Two arguments select the shorter overload, so this is no recursion and the required slots are
  // filled in one place.
  auto values = insert(std::move(localKey), tombstonedAtMs);
  // All three slots are set even when their optional is empty. With only sessionId given, the set
  // holds five present values, two of them NULL; the shorter overload would leave all three
  // absent.
  values.set(&ReclaimableSessionMediaRow::ownerUid, std::move(ownerUid))
      .set(&ReclaimableSessionMediaRow::sessionId, std::move(sessionId))
      .set(&ReclaimableSessionMediaRow::mediaRelativePath, std::move(mediaRelativePath));
  return values;
}

}  // namespace quorvane::session
