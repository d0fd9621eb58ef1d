/*
 * Sorts an error's text into a small class by looking only at its start. The tests run from the
 * most specific to the most general: an exception with a numeric code, the fixed message starts, a
 * leading type name, and last "other". The first match wins, and the rest of the message never
 * reaches the result.
 */
#include "core/features/session/data/db/session_database_isolate_error.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace quorvane::session {

namespace {

constexpr std::string_view kSqliteExceptionName = "SqliteException";

// The fixed message starts of the runtime error kinds, in the order they are tried.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kRuntimeErrorPrefixes = {{
    {"Bad state: ", "StateError"},
    {"Invalid argument", "ArgumentError"},
    {"Out of memory", "OutOfMemoryError"},
    {"Unsupported operation: ", "UnsupportedError"},
    {"Concurrent modification", "ConcurrentModificationError"},
    {"Stack overflow", "StackOverflowError"},
}};

bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
// Plain range checks keep the test to ASCII whatever the locale, and accept negative char values,
// which the <cctype> functions do not.
bool isAsciiAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::optional<SessionDatabaseIsolateErrorClass> sqliteException(std::string_view text) {
  if (!text.starts_with(kSqliteExceptionName)) return std::nullopt;
  std::string_view rest = text.substr(kSqliteExceptionName.size());
  if (!rest.starts_with('(')) return std::nullopt;
  rest.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // The code must be closed directly after its digits. "SqliteException(19)" gives 19, while
  // "SqliteException(19, x)" fails here and is later matched by `leadingTypeName`, which gives the
  // same type without a code.
  if (digits == 0 || digits >= rest.size() || rest[digits] != ')') return std::nullopt;
  SessionDatabaseIsolateErrorClass found{std::nullopt, std::string(kSqliteExceptionName)};
  std::int64_t code = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, code);
  // Digits too large for 64 bits make from_chars fail; the type is then still reported, with no
  // code.
  if (ec == std::errc() && end == rest.data() + digits) found.sqliteCode = code;
  return found;
}

std::optional<std::string> leadingTypeName(std::string_view text) {
  if (text.empty() || !isAsciiUpper(text[0])) return std::nullopt;
  std::size_t length = 1;
  while (length < text.size() && isAsciiAlnum(text[length])) ++length;
  // The name must fill the text or stop at ':' or '('. "FormatException: x" passes, but "Error
  // while reading" stops at a space and is refused.
  if (length < text.size() && text[length] != ':' && text[length] != '(') return std::nullopt;
  // The name is one upper-case letter and up to 63 more characters.
  if (length > 64) return std::nullopt;
  const std::string_view name = text.substr(0, length);
  for (const std::string_view ending : {std::string_view("Error"), std::string_view("Exception")}) {
    // The strict size comparison refuses a bare "Error" or "Exception", which names no particular
    // type.
    if (name.size() > ending.size() && name.ends_with(ending)) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

SessionDatabaseIsolateErrorClass classifySessionDatabaseIsolateError(std::string_view text) {
  if (auto found = sqliteException(text)) return *found;
  for (const auto& [prefix, type] : kRuntimeErrorPrefixes) {
    if (text.starts_with(prefix)) return {std::nullopt, std::string(type)};
  }
  if (auto name = leadingTypeName(text)) return {std::nullopt, *name};
  return {std::nullopt, "other"};
}

}  // namespace quorvane::session
