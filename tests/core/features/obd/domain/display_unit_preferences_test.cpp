/*
 * Checks how a channel's reading becomes a label and a text in the units chosen for display. A
 * recognised source unit is converted and rounded to the digits of its quantity; any other reading
 * goes to the caller's fallback formatter and keeps its own label. The remaining tests take the
 * steps singly: labels, digits, joining text and unit, and the plain conversions.
 */
#include "core/features/obd/domain/display_unit_preferences.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The word raw makes it visible in the table that the fallback ran. The cast drops the fraction,
// so 0.98 becomes "raw 0".
std::string fallback(double value) { return "raw " + std::to_string(static_cast<int>(value)); }

struct FormatCase {
  DisplayUnitPreferences preferences;
  // Empty optional and empty string are separate inputs, and both must end in an empty label.
  std::optional<std::string_view> unit;
  std::string_view channel;
  double value;
  ChannelDisplayValue expected;
};

TEST(DisplayUnitPreferencesTest, FormatChannelValueTable) {
  const DisplayUnitPreferences metric{SpeedUnit::kmh, TemperatureUnit::celsius, PressureUnit::kpa};
  const DisplayUnitPreferences bar{SpeedUnit::kph, TemperatureUnit::celsius, PressureUnit::bar};
  const DisplayUnitPreferences imperial{SpeedUnit::mph, TemperatureUnit::fahrenheit, PressureUnit::psi};
  // Digits follow the target unit: 150 kPa shows as 1.50 bar, as 21.8 psi, and in kPa without
  // decimals. A source in bar is converted even for kPa: 1.013 × 100 = 101.3, shown as 101. The
  // speed units kmh and kph differ in label, not in value. Ties go away from zero on both sides,
  // so -0.5 becomes -1.
  const FormatCase cases[] = {
      {bar, "kPa", "Boost", 150, {"bar", "1.50"}},
      {imperial, "kPa", "Boost", 150, {"psi", "21.8"}},
      {metric, "kPa", "Boost", 100.5, {"kPa", "101"}},  // ties away from zero
      {metric, "bar", "Boost", 1.013, {"kPa", "101"}},
      {imperial, "psi", "Tyre", 32, {"psi", "32.0"}},
      {metric, "mph", "Speed", 100, {"km/h", "161"}},
      {bar, "m/s", "Speed", 10, {"kph", "36"}},
      {imperial, "km/h", "Speed", 100, {"mph", "62"}},
      {imperial, "\xC2\xB0" "C", "Oil", 100, {"\xC2\xB0" "F", "212"}},
      {metric, "F", "OilTemp", 212, {"\xC2\xB0" "C", "100"}},
      {metric, "K", "Coolant", 300, {"K", "raw 300"}},  // a bare K names no temperature on this channel
      {metric, "Temp: K", "Coolant", 273.15, {"\xC2\xB0" "C", "0"}},
      {metric, "lambda", "AFR", 0.98, {"lambda", "raw 0"}},
      {metric, std::nullopt, "X", 5, {"", "raw 5"}},
      {metric, "", "X", 5, {"", "raw 5"}},
      {metric, "\xC2\xB0" "C", "Air", -0.5, {"\xC2\xB0" "C", "-1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.preferences.formatChannelValue(c.unit, c.channel, fallback, c.value), c.expected)
        << c.unit.value_or("<null>") << " " << c.value;
  }
}

TEST(DisplayUnitPreferencesTest, LabelsDigitsAndQuantities) {
  const DisplayUnitPreferences prefs{SpeedUnit::mph, TemperatureUnit::celsius, PressureUnit::psi};
  // The source unit only tells the quantity; the label then comes from the preference. Lambda
  // belongs to no known quantity and keeps its own name.
  EXPECT_EQ(prefs.labelForSourceUnit("bar", "x"), "psi");
  EXPECT_EQ(prefs.labelForSourceUnit("lambda", "x"), "lambda");
  EXPECT_EQ(prefs.labelForSourceUnit(std::nullopt, "x"), "");
  EXPECT_EQ(prefs.quantityOf("knots", "x"), VehicleQuantity::speed);
  EXPECT_EQ(prefs.quantityOf("C", "Coolant"), std::nullopt);
  EXPECT_EQ(prefs.quantityOf(std::nullopt, "x"), std::nullopt);
  EXPECT_EQ(prefs.fractionDigitsFor(VehicleQuantity::pressure), 1);
  EXPECT_EQ(prefs.fractionDigitsFor(VehicleQuantity::speed), 0);
  // The factor is 0.621371, cut to six digits, so it is not the exact inverse of 1.609344: 100 mph
  // taken to km/h and back gives about 99.99997.
  EXPECT_DOUBLE_EQ(prefs.fromCanonical(VehicleQuantity::speed, 100), 62.1371);
  EXPECT_DOUBLE_EQ(prefs.fromCanonical(VehicleQuantity::pressure, 6.894757293168361), 1);
  EXPECT_EQ(DisplayUnitPreferences{}.labelFor(VehicleQuantity::speed), "kph");
}

TEST(DisplayUnitPreferencesTest, TextWithUnit) {
  // A degree unit follows the number directly, other units after a space, and an empty unit must
  // leave no trailing space.
  EXPECT_EQ((ChannelDisplayValue{"\xC2\xB0" "C", "21"}.textWithUnit()), "21\xC2\xB0" "C");
  EXPECT_EQ((ChannelDisplayValue{"kPa", "101"}.textWithUnit()), "101 kPa");
  EXPECT_EQ((ChannelDisplayValue{"", "7"}.textWithUnit()), "7");
}

TEST(DisplayUnitsTest, Conversions) {
  EXPECT_DOUBLE_EQ(fromKph(SpeedUnit::mph, 100), 62.1371);
  EXPECT_EQ(fromKph(SpeedUnit::kmh, 100), 100);
  EXPECT_EQ(fromKph(SpeedUnit::kph, 100), 100);
  EXPECT_DOUBLE_EQ(fromKpa(PressureUnit::bar, 250), 2.5);
  EXPECT_DOUBLE_EQ(fromKpa(PressureUnit::psi, 68.94757293168361), 10);
  EXPECT_EQ(fromKpa(PressureUnit::kpa, 7), 7);
  // Both scales meet at -40: -40 × 1.8 + 32 = -40. A wrong factor or a wrong offset alone would
  // miss it.
  EXPECT_DOUBLE_EQ(fromCelsius(TemperatureUnit::fahrenheit, -40), -40);
  EXPECT_EQ(fromCelsius(TemperatureUnit::celsius, 21), 21);
}

}  // namespace
}  // namespace quorvane
