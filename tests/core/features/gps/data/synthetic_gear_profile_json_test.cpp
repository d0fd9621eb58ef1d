/*
 * Covers the learned gear ladder, a ratio of rpm to speed per gear with sample and session counts,
 * from JSON through repair to learning. Ratios must fall from gear to gear by a plausible step:
 * normalized drops one of two gears that lie too close, and moves gears up where a fall is too
 * large. learnGear pulls one ratio towards a new reading and then needs the same repairs, because
 * the pull can break the spacing. Counts belong to a ratio and move or vanish with it.
 */
#include "core/features/gps/data/synthetic_gear_profile_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/json/json_text.h"

namespace quorvane {
namespace {

Json parsed(const char* text) { return parseJsonText(text).value(); }

// A clean six-gear ladder: each gear at least 8% below the one before.
SyntheticGearProfile::GearMap<double> ladder(std::initializer_list<std::pair<int, double>> ratios) {
  // Keeps the pairs as given and enforces no spacing, which lets tests build colliding or inverted
  // ladders on purpose.
  return SyntheticGearProfile::GearMap<double>(ratios);
}

TEST(SyntheticGearProfileJsonTest, OnlySchemaVersionTwoObjectsAreRead) {
  for (const char* text : {R"({"schemaVersion":1,"rpmPerKphByGear":{"1":100}})",
                           R"({"rpmPerKphByGear":{"1":100}})", R"([1,2])", R"("profile")"}) {
    EXPECT_TRUE(syntheticGearProfileFromJson(parsed(text), 6).isEmpty()) << text;
  }
  // The version is compared as a number, so 2.0 passes for 2.
  const auto read = syntheticGearProfileFromJson(parsed(R"({"schemaVersion":2.0,"rpmPerKphByGear":{"1":100}})"), 6);
  EXPECT_EQ(read.rpmPerKphFor(1), 100.0);
  // With a gear limit of 0 no gear is in range, so even valid input gives an empty profile.
  EXPECT_TRUE(syntheticGearProfileFromJson(parsed(R"({"schemaVersion":2,"rpmPerKphByGear":{"1":100}})"), 0).isEmpty());
}

TEST(SyntheticGearProfileJsonTest, ListFormReadsGearIndexesAndRoundsCounts) {
  // A gear index may be a numeric string or a whole number such as 1.0. Skipped are 3.5, 0 and 7
  // (outside 1 to 6), the entry without an index and the one that is not an object.
  const auto profile = syntheticGearProfileFromJson(parsed(R"({"schemaVersion":2,"gears":[
      {"g":"3","r":50,"s":0.4,"n":0.5},
      {"g":1.0,"r":120,"s":10.5,"n":2},
      {"g":3.5,"r":40}, {"g":0,"r":200}, {"g":7,"r":20}, {"r":30}, "gear",
      {"g":2,"r":-1,"s":5}, {"g":2,"r":90}]})"),
                                                    6);
  EXPECT_EQ(profile.learnedGearCount(), 3);
  EXPECT_EQ(profile.rpmPerKphFor(3), 50.0);
  EXPECT_EQ(profile.sampleCountFor(3), 0);  // 0.4 rounds to 0 and is dropped
  EXPECT_EQ(profile.sessionCountFor(3), 1);  // 0.5 rounds to 1
  EXPECT_EQ(profile.sampleCountFor(1), 11);
  EXPECT_EQ(profile.rpmPerKphFor(2), 90.0);
  // The two entries for gear 2 complete each other: the first has an unusable ratio but its count
  // of 5 is kept, and the second supplies the ratio 90.
  EXPECT_EQ(profile.sampleCountFor(2), 5);
}

TEST(SyntheticGearProfileJsonTest, MapFormSkipsBadKeysAndValuesAndRoundTrips) {
  const auto profile = syntheticGearProfileFromJson(
      parsed(R"({"schemaVersion":2,"rpmPerKphByGear":{"2":80.25,"1":120.5,"x":5,"9":10,"3":"60","4":-2},
                 "sampleCountsByGear":{"1":1600,"2":40.5,"5":3},"sessionCountsByGear":{"1":3,"2":0}})"),
      6);
  // Gears are written in the order they were read, 2 before 1. Gear 5 has a count but no ratio, so
  // its count is dropped, and 40.5 samples round to 41.
  EXPECT_EQ(jsonCompactText(syntheticGearProfileToJson(profile)),
            R"({"schemaVersion":2,"rpmPerKphByGear":{"2":80.25,"1":120.5},)"
            R"("sampleCountsByGear":{"1":1600,"2":41},"sessionCountsByGear":{"1":3}})");
  EXPECT_EQ(syntheticGearProfileFromJson(syntheticGearProfileToJson(profile), 6), profile);
  EXPECT_EQ(jsonCompactText(syntheticGearProfileToJson(SyntheticGearProfile::empty())),
            R"({"schemaVersion":2,"rpmPerKphByGear":{},"sampleCountsByGear":{},"sessionCountsByGear":{}})");
}

TEST(SyntheticGearProfileTest, CollidingGearsDropTheWeakerOne) {
  // 100 and 95 differ by 5%.
  const auto fewer = SyntheticGearProfile(ladder({{1, 100}, {2, 95}}), {{1, 10}, {2, 20}}, {}).normalized(6);
  EXPECT_EQ(fewer.learnedGearCount(), 1);
  EXPECT_EQ(fewer.rpmPerKphFor(1), 95.0);  // gear 1 had fewer samples; gear 2 moved down

  // With equal sample counts the lower gear goes, and the upper one moves into its place.
  const auto tie = SyntheticGearProfile(ladder({{1, 100}, {2, 95}}), {{1, 10}, {2, 10}}, {}).normalized(6);
  EXPECT_EQ(tie.rpmPerKphFor(1), 95.0);

  // Gear 3 has more samples, 2,000 against 1,500, and still goes, so the plain sample comparison
  // does not decide between two mature gears.
  const auto bothMature = SyntheticGearProfile(ladder({{3, 100}, {4, 95}}), {{3, 2'000}, {4, 1'500}},
                                               {{3, 3}, {4, 5}})
                              .normalized(6);
  EXPECT_FALSE(bothMature.rpmPerKphFor(3).has_value());  // lower dropped; a mature gear above keeps its slot
  EXPECT_EQ(bothMature.rpmPerKphFor(4), 95.0);

  // A higher gear must have a lower ratio. 110 above 100 counts as a collision too, and gear 2
  // loses with 10 samples against 50.
  const auto inverted = SyntheticGearProfile(ladder({{1, 100}, {2, 110}}), {{1, 50}, {2, 10}}, {}).normalized(6);
  EXPECT_EQ(inverted.learnedGearCount(), 1);
  EXPECT_EQ(inverted.rpmPerKphFor(1), 100.0);
}

TEST(SyntheticGearProfileTest, ShiftedAndDroppedGearsHeal) {
  // The last step falls 40 %, from 56 to 33.6, while the others fall by 18 to 27 %. The first five
  // ratios move up one gear and 33.6 is lost, since the limit is six.
  const auto shifted =
      SyntheticGearProfile(ladder({{1, 150}, {2, 110}, {3, 85}, {4, 68}, {5, 56}, {6, 33.6}}), {}, {}).normalized(6);
  EXPECT_FALSE(shifted.rpmPerKphFor(1).has_value());
  EXPECT_EQ(shifted.rpmPerKphFor(2), 150.0);
  EXPECT_EQ(shifted.rpmPerKphFor(6), 56.0);

  // From 70 to 30 is a fall of 57 %, too much for one step, so a gear is taken to be absent there.
  // Gears 3 to 5 become 4 to 6, and the returned number names the gap left behind.
  const SyntheticGearProfile dropped(ladder({{1, 100}, {2, 70}, {3, 30}, {4, 22}, {5, 17}}), {{3, 1'500}},
                                     {{3, 3}});
  const auto healed = dropped.healedDroppedGear(6);
  ASSERT_TRUE(healed.has_value());
  EXPECT_EQ(healed->first, 3);
  EXPECT_FALSE(healed->second.rpmPerKphFor(3).has_value());
  EXPECT_EQ(healed->second.rpmPerKphFor(4), 30.0);
  EXPECT_EQ(healed->second.rpmPerKphFor(6), 17.0);
  // The 1,500 samples and 3 sessions moved along with the ratio, so the gear is still mature under
  // its new number.
  EXPECT_TRUE(healed->second.isMatureFor(4));
  EXPECT_EQ(dropped.normalized(6), healed->second);

  // Here the large fall, 50 to 20, comes at the last learned gear, with no further gear after it,
  // and nothing is healed.
  const SyntheticGearProfile topFall(ladder({{1, 100}, {2, 80}, {3, 64}, {4, 50}, {5, 20}}), {{4, 1'500}},
                                     {{4, 3}});
  EXPECT_FALSE(topFall.healedDroppedGear(6).has_value());
}

TEST(SyntheticGearProfileTest, LearningWeightsAndCompleteness) {
  const auto fromJson = syntheticGearProfileFromJson(parsed(R"({"schemaVersion":2,"rpmPerKphByGear":{"2":100}})"), 6);
  const auto learned = fromJson.learnGear(true, 6, 2, 110);
  // 100 + 0.12 × (110 − 100) = 101.2. The first argument, true, also adds a session.
  EXPECT_DOUBLE_EQ(*learned.rpmPerKphFor(2), 101.2);  // weight 0.12
  EXPECT_EQ(learned.sampleCountFor(2), 1);
  EXPECT_EQ(learned.sessionCountFor(2), 1);

  const SyntheticGearProfile forty(ladder({{2, 100}}), {{2, 40}}, {{2, 1}});
  // After 40 samples the weight is smaller, so the same reading moves the ratio only to 100.65;
  // with false the session count stays at 1.
  EXPECT_DOUBLE_EQ(*forty.learnGear(false, 6, 2, 110).rpmPerKphFor(2), 100.65);  // weight 0.065
  EXPECT_EQ(forty.learnGear(false, 6, 2, 110).sessionCountFor(2), 1);
  EXPECT_EQ(forty.learnGear(false, 6, 7, 110), forty);
  // A NaN ratio would never compare equal to itself, so this also shows that none was stored.
  EXPECT_EQ(forty.learnGear(false, 6, 2, std::nan("")), forty);

  SyntheticGearProfile::GearMap<double> ten;
  for (int g = 1; g <= 10; ++g) ten.emplace_back(g, 200.0 * std::pow(0.85, g));
  const SyntheticGearProfile full(ten, {}, {});
  // Ten learned gears satisfy a request for twelve, so the number required is capped.
  EXPECT_TRUE(full.isCompleteFor(12));
  EXPECT_FALSE(SyntheticGearProfile(ladder({{1, 100}}), {}, {}).isCompleteFor(2));
  EXPECT_TRUE(SyntheticGearProfile(ladder({{1, 100}}), {}, {}).isCompleteFor(0));
  // A request for 0 gears still needs at least one: the single-gear ladder above passes, the empty
  // one does not.
  EXPECT_FALSE(SyntheticGearProfile::empty().isCompleteFor(0));

  const SyntheticGearProfile base(ladder({{1, 100}, {2, 80}}), {}, {});
  const auto up = base.shiftedUp(6, 0, 130);
  EXPECT_EQ(up.rpmPerKphFor(1), 130.0);
  EXPECT_EQ(up.sampleCountFor(1), 1);
  EXPECT_TRUE(up.isMovedUpFrom(base, 130));
  EXPECT_EQ(base.shiftedUp(6, 5, 90), base);
}

}  // namespace
// Learning usually leaves the rest of the ladder alone and takes a shortcut; a step that unsettles it must
// still be repaired.
TEST(SyntheticGearProfileTest, LearningRepairsTheLadderItUnsettles) {
  // 91 pulled to 93.28: within 8 % of gear 1, and the gear with fewer samples goes.
  const SyntheticGearProfile close(ladder({{1, 100}, {2, 91}}), {{1, 50}}, {{1, 1}});
  // The limit for gear 2 is 92. 91 was fine before the reading; 93.28 is not. Gear 1 has 50
  // samples against the single new one, so gear 2 goes.
  EXPECT_EQ(close.learnGear(true, 6, 2, 110).learnedGearCount(), 1);

  // Gear 6 pulled to 36.16, more than 35 % below gear 5: the ladder was shifted and moves up.
  const SyntheticGearProfile shifted(ladder({{1, 150}, {2, 110}, {3, 85}, {4, 68}, {5, 56}, {6, 37}}), {}, {});
  // The limit below 56 is 36.4, so the start at 37 was still acceptable; 37 − 0.12 × 7 = 36.16 is
  // not.
  const auto healed = shifted.learnGear(true, 6, 6, 30);
  EXPECT_FALSE(healed.rpmPerKphFor(1).has_value());
  EXPECT_EQ(healed.rpmPerKphFor(6), 56.0);

  // A count for a gear without a ratio is dropped as normalisation drops it.
  const SyntheticGearProfile stray(ladder({{1, 100}}), {{1, 5}, {3, 7}}, {{3, 1}});
  const auto learned = stray.learnGear(false, 6, 1, 101);
  EXPECT_EQ(learned.sampleCountFor(3), 0);
  EXPECT_EQ(learned.sessionCountFor(3), 0);
  EXPECT_EQ(learned.sampleCountFor(1), 6);
}

}  // namespace quorvane
