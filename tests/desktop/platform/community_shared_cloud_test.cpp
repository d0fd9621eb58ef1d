// Two applications on one shared cloud, each with its own data folder: on the embedded cloud (one
// QUORVANE_CLOUD_HOME, two QUORVANE_CLOUD_MEMBERs, each application with the backend functions its start-up
// installs) and on quorvane-server (two members signed in through its auth, the server running the functions).
// What one member saves reaches the other's feed and boards.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/features/community/domain/leaderboard_entry.h"
#include "tests/support/community_instance.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::CommunityCloud;
using quorvane::testing::CommunityCloudKind;
using quorvane::testing::CommunityInstance;

std::filesystem::path pathOf(const QTemporaryDir& dir) { return std::filesystem::path(dir.path().toStdString()); }

SessionRecordingSummary drive(const std::string& id, std::int64_t lapMs, int day, std::optional<std::string> importSource) {
  SessionRecordingSummary session;
  session.id = id;
  session.trackId = "zandvoort";
  session.trackName = "Zandvoort";
  session.layoutId = "gp";
  session.layoutName = "Grand Prix";
  session.carName = "GT86";
  session.startedAt = DateTime::local(2026, 5, day, 14);
  session.stoppedAt = DateTime::local(2026, 5, day, 15);
  session.recordedUtcOffsetMinutes = 120;
  session.importSource = std::move(importSource);
  for (int i = 0; i < 2; ++i) {
    SessionLapSummary lap;
    lap.number = i + 1;
    lap.durationMs = lapMs + i * 1'000;
    session.laps.push_back(lap);
  }
  return session;
}

class CommunitySharedCloudTest : public ::testing::TestWithParam<CommunityCloudKind> {
 protected:
  void SetUp() override {
    if (!cloud.skipReason().empty()) GTEST_SKIP() << cloud.skipReason();
    ASSERT_TRUE(cloud.failure().empty()) << cloud.failure();
    alice = cloud.open(pathOf(aliceHome), "alice");
    bob = cloud.open(pathOf(bobHome), "bob");
  }

  CommunityCloud cloud{GetParam()};
  QTemporaryDir aliceHome, bobHome;
  std::unique_ptr<CommunityInstance> alice;
  std::unique_ptr<CommunityInstance> bob;

  void settle() {
    quorvane::testing::drainEvents();
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return alice->backendIdle() && bob->backendIdle(); }));
  }
  void save(CommunityInstance& member, const SessionRecordingSummary& session) {
    await(member.sessions->saveSession(false, session, DateTime::utc(2026, 5, 31), member.uid(), {}));
    settle();
  }
};

std::vector<std::string> uidsOf(const std::vector<community::LeaderboardEntry>& entries) {
  std::vector<std::string> uids;
  for (const auto& entry : entries) uids.push_back(entry.uid);
  return uids;
}

TEST_P(CommunitySharedCloudTest, FriendsSeeEachOthersSessionsAndBoardsAcrossInstances) {
  ASSERT_NE(alice->uid(), bob->uid());
  await(alice->profiles->saveProfile("Alice", "alice", true, true));
  await(bob->profiles->saveProfile("Bob", "bob", true, true));
  await(alice->friends->sendRequest(bob->uid()));
  await(bob->friends->sendRequest(alice->uid()));
  ASSERT_EQ(await(bob->friends->acceptedFriendUids()), (std::vector<std::string>{alice->uid()}));

  // An imported session reaches the feed; only a recorded lap counts for the boards.
  save(*alice, drive("imported", 95'000, 2, "logger"));
  const auto feed = await(bob->feed->loadFeed({alice->uid()}, 20));
  ASSERT_EQ(feed.events.size(), 1u);
  EXPECT_EQ(feed.events[0].sessionId, "imported");
  EXPECT_EQ(feed.events[0].displayName, "Alice");
  EXPECT_TRUE(await(bob->leaderboards->loadFriendsLeaderboard("zandvoort", "gp", {alice->uid(), bob->uid()})).empty());

  save(*alice, drive("recorded", 97'000, 3, std::nullopt));
  save(*bob, drive("bobs", 99'000, 3, std::nullopt));
  bob->leaderboards->invalidateCachedBoards();
  const auto friends = await(bob->leaderboards->loadFriendsLeaderboard("zandvoort", "gp", {alice->uid(), bob->uid()}));
  EXPECT_EQ(uidsOf(friends), (std::vector<std::string>{alice->uid(), bob->uid()}));
  EXPECT_EQ(friends.front().bestLapMs, 97'000);
  EXPECT_EQ(uidsOf(await(bob->leaderboards->loadGlobalLeaderboard("zandvoort", "gp"))),
            (std::vector<std::string>{alice->uid(), bob->uid()}));
  EXPECT_EQ(await(bob->feed->loadFeed({alice->uid()}, 20)).events.size(), 2u);

  // Alice leaves the public boards: gone from the global board, still among friends.
  await(alice->profiles->saveProfile("Alice", "alice", false, true));
  settle();
  bob->leaderboards->invalidateCachedBoards();
  EXPECT_EQ(uidsOf(await(bob->leaderboards->loadGlobalLeaderboard("zandvoort", "gp"))),
            (std::vector<std::string>{bob->uid()}));
  EXPECT_EQ(await(bob->leaderboards->loadFriendsLeaderboard("zandvoort", "gp", {alice->uid(), bob->uid()})).size(), 2u);
}

TEST_P(CommunitySharedCloudTest, ABackfillRequestCompletesAndItsWatchSeesIt) {
  // Bob drove before he joined the community: no entry until he asks for a backfill.
  save(*bob, drive("early", 101'000, 1, std::nullopt));
  await(bob->profiles->saveProfile("Bob", "bob", true, true));
  settle();
  EXPECT_TRUE(await(bob->leaderboards->loadMyEntries(bob->uid())).empty());
  EXPECT_FALSE(await(bob->leaderboards->hasAttemptedBackfill(bob->uid())));

  std::vector<bool> seen;
  auto watch = bob->leaderboards->watchBackfillSettled(bob->uid(), {[&](bool done) { seen.push_back(done); }, {}});
  // A server's watch answers once it is registered there, which may be after a request sent at once.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !seen.empty(); }));
  await(bob->leaderboards->requestBackfill(bob->uid()));
  settle();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !seen.empty() && seen.back(); }));
  EXPECT_FALSE(seen.front());
  EXPECT_EQ(await(bob->leaderboards->loadMyTrackKeys(bob->uid())),
            (std::set<std::string>{community::leaderboardTrackKey("zandvoort", "gp")}));
  EXPECT_EQ(uidsOf(await(alice->leaderboards->loadGlobalLeaderboard("zandvoort", "gp"))),
            (std::vector<std::string>{bob->uid()}));
}

INSTANTIATE_TEST_SUITE_P(Clouds, CommunitySharedCloudTest,
                         ::testing::Values(CommunityCloudKind::embedded, CommunityCloudKind::server),
                         quorvane::testing::communityCloudName);

}  // namespace
}  // namespace quorvane::desktop
