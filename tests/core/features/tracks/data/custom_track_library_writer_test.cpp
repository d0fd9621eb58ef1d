/*
 * Checks the path by which custom tracks enter an account's library: readCustomTrackInput parses
 * and validates text, and CustomTrackLibraryWriter then adds, removes and lists tracks in the
 * cloud document. Input errors must name the exact field, since the message is what tells the user
 * where to look. The writer tests use an embedded cloud in a temporary home, signed in as one
 * account, so that its access rules also apply to writes.
 */
#include "core/features/tracks/data/custom_track_library_writer.h"

#include <gtest/gtest.h>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/tracks/data/cloud_custom_tracks.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

using testing::await;

std::string trackText(const std::string& id, const std::string& name = "Ring") {
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","startFinishLine":{"latitude":47.2,"longitude":8.6,"bearingDegrees":90,"widthMetres":20}})";
}

TEST(CustomTrackInputTest, RefusesTracksTheImportCouldNotUseNamingTheField) {
  struct Case {
    std::string text;
    const char* message;  // none: accepted
  };
  // A single object and a list are both accepted. Messages start with "track" for a single object
  // and with "tracks[i]" for an entry of a list, counted from 0, so the 5 after one good track is
  // tracks[1]. Segments are named by their id. One bad entry refuses the whole input.
  const std::vector<Case> cases{
      {trackText("a"), nullptr},
      {"[" + trackText("a") + "," + trackText("b") + "]", nullptr},
      {"[]", "tracks: the file holds no custom track"},
      {"[" + trackText("a") + ", 5]", "tracks[1]: a custom track must be a JSON object"},
      {trackText(""), "track.id: a non-empty text is required"},
      {R"({"id":"a","name":"A","startFinishLine":{"latitude":47,"longitude":8,"bearingDegrees":0,"widthMetres":0}})",
       "track.startFinishLine.widthMetres: the width must be above 0"},
      {R"({"id":"a","name":"A","startFinishLine":{"latitude":47,"longitude":-181,"bearingDegrees":0,"widthMetres":9}})",
       "track.startFinishLine.longitude: -181 is outside -180 to 180"},
      {R"({"id":"a","name":"A","startFinishLine":{"latitude":47,"longitude":8,"bearingDegrees":0,"widthMetres":9},)"
       R"("segments":[{"id":"s1","sectorIndex":1,"splitLine":{"latitude":91,"longitude":8,"bearingDegrees":0}}]})",
       "track.segments[\"s1\"].splitLine.latitude: 91 is outside -90 to 90"},
      {std::string(20, '[') + std::string(20, ']'), "the file is not JSON (or nests too deeply)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const auto tracks = readCustomTrackInput(c.text);
      // Reached when the input was accepted, so a case that expects a message fails here.
      EXPECT_EQ(c.message, nullptr);
    } catch (const CustomTrackInputError& error) {
      // Must stop the test on null, because the next line builds a string from the message.
      ASSERT_NE(c.message, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

class CustomTrackLibraryWriterTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the cloud is already open although it is
  // declared further down.
  CustomTrackLibraryWriterTest() { embedded->setSignedInUid("driver-a"); }

  std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    // Pairs id with name, so that a replaced track can be told from the one it replaced.
    for (const auto& track : await(writer.list())) ids.push_back(track->id + ":" + track->name);
    return ids;
  }

  testing::TempHome home;
  std::shared_ptr<cloud::EmbeddedCloud> embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents = std::make_shared<cloud::EmbeddedDocumentStore>(embedded);
  // The writer is tied to one uid when it is built. It does not follow the cloud's sign-in, which
  // is what lets a later test set the two against each other.
  CustomTrackLibraryWriter writer{documents, "driver-a"};
};

TEST_F(CustomTrackLibraryWriterTest, ReplacesByIdBringsBackDeletedTracksAndKeepsOtherFields) {
  const std::string path = FirestoreCustomTrackCloudStore::libraryPath("driver-a");
  // The document starts with an unrelated field and no track list, so the first add has to create
  // the list without overwriting the document.
  await(documents->set(path, {{"note", "kept"}}));
  await(writer.add(readCustomTrackInput("[" + trackText("a") + "," + trackText("b") + "]")));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"a:Ring", "b:Ring"}));

  // Removing tells whether there was a track to remove, so the second call gives false and is not
  // an error.
  EXPECT_TRUE(await(writer.remove("a")));
  EXPECT_FALSE(await(writer.remove("a")));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"b:Ring"}));

  // Adding a removed id brings it back, and adding an existing id replaces that track instead of
  // creating a second one. The listing has a ahead of b although a was added back later.
  await(writer.add(readCustomTrackInput(trackText("a", "Ring again"))));
  await(writer.add(readCustomTrackInput(trackText("b", "Ring renamed"))));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"a:Ring again", "b:Ring renamed"}));
  const auto stored = await(documents->get(path));
  EXPECT_EQ(*stored.data.find("note"), cloud::CloudValue("kept"));
  // Bringing a track back must also clear its tombstone; the account's reader leaves out tracks
  // that still have one. The map itself stays, empty.
  EXPECT_TRUE(stored.data.find("deleted")->asMap()->empty());
}

TEST_F(CustomTrackLibraryWriterTest, AnotherAccountsLibraryIsRefusedByTheAccessRules) {
  // The cloud is still signed in as driver-a, so this writer's uid and the session disagree.
  CustomTrackLibraryWriter other{documents, "driver-b"};
  try {
    await(other.add(readCustomTrackInput(trackText("a"))));
    FAIL() << "wrote another account's library";
  } catch (const cloud::CloudException& error) {
    // The code is checked too, so that another cloud failure, such as an unavailable service, does
    // not pass for a refusal.
    EXPECT_EQ(error.code(), cloud::cloud_code::permissionDenied);
  }
}

}  // namespace
}  // namespace quorvane
