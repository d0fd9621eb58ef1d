/*
 * Checks the conversion of a car to and from JSON, where the two directions differ in strictness.
 * Reading refuses a car without text for id and name, but repairs unusable numbers and unknown
 * vehicle types with defaults. Writing produces a fixed set of keys in a fixed order, and reading
 * that output gives back an equal car.
 */
#include "core/features/settings/data/track_car_json.h"

#include <gtest/gtest.h>

#include "core/features/gps/data/coast_profile_json.h"
#include "core/features/gps/data/synthetic_gear_profile_json.h"

namespace quorvane::settings {
namespace {

// Starts from the least that reads as a car, so a result can differ only through the one key under
// test.
Json carWith(const char* key, Json value) {
  Json car = {{"id", "c1"}, {"name", "Clio"}};
  car[key] = std::move(value);
  return car;
}

TEST(TrackCarJsonTest, UnusableRevLimitsFallBackTo8000) {
  // Rounding comes before the range check: 0.4 becomes 0 and falls back, while 7250.5 becomes 7251
  // and is kept. 1e300 is a number but far beyond a 64-bit integer, so it falls back as text and
  // booleans do.
  const struct {
    Json stored;
    std::int64_t expected;
  } cases[] = {
      {0, 8000},       {-5, 8000},   {"7000", 8000}, {nullptr, 8000}, {0.4, 8000},  // rounds to no rev range
      {7250.6, 7251},  {7250.5, 7251}, {9000, 9000}, {1e300, 8000},   {true, 8000},
  };
  for (const auto& c : cases) {
    const auto car = trackCarFromJson(carWith("maxRpm", c.stored));
    ASSERT_TRUE(car) << c.stored.dump();
    EXPECT_EQ(car->maxRpm, c.expected) << c.stored.dump();
  }
}

TEST(TrackCarJsonTest, GearCountsOutsideOneToTenFallBackToSix) {
  // The limits apply to the rounded value: 10.4 becomes 10 and passes, 10.5 becomes 11 and falls
  // back, 0.5 becomes 1 and passes. 5.6 gives 6 by rounding, not by fallback.
  const struct {
    Json stored;
    int expected;
  } cases[] = {
      {0, 6}, {11, 6}, {"5", 6}, {5.6, 6}, {10.4, 10}, {10.5, 6}, {0.5, 1}, {4, 4}, {-3, 6}, {nullptr, 6},
  };
  for (const auto& c : cases) {
    const auto car = trackCarFromJson(carWith("forwardGearCount", c.stored));
    ASSERT_TRUE(car) << c.stored.dump();
    EXPECT_EQ(car->forwardGearCount, c.expected) << c.stored.dump();
  }
}

TEST(TrackCarJsonTest, ACarNeedsTextForItsIdAndName) {
  // Only presence and type are checked, so an empty id is accepted.
  EXPECT_TRUE(trackCarFromJson({{"id", ""}, {"name", "No id yet"}}));
  EXPECT_FALSE(trackCarFromJson({{"name", "Clio"}}));
  EXPECT_FALSE(trackCarFromJson({{"id", "c1"}}));
  EXPECT_FALSE(trackCarFromJson({{"id", 7}, {"name", "Clio"}}));
  EXPECT_FALSE(trackCarFromJson({{"id", "c1"}, {"name", nullptr}}));
  EXPECT_FALSE(trackCarFromJson(Json::array({"c1", "Clio"})));
  EXPECT_FALSE(trackCarFromJson(42));
}

TEST(TrackCarJsonTest, WritesTheSevenKeysInOrderAndReadsThemBack) {
  const Json gearProfile = {{"schemaVersion", 2},
                            {"rpmPerKphByGear", {{"1", 120.0}, {"2", 80.0}}},
                            {"sampleCountsByGear", {{"1", 40}, {"2", 30}}},
                            {"sessionCountsByGear", {{"1", 1}, {"2", 1}}}};
  TrackCar car;
  car.id = "k9";
  car.name = "Rotax";
  car.maxRpm = 14000;
  car.forwardGearCount = 2;
  car.vehicleType = VehicleType::kart;
  car.syntheticGearProfile = syntheticGearProfileFromJson(gearProfile, 2);
  // Without this check an empty profile would still pass the round trip below and prove nothing
  // about gear data.
  ASSERT_FALSE(car.syntheticGearProfile.isEmpty());

  const Json json = trackCarToJson(car);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // This order is not alphabetical, so it holds only while Json keeps keys in insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "maxRpm", "forwardGearCount", "vehicleType",
                                            "syntheticGearProfile", "coastProfile"}));
  EXPECT_EQ(json["vehicleType"], "kart");
  EXPECT_TRUE(json["maxRpm"].is_number_integer());
  // The empty coast profile is still written as its own object.
  EXPECT_EQ(json["coastProfile"], coastProfileToJson(CoastProfile{}));
  EXPECT_EQ(trackCarFromJson(json), car);

  // Unknown vehicle types read as a car.
  EXPECT_EQ(trackCarFromJson(carWith("vehicleType", "boat"))->vehicleType, VehicleType::car);
}

}  // namespace
}  // namespace quorvane::settings
