#include "server/cloud/watch_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// What a watch's document is counted at, and the least it can be before it is read: a document watch is refused by
// that least, so it must never exceed what the document is counted at once read, and must come near it for the wide
// documents of short fields whose stored size is a tenth of it.

namespace quorvane::cloud_server {
namespace {

using cloud::CloudList;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::DocumentSnapshot;

DocumentSnapshot documentOf(CloudMap data) {
  DocumentSnapshot document;
  document.path = "users/member/s/d";
  document.id = "d";
  document.exists = true;
  document.data = std::move(data);
  return document;
}

TEST(WatchMemoryTest, TheLeastAMapOfSoManyFieldsTakesIsNeverMoreThanItsDecodedSize) {
  const auto fields = [](std::size_t count, const std::function<CloudValue(std::size_t)>& value, const std::string& prefix = "") {
    CloudMap map;
    for (std::size_t i = 0; i < count; ++i) map.set(prefix + std::to_string(i), value(i));
    return map;
  };
  const auto number = [](std::size_t i) { return CloudValue(static_cast<std::int64_t>(i)); };
  struct Case {
    const char* label;
    CloudMap data;
    double nearness;  // the least is at least this part of the decoded size
  };
  const Case cases[] = {
      {"empty", CloudMap{}, 0},
      {"one field", fields(1, number), 0},
      {"fifteen fields, not indexed", fields(15, number), 0},
      {"sixteen fields, indexed", fields(16, number), 0},
      {"a hundred thousand short fields", fields(100'000, number), 0.9},
      {"long keys", fields(1'000, number, std::string(100, 'k')), 0},
      {"long text values", fields(1'000, [](std::size_t) { return CloudValue(std::string(1'000, 'v')); }), 0},
      {"nested maps and lists", fields(1'000, [](std::size_t i) { return CloudValue(CloudMap{{"l", CloudList{1, 2, "three"}}, {"n", static_cast<std::int64_t>(i)}}); }), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto decoded = decodedBytesOf(documentOf(c.data));
    const auto least = leastDecodedBytesOfMap(c.data.size());
    EXPECT_LE(least, decoded);
    EXPECT_GE(static_cast<double>(least), c.nearness * static_cast<double>(decoded)) << least << " of " << decoded;
  }
}

}  // namespace
}  // namespace quorvane::cloud_server
