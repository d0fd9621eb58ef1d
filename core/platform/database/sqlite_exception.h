#pragma once

#include <stdexcept>
#include <string>

namespace quorvane::db {

// A failure reported by SQLite. `code()` is the extended result code (for
// example 2067 for a violated UNIQUE constraint); the text always starts with
// "SqliteException(<code>): " so that it can be classified from the text alone.
class SqliteException : public std::runtime_error {
 public:
  SqliteException(int code, const std::string& message, const std::string& context = {});

  int code() const { return code_; }
  int primaryCode() const { return code_ & 0xff; }
  // SQLite's own message, without the prefix and context.
  const std::string& message() const { return message_; }

 private:
  int code_;
  std::string message_;
};

}  // namespace quorvane::db
