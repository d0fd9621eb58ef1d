#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::session {

struct SessionDatabaseIsolateErrorClass {
  std::optional<std::int64_t> sqliteCode;
  std::string type;

  bool operator==(const SessionDatabaseIsolateErrorClass&) const = default;
};

// Classifies the text of an error that ended the database worker by how it
// starts: "SqliteException(<code>)", a runtime error kind's fixed prefix, a type
// name ending in Error or Exception, or "other".
SessionDatabaseIsolateErrorClass classifySessionDatabaseIsolateError(std::string_view text);

}  // namespace quorvane::session
