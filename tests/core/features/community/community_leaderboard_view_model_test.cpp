/*
 * Runs the leaderboard view model against a test cloud shared by several members and checks its
 * board, scope, picker and backfill request. Entries are seeded straight into the cloud by an
 * operator, a model is built on one member's repositories, and its coroutines are awaited or
 * deliberately left in flight. Background work is waited for by running the event loop until a
 * condition holds, or by draining it before checking that nothing happened. Query counts, log
 * records and the changed signal expose work that the board alone would hide.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/features/community/presentation/leaderboard_view_model.h"
#include "tests/core/features/community/community_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

TestTrackPtr catalogTrack(std::string id, std::string name, std::optional<std::string> layoutId,
                   std::optional<std::string> layoutName = std::nullopt) {
  auto t = std::make_shared<TestTrack>();
  t->id = std::move(id);
  t->name = std::move(name);
  t->layoutId = std::move(layoutId);
  t->layoutName = std::move(layoutName);
  return t;
}

std::vector<std::string> boardUids(const std::vector<LeaderboardEntry>& board) {
  std::vector<std::string> uids;
  for (const auto& entry : board) uids.push_back(entry.uid);
  return uids;
}

class LeaderboardViewModelTest : public testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    // Two records share the id "spa", so a lookup needs the layout as well. The other two are edge
    // cases for the picker: "loop" has no layout name and "venue" has no layout.
    catalog->replaceTracks({catalogTrack("spa", "Spa", "gp", "Grand Prix"), catalogTrack("spa", "Spa", "short", "Short"),
                            catalogTrack("custom-home", "Home", "loop"), catalogTrack("venue", "Venue", std::nullopt)});
  }

  // The document id joins uid, track and layout, so another layout adds a document: seed("bob",
  // 70'000, true, "gone", "old") writes leaderboardEntries/bob_gone_old. The "Stored" names differ
  // from the catalogue's, which lets the picker test tell where a name came from.
  void seed(const std::string& uid, std::int64_t lapMs, bool isPublic, const std::string& trackId = "spa",
            const std::string& layout = "gp") {
    cloudOperator.write("leaderboardEntries/" + uid + "_" + trackId + "_" + layout,
                        {{"uid", uid},
                         {"displayName", "Driver " + uid},
                         {"trackId", trackId},
                         {"layoutId", layout},
                         {"trackName", "Stored " + trackId},
                         {"layoutName", "Stored " + layout},
                         {"bestLapMs", lapMs},
                         {"sessionId", "s-" + uid},
                         {"isPublic", isPublic}});
  }

  // The uid is given apart from the member, so an empty one yields a signed-out model while the
  // repositories still belong to a signed-in account.
  std::unique_ptr<LeaderboardViewModel> boardOf(testing::CommunityMember& member, std::string uid) {
    LeaderboardViewModel::Inputs inputs;
    inputs.leaderboards = member.leaderboards;
    inputs.friends = member.friends;
    inputs.uid = std::move(uid);
    inputs.catalog = catalog;
    inputs.loadCatalog = [this]() -> QCoro::Task<std::vector<TestTrackPtr>> {
      ++catalogLoads;
      co_return std::vector<TestTrackPtr>{};
    };
    return std::make_unique<LeaderboardViewModel>(std::move(inputs));
  }

  TestTrackPtr spaGp() const { return catalog->trackRecordForExactLayout("spa", "gp"); }

  std::shared_ptr<RuntimeTrackCatalog> catalog = std::make_shared<RuntimeTrackCatalog>();
  int catalogLoads = 0;
  quorvane::testing::ScopedAppLogging logging;
};

// The member's request goes out once; when the backend marks it complete the cached board is dropped and the
// board and the member's layouts are read again, once: later changes of the request are not watched.
TEST_F(LeaderboardViewModelTest, TheBackfillIsRequestedOnceAndItsCompletionReloadsTheBoardOnce) {
  seed("alice", 60'000, true);
  auto vm = boardOf(bob, "bob");
  await(vm->selectTrack(spaGp()));
  await(vm->initialize());
  EXPECT_EQ(boardUids(vm->entries()), (std::vector<std::string>{"alice"}));
  ASSERT_TRUE(runLoopUntil([&] { return vm->isWatchingBackfill(); }));
  EXPECT_TRUE(cloudOperator.read("leaderboardBackfillRequests/bob").exists);
  EXPECT_TRUE(vm->myTrackKeys().empty());

  // What the backend does: bob's entry from an older session, then the completion.
  seed("bob", 59'000, true);
  // Must follow bob's entry: the completion triggers a single reload, and an entry written after
  // it could be missed.
  cloudOperator.write("leaderboardBackfillRequests/bob", CloudMap{{"status", "complete"}, {"statusSchemaVersion", 2}});
  ASSERT_TRUE(runLoopUntil([&] { return vm->entries().size() == 2 && !vm->isLoading(); }));
  EXPECT_EQ(boardUids(vm->entries()), (std::vector<std::string>{"bob", "alice"}));
  ASSERT_TRUE(runLoopUntil([&] { return vm->myTrackKeys() == std::set<std::string>{"spa__gp"}; }));
  EXPECT_FALSE(vm->isWatchingBackfill());

  // Writes the request again and ends on the same completion. A watch still attached would get a
  // second chance to settle, and the log count below would become 2.
  cloudOperator.write("leaderboardBackfillRequests/bob", CloudMap{{"schemaVersion", 1}});
  cloudOperator.write("leaderboardBackfillRequests/bob", CloudMap{{"status", "complete"}, {"statusSchemaVersion", 2}});
  quorvane::testing::drainEvents();
  EXPECT_EQ(logging.recordsOf("community_leaderboard", "Leaderboard backfill settled; refreshing boards.").size(), 1u);

  // Initialising again, or another model of a member whose request already completed, asks nothing more.
  const auto requested = cloudOperator.read("leaderboardBackfillRequests/bob");
  await(vm->initialize());
  auto again = boardOf(bob, "bob");
  await(again->initialize());
  quorvane::testing::drainEvents();
  EXPECT_FALSE(again->isWatchingBackfill());
  EXPECT_EQ(cloudOperator.read("leaderboardBackfillRequests/bob").data, requested.data);
}

// By lap time the order is carol (60'000), alice (61'000), bob (62'000), dana (63'000). The global
// scope drops alice and dana as private. The friends scope keeps alice although her entry is
// private, and drops carol although hers is public and the fastest.
TEST_F(LeaderboardViewModelTest, ScopesChooseWhoseEntriesTheBoardHolds) {
  // Requests in both directions make a friendship; no separate accept call is needed.
  await(bob.friends->sendRequest("alice"));
  await(alice.friends->sendRequest("bob"));
  await(carol.friends->sendRequest("bob"));  // pending: carol is no friend yet
  seed("alice", 61'000, false);
  seed("bob", 62'000, true);
  seed("carol", 60'000, true);
  seed("dana", 63'000, false);

  const struct {
    const char* name;
    std::string uid;
    std::vector<LeaderboardScope> choices;
    LeaderboardScope scope;
    std::vector<std::string> board;
  } cases[] = {
      {"global: public entries only", "bob", {}, LeaderboardScope::global, {"carol", "bob"}},
      {"friends: the member and accepted friends, private or not", "bob", {LeaderboardScope::friends},
       LeaderboardScope::friends, {"alice", "bob"}},
      {"back to global", "bob", {LeaderboardScope::friends, LeaderboardScope::global}, LeaderboardScope::global,
       {"carol", "bob"}},
      {"signed out: friends is refused", "", {LeaderboardScope::friends}, LeaderboardScope::global, {"carol", "bob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vm = boardOf(bob, c.uid);
    await(vm->selectTrack(spaGp()));
    for (const auto scope : c.choices) await(vm->setScope(scope));
    EXPECT_EQ(vm->scope(), c.scope);
    EXPECT_EQ(boardUids(vm->entries()), c.board);
    EXPECT_EQ(vm->canUseFriendsScope(), !c.uid.empty());
  }

  // Choosing the scope already shown reads nothing; signed out there is no request and no layouts of one's own.
  auto vm = boardOf(bob, "");
  await(vm->initialize());
  await(vm->selectTrack(spaGp()));
  QSignalSpy changes(vm.get(), &LeaderboardViewModel::changed);
  const int queries = bob.queries();
  await(vm->setScope(LeaderboardScope::global));
  EXPECT_EQ(bob.queries(), queries);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(vm->backfillRequested());
  EXPECT_TRUE(vm->myTrackKeys().empty());
  // The repositories still belong to bob, so this also shows that the model goes by its own empty
  // uid and not by the account behind them.
  EXPECT_FALSE(cloudOperator.read("leaderboardBackfillRequests/bob").exists);
}

TEST_F(LeaderboardViewModelTest, AFailedLoadEmptiesTheBoardUntilARetrySucceeds) {
  seed("alice", 60'000, true);
  auto vm = boardOf(bob, "bob");
  await(vm->selectTrack(spaGp()));
  ASSERT_EQ(vm->entries().size(), 1u);

  // Without this, load() could be answered from the cached board and would not meet the refused
  // read.
  bob.leaderboards->invalidateCachedBoards();
  bob.cloud->setSignedInUid(std::nullopt);  // every read is refused
  await(vm->load());
  EXPECT_TRUE(vm->loadFailed());
  EXPECT_FALSE(vm->isLoading());
  EXPECT_TRUE(vm->entries().empty());
  EXPECT_EQ(logging.recordsOf("community_leaderboard", "Leaderboard load failed.").size(), 1u);

  bob.cloud->setSignedInUid("bob");
  // The track stays selected through the failure. The cache is not dropped again here, so the
  // failed load must not have left an empty board in it.
  await(vm->load());
  EXPECT_FALSE(vm->loadFailed());
  EXPECT_EQ(boardUids(vm->entries()), (std::vector<std::string>{"alice"}));
}

// The friends board takes one read more than the global one: switched to friends and straight back, the
// friends board arrives last and must not replace the global one.
TEST_F(LeaderboardViewModelTest, OnlyTheNewestLoadPublishes) {
  await(bob.friends->sendRequest("alice"));
  await(alice.friends->sendRequest("bob"));
  // The two boards have nothing in common: friends holds alice alone, global holds carol alone. A
  // late friends result would therefore show.
  seed("alice", 60'000, false);
  seed("carol", 61'000, true);
  auto vm = boardOf(bob, "bob");
  await(vm->selectTrack(spaGp()));
  bob.leaderboards->invalidateCachedBoards();
  // Neither task is awaited yet. A QCoro task runs at once up to its first suspension, so the
  // second switch begins while the first load is pending.
  auto toFriends = vm->setScope(LeaderboardScope::friends);
  auto toGlobal = vm->setScope(LeaderboardScope::global);
  await(std::move(toGlobal));
  await(std::move(toFriends));
  quorvane::testing::drainEvents();
  EXPECT_EQ(vm->scope(), LeaderboardScope::global);
  EXPECT_EQ(boardUids(vm->entries()), (std::vector<std::string>{"carol"}));
  EXPECT_FALSE(vm->isLoading());
}

TEST_F(LeaderboardViewModelTest, ThePickerOffersNamedCatalogueLayoutsAndTheMembersLayoutsTheCatalogueLacks) {
  // The catalogue has no "gone", so its picker entry is built from the stored names. "spa" with
  // "gp" is known to both sides and must be offered once, under the catalogue's name.
  seed("bob", 70'000, true, "gone", "old");
  seed("bob", 71'000, true, "spa", "gp");
  auto vm = boardOf(bob, "bob");
  EXPECT_FALSE(vm->canQuery());
  await(vm->initialize());
  EXPECT_EQ(catalogLoads, 0) << "the catalogue was already filled";
  std::vector<std::string> offered;
  for (const auto& t : vm->selectableTracks()) offered.push_back(t->displayName() + " [" + t->selectionId() + "]");
  EXPECT_EQ(offered, (std::vector<std::string>{"Spa · Grand Prix [spa/gp]", "Spa · Short [spa/short]",
                                               "Stored gone · Stored old [gone/old]"}));
  EXPECT_EQ(vm->myTrackKeys(), (std::set<std::string>{"gone__old", "spa__gp"}));

  await(vm->selectTrack(vm->selectableTracks().back()));
  EXPECT_EQ(boardUids(vm->entries()), (std::vector<std::string>{"bob"}));

  // A selection without a layout queries nothing.
  const int queries = bob.queries();
  // The board still holds bob's entry here, so finding it empty shows that the selection cleared
  // it without a read.
  await(vm->selectTrack(catalog->trackRecordForId("venue")));
  EXPECT_FALSE(vm->canQuery());
  EXPECT_TRUE(vm->entries().empty());
  EXPECT_EQ(bob.queries(), queries);
}

TEST_F(LeaderboardViewModelTest, NothingNotifiesAfterDispose) {
  seed("alice", 60'000, true);
  auto vm = boardOf(bob, "bob");
  QSignalSpy changes(vm.get(), &LeaderboardViewModel::changed);
  auto initializing = vm->initialize();
  auto selecting = vm->selectTrack(spaGp());
  const int before = changes.count();
  vm->dispose();
  // Both tasks have to run to their end after dispose(), since the resumed code is where a late
  // notification or a new backfill watch would come from.
  await(std::move(selecting));
  await(std::move(initializing));
  quorvane::testing::drainEvents();
  EXPECT_EQ(changes.count(), before);
  EXPECT_FALSE(vm->isWatchingBackfill());
}

}  // namespace
}  // namespace quorvane::community
