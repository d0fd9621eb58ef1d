#pragma once

// A small RAII layer over libpq: a connection with its statements prepared once, a result, a transaction and a
// pool of connections for worker threads. Every statement takes its values as bound parameters (text form).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quorvane::pg {

// A failure of the database: its SQLSTATE ("" for a connection that could not be made or was lost).
class PgException : public std::runtime_error {
 public:
  PgException(std::string sqlState, const std::string& message)
      : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
  const std::string& sqlState() const { return sqlState_; }
  // Lost or refused connections, and a server shutting down.
  bool isConnectionFailure() const;
  // Serialization failures, deadlocks and unique violations: a concurrent writer won.
  bool isContention() const;

 private:
  std::string sqlState_;
};

using PgParam = std::optional<std::string>;  // none: SQL NULL

class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result) : result_(result, &clear) {}

  int rows() const;
  bool isNull(int row, int column) const;
  std::string text(int row, int column) const;
  // The bytes of a value as text, without copying it.
  std::size_t length(int row, int column) const;
  std::int64_t int64(int row, int column) const;
  // The number of rows a command touched.
  std::int64_t affected() const;
  // The command's tag as the server answered it ("COMMIT", "ROLLBACK", "INSERT 0 1", ...).
  std::string commandTag() const;

 private:
  static void clear(pg_result* result);
  std::unique_ptr<pg_result, void (*)(pg_result*)> result_{nullptr, &clear};
};

class PgConnection {
 public:
  // Throws PgException when the database cannot be reached.
  explicit PgConnection(const std::string& conninfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement (prepared on its first use by this connection) with bound parameters.
  PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
  // Runs one statement planned for these very values, never from a plan kept for any values: for reads whose
  // best plan hangs on them (a LIMIT that an index can serve).
  PgResult execPlannedFor(const std::string& sql, const std::vector<PgParam>& params);
  // Runs SQL text without parameters (several statements allowed): schema set-up only.
  PgResult script(const std::string& sql);
  bool healthy() const;
  // Whether an idle connection can still be used, without waiting: one the server closed meanwhile (a restart, a
  // terminated backend) shows as lost before a statement is sent on it. Only for connections that LISTEN to nothing.
  bool stillOpen();
  pg_conn* raw() const { return conn_; }

 private:
  pg_conn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;  // SQL -> statement name
  std::size_t statements_ = 0;                   // statements named so far
};

// BEGIN on construction, ROLLBACK unless committed. `commit` returns only once the server answered that it
// committed: a transaction the server rolled back instead (a failed statement whose error was swallowed) throws.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& connection);
  ~PgTransaction();
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  void commit();

 private:
  PgConnection& connection_;
  bool open_ = true;
};

// Connections for the worker threads: made on first need, up to `size`; a lost connection is replaced, and an
// idle one the server closed meanwhile is dropped when it would be lent.
class PgPool {
 public:
  PgPool(std::string conninfo, std::size_t size);
  ~PgPool();

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> connection) : pool_(&pool), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    ~Lease();
    PgConnection& operator*() const { return *connection_; }
    PgConnection* operator->() const { return connection_.get(); }

   private:
    PgPool* pool_;
    std::unique_ptr<PgConnection> connection_;
  };

  // Waits for a free connection when all `size` are in use.
  Lease acquire();

 private:
  void giveBack(std::unique_ptr<PgConnection> connection);

  std::string conninfo_;
  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  std::size_t lent_ = 0;
};

}  // namespace quorvane::pg
