/*
 * Checks how the text of a unit, with the channel's name as a second clue, resolves to a quantity
 * and a linear conversion to °C, kPa or km/h. Parsing and the search for temperature words in a
 * name are also tested alone, because a bare C, F or K counts as a temperature only when the name
 * supports it.
 */
#include "core/features/obd/domain/channel_unit_resolution.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Q = VehicleQuantity;

struct ResolveCase {
  const char* unit;
  const char* channel;
  std::optional<ChannelUnitResolution> expected;
};

TEST(ChannelUnitResolutionTest, ResolveTable) {
  // The two numbers are factor and offset, applied in that order. With the Fahrenheit row below,
  // 212 × 0.5556 - 17.7778 gives 100.
  const ChannelUnitResolution celsius{Q::temperature, 1, 0};
  // A degree sign or a temperature prefix settles the quantity whatever the channel is called.
  // Case matters for Pa and MPa, so PA and mpa stay unresolved, while Bar and KMH are accepted.
  const ResolveCase cases[] = {
      {"C", "Coolant", std::nullopt},
      {"C", "CoolantTemp", celsius},
      {"\xC2\xB0"
       "C",
       "Coolant", celsius},
      {"Temp: C", "Anything", celsius},
      {"temperature:c", "x", celsius},
      {"F", "OilTemp", ChannelUnitResolution{Q::temperature, 0.5555555555555556, -17.77777777777778}},
      {"K", "engine_thermostat", ChannelUnitResolution{Q::temperature, 1, -273.15}},
      {"K", "Kelvinator", std::nullopt},
      {"deg C", "x", celsius},
      {"Centigrade", "x", celsius},
      {"Pa", "x", ChannelUnitResolution{Q::pressure, 0.001, 0}},
      {"PA", "x", std::nullopt},
      {"MPa", "x", ChannelUnitResolution{Q::pressure, 1000, 0}},
      {"mpa", "x", std::nullopt},
      {"kPa", "x", ChannelUnitResolution{Q::pressure, 1, 0}},
      {"hPa", "x", ChannelUnitResolution{Q::pressure, 0.1, 0}},
      {"mbar", "x", ChannelUnitResolution{Q::pressure, 0.1, 0}},
      {"Bar", "x", ChannelUnitResolution{Q::pressure, 100, 0}},
      {"psig", "x", ChannelUnitResolution{Q::pressure, 6.894757293168361, 0}},
      {"psia", "x", std::nullopt},
      {"KMH", "x", ChannelUnitResolution{Q::speed, 1, 0}},
      {"kmph", "x", ChannelUnitResolution{Q::speed, 1, 0}},
      {"mph", "x", ChannelUnitResolution{Q::speed, 1.609344, 0}},
      {"m/s", "x", ChannelUnitResolution{Q::speed, 3.6, 0}},
      {"knots", "x", ChannelUnitResolution{Q::speed, 1.852, 0}},
      {"lambda", "x", std::nullopt},
      {"", "x", std::nullopt},
      {"  ", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveChannelUnit(c.unit, c.channel), c.expected) << c.unit << " on " << c.channel;
  }
}

TEST(ChannelUnitResolutionTest, ParsedUnitKeepsDisplayCase) {
  const ParsedUnit parsed = ParsedUnit::parse(" Pressure: \xC2\xB0kPa ", "Boost");
  EXPECT_EQ(parsed.normalized, "kpa");
  EXPECT_EQ(parsed.display, "kPa");
  // A bare letter on a channel that names no temperature leaves both texts empty, so it is not
  // even kept for display.
  const ParsedUnit bare = ParsedUnit::parse("c", "Coolant");
  EXPECT_EQ(bare.normalized, "");
  EXPECT_EQ(bare.display, "");
}

TEST(ChannelUnitResolutionTest, ChannelNameWords) {
  // A temperature word counts where a word of the name begins: after an underscore, hyphen or
  // digit, or at a capital. Tempo passes because the beginning is enough; AttemptCount fails
  // because temp sits inside a word. In ECTemp the T opens a new word, but XTEMPERATURE is one
  // single word that begins with X.
  const std::pair<const char*, bool> cases[] = {
      {"OilTemp", true},          {"IATTemperature", true}, {"engine_thermostat", true}, {"Tempo", true},
      {"Coolant", false},         {"AttemptCount", false},  {"oil2Temp", true},          {"ECTemp", true},
      {"XTEMPERATURE", false},    {"TEMP", true},           {"", false},                 {"my-thermo-couple", true},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(channelNameNamesTemperature(name), expected) << name;
  }
}

}  // namespace
}  // namespace quorvane
