/*
 * Tests the server program as a whole: transactions, malformed requests, the field index, large
 * objects, TLS, upload spooling, start-up refusals and schema migration. Requests go through the
 * remote clients or raw sockets, and the outcome is checked in the replies, in the tables and in
 * the temporary folder. The fixture's server and database are shared and cleared before each test.
 * Further servers started on that database serve the same data, which several tests use to compare
 * them or to give one server special options. Tests that alter a schema create their own
 * databases.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/platform/async/completer.h"
#include "core/platform/json/json_text.h"
#include "server/cloud/pg_cloud_schema.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/support/loopback_certificate.h"
#include "tests/support/main_loop.h"
#include "tests/support/open_files.h"
#include "tests/support/raw_http_exchange.h"

// quorvane-server itself: several servers on one database, hostile requests, and databases it must not use.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;
using testing::failureCode;

class CloudServerTest : public ::testing::Test {
 protected:
  // The clearing matters to several tests that count rows of whole tables or large objects of the
  // whole database: leftovers of an earlier test would change their numbers.
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }

  CloudServerProcess& server = CloudServerProcess::shared();
};

// Forces a conflict by letting the second server commit while a transaction body of the first is
// still running.
TEST_F(CloudServerTest, ConflictingTransactionsThroughTwoServersCommitOneAndRetryTheOther) {
  CloudServerProcess second(quorvane::testing::sharedCloudDatabase());
  ASSERT_TRUE(second.running()) << second.failure();
  RemoteCloudDocumentStore viaFirst(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  RemoteCloudDocumentStore viaSecond(second.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  await(viaFirst.set("users/u1/s/counter", {{"n", 0}}));

  // Counts how often the body runs. A refused commit makes the client run the body again, so the
  // count shows that a retry took place.
  int runs = 0;
  await(viaFirst.runTransaction([&](CloudTransaction& tx) -> QCoro::Task<void> {
    ++runs;
    const auto doc = co_await tx.get("users/u1/s/counter");
    // Interferes in the first run alone. Doing so in every run would make each retry conflict
    // again.
    if (runs == 1) {
      // The other server commits a change to what this body read, between its read and its commit.
      auto conflicting = viaSecond.runTransaction([](CloudTransaction& other) -> QCoro::Task<void> {
        const auto seen = co_await other.get("users/u1/s/counter");
        other.set("users/u1/s/counter", {{"n", *seen.data.find("n")->asInt() + 10}});
      });
      // Awaited inside the body, so the other commit is complete before this transaction tries its
      // own.
      co_await std::move(conflicting);
    }
    tx.set("users/u1/s/counter", {{"n", *doc.data.find("n")->asInt() + 1}});
  }));
  // The first run read 0 and would have written 1, but the other server had made it 10 in between.
  // The second run reads 10 and writes 11. A result of 1 would mean that the other change was
  // lost.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(await(viaSecond.get("users/u1/s/counter")).data, (CloudMap{{"n", 11}}));
}

// Builds balanced empty arrays: a depth of 3 gives "[[[]]]".
std::string nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

TEST_F(CloudServerTest, HostileRequestsAreRefusedWithTheLandedCodesAndTheServerKeepsServing) {
  // Uses the bare connection and not the document client, since it takes route and body as given
  // and so can send requests that are not well formed.
  RemoteCloudConnection connection(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  std::string thirtyOne = "[";
  // Counts from 0 to 30 inclusive, which makes 31 values, one more than the "in" operator takes.
  // The last one closes the bracket in place of a comma.
  for (int i = 0; i <= 30; ++i) thirtyOne += std::to_string(i) + (i < 30 ? "," : "]");
  struct Case {
    const char* label;
    const char* method;
    std::string route;
    std::string body;
    const char* code;
  };
  // Each row breaks one rule in an otherwise plausible request, and all expect the same code. The
  // long path makes a body of just over 17 MiB. The token is valid throughout, so no row is
  // refused for want of a sign-in.
  const std::vector<Case> cases{
      {"not JSON", "POST", "/v1/documents:get", "{\"path\":", cloud_code::invalidArgument},
      {"JSON nested past 64", "POST", "/v1/documents:commit", "{\"writes\":" + nested(70) + "}", cloud_code::invalidArgument},
      {"a body that is no object", "POST", "/v1/documents:get", "[]", cloud_code::invalidArgument},
      {"an unknown field", "POST", "/v1/documents:get", R"({"path":"users/u1/s/a","extra":1})", cloud_code::invalidArgument},
      {"an unknown query field", "POST", "/v1/documents:query", R"({"query":{"collection":"users/u1/s","where":[]}})",
       cloud_code::invalidArgument},
      {"an id failing the path check", "POST", "/v1/documents:get", R"({"path":"users/u1/s/.."})", cloud_code::invalidArgument},
      {"a control character in an id", "POST", "/v1/documents:commit",
       R"({"writes":[{"kind":"set","path":"users/u1/s/a\u0001","data":[]}]})", cloud_code::invalidArgument},
      {"an in over 30 values", "POST", "/v1/documents:query",
       R"({"query":{"collection":"users/u1/s","filters":[{"field":"v","op":"in","value":{"l":)" + thirtyOne + "}}]}}",
       cloud_code::invalidArgument},
      {"an unknown write kind", "POST", "/v1/documents:commit", R"({"writes":[{"kind":"drop","path":"users/u1/s/a"}]})",
       cloud_code::invalidArgument},
      {"an update naming no field", "POST", "/v1/documents:commit",
       R"({"writes":[{"kind":"update","path":"users/u1/s/a","data":[]}]})", cloud_code::invalidArgument},
      {"an unknown value form", "POST", "/v1/documents:commit",
       R"({"writes":[{"kind":"set","path":"users/u1/s/a","data":["v",{"q":1}]}]})", cloud_code::invalidArgument},
      {"a fraction where an integer belongs", "POST", "/v1/documents:commit",
       R"({"writes":[{"kind":"set","path":"users/u1/s/a","data":["v",1.5]}]})", cloud_code::invalidArgument},
      {"a JSON body over its cap", "POST", "/v1/documents:get",
       R"({"path":")" + std::string(17 * 1'048'576, 'a') + "\"}", cloud_code::invalidArgument},
      {"a size limit that is no number", "GET", "/v1/objects?path=users%2Fu1%2Fo&maxBytes=ten", "",
       cloud_code::invalidArgument},
      {"an object route without a path", "GET", "/v1/objects:metadata", "", cloud_code::invalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failureCode(connection.send(kDocumentStoreClient, c.method, c.route, {}, c.body)), c.code);
  }
  RemoteCloudDocumentStore store(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  // An empty commit is allowed and changes nothing. It also shows that the server still answers
  // after all the refusals.
  EXPECT_EQ(failureCode(store.commit({})), "");
  EXPECT_FALSE(await(store.get("users/u1/s/a")).exists);  // nothing of the refused writes was stored
}

TEST_F(CloudServerTest, TheFieldIndexFollowsEveryWriteInTheSameTransaction) {
  RemoteCloudDocumentStore store(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  await(store.set("users/u1/s/a", {{"v", 1}, {"m", CloudMap{{"k", "x"}}}, {"tags", CloudList{"p", "q"}}}));
  auto& cluster = PostgresCluster::shared();
  // Counts the index rows of this one document straight from the table, as a query through the
  // server would not show stale rows that it skips.
  const auto count = [&] {
    return cluster.scalar(quorvane::testing::sharedCloudDatabase(), "SELECT count(*) FROM document_fields WHERE path = 'users/u1/s/a'");
  };
  EXPECT_EQ(count(), "6");  // v, m, m.k, tags and the two elements of tags
  // A set replaces the whole document, so the rows of m, m.k and tags must go and the single row
  // of v remains.
  await(store.set("users/u1/s/a", {{"v", 2}}));
  EXPECT_EQ(count(), "1");
  CloudQuery query;
  query.collection = "users/u1/s";
  // Asks for a value the document used to have: an index row left behind by the replacement would
  // bring it up here.
  query.where("m.k", CloudQuery::Op::equal, "x");
  EXPECT_TRUE(await(store.query(query)).documents.empty());
  await(store.remove("users/u1/s/a"));
  EXPECT_EQ(count(), "0");
}

// A document of more fields than the index takes rows for gets none; every query of its collection must still
// find it as it finds the others: filtered, in order, from a cursor, and when the filter allows only it.
TEST_F(CloudServerTest, ADocumentTooLargeForTheFieldIndexIsFoundByEveryQueryAsAnIndexedOneIs) {
  RemoteCloudDocumentStore store(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  // Besides the fields the cases ask for, 20,000 numbered ones push this document past what the
  // index accepts.
  CloudMap big{{"n", 5}, {"t", "x"}, {"tags", CloudList{"p"}}};
  for (int i = 0; i < 20'000; ++i) big.set("f" + std::to_string(i), i);
  await(store.set("users/u1/s/big", big));
  await(store.set("users/u1/s/a", {{"n", 3}, {"t", "x"}, {"tags", CloudList{"p", "q"}}}));
  await(store.set("users/u1/s/b", {{"n", 7}, {"t", "y"}, {"tags", CloudList{"q"}}}));
  await(store.set("users/u1/s/c", {{"t", "x"}}));
  auto& cluster = PostgresCluster::shared();
  const auto indexRows = [&] {
    return cluster.scalar(quorvane::testing::sharedCloudDatabase(),
                          "SELECT count(*) FROM document_fields WHERE path = 'users/u1/s/big'");
  };
  // Confirms that the document really has no index rows. Otherwise the cases below would not test
  // what they are meant to.
  EXPECT_EQ(indexRows(), "0");
  // A snapshot of document a, kept as the cursor of the last case.
  const auto a = await(store.get("users/u1/s/a"));

  struct Case {
    const char* what;
    CloudQuery query;
    std::vector<std::string> ids;
  };
  // Returns a new query on the collection each time, so conditions added in one case do not carry
  // over into another.
  const auto on = [] {
    CloudQuery query;
    query.collection = "users/u1/s";
    return query;
  };
  // The values of n are 3 for a, 5 for big and 7 for b, while c has none. So "n > 4" gives big
  // then b, the first two in order are a and big, and the one after the cursor a is big. Document
  // c never shows up where n orders the result, though it does in the unordered cases.
  const std::vector<Case> cases = {
      {"all", on(), {"a", "b", "big", "c"}},
      {"equal, only it", on().where("n", CloudQuery::Op::equal, 5), {"big"}},
      {"equal text", on().where("t", CloudQuery::Op::equal, "x"), {"a", "big", "c"}},
      {"in", on().where("n", CloudQuery::Op::in, CloudList{5, 7}), {"b", "big"}},
      {"array-contains", on().where("tags", CloudQuery::Op::arrayContains, "p"), {"a", "big"}},
      {"a field of its own", on().where("f19999", CloudQuery::Op::equal, 19'999), {"big"}},
      {"range", on().where("n", CloudQuery::Op::greaterThan, 4).order("n"), {"big", "b"}},
      {"ordered page", on().order("n").take(2), {"a", "big"}},
      {"ordered page, descending", on().order("n", true).take(2), {"b", "big"}},
      {"ordered page, filtered", on().where("t", CloudQuery::Op::equal, "x").order("n").take(2), {"a", "big"}},
      {"ordered page after a cursor", on().order("n").after(a).take(1), {"big"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> ids;
    for (const auto& document : await(store.query(c.query)).documents) ids.push_back(document.id);
    EXPECT_EQ(ids, c.ids);
  }

  // Written again small, it is indexed again.
  await(store.set("users/u1/s/big", {{"n", 1}}));
  // The small version has one field and therefore one row. With n at 1 it now sorts before
  // document a, whose n is 3, so the ordered query below must return it first.
  EXPECT_EQ(indexRows(), "1");
  std::vector<std::string> first;
  for (const auto& document : await(store.query(on().order("n").take(1))).documents) first.push_back(document.id);
  EXPECT_EQ(first, std::vector<std::string>{"big"});
}

// An ordered, limited page with one document too wide for the field index in its collection was read by decoding
// every document of the collection. Its documents are now chosen from the index where it orders them and by the
// others' order keys and filters where it cannot, then merged: every page is the one the query's own order gives over
// all the documents, either way, from a cursor, filtered, by a nested field, with ties, and once a value the index
// cannot order is among them.
TEST_F(CloudServerTest, OrderedPagesOverDocumentsWithAndWithoutIndexRowsAreThoseOfTheQuerysOwnOrder) {
  RemoteCloudDocumentStore store(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u2")));
  const std::string collection = "users/u2/p";
  // A copy of what the server should hold. The expected pages are computed from it, so every write
  // has to go through put, which updates both.
  std::map<std::string, CloudMap> documents;
  const auto put = [&](const std::string& id, const CloudMap& data) {
    await(store.set(collection + "/" + id, data));
    documents[id] = data;
  };
  CloudMap wide;
  // The fields f0 to f10000, 10,001 in all, put a document over the index's limit. The count
  // further down confirms it.
  for (int i = 0; i < 10'001; ++i) wide.set("f" + std::to_string(i), i);
  // Numbers 0, 3, 6 and 9 are wide, four of the twelve. The formula for n gives 0, 2, 4, 1, 3 and
  // then repeats, so documents 0, 5 and 10 tie at 0. The nested k falls from 11 to 0 as the number
  // rises.
  for (int i = 0; i < 12; ++i) {
    // Every third too wide for the index; "n" with ties, "m.k" in the other direction.
    CloudMap data = i % 3 == 0 ? wide : CloudMap{};
    data.set("n", (i * 7) % 5);
    data.set("m", CloudMap{{"k", 11 - i}});
    data.set("g", i % 2 == 0 ? "even" : "odd");
    // The padding gives ids from d00 to d11, whose order as text equals their numeric order.
    put(std::string(i < 10 ? "d0" : "d") + std::to_string(i), data);
  }
  // Passes the filter on "even" but has neither n nor m.k, so the pages meet a document without
  // the value they are ordered by.
  put("none", {{"g", "even"}});
  auto& cluster = PostgresCluster::shared();
  // Four documents must be marked as unindexed, or the pages would not mix both kinds.
  ASSERT_EQ(cluster.scalar(quorvane::testing::sharedCloudDatabase(),
                           "SELECT count(*) FROM documents WHERE collection = '" + collection + "' AND unindexed"),
            "4");
  // Document d04 has n = 3, k = 7 and g = "even", so it passes the filter itself. It is not
  // rewritten later, so the snapshot stays correct in both phases.
  const auto cursor = await(store.get(collection + "/d04"));
  // Works out the right answer without the server: the shared matching function filters the
  // copies, and the shared ordering function sorts them and applies cursor and limit. The server's
  // SQL has to agree with these two.
  const auto expectedIds = [&](const CloudQuery& query) {
    std::vector<DocumentSnapshot> matching;
    for (const auto& [id, data] : documents) {
      DocumentSnapshot snapshot;
      snapshot.path = collection + "/" + id;
      snapshot.id = id;
      snapshot.exists = true;
      snapshot.data = data;
      if (matchesCloudQuery(query, snapshot)) matching.push_back(std::move(snapshot));
    }
    std::vector<std::string> ids;
    for (const auto& document : orderAndPage(query, std::move(matching))) ids.push_back(document.id);
    return ids;
  };
  // Runs every combination of 2 fields, 2 directions, 3 limits, with or without the filter and the
  // cursor: 48 queries per phase. The trace names the combination, since a bare list of ids would
  // not tell which one failed.
  const auto checkAll = [&](const char* phase) {
    SCOPED_TRACE(phase);
    for (const std::string field : {"n", "m.k"}) {
      for (const bool descending : {false, true}) {
        for (const std::size_t limit : {1u, 3u, 5u}) {
          for (const bool filtered : {false, true}) {
            for (const bool after : {false, true}) {
              CloudQuery query;
              query.collection = collection;
              if (filtered) query.where("g", CloudQuery::Op::equal, "even");
              query.order(field, descending).take(limit);
              if (after) query.after(cursor);
              SCOPED_TRACE(field + (descending ? " descending" : "") + ", limit " + std::to_string(limit) +
                           (filtered ? ", filtered" : "") + (after ? ", after d04" : ""));
              std::vector<std::string> ids;
              for (const auto& document : await(store.query(query)).documents) ids.push_back(document.id);
              EXPECT_EQ(ids, expectedIds(query));
            }
          }
        }
      }
    }
  };
  checkAll("an index of every small document's values");
  // A list the index cannot order: every document is then read by its keys.
  auto listed = documents["d01"];
  listed.set("n", CloudList{0});
  listed.set("m", CloudMap{{"k", CloudList{3}}});
  put("d01", listed);
  checkAll("a value the index cannot order");
}

TEST_F(CloudServerTest, TextTooLongForTheIndexIsStoredAndQueriedExactly) {
  RemoteCloudDocumentStore store(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  // Text that does not compress, longer than a btree entry may be.
  std::string noise;
  // A linear congruential generator with a fixed start, so the text is the same in every run. The
  // unsigned arithmetic wraps by definition, and the upper bits are used because the low ones of
  // such a generator repeat quickly.
  std::uint32_t state = 7;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>('a' + (state >> 16) % 26);
  }
  await(store.set("users/u1/s/long", {{"t", noise}, {"n", 2}}));
  await(store.set("users/u1/s/short", {{"t", "b"}, {"n", 1}}));
  CloudQuery equal;
  equal.collection = "users/u1/s";
  // The whole 4000 characters have to match, so an index that holds less than the full text cannot
  // decide this alone.
  equal.where("t", CloudQuery::Op::equal, noise);
  const auto found = await(store.query(equal)).documents;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "long");
  CloudQuery ordered;
  ordered.collection = "users/u1/s";
  ordered.order("t").take(1);
  const auto first = await(store.query(ordered)).documents;
  ASSERT_EQ(first.size(), 1u);
  // The expected id follows from comparing the two texts. The first step gives the state
  // 3429651764, whose upper half 52332 leaves 20 after division by 26, so the noise starts with
  // 'u' and "b" comes first.
  EXPECT_EQ(first[0].id, noise < std::string("b") ? "long" : "short");
}

TEST_F(CloudServerTest, ReplacedAndRemovedObjectsLeaveNoLargeObjectBehind) {
  RemoteCloudObjectStorage objects(server.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  auto& cluster = PostgresCluster::shared();
  // Counts the large objects of the entire database, not just those of one path. That works
  // because the test starts from a cleared database.
  const auto largeObjects = [&] {
    return cluster.scalar(quorvane::testing::sharedCloudDatabase(), "SELECT count(*) FROM pg_largeobject_metadata");
  };
  // The second put replaces the first under the same path. One large object must remain, so the
  // bytes 1, 2, 3 have to be unlinked along with the replacement.
  await(objects.put("users/u1/o/a", {1, 2, 3}, "application/octet-stream", {}));
  await(objects.put("users/u1/o/a", {4, 5}, "application/octet-stream", {}));
  EXPECT_EQ(largeObjects(), "1");
  EXPECT_EQ(cluster.scalar(quorvane::testing::sharedCloudDatabase(), "SELECT sha256 FROM objects"),
            "2fa1b377bf67309f65e5e7bc9d924345ca648dec4e601a398a9cb497dcba3765");  // SHA-256 of 04 05
  await(objects.remove("users/u1/o/a"));
  EXPECT_EQ(largeObjects(), "0");
}

TEST_F(CloudServerTest, OverTlsItServesOnlyClientsThatTrustItsCertificate) {
  QTemporaryDir folder;
  std::string failure;
  const auto certificate = quorvane::testing::makeLoopbackCertificate(folder.path(), "server", &failure);
  ASSERT_TRUE(certificate) << failure;
  // A second certificate that is valid in itself but unrelated to the server's. It serves as the
  // wrong trust below, and its key as the wrong key at the end.
  const auto stranger = quorvane::testing::makeLoopbackCertificate(folder.path(), "stranger", &failure);
  ASSERT_TRUE(stranger) << failure;
  // Runs on the shared database, so what is written over TLS can be read back through the plain
  // server as proof that it was stored.
  CloudServerProcess secure(quorvane::testing::sharedCloudDatabase(),
                            {std::make_pair(certificate->certificateFile, certificate->keyFile), {}});
  ASSERT_TRUE(secure.running()) << secure.failure();
  ASSERT_EQ(secure.url().scheme().toStdString(), "https");

  const RemoteCloudTrust trusted{certificate->pem};
  const auto idToken = testing::fixedIdToken(testing::sharedServerIdToken("u1"));
  RemoteCloudDocumentStore store(secure.url(), idToken, trusted);
  await(store.set("users/u1/s/a", {{"v", 1}}));
  EXPECT_EQ(await(RemoteCloudDocumentStore(server.url(), idToken).get("users/u1/s/a")).data, (CloudMap{{"v", 1}}));
  RemoteCloudObjectStorage objects(secure.url(), idToken, trusted);
  // One MiB and three bytes, so the transfer does not end on a round boundary. The cast keeps the
  // low byte of i * 7, so neighbouring bytes differ and a shifted or repeated block would show.
  std::vector<std::uint8_t> bytes(1'048'576 + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  await(objects.put("users/u1/o/a", bytes, "application/octet-stream", {}));
  EXPECT_EQ(await(objects.get("users/u1/o/a", static_cast<std::int64_t>(bytes.size()))), bytes);

  QUrl plainUrl = secure.url();
  // Same host and port with the scheme changed, so a plain request reaches a port that speaks TLS.
  plainUrl.setScheme("http");
  struct Case {
    const char* label;
    QUrl url;
    RemoteCloudTrust trust;
  };
  const std::vector<Case> refused{
      {"trusting the system's authorities", secure.url(), {}},
      {"trusting another certificate", secure.url(), {stranger->pem}},
      {"plain HTTP to its port", plainUrl, trusted},
  };
  // In all three rows no usable connection comes about, so the client reports the server as
  // unavailable and not some answer from it.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    RemoteCloudDocumentStore doubting(c.url, idToken, c.trust);
    EXPECT_EQ(failureCode(doubting.get("users/u1/s/a")), cloud_code::unavailable);
  }

  // A key that is not the certificate's stops the server before it listens, with one line.
  const auto db = QString::fromStdString(PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
  // The certificate and the key are each readable but do not belong together. The command must end
  // by itself with status 1, before the line that announces the listening address.
  const auto [status, output] = quorvane::testing::runCloudServerCommand(
      {"serve", "--db", db, "--listen", "127.0.0.1:0", "--tls-cert", certificate->certificateFile, "--tls-key", stranger->keyFile});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(output.find("Listening"), std::string::npos) << output;
}

TEST_F(CloudServerTest, ObjectBytesPassThroughTemporaryFilesThatGoWithTheirRequests) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // No TLS, and a temporary folder that belongs to this server alone, so anything found in it
  // comes from the requests below.
  CloudServerProcess staging(quorvane::testing::sharedCloudDatabase(), {std::nullopt, folder.path()});
  ASSERT_TRUE(staging.running()) << staging.failure();
  RemoteCloudObjectStorage objects(staging.url(), testing::fixedIdToken(testing::sharedServerIdToken("u1")));
  // One byte over two MiB, so that the object does not fit a whole number of MiB blocks.
  const std::vector<std::uint8_t> bytes(2 * 1'048'576 + 1, 0x5a);
  await(objects.put("users/u1/o/big", bytes, "application/octet-stream", {{"k", "v"}}));
  EXPECT_EQ(await(objects.get("users/u1/o/big", static_cast<std::int64_t>(bytes.size()))), bytes);
  // The object is far larger than the 10 bytes allowed. This refused download must clean up after
  // itself just like the completed ones.
  EXPECT_EQ(failureCode(objects.get("users/u1/o/big", 10)), cloud_code::downloadSizeExceeded);
  EXPECT_EQ(await(objects.metadata("users/u1/o/big")).size, static_cast<std::int64_t>(bytes.size()));
  // Polled, because the reply can reach the client before the server has closed its files. Both
  // checks are needed: a file that is deleted but still open is missing from the folder's listing
  // and shows up only among the process's open files.
  EXPECT_TRUE(quorvane::testing::runLoopUntil([&] {
    return QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) &&
           quorvane::testing::openFilesUnder(folder.path().toStdString(), static_cast<long>(staging.pid())).empty();
  }));
}

TEST_F(CloudServerTest, AnUploadItsHeadRefusesIsAnsweredBeforeItsBodyAndNothingIsSpooled) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  CloudServerProcess staging(quorvane::testing::sharedCloudDatabase(), {std::nullopt, folder.path()});
  ASSERT_TRUE(staging.running()) << staging.failure();
  const auto u1 = testing::sharedServerIdToken("u1");
  // One character of the signature changed, well inside it.
  auto tampered = u1;
  // This is the fifth character of the signature. The last character of base64url text can hold
  // bits that decoding drops, so a change there might leave the signature intact. The choice
  // between x and y makes sure that the character really changes.
  const auto signature = tampered.rfind('.') + 5;
  tampered[signature] = tampered[signature] == 'x' ? 'y' : 'x';
  struct Case {
    const char* label;
    std::string token;
    const char* target;
    int status;
    const char* code;
  };
  // Three kinds of refusal: 401 for a missing or bad token, 403 for a valid member outside their
  // own data, and 400 for a path that is missing or malformed. All of them can be decided from the
  // request's head.
  const std::vector<Case> cases{
      {"no token", "", "/v1/objects?path=users%2Fu1%2Fo%2Fbig", 401, "unauthenticated"},
      {"a tampered token", tampered, "/v1/objects?path=users%2Fu1%2Fo%2Fbig", 401, "unauthenticated"},
      {"a word for a token", "member", "/v1/objects?path=users%2Fu1%2Fo%2Fbig", 401, "unauthenticated"},
      {"another member's folder", testing::sharedServerIdToken("u2"), "/v1/objects?path=users%2Fu1%2Fo%2Fbig", 403,
       "permission-denied"},
      {"a path outside every member's data", u1, "/v1/objects?path=elsewhere%2Fbig", 403, "permission-denied"},
      {"a path failing the check", u1, "/v1/objects?path=users%2Fu1%2F..", 400, "invalid-argument"},
      {"no path", u1, "/v1/objects", 400, "invalid-argument"},
  };
  // The head announces 48 MiB while just 1 MiB is sent. A server that waited for the whole body
  // would never answer.
  constexpr std::size_t kDeclared = 48 * 1'048'576;
  const QByteArray firstPart(1'048'576, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QTcpSocket socket;
    QByteArray received;
    // The reply may arrive in pieces, so each piece is appended and the whole is parsed again
    // whenever the loop below checks.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(staging.url().port()));
    std::vector<std::string> head{"Host: 127.0.0.1", "Content-Type: application/octet-stream",
                                  "Content-Length: " + std::to_string(kDeclared)};
    // Without a token the header is left out altogether and not sent empty.
    if (!c.token.empty()) head.push_back("Authorization: Bearer " + c.token);
    // The head and the first MiB of the body: the rest never comes, so only an answer to the head can arrive.
    socket.write(quorvane::testing::rawHttpRequest("PUT", c.target, head) + firstPart);
    // The reply is complete once it has a status and a Content-Length, and as many body bytes as
    // that header says. Before the headers are in, the missing length counts as not answered.
    const auto answered = [&] {
      const auto reply = quorvane::testing::parseRawHttpReply(received.toStdString());
      const auto* length = reply.header("content-length");
      return reply.status != 0 && length != nullptr && reply.body.size() >= std::stoul(*length);
    };
    // Also stops when the connection closes, so a server that hangs up without a full reply leads
    // to the checks below and not to a long wait.
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return answered() || socket.state() == QAbstractSocket::UnconnectedState; }));
    const auto reply = quorvane::testing::parseRawHttpReply(received.toStdString());
    EXPECT_EQ(reply.status, c.status);
    const auto body = parseJsonText(reply.body);
    ASSERT_TRUE(body && jsonMember(*body, "error")) << reply.raw;
    EXPECT_EQ((*body)["error"].value("code", ""), c.code);
    // Looked at right after the reply and without polling, since a refused upload should not have
    // created a file that needs cleaning up.
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(quorvane::testing::openFilesUnder(folder.path().toStdString(), static_cast<long>(staging.pid())).empty());
  }
  // The server still takes an upload it allows.
  RemoteCloudObjectStorage objects(staging.url(), testing::fixedIdToken(u1));
  // The same server and token succeed with a small upload to the path refused above.
  EXPECT_EQ(await(objects.put("users/u1/o/big", {1, 2, 3}, "application/octet-stream", {})).size, 3);
}

TEST_F(CloudServerTest, AnUploadCutShortByAKilledServerLeavesNoFileBehind) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  CloudServerProcess staging(quorvane::testing::sharedCloudDatabase(), {std::nullopt, folder.path()});
  ASSERT_TRUE(staging.running()) << staging.failure();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(staging.url().port()));
  const std::vector<std::string> head{"Host: 127.0.0.1", "Content-Type: application/octet-stream",
                                      "Content-Length: " + std::to_string(8 * 1'048'576),
                                      "Authorization: Bearer " + testing::sharedServerIdToken("u1")};
  // The head and the first MiB: the server is spooling the body when it is killed.
  socket.write(quorvane::testing::rawHttpRequest("PUT", "/v1/objects?path=users%2Fu1%2Fo%2Fcut", head) + QByteArray(1'048'576, 'c'));
  const auto folderPath = folder.path().toStdString();
  // Waits until the server has a file open in the folder. Killing it earlier would prove nothing,
  // as the spooling might not have begun.
  ASSERT_TRUE(quorvane::testing::runLoopUntil(
      [&] { return !quorvane::testing::openFilesUnder(folderPath, static_cast<long>(staging.pid())).empty(); }));
  // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
  const auto listed = [&] { return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
  // The server holds the file open at this moment, yet the folder lists nothing: the file has no
  // name there. It therefore vanishes with the process that holds it.
  EXPECT_TRUE(listed().isEmpty()) << listed().join(", ").toStdString();
  // A killed process gets no chance to tidy up, so the empty folder afterwards cannot be due to
  // clean-up code at exit.
  staging.kill();
  EXPECT_TRUE(listed().isEmpty()) << listed().join(", ").toStdString();
}

TEST_F(CloudServerTest, DatabasesItMustNotUseAreRefusedWithOneLine) {
  auto& cluster = PostgresCluster::shared();
  cluster.createDatabase("foreign");
  cluster.execute("foreign", "CREATE TABLE invoices(id integer)");
  cluster.createDatabase("newer");
  // Runs the init command on the named database and returns its exit status and output.
  const auto init = [&](const std::string& database) {
    return quorvane::testing::runCloudServerCommand({"init", "--db", QString::fromStdString(cluster.conninfo(database))});
  };
  ASSERT_EQ(init("newer").first, 0);
  // A properly initialised database whose recorded version is raised to 99, so that the version
  // alone makes it too new.
  cluster.execute("newer", "UPDATE cloud_meta SET value = '99' WHERE name = 'schema_version'");
  cluster.createDatabase("empty");

  struct Case {
    const char* label;
    QStringList arguments;
    const char* says;
  };
  const auto db = [&](const std::string& name) { return QString::fromStdString(cluster.conninfo(name)); };
  // Every row must end with status 1 and a single line containing the given word. For the database
  // that is not there, that word is its name. The serve rows use port 0 and must fail before they
  // begin to serve, as the command would not return otherwise.
  const std::vector<Case> cases{
      {"init on another program's tables", {"init", "--db", db("foreign")}, "another program"},
      {"serve on another program's tables", {"serve", "--db", db("foreign"), "--listen", "127.0.0.1:0"}, "another program"},
      {"init on a newer schema", {"init", "--db", db("newer")}, "newer"},
      {"serve on a newer schema", {"serve", "--db", db("newer"), "--listen", "127.0.0.1:0"}, "newer"},
      {"serve before init", {"serve", "--db", db("empty"), "--listen", "127.0.0.1:0"}, "init"},
      {"a database that is not there", {"init", "--db", db("missing")}, "missing"},
      {"a listen address that is no address", {"serve", "--db", db(quorvane::testing::sharedCloudDatabase()), "--listen", "nowhere:80"}, "address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [status, output] = quorvane::testing::runCloudServerCommand(c.arguments);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
  // The foreign database still has its one table, so neither init nor serve created anything
  // before refusing.
  EXPECT_EQ(cluster.scalar("foreign", "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "1");
  // The refused serve above left this database in a state that init still accepts.
  EXPECT_EQ(init("empty").first, 0);
  EXPECT_EQ(init("empty").first, 0);  // a second init finds the tables and leaves them
}

// Like the migration test of the members, but here it is serve that must refuse the old schema,
// and the indexes are checked as well.
TEST_F(CloudServerTest, ADatabaseOfTheFirstSchemaIsMigratedByInitAndRefusedBeforeIt) {
  auto& cluster = PostgresCluster::shared();
  cluster.createDatabase("first");
  const auto db = QString::fromStdString(cluster.conninfo("first"));
  ASSERT_EQ(quorvane::testing::runCloudServerCommand({"init", "--db", db}).first, 0);
  // The first schema: without the indexes of ordered reads, the members' tables, the change log and the watch counts.
  cluster.execute("first", "DROP INDEX document_fields_in_order, document_fields_unordered; "
                           "DROP TABLE members, signing_keys, refresh_tokens, desktop_links, bug_reports, changes, cloud_jobs, sign_in_failures, "
                           "watch_usage, watch_servers; "
                           "DROP SEQUENCE change_sequence; "
                           "DELETE FROM cloud_meta WHERE name = 'changes_pruned_through'; "
                           "UPDATE cloud_meta SET value = '1' WHERE name = 'schema_version'");
  // Without a column list PostgreSQL fills the columns from the left, and columns beyond the six
  // values take their defaults.
  cluster.execute("first", "INSERT INTO documents VALUES ('users/u1/s/a', 'users/u1/s', 'a', '[]', 1, now())");

  // Serving must not migrate by itself. The message has to name init, which is the command that
  // does.
  const auto [refused, said] = quorvane::testing::runCloudServerCommand({"serve", "--db", db, "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused, 1);
  EXPECT_NE(said.find("init"), std::string::npos) << said;
  ASSERT_EQ(quorvane::testing::runCloudServerCommand({"init", "--db", db}).first, 0);
  EXPECT_EQ(cluster.scalar("first", "SELECT value FROM cloud_meta WHERE name = 'schema_version'"),
            std::to_string(cloud_server::kCloudSchemaVersion));
  // to_regclass gives NULL for a missing table where a plain reference would raise an error, so a
  // failed migration shows as "f" and not as an exception.
  EXPECT_EQ(cluster.scalar("first", "SELECT to_regclass('changes') IS NOT NULL"), "t");
  // Both indexes were dropped above, so finding two names means that the migration built them
  // again.
  EXPECT_EQ(cluster.scalar("first", "SELECT count(*) FROM pg_indexes WHERE indexname IN "
                                     "('document_fields_in_order', 'document_fields_unordered')"),
            "2");
  // The later steps' lookup of a document's own index rows, and the ordered index with the stored values.
  EXPECT_EQ(cluster.scalar("first", "SELECT count(*) FROM pg_indexes WHERE indexname = 'document_fields_by_path_and_value' "
                                     "OR (indexname = 'document_fields_in_order' AND indexdef LIKE '%INCLUDE (number, text)%')"),
            "2");
  // The keys' table had been dropped as well, so migrating has to create the three keys and not
  // just the empty table.
  EXPECT_EQ(cluster.scalar("first", "SELECT count(*) FROM signing_keys"), "3");
  EXPECT_EQ(cluster.scalar("first", "SELECT count(*) FROM documents"), "1");  // what it held is kept
}

}  // namespace
}  // namespace quorvane::cloud
