/*
 * Checks how leaderboard entries are decoded, who appears on the global and group boards, when a
 * board comes from the cache and how a backfill request is tracked. Tests seed documents through
 * cloudOperator and read them as bob. Caching and chunking do not show in the returned entries, so
 * they are measured by how far bob.queries() moves, and cache age is driven by advancing the
 * shared clock.
 */
#include "core/features/community/data/firestore_leaderboard_repository.h"

#include <gtest/gtest.h>

#include "tests/core/features/community/community_test_support.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using cloud::CloudValue;
using quorvane::testing::await;

// An empty isPublic leaves the field out altogether, which is a separate case from storing false.
CloudMap entryData(const std::string& uid, std::int64_t lapMs, std::optional<bool> isPublic,
                   const std::string& layout = "gp") {
  CloudMap data{{"uid", uid},         {"displayName", "Driver " + uid}, {"trackId", "spa"},
                {"layoutId", layout}, {"bestLapMs", lapMs},             {"sessionId", "s-" + uid}};
  if (isPublic) data.set("isPublic", *isPublic);
  return data;
}

std::vector<std::string> uidsOf(const std::vector<LeaderboardEntry>& board) {
  std::vector<std::string> uids;
  for (const auto& entry : board) uids.push_back(entry.uid);
  return uids;
}

TEST(LeaderboardEntryDecodeTest, RequiredFieldsAndTypes) {
  const auto base = entryData("alice", 61'000, true);
  // Each case changes one field of a copy, so a refusal can be put down to that field.
  const auto with = [&](std::string key, CloudValue value) {
    CloudMap data = base;
    data.set(std::move(key), std::move(value));
    return data;
  };
  EXPECT_TRUE(FirestoreLeaderboardRepository::decodeEntry(base));
  EXPECT_FALSE(FirestoreLeaderboardRepository::decodeEntry(with("bestLapMs", 61000.0))) << "a double lap time";
  EXPECT_FALSE(FirestoreLeaderboardRepository::decodeEntry(with("layoutId", 3)));
  CloudMap noSession = base;
  noSession.erase("sessionId");
  EXPECT_FALSE(FirestoreLeaderboardRepository::decodeEntry(noSession));
  // An unusable required field makes decodeEntry return nothing, whereas a carName of the wrong
  // type throws.
  EXPECT_THROW(FirestoreLeaderboardRepository::decodeEntry(with("carName", true)), std::invalid_argument);

  // Just a boolean true makes an entry public. The string "true" and the number 1 count as
  // private, so a badly typed flag does not expose an entry.
  const struct {
    CloudValue value;
    bool isPublic;
  } flags[] = {{true, true}, {false, false}, {"true", false}, {1, false}};
  for (const auto& f : flags) EXPECT_EQ(FirestoreLeaderboardRepository::decodeEntry(with("isPublic", f.value))->isPublic, f.isPublic);
  EXPECT_EQ(FirestoreLeaderboardRepository::decodeEntry(with("gpsNominalSampleRateHz", 4.9))->gpsQualityTier(),
            GpsQualityTier::basic);
  // Here a wrong type is tolerated, unlike for carName: the value is dropped and the entry kept.
  EXPECT_FALSE(FirestoreLeaderboardRepository::decodeEntry(with("achievedAt", "yesterday"))->achievedAt);
}

TEST(LeaderboardKeysTest, BoardKeysAndTrackKeys) {
  EXPECT_EQ(leaderboardTrackKey("spa", "gp"), "spa__gp");
  EXPECT_EQ(FirestoreLeaderboardRepository::globalBoardKey("spa", "gp"), "global|spa|gp|50");
  // The group key ends in the member ids, so different groups do not share a cached board.
  EXPECT_EQ(FirestoreLeaderboardRepository::groupBoardKey("spa", "gp", {"a", "b"}), "friends|spa|gp|50|a,b");
}

class CommunityLeaderboardTest : public testing::ThreeMembersTest {
 protected:
  void seed(const std::string& uid, std::int64_t lapMs, std::optional<bool> isPublic, const std::string& layout = "gp") {
    // One document per uid and layout; seeding the same pair again writes to the same document.
    cloudOperator.write("leaderboardEntries/" + uid + "_" + layout, entryData(uid, lapMs, isPublic, layout));
  }
};

TEST_F(CommunityLeaderboardTest, TheGlobalBoardShowsOnlyPublicEntriesAndTheGroupBoardAllOfItsMembers) {
  seed("absent", 60'000, std::nullopt);
  seed("private", 61'000, false);
  seed("public", 62'000, true);
  // The fastest and a public lap, so it would head the global board if the layout were not
  // filtered.
  seed("other-layout", 50'000, true, "short");
  EXPECT_EQ(uidsOf(await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp"))), (std::vector<std::string>{"public"}));
  EXPECT_EQ(uidsOf(await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {"public", "private", "absent"}))),
            (std::vector<std::string>{"absent", "private", "public"}));
}

TEST_F(CommunityLeaderboardTest, SixtyOneMembersAreAskedInChunksAndTheFastestFiftyKept) {
  std::vector<std::string> members;
  // Member i laps in 90,000 - 100 * i ms, so m160 leads with 84,000 and the fiftieth is m111 with
  // 88,900. A board cut to fifty before the last chunk is merged would miss m160.
  for (int i = 0; i < 61; ++i) {
    members.push_back("m" + std::to_string(100 + i));
    // The fastest laps belong to the last members, who land in the later chunks.
    seed(members.back(), 90'000 - i * 100, i % 2 == 0);
  }
  const int before = bob.queries();
  const auto board = await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", members));
  // Three queries for 61 ids fit chunks of 21 to 30; a larger chunk would need two, a smaller one
  // at least four.
  EXPECT_EQ(bob.queries() - before, 3);
  ASSERT_EQ(board.size(), 50u);
  EXPECT_EQ(board.front().uid, "m160");
  EXPECT_EQ(board.back().uid, "m111");
  EXPECT_TRUE(std::is_sorted(board.begin(), board.end(),
                             [](const auto& a, const auto& b) { return a.bestLapMs < b.bestLapMs; }));
}

TEST_F(CommunityLeaderboardTest, BoardsAreCachedByTheirMembersForTwoMinutesUntilInvalidated) {
  seed("alice", 60'000, true);
  seed("carol", 61'000, true);
  const int start = bob.queries();
  await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {"carol", "alice"}));
  // Another order and a repeated member still name the same group, so this comes from the cache.
  // One group query and one global query make the two counted below.
  await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {"alice", "carol", "alice"}));
  await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp"));
  await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp"));
  EXPECT_EQ(bob.queries() - start, 2);

  // One second past the two minutes, so the global board is asked for again.
  shared.clock->advance(std::chrono::seconds(121));
  await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp"));
  EXPECT_EQ(bob.queries() - start, 3);

  bob.leaderboards->invalidateCachedBoards();
  await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {"alice", "carol"}));
  EXPECT_EQ(bob.queries() - start, 4);
  // An empty group is answered without a query, so the count stays at 4.
  EXPECT_TRUE(await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {})).empty());
  EXPECT_EQ(bob.queries() - start, 4);
}

TEST_F(CommunityLeaderboardTest, OwnEntriesGiveTrackKeysOfNamedLayoutsOnly) {
  seed("bob", 60'000, true, "gp");
  seed("bob", 40'000, false, "short");
  // Written directly to give the document a readable id despite its empty layout. It counts among
  // bob's three entries but yields no track key.
  cloudOperator.write("leaderboardEntries/bob_none", entryData("bob", 70'000, true, ""));
  seed("alice", 50'000, true, "gp");
  EXPECT_EQ(await(bob.leaderboards->loadMyEntries("bob")).size(), 3u);
  EXPECT_EQ(await(bob.leaderboards->loadMyTrackKeys("bob")), (std::set<std::string>{"spa__gp", "spa__short"}));
  const int before = bob.queries();
  EXPECT_TRUE(await(bob.leaderboards->loadMyEntries("")).empty());
  EXPECT_EQ(bob.queries(), before);
}

TEST_F(CommunityLeaderboardTest, OnlyACompletionOfTheSecondStatusVersionCounts) {
  const struct {
    const char* name;
    std::optional<CloudMap> document;
    bool completed;
  } cases[] = {
      {"missing", std::nullopt, false},
      {"requested", CloudMap{{"schemaVersion", 1}}, false},
      {"complete, version 1", CloudMap{{"status", "complete"}, {"statusSchemaVersion", 1}}, false},
      {"complete, version 2", CloudMap{{"status", "complete"}, {"statusSchemaVersion", 2}}, true},
      {"complete, no version", CloudMap{{"status", "complete"}}, false},
      {"running, version 2", CloudMap{{"status", "running"}, {"statusSchemaVersion", 2}}, false},
  };
  // The cases share one document, so a write has to replace it whole. Otherwise version 2 would
  // carry over into the case without a version and make it count as complete.
  for (const auto& c : cases) {
    if (c.document) {
      cloudOperator.write("leaderboardBackfillRequests/bob", *c.document);
    } else {
      quorvane::testing::await(cloudOperator.documents->remove("leaderboardBackfillRequests/bob"));
    }
    EXPECT_EQ(await(bob.leaderboards->hasAttemptedBackfill("bob")), c.completed) << c.name;
  }
}

TEST_F(CommunityLeaderboardTest, ARequestReplacesAnEarlierStatusAndItsWatchFollowsTheDocument) {
  cloudOperator.write("leaderboardBackfillRequests/bob", CloudMap{{"status", "complete"}, {"statusSchemaVersion", 2}});
  std::vector<bool> settled;
  auto watch = bob.leaderboards->watchBackfillSettled("bob", {[&](bool value) { settled.push_back(value); }, {}});
  // The first value must arrive before the request is sent, or the earlier completed state might
  // not be seen on its own.
  quorvane::testing::runLoopUntil([&] { return settled.size() == 1; });
  await(bob.leaderboards->requestBackfill("bob"));
  quorvane::testing::runLoopUntil([&] { return settled.size() == 2; });
  const auto stored = cloudOperator.read("leaderboardBackfillRequests/bob");
  // The old status is gone, so the request replaces the document rather than merging into it; a
  // leftover completion would keep the watch at true.
  EXPECT_FALSE(stored.data.contains("status"));
  EXPECT_EQ(*stored.data.find("schemaVersion")->asInt(), 1);
  EXPECT_NE(stored.data.find("requestedAt")->asTimestamp(), nullptr);
  EXPECT_EQ(settled, (std::vector<bool>{true, false}));
  // Without a uid there is no document to follow, and no listener is returned.
  EXPECT_EQ(bob.leaderboards->watchBackfillSettled("", {}), nullptr);
  // Another member's request is not bob's to write.
  EXPECT_EQ(testing::cloudFailure(bob.leaderboards->requestBackfill("alice")), cloud::cloud_code::permissionDenied);
}

}  // namespace
}  // namespace quorvane::community
