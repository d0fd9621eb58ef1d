#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvane::db {

struct SqlNull {
  bool operator==(const SqlNull&) const = default;
};

using SqlBlob = std::vector<std::uint8_t>;

// One value as it is bound to or read from SQLite. Booleans are kept apart from
// integers so a column check can tell them apart; SQLite stores them as 0 or 1.
using SqlValue = std::variant<SqlNull, std::int64_t, double, std::string, SqlBlob, bool>;

inline bool isNull(const SqlValue& value) { return std::holds_alternative<SqlNull>(value); }

// A present optional as its value, an absent one as NULL.
template <typename T>
SqlValue sqlValueOf(const std::optional<T>& value) {
  if (!value) return SqlNull{};
  return SqlValue(*value);
}

// Short human-readable kind of a value ("null", "integer", "real", "text", "blob", "boolean").
const char* sqlValueKind(const SqlValue& value);

}  // namespace quorvane::db
