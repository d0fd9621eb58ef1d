// The cloud server under the load of a club: three quorvane-server processes over one throwaway database, on
// loopback ports the system picks, and many members at once, each through the application's own clients (the
// auth client, the document store with its watch socket, object storage) listing the three servers in an order
// of its own, so the members spread over them. Each member pushes its sessions through the session push path
// (a telemetry object, then the session's document and index row), writes notes and sends friend requests.
// Afterwards every member's index rows, session documents and objects are in the database exactly once with the
// SHA-256 they were sent with, every friendship is what the requests made of it, and every watch opened at the
// start saw its member's index grow in commit order up to the last session (every fifth member watches the whole
// index, the others its newest row).
//
// The failure runs kill one server (SIGKILL) at a point their seed picks: its members' requests fail
// "unavailable" and are sent again, as the application's sync passes do, and go to the other servers; nothing
// acknowledged is lost and nothing is there twice.
//
// The runs prove what the servers keep under a load of their own size, never how fast: every wait and every
// retry loop is bounded, in count and by the run's watchdog, which ends a run that made no progress for a
// long while (a hang, not a slow machine) with what it found. Throughput is bench/cloud_server_bench's.

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/cloud/data/remote_cloud_document_store.h"
#include "core/features/cloud/data/remote_cloud_object_storage.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "server/auth/pg_members.h"
#include "server/auth/scrypt_password.h"
#include "server/postgres/pg_database.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/postgres_cluster.h"

namespace quorvane::server_scale {
namespace {

using cloud::CloudException;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;

// How long a run may go without any step succeeding before it counts as hung: far past any pause a loaded
// machine makes, so that only a run that stopped moving ends.
constexpr std::chrono::seconds kStallLimit{120};
constexpr std::size_t kTelemetryBytes = 64 * 1024;
constexpr int kServers = 3;
// Attempts of one step before the run gives up on it.
constexpr int kMaxAttempts = 40;

struct LoadShape {
  int members = 0;
  int sessions = 0;  // per member
  // The failure runs: the seed of the point at which one server is killed; none: no server is killed.
  std::optional<std::uint32_t> killSeed;
};

// The run's watchdog: how long the run has gone, and whether it has gone kStallLimit without progress.
class RunWatchdog {
 public:
  RunWatchdog() {
    started_.start();
    sinceProgress_.start();
  }
  // A step succeeded (a member signed in, a write was acknowledged, a watch delivered).
  void progressed() { sinceProgress_.restart(); }
  bool stalled() const { return sinceProgress_.elapsed() > std::chrono::milliseconds(kStallLimit).count(); }
  std::int64_t elapsedMs() const { return started_.elapsed(); }

 private:
  QElapsedTimer started_;
  QElapsedTimer sinceProgress_;
};

std::string sessionIdOf(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "s%04d", n);
  return id;
}

// A session of the application's form: a recorded day at a track with one GPS stream, whose stored object is
// `kTelemetryBytes` bytes that differ from session to session.
SessionRecordingSummary sessionOf(int member, int n) {
  SessionRecordingSummary recording;
  recording.id = sessionIdOf(n);
  recording.trackId = "track-" + std::to_string(member % 5);
  recording.trackName = "Track " + std::to_string(member % 5);
  recording.carId = "car-" + std::to_string(member);
  recording.carName = "Car " + std::to_string(member);
  recording.startedAt = DateTime::utc(2026, 8, 1, 8, 0, 0).plusMilliseconds(static_cast<std::int64_t>(n) * 3'600'000);
  recording.stoppedAt = recording.startedAt.plusMilliseconds(1'800'000);
  return recording;
}

std::vector<std::uint8_t> telemetryOf(int member, int n) {
  std::mt19937_64 random(static_cast<std::uint64_t>(member) * 1'000'003u + static_cast<std::uint64_t>(n));
  std::vector<std::uint8_t> bytes(kTelemetryBytes);
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    const auto word = random();
    for (std::size_t b = 0; b < 8 && at + b < bytes.size(); ++b) bytes[at + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return bytes;
}

std::string sha256Of(const std::vector<std::uint8_t>& bytes) {
  return cloud::lowerHex(cloud::sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// Whether a failure is one the application's passes send again: the server could not be reached (or went away
// with the request), or a transaction met another one.
bool sentAgain(const CloudException& error) {
  return error.code() == cloud::cloud_code::unavailable || error.code() == cloud::cloud_code::aborted;
}

struct Member {
  int index = 0;
  std::string name;
  std::string password;
  std::string uid;
  std::shared_ptr<cloud::RemoteCloudAuthClient> auth;
  std::shared_ptr<cloud::RemoteCloudDocumentStore> documents;
  std::shared_ptr<cloud::RemoteCloudObjectStorage> objects;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessions;
  std::shared_ptr<testing::FakeAuthRepository> account = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<community::FirestoreFriendsRepository> friends;
  cloud::CloudListener indexWatch;
  // Whether the watch is of the whole index; else of its newest row.
  bool watchesWholeIndex = false;
  // The session numbers of each snapshot the index watch delivered, in order.
  std::vector<std::vector<int>> seen;
  std::vector<std::string> watchErrors;
  // Session id -> SHA-256 of its telemetry object, for every session whose save was acknowledged.
  std::map<std::string, std::string> acknowledged;
  int retries = 0;
  // The sessions whose document save was sent again: a save the server committed but could not acknowledge
  // (killed on the way) is written again, a change its watches see once more.
  std::set<int> resaved;
  bool done = false;
  std::string failure;
};

// The whole run: the servers, the members and what they did.
class LoadRun {
 public:
  explicit LoadRun(LoadShape shape) : shape_(shape) {}

  // Starts the servers over a fresh database; false (with `failure`) when they cannot start.
  bool start() {
    auto& cluster = PostgresCluster::shared();
    if (!cluster.started()) return fail(cluster.failure());
    database_ = "scale_" + std::to_string(::getpid()) + "_" + std::to_string(++runs_);
    cluster.createDatabase(database_);
    // Every member's clients connect from 127.0.0.1: the one address stands for fifty computers.
    quorvane::testing::CloudServerOptions options;
    options.serveArguments = {"--max-connections-per-address", "4096"};
    for (int n = 0; n < kServers; ++n) {
      servers_.push_back(std::make_unique<CloudServerProcess>(database_, options));
      if (!servers_.back()->running()) return fail(servers_.back()->failure());
    }
    sql_ = std::make_unique<pg::PgConnection>(cluster.conninfo(database_));
    return true;
  }

  // The first column of every row of a query of the run's database.
  std::vector<std::string> rowsOf(const std::string& query, const std::vector<pg::PgParam>& params = {}) {
    const auto result = sql_->exec(query, params);
    std::vector<std::string> rows;
    for (int row = 0; row < result.rows(); ++row) rows.push_back(result.text(row, 0));
    return rows;
  }

  ~LoadRun() {
    members_.clear();
    servers_.clear();
    sql_.reset();
    if (!database_.empty()) {
      try {
        PostgresCluster::shared().execute("postgres", "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
      } catch (const std::exception&) {
      }
    }
  }

  // Adds the members to the database as `members add` does and signs each in through its own clients, over the
  // servers in an order of its own: member n asks server n mod 3 first. Their passwords are stored at a low
  // scrypt cost (the stored form carries it): what the run measures is the load, not fifty password hashes.
  bool signIn() {
    for (int n = 0; n < shape_.members; ++n) {
      if (watchdog_.stalled()) return fail("the members could not be added: the run stalled");
      auto member = std::make_unique<Member>();
      member->index = n;
      member->name = "driver" + std::to_string(n);
      try {
        member->password = cloud_server::addMember(*sql_, member->name, {.n = 1u << 10}).second;
      } catch (const std::exception& error) {
        return fail(std::string("a member could not be added: ") + error.what());
      }
      cloud::RemoteCloudServers order;
      for (int s = 0; s < kServers; ++s) order.push_back(servers_[(n + s) % kServers]->url());
      member->auth = std::make_shared<cloud::RemoteCloudAuthClient>(order, nullptr);
      member->documents = std::make_shared<cloud::RemoteCloudDocumentStore>(order, member->auth->idTokenSource());
      member->objects = std::make_shared<cloud::RemoteCloudObjectStorage>(order, member->auth->idTokenSource());
      member->sessions = std::make_shared<session::FirestoreSessionRecordingCloudStore>(member->documents, member->objects);
      member->friends = std::make_shared<community::FirestoreFriendsRepository>(member->documents, member->account, nullptr);
      members_.push_back(std::move(member));
    }
    // Every member signs in at once, as a club's members open the application.
    std::vector<QCoro::Task<void>> signingIn;
    for (auto& member : members_) signingIn.push_back(signInOne(this, member.get()));
    const bool signedIn = waitUntil(
        [&] { return std::all_of(members_.begin(), members_.end(), [](const auto& m) { return !m->uid.empty() || !m->failure.empty(); }); });
    for (const auto& member : members_) {
      if (!member->failure.empty()) return fail(member->name + " could not sign in: " + member->failure);
    }
    return signedIn || fail("the members could not sign in: the run stalled");
  }

  // Opens every member's watch of its own index and waits for each first snapshot (the empty index). Every
  // fifth member watches the whole index; the others its newest row (by id), which changes with every session
  // too but costs the servers one row per snapshot rather than the whole index.
  bool watch() {
    for (auto& member : members_) {
      cloud::CloudQuery index;
      index.collection = "users/" + member->uid + "/sessionIndex";
      member->watchesWholeIndex = member->index % 5 == 0;
      if (!member->watchesWholeIndex) index.order("id", true).take(1);
      Member* watcher = member.get();
      member->indexWatch = member->documents->watchQuery(
          index, {[this, watcher](const cloud::QuerySnapshot& snapshot) {
                    watchdog_.progressed();
                    std::vector<int> numbers;
                    for (const auto& document : snapshot.documents) numbers.push_back(std::stoi(document.id.substr(1)));
                    std::sort(numbers.begin(), numbers.end());
                    watcher->seen.push_back(std::move(numbers));
                  },
                  [watcher](const CloudException& error) { watcher->watchErrors.push_back(error.code() + ": " + error.message()); }});
    }
    const bool opened = waitUntil([&] {
      return std::all_of(members_.begin(), members_.end(), [](const auto& m) { return !m->seen.empty() || !m->watchErrors.empty(); });
    });
    return opened || fail("the watches did not open: the run stalled");
  }

  // Runs every member's work at once until all have finished, one has failed, or the run stalled.
  bool load() {
    std::vector<QCoro::Task<void>> running;
    for (auto& member : members_) running.push_back(work(this, member.get()));
    const bool finished =
        waitUntil([&] { return std::all_of(members_.begin(), members_.end(), [](const auto& m) { return m->done; }); });
    for (const auto& member : members_) {
      if (!member->failure.empty()) return fail(member->name + ": " + member->failure);
    }
    if (!finished) {
      // The members still at work hold references to this run: they must end before it does.
      for (auto& member : members_) member->failure = "stopped";
      stopping_ = true;
      testing::runLoopUntil([&] { return std::all_of(members_.begin(), members_.end(), [](const auto& m) { return m->done; }); },
                            std::chrono::seconds(30));
      return fail("the load stalled (" + std::to_string(committed_) + " sessions saved)");
    }
    return true;
  }

  const std::vector<std::unique_ptr<Member>>& members() const { return members_; }
  const LoadShape& shape() const { return shape_; }
  const std::string& database() const { return database_; }
  const std::string& failure() const { return failure_; }
  const RunWatchdog& watchdog() const { return watchdog_; }

  // Runs the main loop until `done` holds; false when the run stalled first.
  bool waitUntil(const std::function<bool()>& done) {
    // The loop's own bound is only the last resort behind the watchdog.
    testing::runLoopUntil([&] { return done() || watchdog_.stalled(); }, std::chrono::hours(1));
    return done();
  }
  std::optional<int> killedServer() const { return killed_; }
  int committed() const { return committed_; }

  // The friendships the requests make: (lower index, higher index) -> accepted.
  std::map<std::pair<int, int>, bool> expectedFriendships() const {
    std::map<std::pair<int, int>, bool> expected;
    const int n = shape_.members;
    if (n < 2) return expected;
    for (int i = 0; i < n; ++i) {
      const int next = (i + 1) % n;
      expected[{std::min(i, next), std::max(i, next)}] = true;  // both ask: the second accepts
    }
    for (int i = 0; i < n / 2; ++i) {
      const int far = i + n / 2;
      if (!expected.contains({i, far})) expected[{i, far}] = false;  // asked, never answered
    }
    return expected;
  }

 private:
  bool fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
    return false;
  }

  // A sign-in the server could not answer is tried again, as the application's sign-in is.
  static QCoro::Task<void> signInOne(LoadRun* run, Member* member) {
    try {
      auto signingIn = withRetries(run, member, [member]() -> QCoro::Task<void> {
        auto answering = member->auth->signInWithPassword(member->name, member->password);
        const auto user = co_await std::move(answering);
        member->account->signIn(user.uid);
        member->uid = user.uid;
      });
      co_await std::move(signingIn);
    } catch (const std::exception& error) {
      member->failure = error.what();
    }
  }

  // One step, sent again while it fails as the application's passes would send it again, a bounded number of
  // times and never once the run stalled. Each step that succeeds is progress.
  static QCoro::Task<void> withRetries(LoadRun* run, Member* member, std::function<QCoro::Task<void>()> step) {
    for (int attempt = 1;; ++attempt) {
      if (run->stopping_) throw std::runtime_error("the run stopped");
      bool again = false;
      try {
        auto stepping = step();
        co_await std::move(stepping);
        run->watchdog_.progressed();
        co_return;
      } catch (const CloudException& error) {
        if (!sentAgain(error) || attempt >= kMaxAttempts || run->watchdog_.stalled()) throw;
        again = true;
      }
      if (again) {
        ++member->retries;
        co_await QCoro::sleepFor(std::chrono::milliseconds(std::min(50 * attempt, 1000)));
      }
    }
  }

  // A session's telemetry object, sent up: the stream record the session document carries, and its SHA-256.
  struct Uploaded {
    SessionTelemetryStreamSummary stream;
    std::string sha;
  };

  static QCoro::Task<Uploaded> uploadOne(LoadRun* run, Member* member, int n) {
    auto bytes = telemetryOf(member->index, n);
    Uploaded uploaded;
    uploaded.sha = sha256Of(bytes);
    session::SessionTelemetryUpload upload;
    upload.stream.streamId = "gps";
    upload.stream.deviceType = "gps";
    upload.stream.format = "csv";
    upload.fileSizeBytes = static_cast<std::int64_t>(bytes.size());
    upload.checksumSha256 = uploaded.sha;
    upload.bytes = std::move(bytes);
    const auto uploadedAt = sessionOf(member->index, n).stoppedAt.plusMilliseconds(30'000);
    auto uploading = withRetries(run, member, [&]() -> QCoro::Task<void> {
      return [](Member* m, std::string id, session::SessionTelemetryUpload u, DateTime at,
                SessionTelemetryStreamSummary* out) -> QCoro::Task<void> {
        auto saving = m->sessions->saveTelemetryStream(std::move(id), std::move(u), at, m->uid);
        *out = co_await std::move(saving);
      }(member, sessionIdOf(n), upload, uploadedAt, &uploaded.stream);
    });
    co_await std::move(uploading);
    co_return uploaded;
  }

  static QCoro::Task<void> saveOne(LoadRun* run, Member* member, int n, Uploaded uploaded) {
    auto recording = sessionOf(member->index, n);
    recording.telemetryStreams = {uploaded.stream};
    const auto savedAt = recording.stoppedAt.plusMilliseconds(60'000);
    const int retriesBefore = member->retries;
    auto saving = withRetries(run, member, [&]() -> QCoro::Task<void> {
      return [](Member* m, SessionRecordingSummary s, DateTime at) -> QCoro::Task<void> {
        auto storing = m->sessions->saveSession(false, std::move(s), at, m->uid, [] { return true; });
        co_await std::move(storing);
      }(member, recording, savedAt);
    });
    co_await std::move(saving);
    if (member->retries != retriesBefore) member->resaved.insert(n);
    member->acknowledged[recording.id] = uploaded.sha;
    ++run->committed_;
    run->maybeKill();
  }

  static QCoro::Task<void> befriend(LoadRun* run, Member* member, int other) {
    const auto otherUid = run->members_[static_cast<std::size_t>(other)]->uid;
    auto sending = withRetries(run, member, [&]() -> QCoro::Task<void> { return member->friends->sendRequest(otherUid); });
    co_await std::move(sending);
  }

  // One member's work: its sessions in order, a note on every tenth, and its friend requests on the way.
  static QCoro::Task<void> work(LoadRun* run, Member* member) {
    const int n = run->shape_.members;
    const int m = run->shape_.sessions;
    try {
      // The next session's telemetry object goes up while this session's document is saved; the documents go
      // one after the other, each once the one before was acknowledged (the order the watches check).
      std::optional<QCoro::Task<Uploaded>> next;
      if (m > 0) next.emplace(uploadOne(run, member, 0));
      for (int k = 0; k < m; ++k) {
        auto uploaded = co_await std::move(*next);
        next.reset();
        if (k + 1 < m) next.emplace(uploadOne(run, member, k + 1));
        auto saving = saveOne(run, member, k, std::move(uploaded));
        co_await std::move(saving);
        if (k % 10 == 0) {
          auto noting = withRetries(run, member, [&]() -> QCoro::Task<void> {
            return [](Member* mm, std::string id) -> QCoro::Task<void> {
              auto writing = mm->sessions->saveSessionNote(std::string("Brake later into turn ") + id, id, mm->uid);
              if (co_await std::move(writing) == session::SessionNoteWriteOutcome::sessionMissing) {
                throw std::runtime_error("the note's session " + id + " was missing");
              }
            }(member, sessionIdOf(k));
          });
          co_await std::move(noting);
        }
        if (n >= 2 && k == m / 4) {
          auto asking = befriend(run, member, (member->index + 1) % n);
          co_await std::move(asking);
        }
        if (n >= 2 && k == m / 2 && member->index < n / 2) {
          auto asking = befriend(run, member, member->index + n / 2);
          co_await std::move(asking);
        }
        if (n >= 2 && k == (3 * m) / 4) {
          auto asking = befriend(run, member, (member->index + n - 1) % n);
          co_await std::move(asking);
        }
      }
    } catch (const std::exception& error) {
      if (member->failure.empty()) member->failure = error.what();
    }
    member->done = true;
  }

  // The failure runs kill one server once the seed's share of all sessions has been acknowledged.
  void maybeKill() {
    if (!shape_.killSeed || killed_) return;
    if (!killAt_) {
      std::mt19937 random(*shape_.killSeed);
      const int total = shape_.members * shape_.sessions;
      killAt_ = std::uniform_int_distribution<int>(total / 10, (total * 7) / 10)(random);
      killWhich_ = std::uniform_int_distribution<int>(0, kServers - 1)(random);
    }
    if (committed_ < *killAt_) return;
    killed_ = killWhich_;
    servers_[static_cast<std::size_t>(*killed_)]->kill();
  }

  LoadShape shape_;
  RunWatchdog watchdog_;
  std::string database_;
  std::vector<std::unique_ptr<CloudServerProcess>> servers_;
  std::vector<std::unique_ptr<Member>> members_;
  std::unique_ptr<pg::PgConnection> sql_;
  std::string failure_;
  int committed_ = 0;
  bool stopping_ = false;
  std::optional<int> killAt_;
  int killWhich_ = 0;
  std::optional<int> killed_;
  static inline int runs_ = 0;
};

// Everything the run committed, read back: from the database itself (each row once, each object's content
// hashing to what the server recorded) and through the member's own clients.
void checkEverythingIsThereOnce(LoadRun& run) {
  const int m = run.shape().sessions;
  std::set<std::string> expectedIds;
  for (int n = 0; n < m; ++n) expectedIds.insert(sessionIdOf(n));

  // Objects whose large object no longer hashes to the recorded SHA-256: none.
  EXPECT_EQ(run.rowsOf("SELECT count(*) FROM objects WHERE encode(sha256(lo_get(oid)), 'hex') <> sha256"),
            std::vector<std::string>{"0"});
  for (const auto& member : run.members()) {
    SCOPED_TRACE(member->name);
    ASSERT_EQ(member->acknowledged.size(), static_cast<std::size_t>(m));
    const std::string prefix = "users/" + member->uid;
    // Exactly once: one row per session in each collection, and one object per session, nothing else.
    for (const char* collection : {"sessions", "sessionIndex"}) {
      const auto ids = run.rowsOf("SELECT id FROM documents WHERE collection = $1", {prefix + "/" + collection});
      EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expectedIds) << collection;
      EXPECT_EQ(ids.size(), expectedIds.size()) << collection;
    }
    const auto objects = run.rowsOf("SELECT path || ' ' || sha256 FROM objects WHERE starts_with(path, $1)", {prefix + "/"});
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(m));
    std::map<std::string, std::string> stored;
    for (const auto& line : objects) {
      const auto space = line.rfind(' ');
      stored[line.substr(0, space)] = line.substr(space + 1);
    }
    // Through the member's clients: the index as the pull reads it, and each session's telemetry record.
    const auto references = testing::await(member->sessions->loadSessionReferences(member->uid, true));
    std::set<std::string> referenced;
    for (const auto& reference : references) {
      EXPECT_FALSE(reference.deleted) << reference.id;
      referenced.insert(reference.id);
    }
    EXPECT_EQ(referenced, expectedIds);
    EXPECT_EQ(references.size(), expectedIds.size());
    for (const auto& [id, sha] : member->acknowledged) {
      SessionTelemetryStreamSummary stream;
      stream.streamId = "gps";
      stream.format = "csv";
      const auto path = session::cloudTelemetryStoragePath(member->uid, id, stream);
      EXPECT_EQ(stored[path], sha) << path;
    }
    const auto sample = testing::await(member->sessions->loadSession(sessionIdOf(m - 1), member->uid, true));
    ASSERT_TRUE(sample.has_value());
    ASSERT_EQ(sample->telemetryStreams.size(), 1u);
    EXPECT_EQ(sample->telemetryStreams.front().checksumSha256, member->acknowledged[sessionIdOf(m - 1)]);
    const auto notes = run.rowsOf("SELECT id FROM documents WHERE collection = $1", {prefix + "/sessionNotes"});
    EXPECT_EQ(notes.size(), static_cast<std::size_t>((m + 9) / 10));
  }
}

// Each friendship document is the one the requests made: both members, the status both or one request gives.
void checkFriendships(LoadRun& run) {
  const auto expected = run.expectedFriendships();
  const auto& members = run.members();
  const auto rows = run.rowsOf("SELECT id FROM documents WHERE collection = 'friendships'");
  EXPECT_EQ(rows.size(), expected.size());
  for (const auto& [pair, accepted] : expected) {
    const auto& a = *members[static_cast<std::size_t>(pair.first)];
    const auto& b = *members[static_cast<std::size_t>(pair.second)];
    SCOPED_TRACE(a.name + " and " + b.name);
    const auto id = community::Friendship::pairIdFor(a.uid, b.uid);
    const auto snapshot = testing::await(a.documents->get("friendships/" + id));
    const auto friendship = community::FirestoreFriendsRepository::decodeFriendship(id, snapshot.exists ? &snapshot.data : nullptr);
    ASSERT_TRUE(friendship.has_value());
    auto both = std::vector<std::string>{a.uid, b.uid};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(friendship->members, both);
    EXPECT_EQ(friendship->status, accepted ? community::FriendStatus::accepted : community::FriendStatus::pending);
    if (!accepted) {
      EXPECT_EQ(friendship->requestedBy, a.uid);
    }
    EXPECT_TRUE(friendship->requestedBy == a.uid || friendship->requestedBy == b.uid);
  }
}

// Each member's index watch, the saves being in order, each after the one before was acknowledged. A watch of
// the whole index: every snapshot the sessions 0..k-1, never fewer than the one before, the last all of them. A
// watch of the newest row: a newer session in every snapshot after the first, the last session last; the same
// session again only when its save was sent again (else it was shown twice). No watch ended in an error.
bool watchSawTheLastSession(const Member& member, int m) {
  if (member.seen.empty()) return false;
  const auto& last = member.seen.back();
  return member.watchesWholeIndex ? static_cast<int>(last.size()) == m : (last.size() == 1 && last.front() == m - 1);
}

void checkWatches(LoadRun& run) {
  const int m = run.shape().sessions;
  const bool complete = run.waitUntil([&] {
    return std::all_of(run.members().begin(), run.members().end(),
                       [m](const auto& member) { return watchSawTheLastSession(*member, m); });
  });
  EXPECT_TRUE(complete) << "not every watch saw its last session before the run stalled";
  for (const auto& member : run.members()) {
    SCOPED_TRACE(member->name);
    EXPECT_TRUE(member->watchErrors.empty()) << member->watchErrors.front();
    ASSERT_FALSE(member->seen.empty());
    EXPECT_TRUE(member->seen.front().empty()) << "the first snapshot is of the empty index";
    if (member->watchesWholeIndex) {
      std::size_t before = 0;
      for (const auto& numbers : member->seen) {
        ASSERT_GE(numbers.size(), before);
        before = numbers.size();
        for (std::size_t at = 0; at < numbers.size(); ++at) ASSERT_EQ(numbers[at], static_cast<int>(at));
      }
    } else {
      int newest = -1;
      for (std::size_t at = 1; at < member->seen.size(); ++at) {
        ASSERT_EQ(member->seen[at].size(), 1u);
        const int shown = member->seen[at].front();
        if (shown == newest) {
          ASSERT_TRUE(member->resaved.contains(shown)) << "session " << shown << " shown twice";
        } else {
          ASSERT_GT(shown, newest);
        }
        newest = shown;
      }
    }
    EXPECT_TRUE(watchSawTheLastSession(*member, m));
  }
}

void runLoad(const LoadShape& shape) {
  if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
  LoadRun run(shape);
  std::vector<std::pair<const char*, std::int64_t>> phases;
  ASSERT_TRUE(run.start()) << run.failure();
  phases.emplace_back("servers", run.watchdog().elapsedMs());
  ASSERT_TRUE(run.signIn()) << run.failure();
  phases.emplace_back("members", run.watchdog().elapsedMs());
  ASSERT_TRUE(run.watch()) << run.failure();
  phases.emplace_back("watches", run.watchdog().elapsedMs());
  const bool loaded = run.load();
  phases.emplace_back("load", run.watchdog().elapsedMs());
  if (shape.killSeed) {
    EXPECT_TRUE(run.killedServer().has_value()) << "no server was killed";
  }
  ASSERT_TRUE(loaded) << run.failure();
  checkWatches(run);
  checkEverythingIsThereOnce(run);
  checkFriendships(run);
  phases.emplace_back("checks", run.watchdog().elapsedMs());
  for (const auto& [phase, at] : phases) std::printf("%s done at %lld ms\n", phase, static_cast<long long>(at));
  int retries = 0;
  for (const auto& member : run.members()) retries += member->retries;
  std::printf("%d members, %d sessions saved, %d steps sent again, %lld ms\n", shape.members, run.committed(), retries,
              static_cast<long long>(run.watchdog().elapsedMs()));
}

// Fifty members at once, 2,000 sessions: enough for every member's requests to meet the others' on all three
// servers many times over.
TEST(ServerScaleLoadTest, FiftyMembersCommitTheirSessionsOverThreeServersAndEveryWriteIsThereOnce) {
  runLoad({.members = 50, .sessions = 40, .killSeed = std::nullopt});
}

// Five seeds, five points at which a server is killed. Fewer sessions per member than the load run, so that the
// five runs together stay short.
class ServerScaleKillTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ServerScaleKillTest, AServerKilledDuringTheLoadLosesNothingAcknowledgedAndDuplicatesNothing) {
  runLoad({.members = 50, .sessions = 20, .killSeed = GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Seeds, ServerScaleKillTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

}  // namespace
}  // namespace quorvane::server_scale
