/*
 * Checks the bookkeeping that lets session video work notice a deletion that happened while it was
 * under way. Invalidating a key raises its generation; tokens, leases and path entries carry the
 * generation they were made under, so an old one can be told from a current one. The stores are
 * bounded at 256 generations, 4096 deleted keys and 1024 paths read from links, and the loops run
 * past those limits to show what is dropped and what must stay. The last test feeds coroutines to
 * the gate to check their order.
 */
#include "core/features/session_video/data/session_video_operation_gate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane::session_video {
namespace {

using Paths = std::vector<std::string>;

std::string keyOf(int i) { return "session-" + std::to_string(i); }

TEST(SessionVideoOperationGateTokens, GenerationsAndStaleTokens) {
  SessionVideoOperationGate gate;
  // Generation 0 stands for a key that was never invalidated. It is answered without being stored,
  // so issuing tokens for many keys does not fill the table.
  EXPECT_EQ(gate.issueMutationToken("a"), (SessionVideoMutationToken{"a", 0}));
  EXPECT_FALSE(gate.holdsGeneration("a")) << "a key never deleted stores nothing";

  // The token is taken at generation 0 and the invalidation moves the key to 1, so the comparison
  // fails for the old token and holds for one issued afterwards.
  const SessionVideoMutationToken before = gate.issueMutationToken("a");
  gate.invalidateMutationTokens("a");
  EXPECT_FALSE(gate.mutationTokenIsCurrent("a", before));
  EXPECT_EQ(gate.issueMutationToken("a"), (SessionVideoMutationToken{"a", 1}));
  EXPECT_TRUE(gate.mutationTokenIsCurrent("a", gate.issueMutationToken("a")));
  EXPECT_FALSE(gate.mutationTokenIsCurrent("b", gate.issueMutationToken("a"))) << "a token is only for its key";
  EXPECT_FALSE(gate.mutationTokenIsCurrent("b", SessionVideoMutationToken{"a", 0}));

  EXPECT_FALSE(gate.getDeletionIsActive("a"));
  EXPECT_FALSE(gate.hasUnreplacedDeletion("a"));
  // Recording that storage was deleted, with no deletion running, must not make one look active or
  // leave one waiting for a replacement.
  gate.recordVideoStorageDeleted("a");
  EXPECT_FALSE(gate.getDeletionIsActive("a"));
  EXPECT_FALSE(gate.hasUnreplacedDeletion("a"));
}

TEST(SessionVideoOperationGateTokens, PruningSparesOpenLeasesAndKeepsOldTokensStale) {
  SessionVideoOperationGate gate;
  const SessionVideoMutationLease held = gate.beginMutationLease("held");
  const SessionVideoMutationToken firstBeforePruning = gate.issueMutationToken(keyOf(0));
  // 300 new keys meet a limit of 256. The open lease keeps "held" in one slot, which leaves 255
  // for the others: keys 45 to 299. Key 44 is therefore the last one dropped.
  for (int i = 0; i < 300; ++i) gate.invalidateMutationTokens(keyOf(i));

  EXPECT_EQ(gate.generationKeyCount(), 256u);
  EXPECT_TRUE(gate.holdsGeneration("held")) << "the oldest key, spared by its open lease";
  EXPECT_FALSE(gate.holdsGeneration(keyOf(44)));
  EXPECT_TRUE(gate.holdsGeneration(keyOf(45)));
  EXPECT_TRUE(gate.holdsGeneration(keyOf(299)));
  EXPECT_TRUE(gate.mutationLeaseIsActive(held));

  // key 0's stored generation (1) was pruned; looked at again it must come back newer than any old token.
  const SessionVideoMutationToken fresh = gate.issueMutationToken(keyOf(0));
  // Restarting a pruned key at 0 or 1 would make an old token match again. A value above 300, the
  // number of invalidations so far, cannot equal the 0 taken before pruning or the 1 that was
  // stored.
  EXPECT_GT(fresh.generation, 300);
  EXPECT_FALSE(gate.mutationTokenIsCurrent(keyOf(0), firstBeforePruning));
  EXPECT_FALSE(gate.mutationTokenIsCurrent(keyOf(0), SessionVideoMutationToken{keyOf(0), 1}));

  // Once the lease is gone its key is no longer spared, so the count may fall but must not pass
  // the limit.
  EXPECT_TRUE(gate.releaseMutationLease(held));
  EXPECT_LE(gate.generationKeyCount(), 256u);
}

TEST(SessionVideoOperationGateTokens, DeletionHistoryOverflowsAtTheNextDistinctKey) {
  SessionVideoOperationGate gate;
  // Keys 0 to 4095 are exactly 4096 distinct keys, the most the history can tell apart.
  for (int i = 0; i < 4096; ++i) gate.invalidateMutationTokens(keyOf(i));
  gate.invalidateMutationTokens(keyOf(7));  // a repeat is not a new key
  EXPECT_TRUE(gate.hasDeletionHistory(keyOf(0)));
  EXPECT_TRUE(gate.hasDeletionHistory(keyOf(4095)));
  EXPECT_FALSE(gate.hasDeletionHistory("never-deleted"));

  // The 4097th distinct key overflows the history. From then on the answer errs towards "deleted",
  // and even an unknown key gets a generation above 0, so a token of generation 0 can no longer
  // pass for current.
  gate.invalidateMutationTokens(keyOf(4096));
  EXPECT_TRUE(gate.hasDeletionHistory("never-deleted")) << "after the overflow every key counts as deleted";
  EXPECT_TRUE(gate.hasDeletionHistory(keyOf(0)));
  EXPECT_GT(gate.issueMutationToken("never-deleted").generation, 0);
}

TEST(SessionVideoOperationGateLeases, ReleaseAndPlanningAfterReleaseOrDeletion) {
  SessionVideoOperationGate gate;
  const SessionVideoMutationLease lease = gate.beginMutationLease("a");
  // The plan belongs to the lease: releasing it drops the path entry, because no write ever
  // recorded that path.
  gate.planDestination("a", "/v/a1.mp4", lease);
  EXPECT_TRUE(gate.releaseMutationLease(lease));
  EXPECT_FALSE(gate.releaseMutationLease(lease)) << "releasing twice is harmless";
  EXPECT_FALSE(gate.isPlanned("/v/a1.mp4"));
  EXPECT_FALSE(gate.pathEntry("/v/a1.mp4"));
  EXPECT_THROW(gate.planDestination("a", "/v/a2.mp4", lease), SessionVideoDeletionPending);
  EXPECT_FALSE(gate.pathEntry("/v/a2.mp4")) << "a refused plan records nothing";

  const SessionVideoMutationLease before = gate.beginMutationLease("a");
  // The lease was never released, yet its generation 0 is now behind the key's 1, and that alone
  // is enough to refuse the plan.
  gate.invalidateMutationTokens("a");
  EXPECT_THROW(gate.planDestination("a", "/v/a3.mp4", before), SessionVideoDeletionPending);
  const SessionVideoMutationLease after = gate.beginMutationLease("a");
  EXPECT_EQ(after.token.generation, 1) << "a lease opened after a deletion carries the fresh generation";
  EXPECT_NO_THROW(gate.planDestination("a", "/v/a3.mp4", after));
  // The lease id is a live one, but the token names another key. Both have to match.
  EXPECT_FALSE(gate.mutationLeaseIsActive(SessionVideoMutationLease{{"b", after.token.generation}, after.leaseId}));
}

TEST(SessionVideoOperationGateLeases, PlanAbandonAndWriteRestoreWhatThePathHad) {
  SessionVideoOperationGate gate;
  const SessionVideoMutationLease lease = gate.beginMutationLease("a");

  gate.recordLinkRead("a", {"/v/read.mp4"});
  // Planning over a path already known from a read hides the recorded entry for the time being.
  // Abandoning the plan must bring that entry back, whereas a path with no earlier entry, like
  // new.mp4 below, disappears.
  gate.planDestination("a", "/v/read.mp4", lease);
  EXPECT_EQ(gate.pathEntry("/v/read.mp4")->recorded, false);
  gate.abandonPlannedPaths({"/v/read.mp4"});
  EXPECT_EQ(gate.pathEntry("/v/read.mp4"), (SessionVideoOperationGate::PathGeneration{"a", 0, true}));

  gate.planDestination("a", "/v/new.mp4", lease);
  gate.abandonPlannedPaths({"/v/new.mp4"});
  EXPECT_FALSE(gate.pathEntry("/v/new.mp4"));

  gate.planDestination("a", "/v/copied.mp4", lease);
  // The write names the planned path, which turns the plan into a recorded entry. Releasing the
  // lease afterwards must not remove it, unlike a path that was only planned.
  gate.recordLinkWrite("a", {"/v/read.mp4", "/v/copied.mp4"});
  EXPECT_FALSE(gate.isPlanned("/v/copied.mp4"));
  EXPECT_TRUE(gate.releaseMutationLease(lease));
  EXPECT_EQ(gate.pathEntry("/v/copied.mp4"), (SessionVideoOperationGate::PathGeneration{"a", 0, true}));
}

TEST(SessionVideoOperationGateLeases, PathsPlannedByOtherLeases) {
  SessionVideoOperationGate gate;
  const SessionVideoMutationLease first = gate.beginMutationLease("a");
  const SessionVideoMutationLease second = gate.beginMutationLease("a");
  const SessionVideoMutationLease other = gate.beginMutationLease("b");
  gate.planDestination("a", "/v/1.mp4", first);
  gate.planDestination("a", "/v/2.mp4", second);
  gate.planDestination("b", "/v/3.mp4", other);
  // Another lease on the same key counts as a rival, a lease on a different key does not. With no
  // lease given, every plan of the key is listed.
  EXPECT_EQ(gate.pathsPlannedByOtherLeases("a", first), (Paths{"/v/2.mp4"}));
  EXPECT_EQ(gate.pathsPlannedByOtherLeases("a", std::nullopt), (Paths{"/v/1.mp4", "/v/2.mp4"}));
}

TEST(SessionVideoOperationGatePaths, StaleWritePathsNameOnlyThisKeysOlderEntries) {
  SessionVideoOperationGate gate;
  gate.recordLinkRead("a", {"/v/a1.mp4", "/v/a2.mp4", "/v/a1.mp4"});
  gate.recordLinkRead("b", {"/v/b1.mp4"});
  gate.invalidateMutationTokens("a");
  // Both paths of "a" were recorded at generation 0 and the key is now at 1. The path of "b" and
  // the unknown one are skipped; the answer keeps the order and the repeats of the question.
  EXPECT_EQ(gate.staleLinkWritePaths("a", {"/v/a2.mp4", "/v/b1.mp4", "/v/none.mp4", "/v/a1.mp4", "/v/a2.mp4"}),
            (Paths{"/v/a2.mp4", "/v/a1.mp4", "/v/a2.mp4"}));

  // This write names only a3, recorded at generation 1. The entries for a1 and a2 go away, so a1
  // is no longer reported as stale.
  gate.recordLinkWrite("a", {"/v/a3.mp4"});
  EXPECT_EQ(gate.staleLinkWritePaths("a", {"/v/a1.mp4", "/v/a3.mp4"}), Paths{})
      << "a write drops the paths the link file no longer names";

  gate.recordLinkRead("a", {"/v/a4.mp4"});
  gate.recordVideoStorageDeleted("a");
  EXPECT_FALSE(gate.pathEntry("/v/a4.mp4"));
  EXPECT_TRUE(gate.pathEntry("/v/b1.mp4"));
}

TEST(SessionVideoOperationGatePaths, TableStaysBoundedButKeepsEveryPlannedPath) {
  SessionVideoOperationGate gate;
  const SessionVideoMutationLease lease = gate.beginMutationLease("a");
  // A plan dropped here would lose track of a file still being made, so open plans may push the
  // table past its usual limit.
  for (int i = 0; i < 1100; ++i) gate.planDestination("a", "/v/" + std::to_string(i), lease);
  EXPECT_EQ(gate.pathCount(), 1100u) << "planned paths are never pruned";

  SessionVideoOperationGate reads;
  // Of 1100 read paths, the oldest 76 (0 to 75) are dropped to get back to 1024, which makes 76
  // the first survivor.
  for (int i = 0; i < 1100; ++i) reads.recordLinkRead(keyOf(i), {"/v/" + std::to_string(i)});
  EXPECT_EQ(reads.pathCount(), 1024u);
  EXPECT_FALSE(reads.pathEntry("/v/75"));
  EXPECT_TRUE(reads.pathEntry("/v/76"));
}

// QCoro tasks start when called, so the id is pushed as soon as the gate calls the action. The
// exception is kept in the task and comes out where it is awaited. The vector must outlive the
// task.
QCoro::Task<int> step(std::vector<int>* order, int id, bool fail) {
  order->push_back(id);
  if (fail) throw std::runtime_error("step failed");
  co_return id;
}

TEST(SessionVideoOperationGateRun, ActionsRunInOrderAndAFailureReachesOnlyItsCaller) {
  SessionVideoOperationGate gate;
  std::vector<int> order;
  // All three are queued before the first await. The second one throws, and the third must still
  // run and return its own value.
  auto first = gate.run([&] { return step(&order, 1, false); });
  auto second = gate.run([&] { return step(&order, 2, true); });
  auto third = gate.run([&] { return step(&order, 3, false); });
  EXPECT_TRUE(order.empty()) << "run never starts an action inside itself";
  EXPECT_EQ(quorvane::testing::await(std::move(first)), 1);
  EXPECT_THROW(quorvane::testing::await(std::move(second)), std::runtime_error);
  EXPECT_EQ(quorvane::testing::await(std::move(third)), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace quorvane::session_video
