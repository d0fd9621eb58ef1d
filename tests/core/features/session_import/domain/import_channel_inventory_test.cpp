/*
 * Covers the target catalogue, its ranges and unit conversions, the inventory that describes a
 * session's channels, and the mapping that binds targets to them. The inventory and a mapping
 * together answer which source a target really uses and how many extra channels remain. Range
 * counts are computed from session, inventory and mapping, then handed to the preview that turns
 * them into warnings. Mappings are values: a changing call returns a new mapping and leaves the
 * old one usable, which the tests rely on when they branch from a shared start.
 */
#include "core/features/session_import/domain/import_channel_inventory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::session_import {
namespace {

using T = ImportChannelTarget;
using Channel = ParsedImportExtraChannel;
using Ref = ImportChannelSourceRef;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Ref canonical(T target) { return ImportCanonicalChannelRef{target}; }
Ref extra(std::string id) { return ImportExtraChannelRef{std::move(id)}; }

// Readings are spaced 100 ms apart starting at 0, and an empty value list gives a channel without
// readings.
Channel series(std::string id, std::string unit, std::vector<double> values) {
  std::vector<std::int64_t> times;
  for (size_t i = 0; i < values.size(); ++i) times.push_back(static_cast<std::int64_t>(i) * 100);
  return Channel::timeOrdered(std::move(id), std::move(times), std::move(unit), std::move(values));
}

TEST(ImportChannelTargetTest, CatalogueInDeclarationOrder) {
  ASSERT_EQ(kImportChannelTargets.size(), 27u);
  // Each enumerator's value must equal its index in the catalogue, and the 7 sample fields must
  // come first. Inserting or moving a target shifts both, and also the index arithmetic in tests
  // that pick series targets from 7 upwards.
  for (size_t i = 0; i < kImportChannelTargets.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(kImportChannelTargets[i]), i);
    EXPECT_EQ(importChannelTargetFromId(idOf(kImportChannelTargets[i])), kImportChannelTargets[i]);
    EXPECT_EQ(isSampleField(kImportChannelTargets[i]), i < 7);
    const auto& info = infoOf(kImportChannelTargets[i]);
    // Every series target has exactly one source of its range.
    if (i >= 7) {
      // Comparing the two flags for inequality acts as an exclusive or: a series target has a
      // vehicle channel or its own minimum, but not both and not neither.
      EXPECT_NE(info.vehicleChannel.has_value(), info.plausibleMin.has_value());
    }
  }
  EXPECT_EQ(idOf(T::tyreTemperatureRr), "tyre_temperature_rr");
  EXPECT_EQ(infoOf(T::coolant).unit, "\xC2\xB0" "C");
  // Targets fed by a vehicle channel state their unit through it.
  EXPECT_EQ(infoOf(T::oilTemperature).unit, "\xC2\xB0" "C");
  EXPECT_EQ(infoOf(T::boostPressure).unit, "kPa");
  EXPECT_EQ(infoOf(T::batteryVoltage).unit, "V");
  EXPECT_EQ(infoOf(T::coolant).group, ImportChannelTargetGroup::temperatures);
  EXPECT_EQ(infoOf(T::heartRate).group, ImportChannelTargetGroup::driver);
  EXPECT_EQ(englishLabelOf(ImportChannelTargetGroup::engine), "Engine and driver inputs");
  // An unknown id gives an empty result instead of a default target.
  EXPECT_FALSE(importChannelTargetFromId("speed"));
}

TEST(ImportChannelTargetTest, PlausibleRanges) {
  struct Case {
    T target;
    double value;
    bool plausible;
  };
  // Limits are inclusive, so pairs such as 250 and 250.1 or 215 and 216 sit on either side of one.
  // Sample fields such as rpm and gear have no range here: -5000 and 1e9 pass, and just non-finite
  // values fail.
  const Case cases[] = {
      {T::heartRate, 20, true},          {T::heartRate, 250, true},          {T::heartRate, 19.9, false},
      {T::heartRate, 250.1, false},      {T::timingAdvance, -90, true},      {T::timingAdvance, -12.5, true},
      {T::timingAdvance, 90.5, false},   {T::oilTemperature, -40, true},     {T::oilTemperature, 215, true},
      {T::oilTemperature, 216, false},   {T::boostPressure, -110, true},     {T::boostPressure, 400.1, false},
      {T::ambientAirTemperature, 101, false}, {T::fuelRate, 500, true},      {T::massAirFlow, -0.1, false},
      {T::tyrePressureFl, 1000, true},   {T::tyreTemperatureRr, 201, false}, {T::rpm, -5000, true},
      {T::gear, 1e9, true},              {T::rpm, kNaN, false},              {T::brake, kInf, false},
      {T::heartRate, kNaN, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlausibleFor(c.target, c.value), c.plausible) << idOf(c.target) << " " << c.value;
}

TEST(ImportChannelTargetTest, FilterToPlausibleRangeCountsWhatItDrops) {
  const auto hr = filterToPlausibleRange(T::heartRate, {0, 1, 2, 3, 4, 5}, {0, 20, 250, 251, kNaN, 90});
  // 0, 251 and NaN are dropped.
  EXPECT_EQ(hr.outOfRange, 3);
  EXPECT_EQ(hr.elapsedMs, (std::vector<std::int64_t>{1, 2, 5}));
  EXPECT_EQ(hr.values, (std::vector<double>{20, 250, 90}));
  // Non-finite readings fail sample-field targets too; the lists are cut to the shorter one.
  const auto rpm = filterToPlausibleRange(T::rpm, {0, 1, 2}, {-1, kInf});
  // The infinite reading is the one counted. The time 2 has no value to pair with, so it is cut
  // off without being counted.
  EXPECT_EQ(rpm.outOfRange, 1);
  EXPECT_EQ(rpm.values, (std::vector<double>{-1}));
}

TEST(ImportChannelTargetTest, UnitConversions) {
  struct Case {
    T target;
    std::string unit;
    double value;
    double expected;
  };
  // Conversion depends on the target as well as the unit. Kelvin is converted for oil temperature
  // but left alone for coolant, which is a sample field. 1013 mbar is 101.3 kPa, and a ratio of
  // 0.5 is 50 percent.
  const Case cases[] = {
      {T::boostPressure, "psi", 10, 68.94757293168361},
      {T::oilTemperature, "\xC2\xB0" "F", 212, 100},
      {T::oilTemperature, "K", 373.15, 100},
      {T::coolant, "\xC2\xB0" "F", 212, 100},
      {T::coolant, "deg F", 212, 100},
      {T::coolant, "Fahrenheit", 212, 100},
      {T::coolant, "K", 373.15, 373.15},      // only Fahrenheit converts for coolant
      {T::heartRate, "bpm/100", 1.2, 1.2},     // no vehicle channel: unchanged
      {T::fuelRate, "gal/h", 3, 3},
      {T::rpm, "krpm", 7, 7},
      {T::barometricPressure, "mbar", 1013, 101.3},
      {T::fuelLevel, "ratio", 0.5, 50},
      {T::fuelLevel, "bar", 2, 2},             // needs a full-scale value: unchanged
  };
  for (const auto& c : cases) {
    // Compared with a tolerance, since the factors and offsets leave small rounding errors.
    EXPECT_NEAR(convertToTargetUnit(c.target, c.unit, c.value), c.expected, 1e-9) << idOf(c.target) << " " << c.unit;
  }
}

// Shared by the inventory tests, which depend on its gaps: a sample without any field, a NaN
// throttle plate reading, and a canonical and an extra channel that have no readings.
ParsedImportSession sessionWithChannels() {
  ParsedImportSession session;
  session.samples = {
      {.elapsedMs = 0, .rpm = 900},
      {.elapsedMs = 100},
      {.elapsedMs = 200, .rpm = 7000, .gear = 3},
      {.elapsedMs = 300, .rpm = std::nullopt, .throttlePlate = kNaN},
  };
  session.canonicalSeries = {series("oil_temperature", "\xC2\xB0" "C", {90, 120, 95}),
                             series("heart_rate", "bpm", {}),
                             series("fuel_level", "%", {40, 39})};
  // In target units the oil readings are about 93.3 and 260 °C, the second out of range. The boost
  // readings are about 68.9, 482.6 and -137.9 kPa, with the last two out of range.
  session.extraChannels = {series("Oil Temp (F)", "F", {200, 500}), series("empty", "", {}),
                           series("boost", "psi", {10, 70, -20})};
  session.canonicalSourceNames = {{"rpm", "Engine RPM"}, {"oil_temperature", "Oil T"}};
  return session;
}

TEST(ImportChannelInventoryTest, DescribesCanonicalThenExtraChannels) {
  const ImportChannelInventory inventory = describeImportChannels(sessionWithChannels());
  // Three sample fields with readings, two canonical series and two extra channels. The empty
  // heart_rate series and the extra channel "empty" are left out.
  ASSERT_EQ(inventory.channels.size(), 7u);
  const auto& rpm = inventory.channels[0];
  EXPECT_EQ(rpm.source, canonical(T::rpm));
  // Four samples, but just two of them carry an rpm.
  EXPECT_EQ(rpm.sampleCount, 2);
  EXPECT_EQ(rpm.minValue, 900);
  EXPECT_EQ(rpm.maxValue, 7000);
  EXPECT_EQ(rpm.sourceName, "Engine RPM");
  EXPECT_EQ(rpm.unit, "rpm");
  // A NaN reading counts but never becomes a bound.
  EXPECT_EQ(inventory.channels[1].source, canonical(T::throttlePlate));
  EXPECT_EQ(inventory.channels[1].sampleCount, 1);
  // The single reading is NaN, so no bound was found. It has to be tested with isnan because NaN
  // compares unequal to itself.
  EXPECT_TRUE(std::isnan(inventory.channels[1].minValue));
  EXPECT_EQ(inventory.channels[2].source, canonical(T::gear));
  EXPECT_EQ(inventory.channels[3].source, canonical(T::oilTemperature));
  EXPECT_EQ(inventory.channels[3].sourceName, "Oil T");
  EXPECT_EQ(inventory.channels[3].maxValue, 120);
  EXPECT_EQ(inventory.channels[4].source, canonical(T::fuelLevel));
  // The session names a source for rpm and oil temperature but not for fuel level, so the name
  // stays unset.
  EXPECT_FALSE(inventory.channels[4].sourceName);
  EXPECT_EQ(inventory.channels[5].source, extra("oil_temp_f"));
  EXPECT_EQ(inventory.channels[5].unit, "F");
  EXPECT_EQ(inventory.channels[6].source, extra("boost"));
  // Bounds are in the channel's own unit, here psi, without conversion or range filtering.
  EXPECT_EQ(inventory.channels[6].minValue, -20);
  EXPECT_EQ(inventory.extraChannels().size(), 2u);
  EXPECT_EQ(inventory.channelFor(extra("empty")), nullptr);

  EXPECT_TRUE(describeImportChannels(ParsedImportSession{}).channels.empty());
}

TEST(ImportChannelInventoryTest, EffectiveSources) {
  const ImportChannelInventory inventory = describeImportChannels(sessionWithChannels());
  const ImportChannelMapping automatic;
  EXPECT_EQ(inventory.effectiveSourceFor(T::oilTemperature, automatic), canonical(T::oilTemperature));
  // The session does have a heart_rate series, but it holds no readings and so is no source.
  EXPECT_FALSE(inventory.effectiveSourceFor(T::heartRate, automatic));

  const auto self = automatic.withAssignment(T::oilTemperature, canonical(T::oilTemperature));
  EXPECT_EQ(inventory.effectiveSourceFor(T::oilTemperature, self), canonical(T::oilTemperature));
  EXPECT_EQ(inventory.droppedExtraChannelCount(self), 0u);
  // The count covers "Oil Temp (F)" and "boost"; the extra channel without readings is not
  // included.
  EXPECT_EQ(inventory.effectiveExtraChannelCount(self), 2u);  // nothing displaced

  const auto none = automatic.withAssignment(T::oilTemperature, std::nullopt);
  EXPECT_FALSE(inventory.effectiveSourceFor(T::oilTemperature, none));
  EXPECT_EQ(inventory.effectiveExtraChannelCount(none), 3u);  // the displaced oil temperature is kept

  const auto taken = automatic.withAssignment(T::fuelRate, canonical(T::fuelLevel));
  // Fuel level has no decision of its own, but its channel is now used by fuel rate, and an
  // automatic target does not share a channel that another target has taken.
  EXPECT_FALSE(inventory.effectiveSourceFor(T::fuelLevel, taken));
  EXPECT_EQ(inventory.effectiveSourceFor(T::fuelRate, taken), canonical(T::fuelLevel));
  // Returning fuel level to automatic also has to release its channel from fuel rate. Fuel rate
  // then holds an explicit none instead of losing its decision.
  const auto back = taken.withAutomaticSource(T::fuelLevel);
  EXPECT_TRUE(back.hasDecisionFor(T::fuelRate));
  EXPECT_FALSE(back.sourceFor(T::fuelRate));
  EXPECT_EQ(inventory.effectiveSourceFor(T::fuelLevel, back), canonical(T::fuelLevel));

  const auto missing = automatic.withAssignment(T::boostPressure, extra("no_such_column"));
  // A decision naming an unknown id yields no source, and it does not fall back to automatic.
  EXPECT_FALSE(inventory.effectiveSourceFor(T::boostPressure, missing));
  EXPECT_EQ(inventory.effectiveExtraChannelCount(missing), 2u);  // the id binds nothing
  const auto bound = automatic.withAssignment(T::boostPressure, extra("boost"));
  // "boost" leaves the two extra channels, and the file has no boost pressure series that would be
  // displaced in its place.
  EXPECT_EQ(inventory.effectiveExtraChannelCount(bound), 1u);
}

TEST(ImportChannelMappingTest, DecisionsAndTheirChanges) {
  const ImportChannelMapping empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.debugDescription(), "auto");

  const auto a = empty.withAssignment(T::throttlePlate, extra("pedal"))
                     .withAssignment(T::rpm, extra("engine_speed"))
                     .withAssignment(T::heartRate, std::nullopt);
  // The text follows catalogue order, not the order of assignment, so rpm comes first although
  // throttle plate was assigned before it.
  EXPECT_EQ(a.debugDescription(), "rpm=extra:engine_speed,throttle_plate=extra:pedal,heart_rate=none");
  EXPECT_EQ(a.decisions().front().first, T::throttlePlate);  // insertion order is kept

  // An exclusive assignment takes the source away from whichever target held it. "pedal" moves
  // from throttle plate to brake, throttle plate is set to none, and the unrelated rpm decision
  // stays.
  const auto b = a.withExclusiveAssignment(T::brake, extra("pedal"));
  EXPECT_TRUE(b.hasDecisionFor(T::throttlePlate));
  EXPECT_FALSE(b.sourceFor(T::throttlePlate));
  EXPECT_EQ(b.sourceFor(T::brake), extra("pedal"));
  EXPECT_EQ(b.sourceFor(T::rpm), extra("engine_speed"));

  // Removing a decision makes the target automatic again, which differs from the explicit none
  // that throttle plate now has.
  const auto c = b.withoutDecisionFor(T::brake);
  EXPECT_FALSE(c.hasDecisionFor(T::brake));
  // Assigning none exclusively claims no source, so nothing is taken from the other targets.
  EXPECT_EQ(b.withExclusiveAssignment(T::gear, std::nullopt).sourceFor(T::brake), extra("pedal"));
  EXPECT_EQ(debugIdOf(canonical(T::oilTemperature)), "field:oil_temperature");
  // The kind of reference is part of its identity: a canonical channel and an extra channel differ
  // even when their ids read the same.
  EXPECT_NE(canonical(T::rpm), extra("rpm"));
  // Hashes may collide in general. This checks that the target takes part in the hash, so that
  // canonical references do not all share one value.
  EXPECT_NE(ImportChannelSourceRefHash{}(canonical(T::rpm)), ImportChannelSourceRefHash{}(canonical(T::gear)));
}

TEST(ImportChannelInventoryTest, ExtraChannelCap) {
  ParsedImportSession session;
  for (int i = 0; i < 70; ++i) session.extraChannels.push_back(series("c" + std::to_string(i), "", {1}));
  const ImportChannelInventory inventory = describeImportChannels(session);
  // The session has no heart rate, so this decision displaces nothing and the counts come from the
  // 70 extra channels alone: 64 kept, 6 dropped.
  const auto mapping = ImportChannelMapping().withAssignment(T::heartRate, std::nullopt);
  EXPECT_EQ(inventory.effectiveExtraChannelCount(mapping), 64u);
  EXPECT_EQ(inventory.droppedExtraChannelCount(mapping), 6u);
  session.extraChannels.resize(64);
  // Exactly 64 channels reach the cap without passing it.
  EXPECT_EQ(describeImportChannels(session).droppedExtraChannelCount(mapping), 0u);
}

TEST(ImportChannelInventoryTest, MappedReadingsOutOfRangeAndPreviewWarnings) {
  const ParsedImportSession session = sessionWithChannels();
  const ImportChannelInventory inventory = describeImportChannels(session);
  // Automatic targets use the file's own data as it is, so without decisions there is nothing to
  // count.
  EXPECT_TRUE(mappedReadingsOutOfRange(session, inventory, ImportChannelMapping()).empty());

  const auto mapping = ImportChannelMapping()
                           .withAssignment(T::oilTemperature, extra("oil_temp_f"))    // 200 °F ok, 500 °F out
                           .withAssignment(T::boostPressure, extra("boost"))           // 70 psi and −20 psi out
                           .withAssignment(T::heartRate, canonical(T::rpm))            // 900 and 7000 out
                           .withAssignment(T::rpm, extra("boost"))                     // never counted
                           .withAssignment(T::fuelLevel, canonical(T::fuelLevel));     // itself: 0
  const auto counts = mappedReadingsOutOfRange(session, inventory, mapping);
  // Targets with nothing to report are missing from the map instead of being listed with zero: rpm
  // because it is a sample field, fuel level because it is bound to itself.
  EXPECT_EQ(counts, (std::map<T, std::int64_t>{{T::heartRate, 2}, {T::oilTemperature, 1}, {T::boostPressure, 2}}));

  const auto warnings = previewImportChannelMappingWarnings(inventory, mapping, counts);
  // The counts 2, 1 and 2 are added into a single warning. The few extra channels are far below
  // the cap, so no warning about dropped ones joins it.
  EXPECT_EQ(warnings, (std::vector<ImportWarning>{{ImportWarningKind::mappedValuesOutOfRange, 5, std::nullopt}}));
  // The counts are passed in again, but an empty mapping gives no warnings whatever they hold.
  EXPECT_TRUE(previewImportChannelMappingWarnings(inventory, ImportChannelMapping(), counts).empty());
}

}  // namespace
}  // namespace quorvane::session_import
