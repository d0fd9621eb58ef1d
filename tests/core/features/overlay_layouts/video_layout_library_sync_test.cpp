// The layout library mirrored to the account: two machines (each its own preferences and connection to one
// embedded cloud) on one virtual clock, and the push merge's rules on their own.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/overlay_layouts/data/syncing_video_layout_repository.h"
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/data/video_layout_library_sync_merge.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/cloud_device.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::overlay_layouts {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using Repo = SyncingVideoLayoutRepository;

// The LL suffix makes the whole product 64-bit; in plain int arithmetic 86,400,000,000 would
// overflow.
constexpr std::int64_t kDayMicros = 24LL * 3600 * 1000 * 1000;

// Each preset is a copy of the built-in default with its own id, name and time, so it brings the
// default's widgets along. The test that removes a widget relies on that list not being empty.
SessionVideoLayoutDocumentPtr presetNamed(const std::string& id, const std::string& name, std::int64_t updatedAt = 1) {
  return builtInDefaultVideoOverlayLayout()->copyWith({.id = id, .name = name, .updatedAt = updatedAt});
}

// Only the presets and the time are set; the layout selections stay as a new library has them. A
// test that needs a selection adds it with copyWith.
SessionVideoLayoutLibraryPtr libraryOf(std::vector<SessionVideoLayoutDocumentPtr> presets, std::int64_t updatedAt = 1) {
  auto library = std::make_shared<SessionVideoLayoutLibrary>();
  library->presets = std::move(presets);
  library->updatedAt = updatedAt;
  return library;
}

// Names come out in preset order, so comparing the result with a list checks the order of the
// presets as well as which ones are there.
std::vector<std::string> namesOf(const SessionVideoLayoutLibrary& library) {
  std::vector<std::string> names;
  for (const auto& preset : library.presets) names.push_back(preset->name);
  return names;
}

// One machine of the member: its preferences, its connection to the shared cloud folder, its sign-in.
struct Machine : quorvane::testing::CloudDevice {
  // Null until start() runs, and the helpers below dereference it unchecked. The gap lets a test
  // seed preferences or the cloud document before the repository first sees them.
  std::shared_ptr<Repo> repository;

  using CloudDevice::CloudDevice;
  // Builds the repository over whatever this machine's preferences already hold, so a second call
  // on the same machine acts like restarting the application. The library store and the
  // repository's own bookkeeping share one preferences object.
  void start() {
    repository = Repo::create(auth, FirestoreVideoLayoutCloudStore::create(documents),
                              std::make_shared<SharedPreferencesVideoLayoutStore>(preferences), preferences);
    settle();
  }
  // Lets every queued step and requested pass run to its end.
  void settle() {
    // Events are drained before isSyncing() is polled, because a pass that is only queued may not
    // count as syncing yet. The rounds repeat since one finished pass can lead to another. Nothing
    // here advances the virtual clock, so a retry waiting for a later time stays pending.
    for (int round = 0; round < 4; ++round) {
      quorvane::testing::drainEvents();
      quorvane::testing::runLoopUntil([&] { return !repository->isSyncing(); });
    }
  }
  // The cloud connection gets the uid before the sign-in is announced, so a pass set off by the
  // announcement already reads and writes as the new user.
  void signIn(const std::string& uid) {
    cloud->setSignedInUid(uid);
    auth->signIn(uid);
    settle();
  }
  void signOut() {
    auth->signOutNow();
    settle();
  }
  SessionVideoLayoutLibraryPtr library() { return await(repository->loadLibrary()); }
  // Returns after the push requested by the save has had its chance to run. With the network
  // disabled the library is still stored locally and a retry is left pending.
  void save(SessionVideoLayoutLibraryPtr library) {
    await(repository->saveLibrary(std::move(library)));
    settle();
  }
  void sync() {
    await(repository->synchronize());
    settle();
  }
  // The library with one preset replaced.
  void edit(const std::string& id, const std::function<SessionVideoLayoutDocumentPtr(const SessionVideoLayoutDocument&)>& change) {
    // The change is made on a copy of the preset list, and the result goes through save(), so the
    // repository sees it as an ordinary user edit. Positions are kept, and an id that matches
    // nothing saves the same presets again.
    auto current = library();
    auto presets = current->presets;
    for (auto& preset : presets) {
      if (preset->id == id) preset = change(*preset);
    }
    save(current->copyWith({.presets = std::move(presets)}));
  }
};

// Gives the tests one temporary cloud folder, one virtual clock and one log capture, shared by the
// machines they create. Because the log is shared, a count of records covers both machines and
// adds up over the whole test.
class VideoLayoutLibrarySyncTest : public ::testing::Test {
 protected:
  // Installed before a test creates its first machine, so that repositories take their times from
  // this clock from the start.
  void SetUp() override { Clock::install(clock); }
  void TearDown() override {
    // The machines are destroyed while the virtual clock is still installed, so that nothing they
    // do on the way out runs on another one.
    machines.clear();
    Clock::install(nullptr);
  }

  // The returned reference stays valid when a later call makes the vector grow, because the vector
  // moves only the owning pointers and not the machines. Passing std::nullopt gives a machine that
  // starts signed out.
  Machine& machine(std::optional<std::string> uid = "u1") {
    machines.push_back(std::make_unique<Machine>(folder(), clock, std::move(uid)));
    machines.back()->start();
    return *machines.back();
  }
  // The path is the same for each machine, which is how their separate connections reach the same
  // documents.
  std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()) / "cloud"; }
  // Reads through a store of its own and bypasses the machine's repository, so the result shows
  // what has reached the cloud and not the local library. The read uses that machine's connection
  // and signed-in user.
  std::optional<CloudVideoLayoutLibrarySnapshot> cloudCopy(Machine& m, const std::string& uid = "u1") {
    return await(FirestoreVideoLayoutCloudStore(m.documents).loadLibrary(uid));
  }
  // Returns the document undecoded, for tests that ask whether it exists at all or whether it
  // still holds keys this build has no field for.
  cloud::DocumentSnapshot cloudDocument(Machine& m, const std::string& uid = "u1") {
    return await(m.documents->get(FirestoreVideoLayoutCloudStore::documentPath(uid)));
  }
  int records(std::string_view message) {
    return static_cast<int>(logging.recordsOf("video_layout_sync", message).size());
  }

  // Declared ahead of the machines, so the folder is removed only after they are gone; members are
  // destroyed in reverse order.
  QTemporaryDir dir;
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::vector<std::unique_ptr<Machine>> machines;
};

// The two edits touch different fields of one preset, and the second machine pushes without having
// pulled the first edit. Taking either copy of the preset whole would lose the name or the widget
// change, so the merge has to work field by field.
TEST_F(VideoLayoutLibrarySyncTest, ARenameOnOneMachineAndAWidgetEditOnTheOtherBothSurvive) {
  Machine& m1 = machine();
  Machine& m2 = machine();
  m1.save(libraryOf({presetNamed("p", "Track day")}));
  clock->advance(1s);
  m2.sync();
  ASSERT_EQ(namesOf(*m2.library()), std::vector<std::string>{"Track day"});

  clock->advance(1s);
  m1.edit("p", [](const auto& p) { return p.copyWith({.name = std::string("Renamed")}); });
  clock->advance(1s);
  const auto fewerWidgets = [](const SessionVideoLayoutDocument& p) {
    auto widgets = p.widgets;
    widgets.pop_back();
    return p.copyWith({.widgets = std::move(widgets)});
  };
  // Taken before the edit, because afterwards the library already has the shorter list. With 5
  // widgets, for example, both machines must end with 4.
  const std::size_t editedWidgetCount = m2.library()->presets[0]->widgets.size() - 1;
  m2.edit("p", fewerWidgets);  // pushes, merged with the rename already in the cloud
  clock->advance(1s);
  m1.sync();  // pulls

  for (Machine* m : {&m1, &m2}) {
    const auto library = m->library();
    ASSERT_EQ(library->presets.size(), 1u);
    EXPECT_EQ(library->presets[0]->name, "Renamed");
    EXPECT_EQ(library->presets[0]->widgets.size(), editedWidgetCount);
  }
  EXPECT_EQ(cloudCopy(m1)->library->presets[0]->name, "Renamed");
  // One record for both machines together: the second machine's push logs it, and the first
  // machine's closing pull adds none.
  EXPECT_EQ(logging.recordsOf("video_layout_sync", "Kept changes from another device in an edited item").size(), 1u);
}

// Two presets get the same deletion but differ in one point: only one of them has a local change
// not yet pushed. That change outweighs the deletion, while the other preset follows it.
TEST_F(VideoLayoutLibrarySyncTest, AnEditMadeOfflineBringsBackAPresetDeletedElsewhereAndAnUntouchedOneStaysDeleted) {
  Machine& m1 = machine();
  Machine& m2 = machine();
  m1.save(libraryOf({presetNamed("edited", "Edited"), presetNamed("untouched", "Untouched")}));
  clock->advance(1s);
  m2.sync();

  // The network goes off before the edit, so the change is stored locally while its push cannot
  // complete. The pending retry checked below shows that it is still waiting.
  await(m2.documents->disableNetwork());
  clock->advance(1s);
  m2.edit("edited", [](const auto& p) { return p.copyWith({.mainCameraMirrorImage = true}); });
  EXPECT_TRUE(m2.repository->isRetryPending());

  clock->advance(1s);
  // Deletion has no call of its own: presets missing from the saved library count as deleted, and
  // each leaves a tombstone in the cloud copy. Two presets are missing here, hence two tombstones.
  m1.save(libraryOf({}));  // deletes both
  EXPECT_EQ(cloudCopy(m1)->tombstones.size(), 2u);

  await(m2.documents->enableNetwork());
  clock->advance(1s);
  m2.sync();
  clock->advance(1s);
  m1.sync();

  for (Machine* m : {&m1, &m2}) EXPECT_EQ(namesOf(*m->library()), std::vector<std::string>{"Edited"});
  const auto cloud = cloudCopy(m1);
  // The revived preset must lose its tombstone, or the cloud copy would list it as present and
  // deleted at once. The other tombstone stays so that further machines still learn of that
  // deletion.
  EXPECT_FALSE(cloud->tombstones.contains("edited"));
  EXPECT_TRUE(cloud->tombstones.contains("untouched"));
  // Checks that the edited version came back, and not the preset as it was before it was deleted.
  EXPECT_TRUE(m1.library()->presets[0]->mainCameraMirrorImage);
}

// The cloud is already full when the second machine adds two presets. The merge comes to 20 + 2 =
// 22, the cap leaves 20 - 20 = 0 places, and so both additions are left out of the push.
TEST_F(VideoLayoutLibrarySyncTest, APushNeverGrowsTheCloudCopyBeyondTwentyPresets) {
  Machine& m1 = machine();
  Machine& m2 = machine();
  std::vector<SessionVideoLayoutDocumentPtr> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(presetNamed("c" + std::to_string(i), "Cloud " + std::to_string(i)));
  m1.save(libraryOf(twenty));
  clock->advance(1s);
  m2.sync();
  ASSERT_EQ(m2.library()->presets.size(), 20u);

  clock->advance(1s);
  auto local = m2.library()->presets;
  local.push_back(presetNamed("l1", "Local 1"));
  local.push_back(presetNamed("l2", "Local 2"));
  m2.save(m2.library()->copyWith({.presets = local}));

  EXPECT_EQ(cloudCopy(m1)->library->presets.size(), 20u);
  EXPECT_FALSE(cloudCopy(m1)->library->presetById("l1"));
  EXPECT_EQ(m2.library()->presets.size(), 22u);  // the additions stay on this machine
  // The numbers in the message follow from the setup: 22 presets after merging, 20 of them from
  // the cloud, cap 20. A single warning also shows that the passes run by settle() do not repeat
  // the attempt.
  const auto warnings = logging.recordsOf(
      "video_layout_sync",
      "Merged layout library exceeds the cloud cap; dropped local additions that do not fit — cloud presets are never "
      "dropped (merged=22 cloudOrigin=20 cap=20)");
  EXPECT_EQ(warnings.size(), 1u);
  // They are no longer dirty: the next pass has nothing to push.
  EXPECT_FALSE(m2.preferences->contains(Repo::kMutationLogKey));
}

// The raw document is checked because a missing document and one with an empty preset list are
// different results here: a pass with nothing to store must not create one.
TEST_F(VideoLayoutLibrarySyncTest, AnEmptyLibraryWithoutACloudCopyWritesNothing) {
  Machine& m1 = machine();
  m1.sync();
  EXPECT_FALSE(cloudDocument(m1).exists);
  EXPECT_EQ(m1.library()->presets.size(), 0u);
}

TEST_F(VideoLayoutLibrarySyncTest, SigningOutEmptiesTheLibraryAndSigningInAgainRestoresItFromTheCloud) {
  Machine& m1 = machine();
  m1.save(libraryOf({presetNamed("p", "Mine")}));
  std::vector<SessionVideoLayoutLibraryPtr> announced;
  // The callback writes into announced, which is declared first and so is destroyed after watch.
  auto watch = m1.repository->watchLibrary([&](const auto& library) { announced.push_back(library); });

  // The preset was pushed by the save above, so clearing the local copy loses nothing. Watchers
  // must be told of the empty library too, and the stored user id goes, leaving the preferences
  // tied to no account.
  m1.signOut();
  EXPECT_EQ(records("Local layout library reset for account switch or sign-out."), 1);
  EXPECT_TRUE(m1.library()->presets.empty());
  ASSERT_FALSE(announced.empty());
  EXPECT_TRUE(announced.back()->presets.empty());
  EXPECT_FALSE(m1.preferences->contains(Repo::kUserIdKey));

  clock->advance(1s);
  m1.signIn("u1");
  EXPECT_EQ(namesOf(*m1.library()), std::vector<std::string>{"Mine"});
  EXPECT_EQ(namesOf(*announced.back()), std::vector<std::string>{"Mine"});
}

TEST_F(VideoLayoutLibrarySyncTest, AnotherAccountNeverSeesOrReceivesTheFirstAccountsLayouts) {
  Machine& m1 = machine();
  // Saving offline leaves the preset unpushed. The network returns before the account changes, so
  // a wrongly forwarded change could reach the cloud and the checks below would notice it.
  await(m1.documents->disableNetwork());
  m1.save(libraryOf({presetNamed("p", "Unpushed")}));
  await(m1.documents->enableNetwork());

  m1.signIn("u2");
  EXPECT_TRUE(m1.library()->presets.empty());
  EXPECT_EQ(logging.recordsOf("video_layout_sync", "Dropped unpushed layout changes of the previous account.").size(), 1u);
  m1.save(libraryOf({presetNamed("q", "Second account")}));
  EXPECT_EQ(namesOf(*cloudCopy(m1, "u2")->library), std::vector<std::string>{"Second account"});
  m1.cloud->setSignedInUid("u1");  // only the account itself may read its document
  EXPECT_FALSE(cloudDocument(m1, "u1").exists);
}

// The second machine has never belonged to an account, so its work is merged into the first one
// that signs in. This differs from switching accounts, where the previous account's unpushed
// changes are dropped.
TEST_F(VideoLayoutLibrarySyncTest, WorkDoneSignedOutJoinsTheAccountAtTheFirstSignIn) {
  Machine& m1 = machine();
  m1.save(libraryOf({presetNamed("cloud", "From the cloud")}));
  Machine& m2 = machine(std::nullopt);
  auto offline = libraryOf({presetNamed("offline", "Made signed out")});
  m2.save(offline->copyWith({.landscapeLayoutId = std::string("offline")}));
  // Asks for at least one record, because how many passes were requested and skipped while signed
  // out does not matter here.
  EXPECT_GE(logging.recordsOf("video_layout_sync", "Sync skipped: no authenticated user.").size(), 1u);

  clock->advance(1s);
  m2.signIn("u1");
  // Cloud presets come first and local additions follow. The first machine set no landscape
  // selection, so the one found in the cloud below can only come from the second.
  EXPECT_EQ(namesOf(*m2.library()), (std::vector<std::string>{"From the cloud", "Made signed out"}));
  const auto cloud = cloudCopy(m1);
  EXPECT_EQ(namesOf(*cloud->library), (std::vector<std::string>{"From the cloud", "Made signed out"}));
  EXPECT_EQ(cloud->library->landscapeLayoutId, "offline");
}

TEST_F(VideoLayoutLibrarySyncTest, TheLegacyPendingFlagBecomesDirtyDefaultsOnce) {
  // Built directly and not through machine(), which would start the repository before the old
  // preferences are in place.
  auto m = std::make_unique<Machine>(folder(), clock, "u1");
  m->preferences->setBool(Repo::kLegacyPendingKey, true);
  m->preferences->setInt(Repo::kLocalUpdatedAtKey, 1'600'000'000'000);
  // Matches the signed-in user, so the start is not taken for an account switch, which would
  // discard the pending work.
  m->preferences->setString(Repo::kUserIdKey, "u1");
  await(m->documents->disableNetwork());  // keep the log for inspection
  m->start();
  const std::string found =
      "Found an unsynced layout edit from a build without scalar dirty tracking; recorded its selections as dirty "
      "rather than losing them.";
  EXPECT_EQ(records(found), 1);
  // Read straight from preferences through a second store, which shows that the dirty fields were
  // persisted and do not live only in the running repository.
  const auto log = sync::SyncMutationLogStore(m->preferences, std::string(Repo::kMutationLogKey)).load();
  EXPECT_EQ(log->fields(), (std::vector<std::string>{"landscapeLayoutId", "portraitLayoutId"}));
  EXPECT_EQ(m->preferences->getInt(Repo::kScalarTrackingKey), 1);
  EXPECT_FALSE(m->preferences->contains(Repo::kLegacyPendingKey));

  m->preferences->setBool(Repo::kLegacyPendingKey, true);  // an older build ran again
  // The old repository is released first; start() alone would create the new one while the old one
  // still existed on the same preferences. The flag is set again but the tracking marker is
  // already 1, so the count of conversions stays at one.
  m->repository.reset();
  m->start();
  EXPECT_EQ(records(found), 1);
  machines.push_back(std::move(m));
}

TEST_F(VideoLayoutLibrarySyncTest, ADocumentOfANewerSchemaIsNeverRewrittenAndThePassBacksOffForLong) {
  auto m = std::make_unique<Machine>(folder(), clock, "u1");
  const std::string path = FirestoreVideoLayoutCloudStore::documentPath("u1");
  // Written before the repository starts and without a preset list, so a presets key found at the
  // end could only come from a push that should have been refused.
  await(m->documents->set(path, {{"schemaVersion", 3}, {"updatedAt", cloud::CloudTimestamp{1}}, {"shape", "new"}}));
  m->start();
  m->save(libraryOf({presetNamed("p", "Local")}));
  const std::string refusal =
      "Cloud document declares a newer schema than this build understands; refusing to rewrite it. Update the app to "
      "push this change.";
  EXPECT_EQ(records(refusal), 1);
  EXPECT_TRUE(m->repository->isRetryPending());
  // The two steps enclose the retry delay: after 29 seconds nothing new has been tried, and after
  // 29 + 2 = 31 seconds the second refusal is logged.
  clock->advance(29s);
  m->settle();
  EXPECT_EQ(records(refusal), 1);
  clock->advance(2s);
  m->settle();
  EXPECT_EQ(records(refusal), 2);
  const auto stored = cloudDocument(*m);
  EXPECT_EQ(*stored.data.find("schemaVersion"), cloud::CloudValue(3));
  EXPECT_FALSE(stored.data.contains("presets"));
  machines.push_back(std::move(m));
}

TEST_F(VideoLayoutLibrarySyncTest, FieldsOfANewerBuildSurviveARewrite) {
  auto m = std::make_unique<Machine>(folder(), clock, "u1");
  Json preset = encodeVideoLayoutDocument(*presetNamed("p", "Stored"));
  // This key stands for data written by a newer build. The surviving preset must carry it through
  // the rewrite, while the same key on the other preset disappears along with that preset.
  preset["futurePresetKey"] = "kept";
  Json dropped = encodeVideoLayoutDocument(*presetNamed("gone", "Gone"));
  dropped["futurePresetKey"] = "lost with its preset";
  Json library = {{"schemaVersion", 2}, {"presets", Json::array({preset, dropped})}};
  cloud::CloudValue fields = cloud::cloudValueFromJson(library);
  cloud::CloudMap document = *fields.asMap();
  // Added after the conversion from JSON, because JSON has no timestamp type of its own and the
  // document needs a real cloud timestamp here.
  document.set("updatedAt", cloud::CloudTimestamp{1'000});
  document.set("futureTopKey", 7);
  document.set("deleted", cloud::CloudMap{{"old", "not a time"}, {"older", "2023-01-01T00:00:00Z"}});
  const std::string path = FirestoreVideoLayoutCloudStore::documentPath("u1");
  await(m->documents->set(path, document));
  m->start();
  // One save does two things: it renames the preset it lists and, by leaving out the other,
  // deletes that one. Starting first matters, since presetById finds the preset only after the
  // cloud copy has been pulled.
  m->save(m->library()->copyWith({.presets = std::vector<SessionVideoLayoutDocumentPtr>{
                                      m->library()->presetById("p")->copyWith({.name = std::string("Renamed")})}}));

  const auto stored = cloudDocument(*m);
  EXPECT_EQ(*stored.data.find("futureTopKey"), cloud::CloudValue(7));
  const auto& presets = *stored.data.find("presets")->asList();
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(*presets[0].asMap()->find("futurePresetKey"), cloud::CloudValue("kept"));
  EXPECT_EQ(*presets[0].asMap()->find("name"), cloud::CloudValue("Renamed"));
  const auto tombstones = cloudCopy(*m)->tombstones;
  EXPECT_FALSE(tombstones.contains("old"));  // not a time: skipped
  EXPECT_TRUE(tombstones.contains("gone"));
  machines.push_back(std::move(m));
}

// ---- the push merge on its own ----------------------------------------------------------------------------

CloudVideoLayoutLibrarySnapshot snapshotAt(DateTime stamp, std::vector<SessionVideoLayoutDocumentPtr> presets = {},
                                           std::map<std::string, DateTime> tombstones = {}) {
  // The library keeps its time in milliseconds while the snapshot's stamp keeps microseconds, so a
  // stamp of t plus 400 microseconds gives a library time of exactly t.
  return {libraryOf(std::move(presets), stamp.millisecondsSinceEpoch()), stamp, std::move(tombstones)};
}

TEST(VideoLayoutPushMergeTest, StampsAndTombstoneExpiry) {
  const DateTime t = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  const auto dirtyField = sync::SyncMutationLog::recordFieldEdits(sync::SyncMutationLog::empty(), {"portraitLayoutId"});
  const auto& clean = *sync::SyncMutationLog::empty();
  const auto local = libraryOf({presetNamed("p", "P")});
  struct Case {
    const char* name;
    DateTime cloudStamp;
    const sync::SyncMutationLog* log;
    DateTime expected;
  };
  // Stamps compare by millisecond, so t plus 400 microseconds counts as equal to push time t. A
  // changed copy then takes t plus 1 ms, to be later than what it replaces. Without changes, a
  // later cloud stamp such as t plus 9 ms is kept.
  const Case cases[] = {
      {"changes against an equal stamp move past it", t.plusMicroseconds(400), dirtyField.get(), t.plusMilliseconds(1)},
      {"changes against an older stamp take the push time", t.plusMilliseconds(-5), dirtyField.get(), t},
      {"no changes keep a later cloud stamp", t.plusMilliseconds(9), &clean, t.plusMilliseconds(9)},
      {"no changes against an older stamp take the push time", t.plusMilliseconds(-9), &clean, t},
  };
  for (const auto& c : cases) {
    // Both sides hold the same preset, so the cases differ only in the cloud stamp and in whether
    // the log has a dirty field.
    const auto written = pushMergeVideoLayoutLibrary(snapshotAt(c.cloudStamp, {presetNamed("p", "P")}), *local,
                                                     *c.log, t);
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(written->updatedAt.microsecondsSinceEpoch(), c.expected.microsecondsSinceEpoch()) << c.name;
  }

  // The limit includes its end: a tombstone exactly 90 days old at push time is kept, and one
  // older by a further 1000 microseconds, or 1 ms, is dropped.
  const auto expiry = pushMergeVideoLayoutLibrary(
      snapshotAt(t.plusMilliseconds(-1), {},
                 {{"exactly90", t.plusMicroseconds(-90 * kDayMicros)},
                  {"older", t.plusMicroseconds(-90 * kDayMicros - 1000)}}),
      *libraryOf({}), *dirtyField, t);
  ASSERT_TRUE(expiry);
  EXPECT_TRUE(expiry->tombstones.contains("exactly90"));
  EXPECT_FALSE(expiry->tombstones.contains("older"));
}

TEST(VideoLayoutPushMergeTest, NothingToWriteWithoutACloudCopyOrLocalContent) {
  const DateTime t = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  EXPECT_FALSE(pushMergeVideoLayoutLibrary(std::nullopt, *libraryOf({}), *sync::SyncMutationLog::empty(), t));
  // A selection alone counts as content, even with no presets and an empty change log, so the
  // first cloud copy gets written.
  const auto withDefault = libraryOf({})->copyWith({.portraitLayoutId = std::string("builtin:vertical")});
  const auto written = pushMergeVideoLayoutLibrary(std::nullopt, *withDefault, *sync::SyncMutationLog::empty(), t);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->library->portraitLayoutId, "builtin:vertical");
}

// The cap limits what a push may add and is no reason to trim the cloud. With 22 presets already
// there, the result stays at 22, neither cut to 20 nor raised to 23.
TEST(VideoLayoutPushMergeTest, ACloudCopyAlreadyOverTheCapKeepsAllItsPresetsAndTakesNoAddition) {
  const DateTime t = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  std::vector<SessionVideoLayoutDocumentPtr> cloudPresets;
  for (int i = 0; i < 22; ++i) cloudPresets.push_back(presetNamed("c" + std::to_string(i), "C"));
  auto local = cloudPresets;
  local.push_back(presetNamed("new", "New", 5));
  // Only the new preset is recorded as changed. It is also newer than the others, with time 5
  // against 1, but that does not earn it a place.
  const auto log = sync::SyncMutationLog::recordUpserts(sync::SyncMutationLog::empty(), {{"new", std::nullopt}});
  const auto written = pushMergeVideoLayoutLibrary(snapshotAt(t.plusMilliseconds(-1), cloudPresets), *libraryOf(local),
                                                   *log, t);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->library->presets.size(), 22u);
  EXPECT_FALSE(written->library->presetById("new"));
}

}  // namespace
}  // namespace quorvane::overlay_layouts
