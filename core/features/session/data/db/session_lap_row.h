#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the session_laps table: one lap of a session.
struct SessionLapRow {
  std::string localKey{};
  std::int64_t ordinal{};
  std::int64_t number{};
  std::int64_t startedAtMs{};
  std::int64_t endedAtMs{};
  std::int64_t durationMs{};
  std::string type{};
  std::optional<std::string> missedSectorsJson;

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<SessionLapRow>& table();

  bool operator==(const SessionLapRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

using SessionLapsCompanion = db::Companion<SessionLapRow>;

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::SessionLapRow> {
  std::size_t operator()(const quorvane::session::SessionLapRow& row) const { return row.table().hash(row); }
};
