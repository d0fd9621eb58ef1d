#include "core/features/playback/presentation/optimal_video_plan_playback.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/sample_tables.h"

namespace quorvane::playback {
namespace {

using session_video::OptimalLapVideoPlan;
using session_video::OptimalLapVideoSection;

constexpr std::int64_t kLagMs = 200;

// A 10 Hz session from `firstMs` to `lastMs` whose phone received every fix 200 ms late. Each row tells its
// own time: the GPS latitude (51 + t·1e-6), the OBD throttle (t / 1000 on the vehicle clock) and the heart
// rate (60 + t / 1000).
SessionPlaybackData::Ptr tenHertz(std::int64_t firstMs, std::int64_t lastMs) {
  std::vector<samples::GpsSampleFields> gps;
  std::vector<samples::TelemetrySampleFields> obd;
  std::vector<samples::SessionHeartRateSample> heart;
  for (std::int64_t t = firstMs; t <= lastMs; t += 100) {
    gps.push_back({.elapsedMs = t,
                   .latitude = 51.0 + static_cast<double>(t) * 1e-6,
                   .longitude = -1.0,
                   .speedKph = 100.0,
                   .deliveryLagMs = kLagMs});
    obd.push_back({.elapsedMs = t, .throttlePositionPercent = static_cast<double>(t) / 1000.0});
    if (t % 1000 == firstMs % 1000) {
      heart.emplace_back(samples::HeartRateSampleFields{.elapsedMs = t, .heartRateBpm = 60 + t / 1000});
    }
  }
  return SessionPlaybackData::make(
      {.gpsSamples = testing::gpsTableOf(gps),
       .obdSamples = testing::obdTableOf(obd),
       .heartRateSamples = samples::StoredSampleList<samples::SessionHeartRateSample>::of(std::move(heart)),
       .speedUnit = SpeedUnit::kph,
       .displayUnits = DisplayUnitPreferences{.speedUnit = SpeedUnit::kph,
                                              .temperatureUnit = TemperatureUnit::fahrenheit,
                                              .pressureUnit = PressureUnit::psi}});
}

OptimalLapVideoSection cut(std::int64_t index, std::optional<std::string> key, std::int64_t start, std::int64_t end) {
  return {.sectionIndex = index, .lap = index + 1, .sessionKey = std::move(key), .telemetryStartMs = start,
          .telemetryEndMs = end};
}

OptimalVideoPlanPlaybackInputs inputsFor(std::vector<OptimalLapVideoSection> sections) {
  OptimalVideoPlanPlaybackInputs in;
  in.defaultSessionKey = "A";
  in.speedUnit = SpeedUnit::kph;
  in.plan = OptimalLapVideoPlan::fromSections(std::move(sections));
  in.playbackByKey = {{"A", tenHertz(0, 30'000)}, {"B", tenHertz(5, 30'005)}};
  in.startTime = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  return in;
}

double sourceMsOfLatitude(const samples::SessionGpsSample& sample) {
  return std::round((*sample.latitude() - 51.0) * 1e6);
}

template <typename List>
bool strictlyAscending(const List& list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i].elapsedMs() <= list[i - 1].elapsedMs()) return false;
  }
  return true;
}

// Three sections of two sessions: this session, the other one off the 100 ms grid (so its start is
// interpolated), and a section without a key that reads this session again.
TEST(OptimalVideoPlanPlaybackTest, SectionsFollowEachOtherEachAtItsOwnPace) {
  const auto in = inputsFor({cut(0, "A", 1'000, 5'000), cut(1, "B", 10'050, 12'000), cut(2, std::nullopt, 20'000, 23'000)});
  const auto result = buildOptimalVideoPlanPlayback(in);
  ASSERT_TRUE(result);

  EXPECT_EQ(result->lap.number, 0);
  EXPECT_EQ(result->lap.startedAtMs, 0);
  EXPECT_EQ(result->lap.endedAtMs, 8'950);
  EXPECT_EQ(result->lap.durationMs, 8'950);
  EXPECT_EQ(result->lap.type, SessionLapType::timed);
  EXPECT_FALSE(result->lap.isBest);

  const auto& gps = *result->playback->gpsSamples();
  const auto& obd = *result->playback->obdSamples();
  const auto& heart = *result->playback->heartRateSamples();
  ASSERT_TRUE(strictlyAscending(gps));
  ASSERT_TRUE(strictlyAscending(obd));
  ASSERT_TRUE(strictlyAscending(heart));

  // Each GPS copy is where its source was that far into its section: one ms out is one ms on.
  struct Section {
    std::int64_t from, to, start;
  };
  const std::vector<Section> sections = {{0, 4'000, 1'000}, {4'000, 5'950, 10'050}, {5'950, 8'950, 20'000}};
  for (const auto& sample : gps) {
    const auto t = sample.elapsedMs();
    const auto s = std::find_if(sections.begin(), sections.end(), [t](const Section& s) { return t <= s.to; });
    ASSERT_NE(s, sections.end()) << t;
    EXPECT_NEAR(sourceMsOfLatitude(sample), s->start + (t - s->from), 0.5) << t;
    EXPECT_EQ(sample.deliveryLagMs(), 0) << t;  // the lag is not applied a second time
    EXPECT_EQ(sample.timestamp(), in.startTime.plusMilliseconds(t));
  }
  EXPECT_EQ(gps[0].elapsedMs(), 0);
  EXPECT_EQ(gps[gps.size() - 1].elapsedMs(), 8'950);

  // OBD rows on the receipt clock (vehicle time + 200), from each section's start up to, not at, its end.
  for (const auto& sample : obd) {
    const auto t = sample.elapsedMs();
    const auto s = std::find_if(sections.begin(), sections.end(), [t](const Section& s) { return t < s.to; });
    ASSERT_NE(s, sections.end()) << t;
    EXPECT_NEAR(*sample.throttlePositionPercent() * 1000 + kLagMs, s->start + (t - s->from), 0.5) << t;
  }
  EXPECT_EQ(obd[0].elapsedMs(), 0);  // the row received exactly at the start is kept
  EXPECT_TRUE(std::none_of(obd.begin(), obd.end(), [](const auto& r) { return r.elapsedMs() == 4'000; }));

  // The first section's session gives the units.
  EXPECT_EQ(result->playback->displayUnits().temperatureUnit, TemperatureUnit::fahrenheit);
  EXPECT_EQ(result->playback->displayUnits().pressureUnit, PressureUnit::psi);
}

TEST(OptimalVideoPlanPlaybackTest, WhereSectionsMeetOnlyTheFirstSampleOfATimeIsKept) {
  const auto result = buildOptimalVideoPlanPlayback(inputsFor({cut(0, "A", 1'000, 2'000), cut(1, "A", 2'000, 3'000)}));
  ASSERT_TRUE(result);
  const auto& gps = *result->playback->gpsSamples();
  EXPECT_TRUE(strictlyAscending(gps));
  EXPECT_EQ(gps.size(), 21u);  // 0, 100, … 2000 once each
}

TEST(OptimalVideoPlanPlaybackTest, ASectionStartingBeforeTheFirstFixAddsNoStartSample) {
  auto in = inputsFor({cut(0, "A", 0, 1'000)});
  in.playbackByKey["A"] = tenHertz(300, 30'000);
  const auto result = buildOptimalVideoPlanPlayback(in);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result->playback->gpsSamples())[0].elapsedMs(), 300);
}

TEST(OptimalVideoPlanPlaybackTest, PlansThatCannotBeFollowedGiveNothingRatherThanPart) {
  struct Case {
    const char* name;
    std::vector<OptimalLapVideoSection> sections;
  };
  const std::vector<Case> cases = {
      {"no sections", {}},
      {"no duration", {cut(0, "A", 1'000, 1'000)}},
      {"a session without data", {cut(0, "A", 1'000, 5'000), cut(1, "C", 1'000, 5'000)}},
      {"an end before the start", {cut(0, "A", 1'000, 5'000), cut(1, "B", 9'000, 8'000)}},
      {"a section past the samples", {cut(0, "A", 1'000, 5'000), cut(1, "B", 40'000, 41'000)}},
      {"a section before the samples", {cut(0, "A", 1'000, 5'000), cut(1, "B", -5'000, -1'000)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(buildOptimalVideoPlanPlayback(inputsFor(c.sections)).has_value());
  }
}

}  // namespace
}  // namespace quorvane::playback
