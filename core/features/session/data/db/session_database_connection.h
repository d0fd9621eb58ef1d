#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/data/db/session_database_execution_timer.h"
#include "core/platform/database/database.h"
#include "core/platform/database/table.h"

namespace quorvane::session {

// The session database's connection as code running on its worker sees it: the
// body of a transaction, the open sequence and every single statement get one.
// Each statement is timed; table writes pass the declared write check first.
// Values are always bound, never spliced into the SQL text.
class SessionDatabaseConnection {
 public:
  SessionDatabaseConnection(db::Database& db, const SessionDatabaseExecutionTimer& timer, bool inTransaction)
      : db_(db), timer_(timer), inTransaction_(inTransaction) {}

  template <typename T>
  std::vector<T> select(std::string_view sql, const std::vector<db::SqlValue>& args,
                        const std::function<T(const db::Statement&)>& readRow) {
    return query<T>("select", sql, args, readRow);
  }

  // A statement of kind `op` that yields rows, such as a pragma that reports its value.
  template <typename T>
  std::vector<T> query(std::string_view op, std::string_view sql, const std::vector<db::SqlValue>& args,
                       const std::function<T(const db::Statement&)>& readRow) {
    return timer_.timeStatement(op, sql, static_cast<int>(args.size()), inTransaction_, [&] {
      auto statement = db_.cached(std::string(sql));
      statement->bindAll(args);
      std::vector<T> rows;
      while (statement->step()) rows.push_back(readRow(*statement));
      return rows;
    });
  }

  // The rows of Row's table; `rest` is a WHERE/ORDER BY written in code with ? placeholders.
  template <typename Row>
  std::vector<Row> selectRows(std::string_view rest = {}, const std::vector<db::SqlValue>& args = {}) {
    const auto& table = Row::table();
    const std::string sql = table.selectSql(rest);
    return timer_.timeStatement("select", sql, static_cast<int>(args.size()), inTransaction_, [&] {
      auto statement = db_.cached(sql);
      statement->bindAll(args);
      std::vector<Row> rows;
      if (!statement->step()) return rows;
      const typename db::Table<Row>::Reader reader(table, *statement);
      do {
        rows.push_back(reader.read(*statement));
      } while (statement->step());
      return rows;
    });
  }

  // Runs one statement of kind `op` ("insert", "update", "delete", "custom") and yields the rows changed.
  std::int64_t execute(std::string_view op, std::string_view sql, const std::vector<db::SqlValue>& args = {}) {
    return timer_.timeStatement(op, sql, static_cast<int>(args.size()), inTransaction_,
                                [&] { return db_.run(sql, args); });
  }

  template <typename Row>
  std::int64_t insert(const db::Companion<Row>& values, db::InsertMode mode = db::InsertMode::Plain) {
    const db::SqlCommand command = Row::table().insertCommand(values, mode);
    return execute("insert", command.sql, command.args);
  }

  template <typename Row>
  std::int64_t update(const db::Companion<Row>& values, std::string_view where = {},
                      std::vector<db::SqlValue> whereArgs = {}) {
    const db::SqlCommand command = Row::table().updateCommand(values, where, std::move(whereArgs));
    return execute("update", command.sql, command.args);
  }

  template <typename Row>
  std::int64_t deleteWhere(std::string_view where = {}, const std::vector<db::SqlValue>& args = {}) {
    std::string sql = "DELETE FROM " + db::quoteIdentifier(Row::table().name());
    if (!where.empty()) sql += " WHERE " + std::string(where);
    return execute("delete", sql, args);
  }

  bool inTransaction() const { return inTransaction_; }
  const SessionDatabaseExecutionTimer& timer() const { return timer_; }
  // The bare connection, for what the statement helpers do not cover. Statements
  // run on it directly are not timed.
  db::Database& database() { return db_; }

 private:
  db::Database& db_;
  const SessionDatabaseExecutionTimer& timer_;
  bool inTransaction_;
};

}  // namespace quorvane::session
