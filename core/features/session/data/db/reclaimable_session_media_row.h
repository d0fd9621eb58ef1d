#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the reclaimable_session_media table: a removed session whose media folder was kept aside.
struct ReclaimableSessionMediaRow {
  std::string localKey{};
  std::optional<std::string> ownerUid;
  std::optional<std::string> sessionId;
  std::optional<std::string> mediaRelativePath;
  std::int64_t tombstonedAtMs{};

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<ReclaimableSessionMediaRow>& table();

  bool operator==(const ReclaimableSessionMediaRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

// A value set for reclaimable_session_media.
struct ReclaimableSessionMediaCompanion : db::Companion<ReclaimableSessionMediaRow> {
  // The two required values; the optional slots are present only when given
  // (an empty optional given here is a present NULL).
  static ReclaimableSessionMediaCompanion insert(std::string localKey, std::int64_t tombstonedAtMs);
  static ReclaimableSessionMediaCompanion insert(std::string localKey, std::int64_t tombstonedAtMs,
                                                 std::optional<std::string> ownerUid,
                                                 std::optional<std::string> sessionId,
                                                 std::optional<std::string> mediaRelativePath);
};

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::ReclaimableSessionMediaRow> {
  std::size_t operator()(const quorvane::session::ReclaimableSessionMediaRow& row) const {
    return row.table().hash(row);
  }
};
