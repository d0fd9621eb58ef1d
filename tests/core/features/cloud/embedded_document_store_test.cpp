/*
 * Runs the embedded document store against a real database in a temporary folder, with a
 * CloudDevice standing for one device and a second one on the same folder for another. Writes go
 * in through one store and come back through reads, queries or watches, so the shared database is
 * the path between devices. Watch results arrive from the event loop, so a test drains or runs the
 * loop before it looks at what a Recorder collected. The last tests leave the store aside and open
 * database files directly: damaged, foreign, raced for by two threads, or placed by an environment
 * variable.
 */
#include "core/features/cloud/data/embedded_document_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <array>
#include <atomic>
#include <random>
#include <thread>

#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/async/completer.h"
#include "tests/core/features/cloud/cloud_test_support.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;
using quorvane::testing::runLoopUntil;
using testing::CloudDevice;
using testing::failureCode;

class EmbeddedDocumentStoreTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the folder path needs the temporary
  // directory, the device needs the folder, and the device closes its database before the
  // directory is deleted. The store is a reference into the device, which owns it.
  QTemporaryDir dir;
  std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
  CloudDevice device{folder};
  EmbeddedDocumentStore& store = *device.store;

  DocumentSnapshot read(const std::string& path) { return await(store.get(path)); }
};

TEST_F(EmbeddedDocumentStoreTest, ServerTimeIsTheClockAtCommitAtAnyDepth) {
  device.clock->advance(std::chrono::microseconds(123));
  // The test clock is moved once and then left alone, so the time read here is also the time of
  // the commit below. The placeholder sits at the top level and inside a list inside a map, and
  // both must come back as that same number, as must the document's update time.
  const auto at = device.clock->nowMicros();
  await(store.set("users/u1/s/a", {{"at", CloudValue::serverTime()},
                                   {"deep", CloudMap{{"list", CloudList{CloudValue::serverTime()}}}}}));
  const auto doc = read("users/u1/s/a");
  EXPECT_EQ(doc.data.find("at")->asTimestamp()->micros, at);
  EXPECT_EQ(*doc.data.find("deep")->asMap()->find("list")->asList()->front().asTimestamp(), CloudTimestamp{at});
  EXPECT_EQ(doc.updateTime.micros, at);
}

TEST_F(EmbeddedDocumentStoreTest, AnotherAccountsDataIsRefused) {
  // The other account writes its document first, so the refusals below concern data that exists
  // and cannot be mistaken for a missing document.
  device.cloud->setSignedInUid("u2");
  await(store.set("users/u2/s/a", {{"v", 1}}));
  device.cloud->setSignedInUid("u1");
  EXPECT_EQ(failureCode(store.get("users/u2/s/a")), cloud_code::permissionDenied);
  EXPECT_EQ(failureCode(store.set("users/u2/s/a", {{"v", 2}})), cloud_code::permissionDenied);
  EXPECT_EQ(failureCode(store.getCollection("users/u2/s")), cloud_code::permissionDenied);
  // The permitted write comes first in the batch on purpose: if writes were applied one by one,
  // users/u1/s/a would exist by the time the second is refused. The read below shows that the
  // batch fails as a whole.
  EXPECT_EQ(failureCode(store.commit({CloudWrite::setDocument("users/u1/s/a", {{"v", 1}}),
                                      CloudWrite::setDocument("users/u2/s/a", {{"v", 3}})})),
            cloud_code::permissionDenied);
  EXPECT_FALSE(read("users/u1/s/a").exists);
  // Having the uid somewhere in the path is not enough: this one ends in u1 but lies outside
  // users/u1.
  EXPECT_EQ(failureCode(store.get("profiles/u1")), cloud_code::permissionDenied);

  std::optional<CloudException> watchError;
  // A refused watch does not throw from the call. The refusal comes later through the error
  // callback, so the loop has to run until it is there, and a snapshot at any moment fails the
  // test.
  auto watch = store.watchDocument("users/u2/s/a", {[](const DocumentSnapshot&) { FAIL(); },
                                                    [&](const CloudException& e) { watchError = e; }});
  ASSERT_TRUE(runLoopUntil([&] { return watchError.has_value(); }));
  EXPECT_EQ(watchError->code(), cloud_code::permissionDenied);
  EXPECT_EQ(watchError->client(), kDocumentStoreClient);

  device.cloud->setSignedInUid(std::nullopt);
  EXPECT_EQ(failureCode(store.get("users/u1/s/a")), cloud_code::permissionDenied);
}

TEST_F(EmbeddedDocumentStoreTest, InjectedFailuresHitOnlyTheChosenCalls) {
  // Two failures are armed for commits alone. The get between the two failing sets succeeds
  // without using one up, and the third set goes through because the count is spent.
  device.cloud->failNext(kDocumentStoreClient, "commit", cloud_code::unavailable, 2);
  EXPECT_EQ(failureCode(store.set("users/u1/s/a", {{"v", 1}})), cloud_code::unavailable);
  EXPECT_EQ(failureCode(store.get("users/u1/s/a")), "");
  EXPECT_EQ(failureCode(store.set("users/u1/s/a", {{"v", 1}})), cloud_code::unavailable);
  EXPECT_EQ(failureCode(store.set("users/u1/s/a", {{"v", 1}})), "");
}

// --- watches ------------------------------------------------------------------

template <typename Snapshot>
struct Recorder {
  // The callbacks capture this Recorder by address, so it has to outlive the watch. The tests
  // declare it before the watch handle, which is therefore destroyed first.
  std::vector<Snapshot> snapshots;
  std::vector<std::string> errors;
  CloudWatchCallbacks<Snapshot> callbacks() {
    return {[this](const Snapshot& s) { snapshots.push_back(s); },
            [this](const CloudException& e) { errors.push_back(e.code()); }};
  }
};

std::vector<std::int64_t> valuesOf(const std::vector<DocumentSnapshot>& snapshots) {
  std::vector<std::int64_t> out;
  // A missing document becomes -1, which the tests never write as a value, so creation and
  // deletion show up in the same list as the numbers. An existing document must have an integer n,
  // since the lookup is dereferenced unchecked.
  for (const auto& s : snapshots) out.push_back(s.exists ? *s.data.find("n")->asInt() : -1);
  return out;
}

TEST_F(EmbeddedDocumentStoreTest, ADocumentWatchHearsEveryChangingCommitInOrder) {
  Recorder<DocumentSnapshot> recorder;
  auto watch = store.watchDocument("users/u1/s/a", recorder.callbacks());
  EXPECT_TRUE(recorder.snapshots.empty());  // never inside the call
  drainEvents();
  ASSERT_EQ(recorder.snapshots.size(), 1u);
  EXPECT_FALSE(recorder.snapshots[0].exists);
  EXPECT_EQ(recorder.snapshots[0].id, "a");

  // The watched document changes 50 times, and the neighbour written in between must add nothing.
  // With the first snapshot of the missing document and the last one after the removal, the list
  // is -1, 0 to 49, -1: 52 snapshots, none merged or reordered.
  for (int n = 0; n < 50; ++n) {
    await(store.set("users/u1/s/a", {{"n", n}}));
    await(store.set("users/u1/s/other", {{"n", n}}));  // another document: no snapshot
  }
  await(store.remove("users/u1/s/a"));
  drainEvents();
  std::vector<std::int64_t> expected{-1};
  for (int n = 0; n < 50; ++n) expected.push_back(n);
  expected.push_back(-1);
  EXPECT_EQ(valuesOf(recorder.snapshots), expected);

  // After the removal of the watch a further commit to the same document must leave the count at
  // 52, even once the loop has been drained.
  watch->remove();
  await(store.set("users/u1/s/a", {{"n", 99}}));
  drainEvents();
  EXPECT_EQ(recorder.snapshots.size(), expected.size());
}

TEST_F(EmbeddedDocumentStoreTest, AQueryWatchDeliversOnlyWhenItsPageChanges) {
  // The values are 1000 for l0 up to 1004 for l4, so the page of two in ascending order starts as
  // l0, l1.
  for (int i = 0; i < 5; ++i) await(store.set("users/u1/laps/l" + std::to_string(i), {{"ms", 1000 + i}}));
  CloudQuery fastest;
  fastest.collection = "users/u1/laps";
  fastest.order("ms").take(2);
  Recorder<QuerySnapshot> recorder;
  auto watch = store.watchQuery(fastest, recorder.callbacks());
  drainEvents();
  const auto ids = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const auto& doc : recorder.snapshots.at(i).documents) out.push_back(doc.id);
    return out;
  };
  ASSERT_EQ(recorder.snapshots.size(), 1u);
  EXPECT_EQ(ids(0), (std::vector<std::string>{"l0", "l1"}));

  // Four commits, two deliveries. Moving l4 to 2000 leaves the first two alone, and a document
  // without ms does not enter the order. Then l9 with 1 pushes l1 out, giving l9, l0, and removing
  // l0 lets l1 back in, giving l9, l1. With the initial page that makes three snapshots.
  await(store.set("users/u1/laps/l4", {{"ms", 2000}}));  // outside the page
  await(store.set("users/u1/laps/other", {{"note", "no ms"}}));
  await(store.set("users/u1/laps/l9", {{"ms", 1}}));
  await(store.remove("users/u1/laps/l0"));
  drainEvents();
  ASSERT_EQ(recorder.snapshots.size(), 3u);
  EXPECT_EQ(ids(1), (std::vector<std::string>{"l9", "l0"}));
  EXPECT_EQ(ids(2), (std::vector<std::string>{"l9", "l1"}));
}

TEST_F(EmbeddedDocumentStoreTest, NetworkOffHoldsWatchesAndFailsCallsUntilItReturns) {
  Recorder<DocumentSnapshot> recorder;
  auto watch = store.watchDocument("users/u1/s/a", recorder.callbacks());
  drainEvents();
  // The first snapshot has been drained before the network goes off, so the count of 1 checked
  // further down is that snapshot and nothing held back.
  await(store.disableNetwork());
  EXPECT_EQ(failureCode(store.get("users/u1/s/a")), cloud_code::unavailable);
  EXPECT_EQ(failureCode(store.set("users/u1/s/a", {{"n", 1}})), cloud_code::unavailable);

  // Another device writes while this one is offline.
  CloudDevice other(folder);
  await(other.store->set("users/u1/s/a", {{"n", 7}}));
  // The poll is asked for explicitly, so the missing snapshot is due to the network being off and
  // not to a poll that had yet to come round.
  store.pollNow();
  drainEvents();
  EXPECT_EQ(recorder.snapshots.size(), 1u);

  // Switches apply in call order: an off that was asked for before an on cannot win.
  auto off = store.disableNetwork();
  auto on = store.enableNetwork();
  // The later call is awaited first on purpose. QCoro tasks start when called, so the order of the
  // two calls counts and not the order of the awaits: the network ends up on, and the held value 7
  // is delivered.
  await(std::move(on));
  await(std::move(off));
  drainEvents();
  EXPECT_EQ(valuesOf(recorder.snapshots), (std::vector<std::int64_t>{-1, 7}));
  EXPECT_EQ(failureCode(store.get("users/u1/s/a")), "");

  // Shutdown differs from a disabled network: calls now fail with failedPrecondition instead of
  // unavailable, and the watch stays silent, so the other device's 8 never joins -1 and 7.
  await(store.shutdown());
  EXPECT_EQ(failureCode(store.get("users/u1/s/a")), cloud_code::failedPrecondition);
  await(other.store->set("users/u1/s/a", {{"n", 8}}));
  store.pollNow();
  drainEvents();
  EXPECT_EQ(recorder.snapshots.size(), 2u);
}

TEST_F(EmbeddedDocumentStoreTest, AnUnreadableChangeReachesWatchesAsAnErrorAndNeverTheWriter) {
  Recorder<DocumentSnapshot> recorder;
  // The writer's commit reads the log at once and meets the unreadable change first; every poll that runs
  // while the change stays meets it again, as many times as a busy machine lets the poll timer fire before
  // the end of the test. The watch therefore stops at its first error: that one is the commit's.
  CloudListener watch;
  auto callbacks = recorder.callbacks();
  // The original error callback is copied into the new one before being replaced, so the error is
  // still recorded. The watch handle is captured by reference because it is assigned only after
  // the callbacks are built; it must be set before an error is delivered, which holds as callbacks
  // do not run inside the watch call.
  callbacks.onError = [&, record = callbacks.onError](const CloudException& error) {
    record(error);
    watch->remove();
  };
  watch = store.watchDocument("users/u1/s/a", std::move(callbacks));
  drainEvents();
  {
    // A separate connection plants the row behind the store's back, as another process on the
    // folder could. The enclosing block closes it before the store commits.
    db::Database raw(folder / EmbeddedCloud::kDatabaseFileName);
    raw.run("INSERT INTO changes(commit_id, collection, id, data, update_time, written_at) "
            "VALUES (999, 'users/u1/s', 'a', x'ff', 0, 0)");
  }
  // The writer's own commit must succeed and its document be readable although the log holds a
  // change that cannot be read. That trouble belongs to the watch of document a, which hears it as
  // an internal error.
  EXPECT_EQ(failureCode(store.set("users/u1/s/b", {{"n", 1}})), "");
  EXPECT_TRUE(read("users/u1/s/b").exists);
  drainEvents();
  EXPECT_EQ(recorder.errors, std::vector<std::string>{cloud_code::internal});
}

// --- two devices on one folder ------------------------------------------------

TEST_F(EmbeddedDocumentStoreTest, AWatchHearsAnotherDevicesCommitsInOrder) {
  CloudDevice other(folder);
  Recorder<DocumentSnapshot> recorder;
  auto watch = store.watchDocument("users/u1/s/a", recorder.callbacks());
  for (int n = 0; n < 20; ++n) await(other.store->set("users/u1/s/a", {{"n", n}}));
  // The other store has no direct link to this watch, so the loop is run until its commits have
  // been picked up from the shared database. One initial snapshot and 20 commits make 21, one per
  // commit even if several are found at once.
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() == 21; }));
  std::vector<std::int64_t> expected{-1};
  for (int n = 0; n < 20; ++n) expected.push_back(n);
  EXPECT_EQ(valuesOf(recorder.snapshots), expected);
}

// Friend requests as the community writes them: one document per pair; a
// request that finds the other's pending request accepts it instead.
QCoro::Task<void> requestFriendship(EmbeddedDocumentStore* store, std::string me, std::string them,
                                    SharedFuture<void> gate) {
  // This flag outlives single runs of the body, so a rerun after a conflict goes straight on
  // without the gate. The body holds it by reference, which is sound because this coroutine awaits
  // the transaction before its frame ends.
  bool waited = false;
  CloudDocumentStore::TransactionBody body = [=, &waited](CloudTransaction& tx) -> QCoro::Task<void> {
    const auto doc = co_await tx.get("users/shared/friendships/pair");
    if (!waited) {
      waited = true;
      co_await gate.wait();
    }
    if (!doc.exists) {
      tx.set("users/shared/friendships/pair", {{"from", me}, {"to", them}, {"status", "pending"}});
    } else if (*doc.data.find("from")->asString() == them) {
      tx.update("users/shared/friendships/pair", {{"status", "accepted"}, {"acceptedBy", me}});
    }
  };
  auto running = store->runTransaction(std::move(body));
  co_await std::move(running);
}

TEST_F(EmbeddedDocumentStoreTest, InterleavedFriendRequestsFromTwoDevicesEndInOneAcceptedDocument) {
  // The pair document lies under users/shared, which belongs to neither account, so the usual
  // ownership check is replaced by one that asks for a signed-in user. Both devices need it, as
  // each has a cloud object of its own.
  const auto everyone = [](const std::optional<std::string>& uid, const std::vector<std::string>&, CloudAccess) {
    return uid.has_value();
  };
  CloudDevice other(folder, "u2");
  device.cloud->setAccessRule(everyone);
  other.cloud->setAccessRule(everyone);

  Completer<void> gate;
  // Both transactions are held at the gate after their first read, so each has seen no document.
  // Only then may they commit, which makes the conflict certain instead of a matter of timing.
  auto mine = requestFriendship(device.store.get(), "u1", "u2", gate.future());
  auto theirs = requestFriendship(other.store.get(), "u2", "u1", gate.future());
  drainEvents();
  gate.complete();  // both have read the missing document; now both commit
  await(std::move(mine));
  await(std::move(theirs));

  const auto pairs = await(store.getCollection("users/shared/friendships"));
  ASSERT_EQ(pairs.documents.size(), 1u);
  EXPECT_EQ(*pairs.documents[0].data.find("status")->asString(), "accepted");
}

// --- the database file --------------------------------------------------------

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A cloud of a few hundred documents, closed, as the bytes of its database file (the log checkpointed into it).
std::string sealedCloudBytes(const std::filesystem::path& folder) {
  {
    // The inner block closes the device before the file is read; with it open, recent commits
    // could still sit in SQLite's separate log file and be missing from the bytes. The 300 texts
    // of 200 characters come to 60,000 bytes, well above the 40,000 the caller insists on.
    CloudDevice device(folder);
    for (int i = 0; i < 300; ++i) {
      await(device.store->set("users/u1/notes/n" + std::to_string(i), {{"text", std::string(200, 'a' + i % 26)}}));
    }
  }
  return fileBytes(folder / EmbeddedCloud::kDatabaseFileName);
}

TEST(EmbeddedCloudOpenTest, ACorruptOrForeignDatabaseFailsTheStartAndStaysUntouched) {
  QTemporaryDir dir;
  const std::filesystem::path root(dir.path().toStdString());
  const std::string sound = sealedCloudBytes(root / "sound");
  ASSERT_GT(sound.size(), 40'000u);
  auto writeBytes = [](const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  };
  // A case names its folder and trace, puts a database file at the given path, and gives the error
  // code that opening must produce: dataLoss for damage, failedPrecondition for a healthy file
  // that is not a usable cloud.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* code;
  };
  const std::vector<Case> cases{
      {"not SQLite",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'x'); },
       cloud_code::dataLoss},
      {"cut short", [&](const std::filesystem::path& file) { writeBytes(file, sound.substr(0, sound.size() / 2)); },
       cloud_code::dataLoss},
      // The header and the first pages are sound, so only reading every page finds the damage.
      {"pages overwritten",
       [&](const std::filesystem::path& file) {
         std::string bytes = sound;
         // Overwrites 3000 bytes from the middle on. For a file of 80,000 bytes that is 40,000 to
         // 42,999. The earlier check for more than 40,000 bytes keeps the range inside the string.
         for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 3000; ++at) bytes[at] = '\x5a';
         writeBytes(file, bytes);
       },
       cloud_code::dataLoss},
      {"another program's database",
       [](const std::filesystem::path& file) {
         db::Database foreign(file);
         // The table is called documents on purpose, so a familiar table name alone must not make
         // the file pass as a cloud.
         foreign.executeScript("CREATE TABLE documents(a); INSERT INTO documents VALUES (1);");
       },
       cloud_code::failedPrecondition},
      {"a newer version's cloud",
       [](const std::filesystem::path& file) {
         db::Database newer(file);
         newer.executeScript("PRAGMA application_id = 1363364932; PRAGMA user_version = 9; CREATE TABLE later(a);");
       },
       cloud_code::failedPrecondition},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = root / c.name;
    std::filesystem::create_directories(folder);
    const auto file = folder / EmbeddedCloud::kDatabaseFileName;
    c.make(file);
    // Taken after the file is made and before the open, so the comparison below catches a single
    // changed byte. SQLite keeps its write-ahead log in a neighbouring file ending in -wal, so
    // that one is looked for too: the refusal must come before anything is written.
    const auto before = fileBytes(file);
    try {
      EmbeddedCloud::open(folder);
      ADD_FAILURE() << "opened";
    } catch (const CloudException& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(e.message().find("cannot be used"), std::string::npos);
    }
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "cloud.db-wal"));
  }
  // The sound copy opens with its documents.
  CloudDevice reopened(root / "sound");
  EXPECT_TRUE(await(reopened.store->get("users/u1/notes/n299")).exists);
}

// Two copies started at once on a fresh shared cloud folder: whichever sets the file up, the other must
// see it whole (neither a busy file nor a half-made one that looks like another program's).
TEST(EmbeddedCloudOpenTest, TwoCopiesOpeningAFreshFolderAtOnceBothGetTheCloud) {
  QTemporaryDir dir;
  const std::filesystem::path root(dir.path().toStdString());
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto folder = root / std::to_string(round);
    std::atomic<int> ready{0};
    std::array<std::string, 2> failures;
    std::array<std::shared_ptr<EmbeddedCloud>, 2> opened;
    auto openOne = [&](int which) {
      // A small barrier: each thread counts itself in and spins until both are there, so the two
      // opens start as close together as possible. One round may miss the race, hence 40 rounds on
      // fresh folders.
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        opened[which] = EmbeddedCloud::open(folder);
      } catch (const CloudException& e) {
        // Each thread writes its own slot, so no lock is needed, and the joins make the results
        // visible to the test thread. The opened clouds stay alive until the round ends.
        failures[which] = e.message();
      }
    };
    std::thread first(openOne, 0);
    std::thread second(openOne, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
  }
}

TEST(EmbeddedCloudOpenTest, TheFolderComesFromTheEnvironmentOrTheDataFolder) {
  // The variable is cleared first because the surrounding environment may set it, and again at the
  // end because later tests share this process. When set, its value is the folder itself, with no
  // cloud appended.
  qunsetenv("QUORVANE_CLOUD_HOME");
  EXPECT_EQ(EmbeddedCloud::folderFor("/data/quorvane"), std::filesystem::path("/data/quorvane/cloud"));
  qputenv("QUORVANE_CLOUD_HOME", "/tmp/shared-cloud");
  EXPECT_EQ(EmbeddedCloud::folderFor("/data/quorvane"), std::filesystem::path("/tmp/shared-cloud"));
  qunsetenv("QUORVANE_CLOUD_HOME");
}

}  // namespace
}  // namespace quorvane::cloud
