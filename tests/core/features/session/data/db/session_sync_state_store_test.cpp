/*
 * Checks that the sync state store reads its state from the database when opened, answers from
 * memory afterwards and writes changes through. The fixture places rows through the repository or
 * plain SQL, opens the store, and compares what the store says with what the row holds. Anything
 * to be read at opening must be written before `open`. Since a failed write is recorded as an
 * event and not thrown, closing the database early reveals which calls write. Resetting the store
 * and opening it again stands for a restart.
 */
#include "core/features/session/data/db/session_sync_state_store.h"

#include <gtest/gtest.h>

#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

using quorvane::testing::await;

// The sync columns of one row, as the database holds them.
struct StoredSync {
  // The optional fields keep NULL apart from a stored value. For `authored` the tests tell three
  // states apart: NULL, 0 and 1.
  std::optional<std::string> owner;
  std::int64_t revision = 0;
  bool pending = false;
  std::optional<std::string> cloudHash;
  std::optional<bool> authored;
};

class SessionSyncStateStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = SessionDatabase::open(home.path() / "sessions.db");
    files = std::make_shared<FileSessionRecordingRepository>(home.path());
    // The repository serves to write complete session rows; the sync columns are then set by SQL
    // or by the store under test.
    repository = std::make_shared<SqliteSessionRecordingRepository>(db, files);
  }
  void TearDown() override {
    // The store is released before the database it was opened on is closed. Some tests have closed
    // the database already, so close() has to accept a second call.
    store.reset();
    await(db->close());
  }

  // A sessions row under `localKey` for the session `id`.
  void addRow(const std::string& localKey, const std::string& id) {
    SessionRecordingSummary s;
    s.id = id;
    // With equal values the local key stays unset, and the tests rely on the row being stored
    // under its id.
    if (localKey != id) s.localKey = localKey;
    s.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
    s.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
    await(repository->saveSession(s));
  }
  // Goes past the store, which keeps its state in memory, so a test has to call this before
  // `open`.
  void setOwner(const std::string& localKey, const std::string& owner) {
    await(db->execute("update", "UPDATE sessions SET owner_uid = ? WHERE local_key = ?", {owner, localKey}));
  }
  void putMeta(const std::string& key, const std::string& value) {
    await(db->execute("insert", "INSERT INTO data_layer_meta (key, value) VALUES (?, ?)", {key, value}));
  }
  std::vector<std::string> metaKeys() {
    std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) { return s.text(0); };
    return await(db->select<std::string>("SELECT key FROM data_layer_meta ORDER BY key", {}, read));
  }
  // Reads the row straight from the database, so a test can tell a change that was saved from one
  // that exists in memory alone.
  StoredSync stored(const std::string& localKey) {
    std::function<StoredSync(const db::Statement&)> read = [](const db::Statement& s) {
      StoredSync out;
      if (!s.isNull(0)) out.owner = s.text(0);
      out.revision = s.int64(1);
      out.pending = s.int64(2) != 0;
      if (!s.isNull(3)) out.cloudHash = s.text(3);
      if (!s.isNull(4)) out.authored = s.int64(4) != 0;
      return out;
    };
    auto rows = await(db->select<StoredSync>(
        "SELECT owner_uid, sync_revision, sync_pending, sync_cloud_hash, sync_authored_locally FROM sessions "
        "WHERE local_key = ?",
        {localKey}, read));
    // Without this, a wrong key would return default values, and checks for 0, false or NULL would
    // pass by accident.
    if (rows.empty()) throw std::runtime_error("no row " + localKey);
    return rows.front();
  }
  // Can be called again in one test: the new store then starts from what the database holds, not
  // from the old store's memory.
  void open() { store = await(SessionSyncStateStore::open(db)); }
  // Lists the operation names of failed writes, oldest first. An event without a text operation
  // gives "?", so it still counts as a failure.
  std::vector<std::string> persistFailures() const {
    std::vector<std::string> operations;
    for (const auto& event : observed.events()) {
      if (event.name != "sync_state_persist_failed") continue;
      const auto* op = event.parameters.find("operation");
      operations.push_back(op && op->asString() ? *op->asString() : "?");
    }
    return operations;
  }

  // Declared first and so destroyed last, after the objects that use files in this directory.
  testing::TempHome home;
  testing::RecordingObservability observed;
  std::shared_ptr<SessionDatabase> db;
  std::shared_ptr<FileSessionRecordingRepository> files;
  std::shared_ptr<SqliteSessionRecordingRepository> repository;
  SessionSyncStateStore::Ptr store;
};

// Row k1 has its sync columns filled while k2 keeps the defaults, so each question is asked once
// with a value and once without.
TEST_F(SessionSyncStateStoreTest, HydratesEveryRowAndTheBookkeepingBesideIt) {
  addRow("k1", "s1");
  addRow("k2", "s2");
  await(db->execute("update",
                    "UPDATE sessions SET owner_uid = 'A', sync_revision = 3, sync_pending = 1, "
                    "sync_cloud_hash = 'h1', sync_authored_locally = 1 WHERE local_key = 'k1'"));
  await(db->execute("insert", "INSERT INTO session_scopes (owner_uid, scope_key, scope_hash) VALUES "
                              "('A', 'cars', 'x'), ('A', 'tracks', 'y'), ('B', 'cars', 'z')"));
  putMeta("activeUserId", "A");
  putMeta("sessionNotesCursor:u1", "1700000000000000");
  // A cursor that cannot be parsed must not stop the store from opening; it reads as no cursor,
  // which line by line checks below confirm for u2.
  putMeta("sessionNotesCursor:u2", "not a number");
  open();

  EXPECT_EQ(store->entryCount(), 2u);
  EXPECT_EQ(store->revision("k1"), 3);
  EXPECT_EQ(store->pendingSessionIds(), std::vector<std::string>{"k1"});
  EXPECT_EQ(store->pendingSessionIdsForUser("A"), std::vector<std::string>{"k1"});
  EXPECT_TRUE(store->pendingSessionIdsForUser("B").empty());
  EXPECT_TRUE(store->hasCloudCopy("k1"));
  EXPECT_FALSE(store->hasCloudCopy("k2"));
  EXPECT_TRUE(store->isAuthoredLocally("k1"));
  EXPECT_FALSE(store->isAuthoredLocally("k2")) << "a NULL authored flag reads as false";
  EXPECT_TRUE(store->hasAuthoredSessions());
  EXPECT_EQ(store->sessionOwnerUserId("k1"), "A");
  EXPECT_EQ(store->ownerLookup()("k1"), "A");
  EXPECT_EQ(store->sessionOwnerUserId("k2"), std::nullopt);
  // Looks the other way round, from owner and session id to local key. Rows without an owner can
  // be found as well.
  EXPECT_EQ(store->localKeyForOwnerSession("A", "s1"), "k1");
  EXPECT_EQ(store->localKeyForOwnerSession(std::nullopt, "s2"), "k2");
  EXPECT_EQ(store->localKeyForOwnerSession("", "s2"), "k2") << "an empty owner is the absent owner";
  EXPECT_EQ(store->activeUserId(), "A");
  // Three scope rows belong to two owners, so the outer map has two entries, and A's holds both of
  // its scopes.
  EXPECT_EQ(store->scopeHashes().size(), 2u);
  EXPECT_EQ(store->scopeHashes().at("A").at("tracks"), "y");
  ASSERT_TRUE(store->sessionNotesCursor("u1"));
  // The stored text counts microseconds: 1700000000000000 is 1,700,000,000 seconds after the
  // epoch, which is 22:13:20 UTC on 14 November 2023.
  EXPECT_EQ(store->sessionNotesCursor("u1")->toIso8601String(), "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(store->sessionNotesCursor("u2"), std::nullopt);
  ASSERT_EQ(observed.recordsOf("sessions_sync_store", "Hydrated sync state").size(), 1u);
  EXPECT_EQ(observed.recordsOf("sessions_sync_store", "Hydrated sync state").front().message,
            "Hydrated sync state: 2 local copies, 2 scoped users.");
}

// A local key names one copy on the device. When two users have the same session id, the second
// must get a key of its own, or both would share one row.
TEST_F(SessionSyncStateStoreTest, ResolvesALocalKeyNeverSharedWithAnotherOwnersCopy) {
  addRow("s1", "s1");
  setOwner("s1", "A");
  open();
  // No copy uses this key, so the bare id is returned.
  EXPECT_EQ(store->resolveLocalKey("X", "fresh"), "fresh");
  EXPECT_EQ(store->entryCount(), 1u) << "a bare id is not registered";
  EXPECT_EQ(store->resolveLocalKey("X", "fresh"), "fresh");
  EXPECT_EQ(store->resolveLocalKey("A", "s1"), "s1");

  // A already holds the key s1, so B gets the first free suffix, which starts at 2. Unlike a bare
  // id, this key is remembered at once.
  EXPECT_EQ(store->resolveLocalKey("B", "s1"), "s1__2");
  EXPECT_EQ(store->resolveLocalKey("B", "s1"), "s1__2") << "the index answers the second call";
  EXPECT_EQ(store->localKeyForOwnerSession("B", "s1"), "s1__2");
  // Both s1 and s1__2 are taken by now. Had B's key not been remembered, C would have been given
  // the same one.
  EXPECT_EQ(store->resolveLocalKey("C", "s1"), "s1__3");
}

TEST_F(SessionSyncStateStoreTest, MarkPendingRaisesTheRevisionByOneEachTime) {
  addRow("k1", "s1");
  open();
  // The result is not awaited yet, so that the next check sees the state between the change in
  // memory and the end of the write.
  auto first = store->markPending("k1", std::string("A"), "s1");
  EXPECT_EQ(store->revision("k1"), 1) << "memory changes before the write completes";
  await(std::move(first));
  await(store->markPending("k1", std::string("A"), "s1"));
  EXPECT_EQ(store->revision("k1"), 2);
  EXPECT_EQ(store->pendingSessionIdsForUser("A"), std::vector<std::string>{"k1"});
  const StoredSync row = stored("k1");
  EXPECT_EQ(row.revision, 2);
  EXPECT_TRUE(row.pending);
  EXPECT_EQ(row.owner, "A");

  // Without a row the entry lives in memory only.
  await(store->markPending("ghost", std::string("A"), "g"));
  await(store->markPending("ghost", std::string("A"), "g"));
  // Counting works the same for a key without a row: two calls give revision 2.
  EXPECT_EQ(store->revision("ghost"), 2);
  // An UPDATE that matches no row succeeds in SQL, so nothing is recorded.
  EXPECT_TRUE(persistFailures().empty()) << "a missing row is no error";

  await(store->clearSessionRevision("k1"));
  await(store->removePending("k1"));
  EXPECT_EQ(stored("k1").revision, 0);
  EXPECT_FALSE(stored("k1").pending);
}

// With the database closed every write fails and is recorded, which shows exactly which calls write.
TEST_F(SessionSyncStateStoreTest, ChangesOfAnEntryThatDoesNotExistWriteNothing) {
  addRow("k1", "s1");
  open();
  // The store has already read k1, so it goes on answering from memory while its writes fail.
  await(db->close());
  await(store->removePending("none"));
  await(store->clearSessionRevision("none"));
  await(store->clearSessionCloudHash("none"));
  await(store->markFirstUploadLanded("none"));
  // The entry for k1 exists but is not pending, so there is nothing to clear and no write is
  // tried.
  await(store->retainPendingSessionsForUser("A"));
  EXPECT_TRUE(persistFailures().empty());
  EXPECT_TRUE(observed.reports().empty());

  // This call writes even when memory has no entry for the key, so here the closed database does
  // produce a failure.
  await(store->clearSessionSyncMetadata("none"));
  EXPECT_EQ(persistFailures(), std::vector<std::string>{"clearSessionSyncMetadata"});
  EXPECT_EQ(observed.reasons(), std::vector<std::string>{"sync_state_persist_failed"});
  ASSERT_EQ(observed.events().size(), 1u);
  EXPECT_EQ(*observed.events().front().parameters.find("scope"), LogValue("sessions_sync_store"));

  // A failed write never reaches the caller, and memory keeps the change.
  await(store->markPending("k1", std::string("A"), "s1"));
  EXPECT_EQ(store->revision("k1"), 1);
  // The failure of the earlier clear is still in the list, so the newest one is at the back.
  EXPECT_EQ(persistFailures().back(), "markPending");
}

// A hash is handed out only to the user who owns the entry. Otherwise one user's upload could pass
// for a cloud copy of another's.
TEST_F(SessionSyncStateStoreTest, CloudHashesBelongToTheirOwner) {
  addRow("k1", "s1");
  open();
  await(store->rememberSessionOwner("k1", std::string("A"), "s1"));
  // Passes B although A owns the entry. The hash is stored, but under A, and the given owner is
  // ignored.
  await(store->rememberSessionCloudHash("k1", "s1", "h1", std::string("B")));
  EXPECT_EQ(store->sessionOwnerUserId("k1"), "A") << "a known owner is kept";
  EXPECT_EQ(store->sessionCloudHashForUser("A", "k1"), "h1");
  EXPECT_EQ(store->sessionCloudHashForUser("B", "k1"), std::nullopt);
  EXPECT_EQ(stored("k1").owner, "A");
  EXPECT_EQ(stored("k1").cloudHash, "h1");

  // There is no entry and no row for this key, so the owner passed in is taken over, in memory.
  await(store->rememberSessionCloudHash("new", "s9", "h9", std::string("B")));
  EXPECT_EQ(store->sessionOwnerUserId("new"), "B") << "a new entry takes the given owner";

  await(store->clearSessionCloudHash("k1"));
  EXPECT_FALSE(store->hasCloudCopy("k1"));
  EXPECT_EQ(stored("k1").cloudHash, std::nullopt);
}

TEST_F(SessionSyncStateStoreTest, ClearingSyncMetadataForgetsTheEntryButKeepsPending) {
  addRow("k1", "s1");
  open();
  await(store->markPending("k1", std::string("A"), "s1"));
  // Passing no owner leaves A in place, which the index check further down depends on: it looks
  // for (A, s1) and must find it gone.
  await(store->rememberSessionCloudHash("k1", "s1", "h", std::nullopt));
  await(store->markAuthoredLocally("k1", "s1"));
  await(store->clearSessionSyncMetadata("k1"));
  EXPECT_EQ(store->entryCount(), 0u);
  EXPECT_FALSE(store->hasAuthoredSessions());
  EXPECT_EQ(store->localKeyForOwnerSession("A", "s1"), std::nullopt);
  const StoredSync row = stored("k1");
  EXPECT_EQ(row.owner, std::nullopt);
  EXPECT_EQ(row.revision, 0);
  EXPECT_EQ(row.cloudHash, std::nullopt);
  // The flag goes back to NULL, not to 0, so the row no longer says anything about where the
  // session was made.
  EXPECT_EQ(row.authored, std::nullopt);
  // The row still says that an upload is due, although memory has dropped the entry.
  EXPECT_TRUE(row.pending);
}

TEST_F(SessionSyncStateStoreTest, RetainingAUsersPendingSessionsClearsOwnerlessAndForeignOnes) {
  // The rows differ in their owner: the user, someone else, or none. The row 'done' is never
  // marked, so it is not pending from the start.
  for (const char* key : {"mine", "theirs", "nobodys", "done"}) addRow(key, std::string("s-") + key);
  open();
  await(store->markPending("mine", std::string("A"), "s-mine"));
  await(store->markPending("theirs", std::string("B"), "s-theirs"));
  await(store->markPending("nobodys", std::nullopt, "s-nobodys"));
  // Pending marks stay for A alone. A session without an owner is cleared like a foreign one, not
  // treated as the user's.
  await(store->retainPendingSessionsForUser("A"));
  EXPECT_EQ(store->pendingSessionIds(), std::vector<std::string>{"mine"});
  EXPECT_TRUE(stored("mine").pending);
  EXPECT_FALSE(stored("theirs").pending);
  EXPECT_FALSE(stored("nobodys").pending);

  // Any write from here on would fail and be recorded, so an empty list proves that the second
  // call wrote nothing.
  await(db->close());
  await(store->retainPendingSessionsForUser("A"));
  EXPECT_TRUE(persistFailures().empty()) << "nothing changed, so nothing was written";
}

// The entry for the old owner must leave the index when the new one is added, or A would still be
// led to a copy that now belongs to B.
TEST_F(SessionSyncStateStoreTest, AnOwnerChangeMovesTheIndex) {
  addRow("k1", "s1");
  open();
  await(store->rememberSessionOwner("k1", std::string("A"), "s1"));
  await(store->rememberSessionOwner("k1", std::string("B"), "s1"));
  EXPECT_EQ(store->localKeyForOwnerSession("A", "s1"), std::nullopt);
  EXPECT_EQ(store->localKeyForOwnerSession("B", "s1"), "k1");
  EXPECT_EQ(stored("k1").owner, "B");
}

TEST_F(SessionSyncStateStoreTest, AnOwnerChangeTheUniqueKeyRefusesIsRecordedAndMemoryKeepsIt) {
  addRow("k1", "s1");
  // Two rows may share the session id s1 as long as their owners do not collide. Giving k2 the
  // owner A as well would repeat the pair (A, s1) that k1 holds.
  addRow("k2", "s1");
  setOwner("k1", "A");
  open();
  await(store->rememberSessionOwner("k2", std::string("A"), "s1"));
  EXPECT_EQ(persistFailures(), std::vector<std::string>{"rememberSessionOwner"});
  EXPECT_EQ(store->sessionOwnerUserId("k2"), "A");
  // Memory and row now disagree: the store says A while the row still has no owner. A later open
  // starts from the row.
  EXPECT_EQ(stored("k2").owner, std::nullopt);
}

// An authored save takes two steps: a note in data_layer_meta first, then the flag on the session
// row. The note lets the next open finish the job if the second step never ran.
TEST_F(SessionSyncStateStoreTest, AnInterruptedAuthoredSaveIsSettledAtTheNextOpen) {
  addRow("k1", "s1");
  open();
  await(store->recordAuthoringIntent("k1", "s1"));
  EXPECT_TRUE(store->isAuthoredLocally("k1"));
  EXPECT_EQ(metaKeys(), std::vector<std::string>{"authoringIntent:k1"});
  EXPECT_EQ(stored("k1").authored, std::nullopt) << "the row is not touched by the intent";

  // The second step never came; the next open completes it.
  store.reset();
  // Drops what the first open recorded, so the count below belongs to the second open alone.
  observed.clear();
  open();
  EXPECT_TRUE(store->isAuthoredLocally("k1"));
  EXPECT_EQ(stored("k1").authored, true);
  EXPECT_TRUE(metaKeys().empty());
  const auto settled = observed.recordsOf("sessions_sync_store", "Settled authoring intents");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(*settled.front().payload->fields->find("intents"), LogValue(1));
  EXPECT_EQ(*settled.front().payload->fields->find("settled"), LogValue(1));

  await(store->markFirstUploadLanded("k1"));
  EXPECT_FALSE(store->isAuthoredLocally("k1"));
  // An empty optional does not equal false, so this also proves that 0 was stored and not NULL.
  EXPECT_EQ(stored("k1").authored, false);
}

TEST_F(SessionSyncStateStoreTest, AnIntentWhoseRowIsMissingIsDeletedAndChangesNothing) {
  // Stands for a save that stopped after the note but before its session row was written.
  putMeta("authoringIntent:gone", "s-gone");
  open();
  EXPECT_EQ(store->entryCount(), 0u);
  EXPECT_TRUE(metaKeys().empty());
  const auto settled = observed.recordsOf("sessions_sync_store", "Settled authoring intents");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled.front().message, "Settled authoring intents left by an interrupted save.");
  EXPECT_EQ(*settled.front().payload->fields->find("intents"), LogValue(1));
  // The note is counted but not settled, as there is no row to flag. It is deleted all the same,
  // or it would come up again at each open.
  EXPECT_EQ(*settled.front().payload->fields->find("settled"), LogValue(0));
}

// Once the flag is on the row the note must be gone, or the next open would settle it a second
// time.
TEST_F(SessionSyncStateStoreTest, MarkingAuthoredEndsTheIntentInOneStep) {
  addRow("k1", "s1");
  open();
  await(store->recordAuthoringIntent("k1", "s1"));
  await(store->markAuthoredLocally("k1", "s1"));
  EXPECT_TRUE(metaKeys().empty());
  EXPECT_EQ(stored("k1").authored, true);
}

TEST_F(SessionSyncStateStoreTest, TheActiveUserAndNotesCursorsSurviveAReopen) {
  open();
  await(store->setActiveUserId("A"));
  await(store->rememberSessionNotesCursor("u1", DateTime::fromEpochMicroseconds(1'700'000'000'000'000, true)));
  // A cursor given in local time is kept as its UTC instant.
  const DateTime local = DateTime::fromEpochMicroseconds(1'600'000'000'000'000, true).toLocal();
  await(store->rememberSessionNotesCursor("u2", local));
  store.reset();
  open();
  EXPECT_EQ(store->activeUserId(), "A");
  EXPECT_EQ(store->sessionNotesCursor("u1")->toIso8601String(), "2023-11-14T22:13:20.000Z");
  // The conversion to local time changes the representation, not the instant, so the same number
  // of microseconds comes back.
  EXPECT_EQ(store->sessionNotesCursor("u2")->microsecondsSinceEpoch(), 1'600'000'000'000'000);

  // Clearing has to reach the database too. If it changed memory alone, the reopen below would
  // bring A back.
  await(store->clearActiveUserId());
  EXPECT_EQ(store->activeUserId(), std::nullopt);
  store.reset();
  open();
  EXPECT_EQ(store->activeUserId(), std::nullopt);
}

}  // namespace
}  // namespace quorvane::session
