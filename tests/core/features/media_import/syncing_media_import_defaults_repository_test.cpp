/*
 * Runs the syncing repository on simulated machines that share one cloud folder in a temporary
 * directory, and checks how edits merge, wait and reset. A machine joins a device's preferences,
 * documents and sign-in to a repository and records the changes it announces. Its helpers await an
 * operation and then settle, so assertions look at a quiet repository. The fixture owns the
 * machines, the captured log and a virtual clock that tests advance by hand. The last test calls
 * the push merge directly, with fixed stamps.
 */
#include "core/features/media_import/data/syncing_media_import_defaults_repository.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>

#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/cloud_device.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::media_import {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using Repo = SyncingMediaImportDefaultsRepository;

// One machine of the member: its preferences, its connection to the shared cloud folder, its sign-in.
struct Machine : quorvane::testing::CloudDevice {
  std::shared_ptr<Repo> repository;
  // Values announced through the changed signal, oldest first, so back() is what a listener heard
  // last.
  std::vector<MediaImportDefaults> broadcasts;

  Machine(const std::filesystem::path& folder, std::shared_ptr<Clock> clock, std::optional<std::string> uid)
      : CloudDevice(folder, std::move(clock), std::move(uid)) {
    repository = Repo::create(auth, std::make_shared<FirestoreMediaImportDefaultsCloudStore>(documents), preferences);
    // Connecting before the first settle also catches changes from the sync at start-up. The
    // lambda holds this, so a machine must stay at one address; the repository as context ends the
    // connection with it.
    QObject::connect(repository.get(), &MediaImportDefaultsRepository::changed, repository.get(),
                     [this](MediaImportDefaults value) { broadcasts.push_back(value); });
    settle();
  }
  // Draining events can start a sync, and the end of a sync can queue more events, so a single
  // pass might return between two of them. Four rounds is a fixed bound, not a proof that nothing
  // is left.
  void settle() {
    for (int round = 0; round < 4; ++round) {
      quorvane::testing::drainEvents();
      quorvane::testing::runLoopUntil([&] { return !repository->isSyncing(); });
    }
  }
  // The await covers the save itself; settling then waits out any sync that it set off.
  void save(MediaImportDefaults value) {
    await(repository->save(value));
    settle();
  }
  void sync() {
    await(repository->synchronize());
    settle();
  }
  void signIn(const std::string& uid) {
    // The cloud connection changes account first, so that whatever the sign-in sets off already
    // finds it under the new uid.
    cloud->setSignedInUid(uid);
    auth->signIn(uid);
    settle();
  }
  void signOut() {
    auth->signOutNow();
    settle();
  }
  MediaImportDefaults current() { return repository->current(); }
};

class SyncingMediaImportDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::install(clock); }
  // The machines go before the installed clock is taken away, so that none of them runs or shuts
  // down on a different clock.
  void TearDown() override {
    machines.clear();
    Clock::install(nullptr);
  }
  // Machines made with the default uid are devices of one account on the same folder and clock.
  // The vector holds pointers, so a returned reference stays valid when another machine is added.
  Machine& machine(std::optional<std::string> uid = "u1") {
    machines.push_back(std::make_unique<Machine>(folder(), clock, std::move(uid)));
    return *machines.back();
  }
  std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()) / "cloud"; }
  cloud::DocumentSnapshot cloudDocument(Machine& m, const std::string& uid = "u1") {
    return await(m.documents->get(FirestoreMediaImportDefaultsCloudStore::documentPath(uid)));
  }
  // Goes straight to the documents instead of through the repository, which lets a test play
  // another build of the app.
  void writeDocument(Machine& m, cloud::CloudMap data, const std::string& uid = "u1") {
    await(m.documents->commit({cloud::CloudWrite::setDocument(FirestoreMediaImportDefaultsCloudStore::documentPath(uid),
                                                              std::move(data))}));
  }
  std::size_t records(std::string_view message) {
    return logging.recordsOf("media_import_defaults_sync", message).size();
  }

  QTemporaryDir dir;
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::vector<std::unique_ptr<Machine>> machines;
};

TEST_F(SyncingMediaImportDefaultsTest, EditsOfDifferentFieldsOnTwoMachinesBothSurviveAndUnknownFieldsStay) {
  Machine& m1 = machine();
  Machine& m2 = machine();
  m1.save(MediaImportDefaults{.clipSoundBlend = true});
  // Moving the clock between steps gives successive writes different stamps and so a definite
  // order.
  clock->advance(1s);
  m2.sync();
  EXPECT_TRUE(m2.current().clipSoundBlend);

  // A field written by a newer build rides along with every later write.
  auto document = cloudDocument(m1).data;
  document.set("clipSoundDeEss", true);
  writeDocument(m1, document);

  clock->advance(1s);
  m1.save(MediaImportDefaults{.clipSoundBlend = true, .recordingRumbleCut = true});
  clock->advance(1s);
  // m2 has not taken up m1's recording cut, so its value says false there. Against what m2 knew,
  // just the automatic balance changed; that field alone may overwrite the cloud, and m1's true
  // survives.
  m2.save(MediaImportDefaults{.clipSoundBlend = true, .clipSoundAutoBalance = false});
  clock->advance(1s);
  m1.sync();
  const MediaImportDefaults both{.clipSoundBlend = true, .clipSoundAutoBalance = false, .recordingRumbleCut = true};
  EXPECT_EQ(m1.current(), both);
  EXPECT_EQ(m2.current(), both);
  EXPECT_EQ(m1.broadcasts.back(), both);
  const auto stored = cloudDocument(m1).data;
  ASSERT_NE(stored.find("clipSoundDeEss"), nullptr);
  EXPECT_EQ(*stored.find("clipSoundDeEss"), cloud::CloudValue(true));
  EXPECT_EQ(*stored.find("schemaVersion"), cloud::CloudValue(std::int64_t{1}));
  // Three saves make at least three pushes. Both machines write to the same captured log, and
  // further syncs may add to the count.
  EXPECT_GE(records("Media import defaults pushed"), 3u);
}

TEST_F(SyncingMediaImportDefaultsTest, ADocumentOfANewerSchemaIsNeverRewrittenAndTheEditStaysPending) {
  Machine& m = machine();
  // The cloud stamp lies 10,000,000 microseconds, or 10 s, before the clock. The local edit is
  // therefore the younger one, and its age cannot be the reason for holding it back.
  writeDocument(m, cloud::CloudMap{{"schemaVersion", std::int64_t{2}},
                                   {"updatedAt", cloud::CloudTimestamp{clock->nowMicros() - 10'000'000}},
                                   {"clipSoundBlend", true}});
  m.save(MediaImportDefaults{.recordingRumbleCut = true});
  EXPECT_FALSE(cloudDocument(m).data.find("recordingRumbleCut"));
  EXPECT_EQ(*cloudDocument(m).data.find("schemaVersion"), cloud::CloudValue(std::int64_t{2}));
  // The log entry is what keeps the edit pending; clearing it after the refusal would lose the
  // edit for a later push.
  EXPECT_TRUE(m.preferences->contains(MediaImportDefaultsRecords::kMutationLogKey));
  EXPECT_EQ(std::string(cloud::CloudDocumentSchemaNewerException("media import defaults").what()),
            "CloudDocumentSchemaNewerException: media import defaults is newer than this build supports; update the "
            "app to push this change.");
  EXPECT_GE(logging.recordsOf("media_import_defaults_sync",
                              "Cloud document declares a newer schema than this build understands; refusing to "
                              "rewrite it. Update the app to push this change.")
                .size(),
            1u);
  EXPECT_TRUE(m.current().recordingRumbleCut);
}

TEST_F(SyncingMediaImportDefaultsTest, LocalStateBelongsToOneAccountAndSignedOutEditsGoToTheNextOne) {
  Machine& m = machine();
  m.save(MediaImportDefaults{.clipSoundBlend = true});
  ASSERT_TRUE(cloudDocument(m).exists);

  m.signOut();
  // Signing out returns this machine to the defaults and announces them, while the cloud document
  // of u1 stays for the later sign-in.
  EXPECT_EQ(m.current(), kBuiltInMediaImportDefaults);
  EXPECT_EQ(m.broadcasts.back(), kBuiltInMediaImportDefaults);
  EXPECT_EQ(records("Media import defaults reset for account switch or sign-out."), 1u);

  // Edited with no account stored: kept, and handed to the account that signs in next.
  m.save(MediaImportDefaults{.clipSoundRumbleCutLeft = true});
  // This sign-in must not reset, or the edit made while signed out would be lost. The final count
  // of 2 resets comes from the sign-out and the later switch to u1.
  m.signIn("u2");
  EXPECT_TRUE(m.current().clipSoundRumbleCutLeft);
  const auto pushed = cloudDocument(m, "u2");
  ASSERT_TRUE(pushed.exists);
  EXPECT_EQ(*pushed.data.find("clipSoundRumbleCutLeft"), cloud::CloudValue(true));

  // Switching to an account with its own copy resets, then pulls that copy.
  m.signIn("u1");
  EXPECT_TRUE(m.current().clipSoundBlend);
  EXPECT_FALSE(m.current().clipSoundRumbleCutLeft);
  EXPECT_EQ(records("Media import defaults reset for account switch or sign-out."), 2u);
}

TEST_F(SyncingMediaImportDefaultsTest, APushIsStampedAfterTheCloudAndLeavesUneditedFieldsToIt) {
  const DateTime cloudStamp = DateTime::fromEpochMicroseconds(1'700'000'000'123'456, true);
  const CloudMediaImportDefaultsSnapshot remote{MediaImportDefaults{.clipSoundBlend = true}, cloudStamp};
  const DateTime behind = DateTime::fromEpochMilliseconds(1'699'000'000'000, true);
  const MediaImportDefaults local{.clipSoundRumbleCutRight = true};

  // With a cloud copy present and no edited field named there is nothing to push, even though the
  // local value differs from the cloud.
  EXPECT_FALSE(Repo::mergeForPush(remote, {}, local, behind));
  const auto merged = Repo::mergeForPush(remote, {"clipSoundRumbleCutRight"}, local, behind);
  ASSERT_TRUE(merged);
  // Just the named field is taken from the local value. The blend stays on as in the cloud,
  // although it is off locally.
  EXPECT_EQ(merged->defaults, (MediaImportDefaults{.clipSoundBlend = true, .clipSoundRumbleCutRight = true}));
  // The local clock is 1,000,000 s behind the cloud stamp, so the cloud decides. Its stamp ends in
  // 123.456 ms and the result in 124, the next whole millisecond, which keeps the push later than
  // what it replaces.
  EXPECT_EQ(merged->updatedAt.millisecondsSinceEpoch(), 1'700'000'000'124);
  // Without a cloud copy the whole local value goes up, even with no field named, and the local
  // stamp is used as it is.
  const auto first = Repo::mergeForPush(std::nullopt, {}, local, behind);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->defaults, local);
  EXPECT_EQ(first->updatedAt, behind);
}

}  // namespace
}  // namespace quorvane::media_import
