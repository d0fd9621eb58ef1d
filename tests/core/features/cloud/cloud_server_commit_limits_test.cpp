/*
 * Calls PgCloudDocuments::commit directly and judges it twice: by the code and message of its
 * failure, and by the rows then found in the documents table. The helpers build batches over
 * numbered document names, so a test controls how far reads and writes overlap. One test swaps in
 * a pool that cannot connect, and another adds a constraint that makes the database itself refuse
 * a write.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_schema.h"
#include "tests/support/log_fields.h"
#include "tests/support/cloud_schema_database.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/scoped_app_logging.h"

// What one commit may ask of the server's database, in this process on a database of its own: how many documents
// it names, and what a member is told when the database fails it.

namespace quorvane::cloud_server {
namespace {

using cloud::CloudException;
using cloud::CloudWrite;
using quorvane::testing::CloudDocumentsDatabaseTest;

// Taken from the class under test, so the cases move with the cap when it changes.
constexpr std::size_t kCap = PgCloudDocuments::kMaxCommitPaths;

// Names d0 up to d(count - 1), all different, so the number of writes equals the number of
// documents named.
std::vector<CloudWrite> writesTo(const std::string& collection, std::size_t count) {
  std::vector<CloudWrite> writes;
  for (std::size_t i = 0; i < count; ++i) {
    writes.push_back(CloudWrite::setDocument(collection + "/d" + std::to_string(i), {{"n", static_cast<std::int64_t>(i)}}));
  }
  return writes;
}

// Names d(from) up to d(from + count - 1). The 0 beside each path is accepted for a document that
// does not exist yet: the case that reads and writes the same new documents commits.
std::vector<std::pair<std::string, std::int64_t>> readsOf(const std::string& collection, std::size_t from, std::size_t count) {
  std::vector<std::pair<std::string, std::int64_t>> reads;
  for (std::size_t i = from; i < from + count; ++i) reads.emplace_back(collection + "/d" + std::to_string(i), 0);
  return reads;
}

// The code and message of a commit's failure; empty when it committed.
std::pair<std::string, std::string> failureOf(PgCloudDocuments& documents, const std::vector<CloudWrite>& writes,
                                              const std::vector<std::pair<std::string, std::int64_t>>& reads,
                                              const CloudCaller& caller) {
  try {
    const auto [committed, time] = documents.commit(writes, reads, caller);
    // commit can also decline by returning false without throwing. That gets a text of its own, so
    // it matches neither the empty code of a success nor an expected error code.
    return committed ? std::pair<std::string, std::string>{} : std::pair<std::string, std::string>{"not committed", ""};
  } catch (const CloudException& error) {
    return {error.code(), error.message()};
  }
}

class CloudServerCommitLimitsTest : public CloudDocumentsDatabaseTest {
 protected:
  CloudServerCommitLimitsTest() : CloudDocumentsDatabaseTest("commit_limits_") {}

  // Counts through the fixture's own connection, so the result does not depend on what commit
  // claims to have done.
  std::int64_t storedIn(const std::string& collection) {
    return connection->exec("SELECT count(*) FROM documents WHERE collection = $1", {collection}).int64(0, 0);
  }
};

TEST_F(CloudServerCommitLimitsTest, AMembersCommitNamesAtMostTheCapOfDocumentsItsReadsIncluded) {
  const auto member = CloudCaller::member("u1");
  struct Case {
    const char* label;
    std::size_t writes;
    std::size_t readsFrom;  // the reads name documents d<readsFrom>...
    std::size_t reads;
    CloudCaller caller;
    bool committed;
  };
  // The cap applies to distinct documents, not to operations. If it were 100, the third case would
  // write d0 to d49 and read d50 to d100, naming 101 and failing, while the fourth would make 200
  // operations on the same 100 names and pass. The server's own caller is not held to the cap.
  const std::vector<Case> cases{
      {"as many writes as the cap", kCap, 0, 0, member, true},
      {"one write more", kCap + 1, 0, 0, member, false},
      {"writes and reads of other documents past the cap together", kCap / 2, kCap / 2, kCap / 2 + 1, member, false},
      {"each document of the cap both read and written", kCap, 0, kCap, member, true},
      {"the server's own work past the cap", kCap + 100, 0, 0, CloudCaller::server(), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    // A collection per case keeps storedIn from counting another case's documents, and it stays
    // under the member's own user path.
    const std::string collection = "users/u1/c" + std::to_string(i);
    const auto [code, message] = failureOf(*documents, writesTo(collection, c.writes), readsOf(collection, c.readsFrom, c.reads), c.caller);
    if (c.committed) {
      EXPECT_EQ(code, "") << message;
      EXPECT_EQ(storedIn(collection), static_cast<std::int64_t>(c.writes));
    } else {
      EXPECT_EQ(code, cloud::cloud_code::invalidArgument);
      // The refusal has to state the cap itself, so the caller can tell how far to split the
      // commit.
      EXPECT_NE(message.find(std::to_string(kCap)), std::string::npos) << message;
      // A refusal is all or nothing: the first kCap writes must not be stored either.
      EXPECT_EQ(storedIn(collection), 0);
    }
  }
}

TEST_F(CloudServerCommitLimitsTest, ACommitPastTheCapIsRefusedWithoutTheDatabase) {
  // A pool whose database cannot be reached: a commit that asked it for anything would fail "unavailable".
  QTemporaryDir nowhere;
  ASSERT_TRUE(nowhere.isValid());
  // libpq reads a host that starts with a slash as a directory of Unix sockets; this one is empty,
  // so connecting fails.
  pg::PgPool unreachable("host=" + nowhere.path().toStdString() + " dbname=none connect_timeout=5", 1);
  PgCloudDocuments cut(unreachable);
  const auto member = CloudCaller::member("u1");
  // Getting invalidArgument here shows that the cap is checked before a connection is needed.
  EXPECT_EQ(failureOf(cut, writesTo("users/u1/s", kCap + 1), {}, member).first, cloud::cloud_code::invalidArgument);
  // The counterpart: one write is within the cap, goes on to the pool and fails as unavailable,
  // which proves that the pool really is unreachable.
  const auto [code, message] = failureOf(cut, writesTo("users/u1/s", 1), {}, member);
  EXPECT_EQ(code, cloud::cloud_code::unavailable);
  // libpq's own account of the failed connection (the socket's path) stays on the server.
  EXPECT_EQ(message.find(nowhere.path().toStdString()), std::string::npos) << message;
  EXPECT_EQ(message.find("connect"), std::string::npos) << message;
}

TEST_F(CloudServerCommitLimitsTest, AnUnexpectedDatabaseFailureReachesTheMemberAsAFixedTextAndTheLogInFull) {
  // Has to be in place before the commit, since the record it must catch is written while the
  // commit fails.
  quorvane::testing::ScopedAppLogging logging;
  // A rule of the database the server does not expect, whose refusal names the table and the member's values.
  connection->exec("ALTER TABLE document_fields ADD CONSTRAINT no_secret CHECK (text IS DISTINCT FROM 'the secret')");
  // The note's value is exactly the text the new constraint forbids, so the failure comes from the
  // database and not from a check made before it.
  const auto [code, message] = failureOf(
      *documents, {CloudWrite::setDocument("users/u1/s/a", {{"note", std::string("the secret")}})}, {}, CloudCaller::member("u1"));
  EXPECT_EQ(code, cloud::cloud_code::internal);
  // An exact match, so neither the constraint's name nor the member's value can slip into the
  // reply.
  EXPECT_EQ(message, "The server could not answer the request.");
  const auto logged = logging.recordsOf("cloud_server", "The database failed a request.");
  // Exactly one record is expected, and the assertion also protects the logged[0] lookups below.
  ASSERT_EQ(logged.size(), 1u);
  const auto state = quorvane::testing::logFieldOf(logged[0], "sqlState");
  ASSERT_TRUE(state.asString());
  // 23514 is the SQLSTATE for a violated check constraint, so the log keeps the precise cause
  // behind the general "internal" code.
  EXPECT_EQ(*state.asString(), "23514");
  const auto detail = quorvane::testing::logFieldOf(logged[0], "error");
  ASSERT_TRUE(detail.asString());
  EXPECT_NE(detail.asString()->find("no_secret"), std::string::npos) << *detail.asString();
  // The constraint sits on document_fields, yet no row may remain in documents: the failed field
  // write takes the whole commit with it.
  EXPECT_EQ(storedIn("users/u1/s"), 0);
}

}  // namespace
}  // namespace quorvane::cloud_server
