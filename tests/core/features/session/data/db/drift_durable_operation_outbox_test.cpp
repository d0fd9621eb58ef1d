/*
 * Exercises the durable operation outbox on a database held by a DurableOutboxOnDisk, checking
 * both what its calls return and what the stored row then holds. Most tests enqueue an operation,
 * hand the revision they last saw to a change, and read the outcome through the outbox or through
 * disk.row. Failures, deferrals, claims and renewals each raise the revision, so the newest one
 * has to be passed from call to call. A dead letter awaiting resolution adds a second guard, a
 * claim with a token and an expiry. The last test races two connections on one file.
 */
#include "core/features/session/data/db/drift_durable_operation_outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/database/state_error.h"
#include "tests/support/durable_outbox_on_disk.h"
#include "tests/support/main_loop.h"

namespace quorvane::session {
namespace {

using durable::DurableOperation;
using durable::DurableOperationSchedulingDisposition;
using testing::await;

// Both lengths are in milliseconds, the unit of disk.nowMs() and of the times handed to the
// outbox.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
// The filter for the list and due-time queries. It names the same kind that the enqueue helper
// stores, so a helper row is left out only because of its state or its times.
const durable::DurableOperationKinds kDeleteKinds{"session.delete"};

// GoogleTest builds a new instance for every test, so each has its own disk member. The tests
// reuse ids such as op-1 and count on starting without rows.
class DriftDurableOperationOutboxTest : public ::testing::Test {
 protected:
  // Fixes the kind and the phase and waits for the result, so a test varies only key, id, time and
  // payload. The time passed as now becomes createdAt, which the ordering tests rely on.
  DurableOperation enqueue(const std::string& key, const std::string& id, std::int64_t now,
                           Json payload = Json{{"sessionId", "s"}}) {
    return await(disk.outbox->enqueue("session.delete", key, id, "remote_pending", std::move(payload), 1, now));
  }

  // A dead letter awaiting resolution, claimable, as the processor leaves it.
  DurableOperation deadLetter(const std::string& key, const std::string& id) {
    const auto live = enqueue(key, id, disk.nowMs());
    // The last argument decides the sort of dead letter: true leaves it awaiting resolution, false
    // finishes it. EXPECT is used because an ASSERT returns without a value, which a function
    // returning an operation does not allow.
    EXPECT_TRUE(await(disk.outbox->recordTerminalFailure(id, live.revision, disk.nowMs(), "Boom", true)));
    // Recording the failure raised the revision, so the copy in live is out of date. The row is
    // read again to give the caller a revision that a claim will accept.
    return *await(disk.outbox->get(id));
  }

  testing::DurableOutboxOnDisk disk;
};

// The identity of an intent is kind plus key; the id only names the row. A repeat therefore
// returns the stored operation in full, with its old id and its old creation time of 1000, not
// 2000.
TEST_F(DriftDurableOperationOutboxTest, EnqueueKeepsOneLiveOperationPerKindAndKey) {
  const auto first = enqueue("key-1", "op-1", 1000, Json{{"sessionId", "s-1"}, {"attempt", 1}});
  EXPECT_EQ(first.id, "op-1");
  EXPECT_EQ(first.revision, 0);
  EXPECT_EQ(first.createdAt, 1000);
  EXPECT_EQ(first.payload, (Json{{"sessionId", "s-1"}, {"attempt", 1}}));
  EXPECT_FALSE(first.payloadError);
  EXPECT_FALSE(first.nextAttemptAt);

  // The same intent again: the first operation comes back and the second id is never stored.
  EXPECT_EQ(enqueue("key-1", "op-2", 2000), first);
  EXPECT_FALSE(disk.row("op-2"));

  // A payload that is not an object is refused before anything is stored.
  EXPECT_THROW(await(disk.outbox->enqueue("session.delete", "key-9", "op-9", "p", Json::array({1}), 1, 1000)),
               std::invalid_argument);
  EXPECT_FALSE(disk.row("op-9"));

  // The same key under another kind is another intent.
  const auto other =
      await(disk.outbox->enqueue("session.video.offset.reconcile", "key-1", "op-3", "p", Json::object(), 1, 3000));
  EXPECT_EQ(other.id, "op-3");
}

// Whether a dead letter blocks its key depends on the flag it was recorded with. One awaiting
// resolution still stands for the intent and is handed back; a finished one gives way to a new row
// that starts at revision 0 with no attempts.
TEST_F(DriftDurableOperationOutboxTest, EnqueueOverADeadLetterKeepsOneAwaitingResolutionAndReplacesAFinishedOne) {
  const auto awaiting = deadLetter("key-1", "op-1");
  EXPECT_EQ(enqueue("key-1", "op-2", disk.nowMs()), awaiting) << "returned unchanged";

  const auto finished = enqueue("key-2", "op-3", 1000);
  // With false nothing is left to resolve, so this letter no longer holds key-2.
  ASSERT_TRUE(await(disk.outbox->recordTerminalFailure("op-3", finished.revision, 2000, "gone", false)));
  const auto fresh = enqueue("key-2", "op-4", 5000);
  EXPECT_EQ(fresh.id, "op-4");
  EXPECT_EQ(fresh.revision, 0);
  EXPECT_EQ(fresh.attemptCount, 0);
  EXPECT_FALSE(fresh.deadLetteredAt);
  EXPECT_FALSE(disk.row("op-3")) << "the finished dead letter was deleted";
}

TEST_F(DriftDurableOperationOutboxTest, ReadyGivesTheFiftyOldestDueOperations) {
  // Enqueued out of creation order, so that only the ordering can put them right.
  for (int i = 0; i < 60; ++i) {
    // 7 and 60 share no factor, so the 60 rounds give each age from 0 to 59 exactly once, but
    // shuffled: 0, 7, 14 and so on up to 56, then 3.
    const int age = (i * 7) % 60;
    enqueue("key-" + std::to_string(age), "op-" + std::to_string(100 + age), 10'000 + age);
  }
  // The limit of 50 is below the 60 stored rows, so the call has to choose. Ages 0 to 49 must come
  // back in order, which shows that sorting happens before the cut.
  const auto ready = await(disk.outbox->ready(kDeleteKinds, 50, disk.nowMs()));
  ASSERT_EQ(ready.size(), 50u);
  for (std::size_t i = 0; i < ready.size(); ++i) EXPECT_EQ(ready[i].createdAt, 10'000 + static_cast<int>(i));

  // Operations backing off, dead-lettered or of another kind are not ready.
  const auto now = disk.nowMs();
  // Revision 0 is right for both changes, since neither row has been touched since it was
  // enqueued. op-100 and op-101 are the two oldest, so their absence also shows at the front of
  // the list.
  ASSERT_TRUE(await(disk.outbox->recordFailure("op-100", 0, now, "E", now + kMinute)));
  ASSERT_TRUE(await(disk.outbox->recordTerminalFailure("op-101", 0, now, "E", true)));
  const auto afterwards = await(disk.outbox->ready(kDeleteKinds, 100, now));
  // 60 rows less the one backing off and the one dead-lettered. The limit of 100 is higher than
  // the row count, so it cuts nothing off.
  EXPECT_EQ(afterwards.size(), 58u);
  EXPECT_EQ(afterwards.front().id, "op-102");
  EXPECT_TRUE(await(disk.outbox->ready({"session.video.offset.reconcile"}, 100, now)).empty());
  // op-100 is ready again at exactly its retry time, so that bound is inclusive. op-101 stays out
  // because time does not revive a dead letter, giving 59.
  EXPECT_EQ(await(disk.outbox->ready(kDeleteKinds, 100, now + kMinute)).size(), 59u) << "due once its time came";
}

// An operation without a retry time counts as due since its creation, while one backing off counts
// from its retry time. The earliest of these is the answer, and with no matching operation there
// is no answer at all.
TEST_F(DriftDurableOperationOutboxTest, NextDueAtPrefersAnOperationDueNowOverAnyRetryTime) {
  EXPECT_EQ(await(disk.outbox->nextDueAt(kDeleteKinds)), std::nullopt);
  const auto now = disk.nowMs();
  // Created an hour before op-2 on purpose. If the creation time still counted during a back-off,
  // the later check would give now - 2 * kHour instead of now - kHour.
  const auto retrying = enqueue("key-1", "op-1", now - 2 * kHour);
  ASSERT_TRUE(await(disk.outbox->recordFailure("op-1", retrying.revision, now, "E", now + kMinute)));
  EXPECT_EQ(await(disk.outbox->nextDueAt(kDeleteKinds)), now + kMinute);

  enqueue("key-2", "op-2", now - kHour);
  EXPECT_EQ(await(disk.outbox->nextDueAt(kDeleteKinds)), now - kHour);
  EXPECT_EQ(await(disk.outbox->nextDueAt({"session.video.offset.reconcile"})), std::nullopt);
}

// Three rows cover the three states: op-1 is live, op-2 is a dead letter awaiting resolution and
// op-3 is a finished one. Outstanding means the first two, so pending and deadLetters overlap with
// it only in part.
TEST_F(DriftDurableOperationOutboxTest, ListsSplitLiveOutstandingAndDeadLetters) {
  enqueue("live", "op-1", 1000);
  const auto awaiting = enqueue("awaiting", "op-2", 2000);
  const auto finished = enqueue("finished", "op-3", 3000);
  ASSERT_TRUE(await(disk.outbox->recordTerminalFailure("op-3", finished.revision, 4000, "E", false)));
  // op-2 is older than op-3 by creation (2000 against 3000) but dies later (5000 against 4000).
  // The two orders differ, so the dead letter list can show which one it uses.
  ASSERT_TRUE(await(disk.outbox->recordTerminalFailure("op-2", awaiting.revision, 5000, "E", true)));

  const auto ids = [](const std::vector<DurableOperation>& operations) {
    std::vector<std::string> result;
    for (const auto& operation : operations) result.push_back(operation.id);
    return result;
  };
  EXPECT_EQ(ids(await(disk.outbox->pending(kDeleteKinds))), (std::vector<std::string>{"op-1"}));
  EXPECT_EQ(ids(await(disk.outbox->outstanding(kDeleteKinds))), (std::vector<std::string>{"op-1", "op-2"}));
  // Oldest dead letter first, not oldest operation.
  EXPECT_EQ(ids(await(disk.outbox->deadLetters(kDeleteKinds))), (std::vector<std::string>{"op-3", "op-2"}));
  EXPECT_TRUE(await(disk.outbox->containsOutstanding("session.delete", "live")));
  EXPECT_TRUE(await(disk.outbox->containsOutstanding("session.delete", "awaiting")));
  EXPECT_FALSE(await(disk.outbox->containsOutstanding("session.delete", "finished")));
  EXPECT_FALSE(await(disk.outbox->containsOutstanding("session.video.offset.reconcile", "live")));
}

// The revision is the guard against lost updates: a change names the one it was based on and is
// refused with an empty or false result, not an exception, when the row has another.
TEST_F(DriftDurableOperationOutboxTest, ChangesWithAStaleRevisionChangeNothing) {
  const auto operation = enqueue("key-1", "op-1", 1000);
  // The whole row is kept for comparison, so a refused change that still touched a single column,
  // such as the update time or an error code, would be noticed.
  const auto stored = *disk.row("op-1");
  const auto now = disk.nowMs();
  EXPECT_FALSE(await(disk.outbox->remove("op-1", operation.revision + 1)));
  EXPECT_FALSE(await(disk.outbox->defer("op-1", operation.revision + 1, now + kHour, now, "later")));
  EXPECT_FALSE(await(disk.outbox->recordFailure("op-1", operation.revision + 1, now, "E", now + kMinute)));
  EXPECT_FALSE(await(disk.outbox->recordTerminalFailure("op-1", operation.revision + 1, now, "E", true)));
  EXPECT_FALSE(await(disk.outbox->checkpoint("op-1", operation.revision + 1, now, "local_pending")));
  // An unknown id is answered like a stale revision, so a caller cannot tell from the result which
  // of the two it met.
  EXPECT_FALSE(await(disk.outbox->remove("missing", 0)));
  EXPECT_EQ(disk.row("op-1"), stored);

  // The same call with the right revision succeeds, which shows that the revision alone caused the
  // refusal above.
  EXPECT_TRUE(await(disk.outbox->remove("op-1", operation.revision)));
  EXPECT_FALSE(disk.row("op-1"));
}

// Follows one row through a failure and then a deferral. Both reschedule it and raise the
// revision, but only the failure counts as an attempt.
TEST_F(DriftDurableOperationOutboxTest, ProcessingChangesRecordWhatTheyMean) {
  const auto now = disk.nowMs();
  enqueue("key-1", "op-1", 1000);
  ASSERT_TRUE(await(disk.outbox->recordFailure("op-1", 0, now, "TimeoutError", now + kMinute)));
  auto row = *disk.row("op-1");
  EXPECT_EQ(row.revision, 1);
  EXPECT_EQ(row.attemptCount, 1);
  EXPECT_EQ(row.lastAttemptAtMs, now);
  EXPECT_EQ(row.nextAttemptAtMs, now + kMinute);
  EXPECT_EQ(row.schedulingDisposition, "failure");
  EXPECT_EQ(row.lastErrorCode, "TimeoutError");

  // A deferral keeps the attempt count and the time of the last failed attempt.
  ASSERT_TRUE(await(disk.outbox->defer("op-1", 1, now + kHour, now + 5, "owner_not_active")));
  row = *disk.row("op-1");
  EXPECT_EQ(row.revision, 2);
  EXPECT_EQ(row.attemptCount, 1);
  EXPECT_EQ(row.lastAttemptAtMs, now);
  EXPECT_EQ(row.updatedAtMs, now + 5);
  EXPECT_EQ(row.schedulingDisposition, "deferred");
  EXPECT_EQ(row.lastErrorCode, "owner_not_active");
  // The row stores the disposition as text; reading through the outbox must turn it into the enum
  // value.
  EXPECT_EQ(await(disk.outbox->get("op-1"))->schedulingDisposition, DurableOperationSchedulingDisposition::deferred);
}

// Moving to another phase wipes what the earlier phase gathered: attempts, retry time,
// disposition, last error and last attempt time. The revision still counts on, so older copies
// stay stale.
TEST_F(DriftDurableOperationOutboxTest, ACheckpointStartsThePhaseWithAFreshBudget) {
  const auto now = disk.nowMs();
  enqueue("key-1", "op-1", 1000);
  ASSERT_TRUE(await(disk.outbox->recordFailure("op-1", 0, now, "E", now + kMinute)));
  // Accepted although the operation is still backing off until now + kMinute: the outbox checks
  // the revision here, not whether the operation is due. The two failures bring the revision to 2.
  ASSERT_TRUE(await(disk.outbox->recordFailure("op-1", 1, now, "E", now + kMinute)));

  const auto moved = await(disk.outbox->checkpoint("op-1", 2, now + 1, "local_pending"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->phase, "local_pending");
  EXPECT_EQ(moved->revision, 3);
  EXPECT_EQ(moved->attemptCount, 0);
  EXPECT_FALSE(moved->schedulingDisposition);
  EXPECT_FALSE(moved->nextAttemptAt);
  const auto row = *disk.row("op-1");
  EXPECT_FALSE(row.lastErrorCode);
  EXPECT_FALSE(row.lastAttemptAtMs);

  // The phase it already has: the operation as it is, no new revision.
  EXPECT_EQ(await(disk.outbox->checkpoint("op-1", 3, now + 2, "local_pending")), moved);
  EXPECT_EQ(disk.row("op-1")->revision, 3);
}

// A damaged payload or an unknown disposition must not make the row unreadable. The operation
// still comes back, with an empty object as payload and a code that tells what was wrong.
TEST_F(DriftDurableOperationOutboxTest, StoredRowsThatCannotBeReadFullyStillDecode) {
  // The first two fields are the raw texts put in the row; the other three are what reading it
  // must give.
  struct Case {
    const char* payloadJson;
    const char* disposition;
    Json payload;
    std::optional<std::string> payloadError;
    std::optional<DurableOperationSchedulingDisposition> scheduling;
  };
  // The error code separates valid JSON of the wrong shape, such as [1,2], from text that does not
  // parse, such as an object cut short. Dispositions match by exact case, so FAILURE, like later
  // or an empty text, reads as no disposition.
  const std::vector<Case> cases{
      {R"({"a":1})", "failure", Json{{"a", 1}}, std::nullopt, DurableOperationSchedulingDisposition::failure},
      {R"([1,2])", "deferred", Json::object(), "durable_payload_not_object",
       DurableOperationSchedulingDisposition::deferred},
      {R"("text")", "later", Json::object(), "durable_payload_not_object", std::nullopt},
      {R"({"a":)", "", Json::object(), "durable_payload_decode_failed", std::nullopt},
      {"not json", "FAILURE", Json::object(), "durable_payload_decode_failed", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto stored = testing::DurableOutboxOnDisk::liveRow("op-" + std::to_string(i), "key-" + std::to_string(i), 1000);
    stored.payloadJson = cases[i].payloadJson;
    stored.schedulingDisposition = cases[i].disposition;
    // Stored as a row and not through enqueue, which refuses a payload that is not an object.
    disk.put(stored);
    const auto read = await(disk.outbox->get(stored.id));
    ASSERT_TRUE(read) << cases[i].payloadJson;
    EXPECT_EQ(read->payload, cases[i].payload) << cases[i].payloadJson;
    EXPECT_EQ(read->payloadError, cases[i].payloadError) << cases[i].payloadJson;
    EXPECT_EQ(read->schedulingDisposition, cases[i].scheduling) << cases[i].disposition;
  }
}

// A claim gives one holder the sole right to work on a dead letter until its expiry. Later changes
// need the current revision and the holder's token together.
TEST_F(DriftDurableOperationOutboxTest, AClaimIsTakenOnlyWhenNoneRunsAndChangesUnderItNeedTheToken) {
  const auto letter = deadLetter("key-1", "op-1");
  const auto now = disk.nowMs();
  // Refused before the database is asked: no token, or an expiry that is not after now.
  EXPECT_FALSE(await(disk.outbox->claimRecovery("op-1", letter.revision, "", now + kMinute, now)));
  EXPECT_FALSE(await(disk.outbox->claimRecovery("op-1", letter.revision, "t1", now, now)));

  const auto claimed = await(disk.outbox->claimRecovery("op-1", letter.revision, "t1", now + kMinute, now));
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->revision, letter.revision + 1);
  EXPECT_EQ(claimed->recoveryClaimExpiresAt, now + kMinute);

  // Another claimant waits for the expiry; at the expiry itself the claim is free.
  EXPECT_FALSE(await(disk.outbox->claimRecovery("op-1", claimed->revision, "t2", now + 2 * kMinute, now + 1)));
  EXPECT_FALSE(
      await(disk.outbox->claimRecovery("op-1", claimed->revision, "t2", now + 2 * kMinute, now + kMinute - 1)));
  // The revision from the first claim is still current because the refused attempts wrote nothing.
  // At now + kMinute that claim is over, so t2 takes the letter without any release by t1.
  const auto takenOver =
      await(disk.outbox->claimRecovery("op-1", claimed->revision, "t2", now + 2 * kMinute, now + kMinute));
  ASSERT_TRUE(takenOver);

  // The first holder's token no longer works; the second holder's does.
  EXPECT_FALSE(await(disk.outbox->releaseRecoveryClaim("op-1", takenOver->revision, "t1", now + kMinute)));
  EXPECT_FALSE(await(disk.outbox->removeClaimedRecovery("op-1", takenOver->revision, "t1", now + kMinute)));
  EXPECT_TRUE(await(disk.outbox->releaseRecoveryClaim("op-1", takenOver->revision, "t2", now + kMinute)));
  const auto row = *disk.row("op-1");
  // A release clears token and expiry together, leaving no half of a claim behind.
  EXPECT_FALSE(row.recoveryClaimToken);
  EXPECT_FALSE(row.recoveryClaimExpiresAtMs);
}

// Each refusal breaks one condition and keeps the others: an expiry equal to the present one, a
// foreign token, and a call made at the very moment the claim ends.
TEST_F(DriftDurableOperationOutboxTest, ARenewalMustMoveTheExpiryLaterWithinAnUnexpiredClaim) {
  const auto letter = deadLetter("key-1", "op-1");
  const auto now = disk.nowMs();
  const auto claimed = *await(disk.outbox->claimRecovery("op-1", letter.revision, "t1", now + kMinute, now));

  EXPECT_FALSE(await(disk.outbox->renewRecoveryClaim("op-1", claimed.revision, "t1", now + kMinute, now)));
  EXPECT_FALSE(await(disk.outbox->renewRecoveryClaim("op-1", claimed.revision, "t2", now + 2 * kMinute, now)));
  EXPECT_FALSE(await(disk.outbox->renewRecoveryClaim("op-1", claimed.revision, "t1", now + 2 * kMinute, now + kMinute)))
      << "the claim expired";
  // One millisecond past the old expiry is enough. The revision from the claim still fits, since
  // the three refusals did not raise it.
  const auto renewed = await(disk.outbox->renewRecoveryClaim("op-1", claimed.revision, "t1", now + kMinute + 1, now));
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->revision, claimed.revision + 1);
  EXPECT_EQ(renewed->recoveryClaimExpiresAt, now + kMinute + 1);
}

// Every round takes a claim and records a failure under it. The limit is the last argument of
// recordRecoveryFailure, here 8, so failures 1 to 7 leave recoveryExhaustedAt empty and the eighth
// sets it.
TEST_F(DriftDurableOperationOutboxTest, TheEighthRecoveryFailureExhaustsRecovery) {
  auto letter = deadLetter("key-1", "op-1");
  auto now = disk.nowMs();
  for (int failure = 1; failure <= 8; ++failure) {
    const auto token = "t" + std::to_string(failure);
    const auto claimed = await(disk.outbox->claimRecovery("op-1", letter.revision, token, now + kMinute, now));
    ASSERT_TRUE(claimed) << failure;
    const auto failed =
        await(disk.outbox->recordRecoveryFailure("op-1", claimed->revision, token, now, "cloud_unavailable", 8));
    ASSERT_TRUE(failed) << failure;
    EXPECT_EQ(failed->recoveryAttemptCount, failure);
    EXPECT_EQ(failed->recoveryExhaustedAt.has_value(), failure == 8) << failure;
    // Recording the failure also ends the claim. Without that the next round would be refused,
    // since it claims 1 ms later while the old expiry is still almost a minute away.
    EXPECT_FALSE(failed->recoveryClaimExpiresAt) << failure;
    EXPECT_FALSE(disk.row("op-1")->recoveryClaimToken) << failure;
    EXPECT_EQ(disk.row("op-1")->recoveryLastErrorCode, "cloud_unavailable");
    // The next claim must name the revision that this failure produced.
    letter = *failed;
    now += 1;
  }
  // Exhausted: nobody claims it any more, and it stays outstanding.
  EXPECT_FALSE(await(disk.outbox->claimRecovery("op-1", letter.revision, "t9", now + kMinute, now)));
  EXPECT_TRUE(await(disk.outbox->containsOutstanding("session.delete", "key-1")));
}

// The changes that end a recovery obey the same rule as a renewal: they need a token and a time
// before the expiry, and at now + kMinute they are refused.
TEST_F(DriftDurableOperationOutboxTest, FinalChangesUnderAClaimNeedItUnexpired) {
  const auto letter = deadLetter("key-1", "op-1");
  const auto now = disk.nowMs();
  auto claimed = *await(disk.outbox->claimRecovery("op-1", letter.revision, "t1", now + kMinute, now));
  EXPECT_FALSE(await(disk.outbox->recordRecoveryFailure("op-1", claimed.revision, "", now, "E", 8)));
  EXPECT_FALSE(await(disk.outbox->requireManualRecovery("op-1", claimed.revision, "t1", now + kMinute, "E")));
  EXPECT_FALSE(await(disk.outbox->removeClaimedRecovery("op-1", claimed.revision, "t1", now + kMinute)));

  // Requiring manual recovery exhausts the letter at once, whatever the number of attempts, and
  // still counts this one.
  const auto manual = await(disk.outbox->requireManualRecovery("op-1", claimed.revision, "t1", now, "refused"));
  ASSERT_TRUE(manual);
  EXPECT_EQ(manual->recoveryExhaustedAt, now);
  EXPECT_EQ(manual->recoveryAttemptCount, 1);

  const auto other = deadLetter("key-2", "op-2");
  claimed = *await(disk.outbox->claimRecovery("op-2", other.revision, "t2", now + kMinute, now));
  EXPECT_TRUE(await(disk.outbox->removeClaimedRecovery("op-2", claimed.revision, "t2", now)));
  EXPECT_FALSE(disk.row("op-2"));
}

// Watchers are told only of calls that changed a row. A repeated enqueue and a refused removal
// stay silent, so listeners do not reload for nothing.
TEST_F(DriftDurableOperationOutboxTest, WritesThatChangedTheTableTellItsWatchers) {
  std::vector<std::string> notices;
  disk.database->listenForTableUpdates([&](const std::vector<std::string>& tables) {
    for (const auto& table : tables) notices.push_back(table);
  });
  const auto operation = enqueue("key-1", "op-1", 1000);
  enqueue("key-1", "op-2", 1000);  // the same intent: nothing written
  EXPECT_FALSE(await(disk.outbox->remove("op-1", operation.revision + 1)));
  // Three calls so far but one notice, from the first enqueue. The successful removal below adds
  // the second.
  EXPECT_EQ(notices, (std::vector<std::string>{"durable_operations"}));
  EXPECT_TRUE(await(disk.outbox->remove("op-1", operation.revision)));
  EXPECT_EQ(notices.size(), 2u);
}

TEST_F(DriftDurableOperationOutboxTest, NoKindsAsksNothingAndStorageErrorsReachTheCaller) {
  await(disk.database->close());
  // A closed database would fail any statement: these answer without one.
  EXPECT_TRUE(await(disk.outbox->ready({}, 50, 0)).empty());
  EXPECT_TRUE(await(disk.outbox->pending({})).empty());
  EXPECT_TRUE(await(disk.outbox->outstanding({})).empty());
  EXPECT_TRUE(await(disk.outbox->deadLetters({})).empty());
  EXPECT_EQ(await(disk.outbox->nextDueAt({})), std::nullopt);
  // With an id to look up a statement is needed, so the closed database shows as an exception from
  // await and is not mistaken for a missing row.
  EXPECT_THROW(await(disk.outbox->get("op-1")), db::StateError);
  EXPECT_THROW(enqueue("key-1", "op-1", 1000), db::StateError);
}

// Two processes on one file: each has its own connection and worker, and every contested change is won by
// exactly one of them.
TEST(DriftDurableOperationOutboxProcesses, TwoConnectionsOnOneFileWinEachChangeOnce) {
  testing::DurableOutboxOnDisk disk;
  const auto letter =
      await(disk.outbox->enqueue("session.delete", "key-1", "op-1", "remote_pending", Json::object(), 1, 1000));
  await(disk.outbox->enqueue("session.delete", "key-2", "op-2", "remote_pending", Json::object(), 1, 1000));
  ASSERT_TRUE(await(disk.outbox->recordTerminalFailure("op-1", letter.revision, 2000, "E", true)));

  auto otherDatabase = SessionDatabase::open(disk.database->file());
  auto other = std::make_shared<DriftDurableOperationOutbox>(otherDatabase);
  const std::int64_t now = disk.nowMs();

  for (int round = 0; round < 5; ++round) {
    // Both read the same revision, then race.
    const auto seen = *await(disk.outbox->get("op-1"));
    // Both calls are made before either is awaited, so the two claims can overlap. They name the
    // same revision, and whichever is written first makes the other stale.
    auto claimHere = disk.outbox->claimRecovery("op-1", seen.revision, "here", now + kMinute, now);
    auto claimThere = other->claimRecovery("op-1", seen.revision, "there", now + kMinute, now);
    const auto here = await(std::move(claimHere));
    const auto there = await(std::move(claimThere));
    // The two results must differ: both set would mean a shared claim, both empty a lost one.
    ASSERT_NE(here.has_value(), there.has_value()) << "round " << round;
    const auto& winner = here ? *here : *there;
    // The time never moves in this loop, so an unreleased claim would block the next round. The
    // release goes through the first connection even when the second one won, since the claim
    // lives in the file.
    ASSERT_TRUE(await(disk.outbox->releaseRecoveryClaim("op-1", winner.revision, here ? "here" : "there", now)));

    const auto live = *await(other->get("op-2"));
    auto failHere = disk.outbox->recordFailure("op-2", live.revision, now, "A", now + kMinute);
    auto failThere = other->recordFailure("op-2", live.revision, now, "B", now + kMinute);
    const bool failedHere = await(std::move(failHere));
    const bool failedThere = await(std::move(failThere));
    ASSERT_NE(failedHere, failedThere) << "round " << round;
    // One of the two failures counts per round, so the count runs from 1 to 5. Had both been
    // written, it would be 2 after the first round.
    EXPECT_EQ(disk.row("op-2")->attemptCount, round + 1);
  }
  // This connection was opened by the test itself, so the test closes it.
  await(otherDatabase->close());
}

}  // namespace
}  // namespace quorvane::session
