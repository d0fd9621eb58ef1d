#include "core/features/session_import/domain/import_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/scoped_time_zone.h"

namespace quorvane::session_import {
namespace {

using testing::ScopedTimeZone;

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TEST(ImportClockTest, InstantOfAReadingSubtractsTheOffset) {
  const DateTime reading = DateTime::local(2024, 6, 1, 14, 30);
  EXPECT_EQ(instantOfClockReading(reading, 120), DateTime::utc(2024, 6, 1, 12, 30));
  EXPECT_EQ(instantOfClockReading(reading.withFieldsAsUtc(), -330), DateTime::utc(2024, 6, 1, 20, 0));
}

TEST(ImportClockTest, ClockReadingOfAnInstantAndSkippedLocalTimes) {
  ScopedTimeZone zone(kBerlin);
  EXPECT_EQ(clockReadingOf(DateTime::utc(2024, 6, 1, 12, 0), 60), DateTime::local(2024, 6, 1, 13, 0));
  // 02:30 on the last Sunday of March does not exist on this device's clock.
  EXPECT_FALSE(clockReadingOf(DateTime::utc(2024, 3, 31, 2, 30), 0));
  EXPECT_EQ(clockReadingOf(DateTime::utc(2024, 3, 31, 3, 30), 0), DateTime::local(2024, 3, 31, 3, 30));
}

TEST(ImportClockTest, ImportedSessionClockPrefersTheLoggersOwnClock) {
  ScopedTimeZone zone(kNewYork);
  const DateTime start = DateTime::utc(2024, 6, 1, 10, 0);
  const ImportedSessionClock own = importedSessionClock(90'000, 120, start);
  EXPECT_EQ(own.utcOffsetMinutes, 120);
  EXPECT_EQ(own.startedAt, DateTime::local(2024, 6, 1, 12, 0));
  EXPECT_EQ(own.stoppedAt, DateTime::local(2024, 6, 1, 12, 1, 30));

  const ImportedSessionClock device = importedSessionClock(90'000, std::nullopt, start);
  EXPECT_FALSE(device.utcOffsetMinutes);
  EXPECT_EQ(device.startedAt, DateTime::local(2024, 6, 1, 6, 0));
  EXPECT_EQ(device.stoppedAt, DateTime::local(2024, 6, 1, 6, 1, 30));

  // The logger's end reading falls into this device's spring-forward gap: the device clock is used.
  const ImportedSessionClock gap = importedSessionClock(3'600'000, 0, DateTime::utc(2024, 3, 10, 1, 30));
  EXPECT_FALSE(gap.utcOffsetMinutes);
  EXPECT_EQ(gap.startedAt, DateTime::local(2024, 3, 9, 20, 30));
}

TEST(ImportClockTest, UtcOffsetOfAReadingInQuarterHours) {
  const DateTime instant = DateTime::utc(2024, 6, 1, 12, 0);
  struct Case {
    std::int64_t aheadSeconds;
    std::optional<int> minutes;
  };
  const Case cases[] = {
      {7'190, 120},       {0, 0},          {19'800, 330},        {-18'000, -300},     {52'200, 870},
      {52'201, std::nullopt}, {-45'000, -750}, {-45'001, std::nullopt}, {450, 15},      {-450, -15},
      {449, 0},
  };
  for (const auto& c : cases) {
    const DateTime reading = instant.plusMicroseconds(c.aheadSeconds * 1'000'000).withFieldsAsLocal();
    EXPECT_EQ(clockReadingUtcOffsetMinutes(reading, instant), c.minutes) << c.aheadSeconds;
  }
}

TEST(ImportClockTest, ClockReadingOnThisDevice) {
  ScopedTimeZone zone(kBerlin);
  EXPECT_EQ(clockReadingOnThisDevice(DateTime::utc(2024, 1, 10, 9, 0)), DateTime::utc(2024, 1, 10, 8, 0));
}

TEST(ImportClockTest, ResolveClockReadingUtcChoosesTheDayByThisDevicesOffset) {
  ScopedTimeZone zone(kBerlin);
  // A reading of 00:30 local with a UTC time of 22:30: the day before, offset +2 h.
  EXPECT_EQ(resolveClockReadingUtc(DateTime::local(2024, 6, 2, 0, 30), 22.5 * 3600),
            DateTime::utc(2024, 6, 1, 22, 30));
  // The same day when the time of day is earlier than the reading.
  EXPECT_EQ(resolveClockReadingUtc(DateTime::local(2024, 6, 2, 14, 0, 5), 12 * 3600 + 5.25),
            DateTime::utc(2024, 6, 2, 12, 0, 5, 250));
  // A logger four hours behind UTC late in the evening: the UTC time lies on the next day.
  EXPECT_EQ(resolveClockReadingUtc(DateTime::local(2024, 6, 2, 23, 0), 3 * 3600), DateTime::utc(2024, 6, 3, 3, 0));
}

TEST(ImportClockTest, ResolveClockReadingUtcRefusesImpossibleOffsetsAndTimes) {
  ScopedTimeZone zone(kBerlin);
  const DateTime reading = DateTime::local(2024, 6, 2, 12, 0);
  EXPECT_FALSE(resolveClockReadingUtc(reading, 86'400));
  EXPECT_FALSE(resolveClockReadingUtc(reading, -1));
  EXPECT_FALSE(resolveClockReadingUtc(reading, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(resolveClockReadingUtc(reading, std::numeric_limits<double>::infinity()));
  // Seven minutes off any quarter hour on every day.
  EXPECT_FALSE(resolveClockReadingUtc(reading, 10 * 3600 + 7 * 60));
  // Within a minute of a quarter hour counts (a clock a little off).
  EXPECT_EQ(resolveClockReadingUtc(reading, 10 * 3600 + 50), DateTime::utc(2024, 6, 2, 10, 0, 50));
}

TEST(ImportClockTest, ResolveClockReadingUtcTieGoesToTheEarlierDay) {
  // On a device at UTC, candidates 12 h either side of the reading are equally far: the earlier day wins.
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(resolveClockReadingUtc(DateTime::local(2024, 6, 2, 12, 0), 0),
            DateTime::utc(2024, 6, 2, 0, 0));  // +12 h; the day after (−12 h) ties and loses
}

TEST(ImportClockTest, CompactStampsAndFileNames) {
  EXPECT_EQ(compactClockStampReading({"2024", "06", "01", "13", "05", "09"}), DateTime::utc(2024, 6, 1, 13, 5, 9));
  EXPECT_FALSE(compactClockStampReading({"2024", "0x", "01", "13", "05", "09"}));
  EXPECT_FALSE(compactClockStampReading({"2024", "", "01", "13", "05", "09"}));

  struct Case {
    std::string name;
    std::optional<DateTime> clock;
  };
  const Case cases[] = {
      {"Log-20240601-130509.csv", DateTime::utc(2024, 6, 1, 13, 5, 9)},
      {"track_LOG-20240601-130509 (2).csv", DateTime::utc(2024, 6, 1, 13, 5, 9)},
      {"catalog-20240601-130509.csv", std::nullopt},
      {"2log-20240601-130509.csv", std::nullopt},
      {"log-2024061-130509.csv", std::nullopt},
      {"log-20240601_130509.csv", std::nullopt},
      {"log-x log-20240601-130509", DateTime::utc(2024, 6, 1, 13, 5, 9)},
      {"log-20240601-13050", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trackAddictFileNameClock(c.name), c.clock) << c.name;
}

TEST(ImportClockTest, LocalTimeOnDayLandsOnTheChosenDate) {
  {
    ScopedTimeZone zone(kBerlin);
    // 23:30 UTC is 01:30 local the next day; on the chosen date it is the day before's 23:30 UTC.
    EXPECT_EQ(localTimeOnDay(DateTime::local(2024, 6, 2), 23.5 * 3'600'000), DateTime::local(2024, 6, 2, 1, 30));
    EXPECT_EQ(localTimeOnDay(DateTime::local(2024, 6, 2), 10 * 3'600'000), DateTime::local(2024, 6, 2, 12, 0));
    // The clock changes that day; the result still falls on it.
    const auto changeDay = localTimeOnDay(DateTime::local(2024, 3, 31), 1.5 * 3'600'000);
    ASSERT_TRUE(changeDay);
    EXPECT_EQ(changeDay->day(), 31);
    EXPECT_EQ(changeDay->hour(), 3);
  }
  {
    ScopedTimeZone zone("<+14>-14");
    EXPECT_EQ(localTimeOnDay(DateTime::local(2024, 6, 2), 11 * 3'600'000), DateTime::local(2024, 6, 2, 1, 0));
    EXPECT_FALSE(localTimeOnDay(DateTime::local(2024, 6, 2), 400LL * 86'400'000));
  }
}

}  // namespace
}  // namespace quorvane::session_import
