/*
 * Tests the store that keeps a session's video composition as one JSON file in the session's
 * folder. Loading is forgiving: a missing or unreadable file is an empty composition, and bad
 * entries are dropped while the good ones stay. Saving writes a fixed layout of keys, and saving
 * an empty composition removes the file. The store shares a gate with the code that deletes
 * sessions; once a deletion is recorded there, saves for that key are refused so that they cannot
 * bring the folder back.
 */
#include "core/features/session_video/data/file_session_video_composition_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "core/platform/storage/session_folder.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::readFileText;
using testing::writeFileText;

class FileSessionVideoCompositionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    session_.id = "session-1";
    session_.localKey = "k";
  }

  // The folder is named after the session's localKey "k", not after its id.
  fs::path compositionFile() const { return root_ / "sessions/k/video_composition.json"; }
  // Writes the file behind the store's back, so that load() meets texts which save() would not
  // produce.
  SessionVideoComposition loadText(const std::string& text) {
    writeFileText(compositionFile(), text);
    return await(store_.load(session_));
  }

  // Declaration order matters: store_ is initialised from dir_ and gate_, so both must come before
  // it.
  QTemporaryDir dir_;
  fs::path root_;
  SessionRecordingSummary session_;
  std::shared_ptr<SessionVideoOperationGate> gate_ = std::make_shared<SessionVideoOperationGate>();
  FileSessionVideoCompositionStore store_{fs::path(dir_.path().toStdString()), gate_};
};

TEST_F(FileSessionVideoCompositionStoreTest, WithoutAFileTheCompositionIsEmptyAndSavingItCreatesNothing) {
  EXPECT_TRUE(await(store_.load(session_)).isEmpty());
  // Not even the parent folder may appear, or merely opening a session without a composition would
  // leave traces.
  await(store_.save(session_, {}));
  EXPECT_FALSE(fs::exists(root_ / "sessions"));
}

TEST_F(FileSessionVideoCompositionStoreTest, ACompositionRoundTripsWithItsKeysInOrderAndItsLayoutUnchanged) {
  // The keys are not in alphabetical order and one value is null. A JSON type that sorts its keys,
  // or a save that drops nulls, would change the user's layout.
  const Json layout = Json::parse(R"({"schemaVersion": 1, "id": "mine", "widgets": [{"z": 1, "a": 2}], "b": null})");
  // Slot 4 has no clip group, which is written by leaving the key out instead of storing null. The
  // box starts at x = -0.1, so a position outside the frame is valid.
  const SessionVideoComposition composition{
      .layoutId = "track-day",
      .layoutOverride = layout,
      .backgroundClipGroupId = "g1",
      .slotAssignments = {{2, "g2"}, {4, std::nullopt}},
      .offClipGroupIds = {"g3"},
      .slotBoxes = {{.widgetIndex = 2, .x = -0.1, .y = 0.25, .width = 0.5, .height = 0.4}},
      .clipOrder = {"g1", "g2", "g3"}};
  await(store_.save(session_, composition));

  // Compared as exact text, so key order and indentation are covered too. The file's own
  // schemaVersion 3 is separate from the 1 inside the layout, which is passed through.
  EXPECT_EQ(readFileText(compositionFile()), R"({
  "schemaVersion": 3,
  "layoutId": "track-day",
  "layoutOverride": {
    "schemaVersion": 1,
    "id": "mine",
    "widgets": [
      {
        "z": 1,
        "a": 2
      }
    ],
    "b": null
  },
  "backgroundClipGroupId": "g1",
  "slots": [
    {
      "widgetIndex": 2,
      "clipGroupId": "g2"
    },
    {
      "widgetIndex": 4
    }
  ],
  "offClips": [
    "g3"
  ],
  "clipOrder": [
    "g1",
    "g2",
    "g3"
  ],
  "slotBoxes": [
    {
      "widgetIndex": 2,
      "x": -0.1,
      "y": 0.25,
      "width": 0.5,
      "height": 0.4
    }
  ]
})");
  EXPECT_EQ(await(store_.load(session_)), composition);

  // A composition without rows still writes the empty "slots"; empty lists are left out.
  await(store_.save(session_, {.layoutId = "x"}));
  EXPECT_EQ(Json::parse(readFileText(compositionFile())),
            Json::parse(R"({"schemaVersion": 3, "layoutId": "x", "slots": []})"));

  // Saving the empty composition removes the file and a leftover temporary file.
  writeFileText(root_ / "sessions/k/video_composition.json.tmp", "half");
  await(store_.save(session_, {}));
  EXPECT_FALSE(fs::exists(compositionFile()));
  EXPECT_FALSE(fs::exists(root_ / "sessions/k/video_composition.json.tmp"));
}

TEST_F(FileSessionVideoCompositionStoreTest, MalformedEntriesAreDroppedOneByOne) {
  // The text has no schemaVersion of its own and is still read.
  const auto composition = loadText(R"({
    "layoutOverride": {"schemaVersion": 2, "id": "x", "widgets": []},
    "backgroundClipGroupId": 7,
    "slots": [{"widgetIndex": "2"}, {"widgetIndex": 2.5, "clipGroupId": "g"}, {"clipGroupId": "lost"}, 3,
              {"widgetIndex": 1, "clipGroupId": 5}],
    "offClips": ["a", 1, null, "b"],
    "clipOrder": "not a list",
    "slotBoxes": [{"widgetIndex": 1, "x": -0.1, "y": "0.5", "width": 0.3, "height": 0.2},
                  {"widgetIndex": 2, "x": 0, "y": 0, "width": 0, "height": 0.2},
                  {"widgetIndex": 3, "x": 0, "y": 0, "width": 0.2, "height": -1},
                  {"widgetIndex": 4, "x": "wide", "y": 0, "width": 0.2, "height": 0.2}],
    "unknown": true})");
  EXPECT_EQ(composition.layoutOverride, std::nullopt);
  EXPECT_EQ(composition.backgroundClipGroupId, std::nullopt);
  // The text "2" is read as 2, and 2.5 is rounded to 3. A slot without an index and the bare
  // number are dropped, while a clip group of the wrong type empties its slot but keeps the row.
  EXPECT_EQ(composition.slotAssignments,
            (std::vector<SessionVideoSlotAssignment>{{2, std::nullopt}, {3, "g"}, {1, std::nullopt}}));
  EXPECT_EQ(composition.offClipGroupIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(composition.clipOrder.empty());
  // Only box 1 is left: "0.5" is read as a number and a negative position is allowed. Width 0 and
  // height -1 are refused because a box needs a positive size, and "wide" is no number.
  EXPECT_EQ(composition.slotBoxes,
            (std::vector<SessionVideoSlotBox>{{.widgetIndex = 1, .x = -0.1, .y = 0.5, .width = 0.3, .height = 0.2}}));

  // Broken JSON and valid JSON that is not an object end the same way, without an exception.
  for (const char* unreadable : {"{broken", "[1, 2]", "\"text\""}) {
    EXPECT_TRUE(loadText(unreadable).isEmpty()) << unreadable;
  }
}

TEST_F(FileSessionVideoCompositionStoreTest, TheLegacyAutomaticPinIsReadAsNoPinAndNeverWritten) {
  struct Case {
    const char* text;
    std::vector<std::string> clipOrder;
    std::optional<std::string> background;
  };
  // An automatic pin is cleared and its clip becomes the first of the order, but only if no order
  // is stored; otherwise ["B"] stands and "A" is dropped. Only the boolean true counts, so the
  // text "true" leaves an ordinary pin on "A".
  const Case cases[] = {
      {R"({"backgroundClipGroupId": "A", "backgroundPinIsAutomatic": true})", {"A"}, std::nullopt},
      {R"({"backgroundClipGroupId": "A", "backgroundPinIsAutomatic": true, "clipOrder": ["B"]})", {"B"}, std::nullopt},
      {R"({"backgroundClipGroupId": "A", "backgroundPinIsAutomatic": "true"})", {}, "A"},
      {R"({"backgroundClipGroupId": "A", "backgroundPinIsAutomatic": false})", {}, "A"},
  };
  for (const auto& c : cases) {
    const auto composition = loadText(c.text);
    EXPECT_EQ(composition.clipOrder, c.clipOrder) << c.text;
    EXPECT_EQ(composition.backgroundClipGroupId, c.background) << c.text;
    // The flag is in every text just loaded, so its absence afterwards shows that the save rewrote
    // the file.
    await(store_.save(session_, composition));
    EXPECT_EQ(readFileText(compositionFile()).find("backgroundPinIsAutomatic"), std::string::npos) << c.text;
  }
}

TEST_F(FileSessionVideoCompositionStoreTest, KeysNameTheirOwnFolderOrFail) {
  // A space is used in the folder name as it is. A slash would lead into a nested folder, so
  // load() and save() both refuse it.
  session_.localKey = "my session";
  await(store_.save(session_, {.layoutId = "x"}));
  EXPECT_TRUE(fs::exists(root_ / "sessions/my session/video_composition.json"));

  session_.localKey = "a/b";
  EXPECT_THROW(await(store_.save(session_, {.layoutId = "x"})), InvalidSessionStorageKey);
  EXPECT_THROW(await(store_.load(session_)), InvalidSessionStorageKey);
}

TEST_F(FileSessionVideoCompositionStoreTest, OnceItsGateRecordedADeletionEverySaveForTheKeyIsRefused) {
  testing::ScopedAppLogging logging;
  await(store_.save(session_, {.layoutId = "before"}));
  // The gate is told the localKey, the same key that names the folder; the session id would not
  // match.
  gate_->invalidateMutationTokens("k");

  // Trying twice shows that the refusal does not wear off. The empty save is refused as well,
  // since it would delete the file, so "before" can still be loaded. Two rounds of two saves give
  // the four log records.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(await(store_.save(session_, {.layoutId = "after"})), SessionVideoDeletionPending);
    EXPECT_THROW(await(store_.save(session_, {})), SessionVideoDeletionPending);
  }
  EXPECT_EQ(await(store_.load(session_)).layoutId, "before");
  EXPECT_EQ(logging.recordsOf("session_video_composition_store",
                              "Video composition write rejected while deletion is pending or stale.")
                .size(),
            4u);
  // Other sessions are unaffected.
  session_.localKey = "other";
  await(store_.save(session_, {.layoutId = "fine"}));
}

}  // namespace
}  // namespace quorvane::session_video
