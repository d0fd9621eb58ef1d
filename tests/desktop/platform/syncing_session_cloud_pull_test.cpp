// The cloud pull against the embedded cloud: what one install brings in of the sessions another install of the
// same account saved, changed or deleted, and how failed reads back off and park.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_traces.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;
using quorvane::testing::importedSession;
using quorvane::testing::importedWithTelemetry;
using quorvane::testing::kGpsText;
using quorvane::testing::readText;
using Machine = quorvane::testing::SessionCloudMachine;
using session::SessionRecordingCloudStore;

// The account's cloud store with its session document reads held at a gate while `holding` is set, counting
// the reads in flight; a save can be made to write the cloud copy given and then be refused.
class GatedCloudStore final : public SessionRecordingCloudStore {
 public:
  explicit GatedCloudStore(std::shared_ptr<SessionRecordingCloudStore> inner) : inner_(std::move(inner)) {}

  bool holding = false;
  int inFlight = 0;
  int mostInFlight = 0;
  std::vector<std::string> reads;
  std::vector<Completer<void>> held;
  // Written into the cloud just before each save is refused as permission-denied.
  std::optional<SessionRecordingSummary> deniedSaveWrites;
  int deniedSaves = 0;
  // From this session document read on (counting from 1), the cloud copy reads as missing.
  std::optional<std::size_t> hiddenFromRead;

  void releaseHeld() {
    auto gates = std::move(held);
    held.clear();
    for (auto& gate : gates) gate.complete();
  }

  QCoro::Task<std::optional<SessionRecordingSummary>> loadSession(std::string id, std::string uid,
                                                                  bool fromServer) override {
    reads.push_back(id);
    mostInFlight = std::max(mostInFlight, ++inFlight);
    if (holding) {
      Completer<void> gate;
      auto waiting = gate.future();
      held.push_back(std::move(gate));
      co_await waiting.wait();
    }
    const bool hidden = hiddenFromRead && reads.size() >= *hiddenFromRead;
    auto loading = inner_->loadSession(std::move(id), std::move(uid), fromServer);
    auto loaded = co_await settle(std::move(loading));
    --inFlight;
    if (hidden && !loaded.failed()) co_return std::nullopt;
    co_return std::move(loaded).get();
  }
  QCoro::Task<session::SessionCloudSaveResult> saveSession(bool publish, SessionRecordingSummary session,
                                                           DateTime savedAt, std::string uid,
                                                           std::function<bool()> stillValid) override {
    if (deniedSaveWrites) {
      ++deniedSaves;
      auto writing = inner_->saveSession(false, *deniedSaveWrites, savedAt, uid, {});
      co_await std::move(writing);
      throw cloud::CloudException("document_store", "permission-denied", "the rules refused the save");
    }
    auto saving = inner_->saveSession(publish, std::move(session), savedAt, std::move(uid), std::move(stillValid));
    co_return co_await std::move(saving);
  }
  QCoro::Task<std::optional<session::CloudSessionReference>> loadSessionReference(std::string id,
                                                                                 std::string uid) override {
    return inner_->loadSessionReference(std::move(id), std::move(uid));
  }
  QCoro::Task<std::vector<session::CloudSessionReference>> loadSessionReferences(std::string uid,
                                                                               bool fromServer) override {
    return inner_->loadSessionReferences(std::move(uid), fromServer);
  }
  QCoro::Task<void> deleteSession(std::string uid, SessionRecordingSummary session) override {
    return inner_->deleteSession(std::move(uid), std::move(session));
  }
  QCoro::Task<session::CloudSessionDeletionState> probeSessionDeletion(std::string id, std::string uid) override {
    return inner_->probeSessionDeletion(std::move(id), std::move(uid));
  }
  QCoro::Task<session::CloudVideoOffsetReconciliation> reconcileClearedVideoOffset(
      std::string uid, std::string id, std::int64_t offset, std::optional<std::string> alignment,
      DateTime now) override {
    return inner_->reconcileClearedVideoOffset(std::move(uid), std::move(id), offset, std::move(alignment), now);
  }
  QCoro::Task<std::vector<std::uint8_t>> loadTelemetryStream(SessionTelemetryStreamSummary stream,
                                                             std::string uid) override {
    return inner_->loadTelemetryStream(std::move(stream), std::move(uid));
  }
  QCoro::Task<void> deleteSessionNote(std::string uid, std::string id) override {
    return inner_->deleteSessionNote(std::move(uid), std::move(id));
  }
  QCoro::Task<session::SessionNoteWriteOutcome> saveSessionNote(std::optional<std::string> notes, std::string id,
                                                                std::string uid) override {
    return inner_->saveSessionNote(std::move(notes), std::move(id), std::move(uid));
  }
  QCoro::Task<std::vector<session::CloudSessionNote>> loadSessionNotesChangedSince(std::optional<DateTime> since,
                                                                                  std::string uid) override {
    return inner_->loadSessionNotesChangedSince(since, std::move(uid));
  }
  QCoro::Task<std::optional<session::SessionCloudSaveResult>> publishVideoAlignment(
      std::string id, std::function<bool()> stillValid, DateTime at, std::string uid,
      std::optional<std::string> footage, std::optional<std::string> alignment, std::int64_t offsetMs) override {
    return inner_->publishVideoAlignment(std::move(id), std::move(stillValid), at, std::move(uid), std::move(footage),
                                         std::move(alignment), offsetMs);
  }
  QCoro::Task<SessionTelemetryStreamSummary> saveTelemetryStream(std::string id, session::SessionTelemetryUpload upload,
                                                                DateTime at, std::string uid) override {
    return inner_->saveTelemetryStream(std::move(id), std::move(upload), at, std::move(uid));
  }
  QCoro::Task<std::int64_t> downloadTelemetryStreamToFile(std::filesystem::path target,
                                                          SessionTelemetryStreamSummary stream,
                                                          std::string uid) override {
    return inner_->downloadTelemetryStreamToFile(std::move(target), std::move(stream), std::move(uid));
  }

 private:
  std::shared_ptr<SessionRecordingCloudStore> inner_;
};

SessionRecordingSummary named(std::string id, std::string carName) {
  auto session = importedSession(std::move(id));
  session.carName = std::move(carName);
  return session;
}

class CloudPullTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::install(clock_); }
  void TearDown() override {
    machines_.clear();
    Clock::install(nullptr);
  }
  Machine& machine(std::function<std::shared_ptr<SessionRecordingCloudStore>(std::shared_ptr<SessionRecordingCloudStore>)>
                       wrap = {}) {
    machines_.push_back(std::make_unique<Machine>(std::filesystem::path(cloudDir_.path().toStdString()), std::move(wrap)));
    return *machines_.back();
  }
  GatedCloudStore* gatedMachine(Machine*& out) {
    GatedCloudStore* gated = nullptr;
    out = &machine([&gated](std::shared_ptr<SessionRecordingCloudStore> inner) {
      auto wrapped = std::make_shared<GatedCloudStore>(std::move(inner));
      gated = wrapped.get();
      return wrapped;
    });
    return gated;
  }
  std::size_t logged(std::string_view message) { return logging_.recordsOf("sessions_sync", message).size(); }
  std::string lastPlan() {
    std::string plan;
    for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
      if (entry.scope == "sessions_sync" && entry.message.starts_with("Cloud session pull plan: ")) plan = entry.message;
    }
    return plan;
  }
  DateTime now() const { return DateTime::fromEpochMicroseconds(clock_->nowMicros(), true); }
  // Writes the cloud copy as another install would and gives its change marker.
  std::string saveInCloud(Machine& m, const SessionRecordingSummary& session, const DateTime& at) {
    return await(m.sessionCloud->saveSession(false, session, at, "driver-A", {})).summaryHash;
  }
  // A local copy as an earlier pull or push left it, owned by `owner` (none: nobody).
  void storeLocally(Machine& m, SessionRecordingSummary row, std::optional<std::string> owner,
                    std::optional<std::string> hash = std::nullopt) {
    const std::string key = row.storageKey();
    await(m.stores.mirror->saveSessionAuthoringTelemetryPresence(row));
    if (owner) await(m.stores.syncState->rememberSessionOwner(key, owner, row.id));
    if (hash) await(m.stores.syncState->rememberSessionCloudHash(key, row.id, *hash, owner));
  }
  // Turns the loop until `done` holds; the database answers from its own thread.
  static void drainUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60'000) drainEvents();
  }
  int documentReads(Machine& m) { return m.cloud->callCount("document_store", "get"); }

  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  testing::ScopedAppLogging logging_;
  QTemporaryDir cloudDir_;
  std::vector<std::unique_ptr<Machine>> machines_;
};

TEST_F(CloudPullTest, ASessionImportedOnOneInstallAppearsOpensAndGoesAwayOnTheOther) {
  auto& laptop = machine();
  laptop.signIn("driver-A");
  await(laptop.repo->saveImportedSession(importedWithTelemetry(laptop, "s1")));
  laptop.settle();
  const auto indexRow = await(laptop.sessionCloud->loadSessionReference("s1", "driver-A"));
  ASSERT_TRUE(indexRow);

  auto& desktop = machine();
  desktop.signIn("driver-A");
  await(desktop.repo->refreshSessionsFromCloud());
  desktop.settle();
  auto pulled = desktop.row("s1");
  ASSERT_TRUE(pulled);
  EXPECT_EQ(pulled->firebaseSaveState, SessionFirebaseSaveState::saved);
  EXPECT_TRUE(pulled->cloudTelemetryPendingDownload);
  EXPECT_FALSE(pulled->firebaseSavedAt.has_value());
  EXPECT_EQ(desktop.stores.syncState->sessionOwnerUserId("s1"), "driver-A");
  EXPECT_EQ(desktop.stores.syncState->sessionCloudHashForUser("driver-A", "s1"), indexRow->summaryHash);
  EXPECT_TRUE(desktop.repo->lastCompleteCloudPullAt().has_value());
  EXPECT_EQ(logged("Cloud session pull imported 1 and removed 0 session(s)."), 1u);
  const auto listed = await(desktop.repo->loadSessions());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(isAccountHiddenSession(listed[0]));

  // Opened there, its telemetry comes down byte for byte; from then on the pull leaves it alone.
  const auto restored = await(desktop.repo->ensureTelemetryDownloaded(*pulled));
  EXPECT_EQ(readText(desktop.home.path() / "sessions/s1/gps.csv"), kGpsText);
  EXPECT_FALSE(restored.cloudTelemetryPendingDownload);
  const int readsBefore = documentReads(desktop);
  await(desktop.repo->refreshSessionsFromCloud());
  EXPECT_EQ(documentReads(desktop), readsBefore);

  // Deleted on the laptop, the copy on the desktop goes at its next pull.
  await(laptop.repo->deleteSession(*laptop.row("s1")));
  laptop.settle();
  await(desktop.repo->refreshSessionsFromCloud());
  desktop.settle();
  EXPECT_FALSE(desktop.row("s1").has_value());
  EXPECT_FALSE(desktop.stores.syncState->sessionOwnerUserId("s1").has_value());
  EXPECT_EQ(logged("Cloud session pull imported 0 and removed 1 session(s)."), 1u);
}

// A pull is traced in three steps: the index read (with how many sessions this install owns), the sweep over
// the documents to read (with their number) and each document read, every trace naming the pull's extent.
TEST_F(CloudPullTest, APullTracesTheIndexReadTheSweepAndEachDocumentRead) {
  auto& laptop = machine();
  laptop.signIn("driver-A");
  await(laptop.repo->saveImportedSession(named("s1", "Car one")));
  await(laptop.repo->saveImportedSession(named("s2", "Car two")));
  laptop.settle();

  testing::RecordingTraces traces;
  auto& desktop = machine();
  desktop.signIn("driver-A");
  await(desktop.repo->refreshSessionsFromCloud());
  desktop.settle();
  ASSERT_TRUE(desktop.row("s1") && desktop.row("s2"));

  const auto references = traces.named("session_sync_cloud_references_load");
  ASSERT_FALSE(references.empty());
  EXPECT_EQ(references[0].metric("local_session_count"), 0);
  const auto sweeps = traces.named("session_sync_metadata_sweep");
  EXPECT_TRUE(std::any_of(sweeps.begin(), sweeps.end(), [](const auto& sweep) { return sweep.metric("count") == 2; }));
  EXPECT_EQ(traces.named("session_sync_cloud_session_load").size(), 2u);
  for (const auto& trace : traces.all()) {
    if (!trace->name.starts_with("session_sync_cloud") && trace->name != "session_sync_metadata_sweep") continue;
    SCOPED_TRACE(trace->name);
    EXPECT_TRUE(trace->stopped);
    EXPECT_EQ(trace->attribute("scope"), "full");
  }

  // With both sessions here and unchanged, the next pull reads the index again but no document.
  traces.clear();
  await(desktop.repo->refreshSessionsFromCloud());
  desktop.settle();
  ASSERT_FALSE(traces.named("session_sync_cloud_references_load").empty());
  EXPECT_EQ(traces.named("session_sync_cloud_references_load")[0].metric("local_session_count"), 2);
  EXPECT_TRUE(traces.named("session_sync_cloud_session_load").empty());
}

// Whether a row of the index costs a document read, and whether the local copy is replaced by the cloud's.
TEST_F(CloudPullTest, EachIndexRowIsComparedWithTheLocalCopyBeforeAnythingIsRead) {
  auto& m = machine();
  m.signIn("driver-A");
  const DateTime cloudSaved = now();
  const DateTime earlier = DateTime::fromEpochMicroseconds(cloudSaved.microsecondsSinceEpoch() - 3'600'000'000, true);
  struct Case {
    const char* id;
    SessionFirebaseSaveState state;
    std::optional<DateTime> localSavedAt;
    enum { sameHash, otherHash, noHashRemembered } remembered;
    bool rowHasHash;
    bool expectRead;
  };
  const std::vector<Case> cases = {
      {"hash-equal-later-row", SessionFirebaseSaveState::saved, earlier, Case::sameHash, true, false},
      {"hash-differs", SessionFirebaseSaveState::saved, earlier, Case::otherHash, true, true},
      {"no-hash-remembered", SessionFirebaseSaveState::saved, cloudSaved, Case::noHashRemembered, true, true},
      {"hashless-row-after-save", SessionFirebaseSaveState::saved, earlier, Case::sameHash, false, true},
      {"hashless-row-at-save", SessionFirebaseSaveState::saved, cloudSaved, Case::sameHash, false, false},
      {"saved-without-time", SessionFirebaseSaveState::saved, std::nullopt, Case::noHashRemembered, true, true},
      {"pending-local-copy", SessionFirebaseSaveState::pending, std::nullopt, Case::otherHash, true, false},
      {"not-saved-local-copy", SessionFirebaseSaveState::notSaved, std::nullopt, Case::otherHash, true, false},
  };
  std::vector<std::string> expectedReads;
  for (const auto& c : cases) {
    const std::string hash = saveInCloud(m, named(c.id, "cloud"), cloudSaved);
    if (!c.rowHasHash) {
      auto row = m.document(session::FirestoreSessionRecordingCloudStore::indexPath("driver-A", c.id)).data;
      row.erase("summaryHash");
      await(m.documents->commit({cloud::CloudWrite::setDocument(
          session::FirestoreSessionRecordingCloudStore::indexPath("driver-A", c.id), row)}));
    }
    auto local = named(c.id, "local");
    local.firebaseSaveState = c.state;
    local.firebaseSavedAt = c.localSavedAt;
    std::optional<std::string> remembered;
    if (c.remembered == Case::sameHash) remembered = hash;
    if (c.remembered == Case::otherHash) remembered = std::string(64, 'f');
    storeLocally(m, local, "driver-A", remembered);
    if (c.expectRead) expectedReads.push_back(c.id);
  }

  const int before = documentReads(m);
  await(m.repo->refreshSessionsFromCloud());
  EXPECT_EQ(documentReads(m) - before, static_cast<int>(expectedReads.size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto row = m.row(c.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->carName, c.expectRead ? "cloud" : "local");
    if (c.expectRead) {
      EXPECT_EQ(row->firebaseSaveState, SessionFirebaseSaveState::saved);
      EXPECT_EQ(row->firebaseSavedAt->microsecondsSinceEpoch(), cloudSaved.microsecondsSinceEpoch());
    }
  }
  EXPECT_NE(lastPlan().find(" skipped_unchanged=" + std::to_string(cases.size() - expectedReads.size())),
            std::string::npos)
      << lastPlan();
  EXPECT_NE(lastPlan().find(" missing_summary_hash=2 "), std::string::npos) << lastPlan();
}

TEST_F(CloudPullTest, FailedReadsBackOffThenParkAndASuccessfulReadDoesNotResetTheCount) {
  auto& m = machine();
  m.signIn("driver-A");
  saveInCloud(m, named("s1", "cloud"), now());
  const auto failNextRead = [&] { m.cloud->failNext("document_store", "get", "unavailable"); };
  // Lets the retry timer fire after `seconds` and the pass it asks for run; gives whether a read was made.
  const auto waitForRetry = [&](int seconds) {
    const int reads = documentReads(m);
    clock_->advance(std::chrono::seconds(seconds));
    m.settle();
    return documentReads(m) > reads;
  };

  failNextRead();
  await(m.repo->refreshSessionsFromCloud());  // failure 1: waits 2 s
  EXPECT_FALSE(m.row("s1").has_value());
  EXPECT_FALSE(m.repo->lastCompleteCloudPullAt().has_value());
  const int reads = documentReads(m);
  await(m.repo->refreshSessionsFromCloud());
  EXPECT_EQ(documentReads(m), reads) << "a row backing off costs no read";
  EXPECT_NE(lastPlan().find(" backing_off_telemetry=1 "), std::string::npos) << lastPlan();
  EXPECT_FALSE(m.repo->lastCompleteCloudPullAt().has_value());
  EXPECT_FALSE(waitForRetry(1));

  failNextRead();
  EXPECT_TRUE(waitForRetry(1));  // failure 2: waits 8 s
  EXPECT_FALSE(waitForRetry(7));
  EXPECT_TRUE(waitForRetry(1));  // read, and imported
  ASSERT_TRUE(m.row("s1").has_value());

  // Changed elsewhere: three more failures park it (five since the launch, the success in between counts
  // for nothing).
  saveInCloud(m, named("s1", "cloud v2"), now());
  failNextRead();
  await(m.repo->refreshSessionsFromCloud());  // failure 3: waits 30 s
  EXPECT_FALSE(waitForRetry(29));
  failNextRead();
  EXPECT_TRUE(waitForRetry(1));  // failure 4: waits 120 s
  EXPECT_FALSE(waitForRetry(119));
  failNextRead();
  EXPECT_TRUE(waitForRetry(1));  // failure 5: parked
  EXPECT_EQ(logged("Parked cloud pull for session after 5 failed attempt(s); will retry on next launch."), 1u);

  EXPECT_FALSE(waitForRetry(3600)) << "a parked session has no retry time";
  const int readsWhenParked = documentReads(m);
  await(m.repo->refreshSessionsFromCloud());
  EXPECT_EQ(documentReads(m), readsWhenParked);
  EXPECT_NE(lastPlan().find(" parked_telemetry=1 "), std::string::npos) << lastPlan();
  EXPECT_FALSE(m.repo->lastCompleteCloudPullAt().has_value());
  EXPECT_EQ(m.row("s1")->carName, "cloud");
}


// Where a pulled session is stored: beside another account's copy of the same id under a fresh key (without
// the other copy's file paths), in place of a saved copy nobody owns, including one that a pull ended between
// storing the row and remembering its owner left behind.
TEST_F(CloudPullTest, APulledSessionFindsItsLocalKey) {
  auto& m = machine();
  m.signIn("driver-A");
  auto cloudCopy = importedWithTelemetry(m, "x");
  struct Case {
    const char* id;
    std::optional<std::string> localOwner;
    const char* expectedKey;
    bool minted;
  };
  const std::vector<Case> cases = {
      {"other-account", "driver-B", "other-account__2", true},
      {"ownerless", std::nullopt, "ownerless", false},
  };
  for (const auto& c : cases) {
    auto session = named(c.id, "cloud");
    auto stream = cloudCopy.telemetryStreams[0];
    stream.localPath = std::string("sessions/") + c.id + "/gps.csv";
    stream.storagePath = std::string("users/driver-A/sessions/") + c.id + "/telemetry/gps.csv.gz";
    session.telemetryStreams = {stream};
    saveInCloud(m, session, now());
    auto local = named(c.id, "local");
    local.firebaseSaveState = SessionFirebaseSaveState::saved;
    local.firebaseSavedAt = now();
    storeLocally(m, local, c.localOwner);
  }
  await(m.repo->refreshSessionsFromCloud());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto pulled = m.row(c.expectedKey);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->carName, "cloud");
    EXPECT_EQ(pulled->id, c.id);
    EXPECT_EQ(m.stores.syncState->sessionOwnerUserId(c.expectedKey), "driver-A");
    EXPECT_TRUE(pulled->cloudTelemetryPendingDownload);
    ASSERT_EQ(pulled->telemetryStreams.size(), 1u);
    EXPECT_EQ(pulled->telemetryStreams[0].localPath.has_value(), !c.minted);
    const std::string mintedLine = std::string("Minted a fresh local_key for cloud session ") + c.id +
                                   ": its id already exists locally under another account, importing this copy for "
                                   "active user driver-A alongside it.";
    EXPECT_EQ(logged(mintedLine), c.minted ? 1u : 0u);
    if (c.minted) {
      EXPECT_EQ(m.row(c.id)->carName, "local");
      EXPECT_EQ(m.stores.syncState->sessionOwnerUserId(c.id), "driver-B");
    }
  }
}

// When a tombstone removes the local copy, and when it leaves it (for now or for good).
TEST_F(CloudPullTest, TombstonesRemoveOnlyCopiesThatOweNothing) {
  auto& m = machine();
  m.signIn("driver-A");
  std::set<std::string> exporting;
  m.repo->attachVideoExportActivity(nullptr, [&exporting]() -> QCoro::Task<std::optional<std::set<std::string>>> {
    co_return exporting;
  });
  const DateTime deletedAt = now();
  const auto at = [&](std::int64_t secondsFromDeletion) {
    return DateTime::fromEpochMicroseconds(deletedAt.microsecondsSinceEpoch() + secondsFromDeletion * 1'000'000, true);
  };
  struct Case {
    const char* id;
    std::optional<DateTime> localSavedAt;
    bool pendingLocalChange;
    bool telemetryAwaitingUpload;
    bool exported;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"saved-before", at(-60), false, false, false, true},
      {"saved-at-the-same-instant", at(0), false, false, false, true},
      {"saved-without-time", std::nullopt, false, false, false, true},
      {"saved-after", at(60), false, false, false, false},
      {"local-change-pending", at(-60), true, false, false, false},
      {"telemetry-awaiting-upload", at(-60), false, true, false, false},
      {"being-exported", at(-60), false, false, true, false},
  };
  for (const auto& c : cases) {
    auto local = c.telemetryAwaitingUpload ? importedWithTelemetry(m, c.id) : named(c.id, "local");
    local.firebaseSaveState = SessionFirebaseSaveState::saved;
    local.firebaseSavedAt = c.localSavedAt;
    storeLocally(m, local, "driver-A", std::string(64, 'a'));
    if (c.pendingLocalChange) await(m.stores.syncState->markPending(c.id, "driver-A", c.id));
    if (c.exported) exporting.insert(c.id);
    await(m.sessionCloud->deleteSession("driver-A", named(c.id, "cloud")));
  }
  await(m.repo->refreshSessionsFromCloud());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(!m.row(c.id).has_value(), c.removed);
  }
  EXPECT_EQ(logged("Cloud session deletion deferred for an active video export."), 1u);
  EXPECT_NE(lastPlan().find(" deferred_cloud_delete=1."), std::string::npos) << lastPlan();
  // The deferred tombstone keeps the pull incomplete; once the export ends the next pull applies it.
  EXPECT_FALSE(m.repo->lastCompleteCloudPullAt().has_value());
  exporting.clear();
  await(m.repo->refreshSessionsFromCloud());
  EXPECT_FALSE(m.row("being-exported").has_value());
  EXPECT_TRUE(m.repo->lastCompleteCloudPullAt().has_value());
}

TEST_F(CloudPullTest, AtMostSixSessionDocumentsAreReadAtOnce) {
  const struct {
    int references;
    int expectedAtOnce;
  } cases[] = {{10, 6}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.references);
    machines_.clear();
    QTemporaryDir cloudDir;
    Machine* m = nullptr;
    GatedCloudStore* gated = nullptr;
    machines_.push_back(std::make_unique<Machine>(std::filesystem::path(cloudDir.path().toStdString()),
                                                  [&gated](std::shared_ptr<SessionRecordingCloudStore> inner) {
                                                    auto wrapped = std::make_shared<GatedCloudStore>(std::move(inner));
                                                    gated = wrapped.get();
                                                    return wrapped;
                                                  }));
    m = machines_.back().get();
    m->signIn("driver-A");
    for (int i = 0; i < c.references; ++i) saveInCloud(*m, named("s" + std::to_string(i), "cloud"), now());
    gated->holding = true;
    auto refreshing = m->repo->refreshSessionsFromCloud();
    drainUntil([&] { return static_cast<int>(gated->held.size()) >= c.expectedAtOnce; });
    for (int round = 0; round < 5; ++round) drainEvents();
    EXPECT_EQ(gated->inFlight, c.expectedAtOnce);
    gated->holding = false;
    gated->releaseHeld();
    await(std::move(refreshing));
    EXPECT_EQ(gated->mostInFlight, c.expectedAtOnce);
    EXPECT_EQ(static_cast<int>(gated->reads.size()), c.references);
    for (int i = 0; i < c.references; ++i) EXPECT_TRUE(m->row("s" + std::to_string(i)).has_value());
    machines_.clear();
  }
}

// A quit during a pull of many sessions: the reads under way finish and are kept, no other starts (else the quit
// waits for the whole sweep while sessions.db stays open); the next pull plans the rest again.
TEST_F(CloudPullTest, AQuitDuringThePullFinishesTheReadsUnderWayAndStartsNoOther) {
  GatedCloudStore* gated = nullptr;
  Machine& m = machine([&gated](std::shared_ptr<SessionRecordingCloudStore> inner) {
    auto wrapped = std::make_shared<GatedCloudStore>(std::move(inner));
    gated = wrapped.get();
    return wrapped;
  });
  m.signIn("driver-A");
  for (int i = 0; i < 10; ++i) saveInCloud(m, named("s" + std::to_string(i), "cloud"), now());
  gated->holding = true;
  auto refreshing = m.repo->refreshSessionsFromCloud();
  drainUntil([&] { return gated->held.size() >= 6; });
  m.repo->beginShutdown();
  gated->holding = false;
  gated->releaseHeld();
  await(std::move(refreshing));
  EXPECT_EQ(gated->reads.size(), 6u);
  int pulled = 0;
  for (int i = 0; i < 10; ++i) pulled += m.row("s" + std::to_string(i)).has_value() ? 1 : 0;
  EXPECT_EQ(pulled, 6);
}

// A quit before the sweep has begun every read it planned cuts the pull short: its log says so, it is not
// complete, and its outcome is the cut-short one (not a finished pull, not a failure). A quit that comes once
// every read has begun lets the pull finish as a whole one.
TEST_F(CloudPullTest, APullAQuitCutsShortSaysSoAndIsNotReportedAsFinished) {
  const struct {
    const char* name;
    int references;
    bool cutShort;
  } cases[] = {{"every read begun", 4, false}, {"reads left to begin", 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machines_.clear();
    Machine* m = nullptr;
    GatedCloudStore* gated = gatedMachine(m);
    m->signIn("driver-A");
    // The cases share the account's cloud: each saves sessions of its own.
    for (int i = 0; i < c.references; ++i) {
      saveInCloud(*m, named(std::string(c.cutShort ? "short-" : "whole-") + std::to_string(i), "cloud"), now());
    }
    m->settle();
    m->pullOutcomes.clear();
    const std::size_t cutShortBefore = logged("Cloud metadata sweep cut short by shutdown.");
    const std::size_t completeBefore = logged("Cloud metadata sweep complete.");
    gated->holding = true;
    auto refreshing = m->repo->refreshSessionsFromCloud();
    const auto atOnce = static_cast<std::size_t>(
        std::min(c.references, SyncingSessionRecordingRepository::kCloudMetadataPullConcurrency));
    drainUntil([&] { return gated->held.size() >= atOnce; });
    m->repo->beginShutdown();
    gated->holding = false;
    gated->releaseHeld();
    await(std::move(refreshing));

    EXPECT_EQ(logged("Cloud metadata sweep cut short by shutdown.") - cutShortBefore, c.cutShort ? 1u : 0u);
    EXPECT_EQ(logged("Cloud metadata sweep complete.") - completeBefore, c.cutShort ? 0u : 1u);
    EXPECT_EQ(m->repo->lastCompleteCloudPullAt().has_value(), !c.cutShort);
    ASSERT_EQ(m->pullOutcomes.size(), 1u);
    EXPECT_EQ(isCloudPullCutShort(m->pullOutcomes[0]), c.cutShort);
    if (!c.cutShort) EXPECT_EQ(m->pullOutcomes[0], nullptr);
  }
}

TEST_F(CloudPullTest, ALocalSaveThatLandsWhileTheDocumentIsReadWins) {
  Machine* m = nullptr;
  GatedCloudStore* gated = gatedMachine(m);
  m->signIn("driver-A");
  const std::string hash = saveInCloud(*m, named("s1", "cloud"), now());
  auto local = named("s1", "local");
  local.firebaseSaveState = SessionFirebaseSaveState::saved;
  local.firebaseSavedAt = DateTime::fromEpochMicroseconds(now().microsecondsSinceEpoch() - 1'000'000, true);
  storeLocally(*m, local, "driver-A", std::string(64, 'b'));

  gated->holding = true;
  auto refreshing = m->repo->refreshSessionsFromCloud();
  drainUntil([&] { return !gated->held.empty(); });
  ASSERT_EQ(gated->held.size(), 1u);
  await(m->repo->saveImportedSession(named("s1", "edited here")));
  gated->holding = false;
  gated->releaseHeld();
  await(std::move(refreshing));

  EXPECT_EQ(m->row("s1")->carName, "edited here");
  EXPECT_EQ(logged("Cloud pull left a document alone: a local save overtook it while the document was being read."),
            1u);
  EXPECT_EQ(logged("Cloud session pull imported 1 and removed 0 session(s)."), 0u);
}

// Opening a session restores its telemetry while the pull still reads the session's document: the copy the
// pull then stores keeps the telemetry on this computer, whether the pull planned it over the waiting copy or
// before that copy was there.
TEST_F(CloudPullTest, TelemetryRestoredWhileThePullReadsTheDocumentStaysOnThisComputer) {
  const struct {
    const char* name;
    bool waitingCopyBeforePull;
  } cases[] = {{"waiting copy planned over", true}, {"copy arrived during the read", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machines_.clear();
    Machine* desktop = nullptr;
    GatedCloudStore* gated = gatedMachine(desktop);
    desktop->signIn("driver-A");
    auto& laptop = machine();
    laptop.signIn("driver-A");
    await(laptop.repo->saveImportedSession(importedWithTelemetry(laptop, "s1")));
    laptop.settle();

    // The copy an earlier pull left, its telemetry not here yet and its change marker not remembered.
    auto waiting = await(desktop->sessionCloud->loadSession("s1", "driver-A", true));
    ASSERT_TRUE(waiting);
    for (auto& stream : waiting->telemetryStreams) stream.localPath.reset();
    waiting->cloudTelemetryPendingDownload = true;
    waiting->firebaseSavedAt.reset();
    if (c.waitingCopyBeforePull) storeLocally(*desktop, *waiting, "driver-A");

    gated->holding = true;
    auto refreshing = desktop->repo->refreshSessionsFromCloud();
    drainUntil([&] { return !gated->held.empty(); });
    ASSERT_EQ(gated->held.size(), 1u);
    if (!c.waitingCopyBeforePull) storeLocally(*desktop, *waiting, "driver-A");
    const auto restored = await(desktop->repo->ensureTelemetryDownloaded(*waiting));
    ASSERT_FALSE(restored.cloudTelemetryPendingDownload);
    gated->holding = false;
    gated->releaseHeld();
    await(std::move(refreshing));

    const auto row = desktop->row("s1");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->hasUndownloadedCloudTelemetry());
    const auto gps = row->streamById("gps");
    ASSERT_TRUE(gps && gps->localPath);
    EXPECT_EQ(readText(desktop->folder / *gps->localPath), kGpsText);
    // Nothing is downloaded again at the next open.
    const auto reopened = await(desktop->repo->ensureTelemetryDownloaded(*row));
    EXPECT_EQ(reopened.streamById("gps")->localPath, gps->localPath);
    machines_.clear();
  }
}

TEST_F(CloudPullTest, AFailedIndexReadReadsNoDocumentChangesNothingAndTheNextLoadPullsAgain) {
  auto& m = machine();
  m.signIn("driver-A");
  saveInCloud(m, named("s1", "cloud"), now());
  m.cloud->failNext("document_store", "getCollection", "unavailable");
  const int reads = documentReads(m);
  await(m.repo->refreshSessionsFromCloud());
  EXPECT_EQ(documentReads(m), reads);
  EXPECT_FALSE(m.row("s1").has_value());
  EXPECT_FALSE(m.repo->lastCompleteCloudPullAt().has_value());
  EXPECT_EQ(logged("Cloud session pull failed."), 1u);

  // No pull has completed: the next load of the list asks for a pass with the pull.
  await(m.repo->loadSessions());
  m.settle();
  EXPECT_TRUE(m.row("s1").has_value());
  EXPECT_TRUE(m.repo->lastCompleteCloudPullAt().has_value());
}

// A save the rules refuse because the local row says a GPS rate is unresolved while the cloud copy (written
// by another install meanwhile) says it is resolved, a field that only goes from false to true: the cloud
// value is adopted and the next pass runs at once, without the back-off of a failed one.
TEST_F(CloudPullTest, ADeniedSaveAdoptsTheCloudsMonotonicFieldAndRetriesAtOnce) {
  Machine* m = nullptr;
  GatedCloudStore* gated = gatedMachine(m);
  m->signIn("driver-A");
  auto resolved = named("s1", "cloud");
  resolved.gpsSampleRateResolved = true;
  gated->deniedSaveWrites = resolved;
  await(m->repo->saveImportedSession(named("s1", "local")));
  m->settle();
  EXPECT_EQ(gated->deniedSaves, 1);
  EXPECT_EQ(logged("Adopted the cloud value for a monotonic session field after a denied save; the local row had "
                   "contradicted it and every retry would have been denied identically."),
            1u);
  EXPECT_TRUE(m->row("s1")->gpsSampleRateResolved);
  // No clock advance: the retry pass ran at once and found the cloud copy.
  EXPECT_EQ(logged("An authored session was already in the cloud; its interrupted first upload is treated as landed."),
            1u);
}

// A key is reconciled once: when its save is denied again (here the cloud copy reads as missing afterwards,
// so the retry uploads and is refused once more), nothing is read or adopted a second time and the session
// waits for the back-off instead of retrying at once.
TEST_F(CloudPullTest, ASecondDenialOfTheSameSessionIsNotReconciledAgain) {
  Machine* m = nullptr;
  GatedCloudStore* gated = gatedMachine(m);
  m->signIn("driver-A");
  auto resolved = named("s1", "cloud");
  resolved.gpsSampleRateResolved = true;
  gated->deniedSaveWrites = resolved;
  // Read 1: the first upload's check; read 2: the reconciliation; read 3 on: the copy seems gone.
  gated->hiddenFromRead = 3;
  await(m->repo->saveImportedSession(named("s1", "local")));
  m->settle();
  EXPECT_EQ(gated->deniedSaves, 2);
  EXPECT_EQ(gated->reads.size(), 3u) << "the second denial must not read the cloud copy again";
  EXPECT_EQ(logged("Adopted the cloud value for a monotonic session field after a denied save; the local row had "
                   "contradicted it and every retry would have been denied identically."),
            1u);
  EXPECT_EQ(m->row("s1")->firebaseSaveState, SessionFirebaseSaveState::pending);
  // Only the back-off brings the next attempt.
  m->settle();
  EXPECT_EQ(gated->deniedSaves, 2);
}

// A denial that the cloud copy does not explain is not reconciled: the session stays pending for the back-off.
TEST_F(CloudPullTest, ADeniedSaveWithoutAContradictingCloudCopyIsNotReconciled) {
  Machine* m = nullptr;
  GatedCloudStore* gated = gatedMachine(m);
  m->signIn("driver-A");
  gated->deniedSaveWrites = named("s1", "cloud");  // gpsSampleRateResolved false there too
  await(m->repo->saveImportedSession(named("s1", "local")));
  m->settle();
  EXPECT_EQ(gated->deniedSaves, 1);
  EXPECT_FALSE(m->row("s1")->gpsSampleRateResolved);
  EXPECT_EQ(m->row("s1")->firebaseSaveState, SessionFirebaseSaveState::pending);
  EXPECT_EQ(logged("An authored session was already in the cloud; its interrupted first upload is treated as landed."),
            0u);
}

}  // namespace
}  // namespace quorvane::desktop
