/*
 * Opens watches on a store, commits through the same store or a second client, and compares the
 * recorded snapshots with the exact sequence expected. A Recorder gathers what the callbacks
 * deliver while runLoopUntil runs the loop, and valuesOf or idsOf reduce the snapshots to plain
 * lists. The usual order is to wait for a watch's first snapshot, commit, wait for the expected
 * count, and then call settle, so that surplus deliveries are in before the comparison.
 */
#include <gtest/gtest.h>

#include "core/features/cloud/domain/cloud_path.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"

// What every document store's watches promise (docs/cloud.md), run against the embedded cloud and against
// quorvane-server through the app's WebSocket client alike. Server snapshots arrive when they arrive: every wait
// runs the main loop until what is awaited has come, and "nothing more came" is seen through a later snapshot of
// another watch of the same store, which the store delivers after anything before it.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::runLoopUntil;
using testing::CloudBackendKind;

// Collects what one watch delivers, in order of arrival. The callbacks capture `this`, so a
// Recorder must stay in place for as long as its watch may call; the tests declare it before the
// watch, so the watch handle is destroyed first.
template <typename Snapshot>
struct Recorder {
  std::vector<Snapshot> snapshots;
  std::vector<std::string> errors;
  std::vector<std::string> errorClients;
  CloudWatchCallbacks<Snapshot> callbacks() {
    return {[this](const Snapshot& s) { snapshots.push_back(s); },
            [this](const CloudException& e) {
              errors.push_back(e.code());
              errorClients.push_back(e.client());
            }};
  }
};

// A missing document becomes -1, which stays unambiguous because the tests write no negative "n":
// a first snapshot without the document and then n = 0 give {-1, 0}. An existing document must
// hold an integer "n", since the lookup is dereferenced.
std::vector<std::int64_t> valuesOf(const std::vector<DocumentSnapshot>& snapshots) {
  std::vector<std::int64_t> out;
  for (const auto& s : snapshots) out.push_back(s.exists ? *s.data.find("n")->asInt() : -1);
  return out;
}

std::vector<std::string> idsOf(const QuerySnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& doc : snapshot.documents) out.push_back(doc.id);
  return out;
}

class CloudWatchContractTest : public testing::CloudContractTest {
 protected:
  CloudDocumentStore& store = backend.store();

  // Writes a marker document and waits until a watch of it on `watcher` has heard it: everything committed
  // before has by then reached the store's other watches.
  void settle(CloudDocumentStore& watcher) {
    // Each call writes a new number because the marker document outlives the call: the second
    // call's watch may first report n = 1 from the earlier one, and only n = 2 ends its wait.
    const auto n = ++markers_;
    Recorder<DocumentSnapshot> marker;
    auto watch = watcher.watchDocument("users/u1/markers/m", marker.callbacks());
    await(store.set("users/u1/markers/m", {{"n", n}}));
    ASSERT_TRUE(runLoopUntil([&] {
      return !marker.snapshots.empty() && marker.snapshots.back().exists && *marker.snapshots.back().data.find("n")->asInt() == n;
    }));
  }

 private:
  std::int64_t markers_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Clouds, CloudWatchContractTest,
                         ::testing::Values(CloudBackendKind::embedded, CloudBackendKind::server),
                         testing::cloudBackendName);

TEST_P(CloudWatchContractTest, ADocumentWatchHearsEveryChangingCommitInOrderAndNothingOnceRemoved) {
  Recorder<DocumentSnapshot> recorder;
  auto watch = store.watchDocument("users/u1/s/a", recorder.callbacks());
  EXPECT_TRUE(recorder.snapshots.empty());  // never inside the call
  // The first snapshot has to be in before any commit; otherwise it could already show n = 0, and
  // the leading -1 would be missing.
  ASSERT_TRUE(runLoopUntil([&] { return !recorder.snapshots.empty(); }));
  EXPECT_FALSE(recorder.snapshots[0].exists);
  EXPECT_EQ(recorder.snapshots[0].id, "a");
  EXPECT_EQ(recorder.snapshots[0].path, "users/u1/s/a");

  constexpr int kCommits = 30;
  for (int n = 0; n < kCommits; ++n) {
    await(store.set("users/u1/s/a", {{"n", n}}));
    await(store.set("users/u1/s/other", {{"n", n}}));  // another document: no snapshot
  }
  await(store.remove("users/u1/s/a"));
  std::vector<std::int64_t> expected{-1};
  for (int n = 0; n < kCommits; ++n) expected.push_back(n);
  expected.push_back(-1);
  // Due are -1, then 0 to 29, then -1 for the removal: 32 snapshots. The wait also accepts more,
  // so that a surplus shows up in the exact comparison after settle.
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= expected.size(); }));
  settle(store);
  EXPECT_EQ(valuesOf(recorder.snapshots), expected);
  EXPECT_TRUE(recorder.errors.empty());

  // None once removed.
  const auto before = recorder.snapshots.size();
  watch->remove();
  await(store.set("users/u1/s/a", {{"n", 99}}));
  settle(store);
  EXPECT_EQ(recorder.snapshots.size(), before);
}

TEST_P(CloudWatchContractTest, AQueryWatchDeliversOnlyWhenItsPageChanges) {
  for (int i = 0; i < 5; ++i) await(store.set("users/u1/laps/l" + std::to_string(i), {{"ms", 1000 + i}}));
  CloudQuery fastest;
  fastest.collection = "users/u1/laps";
  // With "ms" from 1000 to 1004 for l0 to l4, this page of two holds l0 and l1.
  fastest.order("ms").take(2);
  Recorder<QuerySnapshot> recorder;
  auto watch = store.watchQuery(fastest, recorder.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !recorder.snapshots.empty(); }));
  EXPECT_EQ(idsOf(recorder.snapshots[0]), (std::vector<std::string>{"l0", "l1"}));

  await(store.set("users/u1/laps/l4", {{"ms", 2000}}));  // outside the page
  // A document without the ordering field has no place in the ordered page, so no snapshot is due
  // for it either.
  await(store.set("users/u1/laps/other", {{"note", "no ms"}}));
  await(store.set("users/u1/laps/l9", {{"ms", 1}}));
  await(store.remove("users/u1/laps/l0"));
  await(store.commit({CloudWrite::setDocument("users/u1/laps/l3", {{"ms", 1}}),  // one commit, one snapshot
                      CloudWrite::setDocument("users/u1/laps/l1", {{"ms", 5000}})}));
  // Four snapshots are due: the first page, l9 entering with 1, l1 (1001) moving up when l0 goes,
  // and the joint commit. After that commit l3 and l9 both hold 1, and the expected order puts the
  // lower id first.
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 4; }));
  settle(store);
  ASSERT_EQ(recorder.snapshots.size(), 4u);
  EXPECT_EQ(idsOf(recorder.snapshots[1]), (std::vector<std::string>{"l9", "l0"}));
  EXPECT_EQ(idsOf(recorder.snapshots[2]), (std::vector<std::string>{"l9", "l1"}));
  EXPECT_EQ(idsOf(recorder.snapshots[3]), (std::vector<std::string>{"l3", "l9"}));
  EXPECT_EQ(*recorder.snapshots[3].documents[0].data.find("ms")->asInt(), 1);
}

TEST_P(CloudWatchContractTest, AWatchHearsAnotherClientsCommitsInOrder) {
  auto other = backend.otherStore();
  Recorder<DocumentSnapshot> recorder;
  auto watch = store.watchDocument("users/u1/s/a", recorder.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !recorder.snapshots.empty(); }));
  for (int n = 0; n < 20; ++n) await(other->set("users/u1/s/a", {{"n", n}}));
  // One snapshot for the missing document and one per commit, none merged: 1 + 20 = 21.
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 21; }));
  std::vector<std::int64_t> expected{-1};
  for (int n = 0; n < 20; ++n) expected.push_back(n);
  EXPECT_EQ(valuesOf(recorder.snapshots), expected);
}

TEST_P(CloudWatchContractTest, NetworkOffHoldsWatchesStillAndOnDeliversTheirCurrentState) {
  auto other = backend.otherStore();
  Recorder<DocumentSnapshot> recorder;
  auto watch = store.watchDocument("users/u1/s/a", recorder.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !recorder.snapshots.empty(); }));
  await(store.disableNetwork());
  await(other->set("users/u1/s/a", {{"n", 7}}));
  await(other->set("users/u1/s/a", {{"n", 8}}));
  // The other client's own watch hears both; this one stays where it was.
  Recorder<DocumentSnapshot> otherRecorder;
  // The loop has to run for a stray snapshot to show itself, and the wait for this second watch's
  // first snapshot gives it that chance.
  auto otherWatch = other->watchDocument("users/u1/s/a", otherRecorder.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !otherRecorder.snapshots.empty(); }));
  EXPECT_EQ(valuesOf(recorder.snapshots), (std::vector<std::int64_t>{-1}));

  await(store.enableNetwork());
  // Only the current 8 is due: 7 was overwritten while the network was off and is not replayed.
  // The wait comes before the next write, since otherwise 9 could replace 8 before 8 is delivered.
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 2; }));
  await(store.set("users/u1/s/a", {{"n", 9}}));
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 3; }));
  settle(store);
  EXPECT_EQ(valuesOf(recorder.snapshots), (std::vector<std::int64_t>{-1, 8, 9}));

  // Turning the network on also delivers a state that did not change while it was off.
  await(store.disableNetwork());
  await(store.enableNetwork());
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 4; }));
  // The second 9 comes from switching the network off and on alone; no commit lies between the
  // two.
  EXPECT_EQ(valuesOf(recorder.snapshots), (std::vector<std::int64_t>{-1, 8, 9, 9}));
  EXPECT_TRUE(recorder.errors.empty());
}

TEST_P(CloudWatchContractTest, WatchesTheMemberMayNotReadOrCannotNameFailOnTheirErrorCallback) {
  CloudQuery othersLaps;
  othersLaps.collection = "users/u2/laps";
  CloudQuery badQuery;
  badQuery.collection = "users/u1";  // a document's path, not a collection's
  // Each case sets exactly one of `document` and `query`, which picks both the watch call and the
  // recorder that is checked.
  struct Case {
    const char* label;
    std::optional<std::string> document;
    std::optional<CloudQuery> query;
    const char* code;
  };
  const std::vector<Case> cases{
      {"another member's document", "users/u2/s/a", std::nullopt, cloud_code::permissionDenied},
      {"another member's collection", std::nullopt, othersLaps, cloud_code::permissionDenied},
      {"a collection's path as a document", "users/u1/s", std::nullopt, cloud_code::invalidArgument},
      {"a document's path as a collection", std::nullopt, badQuery, cloud_code::invalidArgument},
  };
  // A refused watch ends alone: one of the member's own, on the same store, carries on.
  Recorder<DocumentSnapshot> own;
  auto ownWatch = store.watchDocument("users/u1/s/a", own.callbacks());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Recorder<DocumentSnapshot> documents;
    Recorder<QuerySnapshot> queries;
    auto watch = c.document ? store.watchDocument(*c.document, documents.callbacks())
                            : store.watchQuery(*c.query, queries.callbacks());
    EXPECT_TRUE(documents.errors.empty() && queries.errors.empty());  // never inside the call
    // This is a reference to the live vector: a copy would stay empty, and the wait below could
    // never succeed.
    const auto& errors = c.document ? documents.errors : queries.errors;
    ASSERT_TRUE(runLoopUntil([&] { return !errors.empty(); }));
    // Lets a second error or a late snapshot arrive before the checks for exactly one error and no
    // snapshots. It also shows that the store still takes writes and serves watches after the
    // refusal.
    settle(store);
    EXPECT_EQ(errors, std::vector<std::string>{c.code});
    EXPECT_EQ((c.document ? documents.errorClients : queries.errorClients).front(), kDocumentStoreClient);
    EXPECT_TRUE(documents.snapshots.empty() && queries.snapshots.empty());
  }
  // The settle calls in the loop have already let in the first snapshot, of the missing document,
  // so this write brings the second and the values are -1 and 1.
  await(store.set("users/u1/s/a", {{"n", 1}}));
  ASSERT_TRUE(runLoopUntil([&] { return own.snapshots.size() >= 2; }));
  EXPECT_EQ(valuesOf(own.snapshots), (std::vector<std::int64_t>{-1, 1}));
  EXPECT_TRUE(own.errors.empty());
}

TEST_P(CloudWatchContractTest, AfterShutdownAWatchFailsAndOpenOnesFallSilent) {
  Recorder<DocumentSnapshot> open;
  auto watch = store.watchDocument("users/u1/s/a", open.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !open.snapshots.empty(); }));
  auto other = backend.otherStore();
  await(store.shutdown());
  Recorder<DocumentSnapshot> late;
  // Opening a watch on a shut-down store still returns normally; the failure comes through the
  // error callback once the loop runs.
  auto lateWatch = store.watchDocument("users/u1/s/a", late.callbacks());
  EXPECT_TRUE(late.errors.empty());
  ASSERT_TRUE(runLoopUntil([&] { return !late.errors.empty(); }));
  EXPECT_EQ(late.errors, std::vector<std::string>{cloud_code::failedPrecondition});
  // Another client's commit reaches that client's watch, and nothing of this store's.
  await(other->set("users/u1/s/a", {{"n", 3}}));
  // settle writes through `store`, which is shut down by now, so a watch on the other client gives
  // the signal instead. By then `open` must still hold just its first snapshot.
  Recorder<DocumentSnapshot> witness;
  auto witnessWatch = other->watchDocument("users/u1/s/a", witness.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !witness.snapshots.empty(); }));
  EXPECT_EQ(open.snapshots.size(), 1u);
}

}  // namespace
}  // namespace quorvane::cloud
