/*
 * Feeds sequences of engine speed and road speed to the gear estimator and compares the gear
 * reported after each sample. A gear is recognised by its ratio in rpm per km/h, matched against a
 * ladder of known ratios. The estimator carries state from sample to sample, such as the held
 * gear, the running counts and a seen standstill, so the order of readings is part of each test.
 * Later tests cover how the ladder itself is learned, refined, shifted and logged.
 */
#include "core/features/gps/domain/synthetic_gear_estimator.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_app_logging.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using Gears = std::vector<std::optional<int>>;

// An empty value is a missing measurement and makes the sample invalid. A speed of 0 is different:
// it also counts as a standstill, which affects which gear may start next and whether first gear
// can be learned.
struct Reading {
  std::optional<std::int64_t> rpm;
  std::optional<std::int64_t> speedKph;
};

std::vector<Reading> repeated(Reading reading, std::size_t count) { return std::vector<Reading>(count, reading); }

std::vector<Reading> operator+(std::vector<Reading> a, const std::vector<Reading>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Gears gearsOf(std::optional<int> gear, std::size_t count) { return Gears(count, gear); }

Gears operator+(Gears a, const Gears& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ratios are in rpm per km/h. A mature gear gets 1500 samples from 3 sessions, which is enough to
// lock its ratio against refinement; a young one gets 10 samples from 1 session and can still be
// refined.
SyntheticGearProfile ladder(const std::vector<std::pair<int, double>>& ratios, bool mature = false) {
  SyntheticGearProfile::GearMap<double> r;
  SyntheticGearProfile::GearMap<std::int64_t> samples;
  SyntheticGearProfile::GearMap<std::int64_t> sessions;
  for (const auto& [gear, ratio] : ratios) {
    r.emplace_back(gear, ratio);
    samples.emplace_back(gear, mature ? 1500 : 10);
    sessions.emplace_back(gear, mature ? 3 : 1);
  }
  return SyntheticGearProfile(r, samples, sessions);
}

// The estimator is taken by reference so that its state survives the call and a test can inspect
// the ladder afterwards.
Gears run(SyntheticGearEstimator& estimator, const std::vector<Reading>& readings) {
  Gears gears;
  for (const auto& reading : readings) gears.push_back(estimator.estimate(reading.rpm, reading.speedKph).gear);
  return gears;
}

TEST(SyntheticGearEstimator, CarValuesAreHeldToTheirRanges) {
  const struct {
    std::int64_t gearCount, maxRpm;
    int expectedGearCount;
    std::int64_t expectedMaxRpm;
  } cases[] = {{0, 0, 1, 8000}, {14, -5, 10, 8000}, {6, 7200, 6, 7200}};
  for (const auto& c : cases) {
    const SyntheticGearEstimator estimator(c.gearCount, c.maxRpm, SyntheticGearProfile{});
    EXPECT_EQ(estimator.gearCount(), c.expectedGearCount);
    EXPECT_EQ(estimator.maxRpm(), c.expectedMaxRpm);
  }
  // The one gear a count of 0 leaves is the only one that can match.
  SyntheticGearEstimator oneGear(0, 0, ladder({{1, 100}, {2, 60}}));
  // 3000 / 50 is 60, the ratio of second gear, which lies beyond the single allowed gear and gives
  // nothing; 5000 / 50 is 100 and matches first.
  EXPECT_EQ(run(oneGear, {{3000, 50}, {5000, 50}}), (Gears{std::nullopt, 1}));
}

// Scripted sample sequences and the gear reported after each sample.
TEST(SyntheticGearEstimator, ScriptedSequences) {
  const auto fourGears = ladder({{1, 250}, {2, 160}, {3, 100}, {4, 70}});
  const Reading third{5000, 50};
  const Reading strongFourth{3500, 50};
  // Same ratio of 70 as the strong sample, but at 18 km/h it is too weak to support a change into
  // a gear above the held one.
  const Reading weakFourth{1260, 18};
  const Reading unmatched{6500, 50};  // 130 rpm per km/h: between 2nd and 3rd
  // Invalid samples do not drop a held gear at once. With a maximum of 0 the limit is 8,000 + 500,
  // so 8,500 rpm matches first gear, and 8,600 is invalid yet still reports first. Six invalid
  // samples in a row are needed to lose the gear, but thirty unmatched ones. As the reading that
  // sets the gear comes first, thirty unmatched samples give thirty held results and then an empty
  // one.
  const struct {
    std::string name;
    std::int64_t maxRpm;
    SyntheticGearProfile profile;
    std::vector<Reading> readings;
    Gears expected;
  } cases[] = {
      {"10 km/h at 900 rpm is valid", 6000, ladder({{1, 90}}), {{900, 10}}, {1}},
      {"9 km/h is invalid", 6000, ladder({{1, 90}}), {{810, 9}}, {std::nullopt}},
      {"899 rpm is invalid", 6000, ladder({{1, 89.9}}), {{899, 10}}, {std::nullopt}},
      {"maximum rpm + 500 is valid", 6000, ladder({{1, 100}}), {{6500, 65}}, {1}},
      {"maximum rpm + 501 is invalid", 6000, ladder({{1, 100}}), {{6501, 65}}, {std::nullopt}},
      {"a maximum of 0 reads as 8,000", 0, ladder({{1, 100}}), {{8500, 85}, {8600, 86}}, {1, 1}},
      {"missing values are invalid", 6000, ladder({{1, 100}}), {{std::nullopt, 50}, {5000, std::nullopt}},
       {std::nullopt, std::nullopt}},
      {"without a standstill a slow sample may start above first", 8000, ladder({{1, 160}, {2, 100}}),
       {{1200, 12}}, {2}},
      {"after a standstill a slow sample may not start above first", 8000, ladder({{1, 160}, {2, 100}}),
       {{900, 3}, {1200, 12}}, {std::nullopt, std::nullopt}},
      {"a change takes three samples in a row", 8000, fourGears, std::vector<Reading>{third} + repeated(strongFourth, 3),
       {3, 3, 3, 4}},
      {"a weak sample above the held gear is refused and restarts the count", 8000, fourGears,
       std::vector<Reading>{third, strongFourth, weakFourth} + repeated(strongFourth, 3), {3, 3, 3, 3, 3, 4}},
      {"weak refused samples count as unmatched", 8000, fourGears, std::vector<Reading>{third} + repeated(weakFourth, 30),
       gearsOf(3, 30) + Gears{std::nullopt}},
      {"an upshift only 10 % below the held gear is refused", 8000, ladder({{1, 160}, {2, 100}, {3, 88}}),
       std::vector<Reading>{{5000, 50}} + repeated({4500, 50}, 4), gearsOf(2, 5)},
      {"the sixth invalid sample drops the gear", 8000, fourGears,
       std::vector<Reading>{third, {std::nullopt, 50}, {5000, 5}, {20000, 50}, {800, 40}, {5000, std::nullopt},
                            {0, 0}},
       gearsOf(3, 6) + Gears{std::nullopt}},
      {"the thirtieth unmatched sample drops the gear", 8000, fourGears, std::vector<Reading>{third} + repeated(unmatched, 30),
       gearsOf(3, 30) + Gears{std::nullopt}},
      {"a ratio 10 % away matches", 8000, ladder({{1, 100}}), {{5500, 50}}, {1}},
      {"a ratio 11 % away does not", 8000, ladder({{1, 100}}), {{5550, 50}}, {std::nullopt}},
      {"on an empty ladder eight firm samples after a standstill make first gear", 8000, SyntheticGearProfile{},
       std::vector<Reading>{{900, 0}, {1950, 15}, {2080, 16}, {2210, 17}, {2340, 18}, {2470, 19}, {2600, 20},
                            {2730, 21}, {2860, 22}},
       gearsOf(std::nullopt, 8) + Gears{1}},
      {"without a standstill nothing is learned", 8000, SyntheticGearProfile{},
       std::vector<Reading>{{1950, 15}, {2080, 16}, {2210, 17}, {2340, 18}, {2470, 19}, {2600, 20}, {2730, 21},
                            {2860, 22}},
       gearsOf(std::nullopt, 8)},
  };
  for (const auto& c : cases) {
    // A new estimator for each case keeps held gears, counts and standstills from leaking into the
    // next.
    SyntheticGearEstimator estimator(4, c.maxRpm, c.profile);
    EXPECT_EQ(run(estimator, c.readings), c.expected) << c.name;
  }
}

TEST(SyntheticGearEstimator, FirstGearLearnedFromARunTakesItsMeanRatio) {
  SyntheticGearEstimator estimator(6, 8000, SyntheticGearProfile{});
  run(estimator, {{900, 0}, {1950, 15}, {2080, 16}, {2210, 17}, {2340, 18}, {2470, 19}, {2600, 20}, {2730, 21},
                  {2860, 22}});
  ASSERT_TRUE(estimator.profile().rpmPerKphFor(1));
  // Each of the eight moving samples has the same ratio, for example 1950 / 15 = 2860 / 22 = 130,
  // so their mean is 130 as well. The leading standstill is what permits the learning.
  EXPECT_NEAR(*estimator.profile().rpmPerKphFor(1), 130, 1e-9);
  EXPECT_FALSE(estimator.ladderMoved());
}

TEST(SyntheticGearEstimator, StrongSamplesRefineOnlyNearbyYoungGearsWhenLearning) {
  const struct {
    std::string name;
    std::int64_t rpm;
    bool mature;
    bool learns;
    bool refined;
  } cases[] = {
      {"6 % away refines", 5300, false, true, true},
      {"7 % away does not", 5350, false, true, false},
      {"a mature gear is never refined", 5300, true, true, false},
      {"an estimator that may not learn keeps its ladder", 5300, false, false, false},
  };
  // At 50 km/h, 5300 rpm is a ratio of 106 and 5350 rpm is 107. Both are within the 10 % that
  // matches first gear, so the gear is reported in each case; only the narrower limit for refining
  // tells them apart.
  for (const auto& c : cases) {
    const auto profile = ladder({{1, 100}}, c.mature);
    SyntheticGearEstimator estimator(1, 8000, profile, {.learnsProfile = c.learns});
    EXPECT_EQ(estimator.estimate(c.rpm, 50).gear, 1) << c.name;
    // The exact comparison is intended: a ladder that was not refined must still hold precisely
    // 100.
    EXPECT_EQ(*estimator.profile().rpmPerKphFor(1) != 100, c.refined) << c.name;
  }
}

TEST(SyntheticGearEstimator, AnEstimatorThatMayNotLearnNeverChangesItsLadder) {
  SyntheticGearEstimator estimator(6, 8000, SyntheticGearProfile{}, {.learnsProfile = false});
  std::vector<Reading> readings{{900, 0}};
  // 45 samples at a ratio of 130 after a standstill, far more than the eight that would teach
  // first gear to an estimator allowed to learn.
  for (std::int64_t speed = 15; speed < 60; ++speed) readings.push_back({speed * 130, speed});
  EXPECT_EQ(run(estimator, readings), gearsOf(std::nullopt, readings.size()));
  EXPECT_TRUE(estimator.profile().isEmpty());
  EXPECT_FALSE(estimator.ladderMoved());
}

// Like the ladder helper, but with maturity set gear by gear. The flags are read by the index of
// the ratio, so there must be at least as many flags as ratios.
SyntheticGearProfile withMaturity(const std::vector<std::pair<int, double>>& ratios, const std::vector<bool>& mature) {
  SyntheticGearProfile::GearMap<std::int64_t> samples;
  SyntheticGearProfile::GearMap<std::int64_t> sessions;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    samples.emplace_back(ratios[i].first, mature[i] ? 1500 : 10);
    sessions.emplace_back(ratios[i].first, mature[i] ? 3 : 1);
  }
  return SyntheticGearProfile({ratios.begin(), ratios.end()}, samples, sessions);
}

// Refining first gear upwards opens a gap too wide for one gear step above it: the mature gears move up a
// slot, the held gear stays, and the move is logged.
TEST(SyntheticGearEstimator, RefiningThatOpensAGapMovesTheLadderUpAndLogsIt) {
  testing::ScopedAppLogging logging;
  SyntheticGearEstimator estimator(
      6, 8000, withMaturity({{1, 118}, {2, 62}, {3, 49}, {4, 40}, {5, 33}}, {false, true, true, true, true}));
  // 6250 / 50 is 125, about 5.9 % above 118 and so just close enough to refine first gear. As
  // first climbs, its step to second widens from 118 / 62, about 1.90, towards 125 / 62, about
  // 2.02. The old second gear then moves to slot 3 with its ratio untouched and leaves slot 2
  // empty.
  const auto gears = run(estimator, repeated({6250, 50}, 200));
  EXPECT_EQ(gears, gearsOf(1, 200));
  EXPECT_TRUE(estimator.ladderMoved());
  EXPECT_EQ(estimator.profile().rpmPerKphFor(3), 62);
  EXPECT_EQ(estimator.profile().rpmPerKphFor(2), std::nullopt);
  const auto moved = logging.recordsOf("gear_estimator", "Gear ladder moved up a slot while learning");
  // One record for 200 samples: the ladder must not move again once the gap has its free slot.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].fields, (LogFields{{"movedFromGear", 2}}));
}

// Refining a gear into its neighbour's ratio drops one of the two.
TEST(SyntheticGearEstimator, RefiningIntoANeighbourDropsASlotAndLogsIt) {
  testing::ScopedAppLogging logging;
  SyntheticGearEstimator estimator(3, 8000, ladder({{1, 100}, {2, 60}, {3, 54}}));
  // 2800 / 50 is 56, which is 3.7 % from third gear at 54 but 6.7 % from second at 60, so third is
  // matched and refined upwards. That brings it too close to second, and two learned gears remain.
  run(estimator, repeated({2800, 50}, 200));
  EXPECT_EQ(estimator.profile().learnedGearCount(), 2);
  const auto dropped = logging.recordsOf("gear_estimator", "Colliding gear slot dropped from the ladder");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].fields, (LogFields{{"refinedGear", 3}, {"learnedGears", 2}}));
}

}  // namespace
}  // namespace quorvane
