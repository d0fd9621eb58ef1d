#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_schema.h"
#include "server/postgres/pg_database.h"
#include "tests/support/postgres_cluster.h"

namespace quorvane::testing {

// A test on a database of its own in the test program's cluster (named for the test and this process, so
// parallel programs never share one), the cloud schema laid; the database is dropped after the test.
class CloudSchemaDatabaseTest : public ::testing::Test {
 protected:
  explicit CloudSchemaDatabaseTest(const std::string& prefix) : database(prefix + std::to_string(::getpid())) {}

  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    auto& cluster = PostgresCluster::shared();
    ASSERT_TRUE(cluster.started()) << cluster.failure();
    cluster.createDatabase(database);
    connection = std::make_unique<pg::PgConnection>(cluster.conninfo(database));
    cloud_server::initCloudSchema(*connection);
  }
  void TearDown() override {
    connection.reset();
    // FORCE: a connection a failed test left open must not keep the database (and the next run's) alive.
    if (PostgresCluster::available()) {
      PostgresCluster::shared().execute("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    }
  }

  const std::string database;
  std::unique_ptr<pg::PgConnection> connection;
};

// The same with the server's documents over a pool of two connections to that database.
class CloudDocumentsDatabaseTest : public CloudSchemaDatabaseTest {
 protected:
  using CloudSchemaDatabaseTest::CloudSchemaDatabaseTest;

  void SetUp() override {
    CloudSchemaDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    pool = std::make_unique<pg::PgPool>(PostgresCluster::shared().conninfo(database), 2);
    documents = std::make_unique<cloud_server::PgCloudDocuments>(*pool);
  }
  void TearDown() override {
    documents.reset();
    pool.reset();
    CloudSchemaDatabaseTest::TearDown();
  }

  std::unique_ptr<pg::PgPool> pool;
  std::unique_ptr<cloud_server::PgCloudDocuments> documents;
};

}  // namespace quorvane::testing
