/*
 * Covers reading and writing the coast profile as JSON, and the deadbands derived from it. The
 * reader takes the current schema, or older forms when its second argument is true, and drops bad
 * entries without failing the whole profile. The profile holds counts per speed bin and
 * deceleration bucket, and a bin yields a deadband once it has enough of them.
 */
#include "core/features/gps/data/coast_profile_json.h"

#include <gtest/gtest.h>

#include "core/platform/json/json_text.h"

namespace quorvane {
namespace {

Json parsed(const char* text) { return parseJsonText(text).value(); }

CoastProfile withBins(CoastProfile::BinCounts bins) { return CoastProfile(std::move(bins)); }

TEST(CoastProfileJsonTest, VersionIsCheckedOnlyWithoutLegacy) {
  const Json v1 = parsed(R"({"schemaVersion":1,"decelBucketCountsBySpeedBin":{"2":{"3":300}}})");
  const Json none = parsed(R"({"decelBucketCountsBySpeedBin":{"2":{"3":300}}})");
  EXPECT_TRUE(coastProfileFromJson(v1).isEmpty());
  EXPECT_TRUE(coastProfileFromJson(none).isEmpty());
  EXPECT_EQ(coastProfileFromJson(v1, true).sampleCountForBin(2), 300);
  EXPECT_EQ(coastProfileFromJson(none, true).sampleCountForBin(2), 300);
  EXPECT_TRUE(coastProfileFromJson(parsed("[1]"), true).isEmpty());
  EXPECT_TRUE(coastProfileFromJson(parsed(R"({"schemaVersion":2,"decelBucketCountsBySpeedBin":[]})")).isEmpty());
}

TEST(CoastProfileJsonTest, LegacyListSumsCountsPerBucket) {
  // Both entries for bin 2 are added bucket by bucket: 1 + 10 = 11, 2 + 0 = 2, and 3 with 0.3
  // stays 3. Bin 1 vanishes because its only count sits at index 18, past the last bucket, 17.
  const auto profile = coastProfileFromJson(
      parsed(R"({"decelBucketCounts":[{"b":2,"n":[1,2,3]},{"b":2.0,"n":[10,0,0.3]},
                 {"b":1,"n":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,99]},{"b":3,"n":"x"},"bad"]})"),
      true);
  EXPECT_EQ(jsonCompactText(coastProfileToJson(profile)),
            R"({"schemaVersion":2,"decelBucketCountsBySpeedBin":{"2":{"0":11,"1":2,"2":3}}})");
}

TEST(CoastProfileJsonTest, BinAndBucketKeysAreCheckedAndLaterKeysWin) {
  // Keys are compared as numbers, so "01" is bin 1 again and replaces the earlier entry instead of
  // merging with it. Bin 5 disappears because a zero count leaves it empty.
  const auto profile = coastProfileFromJson(parsed(R"({"schemaVersion":2,"decelBucketCountsBySpeedBin":{
      "8":{"1":5},"-1":{"1":5},"2.0":{"1":5},"0":{"18":5,"17":4,"x":1,"3":-1},
      "1":{"2":7},"01":{"4":9},"5":{"1":0}}})"));
  EXPECT_EQ(jsonCompactText(coastProfileToJson(profile)),
            R"({"schemaVersion":2,"decelBucketCountsBySpeedBin":{"0":{"17":4},"1":{"4":9}}})");
  EXPECT_EQ(coastProfileFromJson(coastProfileToJson(profile)), profile);
}

TEST(CoastProfileTest, BinDeadbandsNeedEnoughCountsAndFollowTheModeBucket) {
  EXPECT_FALSE(withBins({{0, {{0, 249}}}}).deadbandGForBin(0).has_value());
  EXPECT_DOUBLE_EQ(*withBins({{0, {{0, 250}}}}).deadbandGForBin(0), 0.075);
  // The results fit 0.075 + 0.025 per bucket, capped at 0.3: bucket 9 just reaches the cap, and
  // bucket 17 would otherwise give 0.5.
  EXPECT_DOUBLE_EQ(*withBins({{0, {{9, 250}}}}).deadbandGForBin(0), 0.3);
  EXPECT_DOUBLE_EQ(*withBins({{0, {{17, 250}}}}).deadbandGForBin(0), 0.3);
  // The minimum applies to the bin's total, 150 + 150 = 300, not to the winning bucket alone.
  EXPECT_DOUBLE_EQ(*withBins({{0, {{2, 150}, {1, 150}}}}).deadbandGForBin(0), 0.1);  // first maximum wins
  EXPECT_FALSE(withBins({{0, {{0, 250}}}}).deadbandGForBin(8).has_value());
}

TEST(CoastProfileTest, SpeedDeadbandsInterpolateBetweenBinCentres) {
  const auto profile = withBins({{0, {{0, 300}}}, {1, {{4, 300}}}});  // 0.075 g and 0.175 g
  EXPECT_DOUBLE_EQ(*profile.deadbandGForSpeed(0.0), 0.075);
  EXPECT_DOUBLE_EQ(*profile.deadbandGForSpeed(15.0), 0.075);
  // Halfway between the centres at 15 and 45, so the mean of 0.075 and 0.175.
  EXPECT_DOUBLE_EQ(*profile.deadbandGForSpeed(30.0), 0.125);
  EXPECT_DOUBLE_EQ(*profile.deadbandGForSpeed(45.0), 0.175);
  EXPECT_DOUBLE_EQ(*profile.deadbandGForSpeed(60.0), 0.175);
  EXPECT_FALSE(profile.deadbandGForSpeed(100.0).has_value());
  EXPECT_FALSE(profile.deadbandGForSpeed(-1.0).has_value());
  EXPECT_FALSE(profile.deadbandGForSpeed(std::nullopt).has_value());
  EXPECT_FALSE(CoastProfile::empty().deadbandGForSpeed(50.0).has_value());
  // Speeds far beyond the bins fall into the last one, bin 7.
  EXPECT_DOUBLE_EQ(*withBins({{7, {{1, 300}}}}).deadbandGForSpeed(400.0), 0.1);
}

}  // namespace
}  // namespace quorvane
