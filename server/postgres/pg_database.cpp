#include "server/postgres/pg_database.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <new>

namespace quorvane::pg {

namespace {

std::string errorOf(pg_conn* conn) {
  std::string message = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

}  // namespace

bool PgException::isConnectionFailure() const {
  return sqlState_.empty() || sqlState_.starts_with("08") || sqlState_ == "57P01" || sqlState_ == "57P02" ||
         sqlState_ == "57P03";
}

bool PgException::isContention() const {
  return sqlState_ == "40001" || sqlState_ == "40P01" || sqlState_ == "23505";
}

void PgResult::clear(pg_result* result) {
  if (result != nullptr) PQclear(result);
}

int PgResult::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool PgResult::isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }

std::size_t PgResult::length(int row, int column) const {
  return static_cast<std::size_t>(PQgetlength(result_.get(), row, column));
}

std::string PgResult::text(int row, int column) const {
  return std::string(PQgetvalue(result_.get(), row, column), static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::int64_t PgResult::int64(int row, int column) const {
  const char* value = PQgetvalue(result_.get(), row, column);
  const auto length = static_cast<std::size_t>(PQgetlength(result_.get(), row, column));
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value, value + length, number);
  if (error != std::errc() || end != value + length) throw PgException("XX000", "Not an integer column.");
  return number;
}

std::int64_t PgResult::affected() const {
  const char* count = PQcmdTuples(result_.get());
  std::int64_t number = 0;
  std::from_chars(count, count + std::char_traits<char>::length(count), number);
  return number;
}

std::string PgResult::commandTag() const { return result_ ? PQcmdStatus(result_.get()) : ""; }

PgConnection::PgConnection(const std::string& conninfo) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
    const auto message = errorOf(conn_);
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    throw PgException("", "Could not connect to the database: " + message);
  }
  // Notices (such as "relation already exists, skipping") are not ours to print.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

bool PgConnection::healthy() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

bool PgConnection::stillOpen() {
  if (!healthy() || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
  // The server sends an idle connection of ours nothing (it LISTENs to nothing) unless it is ending it: its last
  // error, then the end of the stream. Anything to read, or a hang-up, means the connection is gone.
  pollfd socket{PQsocket(conn_), POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

namespace {
// Whether libpq found no memory for a statement or its rows, the connection still usable: no result at all on a
// connection still up, or libpq's own failure (no SQLSTATE) that says so.
bool outOfMemory(pg_conn* conn, PGresult* raw) {
  if (raw == nullptr) return conn != nullptr && PQstatus(conn) == CONNECTION_OK;
  return PQresultErrorField(raw, PG_DIAG_SQLSTATE) == nullptr &&
         std::string_view(PQresultErrorMessage(raw)).starts_with("out of memory");
}

PgResult checked(pg_conn* conn, PGresult* raw) {
  PgResult result(raw);
  const auto status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  // As any allocation of the caller's that fails: what it was reading ends, its caller's handler of a failed
  // allocation says why, and the connection goes back to the pool.
  if (outOfMemory(conn, raw)) throw std::bad_alloc();
  const char* state = raw != nullptr ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
  const std::string message = raw != nullptr && PQresultErrorMessage(raw)[0] != '\0' ? PQresultErrorMessage(raw) : errorOf(conn);
  throw PgException(state != nullptr ? state : "", message);
}
}  // namespace

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    // Named before it is prepared, and never by a name used before: a statement prepared and then not kept (its
    // entry found no memory) would otherwise hold the name the next statement takes, which fails then, every one.
    found = prepared_.emplace(sql, "s" + std::to_string(statements_++)).first;
    try {
      checked(conn_, PQprepare(conn_, found->second.c_str(), sql.c_str(), 0, nullptr));
    } catch (...) {
      prepared_.erase(found);
      throw;
    }
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  return checked(conn_, PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(values.size()), values.data(),
                                       nullptr, nullptr, 0));
}

PgResult PgConnection::execPlannedFor(const std::string& sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  return checked(conn_, PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0));
}

PgResult PgConnection::script(const std::string& sql) { return checked(conn_, PQexec(conn_, sql.c_str())); }

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) { connection_.script("BEGIN"); }

PgTransaction::~PgTransaction() {
  if (!open_ || !connection_.healthy()) return;
  // Run while what failed in the transaction unwinds, often a failed allocation: nothing may leave a destructor
  // then, or the process ends.
  try {
    connection_.script("ROLLBACK");
  } catch (...) {
    // The connection is gone, or the rollback found no memory: the connection is not given back to the pool in
    // a transaction (PgPool::giveBack), and the server rolls back once it is closed.
  }
}

void PgTransaction::commit() {
  open_ = false;
  // COMMIT of a transaction a failed statement aborted succeeds as a command, and answers ROLLBACK.
  const auto tag = connection_.script("COMMIT").commandTag();
  if (tag != "COMMIT") throw PgException("40000", "The transaction was rolled back instead of committed.");
}

PgPool::PgPool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)), size_(size == 0 ? 1 : size) {
  // Giving a connection back never allocates: it is done by a lease's destructor, often while a failed allocation
  // unwinds.
  idle_.reserve(size_);
}

PgPool::~PgPool() = default;

PgPool::Lease PgPool::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || lent_ < size_; });
  ++lent_;
  while (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    if (connection->stillOpen()) return Lease(*this, std::move(connection));
    // Closed by the server while idle (a restart drops them all): the next one is looked at, or a new one made.
  }
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConnection>(conninfo_));
  } catch (...) {
    lock.lock();
    --lent_;
    freed_.notify_one();
    throw;
  }
}

void PgPool::giveBack(std::unique_ptr<PgConnection> connection) {
  std::lock_guard lock(mutex_);
  --lent_;
  // A connection in a failed state is dropped; the next lease makes a new one.
  if (connection && connection->healthy() && PQtransactionStatus(connection->raw()) == PQTRANS_IDLE) {
    idle_.push_back(std::move(connection));
  }
  freed_.notify_one();
}

PgPool::Lease::~Lease() {
  if (pool_ != nullptr && connection_) pool_->giveBack(std::move(connection_));
}

}  // namespace quorvane::pg
