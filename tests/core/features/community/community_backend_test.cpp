/*
 * Saves profiles and sessions through a member's repositories, waits for the functions' queued
 * work to finish, then reads back the events and leaderboard entries they wrote. The parameterised
 * suite runs the same cases on an embedded cloud and on a server over PostgreSQL, with
 * BackendClouds hiding which of the two is behind the drivers. The functions run after a write has
 * been committed, so a test has to settle the cloud between a change and the checks on it. The
 * remaining tests cover jobs left behind by a stopped server or instance, an unreadable session
 * document, and the writes that members are refused.
 */
#include "core/features/community/backend/community_backend_functions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "server/cloud/pg_cloud_documents.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/core/features/community/community_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using quorvane::testing::await;

// A session of the member's own recording (not imported) with timed laps of the given lengths.
SessionRecordingSummary lapped(const std::string& id, std::vector<std::int64_t> lapsMs, int day = 1,
                               const std::string& layout = "gp") {
  // Lays the laps end to end from offset 0. {95'000, 92'500, 93'000} gives laps 1 to 3 starting at
  // 0, 95'000 and 187'500, the last one ending at 280'500. Sessions differ by id, day and layout
  // only, so a test can put two of them on one board or keep them apart.
  SessionRecordingSummary session;
  session.id = id;
  session.trackId = "spa";
  session.trackName = "Spa";
  session.layoutId = layout;
  session.layoutName = "Grand Prix";
  session.carName = "Cayman";
  session.startedAt = DateTime::local(2026, 6, day, 9);
  session.stoppedAt = DateTime::local(2026, 6, day, 10);
  // With a zero offset the local 09:00 start counts as 09:00 UTC, which is what the feed test
  // expects in occurredAt.
  session.recordedUtcOffsetMinutes = 0;
  // 10 Hz lies in the high quality tier, which begins at 5.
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

// One member's app as the backend tests use it, on either cloud.
struct Driver {
  std::string uid;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessions;
  std::shared_ptr<FirestoreCommunityProfileRepository> profiles;
  // The feed and leaderboards pointers may be null: the left-job test builds a driver that only
  // writes.
  std::shared_ptr<FirestoreActivityFeedRepository> feed;
  std::shared_ptr<FirestoreLeaderboardRepository> leaderboards;

  // The handle is derived from the uid, so "alice" gets "alice_h". A second call for the same
  // member saves the profile again, which is how the tests change a name or an opt-in.
  void joinCommunity(const std::string& name, bool leaderboardOptIn = true, bool activityFeedOptIn = true) {
    await(profiles->saveProfile(name, uid + "_h", leaderboardOptIn, activityFeedOptIn));
  }
};

// The clouds the community functions run on: three members' apps on one embedded cloud, each running the
// functions as the app does; and three members of the shared quorvane-server, which runs them itself, read back
// past every rule in this process.
class BackendClouds {
 public:
  // A skipped or failed cloud still has its (unusable) members to name.
  explicit BackendClouds(cloud::testing::CloudBackendKind kind) : drivers_(3) {
    // The three empty drivers made above let the fixture bind its alice and bob references even
    // when this constructor returns early. Their repository pointers are null, so they must not be
    // used.
    if (kind == cloud::testing::CloudBackendKind::embedded) {
      embedded_ = std::make_unique<EmbeddedMembers>();
      // The placeholders go first, so that alice and bob end up at indexes 0 and 1, where the
      // accessors look for them.
      drivers_.clear();
      for (auto* member : {&embedded_->alice, &embedded_->bob, &embedded_->carol}) {
        member->runBackendFunctions();
        drivers_.push_back({member->uid, member->sessions, member->profiles, member->feed, member->leaderboards});
      }
      return;
    }
    // A constructor cannot use GTEST_SKIP or ASSERT, because both return a value from the
    // enclosing function. The outcome is kept as text and SetUp acts on it: programs that are not
    // installed skip the test, while a server that does not run fails it.
    if (!quorvane::testing::PostgresCluster::available()) {
      skipReason_ = "PostgreSQL's server programs are not installed here (scripts/deps.sh)";
      return;
    }
    auto& server = quorvane::testing::CloudServerProcess::shared();
    if (!server.running()) {
      failure_ = server.failure();
      return;
    }
    // The server process is shared between tests, so documents of an earlier test have to go
    // before these members begin.
    quorvane::testing::clearSharedCloudServer();
    const auto conninfo = quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase());
    pool_ = std::make_unique<pg::PgPool>(conninfo, 1);
    operator_ = std::make_unique<cloud_server::PgCloudDocuments>(*pool_);
    drivers_.clear();
    for (const char* uid : {"alice", "bob", "carol"}) {
      // Documents and objects are opened per uid, so every write reaches the server as that
      // member's own, unlike the reads made through operator_.
      std::shared_ptr<cloud::CloudDocumentStore> documents = cloud::testing::serverStoreOf(server.url(), uid);
      std::shared_ptr<cloud::CloudObjectStorage> objects = cloud::testing::serverObjectsOf(server.url(), uid);
      auto auth = std::make_shared<quorvane::testing::FakeAuthRepository>();
      auth->setQuietly(uid);
      auths_.push_back(auth);
      drivers_.push_back({uid, std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects),
                          std::make_shared<FirestoreCommunityProfileRepository>(documents, auth),
                          std::make_shared<FirestoreActivityFeedRepository>(documents),
                          std::make_shared<FirestoreLeaderboardRepository>(documents)});
    }
  }

  const std::string& skipReason() const { return skipReason_; }
  const std::string& failure() const { return failure_; }
  // Only the embedded cloud answers true. Tests ask this before they open a listener.
  bool servesWatches() const { return embedded_ != nullptr; }
  Driver& alice() { return drivers_[0]; }
  Driver& bob() { return drivers_[1]; }

  // Runs the loop until the functions have no work left.
  void settle() {
    // Events already waiting are delivered first, so that a change just committed can reach the
    // functions before they are asked whether they are idle.
    quorvane::testing::drainEvents();
    if (embedded_) {
      quorvane::testing::runLoopUntil([&] {
        return embedded_->alice.backendIdle() && embedded_->bob.backendIdle() && embedded_->carol.backendIdle();
      });
      return;
    }
    // A job stays in its table until its work is committed.
    auto connection = pool_->acquire();
    // A wait that runs out is a fatal failure, but the assertion returns from settle alone and the
    // calling test carries on. The macro also requires settle to return void.
    ASSERT_TRUE(quorvane::testing::runLoopUntil(
        [&] { return connection->exec("SELECT count(*) FROM cloud_jobs").int64(0, 0) == 0; }));
  }

  // An empty optional means that there is no document at the path; a document without fields comes
  // back as an empty map.
  std::optional<CloudMap> stored(const std::string& path) {
    if (embedded_) {
      auto snapshot = embedded_->cloudOperator.read(path);
      return snapshot.exists ? std::optional<CloudMap>(snapshot.data) : std::nullopt;
    }
    // Reading as the server caller lets a test see documents whatever the members may read, such
    // as an entry that is not public.
    auto document = operator_->get(path, cloud_server::CloudCaller::server());
    return document.snapshot.exists ? std::optional<CloudMap>(document.snapshot.data) : std::nullopt;
  }
  std::vector<std::string> ids(const std::string& collection) {
    if (embedded_) return embedded_->cloudOperator.ids(collection);
    std::vector<std::string> ids;
    for (const auto& document : operator_->collection(collection, cloud_server::CloudCaller::server())) {
      ids.push_back(document.snapshot.id);
    }
    return ids;
  }

 private:
  // The order of declaration matters here: the members and the operator are initialised from
  // shared.folder and shared.clock, so shared has to be built first and destroyed last.
  struct EmbeddedMembers {
    testing::SharedCloud shared;
    testing::CommunityMember alice{shared.folder, "alice", shared.clock};
    testing::CommunityMember bob{shared.folder, "bob", shared.clock};
    testing::CommunityMember carol{shared.folder, "carol", shared.clock};
    testing::CloudOperator cloudOperator{shared.folder, shared.clock};
  };

  std::unique_ptr<EmbeddedMembers> embedded_;
  // operator_ is built on *pool_. Members are destroyed in reverse order, so declaring the pool
  // first keeps it in place until operator_ is gone.
  std::unique_ptr<pg::PgPool> pool_;
  std::unique_ptr<cloud_server::PgCloudDocuments> operator_;
  std::vector<std::shared_ptr<quorvane::testing::FakeAuthRepository>> auths_;
  std::vector<Driver> drivers_;
  std::string skipReason_;
  std::string failure_;
};

// What the community functions write, on the embedded cloud and on the server alike.
class CommunityBackendCloudsTest : public ::testing::TestWithParam<cloud::testing::CloudBackendKind> {
 protected:
  // Both texts are empty when the cloud is usable. A skip or a fatal failure here keeps the test
  // body from running, so the placeholder drivers are not touched.
  void SetUp() override {
    if (!clouds.skipReason().empty()) GTEST_SKIP() << clouds.skipReason();
    ASSERT_TRUE(clouds.failure().empty()) << clouds.failure();
  }

  // Returns after the functions have dealt with the session, so the caller can check their
  // documents straight away. Saving again under the same id replaces the earlier session.
  void save(Driver& member, const SessionRecordingSummary& session) {
    await(member.sessions->saveSession(false, session, DateTime::utc(2026, 6, 30), member.uid, {}));
    settleBackend();
  }
  void settleBackend() { clouds.settle(); }
  // The id comes from the functions' own helper, so the tests do not repeat its format. The track
  // is fixed to the one that lapped uses, which leaves one entry for each member and layout.
  std::string entryPath(const std::string& uid, const std::string& layout = "gp") {
    return "leaderboardEntries/" + CommunityBackendFunctions::entryId(uid, "spa", layout);
  }
  std::optional<CloudMap> stored(const std::string& path) { return clouds.stored(path); }
  // The entry must exist and hold a whole-number bestLapMs, since the results are dereferenced
  // unchecked. Where an entry may be absent, look at stored() first.
  std::int64_t bestOf(const std::string& uid) { return *stored(entryPath(uid))->find("bestLapMs")->asInt(); }

  // clouds has to stay above the two references: they are bound to its drivers, and members are
  // initialised in order of declaration.
  BackendClouds clouds{GetParam()};
  Driver& alice = clouds.alice();
  Driver& bob = clouds.bob();
};

// Runs every TEST_P below once for each kind of cloud, so an expectation in them has to hold on
// both.
INSTANTIATE_TEST_SUITE_P(Clouds, CommunityBackendCloudsTest,
                         ::testing::Values(cloud::testing::CloudBackendKind::embedded,
                                           cloud::testing::CloudBackendKind::server),
                         cloud::testing::cloudBackendName);

// Alice writes and Bob reads, so the event and the entry are seen through a friend's repositories
// and not only by their owner.
TEST_P(CommunityBackendCloudsTest, ASavedSessionFillsTheFeedAndTheBoardsOfFriends) {
  alice.joinCommunity("Alice");
  save(alice, lapped("s1", {95'000, 92'500, 93'000}));

  const auto page = await(bob.feed->loadFeed({"alice"}, 20));
  ASSERT_EQ(page.events.size(), 1u);
  const auto& event = page.events.front();
  EXPECT_EQ(event.id(), "alice__s1");
  EXPECT_EQ(event.displayName, "Alice");
  EXPECT_EQ(event.handle, "alice_h");
  EXPECT_EQ(event.lapCount, 3);
  // The middle lap is the fastest, so taking the first or the last lap would be noticed.
  EXPECT_EQ(event.bestLapMs, 92'500);
  EXPECT_EQ(event.gpsQualityTier(), GpsQualityTier::high);
  EXPECT_EQ(event.occurredAt.microsecondsSinceEpoch(), DateTime::utc(2026, 6, 1, 9).microsecondsSinceEpoch());

  // Bob is asked for too but has saved no session, so the board has one row and no empty one for
  // him.
  const auto board = await(bob.leaderboards->loadFriendsLeaderboard("spa", "gp", {"alice", "bob"}));
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].bestLapMs, 92'500);
  EXPECT_EQ(board[0].sessionId, "s1");
  EXPECT_TRUE(board[0].isPublic);
  EXPECT_EQ(await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp")).size(), 1u);
  // A track key joins track and layout with two underscores.
  EXPECT_EQ(await(alice.leaderboards->loadMyTrackKeys("alice")), (std::set<std::string>{"spa__gp"}));
}

// The two switches work differently. Without the feed opt-in no event is written, but the
// leaderboard entry is written in all four cases and only its isPublic follows the opt-in.
TEST_P(CommunityBackendCloudsTest, TheOptInsDecideWhatIsWritten) {
  const struct {
    bool leaderboard;
    bool feed;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "leaderboard " << c.leaderboard << ", feed " << c.feed);
    // The profile change is settled before the session is saved, so that the session is handled
    // under the new opt-ins.
    alice.joinCommunity("Alice", c.leaderboard, c.feed);
    settleBackend();
    // A new session id for each case keeps an event written in an earlier case from being taken
    // for this one.
    const std::string id = "s" + std::to_string(run++);
    save(alice, lapped(id, {90'000}));
    EXPECT_EQ(stored("activityEvents/alice__" + id).has_value(), c.feed);
    const auto entry = stored(entryPath("alice"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->find("isPublic")->asBool(), c.leaderboard);
  }
}

TEST_P(CommunityBackendCloudsTest, WithoutAProfileNothingIsWrittenAndImportedLapsNeverReachTheBoards) {
  // The session itself is stored, but there is no profile to take a name or an opt-in from, so
  // neither an event nor an entry appears. It still counts later, when the entry is worked out
  // again.
  save(alice, lapped("before", {80'000}));
  EXPECT_TRUE(clouds.ids("activityEvents").empty());
  EXPECT_TRUE(clouds.ids("leaderboardEntries").empty());

  alice.joinCommunity("Alice");
  auto imported = lapped("imported", {70'000}, 2);
  // A set importSource is what keeps the 70'000 lap off the board; the event for the same session
  // is still written.
  imported.importSource = "logger";
  save(alice, imported);
  EXPECT_TRUE(stored("activityEvents/alice__imported"));
  // The faster imported lap loses to the recorded one, which now has a profile to stand under.
  EXPECT_EQ(bestOf("alice"), 80'000);
  EXPECT_EQ(*stored(entryPath("alice"))->find("sessionId")->asString(), "before");
}

// An entry is the best over the sessions that remain on its layout, not a record that can only
// improve. The test makes the best lap slower, deletes sessions one at a time, and expects the
// entry to follow each step.
TEST_P(CommunityBackendCloudsTest, TheEntryFollowsTheBestSessionThroughChangesAndDeletions) {
  alice.joinCommunity("Alice");
  save(alice, lapped("slow", {91'000}, 1));
  save(alice, lapped("fast", {89'000}, 2));
  // The 70'000 lap is the fastest of all but belongs to the "short" layout, so the "gp" entry has
  // to stay at 89'000.
  save(alice, lapped("other", {70'000}, 3, "short"));
  EXPECT_EQ(bestOf("alice"), 89'000);

  // The fast session is re-timed slower: the entry goes back to the other session.
  save(alice, lapped("fast", {93'000}, 2));
  EXPECT_EQ(bestOf("alice"), 91'000);
  EXPECT_EQ(*stored(entryPath("alice"))->find("sessionId")->asString(), "slow");

  // With "slow" gone, the re-timed "fast" session is the only one left on the layout, so the entry
  // moves from 91'000 to 93'000.
  await(alice.sessions->deleteSession("alice", lapped("slow", {91'000}, 1)));
  settleBackend();
  EXPECT_EQ(bestOf("alice"), 93'000);
  EXPECT_FALSE(stored("activityEvents/alice__slow"));
  await(alice.sessions->deleteSession("alice", lapped("fast", {93'000}, 2)));
  settleBackend();
  // Once its last session is deleted the entry is removed rather than left without a time, and the
  // entry of the other layout is not affected.
  EXPECT_FALSE(stored(entryPath("alice")));
  EXPECT_TRUE(stored(entryPath("alice", "short")));
}

// Events and entries carry copies of the member's name, so a profile change has to rewrite
// documents made earlier. Two sessions on two layouts give two events and two entries to follow.
TEST_P(CommunityBackendCloudsTest, ProfileChangesReachEveryEventAndEntry) {
  alice.joinCommunity("Alice");
  save(alice, lapped("s1", {90'000}));
  save(alice, lapped("s2", {91'000}, 2, "short"));

  // Leaving the leaderboard keeps both entries and turns isPublic off, so Alice still loads them
  // as her own while the global board comes back empty.
  alice.joinCommunity("Alice R.", false, true);
  settleBackend();
  for (const auto& event : await(bob.feed->loadFeed({"alice"}, 20)).events) EXPECT_EQ(event.displayName, "Alice R.");
  for (const auto& entry : await(alice.leaderboards->loadMyEntries("alice"))) {
    EXPECT_EQ(entry.displayName, "Alice R.");
    EXPECT_FALSE(entry.isPublic);
  }
  EXPECT_TRUE(await(bob.leaderboards->loadGlobalLeaderboard("spa", "gp")).empty());

  // Leaving the feed deletes the events already written, whereas the two entries stay.
  alice.joinCommunity("Alice R.", false, false);
  settleBackend();
  EXPECT_TRUE(clouds.ids("activityEvents").empty());
  EXPECT_EQ(clouds.ids("leaderboardEntries").size(), 2u);
}

TEST_P(CommunityBackendCloudsTest, ABackfillBuildsEntriesFromEarlierSessionsAndReportsCompletion) {
  save(alice, lapped("a", {88'000}, 1));
  save(alice, lapped("b", {86'000}, 2));
  save(alice, lapped("c", {75'000}, 3, "short"));
  alice.joinCommunity("Alice");
  settleBackend();
  // Joining does not build entries from sessions saved before the profile existed; that takes the
  // explicit request below.
  EXPECT_TRUE(clouds.ids("leaderboardEntries").empty());

  std::vector<bool> settled;
  cloud::CloudListener watch;
  // The listener is opened before the request, so that it is there when the functions report
  // completion. On the server watch stays unset, and the check on it below is passed over.
  if (clouds.servesWatches()) {
    watch = alice.leaderboards->watchBackfillSettled("alice", {[&](bool done) { settled.push_back(done); }, {}});
  }
  await(alice.leaderboards->requestBackfill("alice"));
  settleBackend();
  // The listener may report false before the work is done, so the wait is for the latest value to
  // be true.
  if (watch) EXPECT_TRUE(quorvane::testing::runLoopUntil([&] { return !settled.empty() && settled.back(); }));
  EXPECT_TRUE(await(alice.leaderboards->hasAttemptedBackfill("alice")));
  // "a" with 88'000 and "b" with 86'000 share a layout, so the smaller one is kept; "c" gets an
  // entry of its own.
  EXPECT_EQ(bestOf("alice"), 86'000);
  EXPECT_EQ(*stored(entryPath("alice", "short"))->find("bestLapMs")->asInt(), 75'000);
  EXPECT_EQ(*stored("leaderboardBackfillRequests/alice")->find("statusSchemaVersion")->asInt(), 2);
  EXPECT_FALSE(stored("activityEvents/alice__a")) << "a backfill builds entries, not events";
}

// A server that committed a member's session went before the session's job ran: the next server to start runs
// it, once.
TEST(CommunityServerJobsTest, AJobLeftByAServerThatWentRunsAtTheNextStart) {
  using quorvane::testing::CloudServerProcess;
  using quorvane::testing::PostgresCluster;
  if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
  auto& cluster = PostgresCluster::shared();
  ASSERT_TRUE(cluster.started()) << cluster.failure();
  // The process id keeps test processes running side by side from using the same database.
  const std::string database = "left_jobs_" + std::to_string(::getpid());
  cluster.createDatabase(database);
  {
    // Held by pointer so that this server can be ended halfway through, while the database and the
    // connection to it stay.
    auto first = std::make_unique<CloudServerProcess>(database);
    ASSERT_TRUE(first->running()) << first->failure();
    pg::PgConnection db(cluster.conninfo(database));
    const auto count = [&](const std::string& sql) { return db.exec(sql).int64(0, 0); };
    const auto settled = [&] { return quorvane::testing::runLoopUntil([&] { return count("SELECT count(*) FROM cloud_jobs") == 0; }); };
    cloud::CloudAuthUser user;
    user.uid = "alice";
    // The token is minted with the signing keys stored in this database, the one the server runs
    // on, so its requests count as Alice's.
    const auto token = cloud_server::ServerTokens(cloud_server::SigningKeys::load(db), std::make_shared<SystemClock>())
                           .mintIdToken(user, "password")
                           .token;
    auto documents = std::make_shared<cloud::RemoteCloudDocumentStore>(first->url(), cloud::testing::fixedIdToken(token));
    auto objects = std::make_shared<cloud::RemoteCloudObjectStorage>(first->url(), cloud::testing::fixedIdToken(token));
    auto auth = std::make_shared<quorvane::testing::FakeAuthRepository>();
    auth->setQuietly("alice");
    Driver alice{"alice", std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects),
                 std::make_shared<FirestoreCommunityProfileRepository>(documents, auth), nullptr, nullptr};
    alice.joinCommunity("Alice");
    await(alice.sessions->saveSession(false, lapped("s1", {90'000}), DateTime::utc(2026, 6, 30), "alice", {}));
    // The job runs the ordinary way first. That shows that one session leads to two documents, an
    // event and an entry, the count to be reached again after the restart.
    ASSERT_TRUE(settled());
    const char* kWritten = "SELECT count(*) FROM documents WHERE collection IN ('activityEvents', 'leaderboardEntries')";
    ASSERT_EQ(count(kWritten), 2);

    // The first server has to be gone before the rows are changed, or it could take the inserted
    // job itself.
    first.reset();
    // What the session's commit leaves when its server goes before the job ran: the job, and none of its work.
    db.exec("DELETE FROM documents WHERE collection IN ('activityEvents', 'leaderboardEntries')");
    db.exec("INSERT INTO cloud_jobs(function, path) VALUES ($1, 'users/alice/sessions/s1')",
            {std::string(CommunityBackendFunctions::kSessionFunction)});

    CloudServerProcess next(database);
    ASSERT_TRUE(next.running()) << next.failure();
    // An empty job table shows that the second server took the job and committed its work,
    // although no member wrote anything after it started.
    ASSERT_TRUE(settled());
    EXPECT_EQ(count(kWritten), 2);
    EXPECT_EQ(count("SELECT count(*) FROM documents WHERE path = 'activityEvents/alice__s1'"), 1);
  }
  // The inner block has ended by now, so the second server and the direct connection are gone.
  // FORCE ends any session still open, which would otherwise make the drop fail.
  cluster.execute("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
}

// These cases need the embedded cloud: they stop and restart single instances of the functions, or
// write documents directly through a member's store.
class CommunityBackendTest : public testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    // All three members run the functions on the one shared cloud, so a result that must come once
    // is checked with three instances at work.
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

TEST_F(CommunityBackendTest, ASessionDocumentThatIsNoSessionWritesNothingAndIsLoggedOnce) {
  quorvane::testing::ScopedAppLogging logs;
  alice.joinCommunity("Alice");
  // laps is text where a list belongs. The store accepts the write, so it is the functions that
  // have to cope with it.
  await(alice.documents->set("users/alice/sessions/junk", CloudMap{{"trackId", "spa"}, {"laps", "many"}}));
  settleBackend();
  EXPECT_TRUE(cloudOperator.ids("activityEvents").empty());
  EXPECT_TRUE(cloudOperator.ids("leaderboardEntries").empty());
  // One record, although three instances are running: a single one of them handled the document,
  // and it did not try again.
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
  // Alice's functions are dropped between the commit and the first turn of the loop. Awaiting the
  // save earlier would let them run the job and leave nothing to recover.
  alice.functions.reset();
  await(std::move(saving));
  quorvane::testing::drainEvents();
  // Bob's and Carol's functions are still running here, yet they do not pick up the job that
  // Alice's left.
  EXPECT_FALSE(stored("activityEvents/alice__s1"));

  // Carol's running instance is dropped first, because left jobs are looked for when the functions
  // open the cloud.
  carol.functions.reset();
  carol.runBackendFunctions();  // another instance opens the cloud
  settleBackend();
  EXPECT_TRUE(stored("activityEvents/alice__s1"));
  EXPECT_EQ(bestOf("alice"), 90'000);
  EXPECT_EQ(cloudOperator.ids("activityEvents").size(), 1u);
  EXPECT_EQ(cloudOperator.ids("leaderboardEntries").size(), 1u);
}

// Both documents carry Alice's own uid in their path, so the refusal shows that owning the data is
// not enough. A member can neither invent an event nor mark a backfill as complete.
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
