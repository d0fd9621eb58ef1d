/*
 * Checks the vehicle channels from their catalogue to the numbers read for them: ids and limits,
 * unit text in its common form, the conversion suggested for a channel and unit, and the
 * arithmetic behind it. A suggestion depends on the channel as well as the unit, so the same text
 * can give different answers. The last test covers relative manifold pressure, which is either
 * taken as measured or worked out from two other pressures.
 */
#include "core/features/obd/domain/canonical_vehicle_channel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/obd/domain/polled_vehicle_channel.h"

namespace quorvane {
namespace {

using C = CanonicalVehicleChannel;
using V = CanUnitConversion;

TEST(CanonicalVehicleChannelTest, CatalogueIdsUnitsAndRangesInCanonicalOrder) {
  ASSERT_EQ(kCanonicalVehicleChannels.size(), 24u);
  EXPECT_EQ(kCanonicalVehicleChannels.front(), C::rpm);
  EXPECT_EQ(kCanonicalVehicleChannels.back(), C::gear);
  for (size_t i = 0; i < kCanonicalVehicleChannels.size(); ++i) {
    // A channel's enum value has to equal its place in the array. Adding or moving a channel in
    // just one of the two breaks this.
    EXPECT_EQ(static_cast<size_t>(kCanonicalVehicleChannels[i]), i);
    // The way from id back to channel also proves the ids distinct: if two channels shared one,
    // the lookup would return the wrong channel for one of them.
    EXPECT_EQ(canonicalVehicleChannelFromId(vehicleChannelId(kCanonicalVehicleChannels[i])),
              kCanonicalVehicleChannels[i]);
  }
  EXPECT_EQ(vehicleChannelId(C::coolantTemperatureCelsius), "coolant_temperature_c");
  // The literal is split because C is a hex digit: written together, the escape would swallow it.
  EXPECT_EQ(vehicleChannelInfo(C::coolantTemperatureCelsius).unit, "\xC2\xB0"
                                                                   "C");
  EXPECT_EQ(vehicleChannelId(C::tyrePressureRrKpa), "tyre_pressure_rr_kpa");
  EXPECT_EQ(vehicleChannelInfo(C::gear).unit, "");
  // The lower limit is negative because relative pressure falls below zero when the manifold is
  // under the surrounding pressure.
  EXPECT_EQ(vehicleChannelInfo(C::manifoldRelativePressureKpa).plausibleMin, -110);
  EXPECT_EQ(vehicleChannelInfo(C::barometricPressureKpa).plausibleMax, 120);
  EXPECT_FALSE(canonicalVehicleChannelFromId("speedKph"));
  EXPECT_TRUE(isPlausible(C::gear, 12));
  EXPECT_FALSE(isPlausible(C::gear, 0));
  // NaN compares false with both limits, so a check written as "below minimum or above maximum"
  // would let it through.
  EXPECT_FALSE(isPlausible(C::rpm, std::nan("")));

  EXPECT_EQ(polledVehicleChannelId(PolledVehicleChannel::massAirFlowGramsPerSecond), "mass_air_flow_g_s");
  EXPECT_EQ(polledVehicleChannelFromId("timing_advance_deg"), PolledVehicleChannel::timingAdvanceDegrees);
  EXPECT_FALSE(polledVehicleChannelFromId("rpm"));
}

TEST(CanonicalVehicleChannelTest, NormalizeUnitDropsPrefixDegreeSignAndCase) {
  EXPECT_EQ(normalizeUnit("  \xC2\xB0"
                          "F "),
            "f");
  EXPECT_EQ(normalizeUnit("Temperature: K"), "k");
  // The prefix ends at the first colon; later colons belong to the unit.
  EXPECT_EQ(normalizeUnit("a:b:KPA"), "b:kpa");
  EXPECT_EQ(normalizeUnit(""), "");
}

struct SuggestCase {
  C channel;
  const char* unit;
  V expected;
};

TEST(CanonicalVehicleChannelTest, SuggestConversionForTable) {
  // None has two meanings here: the unit needs no change, as km/h for speed, or it does not fit
  // the channel, as mph for rpm. The endings a and g matter: relative pressure converts psig but
  // not psia, barometric pressure converts bara but not barg, and a tyre converts plain psi but
  // not psig. Bar on the throttle is read as a share of full scale.
  const SuggestCase cases[] = {
      {C::speedKph, "mph", V::mphToKph},
      {C::speedKph, "M/S", V::metersPerSecondToKph},
      {C::speedKph, "mps", V::metersPerSecondToKph},
      {C::speedKph, "km/h", V::none},
      {C::coolantTemperatureCelsius, "\xC2\xB0"
                                     "F",
       V::fahrenheitToCelsius},
      {C::coolantTemperatureCelsius, "deg f", V::fahrenheitToCelsius},
      {C::coolantTemperatureCelsius, "Temperature: K", V::kelvinToCelsius},
      {C::coolantTemperatureCelsius, "C", V::none},
      {C::manifoldRelativePressureKpa, "psig", V::psiToKpa},
      {C::manifoldRelativePressureKpa, "psia", V::none},
      {C::barometricPressureKpa, "bara", V::barToKpa},
      {C::barometricPressureKpa, "barg", V::none},
      {C::manifoldAbsolutePressureKpa, "kpaa", V::none},
      {C::tyrePressureFlKpa, "psig", V::none},
      {C::tyrePressureFlKpa, "psi", V::psiToKpa},
      {C::tyrePressureFlKpa, "mbar", V::millibarToKpa},
      {C::tyrePressureFlKpa, "hPa", V::millibarToKpa},
      {C::tyrePressureFlKpa, "MPa", V::megapascalToKpa},
      {C::tyrePressureFlKpa, "kPa", V::none},
      {C::barometricPressureKpa, "kPa", V::none},
      {C::throttlePercent, "ratio", V::fractionToPercent},
      {C::throttlePercent, "fraction", V::fractionToPercent},
      {C::throttlePercent, "bar", V::percentOfFullScale},
      {C::throttlePercent, "%", V::none},
      {C::rpm, "mph", V::none},
      {C::gear, "bar", V::none},
      {C::batteryVoltage, "mV", V::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggestConversionFor(c.channel, c.unit), c.expected)
        << vehicleChannelId(c.channel) << " / " << c.unit;
  }
}

TEST(CanonicalVehicleChannelTest, ConversionsIdsAndFactors) {
  EXPECT_EQ(canUnitConversionId(V::metersPerSecondToKph), "ms_to_kph");
  EXPECT_EQ(canUnitConversionId(V::percentOfFullScale), "percent_of_full_scale");
  EXPECT_EQ(canUnitConversionFromId("f_to_c"), V::fahrenheitToCelsius);
  EXPECT_FALSE(canUnitConversionFromId("unknown"));
  EXPECT_TRUE(needsFullScale(V::percentOfFullScale));
  EXPECT_FALSE(needsFullScale(V::none));
  EXPECT_DOUBLE_EQ(applyCanUnitConversion(V::mphToKph, 100), 160.9344);
  // Offset before factor: (212 - 32) × 5 / 9 = 100.
  EXPECT_DOUBLE_EQ(applyCanUnitConversion(V::fahrenheitToCelsius, 212), 100);
  EXPECT_DOUBLE_EQ(applyCanUnitConversion(V::kelvinToCelsius, 273.15), 0);
  EXPECT_DOUBLE_EQ(applyCanUnitConversion(V::psiToKpa, 1), 6.894757293168361);
  EXPECT_DOUBLE_EQ(applyCanUnitConversion(V::millibarToKpa, 1013), 101.3);
  // No full scale is passed in here, so the value comes back unchanged; needsFullScale is how a
  // caller can tell this conversion from the others.
  EXPECT_DOUBLE_EQ(applyCanUnitConversion(V::percentOfFullScale, 42), 42);
}

TEST(CanonicalVehicleChannelTest, ManifoldRelativePressure) {
  // The first two values give 150 - 101 = 49. The third is a direct measurement, and 450 is too
  // far out to be used; on the next line -20.5 is believable and wins over the difference.
  EXPECT_EQ(resolveManifoldRelativePressureKpa(150, 101, 450), 49);
  EXPECT_EQ(resolveManifoldRelativePressureKpa(150, 101, -20.5), -20.5);
  // Where the difference cannot be relied on, the result is empty and not a guess: a first value
  // of 0, 501 or none, or a second value of 20.
  EXPECT_EQ(resolveManifoldRelativePressureKpa(0, 101, std::nullopt), std::nullopt);
  EXPECT_EQ(resolveManifoldRelativePressureKpa(180, 20, std::nullopt), std::nullopt);
  EXPECT_EQ(resolveManifoldRelativePressureKpa(501, 100, std::nullopt), std::nullopt);
  EXPECT_EQ(resolveManifoldRelativePressureKpa(std::nullopt, 100, std::nullopt), std::nullopt);
  // A NaN measurement counts as none, so the difference is used: 80 - 101.5 = -21.5.
  EXPECT_EQ(resolveManifoldRelativePressureKpa(80, 101.5, std::nan("")), -21.5);
}

}  // namespace
}  // namespace quorvane
