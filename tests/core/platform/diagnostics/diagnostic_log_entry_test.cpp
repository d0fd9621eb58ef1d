/*
 * Pins the two texts an entry can become, a JSON line for storage and a readable line, and then
 * reads stored lines back. Reading tries JSON first, falls back to a bracketed legacy form, and in
 * the end takes the whole line as the message; a blank line yields no entry. Missing or unreadable
 * parts are filled in with the time passed by the caller, the Debug level and the scope "app".
 */
#include "core/platform/diagnostics/diagnostic_log_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

// Later than the times in the lines parsed below, so a timestamp taken from this fallback can be
// told from one that was read.
const DateTime kNow = DateTime::utc(2026, 12, 15, 12, 0, 0);

TEST(DiagnosticLogEntryTest, StoredLineAndFormattedLine) {
  const auto entry = DiagnosticLogEntry::make(
      DateTime::utc(2026, 12, 15, 10, 9, 38, 123, 456), DiagnosticLogLevel::Info, "diagnostics",
      "Diagnostic log forwarding resolved.", LogFields{{"sentry_configured", true}, {"error_reports", "unasked"}});
  // Fields keep the order they were given in, which here is not alphabetical. The timestamp has
  // six decimals because its microsecond part, 456, is not zero.
  EXPECT_EQ(
      entry.toJsonLine(),
      R"({"timestamp":"2026-12-15T10:09:38.123456Z","level":"info","scope":"diagnostics",)"
      R"("message":"Diagnostic log forwarding resolved.","fields":{"sentry_configured":true,"error_reports":"unasked"}})");
  EXPECT_EQ(entry.formatted(),
            "2026-12-15T10:09:38.123456Z [INFO] [diagnostics] Diagnostic log forwarding resolved. | "
            "sentry_configured=true error_reports=unasked");
}

TEST(DiagnosticLogEntryTest, MillisecondTimestampsAndEntriesWithoutFields) {
  // Absent and empty fields must give the same output: no "fields" key and no " | " part.
  for (const auto& fields : {std::optional<LogFields>(), std::optional<LogFields>(LogFields{})}) {
    const auto entry = DiagnosticLogEntry::make(DateTime::utc(2026, 12, 15, 10, 9, 38, 123),
                                                DiagnosticLogLevel::Warning, "sync", "Paused", fields);
    EXPECT_EQ(entry.toJsonLine(),
              R"({"timestamp":"2026-12-15T10:09:38.123Z","level":"warning","scope":"sync","message":"Paused"})");
    // The stored word is "warning", but the readable label is the shorter WARN.
    EXPECT_EQ(entry.formatted(), "2026-12-15T10:09:38.123Z [WARN] [sync] Paused");
    EXPECT_EQ(entry.formattedFields(), std::nullopt);
  }
}

TEST(DiagnosticLogEntryTest, EveryEntryCanBeWritten) {
  // JSON can express neither NaN nor infinity, so both become null. The lone 0xff and the
  // unfinished 0xc3 are not valid UTF-8 and turn into the replacement character, and the control
  // byte 1 is escaped, so the result stays one valid JSON line.
  const auto entry = DiagnosticLogEntry::make(kNow, DiagnosticLogLevel::Error, "import", "say \"hi\"\\\n\x01 é \xff",
                                              LogFields{{"ratio", std::numeric_limits<double>::quiet_NaN()},
                                                        {"gain", -std::numeric_limits<double>::infinity()},
                                                        {"name", "bad \xc3"}});
  EXPECT_EQ(entry.toJsonLine(),
            R"({"timestamp":"2026-12-15T12:00:00.000Z","level":"error","scope":"import",)"
            R"("message":"say \"hi\"\\\n\u0001 é �","fields":{"ratio":null,"gain":null,"name":"bad �"}})");
}

TEST(DiagnosticLogEntryTest, FieldValuesRenderAsTextOrJsonAndLongOnesAreCut) {
  const auto entry = DiagnosticLogEntry::make(kNow, DiagnosticLogLevel::Debug, "x", "m",
                                              LogFields{{"none", nullptr},
                                                        {"real", 1.5},
                                                        {"whole", 2.0},
                                                        {"count", 7},
                                                        {"list", LogList{1, "a"}},
                                                        {"map", LogFields{{"k", 1}}},
                                                        {"long", std::string(250, 'z')}});
  // A string at the top level appears bare, but inside a list it is quoted as JSON. 2.0 keeps its
  // decimal so that it does not read as an integer, and 250 characters are cut to 200 plus the
  // ellipsis.
  EXPECT_EQ(entry.formattedFields(),
            "none=null real=1.5 whole=2.0 count=7 list=[1,\"a\"] map={\"k\":1} long=" + std::string(200, 'z') + "…");
}

TEST(DiagnosticLogEntryTest, ReadsStoredJsonLinesAndFallsBackToLegacyLines) {
  // One millisecond and two microseconds are stored as .001002, so the comparison below also needs
  // the microseconds to survive.
  const auto original = DiagnosticLogEntry::make(DateTime::utc(2026, 12, 15, 10, 0, 0, 1, 2), DiagnosticLogLevel::Trace,
                                                 "media", "Frame", LogFields{{"n", 1}, {"list", LogList{true}}});
  EXPECT_EQ(DiagnosticLogEntry::parseStorageLine(original.toJsonLine(), kNow), original);

  // The legacy form carries no level, so Debug is assumed.
  const auto legacy = DiagnosticLogEntry::parseStorageLine("2026-12-15T10:00:00.000Z [sync] Started", kNow);
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(*legacy, DiagnosticLogEntry::make(DateTime::utc(2026, 12, 15, 10), DiagnosticLogLevel::Debug, "sync",
                                              "Started", std::nullopt));

  const auto plain = DiagnosticLogEntry::parseStorageLine("no brackets here", kNow);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, DiagnosticLogEntry::make(kNow, DiagnosticLogLevel::Debug, "app", "no brackets here", std::nullopt));

  // An unreadable time does not spoil the rest: kNow replaces it, and the scope is still taken
  // from the brackets.
  const auto badTime = DiagnosticLogEntry::parseLegacy("yesterday [sync] Started", kNow);
  EXPECT_EQ(badTime.timestamp, kNow);
  EXPECT_EQ(badTime.scope, "sync");

  EXPECT_EQ(DiagnosticLogEntry::parseStorageLine("  \t", kNow), std::nullopt);
}

TEST(DiagnosticLogEntryTest, LevelsAndTimesOfJsonLinesAreReadLeniently) {
  struct Case {
    std::string line;
    DiagnosticLogLevel level;
  };
  // The first case uses the label instead of the stored word, the next two have an unknown and a
  // missing level, and the last has an array for its fields, which is dropped without losing the
  // entry. Its 12:00 at +02:00 is 10:00 UTC, so one expected time serves the whole table.
  const Case cases[] = {
      {R"({"timestamp":"2026-12-15T10:00:00Z","level":"WARN","scope":"s","message":"m"})", DiagnosticLogLevel::Warning},
      {R"({"timestamp":"2026-12-15T10:00:00Z","level":"loud","scope":"s","message":"m"})", DiagnosticLogLevel::Debug},
      {R"({"timestamp":"2026-12-15T10:00:00Z","scope":"s","message":"m"})", DiagnosticLogLevel::Debug},
      {R"({"timestamp":"2026-12-15T12:00:00+02:00","level":"error","scope":"s","message":"m","fields":[1]})",
       DiagnosticLogLevel::Error},
  };
  for (const auto& c : cases) {
    const auto entry = DiagnosticLogEntry::parseStorageLine(c.line, kNow);
    ASSERT_TRUE(entry.has_value()) << c.line;
    EXPECT_EQ(entry->level, c.level) << c.line;
    EXPECT_EQ(entry->timestamp, DateTime::utc(2026, 12, 15, 10)) << c.line;
    EXPECT_EQ(entry->scope, "s");
    EXPECT_EQ(entry->fields, std::nullopt);
  }
  // A JSON object with an empty scope is not an entry; it is read as a legacy line.
  const std::string emptyScope = R"({"timestamp":"2026-12-15T10:00:00Z","scope":"","message":"m"})";
  const auto legacy = DiagnosticLogEntry::parseStorageLine(emptyScope, kNow);
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->scope, "app");
  EXPECT_EQ(legacy->message, emptyScope);
}

TEST(DiagnosticLogLevelTest, StorageValuesAndLabels) {
  EXPECT_EQ(diagnosticLogLevelFromStorageValue("warning"), DiagnosticLogLevel::Warning);
  EXPECT_EQ(diagnosticLogLevelFromStorageValue("TRACE"), DiagnosticLogLevel::Trace);
  // Case is ignored, but the short form is not a storage value: a JSON line accepts it, as tested
  // above, while this function falls back to Debug.
  EXPECT_EQ(diagnosticLogLevelFromStorageValue("Warn"), DiagnosticLogLevel::Debug);
  EXPECT_EQ(diagnosticLogLevelFromStorageValue(std::nullopt), DiagnosticLogLevel::Debug);
  EXPECT_EQ(diagnosticLogVerbosityFromStorageValue("trace"), DiagnosticLogVerbosity::Trace);
  // "error" is a level but not a verbosity, so it falls back to Debug.
  EXPECT_EQ(diagnosticLogVerbosityFromStorageValue("error"), DiagnosticLogVerbosity::Debug);
  // The second argument is the threshold: Info ranks above Debug and passes, Trace ranks below it
  // and does not.
  EXPECT_TRUE(passes(DiagnosticLogLevel::Info, DiagnosticLogLevel::Debug));
  EXPECT_FALSE(passes(DiagnosticLogLevel::Trace, DiagnosticLogLevel::Debug));
}

}  // namespace
}  // namespace quorvane
