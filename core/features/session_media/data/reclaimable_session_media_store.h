#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session/data/db/session_database.h"

namespace quorvane::session_media {

// Removes a session's row and records the media a cloud deletion set aside, so the two can never part: a
// row gone without its record would lose track of the kept folder, a record without the row's removal would
// keep a session the cloud deleted.
class ReclaimableSessionMediaStore {
 public:
  explicit ReclaimableSessionMediaStore(std::shared_ptr<session::SessionDatabase> database)
      : database_(std::move(database)) {}

  // One transaction: deletes every sessions row of the key (its laps and streams go with it), then, only when
  // `mediaRelativePath` is given, inserts or updates the key's reclaimable_session_media row. A failure of
  // either statement rolls both back and reaches the caller.
  QCoro::Task<void> removeSessionAndRecord(std::string storageKey, std::optional<std::string> mediaRelativePath,
                                           std::optional<std::string> ownerUid, std::optional<std::string> sessionId,
                                           std::int64_t tombstonedAtMicrosUtc);

  // Whole milliseconds since the epoch, rounded down (1 µs before the epoch is −1 ms).
  static std::int64_t floorMillis(std::int64_t micros);

 private:
  std::shared_ptr<session::SessionDatabase> database_;
};

}  // namespace quorvane::session_media
