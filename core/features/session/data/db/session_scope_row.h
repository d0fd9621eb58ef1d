#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the session_scopes table: the hash of one sync scope of an account.
struct SessionScopeRow {
  std::string ownerUid{};
  std::string scopeKey{};
  std::string scopeHash{};

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<SessionScopeRow>& table();

  bool operator==(const SessionScopeRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

using SessionScopesCompanion = db::Companion<SessionScopeRow>;

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::SessionScopeRow> {
  std::size_t operator()(const quorvane::session::SessionScopeRow& row) const { return row.table().hash(row); }
};
