#include "core/features/community/backend/community_backend_functions.h"

#include <gtest/gtest.h>

#include "tests/core/features/community/community_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using quorvane::testing::await;

// A session of the member's own recording (not imported) with timed laps of the given lengths.
SessionRecordingSummary lapped(const std::string& id, std::vector<std::int64_t> lapsMs, int day = 1,
                               const std::string& layout = "gp") {
  SessionRecordingSummary session;
  session.id = id;
  session.trackId = "spa";
  session.trackName = "Spa";
  session.layoutId = layout;
  session.layoutName = "Grand Prix";
  session.carName = "Cayman";
  session.startedAt = DateTime::local(2026, 6, day, 9);
  session.stoppedAt = DateTime::local(2026, 6, day, 10);
  session.recordedUtcOffsetMinutes = 0;
  session.gpsNominalSampleRateHz = 10;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < lapsMs.size(); ++i) {
    SessionLapSummary lap;
    lap.number = static_cast<std::int64_t>(i + 1);
    lap.startedAtMs = at;
    lap.durationMs = lapsMs[i];
    at += lapsMs[i];
    lap.endedAtMs = at;
    session.laps.push_back(lap);
  }
  return session;
}

class CommunityBackendTest : public testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    for (auto* member : {&alice, &bob, &carol}) member->runBackendFunctions();
  }

  void save(testing::CommunityMember& member, const SessionRecordingSummary& session) {
    await(member.sessions->saveSession(false, session, DateTime::utc(2026, 6, 30), member.uid, {}));
    settleBackend();
  }

  std::string entryPath(const std::string& uid, const std::string& layout = "gp") {
    return "leaderboardEntries/" + CommunityBackendFunctions::entryId(uid, "spa", layout);
  }
  std::optional<CloudMap> stored(const std::string& path) {
    auto snapshot = cloudOperator.read(path);
    return snapshot.exists ? std::optional<CloudMap>(snapshot.data) : std::nullopt;
  }
  std::int64_t bestOf(const std::string& uid) { return *stored(entryPath(uid))->find("bestLapMs")->asInt(); }
};

TEST_F(CommunityBackendTest, ASavedSessionFillsTheFeedAndTheBoardsOfFriends) {
  alice.joinCommunity("Alice");
  save(alice, lapped("s1", {95'000, 92'500, 93'000}));

  const auto page = await(bob.feed->loadFeed({"alice"}, 20));
  ASSERT_EQ(page.events.size(), 1u);
  const auto& event = page.events.front();
  EXPECT_EQ(event.id(), "alice__s1");
  EXPECT_EQ(event.displayName, "Alice");
  EXPECT_EQ(event.handle, "alice_h");
  EXPECT_EQ(event.lapCount, 3);
  EXPECT_EQ(event.bestLapMs, 92'500);
  EXPECT_EQ(event.gpsQualityTier(), GpsQualityTier::high);
  EXPECT_EQ(event.occurredAt.microsecondsSinceEpoch(), DateTime::utc(2026, 6, 1, 9).microsecondsSinceEpoch());

  const auto board = await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {"alice", "bob"}));
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].bestLapMs, 92'500);
  EXPECT_EQ(board[0].sessionId, "s1");
  EXPECT_TRUE(board[0].isPublic);
  EXPECT_EQ(await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp")).size(), 1u);
  EXPECT_EQ(await(alice.leaderboards->loadMyTrackKeys("alice")), (std::set<std::string>{"spa__gp"}));
}

TEST_F(CommunityBackendTest, TheOptInsDecideWhatIsWritten) {
  const struct {
    bool leaderboard;
    bool feed;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "leaderboard " << c.leaderboard << ", feed " << c.feed);
    alice.joinCommunity("Alice", c.leaderboard, c.feed);
    settleBackend();
    const std::string id = "s" + std::to_string(run++);
    save(alice, lapped(id, {90'000}));
    EXPECT_EQ(stored("activityEvents/alice__" + id).has_value(), c.feed);
    const auto entry = stored(entryPath("alice"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->find("isPublic")->asBool(), c.leaderboard);
  }
}

TEST_F(CommunityBackendTest, WithoutAProfileNothingIsWrittenAndImportedLapsNeverReachTheBoards) {
  save(alice, lapped("before", {80'000}));
  EXPECT_TRUE(cloudOperator.ids("activityEvents").empty());
  EXPECT_TRUE(cloudOperator.ids("leaderboardEntries").empty());

  alice.joinCommunity("Alice");
  auto imported = lapped("imported", {70'000}, 2);
  imported.importSource = "logger";
  save(alice, imported);
  EXPECT_TRUE(stored("activityEvents/alice__imported"));
  // The faster imported lap loses to the recorded one, which now has a profile to stand under.
  EXPECT_EQ(bestOf("alice"), 80'000);
  EXPECT_EQ(*stored(entryPath("alice"))->find("sessionId")->asString(), "before");
}

TEST_F(CommunityBackendTest, TheEntryFollowsTheBestSessionThroughChangesAndDeletions) {
  alice.joinCommunity("Alice");
  save(alice, lapped("slow", {91'000}, 1));
  save(alice, lapped("fast", {89'000}, 2));
  save(alice, lapped("other", {70'000}, 3, "short"));
  EXPECT_EQ(bestOf("alice"), 89'000);

  // The fast session is re-timed slower: the entry goes back to the other session.
  save(alice, lapped("fast", {93'000}, 2));
  EXPECT_EQ(bestOf("alice"), 91'000);
  EXPECT_EQ(*stored(entryPath("alice"))->find("sessionId")->asString(), "slow");

  await(alice.sessions->deleteSession("alice", lapped("slow", {91'000}, 1)));
  settleBackend();
  EXPECT_EQ(bestOf("alice"), 93'000);
  EXPECT_FALSE(stored("activityEvents/alice__slow"));
  await(alice.sessions->deleteSession("alice", lapped("fast", {93'000}, 2)));
  settleBackend();
  EXPECT_FALSE(stored(entryPath("alice")));
  EXPECT_TRUE(stored(entryPath("alice", "short")));
}

TEST_F(CommunityBackendTest, ProfileChangesReachEveryEventAndEntry) {
  alice.joinCommunity("Alice");
  save(alice, lapped("s1", {90'000}));
  save(alice, lapped("s2", {91'000}, 2, "short"));

  alice.joinCommunity("Alice R.", false, true);
  settleBackend();
  for (const auto& event : await(bob.feed->loadFeed({"alice"}, 20)).events) EXPECT_EQ(event.displayName, "Alice R.");
  for (const auto& entry : await(alice.leaderboards->loadMyEntries("alice"))) {
    EXPECT_EQ(entry.displayName, "Alice R.");
    EXPECT_FALSE(entry.isPublic);
  }
  EXPECT_TRUE(await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp")).empty());

  alice.joinCommunity("Alice R.", false, false);
  settleBackend();
  EXPECT_TRUE(cloudOperator.ids("activityEvents").empty());
  EXPECT_EQ(cloudOperator.ids("leaderboardEntries").size(), 2u);
}

TEST_F(CommunityBackendTest, ABackfillBuildsEntriesFromEarlierSessionsAndReportsCompletion) {
  save(alice, lapped("a", {88'000}, 1));
  save(alice, lapped("b", {86'000}, 2));
  save(alice, lapped("c", {75'000}, 3, "short"));
  alice.joinCommunity("Alice");
  settleBackend();
  EXPECT_TRUE(cloudOperator.ids("leaderboardEntries").empty());

  std::vector<bool> settled;
  auto watch = alice.leaderboards->watchBackfillSettled("alice", {[&](bool done) { settled.push_back(done); }, {}});
  await(alice.leaderboards->requestBackfill("alice"));
  settleBackend();
  quorvane::testing::runLoopUntil([&] { return !settled.empty() && settled.back(); });
  EXPECT_TRUE(await(alice.leaderboards->hasAttemptedBackfill("alice")));
  EXPECT_EQ(bestOf("alice"), 86'000);
  EXPECT_EQ(*stored(entryPath("alice", "short"))->find("bestLapMs")->asInt(), 75'000);
  EXPECT_EQ(*stored("leaderboardBackfillRequests/alice")->find("statusSchemaVersion")->asInt(), 2);
  EXPECT_FALSE(stored("activityEvents/alice__a")) << "a backfill builds entries, not events";
}

TEST_F(CommunityBackendTest, ASessionDocumentThatIsNoSessionWritesNothingAndIsLoggedOnce) {
  quorvane::testing::ScopedAppLogging logs;
  alice.joinCommunity("Alice");
  await(alice.documents->set("users/alice/sessions/junk", CloudMap{{"trackId", "spa"}, {"laps", "many"}}));
  settleBackend();
  EXPECT_TRUE(cloudOperator.ids("activityEvents").empty());
  EXPECT_TRUE(cloudOperator.ids("leaderboardEntries").empty());
  EXPECT_EQ(logs.recordsOf("community_backend",
                           "Session document could not be read as a session; no event or entry written.")
                .size(),
            1u);
}

TEST_F(CommunityBackendTest, JobsLeftByAProcessThatDiedRunAtTheNextOpenExactlyOnce) {
  alice.joinCommunity("Alice");
  settleBackend();
  // The commit queues its job, and the process goes before the loop turns to run it: the embedded store
  // commits before the save's task first waits.
  auto saving = alice.sessions->saveSession(false, lapped("s1", {90'000}), DateTime::utc(2026, 6, 30), "alice", {});
  alice.functions.reset();
  await(std::move(saving));
  quorvane::testing::drainEvents();
  EXPECT_FALSE(stored("activityEvents/alice__s1"));

  carol.functions.reset();
  carol.runBackendFunctions();  // another instance opens the cloud
  settleBackend();
  EXPECT_TRUE(stored("activityEvents/alice__s1"));
  EXPECT_EQ(bestOf("alice"), 90'000);
  EXPECT_EQ(cloudOperator.ids("activityEvents").size(), 1u);
  EXPECT_EQ(cloudOperator.ids("leaderboardEntries").size(), 1u);
}

TEST_F(CommunityBackendTest, MembersCannotWriteWhatTheBackendWrites) {
  alice.joinCommunity("Alice");
  EXPECT_EQ(testing::cloudFailure(alice.documents->set("activityEvents/alice__x", CloudMap{{"authorUid", "alice"}})),
            cloud::cloud_code::permissionDenied);
  EXPECT_EQ(testing::cloudFailure(alice.documents->set("leaderboardBackfillRequests/alice",
                                                       CloudMap{{"status", "complete"}, {"statusSchemaVersion", 2}})),
            cloud::cloud_code::permissionDenied);
}

}  // namespace
}  // namespace quorvane::community
