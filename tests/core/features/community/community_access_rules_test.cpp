/*
 * Runs a table of allowed and refused requests against the community's access rules, as three
 * members who each use their own stores on one shared cloud. A fixture sets up that cloud,
 * embedded or served, and hides the difference, so the same steps must give the same answers on
 * both. Each step starts one request and compares its failure code with the expected one, and
 * later steps depend on what earlier ones wrote. Documents that members may not write are put in
 * behind the rules. Watches are tested apart, on the embedded cloud.
 */
#include "core/features/cloud/domain/community_access_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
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

// What cloudFailure gives for a request that goes through. Having it as a code lets one comparison
// cover allowed and refused steps alike.
constexpr const char* kAllowed = "";
constexpr const char* kDenied = "permission-denied";

// Turns a read into the Task<void> that a step returns. The value is dropped but a failure still
// comes out of the co_await, and the task is taken by value so that the coroutine owns it until it
// is done.
template <typename T>
QCoro::Task<void> dropValue(QCoro::Task<T> task) {
  co_await std::move(task);
}

// Members are stored in the order given, without sorting, and nothing is checked, so the table can
// also build the documents that the rules must refuse.
CloudMap friendship(const std::string& a, const std::string& b, const std::string& requestedBy,
                    const std::string& status) {
  return {{"schemaVersion", 1}, {"members", CloudList{a, b}}, {"requestedBy", requestedBy}, {"status", status}};
}

// The owner and viewer here are independent of the document's id, which lets a step store bob's
// share under carol's id.
CloudMap share(const std::string& owner, const std::string& viewer, bool active) {
  return {{"schemaVersion", 1}, {"ownerUid", owner}, {"viewerUid", viewer}, {"active", active}};
}

// A query names no document, so the rules have to judge it by this filter: a member may list the
// friendships that contain their own uid.
CloudQuery friendshipsOf(const std::string& uid) {
  CloudQuery query;
  query.collection = "friendships";
  query.where("members", CloudQuery::Op::arrayContains, uid);
  return query;
}

// The clouds the rule table runs on: three members' apps on one embedded cloud, and three members signed in to
// quorvane-server, each with their own ID token, through the app's HTTP clients.
class RuleClouds {
 public:
  // The pointers do not own anything; the stores belong to the enclosing object. They are null for
  // a cloud that could not be set up.
  struct Member {
    std::string uid;
    cloud::CloudDocumentStore* documents = nullptr;
    cloud::CloudObjectStorage* objects = nullptr;
  };

  // A skipped or failed cloud still has its three (unusable) members to name.
  explicit RuleClouds(cloud::testing::CloudBackendKind kind) : members_(3) {
    if (kind == cloud::testing::CloudBackendKind::embedded) {
      embedded_ = std::make_unique<EmbeddedMembers>();
      // Drops the three blank members, so that those added next take places 0, 1 and 2. alice(),
      // bob() and carol() go by place, which fixes the order of both loops.
      members_.clear();
      for (auto* member : {&embedded_->alice, &embedded_->bob, &embedded_->carol}) {
        members_.push_back({member->uid, member->documents.get(), member->objects.get()});
      }
      return;
    }
    // Lacking PostgreSQL is a reason to skip, while a server that does not come up is a failure. A
    // constructor can do neither to a test, so both are kept as text for SetUp.
    if (!quorvane::testing::PostgresCluster::available()) {
      skipReason_ = "PostgreSQL's server programs are not installed here (scripts/deps.sh)";
      return;
    }
    auto& server = quorvane::testing::CloudServerProcess::shared();
    if (!server.running()) {
      failure_ = server.failure();
      return;
    }
    // The server process is shared between tests, so documents left by an earlier one have to go
    // before the steps count on an empty cloud.
    quorvane::testing::clearSharedCloudServer();
    members_.clear();
    for (const char* uid : {"alice", "bob", "carol"}) {
      serverDocuments_.push_back(cloud::testing::serverStoreOf(server.url(), uid));
      serverObjects_.push_back(cloud::testing::serverObjectsOf(server.url(), uid));
      // The raw pointers stay good while the vectors grow, since only the unique_ptrs move and not
      // the stores they own.
      members_.push_back({uid, serverDocuments_.back().get(), serverObjects_.back().get()});
    }
    url_ = server.url();
  }

  const std::string& skipReason() const { return skipReason_; }
  const std::string& failure() const { return failure_; }
  // Refers into members_, which keeps its size after construction; the fixture holds on to these
  // references for the whole test.
  Member& alice() { return members_[0]; }
  Member& bob() { return members_[1]; }
  Member& carol() { return members_[2]; }

  // The member's app forgets the sign-in; what the cloud then answers.
  const char* signOut(Member& member) {
    // The embedded member keeps the same store, whose app forgets the sign-in, and the rules then
    // refuse the read.
    if (embedded_) {
      for (auto* each : {&embedded_->alice, &embedded_->bob, &embedded_->carol}) {
        if (each->uid == member.uid) each->signOut();
      }
      return "permission-denied";
    }
    // On the server a new store without a token takes the old one's place. The old store stays in
    // the vector, so a reference taken earlier remains valid but is still signed in. Only the
    // document store is swapped, not the object storage.
    serverDocuments_.push_back(std::make_unique<cloud::RemoteCloudDocumentStore>(url_));
    member.documents = serverDocuments_.back().get();
    return "unauthenticated";
  }

  // Writes what the backend writes, past every member rule.
  void backendWrite(const std::string& path, const cloud::CloudMap& data) {
    if (embedded_) {
      embedded_->cloudOperator.write(path, data);
      return;
    }
    // The table keeps the collection and the id in columns of their own: "activityEvents/bob__s1"
    // becomes "activityEvents" and "bob__s1". The row goes straight into the database, so the
    // server's rules are not asked.
    const auto parsed = cloud::CloudPath::document(path);
    quorvane::testing::PostgresCluster::shared().execute(
        quorvane::testing::sharedCloudDatabase(),
        "INSERT INTO documents(path, collection, id, data, version, update_time) VALUES ('" + path + "', '" +
            parsed.parentText() + "', '" + parsed.id() + "', '" + jsonCompactText(cloud::cloudMapToWire(data)) +
            "'::jsonb, nextval('document_versions'), now())");
  }
  // Looks behind the rules, so false means that the document is absent and not merely that a
  // member may not read it.
  bool backendHas(const std::string& path) {
    if (embedded_) return embedded_->cloudOperator.read(path).exists;
    return quorvane::testing::PostgresCluster::shared().scalar(
               quorvane::testing::sharedCloudDatabase(), "SELECT count(*) FROM documents WHERE path = '" + path + "'") != "0";
  }

 private:
  // The shared cloud comes first because the others are built from its folder and clock, and being
  // destroyed last it outlives them. The one folder is what makes the members see each other's
  // writes.
  struct EmbeddedMembers {
    testing::SharedCloud shared;
    CommunityMember alice{shared.folder, "alice", shared.clock};
    CommunityMember bob{shared.folder, "bob", shared.clock};
    CommunityMember carol{shared.folder, "carol", shared.clock};
    testing::CloudOperator cloudOperator{shared.folder, shared.clock};
  };

  std::unique_ptr<EmbeddedMembers> embedded_;
  // Holds the members' stores and also the signed-out ones added later. Nothing is removed before
  // the end of the test, as members_ and the tests point into it.
  std::vector<std::unique_ptr<cloud::RemoteCloudDocumentStore>> serverDocuments_;
  std::vector<std::unique_ptr<cloud::RemoteCloudObjectStorage>> serverObjects_;
  std::vector<Member> members_;
  QUrl url_;
  std::string skipReason_;
  std::string failure_;
};

// Every rule of the community cloud, allowed once and refused once, asked through the store and object
// storage interfaces of three members' apps on one cloud, embedded and served. The steps build on each other,
// in order.
class CommunityAccessRulesTest : public ::testing::TestWithParam<cloud::testing::CloudBackendKind> {
 protected:
  void SetUp() override {
    // Skipping or failing here keeps the test body from running, which matters because the members
    // then have null stores.
    if (!clouds.skipReason().empty()) GTEST_SKIP() << clouds.skipReason();
    ASSERT_TRUE(clouds.failure().empty()) << clouds.failure();
  }

  // Holds a function and not a task, because a QCoro task starts running as soon as it is made.
  // Building the table would otherwise send all of its requests at once.
  struct Step {
    const char* name;
    std::function<QCoro::Task<void>()> run;
    const char* expected;
  };

  // Each step is finished before the next one starts. A mismatch does not stop the table, so one
  // wrong answer early on can bring further ones in the steps that build on it.
  void runSteps(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      EXPECT_EQ(cloudFailure(step.run()), step.expected);
    }
  }

  // Must be declared before the references below, which are bound to the members it creates.
  RuleClouds clouds{GetParam()};
  RuleClouds::Member& alice = clouds.alice();
  RuleClouds::Member& bob = clouds.bob();
  RuleClouds::Member& carol = clouds.carol();
};

INSTANTIATE_TEST_SUITE_P(Clouds, CommunityAccessRulesTest,
                         ::testing::Values(cloud::testing::CloudBackendKind::embedded,
                                           cloud::testing::CloudBackendKind::server),
                         cloud::testing::cloudBackendName);

// A watch that would show a document its member may no longer read ends with the refusal (the embedded cloud's
// watches; the server serves none yet).
class CommunityWatchRulesTest : public testing::ThreeMembersTest {};

TEST_P(CommunityAccessRulesTest, ProfilesAndHandles) {
  auto& a = *alice.documents;
  auto& b = *bob.documents;
  // The refused merge meets the profile written in the first step, and the takeover meets the
  // handle "fast" claimed by alice. The last step can only delete that handle because bob's two
  // attempts left it alone.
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
  const char* signedOut = clouds.signOut(alice);
  // Goes through alice.documents again instead of the reference taken at the top, because signing
  // out may have put another store there.
  EXPECT_EQ(cloudFailure(dropValue(alice.documents->get("profiles/alice"))), signedOut);
}

// The id joins the two uids in the order of the members list, so alice and bob share
// "friendships/alice__bob", and "bob__alice" with the same members is refused.
TEST_P(CommunityAccessRulesTest, FriendshipsBelongToTheirTwoMembers) {
  auto& a = *alice.documents;
  auto& b = *bob.documents;
  auto& c = *carol.documents;
  const auto accepted = CloudMap{{"status", "accepted"}};
  // Three malformed or foreign requests come first, so the sender's own is the one that creates
  // the document. From there on it is pending until bob, who was asked, accepts it; alice, who
  // sent it, may not. Carol may read the unwritten "bob__carol", where there are no fields to
  // judge by, only an id that names her.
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

TEST_P(CommunityAccessRulesTest, SharesDecideWhoReadsAMembersSessionsAndObjects) {
  auto& a = *alice.documents;
  auto& b = *bob.documents;
  auto& c = *carol.documents;
  // The session and its object exist before the first step, so bob's refusal there is about access
  // and not about something missing.
  await(a.set("users/alice/sessions/s1", {{"id", "s1"}}));
  await(alice.objects->put("users/alice/sessions/s1/telemetry/gps.csv.gz", {1, 2, 3}, "text/csv", {}));
  // Reads as whichever member is passed in. The limit of 1024 bytes is far above the 3 stored, so
  // size plays no part in the answer.
  const auto readObject = [](RuleClouds::Member& member) {
    return dropValue(member.objects->get("users/alice/sessions/s1/telemetry/gps.csv.gz", 1024));
  };
  // Bob's read of the same session is refused, allowed once alice shares, and refused again after
  // active turns false. The share document still exists at that point, so its presence alone does
  // not grant access. Objects follow the same share as the documents.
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

TEST_P(CommunityAccessRulesTest, BackendWrittenCollectionsAreReadOnly) {
  // Members cannot create these themselves, so they are written behind the rules. Bob's backfill
  // request has to exist for alice's refused read to be about whose it is.
  clouds.backendWrite("activityEvents/bob__s1", {{"authorUid", "bob"}});
  clouds.backendWrite("leaderboardEntries/e1", {{"uid", "bob"}});
  clouds.backendWrite("leaderboardBackfillRequests/bob", {{"status", "complete"}});
  auto& a = *alice.documents;
  // The time is a placeholder that the cloud fills in, so the member does not choose it.
  const CloudMap request{{"schemaVersion", 1}, {"requestedAt", CloudValue::serverTime()}};
  // A member may open a backfill request under their own uid, but reporting its status is left to
  // the backend, so the merge into the document just created is refused.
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
TEST_P(CommunityAccessRulesTest, ARefusedWriteKeepsTheWholeCommitOut) {
  // The first write would pass alone, being alice's own profile; the second claims a handle for
  // bob and is refused. The good one comes first, so applying the writes one by one would leave
  // the profile behind.
  EXPECT_EQ(cloudFailure(alice.documents->commit({cloud::CloudWrite::setDocument("profiles/alice", {{"uid", "alice"}}),
                                                   cloud::CloudWrite::setDocument("handles/x_y", {{"uid", "bob"}})})),
            kDenied);
  EXPECT_FALSE(clouds.backendHas("profiles/alice"));
}

TEST_F(CommunityWatchRulesTest, AWatchEndsWhenItsDocumentBecomesUnreadable) {
  await(alice.documents->set("dataShares/alice__bob", share("alice", "bob", true)));
  await(alice.documents->set("users/alice/sessions/s1", {{"id", "s1"}}));
  int snapshots = 0;
  std::string error;
  // The callbacks write to the locals above by reference, and the watch is declared after them so
  // that it is destroyed first.
  auto watch = bob.documents->watchDocument(
      "users/alice/sessions/s1", {[&](const cloud::DocumentSnapshot&) { ++snapshots; },
                                  [&](const cloud::CloudException& e) { error = e.code(); }});
  // Waits for the first snapshot, so the watch has shown the session while the share was still on.
  // Turning the share off earlier would only test a refused start.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return snapshots == 1; }));
  await(alice.documents->merge("dataShares/alice__bob", {{"active", false}}));
  // The share is not the watched document. Changing the session gives the watch something new to
  // show, which bob may no longer read.
  await(alice.documents->merge("users/alice/sessions/s1", {{"notes", "new"}}));
  // Makes bob's store look for changes at once instead of waiting for its next poll.
  bob.documents->pollNow();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !error.empty(); }));
  EXPECT_EQ(error, kDenied);
  // Still only the snapshot from before, so the changed session with its notes did not reach bob
  // ahead of the refusal.
  EXPECT_EQ(snapshots, 1);
}

}  // namespace
}  // namespace quorvane::community
