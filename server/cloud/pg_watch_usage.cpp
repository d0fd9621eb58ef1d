/*
 * Counts the sockets and watches each member has open in this process and mirrors the counts to
 * the database, where other servers add them to their own. `own_` holds the counts and decides
 * what is written; `unwritten_` names members whose row may lag behind it. Admission sums the live
 * servers' rows under a per-member lock, while release and heartbeat only write. A database error
 * drops the connection, and the next call that needs one opens another.
 */
#include "server/cloud/pg_watch_usage.h"

#include "core/features/cloud/data/hs256_jwt.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud_server {

namespace {

const AppLogger& usageLog() { return AppLog::of("cloud_server.watches"); }

// The cutoff is worked out by the database's clock, so differences between the servers' own clocks
// do not matter.
const std::string kAlive = "now() - make_interval(secs => " + std::to_string(PgWatchUsage::kForgetSeconds) + ")";

}  // namespace

PgWatchUsage::PgWatchUsage(std::string conninfo)
    : conninfo_(std::move(conninfo)), server_(cloud::lowerHex(cloud::secureRandomBytes(16))) {}

PgWatchUsage::~PgWatchUsage() {
  try {
    // Only a connection that is already open is used, so shutting down never waits to connect
    // again.
    if (connection_ && connection_->stillOpen()) connection_->exec("DELETE FROM watch_servers WHERE id = $1", {server_});
  } catch (const pg::PgException&) {
    // Other servers forget this one's shares once it has been silent long enough.
  }
}

pg::PgConnection& PgWatchUsage::connection() {
  if (!connection_ || !connection_->stillOpen()) {
    connection_.reset();
    connection_ = std::make_unique<pg::PgConnection>(conninfo_);
  }
  return *connection_;
}

bool PgWatchUsage::touch(pg::PgConnection& connection) {
  // In PostgreSQL a freshly inserted row has xmax 0, while one updated through the conflict branch
  // does not, so "t" means that the row was missing.
  const auto rows = connection.exec(
      "INSERT INTO watch_servers(id) VALUES ($1) ON CONFLICT (id) DO UPDATE SET seen_at = now() RETURNING xmax = 0",
      {server_});
  return rows.text(0, 0) == "t";
}

// Writes the absolute counts, not a difference, so repeating a write is harmless. The mark goes
// only after the statement succeeded; a throw leaves the member marked.
void PgWatchUsage::write(pg::PgConnection& connection, const std::string& uid) {
  const auto found = own_.find(uid);
  if (found == own_.end()) {
    connection.exec("DELETE FROM watch_usage WHERE uid = $1 AND server = $2", {uid, server_});
  } else {
    connection.exec(
        "INSERT INTO watch_usage(uid, server, sockets, watches) VALUES ($1, $2, $3, $4) ON CONFLICT (uid, server) "
        "DO UPDATE SET sockets = excluded.sockets, watches = excluded.watches",
        {uid, server_, std::to_string(found->second.sockets), std::to_string(found->second.watches)});
  }
  unwritten_.erase(uid);
}

void PgWatchUsage::writeAll(pg::PgConnection& connection) {
  for (const auto& [uid, counts] : own_) unwritten_.insert(uid);
  // A copy, because write() erases from `unwritten_` during the loop.
  const auto pending = unwritten_;
  for (const auto& uid : pending) write(connection, uid);
}

bool PgWatchUsage::admit(const std::string& uid, Kind kind, int cap) {
  auto& mine = own_[uid];
  auto& held = kind == Kind::socket ? mine.sockets : mine.watches;
  bool fits = held + 1 <= cap;
  bool counted = false;
  if (fits) {
    try {
      auto& db = connection();
      pg::PgTransaction transaction(db);
      // One member's admissions take turns across servers, so two cannot both take the last place.
      db.exec("SELECT pg_advisory_xact_lock(hashtext('quorvane.watch_usage'), hashtext($1))", {uid});
      const bool forgotten = touch(db);
      const auto rows = db.exec(
          "SELECT coalesce(sum(u.sockets), 0), coalesce(sum(u.watches), 0) FROM watch_usage u JOIN watch_servers s "
          "ON s.id = u.server WHERE u.uid = $1 AND u.server <> $2 AND s.seen_at > " + kAlive,
          {uid, server_});
      // With a cap of 64 and 40 sockets on other servers, a member holding 23 here gets one more
      // (40 + 23 + 1 = 64); one holding 24 is refused.
      fits = rows.int64(0, kind == Kind::socket ? 0 : 1) + held + 1 <= cap;
      if (fits) {
        // Raised before the write, which reads the count from `own_`.
        held += 1;
        counted = true;
        unwritten_.insert(uid);
        if (forgotten) {
          writeAll(db);
        } else {
          write(db, uid);
        }
      }
      transaction.commit();
    } catch (const pg::PgException& error) {
      // Without the database only this process's share is known: it alone decides until the next heartbeat
      // writes it.
      usageLog().debug("A member's watch count could not be read.", {{"sqlState", error.sqlState()}});
      connection_.reset();
      // The failure may have come after the count was raised, at the write or the commit;
      // `counted` keeps the place from being counted twice.
      if (!counted) held += 1;
      fits = true;
      unwritten_.insert(uid);
    }
  }
  // A refusal may leave the empty entry that the lookup above created.
  if (mine.sockets == 0 && mine.watches == 0) own_.erase(uid);
  return fits;
}

void PgWatchUsage::release(const std::string& uid, Kind kind, int count) {
  const auto found = own_.find(uid);
  if (found == own_.end() || count <= 0) return;
  auto& held = kind == Kind::socket ? found->second.sockets : found->second.watches;
  held = std::max(0, held - count);
  if (found->second.sockets == 0 && found->second.watches == 0) own_.erase(found);
  // Marked before the write is tried, so that a failure leaves it to the heartbeat. A member with
  // nothing left is gone from `own_` by now, which makes write() delete the row.
  unwritten_.insert(uid);
  try {
    write(connection(), uid);
  } catch (const pg::PgException& error) {
    usageLog().debug("A member's watch count waits for the next heartbeat.", {{"sqlState", error.sqlState()}});
    connection_.reset();
  }
}

void PgWatchUsage::heartbeat() {
  try {
    auto& db = connection();
    if (touch(db)) {
      writeAll(db);
    } else {
      const auto pending = unwritten_;
      for (const auto& uid : pending) write(db, uid);
    }
    // This process's own row was refreshed just above, so it is not among those removed.
    db.exec("DELETE FROM watch_servers WHERE seen_at <= " + kAlive);
  } catch (const pg::PgException& error) {
    usageLog().debug("The watch counts could not be refreshed.", {{"sqlState", error.sqlState()}});
    connection_.reset();
  }
}

}  // namespace quorvane::cloud_server
