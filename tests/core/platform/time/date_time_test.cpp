/*
 * Pins a date-time value that is either UTC or zone-less local: its text form, parsing, calendar
 * arithmetic, conversion and ordering. The kind is part of the value, so equality checks here also
 * prove that the right kind came back. Tests whose results depend on the machine's zone set one
 * through ScopedTimeZone first; the others must hold in whatever zone they run.
 */
#include "core/platform/time/date_time.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_time_zone.h"

namespace quorvane {
namespace {

using testing::ScopedTimeZone;

// Milliseconds are written even when zero, and three more digits follow only for nonzero
// microseconds: 5 ms and 7 µs give ".005007". Years outside four digits take a sign and six
// digits.
TEST(DateTimeTest, WritesExtendedIsoTextWithMicrosecondsOnlyWhenNotZero) {
  struct Case {
    DateTime value;
    const char* text;
  };
  const Case cases[] = {
      {DateTime::local(2024, 6, 1, 10), "2024-06-01T10:00:00.000"},
      {DateTime::utc(2024, 6, 1, 10), "2024-06-01T10:00:00.000Z"},
      {DateTime::utc(2024, 6, 1, 10, 0, 0, 5, 7), "2024-06-01T10:00:00.005007Z"},
      {DateTime::local(2024, 12, 31, 23, 59, 59, 999, 250), "2024-12-31T23:59:59.999250"},
      {DateTime::utc(0, 1, 1), "0000-01-01T00:00:00.000Z"},
      {DateTime::utc(-1, 1, 1), "-0001-01-01T00:00:00.000Z"},
      {DateTime::utc(10000, 1, 1), "+010000-01-01T00:00:00.000Z"},
      {DateTime::utc(-10000, 1, 1), "-010000-01-01T00:00:00.000Z"},
      {DateTime::utc(1969, 12, 31, 23, 59, 59, 999, 999), "1969-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.toIso8601String(), c.text);
    // Reading the text back must restore the kind too: a trailing Z gives UTC, its absence local.
    EXPECT_EQ(DateTime::parse(c.text), c.value) << c.text;
  }
}

TEST(DateTimeTest, ParsesTheIsoForms) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  // An offset is subtracted to reach UTC: 01:00 at +05 is 20:00 the day before. Text without one
  // stays local. Fraction digits past the sixth are cut, not rounded, so ".123456789" keeps 123 ms
  // and 456 µs.
  const Case cases[] = {
      {"2024-06-01", DateTime::local(2024, 6, 1)},
      {"20240601", DateTime::local(2024, 6, 1)},
      {"2024-06-01T10", DateTime::local(2024, 6, 1, 10)},
      {"2024-06-01T10:05", DateTime::local(2024, 6, 1, 10, 5)},
      {"2024-06-01 10:05:07", DateTime::local(2024, 6, 1, 10, 5, 7)},
      {"2024-06-01T10:05:07.5", DateTime::local(2024, 6, 1, 10, 5, 7, 500)},
      {"2024-06-01T10:05:07,25", DateTime::local(2024, 6, 1, 10, 5, 7, 250)},
      {"2024-06-01T10:05:07.123456789", DateTime::local(2024, 6, 1, 10, 5, 7, 123, 456)},
      // Far more fraction digits than a 64-bit number holds.
      {"2024-06-01T10:05:07.0066666666666666666666666666666666Z", DateTime::utc(2024, 6, 1, 10, 5, 7, 6, 666)},
      {"20240601T100507", DateTime::local(2024, 6, 1, 10, 5, 7)},
      {"2024-06-01T10:00:00Z", DateTime::utc(2024, 6, 1, 10)},
      {"2024-06-01T10:00:00z", DateTime::utc(2024, 6, 1, 10)},
      {"2024-06-01T10:00:00 Z", DateTime::utc(2024, 6, 1, 10)},
      {"2024-06-01T10:00:00+02:00", DateTime::utc(2024, 6, 1, 8)},
      {"2024-06-01T10:00:00-0130", DateTime::utc(2024, 6, 1, 11, 30)},
      {"2024-06-01T01:00:00+05", DateTime::utc(2024, 5, 31, 20)},
      {"2024-02-29", DateTime::local(2024, 2, 29)},
      {"+002024-06-01", DateTime::local(2024, 6, 1)},
      {"-0001-01-01", DateTime::local(-1, 1, 1)},
  };
  for (const Case& c : cases) {
    const auto parsed = DateTime::parse(c.text);
    // Stops before the dereference below, which needs a value.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text << " read as " << parsed->toIso8601String();
  }
}

// Parsing is stricter than the factories: "2023-02-29" and second 60 are refused here, while the
// factories carry such fields over. A zone needs a time before it, and a well-formed year can
// still be out of range.
TEST(DateTimeTest, RejectsTextThatIsNoIsoDateTime) {
  const char* const cases[] = {
      "",
      "abc",
      "2024/06/01",
      "2024-6-1",
      "24-06-01",
      "2024-13-01",
      "2024-00-10",
      "2023-02-29",
      "2024-06-31",
      "2024-06-01T",
      "2024-06-01T1",
      "2024-06-01T25:00",
      "2024-06-01T10:60",
      "2024-06-01T10:00:60",
      "2024-06-01T10:",
      "2024-06-01T10:00:00.",
      "2024-06-01T10:00:00+2",
      "2024-06-01T10:00:00+02:",
      "2024-06-01T10:00:00+24:00",
      "2024-06-01T10:00:00 junk",
      "2024-06-01Z",
      " 2024-06-01",
      "+999999-01-01",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(DateTime::parse(text).has_value()) << text;
  }
}

TEST(DateTimeTest, CalendarFieldsCarryOverAndWeekdaysFollowTheCalendar) {
  EXPECT_EQ(DateTime::utc(2024, 13, 1), DateTime::utc(2025, 1, 1));
  // Day 0 is the day before the first, here the leap day.
  EXPECT_EQ(DateTime::utc(2024, 3, 0), DateTime::utc(2024, 2, 29));
  EXPECT_EQ(DateTime::local(2024, 6, 1, 23, 59, 60), DateTime::local(2024, 6, 2));
  EXPECT_EQ(DateTime::utc(2024, 6, 1).weekday(), 6);  // a Saturday
  EXPECT_EQ(DateTime::utc(1970, 1, 1).weekday(), 4);  // a Thursday
  // Weekdays run from 1 for Monday to 7 for Sunday.
  EXPECT_EQ(DateTime::utc(1969, 12, 28).weekday(), 7);

  const DateTime beforeEpoch = DateTime::fromEpochMicroseconds(-1, true);
  EXPECT_EQ(beforeEpoch.toIso8601String(), "1969-12-31T23:59:59.999999Z");
  // Rounds down, not towards zero: -1 µs lies in millisecond -1, matching the .999 in the text
  // above.
  EXPECT_EQ(beforeEpoch.millisecondsSinceEpoch(), -1);
  EXPECT_EQ(DateTime::fromEpochMilliseconds(1'717'236'000'000, true), DateTime::utc(2024, 6, 1, 10));
}

TEST(DateTimeTest, ZoneLessReadingsKeepTheirFieldsAndConvertWithTheMachineZone) {
  struct Case {
    const char* tz;
    DateTime utcOfLocalTen;  // 2024-06-01 10:00 local
  };
  // In these POSIX zone strings a positive offset lies west of Greenwich, so EST5EDT is behind
  // UTC, and with summer time in June 10:00 local is 14:00 UTC. The +1245 zone has its summer time
  // from September to April, so June uses 12:45 and lands on the previous day.
  const Case cases[] = {
      {"UTC0", DateTime::utc(2024, 6, 1, 10)},
      {"EST5EDT,M3.2.0,M11.1.0", DateTime::utc(2024, 6, 1, 14)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", DateTime::utc(2024, 6, 1, 8)},
      {"IST-5:30", DateTime::utc(2024, 6, 1, 4, 30)},
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", DateTime::utc(2024, 5, 31, 21, 15)},
      {"<-0930>9:30", DateTime::utc(2024, 6, 1, 19, 30)},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.tz);
    const DateTime local = DateTime::local(2024, 6, 1, 10, 0, 0, 0, 42);
    EXPECT_EQ(local.hour(), 10) << c.tz;
    EXPECT_EQ(local.toIso8601String(), "2024-06-01T10:00:00.000042") << c.tz;
    EXPECT_EQ(local.toUtc(), c.utcOfLocalTen.plusMicroseconds(42)) << c.tz;
    EXPECT_EQ(local.microsecondsSinceEpoch(), c.utcOfLocalTen.microsecondsSinceEpoch() + 42) << c.tz;
    EXPECT_EQ(c.utcOfLocalTen.toLocal(), DateTime::local(2024, 6, 1, 10)) << c.tz;
    // Without the second argument the result is local.
    EXPECT_EQ(DateTime::fromEpochMicroseconds(c.utcOfLocalTen.microsecondsSinceEpoch()),
              DateTime::local(2024, 6, 1, 10))
        << c.tz;
    // Across kinds the instants are compared, and local is 42 µs later in every zone. By fields
    // alone the EST row would come out the other way, 10:00 against 14:00.
    EXPECT_EQ(local.compareTo(c.utcOfLocalTen), 1) << c.tz;
    EXPECT_TRUE(c.utcOfLocalTen.isBefore(local)) << c.tz;
  }
}

// The offset comes from the date being converted, not from today: noon is 11:00 UTC in January and
// 10:00 in July.
TEST(DateTimeTest, WinterAndSummerReadingsUseTheOffsetInForceThen) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(DateTime::local(2024, 1, 15, 12).toUtc(), DateTime::utc(2024, 1, 15, 11));
  EXPECT_EQ(DateTime::local(2024, 7, 15, 12).toUtc(), DateTime::utc(2024, 7, 15, 10));
  EXPECT_EQ(DateTime::utc(2024, 1, 15, 11).toLocal(), DateTime::local(2024, 1, 15, 12));
}

TEST(DateTimeTest, ValuesOfOneKindCompareByTheirFields) {
  const DateTime a = DateTime::local(2024, 6, 1, 10);
  const DateTime b = a.plusMilliseconds(1'500);
  EXPECT_TRUE(a.isBefore(b));
  EXPECT_TRUE(b.isAfter(a));
  EXPECT_EQ(b.microsecondsSince(a), 1'500'000);
  EXPECT_EQ(a.compareTo(a), 0);
  // Same fields but another kind are unequal, even on a machine running in UTC. withFieldsAsUtc
  // relabels the reading without shifting it, unlike toUtc.
  EXPECT_NE(a, a.withFieldsAsUtc());
  EXPECT_EQ(a.withFieldsAsUtc(), DateTime::utc(2024, 6, 1, 10));
  EXPECT_EQ(a.withFieldsAsUtc().withFieldsAsLocal(), a);
}

}  // namespace
}  // namespace quorvane
