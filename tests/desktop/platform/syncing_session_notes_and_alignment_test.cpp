// Session notes and video alignments between two installs of one account on the embedded cloud: each
// machine has its own sessions.db and shares the cloud folder, as two computers of one member would.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_document_schema.h"
#include "desktop/platform/syncing_session_recording_repository.h"
#include "tests/support/log_fields.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using quorvane::testing::importedSession;
using Machine = quorvane::testing::SessionCloudMachine;

// The document paths in the tests spell this uid out as `users/driver-A/...`, so a change here
// must be made there too.
constexpr const char* kUid = "driver-A";

// Fixture for installs that share one cloud folder, one account and one virtual clock. A test
// changes one machine with `saveNotes` or `align`, then calls `pull` on another and reads its
// rows. Each of these helpers awaits the call and then settles the machine, so the follow-up work
// of a save or pull is over before the next assertion. Only what a machine has published by then
// can reach the other.
class TwoInstallsTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::install(clock_); }
  // The machines are destroyed while the virtual clock is still installed; the other order would
  // leave live machines without the clock they were started under.
  void TearDown() override {
    machines_.clear();
    Clock::install(nullptr);
  }
  // The vector holds pointers, so a returned reference stays good when a later `install()` makes
  // the vector grow. It ends only with `machines_.clear()`.
  Machine& install() {
    machines_.push_back(std::make_unique<Machine>(std::filesystem::path(cloudDir_.path().toStdString())));
    machines_.back()->signIn(kUid);
    return *machines_.back();
  }
  // A on which the sessions were imported (and uploaded), and B which pulled them.
  std::pair<Machine*, Machine*> installsSharing(const std::vector<std::string>& ids) {
    // A must settle before B pulls: the pull reads the cloud copy, so an upload still under way
    // would be missing from B.
    auto& a = install();
    for (const auto& id : ids) await(a.repo->saveImportedSession(importedSession(id)));
    a.settle();
    auto& b = install();
    pull(b);
    // EXPECT, because the ASSERT macros return nothing and cannot be used in a function that
    // returns a pair.
    for (const auto& id : ids) EXPECT_TRUE(b.row(id)) << id;
    return {&a, &b};
  }
  void pull(Machine& machine) {
    await(machine.repo->refreshSessionsFromCloud());
    machine.settle();
  }
  // The session must already have a row on this machine, since the optional is dereferenced. No
  // text and blank text both stand for cleared notes.
  void saveNotes(Machine& machine, const std::string& id, std::optional<std::string> notes) {
    await(machine.repo->saveSessionNotes(*machine.row(id), std::move(notes)));
    machine.settle();
  }
  // Works on a copy of the stored row and changes only the offset, which may be negative. The
  // mutation token is issued for this session just before the save; a save without one cannot
  // replace an alignment that is still owed.
  void align(Machine& machine, const std::string& id, std::int64_t offsetMs) {
    auto session = *machine.row(id);
    session.videoTelemetryOffsetMs = offsetMs;
    const auto token = machine.stores.videoOperations->issueMutationToken(id);
    await(machine.repo->saveVideoSyncOffset(session, token));
    machine.settle();
  }
  // Microseconds rather than a coarser unit, because the tests compare the cursor with a note's
  // `updatedAt` to the exact microsecond. Empty when the account has no cursor on this machine
  // yet.
  std::optional<std::int64_t> cursorMicros(Machine& machine) {
    const auto cursor = machine.stores.syncState->sessionNotesCursor(kUid);
    if (!cursor) return std::nullopt;
    return cursor->microsecondsSinceEpoch();
  }
  cloud::DocumentSnapshot noteDocument(Machine& machine, const std::string& id) {
    return machine.document("users/driver-A/sessionNotes/" + id);
  }
  std::vector<DiagnosticLogEntry> records(std::string_view message) { return logging_.recordsOf("sessions_sync", message); }
  // Counts by the start of the message, where `records` takes the whole message. Both look at the
  // log of the whole test, so a test that repeats a step has to compare with an earlier count.
  std::size_t reportsStartingWith(std::string_view prefix) {
    std::size_t count = 0;
    for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
      if (entry.scope == "sessions_sync" && entry.message.starts_with(prefix)) ++count;
    }
    return count;
  }

  // Both installs read this one clock, so a single `advance` moves time for the two of them
  // together.
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  testing::ScopedAppLogging logging_;
  QTemporaryDir cloudDir_;
  std::vector<std::unique_ptr<Machine>> machines_;
};

// ---- notes ----

using NotesSyncTest = TwoInstallsTest;

// Follows one note through its life: saved with spaces around it, stored trimmed, pulled by B,
// cleared by blank text and pulled again as cleared.
TEST_F(NotesSyncTest, NotesSavedOnOneInstallReachTheOtherAndAClearedNoteClearsIt) {
  auto [a, b] = installsSharing({"s1"});
  saveNotes(*a, "s1", "  Brake later into the hairpin  ");
  EXPECT_FALSE(a->row("s1")->notesPendingPublish);
  auto stored = noteDocument(*a, "s1");
  ASSERT_TRUE(stored.exists);
  EXPECT_EQ(*stored.data.find("notes")->asString(), "Brake later into the hairpin");
  EXPECT_EQ(*stored.data.find("sessionId")->asString(), "s1");
  EXPECT_EQ(*stored.data.find("schemaVersion")->asInt(), 1);
  ASSERT_NE(stored.data.find("updatedAt")->asTimestamp(), nullptr);

  pull(*b);
  EXPECT_EQ(b->row("s1")->notes, "Brake later into the hairpin");
  EXPECT_FALSE(b->row("s1")->notesPendingPublish);
  // B's cursor takes the time stored in the cloud document, not the time of B's own pull, so a
  // note written between the two is not passed over.
  EXPECT_EQ(cursorMicros(*b), stored.data.find("updatedAt")->asTimestamp()->micros);

  // Blank text clears the notes: the document stays, without `notes`, and the other install clears its own.
  clock_->advance(5s);
  // The five seconds give the clearing write a later `updatedAt` than B's cursor. A pull reads
  // only notes changed after the cursor, so an equal time would hide the change from B.
  saveNotes(*a, "s1", "   ");
  stored = noteDocument(*a, "s1");
  ASSERT_TRUE(stored.exists);
  // The remaining document is what carries the clearing to B: a removed one would give B's query
  // for changed notes nothing to return.
  EXPECT_EQ(stored.data.find("notes"), nullptr);
  pull(*b);
  EXPECT_EQ(b->row("s1")->notes, std::nullopt);

  // Saving what is already stored (after normalising) writes nothing and asks for no pass.
  const auto published = records("Session notes published.").size();
  const auto saved = records("Session notes saved.").size();
  saveNotes(*a, "s1", "");
  EXPECT_EQ(records("Session notes saved.").size(), saved);
  EXPECT_EQ(records("Session notes published.").size(), published);
}

// Notes still owed on an install win over notes it pulls, even when the others were saved later.
// Here A saves after B, but B publishes last, so B's text ends up on both.
TEST_F(NotesSyncTest, NotesStillOwedOnOneInstallAreNotOverwrittenByTheOthers) {
  auto [a, b] = installsSharing({"s1"});
  // B's pushes meet no usable link twice: its notes stay owed while A's arrive.
  b->cloud->failNext("document_store", "transaction", "unavailable", 2);
  // The push after this save uses up the first failure and the pass of B's next pull the second,
  // so the push of the pull after that goes through.
  saveNotes(*b, "s1", "Mine: tyre pressures 1.9 bar");
  // No clock advance: B's back-off retry must not run before its pull.
  saveNotes(*a, "s1", "Theirs: more wing");
  const auto theirs = noteDocument(*a, "s1").data.find("updatedAt")->asTimestamp()->micros;

  pull(*b);
  EXPECT_EQ(b->row("s1")->notes, "Mine: tyre pressures 1.9 bar");
  EXPECT_TRUE(b->row("s1")->notesPendingPublish);
  // Moving past A's note loses nothing, because B's owed text is going to replace it in the cloud.
  EXPECT_EQ(cursorMicros(*b), theirs) << "a kept note still moves the cursor past it";
  EXPECT_GE(records("Session notes sync deferred: no usable link.").size(), 1u);

  // The link is back: B's notes go out and win in the cloud, and A takes them.
  pull(*b);
  EXPECT_FALSE(b->row("s1")->notesPendingPublish);
  EXPECT_EQ(*noteDocument(*b, "s1").data.find("notes")->asString(), "Mine: tyre pressures 1.9 bar");
  pull(*a);
  EXPECT_EQ(a->row("s1")->notes, "Mine: tyre pressures 1.9 bar");
}

TEST_F(NotesSyncTest, ANoteOfASessionGoneFromTheCloudIsDroppedFromTheOwedList) {
  auto [a, b] = installsSharing({"s1"});
  (void)b;
  // Only the cloud document goes. A keeps its local row, so the save below still works and it is
  // the publish that finds the session missing.
  await(a->documents->remove("users/driver-A/sessions/s1"));
  saveNotes(*a, "s1", "Lap 4 was the one");
  // The owed flag is cleared although nothing was published; otherwise each later pass would try
  // again for a session that is no longer there.
  EXPECT_FALSE(a->row("s1")->notesPendingPublish);
  EXPECT_FALSE(noteDocument(*a, "s1").exists);
  EXPECT_EQ(records("Session note not published: its session is gone from the cloud.").size(), 1u);
}

TEST_F(NotesSyncTest, ANoteOfASessionNotPulledYetHoldsTheCursorUntilTheSessionArrives) {
  auto [a, b] = installsSharing({"s1"});
  // The note of s9 is in the cloud before its session is.
  await(a->documents->set("users/driver-A/sessionNotes/s9",
                          cloud::CloudMap{{"schemaVersion", 1}, {"sessionId", "s9"}, {"notes", "Wet line"},
                                          {"updatedAt", cloud::CloudValue::serverTime()}}));
  // The time is filled in by the store when it writes, so it has to be read back.
  const auto written = noteDocument(*a, "s9").data.find("updatedAt")->asTimestamp()->micros;
  pull(*b);
  // The query takes notes strictly later than the cursor. A cursor one microsecond before the note
  // therefore makes the next pull return it again, while a cursor equal to `written` would skip it
  // for good.
  EXPECT_EQ(cursorMicros(*b), written - 1);

  clock_->advance(10s);
  await(a->repo->saveImportedSession(importedSession("s9")));
  a->settle();
  pull(*b);  // the pass that pulls s9 also applies its note
  ASSERT_TRUE(b->row("s9"));
  EXPECT_EQ(b->row("s9")->notes, "Wet line");
  // Once the note is applied the hold ends and the cursor moves up to the note's own time.
  EXPECT_EQ(cursorMicros(*b), written);
}

// A note without a session holds the cursor only for a limited time, because its session may never
// come. Without a limit, one such note would make every later pull read it and all newer notes
// again.
TEST_F(NotesSyncTest, AnOldNoteOfASessionTheAccountNoLongerHasStopsHoldingTheCursor) {
  auto [a, b] = installsSharing({"s1"});
  await(a->documents->set("users/driver-A/sessionNotes/ghost",
                          cloud::CloudMap{{"schemaVersion", 1}, {"sessionId", "ghost"}, {"notes", "gone"},
                                          {"updatedAt", cloud::CloudValue::serverTime()}}));
  const auto ghost = noteDocument(*a, "ghost").data.find("updatedAt")->asTimestamp()->micros;
  pull(*b);
  EXPECT_EQ(cursorMicros(*b), ghost - 1);

  // Twenty-five hours is long enough for the hold to have ended. The new note on s1 then gives the
  // cursor a later time to move to.
  clock_->advance(std::chrono::hours(25));
  saveNotes(*a, "s1", "After the break");
  const auto latest = noteDocument(*a, "s1").data.find("updatedAt")->asTimestamp()->micros;
  pull(*b);
  EXPECT_EQ(b->row("s1")->notes, "After the break");
  EXPECT_EQ(cursorMicros(*b), latest);
}

TEST_F(NotesSyncTest, PermanentRefusalsBackOffAndOnlyTheFirstIsReported) {
  auto [a, b] = installsSharing({"s1"});
  (void)a;
  // A pull makes one query here, the read of the notes, so this count shows whether a pull read
  // them or was still waiting.
  const int queriesBefore = b->cloud->callCount("document_store", "query");
  int expectedQueries = queriesBefore;
  // The wait grows with each refusal in a row and stays at 300 seconds from the fourth on. The
  // loop checks each wait from both sides: for the first, the pull at 29 seconds must not read,
  // and at 32 seconds the next refusal can happen.
  const std::vector<std::int64_t> delays = {30, 60, 120, 300, 300};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    b->cloud->failNext("document_store", "query", "permission-denied");
    pull(*b);
    ++expectedQueries;
    // Inside the wait nothing is read.
    clock_->advance(std::chrono::seconds(delays[i] - 1));
    b->settle();
    pull(*b);
    EXPECT_EQ(b->cloud->callCount("document_store", "query"), expectedQueries) << "refusal " << i + 1;
    // The retry timer asks for a pass a second after the wait.
    clock_->advance(3s);
    b->settle();
  }
  std::vector<std::int64_t> logged;
  for (const auto& entry : records("Session notes still refused; backing off.")) {
    logged.push_back(std::stoll(testing::logFieldOf(entry, "retryInSeconds").toText()));
  }
  // Five refusals give four of these records: the first, with its 30 seconds, is reported as
  // `session_notes_pull_failed` instead, and only once.
  EXPECT_EQ(logged, (std::vector<std::int64_t>{60, 120, 300, 300}));
  EXPECT_EQ(reportsStartingWith("session_notes_pull_failed"), 1u);

  // A read that succeeds ends the refusal; a transient failure records none, and the next pass reads again.
  pull(*b);
  b->cloud->failNext("document_store", "query", "unavailable");
  const int beforeTransient = b->cloud->callCount("document_store", "query");
  pull(*b);
  pull(*b);
  // The failed read and the one straight after it make two. Had the transient failure started a
  // wait, the second pull would have read nothing and the count would have risen by one.
  EXPECT_EQ(b->cloud->callCount("document_store", "query"), beforeTransient + 2);
  EXPECT_EQ(reportsStartingWith("session_notes_pull_failed"), 1u);
}

// The notes store read in pages: a page of exactly the page size always costs one more query.
TEST_F(NotesSyncTest, ChangedNotesAreReadInPagesOldestFirst) {
  auto& machine = install();
  struct Case {
    int documents;
    int queries;
  };
  // The page size is 300, and a full page cannot tell whether more follow. So 299 notes end with
  // one short page, 300 need a second query that comes back empty, and 600 take two full pages and
  // an empty one.
  for (const Case c : {Case{0, 1}, Case{299, 1}, Case{300, 2}, Case{301, 2}, Case{600, 3}}) {
    SCOPED_TRACE(c.documents);
    await(machine.documents->commit([&] {
      std::vector<cloud::CloudWrite> writes;
      // Old notes of earlier cases go; each case writes its own, a microsecond apart, newest first.
      for (const auto& old : await(machine.documents->getCollection("users/driver-A/sessionNotes")).documents) {
        writes.push_back(cloud::CloudWrite::removeDocument("users/driver-A/sessionNotes/" + old.id));
      }
      // The sets are queued after the removals because ids repeat between cases: with 300
      // documents, n0 is both removed and set in one commit, and the set has to be the last word.
      // Writing newest first makes sure that the order of the result comes from the query and not
      // from the order of writing.
      for (int i = c.documents - 1; i >= 0; --i) {
        const std::string id = "n" + std::to_string(i);
        writes.push_back(cloud::CloudWrite::setDocument(
            "users/driver-A/sessionNotes/" + id,
            cloud::CloudMap{{"sessionId", id}, {"notes", id}, {"updatedAt", cloud::CloudTimestamp{1'000'000 + i}}}));
      }
      return writes;
    }()));
    // Taken after the commit, so that the reads of the clean-up above are not counted.
    const int before = machine.cloud->callCount("document_store", "query");
    const auto notes = await(machine.sessionCloud->loadSessionNotesChangedSince(std::nullopt, kUid));
    EXPECT_EQ(machine.cloud->callCount("document_store", "query") - before, c.queries);
    ASSERT_EQ(static_cast<int>(notes.size()), c.documents);
    for (std::size_t i = 1; i < notes.size(); ++i) {
      // Strictly rising times also rule out a note returned twice where two pages meet.
      EXPECT_LT(notes[i - 1].updatedAt.microsecondsSinceEpoch(), notes[i].updatedAt.microsecondsSinceEpoch());
    }
  }
  // Only what changed after the given time.
  const auto later = await(machine.sessionCloud->loadSessionNotesChangedSince(
      DateTime::fromEpochMicroseconds(1'000'000 + 597, true), kUid));
  // The last case left n0 to n599 with times from 1,000,000 to 1,000,599. The given time is that
  // of n597, which is itself left out, so n598 and n599 remain.
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].sessionId, "n598");
}

// The notes are written straight to the store, in forms that a save through the repository would
// not leave there, to test the reader by itself.
TEST_F(NotesSyncTest, ReadersSkipUndatedNotesAndNormaliseTheRest) {
  auto& machine = install();
  const std::string longText = std::string(1999, 'a') + "\xC3\xA9" + "b  ";  // 2,001 code points and spaces
  await(machine.documents->set("users/driver-A/sessionNotes/undated",
                               cloud::CloudMap{{"notes", "x"}, {"updatedAt", "2026-08-01T10:00:00Z"}}));
  await(machine.documents->set("users/driver-A/sessionNotes/number",
                               cloud::CloudMap{{"notes", 5}, {"updatedAt", cloud::CloudTimestamp{10}}}));
  await(machine.documents->set("users/driver-A/sessionNotes/long",
                               cloud::CloudMap{{"notes", longText}, {"updatedAt", cloud::CloudTimestamp{20}}}));
  const auto notes = await(machine.sessionCloud->loadSessionNotesChangedSince(std::nullopt, kUid));
  // The undated note is left out because its `updatedAt` is text and not a timestamp, so it has no
  // place in the order. A note that is not text still counts and reads as cleared. None of the
  // three documents has a `sessionId` field; the id comes from the document's name.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].sessionId, "number");
  EXPECT_EQ(notes[0].notes, std::nullopt);
  EXPECT_EQ(notes[1].sessionId, "long");
  // The cut is at 2,000 code points, not bytes: 1,999 letters and the two-byte character stay,
  // which is 2,001 bytes, and the "b" goes. A cut at 2,000 bytes would split that character in
  // half.
  EXPECT_EQ(notes[1].notes, std::string(1999, 'a') + "\xC3\xA9");
}

// ---- video alignments ----

using AlignmentPublishTest = TwoInstallsTest;

// Alignments of different sessions do not disturb each other. For one session the later publish
// replaces the earlier one whole, offset and id together.
TEST_F(AlignmentPublishTest, EachInstallsAlignmentReachesTheOtherAndTheLaterPatchOfOneSessionWins) {
  auto [a, b] = installsSharing({"s1", "s2"});
  clock_->advance(1s);
  align(*a, "s1", 100);
  clock_->advance(1s);
  align(*b, "s2", 250);
  for (auto [machine, id, offset] : {std::tuple{a, "s1", 100}, std::tuple{b, "s2", 250}}) {
    const auto document = machine->document(std::string("users/driver-A/sessions/") + id);
    EXPECT_EQ(*document.data.find("videoTelemetryOffsetMs")->asInt(), offset);
    EXPECT_EQ(*document.data.find("videoAlignmentId")->asString(), *machine->row(id)->videoAlignmentId);
    // An alignment has its own owed flag, apart from the save state of the session, which stays
    // `saved` throughout.
    EXPECT_FALSE(machine->row(id)->videoAlignmentPendingPublish);
    EXPECT_EQ(machine->row(id)->firebaseSaveState, SessionFirebaseSaveState::saved);
  }
  pull(*a);
  pull(*b);
  EXPECT_EQ(a->row("s2")->videoTelemetryOffsetMs, 250);
  EXPECT_EQ(b->row("s1")->videoTelemetryOffsetMs, 100);

  clock_->advance(2s);
  align(*a, "s1", 400);
  clock_->advance(2s);
  // B still holds 100 here and has not pulled A's 400. Its save wins all the same, because the
  // later patch counts and not what it was based on.
  align(*b, "s1", -120);
  pull(*a);
  EXPECT_EQ(a->row("s1")->videoTelemetryOffsetMs, -120);
  EXPECT_EQ(a->row("s1")->videoAlignmentId, b->row("s1")->videoAlignmentId);
  EXPECT_FALSE(a->row("s1")->videoAlignmentPendingPublish);
}

TEST_F(AlignmentPublishTest, APullNeverDropsAnAlignmentStillOwed) {
  auto [a, b] = installsSharing({"s1"});
  // Two failures cover the push after `align` and the pass of B's first pull, so the 300 is still
  // owed when A's 90 arrives.
  b->cloud->failNext("document_store", "transaction", "unavailable", 2);
  clock_->advance(1s);
  align(*b, "s1", 300);
  clock_->advance(1s);
  align(*a, "s1", 90);  // the cloud copy changes, so B's pull reads it
  pull(*b);
  EXPECT_EQ(b->row("s1")->videoTelemetryOffsetMs, 300);
  EXPECT_TRUE(b->row("s1")->videoAlignmentPendingPublish);
  // A save without a video mutation token cannot replace the owed alignment either.
  auto renamed = *b->row("s1");
  renamed.carName = "Renamed";
  renamed.videoTelemetryOffsetMs = 5;
  renamed.videoAlignmentId = "another";
  await(b->repo->saveVideoSyncOffset(renamed, std::nullopt));
  b->settle();
  // Only the alignment is protected from this save: the new name is stored, while offset 5 and the
  // id "another" are not. The 300 read from the cloud at the end confirms it.
  EXPECT_EQ(b->row("s1")->carName, "Renamed");
  pull(*b);
  EXPECT_FALSE(b->row("s1")->videoAlignmentPendingPublish);
  EXPECT_EQ(*b->document("users/driver-A/sessions/s1").data.find("videoTelemetryOffsetMs")->asInt(), 300);
}

// A publish that keeps failing is set aside after five tries, but only when the failure is not
// transient. A parked alignment stays owed locally and is no longer tried by the next pass.
TEST_F(AlignmentPublishTest, OnlyFailuresThatAreNotTransientPark) {
  struct Case {
    const char* code;
    bool parks;
  };
  for (const Case c : {Case{"unavailable", false}, Case{"internal", true}}) {
    SCOPED_TRACE(c.code);
    // Each case gets new installs on the same cloud folder, so the count of failed publishes
    // starts again from nothing.
    machines_.clear();
    auto [a, b] = installsSharing({"s1"});
    (void)a;
    // The save below uses one of the five failures and passes 2 to 5 use the rest, so the sixth
    // attempt would succeed. With "unavailable" it is made and the flag clears; with "internal" no
    // transaction starts and the flag stays.
    b->cloud->failNext("document_store", "transaction", c.code, 5);
    align(*b, "s1", 700);  // the first failed publish
    for (int pass = 2; pass <= 5; ++pass) await(b->repo->synchronize(false));
    const int transactions = b->cloud->callCount("document_store", "transaction");
    await(b->repo->synchronize(false));
    b->settle();
    EXPECT_EQ(b->cloud->callCount("document_store", "transaction") > transactions, !c.parks);
    EXPECT_EQ(b->row("s1")->videoAlignmentPendingPublish, c.parks);
    // The log is kept between the cases, so the one that does not park has to come first; after
    // the other, its expected count of 0 would already be 1.
    EXPECT_EQ(records("Video alignment publish parked after repeated failures.").size(), c.parks ? 1u : 0u);
  }
}

TEST_F(AlignmentPublishTest, AnAlignmentOfASessionGoneFromTheCloudIsNoLongerOwed) {
  auto [a, b] = installsSharing({"s1"});
  (void)b;
  await(a->documents->remove("users/driver-A/sessions/s1"));
  clock_->advance(1s);
  align(*a, "s1", 40);
  EXPECT_FALSE(a->row("s1")->videoAlignmentPendingPublish);
  EXPECT_EQ(a->row("s1")->firebaseSaveState, SessionFirebaseSaveState::saved);
  // The patch must not create the document, as that would bring a removed session back as a
  // fragment with little but its alignment.
  EXPECT_FALSE(a->document("users/driver-A/sessions/s1").exists);
  EXPECT_EQ(records("Video alignment not published: no cloud document, or cancelled.").size(), 1u);
}

// Calls the cloud client directly, past the local store, to check what one patch writes to the
// session document and to its index row. An empty check, as in `{}`, lets the patch go ahead.
TEST_F(AlignmentPublishTest, ThePatchRebuildsAnOldIndexRowAndOnlyRestampsACurrentOne) {
  auto& machine = install();
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();
  const auto at = DateTime::utc(2026, 9, 1, 12, 0, 0);
  const std::string row = "users/driver-A/sessionIndex/s1";
  const std::string document = "users/driver-A/sessions/s1";

  // A current row keeps its other fields, even ones this build does not write.
  await(machine.documents->merge(row, cloud::CloudMap{{"extra", "kept"}}));
  auto result = await(machine.sessionCloud->publishVideoAlignment("s1", {}, at, kUid, "footage-1", "al-1", 1234));
  ASSERT_TRUE(result);
  auto stored = machine.document(row);
  EXPECT_EQ(*stored.data.find("extra")->asString(), "kept");
  EXPECT_EQ(stored.data.find("updatedAt")->asTimestamp()->micros, at.microsecondsSinceEpoch());
  EXPECT_EQ(*stored.data.find("summaryHash")->asString(), result->summaryHash);
  // The hash in the row, the one returned and the one computed from the returned session must
  // agree, since the row stands for the document's current content.
  EXPECT_EQ(result->summaryHash, session::cloudSessionSummaryHash(result->session));
  const auto patched = machine.document(document);
  EXPECT_EQ(*patched.data.find("videoAlignmentFootageId")->asString(), "footage-1");
  // The track was not part of the patch and is still there, so the patch leaves the document's
  // other fields alone.
  EXPECT_EQ(*patched.data.find("trackId")->asString(), "t");

  // An old row is written anew in the current form; clearing the alignment removes its keys.
  await(machine.documents->merge(row, cloud::CloudMap{{"schemaVersion", 1}}));
  result = await(machine.sessionCloud->publishVideoAlignment("s1", {}, at, kUid, std::nullopt, std::nullopt, 0));
  ASSERT_TRUE(result);
  stored = machine.document(row);
  EXPECT_EQ(*stored.data.find("schemaVersion")->asInt(), 2);
  // The loss of "extra" shows that the row was replaced and not merged. Index rows are at schema
  // 2, so the 1 merged above made this one old.
  EXPECT_EQ(stored.data.find("extra"), nullptr);
  EXPECT_EQ(machine.document(document).data.find("videoAlignmentId"), nullptr);

  // A still-valid check that answers no, or a newer schema, writes nothing.
  const auto before = machine.document(document).data;
  EXPECT_FALSE(await(machine.sessionCloud->publishVideoAlignment("s1", [] { return false; }, at, kUid, "f", "al-2", 9)));
  // Session documents are at schema 1, unlike index rows, so 2 is newer than this build knows. The
  // patch throws rather than write into a form it cannot read.
  await(machine.documents->merge(document, cloud::CloudMap{{"schemaVersion", 2}}));
  EXPECT_THROW(await(machine.sessionCloud->publishVideoAlignment("s1", {}, at, kUid, "f", "al-3", 9)),
               cloud::CloudDocumentSchemaNewerException);
  auto after = machine.document(document).data;
  // Undoes the test's own change of the schema, so that the comparison covers everything the two
  // refused patches could have written.
  after.set("schemaVersion", 1);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace quorvane::desktop
