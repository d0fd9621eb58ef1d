/*
 * Decodes short CSV texts held in memory into per-channel readings, and splits single column
 * tokens into key and unit. The first two header names are fixed, and each later one names a
 * channel. Readings are sparse: every key has a list of elapsed times and a parallel list of
 * values, and a cell that gives no number adds to neither.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/session/domain/can_bus_column_token.h"

namespace quorvane::session {
namespace {

SessionCanBusChannelData decode(std::string_view text) {
  return decodeCanBusChannelsCsvBytes(std::span<const char>(text.data(), text.size()));
}

TEST(CanBusCsvDecoderTest, KeysUnitsAndReadings) {
  // The first row has no timestamp and stops before lap_beacon, yet still gives 2.5 at 1000. The
  // last row is dropped whole because its elapsed time is no integer.
  const auto data = decode("elapsedMs,timestampUs,oil_pressure(bar),lap_beacon\n1000,,2.5\n1100,9,3,1\nx,1,4,4\n");
  EXPECT_EQ(data.channelKeys, (std::vector<std::string>{"oil_pressure", "lap_beacon"}));
  // A channel without a unit has no entry here, rather than an empty one.
  EXPECT_EQ(data.unitsByKey, (std::map<std::string, std::string>{{"oil_pressure", "bar"}}));
  EXPECT_EQ(data.elapsedMsByKey.at("oil_pressure"), (std::vector<int64_t>{1000, 1100}));
  EXPECT_EQ(data.valuesByKey.at("oil_pressure"), (std::vector<double>{2.5, 3}));
  EXPECT_EQ(data.elapsedMsByKey.at("lap_beacon"), (std::vector<int64_t>{1100}));
  EXPECT_EQ(data.valuesByKey.at("lap_beacon"), (std::vector<double>{1}));
}

TEST(CanBusCsvDecoderTest, DuplicateKeysShareOneReadingsListAndLaterUnitWins) {
  // Both a columns feed one list in column order: row 10 gives 1 and 2 at the same time, row 20
  // only 3, row 30 nothing.
  const auto data = decode("elapsedMs,timestampUs,a(psi),a(bar),b\n10,0,1,2,junk\n20,0,,3\n30\n");
  EXPECT_EQ(data.channelKeys, (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(data.unitsByKey.at("a"), "bar");
  EXPECT_EQ(data.elapsedMsByKey.at("a"), (std::vector<int64_t>{10, 10, 20}));
  EXPECT_EQ(data.valuesByKey.at("a"), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(data.valuesByKey.at("b").empty());
}

TEST(CanBusCsvDecoderTest, InvalidHeadersAndEmptyInputs) {
  EXPECT_TRUE(decode("").empty());
  EXPECT_TRUE(decode("elapsedMs,timestampUs\n1,2\n").empty());
  EXPECT_TRUE(decode("elapsedMs,timestamp,a\n1,2,3\n").empty());
  // Header names are matched exactly, so one leading space is enough to refuse the file.
  EXPECT_TRUE(decode("elapsedMs, timestampUs,a\n1,2,3\n").empty());
  const auto headerOnly = decode("elapsedMs,timestampUs,a\n");
  EXPECT_EQ(headerOnly.channelKeys, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(headerOnly.valuesByKey.at("a").empty());
  // A byte-order mark in front of the header does not hide the channels.
  const auto bom = decode("\xEF\xBB\xBF" "elapsedMs,timestampUs,a\r\n5,0,1.5\r\n");
  EXPECT_EQ(bom.valuesByKey.at("a"), (std::vector<double>{1.5}));
}

TEST(CanBusColumnTokenTest, TokenRules) {
  struct Case {
    std::string_view token, key, unit;
  };
  // The unit is what the last opening bracket holds, provided the token ends in a closing one. A
  // token that would leave no key, such as (bar), stays whole as the key.
  const Case cases[] = {
      {"oil_pressure(bar)", "oil_pressure", "bar"}, {"lap_beacon", "lap_beacon", ""},
      {"(bar)", "(bar)", ""},                       {"a(b)(c)", "a(b)", "c"},
      {"a(b", "a(b", ""},                           {"a()", "a", ""},
      {"temp(deg C)", "temp", "deg C"},
  };
  for (const auto& c : cases) {
    const auto token = CanBusColumnToken::parse(c.token);
    EXPECT_EQ(token.key, c.key) << c.token;
    EXPECT_EQ(token.unit, c.unit) << c.token;
  }
}

}  // namespace
}  // namespace quorvane::session
