/*
 * Joins code, message and optional context into the what() text and keeps the first two apart for
 * the accessors.
 */
#include "core/platform/database/sqlite_exception.h"

namespace quorvane::db {

namespace {
// Code 5, "busy" and "saving" give "SqliteException(5): busy, while saving".
std::string describe(int code, const std::string& message, const std::string& context) {
  std::string text = "SqliteException(" + std::to_string(code) + "): " + message;
  if (!context.empty()) text += ", while " + context;
  return text;
}
}  // namespace

SqliteException::SqliteException(int code, const std::string& message, const std::string& context)
    : std::runtime_error(describe(code, message, context)), code_(code), message_(message) {}

}  // namespace quorvane::db
