/*
 * Checks the conversion, formatting and parsing of display units, all as free functions without
 * shared state. Values come in as km/h, kPa and Celsius and are converted only for display.
 * Parsing differs by unit: speed text always yields a unit, with mph for anything unknown, while
 * temperature, pressure and display mode yield nothing and leave the default to the caller.
 */
#include "core/features/settings/domain/display_units.h"

#include <gtest/gtest.h>

#include "core/features/settings/domain/live_display_mode.h"

namespace quorvane {
namespace {

TEST(DisplayUnitsTest, FormatsSpeedsAsWholeNumbersWithTheUnitsLabel) {
  // NaN and infinity are treated like a missing value and give the dashes, so no caller has to
  // filter them first. Rounding works on the converted speed: 100 km/h is 62.1371 mph and shows as
  // 62.
  const struct {
    SpeedUnit unit;
    std::optional<double> kph;
    const char* plain;
    const char* withUnit;
  } cases[] = {
      {SpeedUnit::mph, 100.0, "62", "62 mph"},  // 62.1371
      {SpeedUnit::kmh, 100.0, "100", "100 km/h"},
      {SpeedUnit::kph, 100.0, "100", "100 kph"},
      {SpeedUnit::kph, 99.5, "100", "100 kph"},   // halves away from zero
      {SpeedUnit::kph, -99.5, "-100", "-100 kph"},
      {SpeedUnit::kph, -0.4, "0", "0 kph"},       // no "-0"
      {SpeedUnit::mph, std::nullopt, "--", "--"},  // no unit after the dashes
      {SpeedUnit::kmh, std::nullopt, "--", "--"},
      {SpeedUnit::kph, std::numeric_limits<double>::quiet_NaN(), "--", "--"},
      {SpeedUnit::mph, std::numeric_limits<double>::infinity(), "--", "--"},
  };
  for (const auto& c : cases) {
    // Names the unit and input in a failure message, since several rows expect the same text.
    SCOPED_TRACE(toString(c.unit) + " " + (c.kph ? std::to_string(*c.kph) : "none"));
    EXPECT_EQ(formatSpeed(c.unit, c.kph), c.plain);
    EXPECT_EQ(formatSpeedWithUnit(c.unit, c.kph), c.withUnit);
  }
}

TEST(DisplayUnitsTest, ConvertsFromTheCanonicalUnits) {
  EXPECT_DOUBLE_EQ(fromKpa(PressureUnit::bar, 100), 1.0);
  EXPECT_DOUBLE_EQ(fromKpa(PressureUnit::psi, 100), 14.503773773020923);
  EXPECT_DOUBLE_EQ(fromKpa(PressureUnit::kpa, 100), 100.0);
  // 100 × 9/5 + 32 = 212; at -40 both scales agree, which exercises the sign as well as the
  // offset.
  EXPECT_DOUBLE_EQ(fromCelsius(TemperatureUnit::fahrenheit, 100), 212.0);
  EXPECT_DOUBLE_EQ(fromCelsius(TemperatureUnit::fahrenheit, -40), -40.0);
  EXPECT_DOUBLE_EQ(fromCelsius(TemperatureUnit::celsius, 21.5), 21.5);
  // Fixes the factor at 0.621371, so a more precise one would fail here although the formatted
  // text stayed the same.
  EXPECT_DOUBLE_EQ(fromKph(SpeedUnit::mph, 100), 62.1371);
  EXPECT_DOUBLE_EQ(fromKph(SpeedUnit::kmh, 100), 100.0);
}

TEST(DisplayUnitsTest, OnlyTheExactTextKphIsMetric) {
  // The flag matters only after the text matched exactly: "kph" with true becomes kmh, but "kmh",
  // " kph" with its leading space, and a missing value all give mph.
  const struct {
    std::optional<std::string_view> stored;
    bool usesKmh;
    SpeedUnit expected;
  } cases[] = {
      {"kph", false, SpeedUnit::kph}, {"kph", true, SpeedUnit::kmh}, {"KPH", true, SpeedUnit::mph},
      {"km/h", true, SpeedUnit::mph}, {"kmh", true, SpeedUnit::mph}, {" kph", false, SpeedUnit::mph},
      {"mph", true, SpeedUnit::mph},  {"", false, SpeedUnit::mph},   {std::nullopt, true, SpeedUnit::mph},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speedUnitFromStorageValue(c.stored, c.usesKmh), c.expected)
        << (c.stored ? std::string(*c.stored) : "none") << " usesKmh=" << c.usesKmh;
  }
}

TEST(DisplayUnitsTest, StoredNamesMatchExactlyAndCaseSensitively) {
  EXPECT_EQ(temperatureUnitFromStorageValue("fahrenheit"), TemperatureUnit::fahrenheit);
  EXPECT_EQ(temperatureUnitFromStorageValue("celsius"), TemperatureUnit::celsius);
  EXPECT_EQ(pressureUnitFromStorageValue("psi"), PressureUnit::psi);
  EXPECT_EQ(pressureUnitFromStorageValue("bar"), PressureUnit::bar);
  EXPECT_EQ(liveDisplayModeFromStorageValue("glow"), LiveDisplayMode::glow);
  // One list serves three parsers, so each name is wrong for all of them: by case, as "PSI" and
  // "kPa" are for pressure, or by not being a known name at all.
  for (const char* unknown : {"Fahrenheit", "kelvin", "", "PSI", "kPa"}) {
    EXPECT_EQ(temperatureUnitFromStorageValue(unknown), std::nullopt) << unknown;
    EXPECT_EQ(pressureUnitFromStorageValue(unknown), std::nullopt) << unknown;
    EXPECT_EQ(liveDisplayModeFromStorageValue(unknown), std::nullopt) << unknown;
  }
  EXPECT_EQ(temperatureUnitFromStorageValue(std::nullopt), std::nullopt);
}

TEST(DisplayUnitsTest, TextFormsNameTheEnumerationAndTheValue) {
  EXPECT_EQ(toString(SpeedUnit::kmh), "SpeedUnit.kmh");
  EXPECT_EQ(toString(TemperatureUnit::fahrenheit), "TemperatureUnit.fahrenheit");
  EXPECT_EQ(toString(PressureUnit::kpa), "PressureUnit.kpa");
  // These texts carry the enumeration's name and are neither the stored form ("glow") nor the
  // label shown to users ("km/h").
  EXPECT_EQ(toString(LiveDisplayMode::monolith), "LiveDisplayMode.monolith");
  EXPECT_EQ(speedUnitLabel(SpeedUnit::kmh), "km/h");
}

}  // namespace
}  // namespace quorvane
