/*
 * Runs the remote catalogue client against an embedded object store kept in a temporary home and
 * checks which status a fetch ends in. The fixture's publish writes the object at the path the
 * client reads, and fetch passes an optional tag from an earlier answer. The tests go through a
 * missing object, an unchanged or changed tag, the size bound and a storage failure.
 */
#include "core/features/tracks/data/object_storage_track_catalog_client.h"

#include <gtest/gtest.h>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

using testing::await;
using Status = RemoteTrackCatalogStatus;

class ObjectStorageTrackCatalogClientTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  std::shared_ptr<cloud::EmbeddedCloud> embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  std::shared_ptr<cloud::EmbeddedObjectStorage> publisher =
      std::make_shared<cloud::EmbeddedObjectStorage>(embedded, cloud::EmbeddedObjectStorage::Access::backend);
  // Members are built in declaration order, and this one takes publisher, which takes embedded,
  // which takes home's path, so reordering them would use a member before it is built.
  ObjectStorageTrackCatalogClient client{publisher};

  void publish(std::string text, std::map<std::string, std::string> metadata = {}) {
    await(publisher->put(std::string(kRemoteTrackCatalogPath), std::vector<std::uint8_t>(text.begin(), text.end()),
                         "application/json", std::move(metadata)));
  }
  RemoteTrackCatalogResult fetch(std::optional<std::string> tag = std::nullopt) { return await(client.fetch(tag)); }
};

// Nothing at the path is nothing published, not an error answer of a web server.
TEST_F(ObjectStorageTrackCatalogClientTest, AMissingObjectIsNothingPublished) {
  const auto result = fetch();
  EXPECT_EQ(result.status, Status::notPublished);
  EXPECT_FALSE(result.statusCode);
}

TEST_F(ObjectStorageTrackCatalogClientTest, TheObjectsTagDecidesWhetherItChanged) {
  publish(R"({"catalogVersion":41})", {{"etag", "\"41\""}});
  const auto first = fetch();
  ASSERT_EQ(first.status, Status::success);
  EXPECT_EQ(first.body, R"({"catalogVersion":41})");
  EXPECT_EQ(first.etag, "\"41\"");
  EXPECT_EQ(fetch("\"41\"").status, Status::notModified);
  // Tag 40 differs from the stored 41, so the body is sent again; the tags carry their quotes as
  // part of the value.
  EXPECT_EQ(fetch("\"40\"").status, Status::success);
}

TEST_F(ObjectStorageTrackCatalogClientTest, WithoutATagTheContentDigestStandsIn) {
  publish("{}");
  const auto first = fetch();
  ASSERT_EQ(first.status, Status::success);
  ASSERT_TRUE(first.etag);
  EXPECT_EQ(fetch(first.etag).status, Status::notModified);
  // One added space keeps the JSON equal in meaning but changes its bytes, which is enough to make
  // the earlier tag stale.
  publish("{ }");
  EXPECT_EQ(fetch(first.etag).status, Status::success);
}

TEST_F(ObjectStorageTrackCatalogClientTest, TheSizeBoundIsInclusive) {
  // Spaces are no catalogue, yet the fetch succeeds: the client checks the length here and leaves
  // parsing to others.
  publish(std::string(kTrackCatalogMaxBytes, ' '));
  EXPECT_EQ(fetch().status, Status::success);
  publish(std::string(kTrackCatalogMaxBytes + 1, ' '));
  EXPECT_EQ(fetch().status, Status::tooLarge);
}

TEST_F(ObjectStorageTrackCatalogClientTest, OtherStorageFailuresAreNetworkTrouble) {
  // With an object in place, the failed fetch cannot be confused with notPublished.
  publish("{}");
  embedded->failNext(cloud::kObjectStorageClient, "get", cloud::cloud_code::unavailable);
  EXPECT_EQ(fetch().status, Status::networkError);
}

}  // namespace
}  // namespace quorvane
