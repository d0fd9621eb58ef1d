#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// This server process's share of each member's open watch sockets and watches, kept in the database's
// `watch_usage` beside every other server's, so that a member's caps hold across all servers of one database
// as they would on one. Each process is a row of `watch_servers` it refreshes (`heartbeat`); the shares of a
// process not heard from for `kForgetSeconds` (one that was killed) no longer count and are removed. What this
// process holds is known here; a write the database missed is written again at the next heartbeat. Without the
// database, this process's own share decides alone. One thread; never throws.
class PgWatchUsage {
 public:
  enum class Kind { socket, watch };
  static constexpr int kForgetSeconds = 60;
  static constexpr int kHeartbeatMs = 10'000;

  explicit PgWatchUsage(std::string conninfo);
  // Forgets this process's shares in the database.
  ~PgWatchUsage();
  PgWatchUsage(const PgWatchUsage&) = delete;
  PgWatchUsage& operator=(const PgWatchUsage&) = delete;

  // Whether one more of `kind` for the member keeps every server's sum within `cap`; when it does, it is counted.
  bool admit(const std::string& uid, Kind kind, int cap);
  // `count` of `kind` for the member ended here.
  void release(const std::string& uid, Kind kind, int count);
  // Tells the database this process is alive, writes again what it missed and removes the shares of processes
  // gone silent.
  void heartbeat();

 private:
  struct Counts {
    int sockets = 0;
    int watches = 0;
  };
  pg::PgConnection& connection();
  // Marks this process alive; true when its row had gone (its shares with it), so they are written again.
  bool touch(pg::PgConnection& connection);
  void write(pg::PgConnection& connection, const std::string& uid);
  void writeAll(pg::PgConnection& connection);

  std::string conninfo_;
  std::string server_;
  std::unique_ptr<pg::PgConnection> connection_;
  std::map<std::string, Counts> own_;
  std::set<std::string> unwritten_;  // members whose share the database may not hold as it is here
};

}  // namespace quorvane::cloud_server
