/*
 * Drives the storage of remembered footage folders: bringing a remounted card back from its
 * bookmark, granting a folder through the picker, and searching granted folders for lost clips.
 * The host side is a script that records its calls, preferences live in memory, and time moves
 * when a test advances it. A test seeds preferences and script, calls storage(), which builds the
 * object on first use, and then compares results, recorded calls, stored registry and log. After
 * storage_ is reset, the next storage() call starts a new object over the same preferences and
 * script.
 */
#include "desktop/features/import/desktop_folder_volume_storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <filesystem>

#include "core/features/session_video/data/video_import_log_values.h"
#include "core/platform/json/json_value.h"
#include "tests/support/log_fields.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scripted_folder_access.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::ScriptedFolderAccess;

constexpr const char* kScope = "desktop.import.folder";

std::string b64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

class DesktopFolderVolumeStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path().toStdString());
    // The clock is also installed globally, and TearDown has to take it out again, or later tests
    // in the same process would run on this one's.
    Clock::install(clock_);
  }
  void TearDown() override { Clock::install(nullptr); }

  DesktopFolderVolumeStorage& storage() {
    if (!storage_) {
      DesktopFolderVolumeStorage::Options options;
      options.clock = clock_;
      // Reads plainPick_ when the panel is asked for, not when the storage is built, so a test may
      // set it later.
      options.plainPicker = [this]() -> QCoro::Task<std::optional<std::string>> { co_return std::optional<std::string>(plainPick_); };
      storage_ = std::make_unique<DesktopFolderVolumeStorage>(preferences_, access_, std::move(options));
    }
    return *storage_;
  }
  // Replaces the whole registry with pairs of folder and bookmark, in the order given, without
  // going through the storage. Bookmarks are passed as plain text and stored as base64, the form
  // the storage expects.
  void remember(std::vector<std::pair<std::string, std::string>> members) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [folder, bookmark] : members) json[folder] = b64(bookmark);
    preferences_->setString(DesktopFolderVolumeStorage::kBookmarksPreferenceKey, json.dump());
  }
  // Needs a stored registry, since the optional is dereferenced; tests that expect none ask
  // contains() instead.
  nlohmann::json registry() const {
    return nlohmann::json::parse(*preferences_->getString(DesktopFolderVolumeStorage::kBookmarksPreferenceKey));
  }
  // Every logged field text; none may hold a footage path in the clear.
  void expectNoPathInLogs() {
    for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
      if (!entry.fields) continue;
      for (const auto& [key, value] : *entry.fields) {
        if (const auto* text = value.asString()) {
          EXPECT_EQ(text->find(root_.string()), std::string::npos) << key;
        }
      }
    }
  }

  QTemporaryDir dir_;
  fs::path root_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  std::shared_ptr<InMemoryPreferencesStore> preferences_ = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<ScriptedFolderAccess> access_ = std::make_shared<ScriptedFolderAccess>();
  std::optional<std::string> plainPick_;
  // Declared last and so destroyed first: its plainPicker reads plainPick_ through this.
  std::unique_ptr<DesktopFolderVolumeStorage> storage_;
};

// The tag is pinned to a fixed value, so a change in how it is computed shows up here. Containment
// goes by whole path components: /a/bc begins with the characters of /a/b but lies outside it, and
// its suffix is empty. A trailing slash on the folder makes no difference.
TEST_F(DesktopFolderVolumeStorageTest, TagsArePathDigests) {
  EXPECT_EQ(session_video::footagePathTag("/Volumes/CARD"), "75312c87acde");
  EXPECT_TRUE(isWithinFolder("/a/b/c", "/a/b"));
  EXPECT_TRUE(isWithinFolder("/a/b/c", "/a/b/"));
  EXPECT_FALSE(isWithinFolder("/a/bc", "/a/b"));
  EXPECT_EQ(relativeSuffix("/a/b/c/d", "/a/b"), "c/d");
  EXPECT_EQ(relativeSuffix("/a/bc", "/a/b"), "");
}

// The bookmark would cover this clip, but a path that can be read as it stands is returned
// unchanged; the empty call list shows that the host was left alone.
TEST_F(DesktopFolderVolumeStorageTest, ReadableClipComesBackWithoutAskingTheHost) {
  const auto clip = root_ / "CARD/DCIM/GX010001.MP4";
  testing::writeFileText(clip, "clip");
  remember({{(root_ / "CARD").string(), "card"}});
  EXPECT_EQ(await(storage().resolveLinkedFilePath(clip.string())), clip.string());
  EXPECT_TRUE(access_->resolveCalls.empty());
}

// A card remembered at CARD that now mounts at "CARD 1": the clip is found at the same place below it, the
// registry keeps the bookmark under both folders and the last folder follows the card.
TEST_F(DesktopFolderVolumeStorageTest, RemountedCardIsFoundUnderItsNewName) {
  const auto card = root_ / "CARD";
  const auto moved = root_ / "CARD 1";
  testing::writeFileText(moved / "DCIM/100GOPRO/GX010001.MP4", "clip");
  // Both folders contain the clip's old path. The longer one, DCIM, is tried first and fails; CARD
  // then resolves to CARD 1, and the rest of the path, DCIM/100GOPRO/GX010001.MP4, is appended to
  // it.
  remember({{card.string(), "card"}, {(card / "DCIM").string(), "dcim"}});
  preferences_->setString(session_video::FolderVolumeStorage::kFolderPreferenceKey, card.string());
  access_->resolutions["card"] = {moved.string(), std::nullopt};
  access_->resolutions["dcim"] = {std::nullopt, "bookmark_resolution_failed"};

  const auto resolved = await(storage().resolveLinkedFilePath((card / "DCIM/100GOPRO/GX010001.MP4").string()));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, (moved / "DCIM/100GOPRO/GX010001.MP4").string());
  ASSERT_EQ(access_->resolveCalls.size(), 2u);
  EXPECT_EQ(access_->resolveCalls[0], std::make_pair(std::string("dcim"), true));  // the most specific first
  EXPECT_EQ(access_->resolveCalls[1], std::make_pair(std::string("card"), true));
  // The old key has to stay because a saved link may still name CARD; the new one serves paths
  // that name CARD 1.
  EXPECT_EQ(registry()[card.string()], b64("card"));
  EXPECT_EQ(registry()[moved.string()], b64("card"));
  EXPECT_EQ(logging_.recordsOf(kScope, "Restored access to linked external footage.").size(), 1u);

  const auto volume = await(storage().resolveGrantedVolume());
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->path, moved.string());
  EXPECT_EQ(preferences_->getString(session_video::FolderVolumeStorage::kFolderPreferenceKey), moved.string());
  EXPECT_EQ(access_->resolveCalls.size(), 2u) << "the card's grant is reused";
  // The folder that did not mount is looked for only on mounted volumes until Retry.
  const auto dcimCalls = [&] {
    std::vector<bool> mounts;
    for (const auto& [bookmark, mount] : access_->resolveCalls) {
      if (bookmark == "dcim") mounts.push_back(mount);
    }
    return mounts;
  };
  // gone.MP4 exists nowhere, so the search reaches dcim again; the flag is now false, because its
  // first attempt with mounting failed.
  await(storage().resolveLinkedFilePath((card / "DCIM/gone.MP4").string()));
  EXPECT_EQ(dcimCalls(), (std::vector<bool>{true, false}));
  storage().forgetFootageSearch();
  await(storage().resolveLinkedFilePath((card / "DCIM/gone.MP4").string()));
  EXPECT_EQ(dcimCalls(), (std::vector<bool>{true, false, true}));
  expectNoPathInLogs();
}

TEST_F(DesktopFolderVolumeStorageTest, ConcurrentResolvesShareOneHostCall) {
  const auto card = root_ / "CARD";
  const auto moved = root_ / "CARD 1";
  testing::writeFileText(moved / "a.MP4", "a");
  testing::writeFileText(moved / "b.MP4", "b");
  remember({{card.string(), "card"}});
  access_->resolutions["card"] = {moved.string(), std::nullopt};
  // The gate holds the host's answer back. Once the first call is recorded, draining the event
  // loop lets the second resolve get as far as it can while the first still waits. Completing the
  // gate earlier could test the reuse of a finished grant instead of the sharing of a pending one.
  access_->gate.emplace();
  auto first = storage().resolveLinkedFilePath((card / "a.MP4").string());
  auto second = storage().resolveLinkedFilePath((card / "b.MP4").string());
  ASSERT_TRUE(testing::runLoopUntil([&] { return !access_->resolveCalls.empty(); }));
  testing::drainEvents();
  access_->gate->complete();
  EXPECT_EQ(await(std::move(first)), (moved / "a.MP4").string());
  EXPECT_EQ(await(std::move(second)), (moved / "b.MP4").string());
  EXPECT_EQ(access_->resolveCalls.size(), 1u);
}

// A grant from before the drive was mounted again no longer reads: exactly one forced restore follows.
TEST_F(DesktopFolderVolumeStorageTest, StaleGrantIsRefreshedOnce) {
  const auto card = root_ / "CARD";
  const auto first = root_ / "first";
  const auto second = root_ / "second";
  testing::writeFileText(first / "a.MP4", "a");
  testing::writeFileText(second / "b.MP4", "b");
  remember({{card.string(), "card"}});
  access_->resolutions["card"] = {first.string(), std::nullopt};
  EXPECT_EQ(await(storage().resolveLinkedFilePath((card / "a.MP4").string())), (first / "a.MP4").string());
  // b.MP4 is not below the first folder, so the grant held for CARD counts as stale. The host is
  // asked again and now answers with the second folder: two calls in all, one for the initial
  // grant and one for the refresh.
  access_->resolutions["card"] = {second.string(), std::nullopt};
  EXPECT_EQ(await(storage().resolveLinkedFilePath((card / "b.MP4").string())), (second / "b.MP4").string());
  EXPECT_EQ(access_->resolveCalls.size(), 2u);
  EXPECT_EQ(logging_.recordsOf(kScope, "Refreshed access after an external drive remounted.").size(), 1u);
}

TEST_F(DesktopFolderVolumeStorageTest, OnlyRestoresOfASecondOrMoreAreSlow) {
  for (const int ms : {999, 1000}) {
    SCOPED_TRACE(ms);
    // A new storage holds no earlier result for this folder, so the host is asked in both rounds.
    storage_.reset();
    const auto before = logging_.recordsOf(kScope, "Restoring a remembered external-folder grant was slow.").size();
    remember({{(root_ / "CARD").string(), "card"}});
    access_->resolutions["card"] = {std::nullopt, std::nullopt};
    // Time passes inside the host call, so the measured duration is exactly ms and the limit can
    // be tested to the millisecond.
    access_->whileResolving = [this, ms] { clock_->advance(std::chrono::milliseconds(ms)); };
    await(storage().resolveLinkedFilePath((root_ / "CARD/x.MP4").string()));
    const auto slow = logging_.recordsOf(kScope, "Restoring a remembered external-folder grant was slow.");
    ASSERT_EQ(slow.size() - before, ms >= 1000 ? 1u : 0u);
    if (ms >= 1000) {
      EXPECT_EQ(testing::logFieldOf(slow.back(), "elapsedMs"), LogValue(std::int64_t{1000}));
      EXPECT_EQ(testing::logFieldOf(slow.back(), "outcome"), LogValue("none"));
    }
  }
}

TEST_F(DesktopFolderVolumeStorageTest, BookmarksThatDoNotDecodeAreNeverSent) {
  // The space and the exclamation mark are outside the base64 alphabet. Such an entry is passed
  // over and the clip stays unresolved, without an exception.
  preferences_->setString(DesktopFolderVolumeStorage::kBookmarksPreferenceKey,
                          nlohmann::json{{(root_ / "CARD").string(), "not base64!"}}.dump());
  EXPECT_EQ(await(storage().resolveLinkedFilePath((root_ / "CARD/x.MP4").string())), std::nullopt);
  EXPECT_TRUE(access_->resolveCalls.empty());
}

TEST_F(DesktopFolderVolumeStorageTest, GrantingRemembersTheFolderAndItsBookmark) {
  const auto card = root_ / "CARD";
  fs::create_directories(card);
  storage().folderPrompt = "Choose the card";
  int revisions = 0;
  storage().onGrantRevision([&](int) { ++revisions; });

  // Cancelling leaves everything as it was.
  EXPECT_EQ(await(storage().requestVolumeAccess()), std::nullopt);
  EXPECT_FALSE(preferences_->contains(DesktopFolderVolumeStorage::kBookmarksPreferenceKey));
  EXPECT_FALSE(preferences_->contains(session_video::FolderVolumeStorage::kFolderPreferenceKey));
  EXPECT_EQ(storage().grantRevision(), 0);

  // Granting the same folder twice raises the revision both times, and the listener hears of both,
  // but the folder and its bookmark are kept once.
  access_->pickedPath = card.string();
  for (int i = 0; i < 2; ++i) {
    const auto volume = await(storage().requestVolumeAccess());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->path, card.string());
    EXPECT_EQ(volume->label, "CARD");
  }
  EXPECT_EQ(access_->pickTitles.back(), "Choose the card");
  EXPECT_EQ(storage().grantRevision(), 2);
  EXPECT_EQ(revisions, 2);
  EXPECT_EQ(storage().recentFolders(), std::vector<std::string>{card.string()});
  EXPECT_EQ(registry(), (nlohmann::json{{card.string(), b64("picked:" + card.string())}}));
  EXPECT_EQ(preferences_->getString(session_video::FolderVolumeStorage::kFolderPreferenceKey), card.string());
}

TEST_F(DesktopFolderVolumeStorageTest, RegistryOfTheWrongShapeReadsEmptyAndIsReplaced) {
  const auto card = root_ / "CARD";
  fs::create_directories(card);
  // An array, text that does not parse, and an object whose value is no string. The last one names
  // /x, which contains the clip asked for, so its key alone would match. All three count as no
  // bookmarks, and the next grant writes a registry that holds the new folder alone.
  for (const std::string stored : {"[1,2]", "no json at all", "{\"/x\": 3}"}) {
    SCOPED_TRACE(stored);
    storage_.reset();
    preferences_->setString(DesktopFolderVolumeStorage::kBookmarksPreferenceKey, stored);
    EXPECT_EQ(await(storage().resolveLinkedFilePath("/x/clip.MP4")), std::nullopt);
    EXPECT_TRUE(access_->resolveCalls.empty());
    access_->pickedPath = card.string();
    ASSERT_TRUE(await(storage().requestVolumeAccess()));
    EXPECT_EQ(registry(), (nlohmann::json{{card.string(), b64("picked:" + card.string())}}));
  }
}

TEST_F(DesktopFolderVolumeStorageTest, PickerFailuresGrantNothingOrFallBackToThePlainPanel) {
  const auto card = root_ / "CARD";
  fs::create_directories(card);
  // plainPick_ is set already, so the empty result shows that a failed pick does not lead on to
  // the plain panel; that is kept for a host without a handler.
  access_->pickErrorCode = "folder_pick_failed";
  plainPick_ = card.string();
  EXPECT_EQ(await(storage().requestVolumeAccess()), std::nullopt);
  EXPECT_EQ(logging_.recordsOf(kScope, "The folder picker could not create a persistent grant.").size(), 1u);

  // A host without the channel: the plain panel, and no bookmark to remember.
  access_->pickErrorCode.reset();
  access_->noHandler = true;
  const auto volume = await(storage().requestVolumeAccess());
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->path, card.string());
  EXPECT_FALSE(preferences_->contains(DesktopFolderVolumeStorage::kBookmarksPreferenceKey));
  EXPECT_EQ(storage().grantRevision(), 1);
}

TEST_F(DesktopFolderVolumeStorageTest, FootageSearchIsReusedFor30Seconds) {
  const auto footage = root_ / "Footage";
  fs::create_directories(footage);
  access_->pickedPath = footage.string();
  ASSERT_TRUE(await(storage().requestVolumeAccess()));
  const LinkedFootageQuery query{"/gone/GX010001.MP4", "GX010001.MP4", 4};
  EXPECT_EQ(await(storage().relocateLinkedFiles({query})).notFound, 1);
  testing::writeFileText(footage / "Trip/GX010001.MP4", "clip");
  clock_->advance(std::chrono::seconds(10));
  EXPECT_EQ(await(storage().relocateLinkedFiles({query})).notFound, 1) << "the index of 10 s ago is reused";
  // 10 s and 21 s make 31 s, past the 30 s limit, so the folder is indexed anew and the clip
  // written after the first search is found.
  clock_->advance(std::chrono::seconds(21));
  const auto later = await(storage().relocateLinkedFiles({query}));
  ASSERT_EQ(later.relinks.size(), 1u);
  EXPECT_EQ(later.relinks.at(query.path), (footage / "Trip/GX010001.MP4").string());
  EXPECT_EQ(later.rootsSearched, 1);

  // Queries that cannot be matched search nothing.
  const auto unidentifiable = await(storage().relocateLinkedFiles({{"/gone/x.MP4", std::nullopt, 4}}));
  // The query has no file name to match by, so it is counted as unidentifiable and not one folder
  // is searched, although Footage is still granted.
  EXPECT_EQ(unidentifiable.rootsSearched, 0);
  EXPECT_EQ(unidentifiable.unidentifiable, 1);
  expectNoPathInLogs();
}

}  // namespace
}  // namespace quorvane::desktop
