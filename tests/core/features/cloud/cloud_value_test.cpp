#include "core/features/cloud/domain/cloud_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::cloud {
namespace {

std::string keyOf(int i) { return "k" + std::to_string(i); }

CloudMap mapOfKeys(int count) {
  CloudMap map;
  for (int i = 0; i < count; ++i) map.set(keyOf(i), i);
  return map;
}

std::vector<std::string> keysOf(const CloudMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

// Every key of `expected`, in its order, found with its value; and nothing else.
void expectHolds(const CloudMap& map, const std::vector<std::pair<std::string, std::int64_t>>& expected) {
  ASSERT_EQ(map.size(), expected.size());
  std::vector<std::string> keys;
  for (const auto& [key, value] : expected) {
    keys.push_back(key);
    const auto* found = map.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, CloudValue(value)) << key;
  }
  EXPECT_EQ(keysOf(map), keys);
  EXPECT_EQ(map.find("absent"), nullptr);
}

std::vector<std::pair<std::string, std::int64_t>> entriesOf(int count) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  for (int i = 0; i < count; ++i) entries.emplace_back(keyOf(i), i);
  return entries;
}

// Small maps walk their entries, large ones keep an index: on either side of the change and across it, keys are
// found, keep their first place when set again, and are found again after one before them is erased.
TEST(CloudMapTest, KeysAreFoundInTheirPlaceThroughSetsAndErasesAtEverySize) {
  for (const int count : {1, 2, 14, 15, 16, 17, 40, 1000}) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    auto map = mapOfKeys(count);
    auto expected = entriesOf(count);
    expectHolds(map, expected);

    // Set again: the value changes, the place does not.
    map.set(keyOf(0), -1);
    map.set(keyOf(count - 1), -2);
    expected.front().second = -1;
    expected.back().second = -2;
    expectHolds(map, expected);

    // Erased from the front: each later key moved up one place and is still found with its own value.
    EXPECT_TRUE(map.erase(keyOf(0)));
    EXPECT_FALSE(map.erase(keyOf(0)));
    expected.erase(expected.begin());
    expectHolds(map, expected);
    // Set after its erase, it comes last.
    map.set(keyOf(0), 7);
    expected.emplace_back(keyOf(0), 7);
    expectHolds(map, expected);

    // Erased down to nothing and built again.
    for (const auto& [key, value] : entriesOf(count)) EXPECT_TRUE(map.erase(key)) << key;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(keyOf(1)), nullptr);
    map.set("again", 1);
    expectHolds(map, {{"again", 1}});
  }
}

TEST(CloudMapTest, CopiesAndMovesFindTheirOwnKeysApartFromTheOriginal) {
  for (const int count : {3, 40}) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    const auto original = mapOfKeys(count);
    const auto expected = entriesOf(count);

    auto copy = original;
    copy.set("added", 1);
    copy.erase(keyOf(1));
    expectHolds(original, expected);
    EXPECT_EQ(copy.find(keyOf(1)), nullptr);
    EXPECT_EQ(*copy.find("added"), CloudValue(1));
    EXPECT_EQ(*copy.find(keyOf(count - 1)), CloudValue(count - 1));

    // Assigned over a map of other keys, of either size.
    for (const int other : {2, 50}) {
      auto assigned = mapOfKeys(other);
      assigned.set("stale", 1);
      assigned = original;
      EXPECT_EQ(assigned.find("stale"), nullptr);
      expectHolds(assigned, expected);
      EXPECT_EQ(assigned, original);
    }

    auto source = original;
    const auto moved = std::move(source);
    expectHolds(moved, expected);
    CloudMap movedInto = mapOfKeys(50);
    movedInto = CloudMap(original);
    expectHolds(movedInto, expected);
  }
}

}  // namespace
}  // namespace quorvane::cloud
