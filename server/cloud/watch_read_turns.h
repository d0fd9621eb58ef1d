#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::cloud_server {

// What the watches of one server hold, by member uid and in all, against the member's budget and the server's.
// The server's last part (PgCloudWatches::kReservedPart) is kept for members holding little.
class WatchBudgets {
 public:
  WatchBudgets(std::uint64_t perMember, std::uint64_t inAll) : perMember_(perMember), inAll_(inAll) {}

  // What the member's watches may still take, a new one or the growth of one open: within the member's budget, and
  // of the server's budget all but its last part, which is kept for members holding little. A member may take from
  // that part only up to a small floor of its own, so members holding much are refused first and every member's
  // small watches are answered however full the server is.
  std::uint64_t allowanceOf(const std::string& uid) const;

  void charge(const std::string& uid, std::uint64_t bytes);
  void discharge(const std::string& uid, std::uint64_t bytes);

  std::uint64_t held() const { return held_; }
  const std::map<std::string, std::uint64_t>& heldByMember() const { return heldOf_; }
  void clear();

 private:
  std::uint64_t heldOf(const std::string& uid) const;

  std::uint64_t perMember_;
  std::uint64_t inAll_;
  std::map<std::string, std::uint64_t> heldOf_;
  std::uint64_t held_ = 0;
};

// A frame given its turn on a worker: its member, socket and serial.
struct WatchTurn {
  std::string uid;
  std::uint64_t socketId = 0;
  std::uint64_t serial = 0;
};

// Whose watch frame goes to a worker next. A member holds at most `readsPerMember` workers with its frames and
// all members together `readsAtOnce`; members take turns a frame at a time, from the one after the member served
// last. Also counts the bytes of each member's frames waiting or on workers.
class WatchTurns {
 public:
  WatchTurns(int readsAtOnce, int readsPerMember) : readsAtOnce_(readsAtOnce), readsPerMember_(readsPerMember) {}

  // Bytes of the member's frames waiting for a worker or on one.
  std::uint64_t bytesOf(const std::string& uid) const;
  // A frame of the member waits for its turn.
  void add(const std::string& uid, std::uint64_t socketId, std::uint64_t serial, std::uint64_t bytes);
  // The next frame to hand to a worker, none when every worker frames may take is taken or nothing waits. Frames
  // `waiting` says are no longer there (their socket closed) are passed over and forgotten.
  std::optional<WatchTurn> next(const std::function<bool(const WatchTurn&)>& waiting);
  // The frame `next` gave is on a worker.
  void started(const WatchTurn& turn);
  // A frame of `bytes` the member had on a worker is done with.
  void ended(const std::string& uid, std::uint64_t bytes);
  // The socket closed: its frames still waiting, of `waitingBytes` together, are dropped.
  void forgetSocket(const std::string& uid, std::uint64_t socketId, std::uint64_t waitingBytes);
  void clear();

 private:
  // A member's frames on workers, and those waiting for a turn (socket, frame serial), oldest first.
  struct Member {
    int running = 0;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> waiting;
    std::uint64_t bytes = 0;
  };

  int readsAtOnce_;
  int readsPerMember_;
  int running_ = 0;
  std::map<std::string, Member> members_;  // by member uid
  std::string lastServed_;                 // the member whose frame went to a worker last
};

}  // namespace quorvane::cloud_server
