/*
 * Checks how an account's own tracks are read from its cloud library document, and what happens
 * when the account, the document or a value in it is not usable. An embedded cloud in a temporary
 * home stands in for the service, so documents, access rules and failures are exercised without a
 * network. Sign-in is held twice: signedIn is what CloudCustomTracks asks for, while the embedded
 * cloud's uid is what its access rules check. loadedIds brings the two into line before it reads.
 */
#include "core/features/tracks/data/cloud_custom_tracks.h"

#include <gtest/gtest.h>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

using testing::await;

const char* kLine = R"({"latitude":47.2,"longitude":8.6,"bearingDegrees":90,"widthMetres":20})";

// The extra text is spliced in before the closing brace, so it must start with a comma and be
// valid JSON members.
std::string track(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":"Track )" + id + R"(","startFinishLine":)" + kLine + extra + "}";
}

class CloudCustomTracksTest : public ::testing::Test {
 protected:
  // Declared first so that the folder exists before the cloud opens inside it and outlives the
  // cloud when the fixture is torn down.
  testing::TempHome home;
  testing::ScopedAppLogging logging;
  std::shared_ptr<cloud::EmbeddedCloud> embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents = std::make_shared<cloud::EmbeddedDocumentStore>(embedded);
  std::optional<std::string> signedIn = "driver-a";
  // The account is looked up through the lambda on use, so a test switches accounts by assigning
  // signedIn, without building a new reader.
  CloudCustomTracks custom{std::make_shared<FirestoreCustomTrackCloudStore>(documents), [this] { return signedIn; }};

  // Writes as the library's owner, since the access rules go by the uid signed in to the embedded
  // cloud, and then puts the previous uid back. Callers can therefore prepare several accounts in
  // a row.
  void putLibrary(const std::string& uid, const std::string& json) {
    const auto previous = embedded->signedInUid();
    embedded->setSignedInUid(uid);
    const cloud::CloudValue value = cloud::cloudValueFromJson(Json::parse(json));
    await(documents->commit({cloud::CloudWrite::setDocument(FirestoreCustomTrackCloudStore::libraryPath(uid),
                                                            *value.asMap())}));
    embedded->setSignedInUid(previous);
  }
  std::vector<std::string> loadedIds() {
    embedded->setSignedInUid(signedIn);
    std::vector<std::string> ids;
    for (const auto& t : await(custom.loadTracks())) ids.push_back(t->id);
    return ids;
  }
  std::size_t records(std::string_view message) { return logging.recordsOf("desktop.custom_tracks", message).size(); }
  int reads() const { return embedded->callCount(cloud::kDocumentStoreClient, "get"); }
};

TEST_F(CloudCustomTracksTest, SignedOutReadsNothingAndSaysNothing) {
  // Clearing signedIn also signs the embedded cloud out in loadedIds. No read may be attempted,
  // and so no result is logged either.
  signedIn.reset();
  EXPECT_TRUE(loadedIds().empty());
  EXPECT_EQ(reads(), 0);
  EXPECT_EQ(records("Read account custom tracks."), 0u);
}

TEST_F(CloudCustomTracksTest, LibrariesThatCountAsAbsentOrEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> library;
  };
  // The case without a document must come first: nothing removes a library once a later case has
  // written it.
  const Case cases[] = {
      {"no document", std::nullopt},
      {"no updatedAt", R"({"tracks":[)" + track("a") + "]}"},
      {"unreadable updatedAt", R"({"updatedAt":"yesterday","tracks":[)" + track("a") + "]}"},
      {"tracks not a list", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":{"a":1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.library) putLibrary("driver-a", *c.library);
    const std::size_t before = records("Read account custom tracks.");
    EXPECT_TRUE(loadedIds().empty());
    const auto infos = logging.recordsOf("desktop.custom_tracks", "Read account custom tracks.");
    // Unlike the signed-out case, a signed-in account with nothing usable still logs one read,
    // with a count of 0.
    ASSERT_EQ(infos.size(), before + 1);
    EXPECT_EQ(*infos.back().fields->find("count"), LogValue(0));
  }
}

TEST_F(CloudCustomTracksTest, DecodesTracksAndLeavesOutTombstonedOnes) {
  // One library mixes good and bad entries. The text entry and the one with an empty id are
  // skipped by themselves; a line without a bearing is dropped but its track stays. A tombstone
  // removes its track even when dated years before updatedAt, while one whose time cannot be read
  // removes nothing.
  putLibrary("driver-a", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":[)" + track("kept") + "," +
                             track("gone") + R"(,"not an object",{"id":"","name":"x"},)" +
                             R"({"id":"lineless","name":"L","startFinishLine":{"latitude":1,"longitude":2,"widthMetres":9}},)" +
                             track("named", R"(,"layoutId":"full","layoutName":"Default Layout")") + "," +
                             track("odd-tombstone") +
                             R"(],"deleted":{"gone":"2020-01-01T00:00:00Z","odd-tombstone":"never"}})");
  embedded->setSignedInUid(signedIn);
  const auto tracks = await(custom.loadTracks());
  std::vector<std::string> ids;
  for (const auto& t : tracks) ids.push_back(t->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"kept", "lineless", "named", "odd-tombstone"}));
  EXPECT_TRUE(tracks[0]->startFinishLine);
  EXPECT_FALSE(tracks[1]->startFinishLine);
  EXPECT_EQ(tracks[2]->layoutId, "full");
  EXPECT_EQ(tracks[2]->layoutName, "Default Layout");
  // The layout name "Default Layout" does not make a custom track the default one.
  EXPECT_FALSE(tracks[2]->isDefault);
}

TEST_F(CloudCustomTracksTest, OneWronglyTypedValueEmptiesTheWholeList) {
  // Both values are present but of the wrong type. Such a value fails the whole read, so even the
  // good track is lost, in contrast to entries that are merely skipped.
  const char* cases[] = {R"(,"layoutId":5)", R"(,"layoutName":["x"])"};
  for (const char* extra : cases) {
    SCOPED_TRACE(extra);
    putLibrary("driver-a", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":[)" + track("good") + "," +
                               track("bad", extra) + "]}");
    // The log is shared by the cases, so the count is compared with the one taken just before.
    const std::size_t before = records("Could not read account custom tracks; matching the catalogue only.");
    EXPECT_TRUE(loadedIds().empty());
    EXPECT_EQ(records("Could not read account custom tracks; matching the catalogue only."), before + 1);
  }
  // The same holds for a wrong type nested deeper, here a number as the source of the start line.
  putLibrary("driver-a", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":[{"id":"s","name":"S","startFinishLine":)"
                         R"({"latitude":1,"longitude":2,"bearingDegrees":3,"widthMetres":9,"source":7}}]})");
  EXPECT_TRUE(loadedIds().empty());
}

TEST_F(CloudCustomTracksTest, EachAccountReadsOnlyItsOwnLibrary) {
  putLibrary("driver-a", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":[)" + track("a-track") + "]}");
  putLibrary("driver-b", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":[)" + track("b-track") + "]}");
  EXPECT_EQ(loadedIds(), std::vector<std::string>{"a-track"});
  signedIn = "driver-b";
  EXPECT_EQ(loadedIds(), std::vector<std::string>{"b-track"});

  // The store's access rules refuse another account's library outright.
  embedded->setSignedInUid("driver-a");
  FirestoreCustomTrackCloudStore store(documents);
  EXPECT_THROW(await(store.loadTracks("driver-b")), cloud::CloudException);
}

TEST_F(CloudCustomTracksTest, AFailedReadGivesAnEmptyListAndAWarning) {
  putLibrary("driver-a", R"({"updatedAt":"2026-05-01T10:00:00Z","tracks":[)" + track("a") + "]}");
  // The library exists and is readable, so the empty list below can only come from the injected
  // failure. loadTracks turns it into a warning and does not throw.
  embedded->failNext(cloud::kDocumentStoreClient, "get", cloud::cloud_code::unavailable);
  EXPECT_TRUE(loadedIds().empty());
  EXPECT_EQ(records("Could not read account custom tracks; matching the catalogue only."), 1u);
}

}  // namespace
}  // namespace quorvane
