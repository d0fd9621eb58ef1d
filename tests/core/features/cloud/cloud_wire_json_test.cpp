#include "core/features/cloud/data/cloud_wire_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/features/cloud/domain/cloud_error.h"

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

}  // namespace
}  // namespace quorvane::cloud
