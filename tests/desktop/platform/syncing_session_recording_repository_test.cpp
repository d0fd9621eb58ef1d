/*
 * Checks how a session repository saves, lists, hides and deletes recordings as accounts sign in
 * and out, running on real local stores in a temporary home. The base fixture opens those stores
 * with no cloud store and swaps the sync pass for one that logs its start and can be held open. A
 * derived fixture adds a recording cloud fake and a hand-moved clock, so that queued deletions can
 * be followed through retries, deferrals and restarts. Tests act through the repository, let the
 * event loop and database worker catch up with settle(), then compare stored rows, sync state, log
 * counts and signal counts. Those counts grow through a whole test, so many checks take a value
 * beforehand and compare the difference.
 */
#include "desktop/platform/syncing_session_recording_repository.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/platform/database/state_error.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;

using FakeAuth = testing::FakeAuthRepository;

// Shared between the fixture and the pass body. An empty hold lets a pass finish at once; an
// emplaced one suspends it until the test calls complete(), which is how a test gets a pass in
// flight.
struct PassLog {
  std::vector<bool> pulls;
  std::optional<Completer<void>> hold;
};

// The log comes in by value because a coroutine copies its parameters into its frame; a suspended
// pass therefore keeps the log alive on its own.
QCoro::Task<void> recordPass(std::shared_ptr<PassLog> log, bool pull) {
  // Logged before the wait, so a held pass already counts as started.
  log->pulls.push_back(pull);
  if (log->hold) co_await log->hold->future().wait();
}

// Sessions built here differ by id alone. The tests use the same string as the storage key, as in
// stored("s1") after saving sessionNamed("s1").
SessionRecordingSummary sessionNamed(std::string id) {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.trackId = "t";
  s.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  return s;
}

// The account's cloud copy as far as deletions reach it: records each call and fails when told to.
class RecordingCloudStore final : public session::SessionRecordingCloudStore {
 public:
  QCoro::Task<session::SessionCloudSaveResult> saveSession(bool, SessionRecordingSummary session, DateTime,
                                                           std::string, std::function<bool()>) override {
    // An upload hands the summary back unchanged and leaves no trace in the lists below.
    co_return session::SessionCloudSaveResult{"", std::move(session)};
  }
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSession(std::string, std::string, bool) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<session::CloudSessionReference>> loadSessionReference(std::string, std::string) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::vector<session::CloudSessionReference>> loadSessionReferences(std::string, bool) override {
    co_return std::vector<session::CloudSessionReference>{};
  }
  QCoro::Task<session::CloudVideoOffsetReconciliation> reconcileClearedVideoOffset(std::string, std::string,
                                                                                  std::int64_t,
                                                                                  std::optional<std::string>,
                                                                                  DateTime) override {
    co_return session::CloudVideoOffsetReconciliation::missing;
  }
  // It keeps no cloud copy to look at: it answers what a test says the cloud holds, and by default fails, so
  // dead letters stay dead-lettered here (their recovery runs against the embedded cloud in
  // syncing_session_cloud_mirror_test.cpp).
  QCoro::Task<session::CloudSessionDeletionState> probeSessionDeletion(std::string, std::string) override {
    // An unset cloudHolds means the cloud cannot be read, which is a different answer from a
    // session reported as deleted.
    if (!cloudHolds) throw cloud::CloudException("document_store", "unavailable", "no cloud copy in this fake");
    co_return *cloudHolds;
  }
  QCoro::Task<SessionTelemetryStreamSummary> saveTelemetryStream(std::string, session::SessionTelemetryUpload upload,
                                                                DateTime, std::string) override {
    co_return upload.stream;
  }
  QCoro::Task<std::int64_t> downloadTelemetryStreamToFile(std::filesystem::path, SessionTelemetryStreamSummary,
                                                          std::string) override {
    throw db::StateError("This fake keeps no telemetry.");
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave from the call itself instead of from the awaited task.
    co_return 0;
  }
  QCoro::Task<void> deleteSession(std::string userId, SessionRecordingSummary session) override {
    // The failure is thrown before anything is recorded, so deletedSessions holds just the
    // deletions that went through.
    if (sessionFailure) throw cloud::CloudException(sessionFailure->first, sessionFailure->second, "refused");
    deletedSessions.push_back(userId + "/" + session.storageKey());
    co_return;
  }
  QCoro::Task<std::vector<std::uint8_t>> loadTelemetryStream(SessionTelemetryStreamSummary, std::string) override {
    throw db::StateError("This fake keeps no telemetry.");
    co_return std::vector<std::uint8_t>{};
  }
  QCoro::Task<session::SessionNoteWriteOutcome> saveSessionNote(std::optional<std::string> notes, std::string sessionId,
                                                                std::string) override {
    pushedNotes.emplace_back(sessionId, notes);
    co_return session::SessionNoteWriteOutcome::written;
  }
  QCoro::Task<std::vector<session::CloudSessionNote>> loadSessionNotesChangedSince(std::optional<DateTime>,
                                                                                  std::string) override {
    co_return std::vector<session::CloudSessionNote>{};
  }
  QCoro::Task<std::optional<session::SessionCloudSaveResult>> publishVideoAlignment(
      std::string sessionId, std::function<bool()>, DateTime, std::string, std::optional<std::string>,
      std::optional<std::string>, std::int64_t offsetMs) override {
    publishedAlignments.emplace_back(sessionId, offsetMs);
    co_return std::nullopt;
  }
  QCoro::Task<void> deleteSessionNote(std::string userId, std::string sessionId) override {
    // Notes have a failure switch of their own, with the client fixed, so a note can be refused
    // while the session deletion succeeds.
    if (noteFailure) throw cloud::CloudException("document_store", *noteFailure, "refused");
    deletedNotes.push_back(userId + "/" + sessionId);
    co_return;
  }

  // Entries read owner, slash, key: deleting s1 for account A adds "A/s1".
  std::vector<std::string> deletedSessions;
  std::vector<std::string> deletedNotes;
  std::vector<std::pair<std::string, std::optional<std::string>>> pushedNotes;
  std::vector<std::pair<std::string, std::int64_t>> publishedAlignments;
  // Stays in force until a test changes it, so repeated attempts fail in the same way. The code
  // decides whether the outbox keeps trying or gives up.
  std::optional<std::pair<std::string, std::string>> sessionFailure;  // client, code
  std::optional<std::string> noteFailure;
  std::optional<session::CloudSessionDeletionState> cloudHolds;
};

// The real stores on a sessions.db in a temporary home, with a fake account and a recording pass body.
class SyncingRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { close(); }

  void open() {
    // The preferences store is new at each open, while auth_ and cloud_ outlive it. After close()
    // and open(), remembered state can therefore come from the files in home_ or from those two
    // objects, but not from earlier preferences.
    stores_ = await(
        DesktopSessionStores::open(home_.path(), std::make_shared<InMemoryPreferencesStore>(), auth_, cloud_));
    repo_ = stores_.sessions;
    // Set straight after opening, before a test signs in or saves, so passes run the recording
    // body. The lambda holds the log itself and not the fixture.
    repo_->setSyncBody([log = passes_](bool pull) { return recordPass(log, pull); });
    // The lambdas capture the fixture without a context object. That holds because close()
    // disposes of the repository while the fixture's members still exist.
    QObject::connect(repo_.get(), &SyncingSessionRecordingRepository::sessionsChanged, [this] { ++changes_; });
    QObject::connect(repo_.get(), &SyncingSessionRecordingRepository::syncingChanged,
                     [this](bool value) { syncingEvents_.push_back(value); });
  }
  void close() {
    // Lets TearDown run after a test that has already reset repo_.
    if (!repo_) return;
    // The order matters: dispose() waits for a pass in flight, which may still need the database,
    // so the database is closed after it. One test disposes by hand first, so dispose() has to
    // accept a second call.
    await(repo_->dispose());
    repo_.reset();
    await(stores_.database->close());
    stores_ = {};
  }
  // Lets started work finish: the database worker runs jobs in order, so a read behind them waits for the
  // writes they began; the loop turns after it deliver their continuations and the queued signals.
  void settle() {
    // One round waits for writes already queued. A continuation it delivers may queue more, and
    // the later rounds pick those up.
    for (int round = 0; round < 3; ++round) {
      drainEvents();
      if (stores_.catalogue) await(stores_.catalogue->loadSessions());
      drainEvents();
    }
  }

  // Counts matching records since the fixture was built, including those from before a reopen.
  std::size_t logged(std::string_view message) { return logging_.recordsOf("sessions_sync", message).size(); }
  // Reads the catalogue directly, past the repository's account rules. A session can be stored
  // here and still be a placeholder in loadSessions() or absent from it.
  std::optional<SessionRecordingSummary> stored(const std::string& key) {
    return await(stores_.catalogue->loadSessionByStorageKey(key));
  }
  session::SessionSyncStateStore& syncState() { return *stores_.syncState; }

  testing::TempHome home_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<FakeAuth> auth_ = std::make_shared<FakeAuth>();
  std::shared_ptr<PassLog> passes_ = std::make_shared<PassLog>();
  // Null in this fixture, so a deletion that needs the cloud is put off. A derived fixture sets it
  // before calling open().
  std::shared_ptr<session::SessionRecordingCloudStore> cloud_;
  DesktopSessionStores stores_;
  std::shared_ptr<SyncingSessionRecordingRepository> repo_;
  int changes_ = 0;
  std::vector<bool> syncingEvents_;
};

TEST(SyncingSessionRecordingRepositoryNames, LogsOnlyTheTailOfLongUids) {
  // The cut falls between eight and nine characters: "abcdefgh" is written whole, while
  // "abcdefghi" keeps its last eight behind three dots. A missing uid is written as "none", so the
  // log line still reads as a sentence.
  const struct {
    std::optional<std::string> uid;
    std::string written;
  } cases[] = {{"abcdefgh", "abcdefgh"}, {"abcdefghi", "...bcdefghi"}, {"u1", "u1"}, {std::nullopt, "none"}};
  for (const auto& c : cases) EXPECT_EQ(SyncingSessionRecordingRepository::describeUser(c.uid), c.written);
}

// ---- account state ----

TEST_F(SyncingRepositoryTest, AuthEventsAdoptAndClearTheActiveUserOnce) {
  // Fifteen characters long, so the log line expected below shows the last eight, all of them the
  // letter a.
  auth_->signIn("user-aaaaaaaaaa");
  settle();
  EXPECT_EQ(syncState().activeUserId(), "user-aaaaaaaaaa");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(logged("Active session sync user changed: user=...aaaaaaaa."), 1u);

  auth_->signIn("user-aaaaaaaaaa");  // the same user again adopts nothing
  settle();
  EXPECT_EQ(changes_, 1);

  auth_->signOutNow();
  settle();
  EXPECT_FALSE(syncState().activeUserId().has_value());
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(logged("Active session sync user cleared."), 1u);

  auth_->signOutNow();  // nobody to clear
  settle();
  EXPECT_EQ(changes_, 2);
}

TEST_F(SyncingRepositoryTest, TheActiveUserSurvivesAReopen) {
  auth_->signIn("A");
  settle();
  close();
  open();
  EXPECT_EQ(syncState().activeUserId(), "A");
}

// The indicator has to follow the account, not the pass: it goes off while the old account's pass
// is still suspended.
TEST_F(SyncingRepositoryTest, SignOutDuringAPassTurnsTheIndicatorOffAtOnce) {
  auth_->signIn("A");
  settle();
  // Emplaced before the save, because the save itself starts the pass that has to be caught in
  // flight.
  passes_->hold.emplace();
  await(repo_->saveImportedSession(sessionNamed("s1")));
  settle();
  ASSERT_EQ(passes_->pulls.size(), 1u);
  EXPECT_TRUE(repo_->isSyncing());

  auth_->signOutNow();
  settle();
  EXPECT_FALSE(repo_->isSyncing());
  ASSERT_FALSE(syncingEvents_.empty());
  EXPECT_FALSE(syncingEvents_.back());
  // The held pass is released so that dispose() in TearDown can finish. Its late end must neither
  // turn the indicator back on nor start another pass.
  passes_->hold->complete();
  settle();
  EXPECT_FALSE(repo_->isSyncing());
  EXPECT_EQ(passes_->pulls.size(), 1u);
}

TEST_F(SyncingRepositoryTest, VisibilityFollowsTheKnownOwner) {
  auth_->signIn("A");
  settle();
  await(repo_->saveImportedSession(sessionNamed("owned")));
  auth_->signOutNow();
  settle();
  // Built afresh and carrying no owner of its own: the repository has to find A through the owner
  // remembered for the key when it was saved.
  auto owned = sessionNamed("owned");
  auto unownedLocal = sessionNamed("free");
  auto unownedSaved = sessionNamed("saved");
  // Saved in the cloud but with no remembered owner means it belongs to an account nobody here can
  // name, so it is hidden. An unowned session that was never uploaded stays visible to whoever
  // uses the device.
  unownedSaved.firebaseSaveState = SessionFirebaseSaveState::saved;
  EXPECT_FALSE(repo_->isVisibleToCurrentAccount(owned));
  EXPECT_TRUE(repo_->isVisibleToCurrentAccount(unownedLocal));
  EXPECT_FALSE(repo_->isVisibleToCurrentAccount(unownedSaved));
  // No settle() follows, so the visibility check must look at the current account when asked
  // instead of waiting for an account event to be handled.
  auth_->setQuietly("A");
  EXPECT_TRUE(repo_->isVisibleToCurrentAccount(owned));
}

TEST_F(SyncingRepositoryTest, ShutdownStopsPassesButNotSaves) {
  auth_->signIn("A");
  settle();
  repo_->beginShutdown();
  // Repeated on purpose: a second shutdown request must do no harm.
  repo_->beginShutdown();
  await(repo_->saveImportedSession(sessionNamed("late")));
  settle();
  EXPECT_TRUE(stored("late").has_value());
  // The same save would have started a pass before the shutdown; now the row is written and
  // nothing is sent.
  EXPECT_TRUE(passes_->pulls.empty());
}

TEST_F(SyncingRepositoryTest, NoEventsReachListenersAfterDispose) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  settle();
  // Taken after settle(), so the signal of the first save is already counted and cannot be
  // mistaken for one sent after dispose().
  const int before = changes_;
  await(repo_->dispose());
  await(repo_->saveImportedSession(sessionNamed("s2")));  // stores still work, but nobody hears of it
  settle();
  EXPECT_EQ(changes_, before);
  auth_->signIn("A");  // the listener is gone
  settle();
  EXPECT_FALSE(syncState().activeUserId().has_value());
}

TEST_F(SyncingRepositoryTest, DisposeWaitsForThePassInFlightSoItNeverResumesIntoAReleasedRepository) {
  auth_->signIn("A");
  settle();
  passes_->hold.emplace();
  await(repo_->saveImportedSession(sessionNamed("s1")));
  settle();
  ASSERT_EQ(passes_->pulls.size(), 1u);

  bool disposed = false;
  // The lambda captures nothing and takes pointers as parameters, because captures live in the
  // lambda object, a temporary gone at the end of this statement, while parameters are copied into
  // the coroutine frame and survive its suspension.
  auto disposing = [](SyncingSessionRecordingRepository* repo, bool* done) -> QCoro::Task<void> {
    co_await repo->dispose();
    *done = true;
  }(repo_.get(), &disposed);
  settle();
  EXPECT_FALSE(disposed) << "the pass still holds the repository";

  passes_->hold->complete();
  // Disposal finishes through the event loop once the pass resumes, so the loop is run until the
  // flag changes and not for a fixed number of turns.
  testing::runLoopUntil([&] { return disposed; });
  ASSERT_TRUE(disposed);
  // The owner lets go at once, as the library's close does; nothing of the pass may run after that.
  repo_.reset();
  settle();
}

// ---- local saves ----

TEST_F(SyncingRepositoryTest, LocalSavesFollowTheOwnershipRules) {
  struct Case {
    const char* name;
    std::optional<std::string> earlierSaveAs;  // a save of the same session before, by this account
    // Needed because an empty earlierSaveAs could mean either no earlier save or one made while
    // signed out; this flag marks the second.
    bool earlierSignedOut;
    std::optional<std::string> saveAs;
    SessionRecordingPhase phase;
    SessionFirebaseSaveState expectedState;
    std::optional<std::string> expectedOwner;
    bool expectedPending;
    const char* expectedLog;
    std::size_t expectedPasses;
  };
  // Saving as a new owner queues the upload. A session still recording gets its owner but is not
  // queued. Signing in later does not claim a session saved while signed out, and account A saving
  // B's session leaves B as the owner.
  const Case cases[] = {
      {"signed out", {}, false, {}, SessionRecordingPhase::complete, SessionFirebaseSaveState::notSaved, {}, false,
       "Cloud save skipped: no authenticated user.", 0},
      {"as the new owner", {}, false, "A", SessionRecordingPhase::complete, SessionFirebaseSaveState::pending, "A",
       true, "Session authored on this install.", 1},
      {"recording", {}, false, "A", SessionRecordingPhase::recording, SessionFirebaseSaveState::notSaved, "A", false,
       "Cloud save skipped: session is still recording.", 0},
      {"saved signed out, then signed in", {}, true, "A", SessionRecordingPhase::complete,
       SessionFirebaseSaveState::notSaved, {}, false, "Cloud save skipped: session is not owned by active user.", 0},
      {"another account's copy", "B", false, "A", SessionRecordingPhase::complete,
       SessionFirebaseSaveState::notSaved, "B", false, "Cloud save skipped: session is not owned by active user.", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh id for each case, since the owner remembered for one key would decide the outcome of
    // the next.
    const std::string id = "s" + std::to_string(++n);
    auto session = sessionNamed(id);
    session.phase = c.phase;
    if (c.earlierSaveAs || c.earlierSignedOut) {
      auth_->setQuietly(c.earlierSaveAs);
      await(repo_->saveImportedSession(sessionNamed(id)));
      settle();
    }
    auth_->setQuietly(c.saveAs);
    // Counted after the earlier save has settled, so a pass or log line it caused is not charged
    // to the save under test.
    const auto logsBefore = logged(c.expectedLog);
    const auto passesBefore = passes_->pulls.size();
    await(repo_->saveImportedSession(session));
    settle();
    auto row = stored(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->firebaseSaveState, c.expectedState);
    EXPECT_EQ(syncState().sessionOwnerUserId(id), c.expectedOwner);
    const auto pending = syncState().pendingSessionIds();
    EXPECT_EQ(std::find(pending.begin(), pending.end(), id) != pending.end(), c.expectedPending);
    EXPECT_EQ(logged(c.expectedLog), logsBefore + 1);
    EXPECT_EQ(passes_->pulls.size() - passesBefore, c.expectedPasses);
    // A pass started by a save sends and does not pull; pulls are asked for by loading the list.
    if (c.expectedPasses > 0) EXPECT_FALSE(passes_->pulls.back());
    // A recording in progress must not raise the revision, as there is nothing to upload yet.
    if (c.phase == SessionRecordingPhase::recording) EXPECT_EQ(syncState().revision(id), 0);
  }
}

TEST_F(SyncingRepositoryTest, AVideoOffsetSaveWithAStaleTokenWritesNothing) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  // The token ties an offset edit to the state of the session's video work when the edit began.
  // Invalidating it makes this save arrive too late.
  const auto token = stores_.videoOperations->issueMutationToken("s1");
  stores_.videoOperations->invalidateMutationTokens("s1");
  auto changed = sessionNamed("s1");
  changed.videoTelemetryOffsetMs = 1500;
  EXPECT_THROW(await(repo_->saveVideoSyncOffset(changed, token)), session_video::SessionVideoDeletionPending);
  // The refusal has to come before any write: the stored offset is still 0, not 1500.
  EXPECT_EQ(stored("s1")->videoTelemetryOffsetMs, 0);

  const auto fresh = stores_.videoOperations->issueMutationToken("s1");
  await(repo_->saveVideoSyncOffset(changed, fresh));
  auto row = stored("s1");
  EXPECT_EQ(row->videoTelemetryOffsetMs, 1500);
  // An accepted offset also gets an alignment id and is marked for publishing, so the change can
  // reach the cloud later.
  EXPECT_TRUE(row->videoAlignmentPendingPublish);
  EXPECT_TRUE(row->videoAlignmentId.has_value());
  // A failed save does not block the store lock for the next one.
  await(repo_->saveImportedSession(sessionNamed("s2")));
  EXPECT_TRUE(stored("s2"));
}

// ---- the list ----

TEST_F(SyncingRepositoryTest, TheListShowsOtherAccountsCopiesAsPlaceholders) {
  auth_->setQuietly("A");
  await(repo_->saveImportedSession(sessionNamed("of-a")));
  auth_->setQuietly("B");
  await(repo_->saveImportedSession(sessionNamed("of-b")));
  auth_->setQuietly(std::nullopt);
  auto unowned = sessionNamed("unowned-saved");
  unowned.firebaseSaveState = SessionFirebaseSaveState::saved;
  unowned.firebaseSavedAt = DateTime::utc(2026, 8, 2);
  // Written straight to the catalogue, past the ownership rules of the repository, to get a row
  // that is saved in the cloud and has no remembered owner.
  await(stores_.catalogue->saveSession(unowned));
  auth_->setQuietly("B");

  const auto list = await(repo_->loadSessions());
  ASSERT_EQ(list.size(), 3u);
  for (const auto& session : list) {
    SCOPED_TRACE(session.id);
    // With B signed in, both A's copy and the ownerless saved one are hidden. They stay in the
    // list, but their save state is masked as notSaved so that nothing is shown of the other
    // account's cloud copy.
    const bool hidden = session.id != "of-b";
    EXPECT_EQ(isAccountHiddenSession(session), hidden);
    EXPECT_EQ(session.firebaseSaveState,
              hidden ? SessionFirebaseSaveState::notSaved : SessionFirebaseSaveState::pending);
    EXPECT_FALSE(session.firebaseSavedAt.has_value());
  }
  // A second load hides the same two sessions and must not log it again; the count below stays at
  // one.
  await(repo_->loadSessions());
  EXPECT_EQ(logged("Account-hid 2 local session copy(ies) owned by another account for active user B."), 1u);

  // Avoids relying on list order: there is one "of-b", so if it comes first the second entry is a
  // placeholder, and otherwise the first one is.
  const auto& placeholder = list[0].id == "of-b" ? list[1] : list[0];
  // Editing a placeholder must not lift the mask. Of the two fields given here the notes are taken
  // over and the car name is dropped.
  const auto renamed = copyListedSessionWith(placeholder, {.carName = "Other", .notes = std::string("kept")});
  EXPECT_TRUE(isAccountHiddenSession(renamed));
  EXPECT_EQ(renamed.carName, placeholder.carName);
  EXPECT_EQ(renamed.notes, "kept");
  const auto saved = copyListedSessionWith(placeholder, {.firebaseSaveState = SessionFirebaseSaveState::saved});
  EXPECT_EQ(saved.firebaseSaveState, SessionFirebaseSaveState::notSaved);
}

TEST_F(SyncingRepositoryTest, ALoadRequestsAPullOnlyWhenNoneIsRunningOrWanted) {
  auth_->signIn("A");
  settle();
  // Holding the pass keeps the first pull running while the second load arrives.
  passes_->hold.emplace();
  await(repo_->loadSessions());
  settle();
  ASSERT_EQ(passes_->pulls.size(), 1u);
  EXPECT_TRUE(passes_->pulls[0]);
  await(repo_->loadSessions());  // the pull is running: no second request
  settle();
  passes_->hold->complete();
  settle();
  // Still one after the release: the second request was dropped, not queued behind the running
  // pull.
  EXPECT_EQ(passes_->pulls.size(), 1u);
  // Nothing has completed a pull in this build, so the list stays incomplete.
  EXPECT_FALSE(repo_->lastCompleteCloudPullAt().has_value());
}

TEST_F(SyncingRepositoryTest, SignedOutLoadsNeverRequestAPass) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  EXPECT_EQ(await(repo_->loadSessions()).size(), 1u);
  settle();
  // With no account there is nobody to pull for, so a load reads the local rows and stops there.
  EXPECT_TRUE(passes_->pulls.empty());
  EXPECT_FALSE(repo_->isSyncing());
}

// ---- notes ----

TEST_F(SyncingRepositoryTest, NotesAreWrittenOnlyWhenTheyChange) {
  auth_->signIn("A");
  settle();
  await(repo_->saveImportedSession(sessionNamed("s1")));
  settle();
  // Saving s1 while signed in has already started a pass, so the checks below count from here.
  const auto passesBefore = passes_->pulls.size();
  const int changesBefore = changes_;

  // The surrounding spaces are removed before the comparison and the write; "Wet track" is what
  // gets stored.
  await(repo_->saveSessionNotes(sessionNamed("s1"), std::string("  Wet track  ")));
  settle();
  auto row = stored("s1");
  EXPECT_EQ(row->notes, "Wet track");
  EXPECT_TRUE(row->notesPendingPublish);
  EXPECT_EQ(logged("Session notes saved."), 1u);
  EXPECT_EQ(changes_, changesBefore + 1);
  EXPECT_EQ(passes_->pulls.size(), passesBefore + 1);

  await(repo_->saveSessionNotes(sessionNamed("s1"), std::string("Wet track\n")));  // equal once trimmed
  await(repo_->saveSessionNotes(sessionNamed("missing"), std::string("x")));      // no row
  settle();
  EXPECT_EQ(logged("Session notes saved."), 1u);
  EXPECT_EQ(changes_, changesBefore + 1);

  auth_->setQuietly("B");  // not the owner: saved, but no pass
  // Notes made of spaces are empty once trimmed and are stored as no notes at all. That is still a
  // change, hence the second log line below.
  await(repo_->saveSessionNotes(sessionNamed("s1"), std::string("   ")));
  settle();
  EXPECT_FALSE(stored("s1")->notes.has_value());
  EXPECT_EQ(logged("Session notes saved."), 2u);
  EXPECT_EQ(passes_->pulls.size(), passesBefore + 1);
}

TEST_F(SyncingRepositoryTest, NotesAreCutAtTwoThousandCodePoints) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  const struct {
    const char* name;
    std::string unit;
  } cases[] = {{"arabic", "\u0645"}, {"emoji", "\U0001F3CE"}};
  // The letter takes two bytes in UTF-8 and the emoji four, so 2001 of them must shrink to 4000
  // and 8000 bytes. A limit counted in bytes would cut both much shorter, and one counted in
  // UTF-16 units would keep just 1000 emoji.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int i = 0; i < 2001; ++i) text += c.unit;
    await(repo_->saveSessionNotes(sessionNamed("s1"), text));
    const auto notes = stored("s1")->notes;
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->size(), 2000 * c.unit.size());
  }
}

// ---- deletion ----

TEST_F(SyncingRepositoryTest, ALocalOnlySessionIsDeletedAtOnceSignedOut) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  // Without an owner or a cloud copy there is nothing to delete remotely, so the row goes before
  // the call returns.
  await(repo_->deleteSession(sessionNamed("s1")));
  EXPECT_FALSE(stored("s1"));
  EXPECT_TRUE(await(repo_->loadSessions()).empty());
  // The key stays locked for the run: a late save of it is ignored.
  await(repo_->saveImportedSession(sessionNamed("s1")));
  EXPECT_FALSE(stored("s1"));
  // The ignored save does not throw; the log line is the sign that the lock stopped it.
  EXPECT_EQ(logged("Session save ignored because durable deletion is pending."), 1u);
}

TEST_F(SyncingRepositoryTest, CloudSavedSessionsAreRefusedToOtherAccounts) {
  auth_->setQuietly("A");
  await(repo_->saveImportedSession(sessionNamed("of-a")));
  auth_->setQuietly(std::nullopt);
  auto saved = sessionNamed("saved-unowned");
  saved.firebaseSaveState = SessionFirebaseSaveState::saved;
  await(stores_.catalogue->saveSession(saved));

  // The session "of-a" was queued but not uploaded, as passes here only log; a remembered owner is
  // enough to refuse. For a saved session with no known owner even a signed-in account is refused,
  // since it cannot be shown to be theirs.
  const struct {
    const char* name;
    std::optional<std::string> signedIn;
    std::string key;
    std::string message;
  } cases[] = {
      {"signed out", {}, "of-a", "Sign in to delete this cloud-saved session."},
      {"another account", "B", "of-a", "This session belongs to another signed-in account."},
      {"saved without owner", "A", "saved-unowned", "This session belongs to another signed-in account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth_->setQuietly(c.signedIn);
    try {
      await(repo_->deleteSession(sessionNamed(c.key)));
      // ADD_FAILURE records and carries on, so the row is still checked and the remaining cases
      // still run.
      ADD_FAILURE() << "deleted";
    } catch (const db::StateError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_TRUE(stored(c.key));
  }
}

using ActiveExports = std::optional<std::set<std::string>>;

// An export activity loader answering from a fixed outcome: the ids, none, or a failure.
SyncingSessionRecordingRepository::ExportActivityLoader exportsAnswering(std::function<ActiveExports()> answer) {
  // The task starts running when called, so answer() is evaluated at once. If it throws, the
  // exception is kept in the task and reaches whoever awaits it, which is how the failed lookup
  // below is staged.
  return [answer]() -> QCoro::Task<ActiveExports> { co_return answer(); };
}

// With no owner the deletion is not queued for later, so each obstacle fails the request and the
// user has to try again.
TEST_F(SyncingRepositoryTest, ALocalDeletionWaitsForVideoWork) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  // The obstacles are an open video change, an export of this session, an unknown answer and a
  // failed lookup. Not knowing counts as busy: an empty optional differs from an empty set, which
  // would say that nothing is being exported.
  const struct {
    const char* name;
    bool mutationOpen;
    SyncingSessionRecordingRepository::ExportActivityLoader loader;
    std::string log;
  } cases[] = {
      {"cleanup contention", true, nullptr, "Local session deletion deferred by video cleanup contention."},
      {"active export", false, exportsAnswering([] { return ActiveExports{{"s1"}}; }),
       "Local session deletion deferred by video export activity."},
      {"unresolved export activity", false, exportsAnswering([] { return ActiveExports{}; }),
       "Local session deletion deferred by video export activity."},
      {"failed export lookup", false,
       exportsAnswering([]() -> ActiveExports { throw std::runtime_error("probe"); }),
       "Local session deletion deferred by video export activity."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<session_media::SessionVideoMutationLease> lease;
    // Held across the attempt so that the cleanup cannot reserve the session's video.
    if (c.mutationOpen) lease = stores_.cleanupGuard->tryAcquireVideoMutation("s1");
    repo_->attachVideoExportActivity(nullptr, c.loader);
    const auto before = logged(c.log);
    EXPECT_THROW(await(repo_->deleteSession(sessionNamed("s1"))), session_video::SessionVideoDeletionPending);
    EXPECT_EQ(logged(c.log), before + 1);
    EXPECT_TRUE(stored("s1"));
    // Released before the next case, so that each one meets its own obstacle alone.
    if (lease) lease->release();
  }
  // Both unclear answers share the general deferral line; these two lines tell them apart, and
  // each comes from a single case.
  EXPECT_EQ(logged("Durable cleanup deferred because export activity is unresolved."), 1u);
  EXPECT_EQ(logged("Durable cleanup deferred because export activity lookup failed."), 1u);
  // An export of another session does not hold this one.
  repo_->attachVideoExportActivity(nullptr, exportsAnswering([] { return ActiveExports{{"s2"}}; }));
  await(repo_->deleteSession(sessionNamed("s1")));
  EXPECT_FALSE(stored("s1"));
}

TEST_F(SyncingRepositoryTest, APlannedCloudDeletionHidesTheSessionAcrossAReopen) {
  auth_->signIn("A");
  settle();
  await(repo_->saveImportedSession(sessionNamed("s1")));
  await(repo_->saveImportedSession(sessionNamed("s2")));
  // Issued before the deletion so that the check below can show that planning one cuts off video
  // edits already begun.
  const auto token = stores_.videoOperations->issueMutationToken("s1");
  await(repo_->deleteSession(sessionNamed("s1")));
  EXPECT_EQ(logged("Session deletion queued durably."), 1u);
  EXPECT_FALSE(stores_.videoOperations->mutationTokenIsCurrent("s1", token));
  EXPECT_TRUE(stores_.cleanupGuard->hasAnyCleanupReservation("s1"));
  EXPECT_TRUE(stored("s1"));  // the local copy waits for the cloud deletion
  // Without a cloud store the first attempt puts the operation off instead of deleting only locally.
  EXPECT_EQ(logged("Session deletion accepted and deferred for an eligible context."), 1u);

  // The reopened repository has to learn of the deletion from the outbox in the database, as s1
  // still has its local row and would otherwise reappear.
  close();
  open();
  const auto list = await(repo_->loadSessions());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "s2");
  const auto pending = await(repo_->pendingSessionDeletions());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].ownerUserId, "A");
  EXPECT_EQ(pending[0].localKey, "s1");
  EXPECT_EQ(pending[0].sessionId, "s1");
  // A second request for the same session shares the operation.
  await(repo_->deleteSession(sessionNamed("s1")));
  EXPECT_EQ(await(repo_->pendingSessionDeletions()).size(), 1u);
}

TEST_F(SyncingRepositoryTest, DeletionRowsAreReadByTheirIdentity) {
  await(repo_->saveImportedSession(sessionNamed("s1")));
  await(repo_->saveImportedSession(sessionNamed("s2")));
  // A malformed payload still hides its session: the identity decides.
  await(stores_.durableOperations->enqueue("session.delete", encodeSessionDeleteIdentity("A", "s1"), "dop_1",
                                           "remote_pending", Json::object({{"localKey", 5}}), 1, 1));
  // The payload gives the key as the number 5, so s1 can be hidden only by reading the key from
  // the deduplication identity.
  const auto list = await(repo_->loadSessions());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "s2");
  EXPECT_EQ(logging_
                .recordsOf("sessions_sync",
                           "Durable session deletion payload projection is malformed; the authoritative "
                           "deduplication identity remains locked.")
                .size(),
            1u);

  // This identity lacks the local key, so there is no telling which session to hide. The load
  // fails as a whole rather than risk listing a session that is being deleted.
  await(stores_.durableOperations->enqueue("session.delete", R"(["session.delete","A"])", "dop_2",
                                           "remote_pending", Json::object(), 1, 1));
  EXPECT_THROW(await(repo_->loadSessions()), durable::DurableOperationPermanentFailure);
}

TEST(SessionDeleteIdentity, OnlyThreeNonEmptyStringsAfterTheKindDecode) {
  EXPECT_EQ(encodeSessionDeleteIdentity("A", "k"), R"(["session.delete","A","k"])");
  const auto identity = decodeSessionDeleteIdentity(R"(["session.delete","A","k"])");
  EXPECT_EQ(identity.ownerUserId, "A");
  EXPECT_EQ(identity.localKey, "k");
  // Covers text that is not JSON, the wrong container, a missing, empty, non-string or surplus
  // element and a foreign kind. All must give the same permanent failure, since a retry cannot
  // mend a stored identity.
  for (const char* bad : {"", "{}", "[]", R"(["session.delete","A"])", R"(["session.delete","","k"])",
                          R"(["other","A","k"])", R"(["session.delete","A",1])", R"(["session.delete","A","k","x"])"}) {
    SCOPED_TRACE(bad);
    try {
      decodeSessionDeleteIdentity(bad);
      ADD_FAILURE();
    } catch (const durable::DurableOperationPermanentFailure& failure) {
      EXPECT_EQ(failure.code(), "session_delete_identity_invalid");
    }
  }
}


// Durable deletions on the real outbox, with a cloud store that records what reached it and a virtual clock
// that moves the processor's back-offs and the export wake-up by hand.
class DurableDeletionTest : public SyncingRepositoryTest {
 protected:
  // The clock and cloud go in before open(), because the stores are given the cloud there and may
  // read the time from then on. The base SetUp is not called, as it would open without a cloud.
  void SetUp() override {
    Clock::install(clock_);
    cloud_ = recordingCloud_;
    open();
  }
  void TearDown() override {
    // Closing comes first, so that work still winding down sees the virtual clock to the end.
    close();
    Clock::install(nullptr);
  }
  // Dead letters are included too, so a test can inspect an operation that has stopped being
  // retried.
  std::vector<durable::DurableOperation> outstanding() {
    return await(stores_.durableOperations->outstanding({"session.delete"}));
  }
  // Waits for the account to be adopted before saving, so that the sessions are recorded as A's
  // and their deletions need the cloud.
  void signInAndSave(std::vector<std::string> ids) {
    auth_->signIn("A");
    settle();
    for (const auto& id : ids) await(repo_->saveImportedSession(sessionNamed(id)));
  }

  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  // The same object as cloud_, kept under its own type so that tests can set failures and read
  // what arrived. It outlives a reopen, and its lists with it.
  std::shared_ptr<RecordingCloudStore> recordingCloud_ = std::make_shared<RecordingCloudStore>();
};

TEST_F(DurableDeletionTest, TheOwnersDeletionRunsThroughBothPhasesAtOnce) {
  signInAndSave({"s1", "s2"});
  await(repo_->deleteSession(sessionNamed("s1")));
  // Checked without settle(): with the cloud reachable, the request returns after both phases are
  // done.
  EXPECT_EQ(recordingCloud_->deletedSessions, std::vector<std::string>{"A/s1"});
  EXPECT_EQ(recordingCloud_->deletedNotes, std::vector<std::string>{"A/s1"});
  EXPECT_FALSE(stored("s1"));
  EXPECT_TRUE(stored("s2"));
  EXPECT_TRUE(outstanding().empty());
  // The reservation that kept video work away must go together with the finished operation.
  EXPECT_FALSE(stores_.cleanupGuard->hasAnyCleanupReservation("s1"));
  EXPECT_EQ(logged("Session deletion remote phase completed."), 1u);
}

// A failure the outbox may retry leaves the deletion queued and the session hidden, and the request succeeds.
// A refusal for good dead-letters it, and the request settles that with the cloud at once: a session the cloud
// still holds whole comes back and the request fails (the page says it could not be deleted); one the cloud no
// longer holds is deleted here too; a cloud that cannot be read leaves the dead letter to the recovery cycle.
TEST_F(DurableDeletionTest, AFailedAttemptStaysQueuedOrIsSettledWithTheCloudAtOnce) {
  using State = session::CloudSessionDeletionState;
  // Queued and deadLettered both keep the operation and hide the session, but just the first is
  // still being retried. Cancelled brings the session back; completed removes it here as well.
  enum class Outcome { queued, deadLettered, cancelled, completed };
  const struct {
    const char* name;
    std::pair<std::string, std::string> failure;
    // In the first case this says present and must not matter: "unavailable" can be retried, so
    // the deletion stays queued. With "permission-denied" the same answer cancels it.
    std::optional<State> cloudHolds;  // none: the probe fails too
    Outcome outcome;
  } cases[] = {
      {"backend unreachable", {"document_store", "unavailable"}, State::present, Outcome::queued},
      {"refused for good, whole in the cloud", {"document_store", "permission-denied"}, State::present,
       Outcome::cancelled},
      {"storage refused, whole in the cloud", {"object_storage", "unauthorized"}, State::present, Outcome::cancelled},
      {"refused for good, gone from the cloud", {"document_store", "permission-denied"}, State::deleted,
       Outcome::completed},
      {"refused for good, the cloud unreadable", {"document_store", "permission-denied"}, std::nullopt,
       Outcome::deadLettered},
  };
  auth_->signIn("A");
  settle();
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, because operations left by earlier cases stay in the outbox.
    const std::string id = "s" + std::to_string(++index);
    await(repo_->saveImportedSession(sessionNamed(id)));
    recordingCloud_->sessionFailure = c.failure;
    recordingCloud_->cloudHolds = c.cloudHolds;
    const auto outstandingBefore = logged("Session deletion attempt failed; durable intent remains outstanding.");
    const auto cancelledBefore = logged("Terminal session deletion cancelled: server data remains intact.");
    const auto completedBefore = logged("Terminal session deletion reconciled as remotely deleted.");
    bool requestFailed = false;
    try {
      await(repo_->deleteSession(sessionNamed(id)));
    } catch (const std::exception&) {
      requestFailed = true;
    }
    settle();
    EXPECT_EQ(requestFailed, c.outcome == Outcome::cancelled);
    const bool stillQueued = c.outcome == Outcome::queued || c.outcome == Outcome::deadLettered;
    EXPECT_EQ(logged("Session deletion attempt failed; durable intent remains outstanding."),
              outstandingBefore + (stillQueued ? 1 : 0));
    EXPECT_EQ(logged("Terminal session deletion cancelled: server data remains intact."),
              cancelledBefore + (c.outcome == Outcome::cancelled ? 1 : 0));
    EXPECT_EQ(logged("Terminal session deletion reconciled as remotely deleted."),
              completedBefore + (c.outcome == Outcome::completed ? 1 : 0));

    const auto queued = outstanding();
    // Looked up by identity, since the outbox can hold other rows: in the last case s1 from the
    // first case is still queued beside s5.
    const auto row = std::find_if(queued.begin(), queued.end(), [&](const auto& op) {
      return decodeSessionDeleteIdentity(op.deduplicationKey).localKey == id;
    });
    // An ASSERT because the lines below dereference row, which would be the end iterator if the
    // operation were missing.
    ASSERT_EQ(row != queued.end(), stillQueued);
    if (stillQueued) {
      EXPECT_EQ(row->phase, "remote_pending");
      EXPECT_EQ(row->deadLetteredAt.has_value(), c.outcome == Outcome::deadLettered);
      if (c.outcome == Outcome::deadLettered) {
        EXPECT_TRUE(row->requiresResolution);
        // The probe that could not read the cloud counts as a recovery attempt.
        EXPECT_GE(row->recoveryAttemptCount, 1);
      }
    }
    // The local copy is given up just when the cloud is known to be without the session; in the
    // other outcomes it may still be needed.
    EXPECT_EQ(stored(id).has_value(), c.outcome != Outcome::completed);
    const auto list = await(repo_->loadSessions());
    const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
    EXPECT_EQ(listed, c.outcome == Outcome::cancelled) << "only a cancelled deletion shows the session again";
    EXPECT_EQ(stores_.cleanupGuard->hasAnyCleanupReservation(id), stillQueued);
    // The note goes in the local phase, so it must survive as long as the cloud phase is
    // unfinished or has been cancelled.
    const bool noteDeleted = std::find(recordingCloud_->deletedNotes.begin(), recordingCloud_->deletedNotes.end(),
                                       "A/" + id) != recordingCloud_->deletedNotes.end();
    EXPECT_EQ(noteDeleted, c.outcome == Outcome::completed);
  }
}

TEST_F(DurableDeletionTest, ADeletionPastItsCloudPhaseOnlyRemovesTheNoteAndTheLocalCopy) {
  signInAndSave({"s1"});
  Json payload = Json::object();
  payload["ownerUserId"] = "A";
  payload["localKey"] = "s1";
  payload["session"] = session::SessionRecordingCodec::encodeSession(sessionNamed("s1"));
  // Queued directly in its second phase, as if the app had stopped after the cloud deletion. The
  // owner and key in the payload match the identity; a mismatch would dead-letter it.
  await(stores_.durableOperations->enqueue("session.delete", encodeSessionDeleteIdentity("A", "s1"), "dop_local",
                                           "local_pending", payload, 1, clock_->nowMs()));
  // Replays the outbox. The session must not be deleted in the cloud a second time, so
  // deletedSessions stays empty.
  await(repo_->synchronize(false));
  EXPECT_TRUE(recordingCloud_->deletedSessions.empty());
  EXPECT_EQ(recordingCloud_->deletedNotes, std::vector<std::string>{"A/s1"});
  EXPECT_FALSE(stored("s1"));
  EXPECT_TRUE(outstanding().empty());
  EXPECT_EQ(logged("Durable session deletion replay pass completed."), 1u);
}

TEST_F(DurableDeletionTest, HandlerRefusalsAndDeferrals) {
  // The encoded session is the same s1 throughout, so a case differs just by the owner, key or
  // version it names.
  const auto payloadFor = [](std::string owner, std::string key) {
    Json payload = Json::object();
    payload["ownerUserId"] = std::move(owner);
    payload["localKey"] = std::move(key);
    payload["session"] = session::SessionRecordingCodec::encodeSession(sessionNamed("s1"));
    return payload;
  };
  const struct {
    const char* name;
    std::string owner;
    Json payload;
    std::int64_t version;
    std::optional<std::string> deadLetterCode;
    std::optional<std::string> deferral;
  } cases[] = {
      {"owner signed out", "B", payloadFor("B", "s1"), 1, std::nullopt, "owner_not_active"},
      {"payload names another owner", "A", payloadFor("C", "s1"), 1, "session_delete_payload_identity_mismatch",
       std::nullopt},
      {"newer payload version", "A", payloadFor("A", "s1"), 2, "session_delete_payload_version_unsupported",
       std::nullopt},
  };
  signInAndSave({"s1"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto op = await(stores_.durableOperations->enqueue("session.delete", encodeSessionDeleteIdentity(c.owner, "s1"),
                                                             std::string("dop_") + c.name, "remote_pending", c.payload,
                                                             c.version, clock_->nowMs()));
    await(repo_->synchronize(false));
    const auto row = await(stores_.durableOperations->get(op.id));
    ASSERT_TRUE(row);
    if (c.deadLetterCode) {
      EXPECT_TRUE(row->deadLetteredAt.has_value());
      EXPECT_TRUE(row->requiresResolution);
    }
    if (c.deferral) {
      EXPECT_FALSE(row->deadLetteredAt.has_value());
      // Waiting for the owner to sign in is not a failed attempt, so it uses up no retries; a next
      // time is still set.
      EXPECT_EQ(row->attemptCount, 0);
      EXPECT_TRUE(row->nextAttemptAt.has_value());
    }
    EXPECT_TRUE(stored("s1"));
    EXPECT_TRUE(recordingCloud_->deletedSessions.empty());
    // Needed for the next case: two of them share the identity of A and s1, and a second enqueue
    // would meet the operation already there. The row read after the pass supplies the current
    // revision.
    await(stores_.durableOperations->remove(row->id, row->revision));
  }
}

TEST_F(DurableDeletionTest, ReservationsComeBackFromTheOutboxAfterARestart) {
  signInAndSave({"s1"});
  // A retryable failure, so the operation is still in the outbox when the stores are closed.
  recordingCloud_->sessionFailure = {"document_store", "unavailable"};
  await(repo_->deleteSession(sessionNamed("s1")));
  ASSERT_EQ(outstanding().size(), 1u);
  close();
  stores_ = {};
  open();  // a new run: a new guard without the reservation
  EXPECT_FALSE(stores_.cleanupGuard->hasAnyCleanupReservation("s1"));
  // The guard keeps reservations in memory, so they are rebuilt here from the outstanding
  // operations. Until then the video of s1 could be changed although its deletion is pending.
  await(repo_->startDurableWork());
  EXPECT_TRUE(stores_.cleanupGuard->hasAnyCleanupReservation("s1"));
  EXPECT_FALSE(stores_.cleanupGuard->tryAcquireVideoMutation("s1").has_value());
}

TEST_F(DurableDeletionTest, ADeletionHeldByAnExportRunsOnceAfterABurstOfExportChanges) {
  signInAndSave({"s1"});
  auto exporting = std::make_shared<bool>(true);
  QObject queue;
  std::vector<std::function<void()>> listeners;
  int lookups = 0;
  // The subscription hands over a callback, which the test keeps and later calls to announce an
  // export change.
  repo_->attachVideoExportActivity(
      [&listeners](std::function<void()> onActivity) {
        listeners.push_back(std::move(onActivity));
        return QMetaObject::Connection();
      },
      [exporting, &lookups]() -> QCoro::Task<ActiveExports> {
        ++lookups;
        co_return *exporting ? ActiveExports{{"s1"}} : ActiveExports{std::set<std::string>{}};
      });
  ASSERT_EQ(listeners.size(), 1u);
  // Returns normally although the export blocks it: an owned session's deletion is queued and can
  // wait, unlike the unowned one in ALocalDeletionWaitsForVideoWork.
  await(repo_->deleteSession(sessionNamed("s1")));
  EXPECT_EQ(logged("Session deletion accepted and deferred for an eligible context."), 1u);
  EXPECT_TRUE(stored("s1"));

  *exporting = false;
  const int lookupsBefore = lookups;
  // Changes come at 0, 400 and 800 ms and the clock stops at 1200 ms. That is over a second after
  // the first but just 400 ms after the last, so the row must remain: each change restarts the
  // wait.
  for (int i = 0; i < 3; ++i) {
    listeners[0]();
    clock_->advance(std::chrono::milliseconds(400));
  }
  settle();
  EXPECT_TRUE(stored("s1"));  // still within a second of the last change
  // Moves the clock to 1900 ms, 1100 ms after the last change, so the wait has run out.
  clock_->advance(std::chrono::milliseconds(700));
  // The woken deletion passes through several asynchronous steps, so it gets as many rounds as it
  // needs, up to 100, and a stuck one fails the check below instead of hanging.
  for (int round = 0; round < 100 && stored("s1"); ++round) settle();
  EXPECT_FALSE(stored("s1"));
  // Three changes led to one lookup, which shows that they were merged.
  EXPECT_EQ(lookups, lookupsBefore + 1);
  EXPECT_EQ(recordingCloud_->deletedSessions, std::vector<std::string>{"A/s1"});
}

TEST_F(DurableDeletionTest, AnExportLookupThatNeverAnswersDefersTheDeletion) {
  signInAndSave({"s1"});
  // Stays incomplete for the whole test, so the time limit is what ends the lookup.
  auto never = std::make_shared<Completer<ActiveExports>>();
  auto asked = std::make_shared<int>(0);
  repo_->attachVideoExportActivity(nullptr, [never, asked]() -> QCoro::Task<ActiveExports> {
    ++*asked;
    co_return co_await never->future().wait();
  });
  // Kept without awaiting, because the deletion cannot finish until the clock is moved below.
  auto deleting = repo_->deleteSession(sessionNamed("s1"));
  // The clock may move only after the lookup has begun. If it moved earlier, the limit would start
  // from the later time and not run out.
  for (int round = 0; round < 100 && *asked == 0; ++round) settle();
  ASSERT_EQ(*asked, 1);
  clock_->advance(SyncingSessionRecordingRepository::kExportActivityLookupLimit);
  // A lookup that timed out is treated as an unknown answer: the deletion is put off and the call
  // succeeds.
  await(std::move(deleting));
  const auto records = logging_.recordsOf("sessions_sync", "Durable cleanup deferred because export activity lookup timed out.");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(logged("Session deletion accepted and deferred for an eligible context."), 1u);
  EXPECT_TRUE(stored("s1"));
}

TEST_F(DurableDeletionTest, TelemetryIsRestoredOnlyForTheSignedInOwner) {
  SessionRecordingSummary cloudOnly = sessionNamed("c1");
  cloudOnly.firebaseSaveState = SessionFirebaseSaveState::saved;
  cloudOnly.cloudTelemetryPendingDownload = true;
  SessionTelemetryStreamSummary stream;
  stream.streamId = "gps";
  stream.deviceType = "gps";
  stream.format = "csv";
  stream.storagePath = "users/A/sessions/c1/gps.csv";
  cloudOnly.telemetryStreams = {stream};
  await(stores_.mirror->saveSessionAuthoringTelemetryPresence(cloudOnly));
  // Sets A as the owner without a save, as for a session known from the cloud whose telemetry is
  // not on this device.
  await(syncState().rememberSessionOwner("c1", "A", "c1"));
  EXPECT_TRUE(await(repo_->needsTelemetryRestore(cloudOnly)));
  // Signed out, and for another account, the session comes back as it is, without an error or download.
  EXPECT_EQ(await(repo_->ensureTelemetryDownloaded(cloudOnly)).id, "c1");
  auth_->signIn("B");
  settle();
  EXPECT_EQ(await(repo_->ensureTelemetryDownloaded(cloudOnly)).id, "c1");
  auth_->signIn("A");
  settle();
  // The cloud fake throws StateError when asked for telemetry, so the exception shows that a
  // download was really tried for A. Its absence for B and while signed out shows that none was.
  EXPECT_THROW(await(repo_->ensureTelemetryDownloaded(cloudOnly)), db::StateError);
}

}  // namespace
}  // namespace quorvane::desktop
