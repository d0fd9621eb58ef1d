/*
 * Pins down how SQL text is prepared for logs: white space is collapsed and the text cut, a short
 * hash identifies the statement, and a hint names its table. The hash works on normalised text, so
 * layout differences do not change it.
 */
#include "core/features/session/data/db/sql_sanitizer.h"

#include <gtest/gtest.h>

namespace quorvane::session {
namespace {

TEST(SqlSanitizerTest, NormalizeCollapsesWhiteSpaceTrimsAndCuts) {
  EXPECT_EQ(SqlSanitizer::normalize("  SELECT\n\t *   FROM\r\nt  ", 100), "SELECT * FROM t");
  EXPECT_EQ(SqlSanitizer::normalize(" \n\t ", 100), "");
  // The literal is split because a hex escape takes as many hex digits as follow; joined, the 1
  // would become part of the escape.
  EXPECT_EQ(SqlSanitizer::normalize("SELECT\xC2\xA0"
                                    "1",
                                    100),
            "SELECT 1");  // no-break space is white space
  EXPECT_EQ(SqlSanitizer::normalize("SELECT 1", 6), "SELECT");
  // The cut counts UTF-16 code units: "é" is one.
  EXPECT_EQ(SqlSanitizer::normalize("caf\xC3\xA9 au lait", 4), "caf\xC3\xA9");
}

TEST(SqlSanitizerTest, HashIsFnv1aOverTheNormalisedUtf16Text) {
  EXPECT_EQ(SqlSanitizer::hash("abc"), "1a47e90b");
  EXPECT_EQ(SqlSanitizer::hash(""), "811c9dc5");
  EXPECT_EQ(SqlSanitizer::hash("  \n "), "811c9dc5");
  EXPECT_EQ(SqlSanitizer::hash("  abc\n"), "1a47e90b");
  EXPECT_EQ(SqlSanitizer::hash("SELECT  *\nFROM t"), SqlSanitizer::hash("SELECT * FROM t"));
  // A non-ASCII unit is mixed in whole (0xE9 for "é"), unlike a byte-wise hash of its UTF-8 form.
  std::uint32_t expected = 0x811c9dc5u;
  for (char16_t unit : std::u16string(u"\u00e9")) {
    expected ^= unit;
    expected *= 16777619u;
  }
  // Eight hex digits and the terminator. The 08 in the format keeps leading zeros, so the text has
  // a fixed length.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", expected);
  EXPECT_EQ(SqlSanitizer::hash("\xC3\xA9"), text);
}

TEST(SqlSanitizerTest, TableHintFollowsThePatternOrder) {
  struct Case {
    const char* sql;
    const char* hint;
  };
  const Case cases[] = {
      {R"(INSERT OR REPLACE INTO "session_scopes" ("a") VALUES (?))", "session_scopes"},
      {"insert into sessions (a) values (?)", "sessions"},
      {"UPDATE sessions SET x = (SELECT 1 FROM session_laps)", "sessions"},
      {"UPDATE OR IGNORE \"durable_operations\" SET x = 1", "durable_operations"},
      {"DELETE FROM telemetry_streams WHERE local_key IN (SELECT local_key FROM sessions)", "telemetry_streams"},
      {"SELECT * FROM session_laps l JOIN sessions s", "session_laps"},
      {"PRAGMA table_info(sessions)", "table_info"},
      {"PRAGMA journal_mode = WAL", "journal_mode"},
      {"SELECT 1", "unknown"},
      {"BEGIN IMMEDIATE", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(SqlSanitizer::tableHint(c.sql), c.hint) << c.sql;
}

}  // namespace
}  // namespace quorvane::session
