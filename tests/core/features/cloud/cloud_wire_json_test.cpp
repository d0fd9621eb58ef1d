#include "core/features/cloud/data/cloud_wire_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud {
namespace {

// The wire form of a map of `count` keys "k0", "k1", … holding their numbers, written by hand.
Json wireMapOfKeys(std::size_t count) {
  Json pairs = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    pairs.push_back("k" + std::to_string(i));
    pairs.push_back(static_cast<std::int64_t>(i));
  }
  return pairs;
}

std::string invalidArgumentOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const CloudException& error) {
    EXPECT_EQ(error.code(), cloud_code::invalidArgument) << error.what();
    return error.message();
  }
  ADD_FAILURE() << "not refused";
  return {};
}

TEST(CloudWireJsonTest, AMapOfManyKeysReadsInItsOrderAndARepeatedKeyIsRefusedWhereverItStands) {
  for (const std::size_t count : {3u, 15u, 16u, 100'000u}) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    const auto wire = wireMapOfKeys(count);
    const auto map = cloudMapFromWire(wire, kDocumentStoreClient);
    EXPECT_EQ(map.size(), count);
    EXPECT_EQ(*map.find("k" + std::to_string(count - 1)), CloudValue(static_cast<std::int64_t>(count - 1)));
    EXPECT_EQ(cloudMapToWire(map), wire);

    // The last key repeats the first, then one in the middle.
    for (const std::size_t repeated : {std::size_t{0}, count / 2}) {
      auto twice = wire;
      twice.push_back("k" + std::to_string(repeated));
      twice.push_back(0);
      EXPECT_NE(invalidArgumentOf([&] { cloudMapFromWire(twice, kDocumentStoreClient); }).find("repeats the key"),
                std::string::npos);
    }
  }
}

TEST(CloudWireJsonTest, AMapOfMoreKeysThanTheBoundIsRefusedInEveryPlaceAMapIsRead) {
  const auto atBound = wireMapOfKeys(kCloudWireMaxMapKeys);
  auto pastBound = atBound;
  pastBound.push_back("one more");
  pastBound.push_back(0);
  const auto mapValue = [](const Json& pairs) { return Json{{"m", pairs}}; };
  struct Place {
    const char* name;
    std::function<std::size_t(const Json& pairs)> read;  // the size of the map read there
  };
  const std::vector<Place> places{
      {"document data", [](const Json& pairs) { return cloudMapFromWire(pairs, kDocumentStoreClient).size(); }},
      {"a map field",
       [&](const Json& pairs) {
         const auto map = cloudMapFromWire(Json::array({"field", mapValue(pairs)}), kDocumentStoreClient);
         return map.find("field")->asMap()->size();
       }},
      {"a written document",
       [](const Json& pairs) {
         return cloudWriteFromWire(Json{{"kind", "set"}, {"path", "c/d"}, {"data", pairs}}, kDocumentStoreClient).data.size();
       }},
      {"a snapshot",
       [](const Json& pairs) {
         return documentSnapshotFromWire(Json{{"path", "c/d"}, {"exists", true}, {"data", pairs}}, kDocumentStoreClient)
             .data.size();
       }},
      {"a query filter",
       [&](const Json& pairs) {
         const auto query = cloudQueryFromWire(
             Json{{"collection", "c"}, {"filters", Json::array({Json{{"field", "f"}, {"op", "=="}, {"value", mapValue(pairs)}}})}},
             kDocumentStoreClient);
         return query.filters.at(0).value.asMap()->size();
       }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    EXPECT_EQ(place.read(atBound), kCloudWireMaxMapKeys);
    const auto message = invalidArgumentOf([&] { place.read(pastBound); });
    EXPECT_NE(message.find(std::to_string(kCloudWireMaxMapKeys)), std::string::npos) << message;
  }
}


// A wide document is read by a few of its fields (an ordered page over documents without index rows): what is read
// of each field is what the whole map's decoding holds for it, keys written as text or as base64 alike, whatever
// else the text holds around them; a text that is no map is refused as the whole map's decoding refuses it.
TEST(CloudWireJsonTest, AMapsWantedEntriesReadFromItsTextAreThoseOfTheWholeMap) {
  CloudMap map{{"n", 5},
               {"d", 2.5},
               {"t", CloudTimestamp{7}},
               {"text", "a \"quoted\" text"},
               {"list", CloudList{1, "x", CloudList{2}}},
               {"nested", CloudMap{{"k", CloudMap{{"deep", true}}}, {"other", CloudValue()}}},
               {std::string("nul\0key", 7), "binary key"},
               {"empty", CloudMap{}}};
  for (int i = 0; i < 2'000; ++i) map.set("f" + std::to_string(i), CloudMap{{"v", i}});
  const auto text = jsonCompactText(cloudMapToWire(map));
  const std::vector<std::set<std::string>> wanted{
      {},
      {"n"},
      {"d", "t", "text"},
      {"list", "nested", "empty"},
      {std::string("nul\0key", 7), "f1999", "missing"},
  };
  for (const auto& keys : wanted) {
    const auto found = cloudMapEntriesFromWireText(text, keys, kDocumentStoreClient);
    ASSERT_TRUE(found);
    CloudMap expected;
    for (const auto& [key, value] : map) {
      if (keys.contains(key)) expected.set(key, value);
    }
    EXPECT_EQ(*found, expected) << found->size() << " of " << keys.size();
  }
  // As the database gives it back, spaced.
  const auto spaced = cloudMapEntriesFromWireText(R"(["a", {"m": ["b", 1]}, "c", {"l": [1, {"d": 0.5}]}])", {"c"},
                                                  kDocumentStoreClient);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, (CloudMap{{"c", CloudList{1, 0.5}}}));
  // Of a repeated key, the first entry.
  EXPECT_EQ(*cloudMapEntriesFromWireText(R"(["a", 1, "a", 2])", {"a"}, kDocumentStoreClient), (CloudMap{{"a", 1}}));

  EXPECT_FALSE(cloudMapEntriesFromWireText(R"(["a", 1)", {"a"}, kDocumentStoreClient));
  for (const std::string bad : {R"({"a": 1})", R"(5)", R"(["a"])", R"([1, 2])", R"(["a", {"q": 1}])", R"(["a", {"d": 1, "t": 2}])"}) {
    SCOPED_TRACE(bad);
    invalidArgumentOf([&] { cloudMapEntriesFromWireText(bad, {"a"}, kDocumentStoreClient); });
  }
  auto pastBound = wireMapOfKeys(kCloudWireMaxMapKeys);
  pastBound.push_back("one more");
  pastBound.push_back(0);
  const auto message = invalidArgumentOf([&] { cloudMapEntriesFromWireText(jsonCompactText(pastBound), {"k0"}, kDocumentStoreClient); });
  EXPECT_NE(message.find(std::to_string(kCloudWireMaxMapKeys)), std::string::npos) << message;
}

}  // namespace
}  // namespace quorvane::cloud
