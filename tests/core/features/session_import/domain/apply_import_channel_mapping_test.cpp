/*
 * Applies channel mappings to one small parsed session and compares the resulting samples, series,
 * extra channels and warnings. A mapping holds a decision per target: a source to read from, or
 * none; a target without a decision stays automatic. Data pushed out by a decision moves to the
 * extra channels, while an extra channel that gets bound leaves them. Sample fields are written
 * into the samples, whereas series targets are converted, filtered by range and counted in a
 * warning. Expected values are traced from the session built by baseSession, so changing its
 * numbers changes most of the tests.
 */
#include "core/features/session_import/domain/apply_import_channel_mapping.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::session_import {
namespace {

using T = ImportChannelTarget;
using Channel = ParsedImportExtraChannel;
using Times = std::vector<std::int64_t>;
using Values = std::vector<double>;

ImportChannelSourceRef canonical(T target) { return ImportCanonicalChannelRef{target}; }
ImportChannelSourceRef extra(std::string id) { return ImportExtraChannelRef{std::move(id)}; }

// The readings are picked to collide: "Engine Speed" has a time without a sample (150 ms) and none
// at 100 ms, "Oil (F)" has one value beyond the plausible range, and the extra channel heart_rate
// shares its name with a canonical series.
ParsedImportSession baseSession() {
  ParsedImportSession session;
  session.source = ImportSourceApp::aim;
  session.metadata.title = "Morning";
  session.lapBoundaries = {1000};
  session.samples = {
      {.elapsedMs = 0, .latitude = 50, .longitude = 6, .rpm = 1000, .gear = 2},
      {.elapsedMs = 100, .latitude = 50.1, .longitude = 6, .rpm = 2000, .gear = 3},
      {.elapsedMs = 200, .latitude = 50.2, .longitude = 6, .rpm = 3000},
  };
  session.canonicalSeries = {Channel::timeOrdered("heart_rate", {0, 100}, "bpm", {120, 121}),
                             Channel::timeOrdered("oil_temperature", {0, 200}, "degC", {90, 91})};
  session.extraChannels = {Channel::timeOrdered("Engine Speed", {0, 150, 200}, "rpm", {1500, 99999, 2500}),
                           Channel::timeOrdered("Oil (F)", {0, 100, 200}, "\xC2\xB0" "F", {212, 600, 230}),
                           Channel::timeOrdered("heart_rate", {0}, "", {1})};
  // A warning that exists beforehand lets the tests see that new ones are appended and old ones
  // kept.
  session.warnings = {{ImportWarningKind::overlappingSamplesMerged, 1, std::nullopt}};
  session.canonicalSourceNames = {{"rpm", "RPM"}, {"heart_rate", "HR"}};
  return session;
}

TEST(ApplyImportChannelMappingTest, AnEmptyMappingChangesNothing) {
  const ParsedImportSession session = baseSession();
  EXPECT_EQ(applyImportChannelMapping(session, ImportChannelMapping()), session);
}

TEST(ApplyImportChannelMappingTest, AnyMappingClearsSourceNamesAndKeepsTheRest) {
  const ParsedImportSession session = baseSession();
  // Fuel rate has no data in this session, so the decision moves nothing and the cleared source
  // names are the one visible effect.
  const auto result = applyImportChannelMapping(session, ImportChannelMapping().withAssignment(T::fuelRate, std::nullopt));
  EXPECT_TRUE(result.canonicalSourceNames.empty());
  EXPECT_EQ(result.source, ImportSourceApp::aim);
  EXPECT_EQ(result.metadata, session.metadata);
  EXPECT_EQ(result.lapBoundaries, session.lapBoundaries);
  EXPECT_EQ(result.samples, session.samples);
  EXPECT_EQ(result.canonicalSeries, session.canonicalSeries);
  EXPECT_EQ(result.extraChannels, session.extraChannels);
  EXPECT_EQ(result.warnings, session.warnings);
}

TEST(ApplyImportChannelMappingTest, RemovingHeartRateKeepsItAsAnExtraChannelUnderAFreeName) {
  const auto result =
      applyImportChannelMapping(baseSession(), ImportChannelMapping().withAssignment(T::heartRate, std::nullopt));
  EXPECT_EQ(result.canonicalSeriesFor("heart_rate"), nullptr);
  // Three extra channels from the file plus the displaced heart rate series, which is appended
  // last.
  ASSERT_EQ(result.extraChannels.size(), 4u);
  // The file already has an extra channel called heart_rate.
  EXPECT_EQ(result.extraChannels[3], (Channel{"heart_rate_2", "bpm", {0, 100}, {120, 121}}));
  ASSERT_EQ(result.canonicalSeries.size(), 1u);
  EXPECT_EQ(result.canonicalSeries[0].id, "oil_temperature");
  EXPECT_EQ(result.canonicalSeries[0].unit, "degC");  // the file's own series object, unit included
}

TEST(ApplyImportChannelMappingTest, BindingRpmToAnExtraChannelRewritesEverySample) {
  const auto result =
      applyImportChannelMapping(baseSession(), ImportChannelMapping().withAssignment(T::rpm, extra("engine_speed")));
  // Three samples plus the one added at 150 ms. The extra channel is addressed by a normalised id,
  // engine_speed for "Engine Speed".
  ASSERT_EQ(result.samples.size(), 4u);
  EXPECT_EQ(result.samples[0].rpm, 1500);
  EXPECT_EQ(result.samples[0].latitude, 50);
  EXPECT_EQ(result.samples[0].gear, 2);  // automatic targets keep their data
  EXPECT_FALSE(result.samples[1].rpm);   // no reading at 100 ms: cleared
  EXPECT_EQ(result.samples[1].latitude, 50.1);
  // A reading at a time without a sample adds one carrying only OBD fields, in time order; out-of-range
  // readings are copied unchecked for sample fields.
  EXPECT_EQ(result.samples[2], (ParsedImportSample{.elapsedMs = 150, .rpm = 99999}));
  EXPECT_EQ(result.samples[3].rpm, 2500);
  // The file's own rpm is kept as an extra channel; the bound extra channel leaves.
  ASSERT_EQ(result.extraChannels.size(), 3u);
  // "Engine Speed" was first and has left, so "Oil (F)" moves up to index 0, heart_rate to 1, and
  // the displaced rpm lands at 2.
  EXPECT_EQ(result.extraChannels[0].id, "Oil (F)");
  EXPECT_EQ(result.extraChannels[2], (Channel{"rpm", "rpm", {0, 100, 200}, {1000, 2000, 3000}}));
  // The 99999 rpm reading adds no warning, because range counting does not apply to sample fields.
  EXPECT_EQ(result.warnings, baseSession().warnings);
}

TEST(ApplyImportChannelMappingTest, SeriesTargetsAreConvertedAndFiltered) {
  const auto result =
      applyImportChannelMapping(baseSession(), ImportChannelMapping().withAssignment(T::oilTemperature, extra("oil_f")));
  const Channel* oil = result.canonicalSeriesFor("oil_temperature");
  ASSERT_NE(oil, nullptr);
  EXPECT_EQ(oil->unit, "\xC2\xB0" "C");
  // 600 °F is about 315.6 °C, above the oil temperature limit, so the reading at 100 ms goes
  // together with its time. 212 °F and 230 °F become 100 °C and 110 °C.
  EXPECT_EQ(oil->elapsedMs, (Times{0, 200}));
  ASSERT_EQ(oil->values.size(), 2u);
  EXPECT_DOUBLE_EQ(oil->values[0], 100);
  EXPECT_DOUBLE_EQ(oil->values[1], 110);
  EXPECT_EQ(result.warnings.back(), (ImportWarning{ImportWarningKind::mappedValuesOutOfRange, 1, std::nullopt}));
  // The series the file had for oil temperature is displaced into an extra channel.
  EXPECT_EQ(result.extraChannels.back(), (Channel{"oil_temperature", "\xC2\xB0" "C", {0, 200}, {90, 91}}));
}

TEST(ApplyImportChannelMappingTest, WholeNumberFieldsAreRoundedAndNeutralIsNoGear) {
  ParsedImportSession session = baseSession();
  // One case per reading: 0 is neutral, 2.6 rounds to 3, and 1e300 cannot be held by the integer
  // field.
  session.extraChannels = {Channel::timeOrdered("g", {0, 100, 200}, "", {0, 2.6, 1e300}),
                           Channel::timeOrdered("c", {0, 100, 200}, "F", {212, std::numeric_limits<double>::quiet_NaN(), 32})};
  const auto result = applyImportChannelMapping(
      session, ImportChannelMapping().withAssignment(T::gear, extra("g")).withAssignment(T::coolant, extra("c")));
  EXPECT_FALSE(result.samples[0].gear);
  EXPECT_EQ(result.samples[1].gear, 3);
  EXPECT_FALSE(result.samples[2].gear);  // not a whole number that fits
  EXPECT_EQ(result.samples[0].coolant, 100);
  EXPECT_FALSE(result.samples[1].coolant);
  // 32 °F is 0 °C. Zero is a real coolant reading and is kept, while a gear of zero is stored as
  // no gear.
  EXPECT_EQ(result.samples[2].coolant, 0);
}

TEST(ApplyImportChannelMappingTest, ATargetBoundToItselfKeepsItsOwnSeries) {
  // Binding a target to its own canonical channel displaces nothing, so the series must not turn
  // up a second time among the extra channels.
  const auto result = applyImportChannelMapping(
      baseSession(), ImportChannelMapping().withAssignment(T::oilTemperature, canonical(T::oilTemperature)));
  EXPECT_EQ(result.canonicalSeries, baseSession().canonicalSeries);
  EXPECT_EQ(result.extraChannels, baseSession().extraChannels);
}

TEST(ApplyImportChannelMappingTest, AnotherTargetsCanonicalChannelIsFilteredWithoutConversion) {
  const auto result =
      applyImportChannelMapping(baseSession(), ImportChannelMapping().withAssignment(T::heartRate, canonical(T::rpm)));
  // Readings of 1000 to 3000 are no heart rate. Heart rate's own series is kept as an extra channel; rpm,
  // automatic but taken by another target, is left without data.
  EXPECT_EQ(result.canonicalSeriesFor("heart_rate"), nullptr);
  // All three rpm readings, 1000, 2000 and 3000, fall outside the heart rate range. No series is
  // left, yet the warning still reports the count of 3.
  EXPECT_EQ(result.warnings.back(), (ImportWarning{ImportWarningKind::mappedValuesOutOfRange, 3, std::nullopt}));
  for (const auto& sample : result.samples) EXPECT_FALSE(sample.rpm);
  // The plain name is taken by the file's own extra channel, as in the removal test above.
  EXPECT_EQ(result.extraChannels.back().id, "heart_rate_2");
}

TEST(ApplyImportChannelMappingTest, TheCapPrefersDisplacedChannels) {
  // Builds a session with the given number of extra channels and of series, and a mapping that
  // sets every one of those series to none so that they are displaced.
  auto sessionWith = [](int extras, int displacedSeries) {
    ParsedImportSession session;
    for (int i = 0; i < extras; ++i) session.extraChannels.push_back(Channel::timeOrdered("x" + std::to_string(i), {0}, "", {1}));
    ImportChannelMapping mapping;
    for (int i = 0; i < displacedSeries; ++i) {
      // The first 7 of the 27 targets are sample fields, so index 7 starts the 20 series targets.
      // The remainder keeps the index inside the catalogue.
      const T target = kImportChannelTargets[7 + static_cast<size_t>(i) % 20];
      session.canonicalSeries.push_back(Channel::timeOrdered(std::string(idOf(target)), {0}, "", {1}));
      mapping = mapping.withAssignment(target, std::nullopt);
    }
    return std::pair{session, mapping};
  };
  {
    auto [session, mapping] = sessionWith(60, 10);
    const auto result = applyImportChannelMapping(session, mapping);
    // 60 extra channels and 10 displaced series make 70, which is 6 over the cap of 64. The 10
    // displaced ones stay, leaving room for 54 of the file's own, x0 to x53.
    ASSERT_EQ(result.extraChannels.size(), 64u);
    EXPECT_EQ(result.extraChannels[53].id, "x53");
    EXPECT_EQ(result.extraChannels[54].id, "mass_air_flow");
    EXPECT_EQ(result.warnings.back(), (ImportWarning{ImportWarningKind::extraChannelsDropped, 6, std::nullopt}));
  }
  {
    auto [session, mapping] = sessionWith(64, 0);
    // The session has no samples, so removing rpm displaces nothing. The decision is still needed,
    // as an empty mapping would return the session untouched. Exactly 64 channels fit without a
    // warning.
    mapping = mapping.withAssignment(T::rpm, std::nullopt);
    const auto result = applyImportChannelMapping(session, mapping);
    EXPECT_EQ(result.extraChannels.size(), 64u);
    EXPECT_TRUE(result.warnings.empty());
  }
}

}  // namespace
}  // namespace quorvane::session_import
