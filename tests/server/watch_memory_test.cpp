#include "server/cloud/watch_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/json/json_text.h"
#include "server/cloud/pg_cloud_documents.h"
#include "tests/support/cloud_schema_database.h"

// What a watch's document is counted at, and the least it can be before it is read: a document watch is refused by
// that least, so it must never exceed what the document is counted at once read, and must come near it for the wide
// documents of short fields whose stored size is a tenth of it, whether their width is in their top level or nested
// under a few fields.

namespace quorvane::cloud_server {
namespace {

using cloud::CloudList;
using cloud::CloudMap;
using cloud::CloudTimestamp;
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

CloudMap fieldsOf(std::size_t count, const std::function<CloudValue(std::size_t)>& value, const std::string& prefix = "k") {
  CloudMap map;
  for (std::size_t i = 0; i < count; ++i) map.set(prefix + std::to_string(i), value(i));
  return map;
}

CloudValue numberOf(std::size_t i) { return CloudValue(static_cast<std::int64_t>(i)); }

class StoredDocumentLeastTest : public quorvane::testing::CloudSchemaDatabaseTest {
 protected:
  StoredDocumentLeastTest() : CloudSchemaDatabaseTest("stored_least_") {}
};

// The least the database tells of a stored document, against what the document is counted at once read back: the
// database walks the stored value for what its fields hold nested, without sending it.
TEST_F(StoredDocumentLeastTest, TheLeastOfAStoredDocumentIsNeverMoreThanItsDecodedSizeAndComesNearItWhenWide) {
  const auto wideMap = [](std::size_t) { return CloudValue(fieldsOf(20'000, numberOf)); };
  const auto lap = [](std::size_t i) {
    return CloudValue(CloudMap{{"sectors", fieldsOf(40, numberOf, "s")}, {"t", CloudTimestamp{static_cast<std::int64_t>(i)}}});
  };
  struct Case {
    const char* label;
    CloudMap data;
    double nearness;  // the least is at least this part of the decoded size
  };
  const Case cases[] = {
      {"empty", CloudMap{}, 0},
      {"fifteen nested keys, not indexed", fieldsOf(1, [](std::size_t) { return CloudValue(fieldsOf(15, numberOf)); }), 0},
      {"twenty thousand short fields", fieldsOf(20'000, numberOf), 0.9},
      {"three fields, each a map of twenty thousand keys", fieldsOf(3, wideMap), 0.9},
      {"a list of fifty thousand numbers", fieldsOf(1, [](std::size_t) {
         CloudList list;
         for (std::size_t i = 0; i < 50'000; ++i) list.push_back(numberOf(i));
         return CloudValue(std::move(list));
       }), 0.9},
      {"a list of maps of maps", fieldsOf(1, [&](std::size_t) {
         CloudList laps;
         for (std::size_t i = 0; i < 500; ++i) laps.push_back(lap(i));
         return CloudValue(std::move(laps));
       }), 0.8},
      {"keys and texts that are not text, reals and times", fieldsOf(2'000, [](std::size_t i) {
         return CloudValue(CloudMap{{std::string("bin\0ary", 7), std::string(40, '\0')}, {"real", 0.5 + static_cast<double>(i)},
                                    {"at", CloudTimestamp{static_cast<std::int64_t>(i)}}, {"no", nullptr}, {"yes", true}});
       }), 0},
      {"long texts", fieldsOf(500, [](std::size_t i) { return CloudValue(std::string(2'000 + i, 'v')); }), 0},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "d" + std::to_string(index++);
    const std::string path = "users/member/s/" + id;
    connection->exec("INSERT INTO documents(path, collection, id, data, version, update_time) "
                     "VALUES ($1, 'users/member/s', $2, $3::jsonb, 1, now())",
                     {path, id, jsonCompactText(cloud::cloudMapToWire(c.data))});
    const auto stored = storedSizeForWatch(*connection, path);
    const auto nested = nestedEntriesForWatch(*connection, path);
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(nested.has_value());
    const auto decoded = decodedBytesOf(readDocumentForWatch(*connection, path).snapshot);
    const auto least = leastDecodedBytesOfMap(stored->fields) + leastDecodedBytesOfNested(*nested);
    EXPECT_LE(std::max(stored->bytes, least), decoded) << "stored " << stored->bytes << ", least " << least;
    EXPECT_GE(static_cast<double>(least), c.nearness * static_cast<double>(decoded)) << least << " of " << decoded;
  }
  EXPECT_FALSE(storedSizeForWatch(*connection, "users/member/s/missing").has_value());
  EXPECT_FALSE(nestedEntriesForWatch(*connection, "users/member/s/missing").has_value());
}

}  // namespace
}  // namespace quorvane::cloud_server
