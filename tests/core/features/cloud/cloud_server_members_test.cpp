/*
 * Runs quorvane-server as a separate process on a PostgreSQL cluster and drives it through the
 * remote clients, the callables and the command line, then reads the tables with SQL to see what
 * was really stored. The fixture shares one server and one database between tests and clears them
 * in SetUp, so a test adds the members it needs and counts on finding no others. A test that caps
 * a server's memory or rolls a schema back uses a process or database of its own. Failures are
 * compared as code strings, the empty string standing for success.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <functional>
#include <map>

#include "core/features/cloud/data/callable_envelope.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/data/https_callable_functions.h"
#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/platform/http/qt_http_post_client.h"
#include "server/auth/pg_members.h"
#include "server/auth/server_callables.h"
#include "server/cloud/pg_cloud_schema.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/virtual_clock.h"

// quorvane-server's members: the member commands, sign-in, who may read what, the callables and the device link
// approved with quorvane-member.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;
using quorvane::testing::runCloudServerCommand;
using testing::failureCode;
using testing::fixedIdToken;

// Awaits the task and discards its value, so that a read can be checked as a Task<void> just like
// a write. The coroutine owns the task until it ends, and an exception from it passes through to
// the caller.
template <typename T>
QCoro::Task<void> dropValue(QCoro::Task<T> task) {
  co_await std::move(task);
}

// Gives the code a callable failed with, or an empty string when it succeeded. Any other exception
// type is not caught here and fails the test that made the call.
std::string callableFailure(QCoro::Task<std::optional<nlohmann::json>> task) {
  try {
    await(std::move(task));
  } catch (const CallableFunctionsException& e) {
    return e.code();
  }
  return "";
}

class CloudServerMembersTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here returns before the clearing and keeps the test body from
  // running, so the bodies may take a running server for granted.
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }

  QString db() const {
    return QString::fromStdString(PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
  }

  // Returns the new member's password, which the tests hand to signedIn or to a client of their
  // own.
  static std::string addMember(const std::string& name) { return quorvane::testing::addSharedServerMember(name); }
  static std::string uidOf(const std::string& name) { return quorvane::testing::sharedServerMemberUid(name); }

  // Signs in with no secret store behind the client. A refused sign-in throws out of await, so a
  // caller never gets a signed-out client back.
  std::unique_ptr<RemoteCloudAuthClient> signedIn(const std::string& name, const std::string& password) {
    auto auth = std::make_unique<RemoteCloudAuthClient>(server.url(), nullptr);
    await(auth->signInWithPassword(name, password));
    return auth;
  }

  // With the default, empty token source the calls go out without a signed-in member, which is
  // what a desktop asking for a device link needs. Tests of members pass the source of a signed-in
  // client instead.
  HttpsCallableFunctions callables(RemoteCloudTokenSource idToken = {}) {
    HttpsCallableFunctions::Options options;
    options.baseUrl = server.url().toString().toStdString() + "/functions";
    options.http = std::make_shared<QtHttpPostClient>(true);
    options.idToken = std::move(idToken);
    return HttpsCallableFunctions(std::move(options));
  }

  // The pair holds the member tool's exit status and the text it printed.
  std::pair<int, std::string> approve(const std::string& code, const std::string& member, const std::string& password) {
    return quorvane::testing::approveDeviceLink(server.url(), code, member, password);
  }

  // Bound when the fixture is constructed, which happens before SetUp asks whether PostgreSQL is
  // available. shared() therefore has to return an object even on a machine without it.
  CloudServerProcess& server = CloudServerProcess::shared();
};

TEST_F(CloudServerMembersTest, MemberCommandsAddListAndDisableWithClearRefusals) {
  addMember("alice");
  struct Case {
    const char* label;
    QStringList arguments;
    int status;
    const char* says;
  };
  // The rows run in order on one database and build on each other: alice is still enabled at the
  // first listing and disabled by the second. Status 1 marks a command that was understood and
  // refused, status 2 one that was not well formed. The refused adds must leave alice as the sole
  // row, since the hash query after the loop has no WHERE.
  const std::vector<Case> cases{
      {"a name taken", {"members", "add", "alice", "--db", db()}, 1, "already exists"},
      {"a name with a space", {"members", "add", "bad name", "--db", db()}, 1, "member name"},
      {"a name in upper case", {"members", "add", "Alice", "--db", db()}, 1, "member name"},
      {"disabling nobody", {"members", "disable", "nobody", "--db", db()}, 1, "No member"},
      {"add without a name", {"members", "add", "--db", db()}, 2, "usage"},
      {"an unknown member command", {"members", "rename", "alice", "--db", db()}, 2, "usage"},
      {"listing", {"members", "list", "--db", db()}, 0, "\tenabled"},
      {"disabling alice", {"members", "disable", "alice", "--db", db()}, 0, "Disabled member alice"},
      {"listing again", {"members", "list", "--db", db()}, 0, "\tdisabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [status, output] = runCloudServerCommand(c.arguments);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  // Only the scrypt hash of the password is kept.
  EXPECT_TRUE(PostgresCluster::shared()
                  .scalar(quorvane::testing::sharedCloudDatabase(), "SELECT password_hash FROM members")
                  .starts_with("scrypt$32768$8$1$"));
}

// Imitates an old database by creating a current one and taking away what later schema steps add,
// then lets init bring it forward again.
TEST_F(CloudServerMembersTest, InitMigratesAnOlderDatabaseWithoutLosingItsDocuments) {
  auto& cluster = PostgresCluster::shared();
  // A separate database, because the statements below drop tables that the shared server is using.
  cluster.createDatabase("older");
  const auto older = QString::fromStdString(cluster.conninfo("older"));
  ASSERT_EQ(runCloudServerCommand({"init", "--db", older}).first, 0);
  // The tables of the first schema, holding a document.
  cluster.execute("older",
                  "DROP TABLE members, signing_keys, refresh_tokens, desktop_links, bug_reports, changes, cloud_jobs, sign_in_failures, "
                  "watch_usage, watch_servers; "
                  "DROP SEQUENCE change_sequence; DELETE FROM cloud_meta WHERE name = 'changes_pruned_through'; "
                  "DROP INDEX document_fields_in_order, document_fields_unordered; "
                  "UPDATE cloud_meta SET value = '1' WHERE name = 'schema_version'; "
                  "INSERT INTO documents(path, collection, id, data, version, update_time) "
                  "VALUES ('users/u1/s/a', 'users/u1/s', 'a', '[\"v\", 1]', 1, now())");
  // Commands other than init must not migrate on their own: this one has to stop with status 1 and
  // say that the schema is older.
  const auto refused = runCloudServerCommand({"members", "list", "--db", older});
  EXPECT_EQ(refused.first, 1);
  EXPECT_NE(refused.second.find("older schema"), std::string::npos) << refused.second;
  ASSERT_EQ(runCloudServerCommand({"init", "--db", older}).first, 0);
  EXPECT_EQ(runCloudServerCommand({"members", "add", "alice", "--db", older}).first, 0);
  // The signing_keys table was dropped above, so these three rows can only come from the second
  // init.
  EXPECT_EQ(cluster.scalar("older", "SELECT count(*) FROM signing_keys"), "3");
  EXPECT_EQ(cluster.scalar("older", "SELECT value FROM cloud_meta WHERE name = 'schema_version'"),
            std::to_string(cloud_server::kCloudSchemaVersion));
  EXPECT_EQ(cluster.scalar("older", "SELECT count(*) FROM documents"), "1");
}

TEST_F(CloudServerMembersTest, SignInRefusesWrongAndDisabledMembersAlikeForUnknownNames) {
  const auto alice = addMember("alice");
  const auto bob = addMember("bob");
  ASSERT_EQ(runCloudServerCommand({"members", "disable", "bob", "--db", db()}).first, 0);
  struct Case {
    const char* label;
    std::string name;
    std::string password;
    const char* code;
  };
  // The wrong password for alice is bob's real one, which shows that a password counts only
  // together with its name. Bob's own correct password still fails, with a code of its own,
  // because he was disabled.
  const std::vector<Case> cases{
      {"the right password", "alice", alice, ""},
      {"a wrong password", "alice", bob, "invalid-credential"},
      {"an unknown name", "carol", alice, "invalid-credential"},
      {"a disabled member", "bob", bob, "user-disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new client for each row, so a user left over from the successful first row cannot make a
    // later check pass.
    RemoteCloudAuthClient auth(server.url(), nullptr);
    EXPECT_EQ(failureCode(auth.signInWithPassword(c.name, c.password)), c.code);
    // A user must be present exactly when no failure code is expected.
    EXPECT_EQ(auth.currentUser().has_value(), std::string(c.code).empty());
  }
  // This is alice's second successful sign-in, so the table now holds two refresh tokens for her.
  auto auth = signedIn("alice", alice);
  EXPECT_EQ(auth->currentUser()->uid, uidOf("alice"));
  EXPECT_EQ(auth->currentUser()->displayName, "alice");
  EXPECT_EQ(failureCode(auth->signInAnonymously()), "operation-not-allowed");
  // Only each refresh token's SHA-256 is kept (one of the first sign-in above, one of this); a sign-out forgets
  // its own.
  const auto tokens = [] {
    return PostgresCluster::shared().scalar(quorvane::testing::sharedCloudDatabase(),
                                            "SELECT count(*) || ' ' || min(length(token_hash)) FROM refresh_tokens");
  };
  EXPECT_EQ(tokens(), "2 32");
  await(auth->signOut());
  EXPECT_EQ(tokens(), "1 32");
  EXPECT_FALSE(auth->currentUser());
  EXPECT_EQ(failureCode(auth->idTokenResult()), "no-current-user");
}

// What a launch restores from the kept sign-in (the refresh token and the member's account beside it): the
// member online when the server answers, the member offline when it does not (nothing to restore from without
// a readable account) or fails to work out its answer (out of memory, say: it once dropped the sign-in as no
// longer valid), and nobody, with both entries gone, when the server no longer honours the sign-in.
TEST_F(CloudServerMembersTest, ARestoreSignsTheKeptMemberInOfflineWhenTheServerIsAway) {
  const auto password = addMember("alice");
  // The test counts on nothing listening on this loopback port, so that a connection to it fails.
  const QUrl away(QStringLiteral("http://127.0.0.1:9"));
  // A server that answers every refresh with its own failure.
  quorvane::testing::LoopbackHttpServer failing;
  // Sets the answer to every later refresh on the failing server. It has the shape of the server's
  // own errors, including the protocol header, because the client is expected to report this very
  // code further down.
  const auto failWith = [&failing](int status, const std::string& code) {
    failing.set(QStringLiteral("/v1/auth:refresh"),
                {.status = status,
                 .body = QByteArray::fromStdString(nlohmann::json{{"error", {{"code", code}, {"message", "failed"}}}}.dump()),
                 .headers = {{kCloudServerProtocolHeader, QByteArray::number(kCloudServerProtocol)},
                             {"Content-Type", "application/json"}}});
  };
  using Entries = std::map<std::string, std::string>;
  struct Case {
    const char* label;
    bool serverAnswers;
    std::optional<std::pair<int, std::string>> serverFails;  // the status and code every refresh is answered with
    bool revoked;
    std::function<void(Entries&)> alter;  // what happened to the kept entries since the sign-in
    bool signedIn;
    bool entriesKept;
  };
  const auto noAccount = [](Entries& entries) { entries.erase(RemoteCloudAuthClient::kMemberEntry); };
  // The JSON stops before its closing brace, so it cannot be parsed, yet the entry itself exists.
  const auto unreadableAccount = [](Entries& entries) { entries[RemoteCloudAuthClient::kMemberEntry] = "{\"uid\": 7"; };
  // Being signed in and keeping the entries are separate outcomes. Without a readable account
  // nobody is signed in while the server is away, but the refresh token stays for a later launch.
  // Only the revoked row expects the entries to be gone.
  const std::vector<Case> cases{
      {"the server answers", true, std::nullopt, false, {}, true, true},
      {"the server is away", false, std::nullopt, false, {}, true, true},
      {"away, no account kept", false, std::nullopt, false, noAccount, false, true},
      {"away, an unreadable account", false, std::nullopt, false, unreadableAccount, false, true},
      {"the server out of memory", false, std::pair{503, std::string(cloud_code::resourceExhausted)}, false, {}, true, true},
      {"the server failing", false, std::pair{500, std::string(cloud_code::internal)}, false, {}, true, true},
      {"the sign-in was revoked", true, std::nullopt, true, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts from an empty store, so entries kept or erased by one row do not reach the
    // next.
    auto secrets = std::make_shared<InMemorySecretStore>();
    {
      // The client goes out of scope without signing out, as when the program is closed: its
      // entries stay in the store and its refresh token stays valid on the server.
      RemoteCloudAuthClient first(server.url(), secrets);
      await(first.signInWithPassword("alice", password));
    }
    Entries entries;
    for (const char* name : {RemoteCloudAuthClient::kRefreshTokenEntry, RemoteCloudAuthClient::kMemberEntry}) {
      if (auto value = await(secrets->read(name))) entries[name] = *value;
    }
    // Both entries have to be there first, otherwise removing or spoiling one of them would prove
    // nothing.
    ASSERT_EQ(entries.size(), 2u);
    // An empty function means the entries stay as they are. It has to be tested, since calling an
    // empty std::function throws. After a change the store is brought in line with the map, and a
    // name erased from the map is removed from the store.
    if (c.alter) {
      c.alter(entries);
      for (const char* name : {RemoteCloudAuthClient::kRefreshTokenEntry, RemoteCloudAuthClient::kMemberEntry}) {
        if (entries.contains(name)) await(secrets->write(name, entries[name]));
        else await(secrets->remove(name));
      }
    }
    // With its rows gone the server no longer recognises the kept refresh token, although the
    // server itself is up.
    if (c.revoked) {
      PostgresCluster::shared().execute(quorvane::testing::sharedCloudDatabase(), "DELETE FROM refresh_tokens");
    }
    if (c.serverFails) failWith(c.serverFails->first, c.serverFails->second);

    // Picks the real server when it should answer, else the failing one when a failure is set,
    // else the dead address. The revoked row goes to the real server, as its refusal must be a
    // genuine one.
    RemoteCloudAuthClient restarted(c.serverAnswers ? server.url() : c.serverFails ? QUrl(failing.url()) : away, secrets);
    int changes = 0;
    // Connected before restore() so that its signal is counted. One change is expected when a
    // member appears, and none when nobody was or becomes signed in, even if the entries are
    // dropped.
    QObject::connect(&restarted, &CloudAuthClient::userChanged, [&changes] { ++changes; });
    await(restarted.restore());
    EXPECT_EQ(restarted.currentUser().has_value(), c.signedIn);
    EXPECT_EQ(changes, c.signedIn ? 1 : 0);
    if (c.signedIn) {
      EXPECT_EQ(restarted.currentUser()->uid, uidOf("alice"));
      EXPECT_EQ(restarted.currentUser()->displayName, "alice");
    }
    // Offline, an ID token waits for the server as any request does.
    if (c.signedIn && !c.serverAnswers) {
      EXPECT_EQ(failureCode(restarted.idTokenResult()), c.serverFails ? c.serverFails->second : cloud_code::unavailable);
    }
    // The account entry is expected only where it was still present before the restart. In the row
    // without an account it must not reappear, while the unreadable one is left in place.
    EXPECT_EQ(await(secrets->read(RemoteCloudAuthClient::kRefreshTokenEntry)).has_value(), c.entriesKept);
    EXPECT_EQ(await(secrets->read(RemoteCloudAuthClient::kMemberEntry)).has_value(),
              c.entriesKept && entries.contains(RemoteCloudAuthClient::kMemberEntry));
  }
}

TEST_F(CloudServerMembersTest, FailedSignInsOfOneNameCountAcrossServerProcesses) {
  const auto alice = addMember("alice");
  // A second process on the same database: a count held in one server's memory would miss failures
  // that the other one saw. The rows inserted below carry their time in microseconds since the
  // epoch.
  CloudServerProcess other(quorvane::testing::sharedCloudDatabase());
  ASSERT_TRUE(other.running()) << other.failure();
  // Failures of the last moments, as other servers recorded them: two short of the limit.
  PostgresCluster::shared().execute(
      quorvane::testing::sharedCloudDatabase(),
      "INSERT INTO sign_in_failures(name, failed_at) SELECT 'alice', (extract(epoch FROM now()) * 1000000)::bigint "
      "FROM generate_series(1, 98)");
  // Every attempt uses a new client, so no state on the client side can influence the answer.
  const auto signInOn = [](const QUrl& url, const std::string& name, const std::string& password) {
    RemoteCloudAuthClient auth(url, nullptr);
    return failureCode(auth.signInWithPassword(name, password));
  };
  // The 98 inserted rows and this failure make 99, still under the limit, so the password is
  // judged as usual. The next failure is number 100.
  EXPECT_EQ(signInOn(server.url(), "alice", "WRONG"), "invalid-credential");
  EXPECT_EQ(signInOn(other.url(), "alice", "WRONG"), "invalid-credential");
  // The hundredth failure came through the other server: both hold the name back, even with the right password.
  EXPECT_EQ(signInOn(server.url(), "alice", alice), "too-many-requests");
  EXPECT_EQ(signInOn(other.url(), "alice", alice), "too-many-requests");
  // The limit is held per name. Bob was never added here, so he gets the plain refusal of an
  // unknown name while alice is being held back.
  EXPECT_EQ(signInOn(other.url(), "bob", "WRONG"), "invalid-credential");
}

// A member's right password on a server short of memory: the hash found no memory, the sign-in was refused
// "invalid-credential" as a wrong password and counted against the name (a hundred such and the member was held
// back). It is the server's failure: "resource-exhausted", nothing counted; once the memory is back the same
// password signs in, and only a computed hash that differs is counted.
TEST_F(CloudServerMembersTest, ASignInWhoseHashFindsNoMemoryIsTheServersFailureAndCountsNothing) {
  if (quorvane::testing::kUnderAddressSanitizer) GTEST_SKIP() << "an address-space cap cannot hold a sanitised build";
  const auto bob = addMember("bob");
  // A cost an operator may store: its 128 MiB are more than a thread's allocator heap holds, so only the cap
  // decides whether the hash gets them.
  std::string alice;
  {
    // Added through the library, where the cost can be chosen. Scrypt needs 128 * N * r bytes: 128
    // * 131072 * 8 is 134217728, or 128 MiB. The block closes this connection before the capped
    // server starts.
    pg::PgConnection connection(PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
    alice = cloud_server::addMember(connection, "alice", cloud_server::ScryptCost{1u << 17, 8, 1}).second;
  }
  // The cap applies to a whole process, so it is put on a server of this test's own and not on the
  // shared one.
  CloudServerProcess capped(quorvane::testing::sharedCloudDatabase());
  ASSERT_TRUE(capped.running()) << capped.failure();
  const auto pid = static_cast<pid_t>(capped.pid());
  const auto signInOn = [&](const std::string& name, const std::string& password) {
    RemoteCloudAuthClient auth(capped.url(), nullptr);
    return failureCode(auth.signInWithPassword(name, password));
  };
  // Counts the recorded failures of one name, as the text of an SQL count.
  const auto failuresOf = [](const std::string& name) {
    return PostgresCluster::shared().scalar(quorvane::testing::sharedCloudDatabase(),
                                            "SELECT count(*) FROM sign_in_failures WHERE name = '" + name + "'");
  };
  // The server has served a sign-in: its workers and database connections are made.
  ASSERT_EQ(signInOn("bob", bob), "");
  // 64u << 20 is 64 MiB, half of what alice's hash asks for. It comes after bob's sign-in, because
  // the memory that sign-in made the server take must not be part of what is refused.
  ASSERT_TRUE(quorvane::testing::capAddressSpaceUntilLifted(pid, 64u << 20));
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    EXPECT_EQ(signInOn("alice", alice), cloud_code::resourceExhausted);
  }
  EXPECT_EQ(signInOn("alice", "WRONG"), cloud_code::resourceExhausted) << "nothing is known of a hash not computed";
  EXPECT_EQ(failuresOf("alice"), "0");
  // The cap must be off before the remaining checks. They show that the same process recovers
  // without a restart: the right password signs in, and the wrong one is now hashed, compared and
  // counted once.
  ASSERT_TRUE(quorvane::testing::liftAddressSpaceCapOf(pid));
  EXPECT_EQ(signInOn("alice", alice), "");
  EXPECT_EQ(failuresOf("alice"), "0");
  EXPECT_EQ(signInOn("alice", "WRONG"), "invalid-credential");
  EXPECT_EQ(failuresOf("alice"), "1");
}

// Two members go through the life of one share: absent, active, switched off. The same set of
// reads is repeated at each stage.
TEST_F(CloudServerMembersTest, AMembersTokenReadsOwnDataAndAnotherMembersOnlyThroughAnActiveShare) {
  auto alice = signedIn("alice", addMember("alice"));
  auto bob = signedIn("bob", addMember("bob"));
  const auto a = uidOf("alice");
  const auto b = uidOf("bob");
  RemoteCloudDocumentStore aliceDocs(server.url(), alice->idTokenSource());
  RemoteCloudDocumentStore bobDocs(server.url(), bob->idTokenSource());
  RemoteCloudObjectStorage aliceObjects(server.url(), alice->idTokenSource());
  RemoteCloudObjectStorage bobObjects(server.url(), bob->idTokenSource());
  const std::string session = "users/" + a + "/sessions/s1";
  const std::string object = session + "/telemetry/gps.csv.gz";
  await(aliceDocs.set(session, {{"id", "s1"}}));
  await(aliceObjects.put(object, {1, 2, 3}, "text/csv", {}));
  // The share's document is named by owner and viewer, joined with two underscores, and repeats
  // both in its fields. Its active flag is what the test switches.
  const CloudMap share{{"schemaVersion", 1}, {"ownerUid", a}, {"viewerUid", b}, {"active", true}};
  CloudQuery sessions;
  sessions.collection = "users/" + a + "/sessions";

  // Tries each way to reach alice's data: a document, its collection, a query, an object's bytes
  // and its metadata. All must give the same code, so that no route is looser than another.
  const auto bobReadsAll = [&](const char* expected) {
    EXPECT_EQ(failureCode(dropValue(bobDocs.get(session))), expected);
    EXPECT_EQ(failureCode(dropValue(bobDocs.getCollection(sessions.collection))), expected);
    EXPECT_EQ(failureCode(dropValue(bobDocs.query(sessions))), expected);
    EXPECT_EQ(failureCode(dropValue(bobObjects.get(object, 1024))), expected);
    EXPECT_EQ(failureCode(dropValue(bobObjects.metadata(object))), expected);
  };
  {
    SCOPED_TRACE("before any share");
    bobReadsAll("permission-denied");
  }
  EXPECT_EQ(failureCode(bobDocs.set("dataShares/" + a + "__" + b, share)), "permission-denied");  // not the owner
  await(aliceDocs.set("dataShares/" + a + "__" + b, share));
  {
    SCOPED_TRACE("while the share is active");
    bobReadsAll("");
  }
  // An active share grants reading and nothing more: changing a document, replacing an object and
  // removing it are still refused.
  EXPECT_EQ(failureCode(bobDocs.merge(session, {{"id", "x"}})), "permission-denied");
  EXPECT_EQ(failureCode(bobObjects.put(object, {9}, "text/csv", {})), "permission-denied");
  EXPECT_EQ(failureCode(bobObjects.remove(object)), "permission-denied");
  // The share document still exists after this and only its flag is false, so the rule has to look
  // at the flag and not at the document's presence.
  await(aliceDocs.merge("dataShares/" + a + "__" + b, {{"active", false}}));
  {
    SCOPED_TRACE("after the share went off");
    bobReadsAll("permission-denied");
  }
  // A commit with one refused write keeps every write of it out.
  EXPECT_EQ(failureCode(bobDocs.commit({CloudWrite::setDocument("users/" + b + "/s/mine", {{"v", 1}}),
                                        CloudWrite::setDocument(session, {{"v", 1}})})),
            "permission-denied");
  EXPECT_FALSE(await(bobDocs.get("users/" + b + "/s/mine")).exists);
  // A refused update learns nothing of whether the document exists.
  EXPECT_EQ(failureCode(bobDocs.update("users/" + a + "/sessions/none", {{"v", 1}})), "permission-denied");
  // For the same missing document the owner is told that it is not there, while bob was told only
  // that he may not touch it. Permission is thus decided before existence shows.
  EXPECT_EQ(failureCode(aliceDocs.update("users/" + a + "/sessions/none", {{"v", 1}})), "not-found");
}

TEST_F(CloudServerMembersTest, RequestsWithoutAValidTokenAreUnauthenticated) {
  addMember("alice");
  const auto uid = uidOf("alice");
  const auto path = "users/" + uid + "/s/a";
  // The database's real keys are loaded so that the test can mint tokens itself, each wrong in one
  // chosen respect.
  pg::PgConnection connection(PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
  const auto keys = cloud_server::SigningKeys::load(connection);
  CloudAuthUser user;
  user.uid = uid;
  // Minted two hours ago, so an hour past its expiry.
  auto past = std::make_shared<quorvane::testing::VirtualClock>(QDateTime::currentMSecsSinceEpoch() * 1000 - 7'200'000'000);
  // The clock counts microseconds: 7'200'000'000 of them are 7200 seconds, or two hours. The keys
  // and the user are right, so age is the one thing wrong with this token.
  const auto expired = cloud_server::ServerTokens(keys, past).mintIdToken(user, "password").token;
  // A copy of the keys with the ID key replaced by random bytes: the user and times are good, but
  // the signature does not match what this server expects.
  auto foreignKeys = keys;
  foreignKeys.id = secureRandomBytes(32);
  const auto foreign = cloud_server::ServerTokens(foreignKeys, std::make_shared<SystemClock>()).mintIdToken(user, "password").token;
  // Made from this database's keys for a real member, so it must be refused for being the wrong
  // kind of token.
  const auto custom = cloud_server::ServerTokens(keys, std::make_shared<SystemClock>()).mintCustomToken(uid);
  struct Case {
    const char* label;
    RemoteCloudTokenSource token;
  };
  const std::vector<Case> cases{
      {"no token", {}},
      {"an expired token", fixedIdToken(expired)},
      {"a token of another database's key", fixedIdToken(foreign)},
      {"a custom token in place of an ID token", fixedIdToken(custom)},
      {"no token at all but a word", fixedIdToken("member")},
  };
  // Every token is tried on a document read, a document write, an object read and a callable, as
  // each of these routes has to ask for a valid token.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RemoteCloudDocumentStore store(server.url(), c.token);
    RemoteCloudObjectStorage objects(server.url(), c.token);
    EXPECT_EQ(failureCode(dropValue(store.get(path))), "unauthenticated");
    EXPECT_EQ(failureCode(store.set(path, {{"v", 1}})), "unauthenticated");
    EXPECT_EQ(failureCode(dropValue(objects.get(path, 10))), "unauthenticated");
    EXPECT_EQ(callableFailure(callables(c.token).call("mintDesktopAppCheckToken",
                                                      {{"appId", cloud_server::ServerCallables::kAppId}})),
              "unauthenticated");
  }
  // Called without a token, a name that does not exist is still reported as not found, so the name
  // is looked up before sign-in is demanded.
  EXPECT_EQ(callableFailure(callables().call("noSuchCallable", nlohmann::json::object())), "not-found");
}

// A staged bug report completed while the database failed to read its bundle (here its large object is gone): the
// server answered "failed-precondition", the bundle not uploaded whole, as if the caller had not sent it. Only a
// bundle that is not there is the caller's; the database's failure is the server's, "internal".
TEST_F(CloudServerMembersTest, ABugReportWhoseBundleTheDatabaseFailsToReadIsTheServersFailure) {
  const auto password = addMember("alice");
  const auto auth = signedIn("alice", password);
  const auto uid = uidOf("alice");
  const auto functions = callables(auth->idTokenSource());
  const struct {
    const char* label;
    const char* reportId;
    bool stored;  // the bundle's row is there, its bytes not
    const char* code;
  } cases[] = {
      {"no bundle uploaded", "r-missing", false, "failed-precondition"},
      {"the bundle's bytes lost by the database", "r-lost", true, "internal"},
  };
  const auto database = quorvane::testing::sharedCloudDatabase();
  // The next test's clearing unlinks every object's bytes, which these have none of.
  struct ForgetLostBytes {
    std::string database;
    ~ForgetLostBytes() { PostgresCluster::shared().execute(database, "DELETE FROM objects WHERE oid = 4000000000"); }
  } forget{database};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = bugReportBundlePath(uid, c.reportId);
    // The report is in staging and declares 5 bytes with checksum 'abc'. The object row below
    // states the same size and checksum, so in the second case the missing bytes are the only
    // thing left to fail.
    PostgresCluster::shared().execute(
        database, "INSERT INTO bug_reports(uid, report_id, storage_path, size_bytes, checksum_sha256, status) VALUES ('" +
                      uid + "', '" + c.reportId + "', '" + path + "', 5, 'abc', 'staging')");
    // The oid fits PostgreSQL's unsigned 32-bit range, which ends at 4294967295, but no large
    // object is created for it. The row promises bytes that cannot be read.
    if (c.stored) {
      PostgresCluster::shared().execute(
          database, "INSERT INTO objects(path, oid, size, content_type, metadata, sha256, generation, update_time) "
                    "VALUES ('" + path + "', 4000000000, 5, 'application/zip', '{}', 'abc', 1, now())");
    }
    EXPECT_EQ(callableFailure(functions.call("completeBugReport", {{"reportId", c.reportId}})), c.code);
  }
}

TEST_F(CloudServerMembersTest, ADeviceLinkApprovedWithTheMemberToolSignsTheDesktopInOnce) {
  const auto password = addMember("alice");
  // No token source: the desktop is not signed in yet, and getting there is the purpose of the
  // link.
  const auto functions = callables();
  const auto start = [&] {
    return *await(functions.call("startDesktopLink", {{"appId", cloud_server::ServerCallables::kAppId}}));
  };
  const auto redeem = [&](const nlohmann::json& link, const std::string& secret) {
    return functions.call("redeemDesktopLink", {{"userCode", link["userCode"]}, {"secret", secret}});
  };
  const auto link = start();
  const auto code = link["userCode"].get<std::string>();
  const auto secretOf = [](const nlohmann::json& started) { return started["secret"].get<std::string>(); };
  // Eight characters from the digits and capital letters without I, L, O and U.
  EXPECT_TRUE(QRegularExpression("^[0-9A-HJKMNP-TV-Z]{8}$").match(QString::fromStdString(code)).hasMatch()) << code;
  // Asking before the approval only reports the state and does not use the link up, since the same
  // link is approved and redeemed below.
  EXPECT_EQ((*await(redeem(link, secretOf(link))))["status"], "pending");

  const auto wrongPassword = approve(code, "alice", "not the password");
  EXPECT_EQ(wrongPassword.first, 1) << wrongPassword.second;
  EXPECT_NE(wrongPassword.second.find("invalid-credential"), std::string::npos) << wrongPassword.second;
  // The tool's error output must not repeat the password it was given.
  EXPECT_EQ(wrongPassword.second.find("not the password"), std::string::npos);
  const auto approved = approve(code, "alice", password);
  ASSERT_EQ(approved.first, 0) << approved.second;
  EXPECT_NE(approved.second.find("approved: " + code), std::string::npos) << approved.second;
  EXPECT_EQ(approve(code, "alice", password).first, 1);  // approved once

  // A wrong secret is refused even after the approval and leaves the link usable: the right secret
  // redeems it on the next call.
  EXPECT_EQ(callableFailure(redeem(link, "another secret")), "failed-precondition");
  const auto redeemed = *await(redeem(link, secretOf(link)));
  ASSERT_EQ(redeemed["status"], "approved");
  RemoteCloudAuthClient desktop(server.url(), nullptr);
  // The link hands over a custom token, which the desktop trades for a sign-in as the member who
  // approved it.
  EXPECT_EQ(await(desktop.signInWithCustomToken(redeemed["token"].get<std::string>())).uid, uidOf("alice"));
  EXPECT_EQ(await(desktop.idTokenResult()).signInProvider, "custom");
  EXPECT_EQ(callableFailure(redeem(link, secretOf(link))), "failed-precondition");  // used

  // The first link has left the pending state by now, so the update reaches this new link alone.
  // Zero lies far in the past, and both approving and redeeming must then fail.
  const auto late = start();
  PostgresCluster::shared().execute(quorvane::testing::sharedCloudDatabase(),
                                    "UPDATE desktop_links SET expires_at = 0 WHERE state = 'pending'");
  EXPECT_EQ(approve(late["userCode"].get<std::string>(), "alice", password).first, 1);
  EXPECT_EQ(callableFailure(redeem(late, secretOf(late))), "failed-precondition");
  EXPECT_EQ(failureCode(desktop.signInWithCustomToken("not.a.token")), "invalid-custom-token");
}

}  // namespace
}  // namespace quorvane::cloud
