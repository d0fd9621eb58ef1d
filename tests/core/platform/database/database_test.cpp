/*
 * Runs the SQLite wrapper against a real file in a temporary folder that each test gets for
 * itself. Values are bound, stored and read back by name or index, and failures are judged by the
 * code and text of SqliteException. Transactions and cached statements are tested for what leaving
 * a scope does to them: a transaction without commit rolls back, and a cached statement becomes
 * usable again.
 */
#include "core/platform/database/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/transaction.h"
#include "tests/support/temp_home.h"

namespace quorvane::db {
namespace {

using testing::TempHome;

class DatabaseTest : public ::testing::Test {
 protected:
  TempHome home;
  // Built from home, so it has to stay declared after it.
  std::filesystem::path file = home.path() / "test.db";
};

TEST_F(DatabaseTest, BindsAndReadsEveryValueKindByIndexAndName) {
  Database db(file);
  // Columns without a type convert nothing, so values keep the storage class they were bound with.
  db.executeScript("CREATE TABLE t (n, i, r, s, b, flag)");
  // The explicit length keeps the bytes behind the embedded NUL, where a plain C string would end.
  const std::string text = std::string("caf\xC3\xA9 with a \0 inside", 20);
  // The integer is -(2^53 + 1), which a double cannot hold, so a detour through floating point
  // would show.
  db.run("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
         {SqlNull{}, std::int64_t{-9'007'199'254'740'993}, 0.1, text, SqlBlob{0, 1, 255}, true});

  auto statement = db.prepare("SELECT n, i, r, s, b, flag FROM t");
  ASSERT_TRUE(statement.step());
  EXPECT_TRUE(statement.isNull("n"));
  EXPECT_EQ(statement.int64("i"), -9'007'199'254'740'993);
  EXPECT_DOUBLE_EQ(statement.real("r"), 0.1);
  EXPECT_EQ(statement.text("s"), text);
  EXPECT_EQ(statement.value("b"), SqlValue(SqlBlob{0, 1, 255}));
  // SQLite has no boolean storage class; true comes back as the integer 1.
  EXPECT_EQ(statement.value("flag"), SqlValue(std::int64_t{1}));
  EXPECT_EQ(statement.optionalInt64("n"), std::nullopt);
  EXPECT_EQ(statement.optionalText("s"), text);
  EXPECT_EQ(statement.columnIndex("missing"), -1);
  EXPECT_THROW(statement.int64("missing"), std::logic_error);
  EXPECT_FALSE(statement.step());
}

TEST_F(DatabaseTest, RunYieldsTheChangedRowCount) {
  Database db(file);
  db.executeScript("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
  for (int i = 0; i < 5; ++i) db.run("INSERT INTO t (v) VALUES (?)", {std::string(i % 2 ? "odd" : "even")});
  // i = 0, 2 and 4 stored "even", hence three rows.
  EXPECT_EQ(db.run("UPDATE t SET v = 'x' WHERE v = ?", {std::string("even")}), 3);
  EXPECT_EQ(db.changes(), 3);
  EXPECT_EQ(db.run("DELETE FROM t WHERE v = ?", {std::string("none")}), 0);
}

TEST_F(DatabaseTest, ConstraintFailuresCarryExtendedCodesAndAClassifiableText) {
  Database db(file);
  db.executeScript(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE parent (id TEXT NOT NULL PRIMARY KEY, flag INTEGER NOT NULL CHECK (flag IN (0, 1)),"
      " code TEXT UNIQUE);"
      "CREATE TABLE child (parent_id TEXT NOT NULL REFERENCES parent (id));"
      "INSERT INTO parent VALUES ('a', 0, 'c');");
  struct Case {
    const char* sql;
    int code;
  };
  // Each case breaks one constraint against the parent row ('a', 0, 'c'). Failing inserts add
  // nothing, so the cases do not affect one another.
  const Case cases[] = {
      {"INSERT INTO parent VALUES ('a', 0, 'd')", SQLITE_CONSTRAINT_PRIMARYKEY},
      {"INSERT INTO parent VALUES ('b', 0, 'c')", SQLITE_CONSTRAINT_UNIQUE},
      {"INSERT INTO parent VALUES ('b', 2, 'd')", SQLITE_CONSTRAINT_CHECK},
      {"INSERT INTO parent VALUES ('b', NULL, 'd')", SQLITE_CONSTRAINT_NOTNULL},
      {"INSERT INTO child VALUES ('zzz')", SQLITE_CONSTRAINT_FOREIGNKEY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      db.run(c.sql);
      FAIL() << "no error";
    } catch (const SqliteException& e) {
      EXPECT_EQ(e.code(), c.code);
      // The primary code is the low byte of the extended one: for a primary key, 1555 & 0xff = 19.
      EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
      EXPECT_EQ(std::string(e.what()).rfind("SqliteException(" + std::to_string(c.code) + "): ", 0), 0u) << e.what();
    }
  }
}

TEST_F(DatabaseTest, AFileThatIsNotADatabaseFailsAtTheFirstRead) {
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(4096, 'x');
  }
  // Opening does not read the header yet, so the constructor stands outside the try block and the
  // first query reports the error.
  Database db(file);
  try {
    db.userVersion();
    FAIL() << "no error";
  } catch (const SqliteException& e) {
    EXPECT_EQ(e.code(), SQLITE_NOTADB);
    EXPECT_EQ(std::string(e.what()).rfind("SqliteException(26): file is not a database", 0), 0u) << e.what();
  }
}

TEST_F(DatabaseTest, OpeningInAMissingFolderFailsWithCantOpen) {
  try {
    // SQLite creates a missing file, but not a missing folder.
    Database db(home.path() / "missing" / "x.db");
    FAIL() << "no error";
  } catch (const SqliteException& e) {
    EXPECT_EQ(e.primaryCode(), SQLITE_CANTOPEN);
  }
}

TEST_F(DatabaseTest, ATransactionLeftWithoutCommitRollsBackWhole) {
  Database db(file);
  db.executeScript("CREATE TABLE t (k TEXT PRIMARY KEY)");
  try {
    // The duplicate insert throws past commit, and unwinding destroys the transaction before the
    // handler runs. That is where the rollback happens, and it takes the two successful inserts
    // with it.
    Transaction transaction(db);
    db.run("INSERT INTO t VALUES ('a')");
    db.run("INSERT INTO t VALUES ('b')");
    db.run("INSERT INTO t VALUES ('a')");  // fails: duplicate key
    transaction.commit();
  } catch (const SqliteException&) {
  }
  EXPECT_FALSE(db.inTransaction());
  auto count = db.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int64(0), 0);

  {
    Transaction transaction(db);
    db.run("INSERT INTO t VALUES ('c')");
    transaction.commit();
  }
  auto after = db.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(after.step());
  EXPECT_EQ(after.int64(0), 1);
}

TEST_F(DatabaseTest, CachedStatementsCanBeNestedAndReused) {
  Database db(file);
  db.executeScript("CREATE TABLE t (k INTEGER); INSERT INTO t VALUES (1), (2);");
  const std::string sql = "SELECT k FROM t WHERE k >= ? ORDER BY k";
  std::vector<std::int64_t> pairs;
  {
    auto outer = db.cached(sql);
    outer->bindAll({std::int64_t{1}});
    while (outer->step()) {
      auto inner = db.cached(sql);  // same text while the outer one is in use
      inner->bindAll({outer->int64(0)});
      while (inner->step()) pairs.push_back(outer->int64(0) * 10 + inner->int64(0));
    }
  }
  // Outer 1 pairs with inner 1 and 2, outer 2 with inner 2 alone. If both handles shared one
  // statement, binding the inner one would disturb the outer loop.
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 22}));
  // Both handles are given back by now; a reused statement must not keep its old position or
  // binding.
  auto again = db.cached(sql);
  again->bindAll({std::int64_t{2}});
  ASSERT_TRUE(again->step());
  EXPECT_EQ(again->int64(0), 2);
}

TEST_F(DatabaseTest, ABindCountMismatchFailsBeforeRunning) {
  Database db(file);
  db.executeScript("CREATE TABLE t (a, b)");
  // SQLite itself treats an unbound parameter as NULL and would insert (1, NULL), so the count has
  // to be compared before the statement runs.
  EXPECT_THROW(db.run("INSERT INTO t VALUES (?, ?)", {std::int64_t{1}}), SqliteException);
  auto count = db.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int64(0), 0);
}

}  // namespace
}  // namespace quorvane::db
