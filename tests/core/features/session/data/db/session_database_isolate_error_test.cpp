/*
 * Checks how an error's text alone is turned into a type name and, for SqliteException, a numeric
 * code. One test feeds a table of literal texts, the other makes real exceptions, describes them
 * with db::describeError and classifies the result, so that writing and reading the texts stay in
 * step.
 */
#include "core/features/session/data/db/session_database_isolate_error.h"

#include <gtest/gtest.h>

#include <new>

#include "core/platform/database/error_text.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/state_error.h"

namespace quorvane::session {
namespace {

TEST(SessionDatabaseIsolateErrorTest, ClassifiesByHowTheTextStarts) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> code;
    std::string type;
  };
  // A code that is not a number or does not fit 64 bits is dropped while the type stays. Unlisted
  // names pass through only in a narrow form: a space before the bracket, a small first letter or
  // the bare word Exception gives other. Length counts too: 1 + 58 + 5 = 64 characters pass, 65 do
  // not.
  const Case cases[] = {
      {"SqliteException(5): database is locked", 5, "SqliteException"},
      {"SqliteException(2067): UNIQUE constraint failed", 2067, "SqliteException"},
      {"SqliteException(99999999999999999999): huge", std::nullopt, "SqliteException"},
      {"SqliteException(abc): odd", std::nullopt, "SqliteException"},
      {"Bad state: The session database was closed before it opened.", std::nullopt, "StateError"},
      {"Invalid argument(s): x", std::nullopt, "ArgumentError"},
      {"Out of memory", std::nullopt, "OutOfMemoryError"},
      {"Unsupported operation: y", std::nullopt, "UnsupportedError"},
      {"Concurrent modification during iteration", std::nullopt, "ConcurrentModificationError"},
      {"Stack overflow", std::nullopt, "StackOverflowError"},
      {"FormatException: bad", std::nullopt, "FormatException"},
      {"RangeError", std::nullopt, "RangeError"},
      {"TypeError(details)", std::nullopt, "TypeError"},
      {"FooError (x)", std::nullopt, "other"},
      {"Exception: plain", std::nullopt, "other"},
      {"lowerError: x", std::nullopt, "other"},
      {"A" + std::string(58, 'b') + "Error:", std::nullopt, "A" + std::string(58, 'b') + "Error"},
      {"A" + std::string(59, 'b') + "Error:", std::nullopt, "other"},
      {"", std::nullopt, "other"},
  };
  for (const auto& c : cases) {
    const auto found = classifySessionDatabaseIsolateError(c.text);
    EXPECT_EQ(found.sqliteCode, c.code) << c.text;
    EXPECT_EQ(found.type, c.type) << c.text;
  }
}

TEST(SessionDatabaseIsolateErrorTest, TheTextsOfOurOwnErrorsClassifyAsTheirTypes) {
  // Goes through the text on purpose, so a changed wording in describeError fails here.
  const auto classify = [](std::exception_ptr e) { return classifySessionDatabaseIsolateError(db::describeError(e)); };
  EXPECT_EQ(classify(std::make_exception_ptr(db::SqliteException(11, "database disk image is malformed"))),
            (SessionDatabaseIsolateErrorClass{11, "SqliteException"}));
  EXPECT_EQ(classify(std::make_exception_ptr(db::StateError("x"))).type, "StateError");
  EXPECT_EQ(classify(std::make_exception_ptr(std::bad_alloc())).type, "OutOfMemoryError");
  EXPECT_EQ(classify(std::make_exception_ptr(std::invalid_argument("x"))).type, "ArgumentError");
  EXPECT_EQ(db::errorTypeName(std::make_exception_ptr(db::StateError("x"))), "StateError");
}

}  // namespace
}  // namespace quorvane::session
