#include "core/features/cloud/domain/community_access_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/features/community/community_test_support.h"

namespace quorvane::community {
namespace {

using cloud::CloudList;
using cloud::CloudMap;
using cloud::CloudQuery;
using cloud::CloudValue;
using testing::CommunityMember;
using testing::cloudFailure;
using quorvane::testing::await;

constexpr const char* kAllowed = "";
constexpr const char* kDenied = "permission-denied";

template <typename T>
QCoro::Task<void> dropValue(QCoro::Task<T> task) {
  co_await std::move(task);
}

CloudMap friendship(const std::string& a, const std::string& b, const std::string& requestedBy,
                    const std::string& status) {
  return {{"schemaVersion", 1}, {"members", CloudList{a, b}}, {"requestedBy", requestedBy}, {"status", status}};
}

CloudMap share(const std::string& owner, const std::string& viewer, bool active) {
  return {{"schemaVersion", 1}, {"ownerUid", owner}, {"viewerUid", viewer}, {"active", active}};
}

CloudQuery friendshipsOf(const std::string& uid) {
  CloudQuery query;
  query.collection = "friendships";
  query.where("members", CloudQuery::Op::arrayContains, uid);
  return query;
}

// Every rule of the community cloud, allowed once and refused once, asked through the store and object
// storage interfaces of three members' apps on one cloud. The steps build on each other, in order.
class CommunityAccessRulesTest : public testing::ThreeMembersTest {
 protected:

  struct Step {
    const char* name;
    std::function<QCoro::Task<void>()> run;
    const char* expected;
  };

  void runSteps(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      EXPECT_EQ(cloudFailure(step.run()), step.expected);
    }
  }
};

TEST_F(CommunityAccessRulesTest, ProfilesAndHandles) {
  auto& a = *alice.documents;
  auto& b = *bob.documents;
  runSteps({
      {"owner writes own profile", [&] { return a.set("profiles/alice", {{"uid", "alice"}}); }, kAllowed},
      {"member writes another's profile", [&] { return a.set("profiles/bob", {{"uid", "bob"}}); }, kDenied},
      {"owner names another uid", [&] { return a.merge("profiles/alice", {{"uid", "bob"}}); }, kDenied},
      {"any member reads a profile", [&] { return dropValue(b.get("profiles/alice")); }, kAllowed},
      {"claim with own uid", [&] { return a.set("handles/fast", {{"uid", "alice"}}); }, kAllowed},
      {"claim in another's name", [&] { return b.set("handles/slow", {{"uid", "alice"}}); }, kDenied},
      {"take over a held handle", [&] { return b.set("handles/fast", {{"uid", "bob"}}); }, kDenied},
      {"delete another's handle", [&] { return b.remove("handles/fast"); }, kDenied},
      {"owner deletes own handle", [&] { return a.remove("handles/fast"); }, kAllowed},
  });
  alice.signOut();
  EXPECT_EQ(cloudFailure(dropValue(a.get("profiles/alice"))), kDenied);
}

TEST_F(CommunityAccessRulesTest, FriendshipsBelongToTheirTwoMembers) {
  auto& a = *alice.documents;
  auto& b = *bob.documents;
  auto& c = *carol.documents;
  const auto accepted = CloudMap{{"status", "accepted"}};
  runSteps({
      {"request sent in another's name",
       [&] { return a.set("friendships/alice__bob", friendship("alice", "bob", "bob", "pending")); }, kDenied},
      {"outsider creates it",
       [&] { return c.set("friendships/alice__bob", friendship("alice", "bob", "carol", "pending")); }, kDenied},
      {"id does not match the members",
       [&] { return a.set("friendships/bob__alice", friendship("alice", "bob", "alice", "pending")); }, kDenied},
      {"sender creates the request",
       [&] { return a.set("friendships/alice__bob", friendship("alice", "bob", "alice", "pending")); }, kAllowed},
      {"sender accepts own request", [&] { return a.update("friendships/alice__bob", accepted); }, kDenied},
      {"outsider reads it", [&] { return dropValue(c.get("friendships/alice__bob")); }, kDenied},
      {"outsider lists alice's friendships", [&] { return dropValue(c.query(friendshipsOf("alice"))); }, kDenied},
      {"member lists own friendships", [&] { return dropValue(a.query(friendshipsOf("alice"))); }, kAllowed},
      {"member reads a pair not yet written", [&] { return dropValue(c.get("friendships/bob__carol")); }, kAllowed},
      {"asked member accepts", [&] { return b.update("friendships/alice__bob", accepted); }, kAllowed},
      {"member blocks", [&] { return b.update("friendships/alice__bob", {{"status", "blocked"}}); }, kDenied},
      {"outsider deletes it", [&] { return c.remove("friendships/alice__bob"); }, kDenied},
      {"member deletes it", [&] { return b.remove("friendships/alice__bob"); }, kAllowed},
  });
}

TEST_F(CommunityAccessRulesTest, SharesDecideWhoReadsAMembersSessionsAndObjects) {
  auto& a = *alice.documents;
  auto& b = *bob.documents;
  auto& c = *carol.documents;
  await(a.set("users/alice/sessions/s1", {{"id", "s1"}}));
  await(alice.objects->put("users/alice/sessions/s1/telemetry/gps.csv.gz", {1, 2, 3}, "text/csv", {}));
  const auto readObject = [](CommunityMember& member) {
    return dropValue(member.objects->get("users/alice/sessions/s1/telemetry/gps.csv.gz", 1024));
  };
  runSteps({
      {"viewer reads before any share", [&] { return dropValue(b.get("users/alice/sessions/s1")); }, kDenied},
      {"viewer writes the owner's share", [&] { return b.set("dataShares/alice__bob", share("alice", "bob", true)); },
       kDenied},
      {"id names another viewer", [&] { return a.set("dataShares/alice__carol", share("alice", "bob", true)); },
       kDenied},
      {"owner shares with bob", [&] { return a.set("dataShares/alice__bob", share("alice", "bob", true)); }, kAllowed},
      {"viewer reads the share", [&] { return dropValue(b.get("dataShares/alice__bob")); }, kAllowed},
      {"outsider reads the share", [&] { return dropValue(c.get("dataShares/alice__bob")); }, kDenied},
      {"viewer reads a session", [&] { return dropValue(b.get("users/alice/sessions/s1")); }, kAllowed},
      {"viewer lists the sessions", [&] { return dropValue(b.getCollection("users/alice/sessions")); }, kAllowed},
      {"viewer reads an object", [&] { return readObject(bob); }, kAllowed},
      {"outsider reads a session", [&] { return dropValue(c.get("users/alice/sessions/s1")); }, kDenied},
      {"outsider reads an object", [&] { return readObject(carol); }, kDenied},
      {"viewer writes the owner's session", [&] { return b.merge("users/alice/sessions/s1", {{"id", "x"}}); },
       kDenied},
      {"owner turns the share off", [&] { return a.merge("dataShares/alice__bob", {{"active", false}}); }, kAllowed},
      {"viewer reads after the share went off", [&] { return dropValue(b.get("users/alice/sessions/s1")); }, kDenied},
      {"viewer reads an object after it went off", [&] { return readObject(bob); }, kDenied},
  });
}

TEST_F(CommunityAccessRulesTest, BackendWrittenCollectionsAreReadOnly) {
  cloudOperator.write("activityEvents/bob__s1", {{"authorUid", "bob"}});
  cloudOperator.write("leaderboardEntries/e1", {{"uid", "bob"}});
  cloudOperator.write("leaderboardBackfillRequests/bob", {{"status", "complete"}});
  auto& a = *alice.documents;
  const CloudMap request{{"schemaVersion", 1}, {"requestedAt", CloudValue::serverTime()}};
  runSteps({
      {"member reads an event", [&] { return dropValue(a.get("activityEvents/bob__s1")); }, kAllowed},
      {"member writes an event", [&] { return a.set("activityEvents/alice__s1", {{"authorUid", "alice"}}); }, kDenied},
      {"member reads an entry", [&] { return dropValue(a.get("leaderboardEntries/e1")); }, kAllowed},
      {"member writes an entry", [&] { return a.set("leaderboardEntries/e2", {{"uid", "alice"}}); }, kDenied},
      {"member requests own backfill", [&] { return a.set("leaderboardBackfillRequests/alice", request); }, kAllowed},
      {"member reports own backfill done",
       [&] { return a.merge("leaderboardBackfillRequests/alice", {{"status", "complete"}}); }, kDenied},
      {"member reads another's backfill", [&] { return dropValue(a.get("leaderboardBackfillRequests/bob")); },
       kDenied},
  });
}

// A commit is judged whole: one refused write keeps every other write of it out.
TEST_F(CommunityAccessRulesTest, ARefusedWriteKeepsTheWholeCommitOut) {
  EXPECT_EQ(cloudFailure(alice.documents->commit({cloud::CloudWrite::setDocument("profiles/alice", {{"uid", "alice"}}),
                                                   cloud::CloudWrite::setDocument("handles/x_y", {{"uid", "bob"}})})),
            kDenied);
  EXPECT_FALSE(cloudOperator.read("profiles/alice").exists);
}

// A watch that would show a document its member may no longer read ends with the refusal.
TEST_F(CommunityAccessRulesTest, AWatchEndsWhenItsDocumentBecomesUnreadable) {
  await(alice.documents->set("dataShares/alice__bob", share("alice", "bob", true)));
  await(alice.documents->set("users/alice/sessions/s1", {{"id", "s1"}}));
  int snapshots = 0;
  std::string error;
  auto watch = bob.documents->watchDocument(
      "users/alice/sessions/s1", {[&](const cloud::DocumentSnapshot&) { ++snapshots; },
                                  [&](const cloud::CloudException& e) { error = e.code(); }});
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return snapshots == 1; }));
  await(alice.documents->merge("dataShares/alice__bob", {{"active", false}}));
  await(alice.documents->merge("users/alice/sessions/s1", {{"notes", "new"}}));
  bob.documents->pollNow();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !error.empty(); }));
  EXPECT_EQ(error, kDenied);
  EXPECT_EQ(snapshots, 1);
}

}  // namespace
}  // namespace quorvane::community
