/*
 * Pins the exact text of lap times, session durations, sector times, deltas and gears. The cases
 * concentrate on where such formatting slips: ties in rounding, carries into minutes and hours,
 * signs of tiny values, and the ends of the 64-bit range. Values that cannot be shown have a fixed
 * text of their own, which differs between formatters.
 */
#include "core/features/session/domain/lap_time_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

using std::chrono::microseconds;

TEST(LapTimeFormat, LapDurationFromMilliseconds) {
  // Rounding to hundredths comes before the split into fields, so a carry reaches the larger ones:
  // 59995 becomes 6000 hundredths and prints 1:00.00, never 0:60.00. Hours appear only once they
  // are needed, and negative input is held at zero.
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{83456, "1:23.46"}, {59994, "0:59.99"},       {59995, "1:00.00"},  {-20, "0:00.00"},
               {0, "0:00.00"},     {3723450, "1:02:03.45"}, {600000, "10:00.00"}, {3599995, "1:00:00.00"}};
  for (const auto& c : cases) EXPECT_EQ(formatLapDurationMs(c.ms), c.text) << c.ms;
  // The largest count formats without overflow.
  EXPECT_EQ(formatLapDurationMs(std::numeric_limits<std::int64_t>::max()), "2562047788015:12:55.81");
  EXPECT_EQ(formatLapDurationMs(std::numeric_limits<std::int64_t>::min()), "0:00.00");
}

// The shapes differ on purpose in these expectations: the hundredths form rounds and lets minutes
// run past 59, while the session form drops the fraction, so 59.9 seconds stays 00:59, and moves
// to hours at 3600 seconds.
TEST(LapTimeFormat, DurationShapes) {
  EXPECT_EQ(formatLapDurationHundredths(microseconds(83455000)), "01:23.46");
  EXPECT_EQ(formatLapDurationHundredths(std::chrono::minutes(75)), "75:00.00");
  EXPECT_EQ(formatLapDurationHundredths(microseconds(-1500000)), "-00:01.50");
  EXPECT_EQ(formatSessionDuration(microseconds(59900000)), "00:59");
  EXPECT_EQ(formatSessionDuration(std::chrono::seconds(3600)), "1:00:00");
  EXPECT_EQ(formatSessionDuration(std::chrono::seconds(36125)), "10:02:05");
  EXPECT_EQ(formatSessionDuration(microseconds(-61000000)), "-01:01");
  // The smallest 64-bit value has no positive counterpart, so the magnitude cannot be had by plain
  // negation.
  EXPECT_EQ(formatSessionDuration(microseconds(std::numeric_limits<std::int64_t>::min())), "-2562047788:00:54");
  EXPECT_EQ(formatLiveShareSectorSeconds(microseconds(31456700)), "31.46");
  EXPECT_EQ(formatLiveShareSectorSeconds(microseconds(0)), "");
  EXPECT_EQ(formatLiveShareSectorSeconds(microseconds(-5)), "");
}

// Every two-decimal shape rounds its hundredths in whole numbers: an exact half goes away from zero even
// where the value as a double lies just below it (0.015, 1.005 and 31.455 do).
TEST(LapTimeFormat, ExactHalvesGoAwayFromZeroInEveryTwoDecimalShape) {
  using std::chrono::milliseconds;
  // The sign follows the input, not the rounded result: 4999 microseconds round to zero yet print
  // +0.00, and only an exact 0 has no sign in the signed form.
  const struct {
    std::int64_t micros;
    const char* signedText;
    const char* plainText;
  } cases[] = {
      {15000, "+0.02", "0.02"},      {1005000, "+1.01", "1.01"},   {5000, "+0.01", "0.01"},
      {31455000, "+31.46", "31.46"}, {-15000, "-0.02", "-0.02"},   {-1005000, "-1.01", "-1.01"},
      {-5000, "-0.01", "-0.01"},     {4999, "+0.00", "0.00"},      {-4999, "-0.00", "-0.00"},
      {995000, "+1.00", "1.00"},     {59995000, "+60.00", "60.00"}, {0, "0.00", "0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.micros);
    EXPECT_EQ(formatSignedSeconds(microseconds(c.micros)), c.signedText);
    EXPECT_EQ(formatSecondsHundredths(microseconds(c.micros)), c.plainText);
    // The delta arrives as a double, so it has to be brought back to whole microseconds before
    // rounding for 1.005 to give +1.01.
    EXPECT_EQ(formatLapDeltaSeconds(static_cast<double>(c.micros) / 1e6), c.signedText);
  }
  const struct {
    std::int64_t ms;
    const char* text;
  } sectors[] = {{31455, "31.46"}, {31454, "31.45"}, {1005, "1.01"}, {15, "0.02"}, {5, "0.01"}, {4, "0.00"}};
  for (const auto& c : sectors) EXPECT_EQ(formatLiveShareSectorSeconds(milliseconds(c.ms)), c.text) << c.ms;
  EXPECT_EQ(formatLapDurationMs(31455), "0:31.46");
  EXPECT_EQ(formatLapDurationHundredths(microseconds(-1005000)), "-00:01.01");
  EXPECT_EQ(formatSignedSeconds(microseconds(std::numeric_limits<std::int64_t>::min())), "-9223372036854.78");
  EXPECT_EQ(secondsAsMicroseconds(0.015), microseconds(15000));
  EXPECT_EQ(secondsAsMicroseconds(-1.005), microseconds(-1005000));
  // NaN and values beyond the microsecond range give an empty result instead of an undefined
  // conversion.
  EXPECT_FALSE(secondsAsMicroseconds(std::nan("")));
  EXPECT_FALSE(secondsAsMicroseconds(1e300));
}

TEST(LapTimeFormat, SignedSecondsAndDeltas) {
  // The second argument adds the unit, also after a zero.
  EXPECT_EQ(formatSignedSeconds(microseconds(-254000), true), "-0.25s");
  EXPECT_EQ(formatSignedSeconds(microseconds(4000)), "+0.00");
  EXPECT_EQ(formatSignedSeconds(microseconds(-4000)), "-0.00");
  EXPECT_EQ(formatSignedSeconds(microseconds(0)), "0.00");
  EXPECT_EQ(formatSignedSeconds(microseconds(0), true), "0.00s");
  EXPECT_EQ(formatLapDeltaSeconds(-0.5), "-0.50");
  EXPECT_EQ(formatLapDeltaSeconds(-0.5, true), "-0.50s");
  EXPECT_EQ(formatLapDeltaSeconds(2.25), "+2.25");
  // Missing, NaN, infinite and out-of-range deltas all share the placeholder, so none of them can
  // pass for a real 0.00.
  for (const std::optional<double> bad : {std::optional<double>(), std::optional<double>(std::nan("")),
                                          std::optional<double>(std::numeric_limits<double>::infinity()),
                                          std::optional<double>(1e300)}) {
    EXPECT_EQ(formatLapDeltaSeconds(bad), "--");
  }
  EXPECT_EQ(formatGear(std::nullopt), "--");
  // Gear 0 is a value and prints as such; only an absent gear gets the dashes.
  EXPECT_EQ(formatGear(0), "0");
  EXPECT_EQ(formatGear(5), "5");
}

}  // namespace
}  // namespace quorvane
