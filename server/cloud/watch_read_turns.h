#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::cloud_server {

class WatchReadFlight;

// What the watches of one server hold, and what the reads under way have decoded for them, by member uid and in
// all, against the member's budget and the server's; the server's last part (PgCloudWatches::kReservedPart) is
// kept for members holding little. The watch thread charges what watches hold; each read on a worker takes what it
// decodes as it goes (WatchReadFlight), so that reads at once never decode more together than the budgets leave.
class WatchBudgets : public std::enable_shared_from_this<WatchBudgets> {
 public:
  WatchBudgets(std::uint64_t perMember, std::uint64_t inAll) : perMember_(perMember), inAll_(inAll) {}

  // What the member's watches and reads may still take, a new watch or the growth of one open: within the member's
  // budget, and of the server's budget all but its last part, which is kept for members holding little. A member
  // may take from that part only up to a small floor of its own, so members holding much are refused first and
  // every member's small watches are answered however full the server is. Reads under way count as held.
  std::uint64_t allowanceOf(const std::string& uid) const;

  // Charges `bytes` to what the member's watches hold when they fit its allowance (checked and charged at once,
  // while reads take from it); false, charging nothing, otherwise.
  bool chargeWithin(const std::string& uid, std::uint64_t bytes);
  void discharge(const std::string& uid, std::uint64_t bytes);

  // A read for the member's watch: what it decodes is taken from the budgets until it is destroyed. `credit` is what
  // it may hold without taking (what the watch it reads again is charged); past `cap`, when set, it stops.
  std::unique_ptr<WatchReadFlight> flight(const std::string& uid, std::uint64_t credit = 0,
                                          std::optional<std::uint64_t> cap = std::nullopt);

  // What watches hold, in all and by member (reads under way not included).
  struct Held {
    std::uint64_t inAll = 0;
    std::map<std::string, std::uint64_t> byMember;
  };
  Held held() const;
  void clear();

 private:
  friend class WatchReadFlight;
  struct Member {
    std::uint64_t held = 0;
    std::uint64_t inFlight = 0;
  };
  std::uint64_t allowanceLocked(const std::string& uid) const;
  // Takes `bytes` for a read of the member when they fit its allowance.
  bool take(const std::string& uid, std::uint64_t bytes);
  void giveBack(const std::string& uid, std::uint64_t bytes);
  void forgetIdle(std::map<std::string, Member>::iterator member);

  const std::uint64_t perMember_;
  const std::uint64_t inAll_;
  mutable std::mutex mutex_;
  std::map<std::string, Member> members_;
  std::uint64_t held_ = 0;
  std::uint64_t inFlight_ = 0;
};

// One watch's read under way, charged to its member and the server a document at a time as it decodes, and given
// back when destroyed (once what it read is charged as held, or freed). Used by one thread at a time.
class WatchReadFlight {
 public:
  WatchReadFlight(std::shared_ptr<WatchBudgets> budgets, std::string uid, std::uint64_t credit, std::optional<std::uint64_t> cap)
      : budgets_(std::move(budgets)), uid_(std::move(uid)), credit_(credit), cap_(cap) {}
  ~WatchReadFlight() { land(); }
  WatchReadFlight(const WatchReadFlight&) = delete;
  WatchReadFlight& operator=(const WatchReadFlight&) = delete;

  // Whether the read may hold `bytes` in all, taking from the budgets what that is past what it took so far; false,
  // taking nothing, when the member's or the server's allowance has no room for it, or it passes the cap.
  bool covers(std::uint64_t bytes);
  // Whether it could, taking nothing (a document's size known before it is read).
  bool wouldCover(std::uint64_t bytes);
  // What the read may hold without taking more.
  std::uint64_t covered() const { return credit_ + taken_; }
  // The most it may hold in all as the budgets stand now: what it covers and what its member may still take (its
  // cap aside, which cuts the turn rather than bounding what the watch holds).
  std::uint64_t allowed() const { return covered() + budgets_->allowanceOf(uid_); }
  // The most it has taken, past its credit.
  std::uint64_t mostTaken() const { return mostTaken_; }
  // Whether it was stopped by its cap rather than by a budget.
  bool cut() const { return cut_; }
  // Its cap, none when it has none (a read on the worker kept for light frames has one).
  std::optional<std::uint64_t> cap() const { return cap_; }
  // It stops at its cap before it decodes past it.
  void cutAtCap() { cut_ = true; }
  // Gives back what it took: what it read is about to be charged as held, or is freed.
  void land();

 private:
  std::shared_ptr<WatchBudgets> budgets_;
  std::string uid_;
  std::uint64_t credit_;
  std::optional<std::uint64_t> cap_;
  std::uint64_t taken_ = 0;
  std::uint64_t mostTaken_ = 0;
  bool cut_ = false;
};

// A frame given its turn on a worker: its member, socket and serial, and whether it has the worker kept for light
// frames (its read is then cut short past PgCloudWatches::kLightReadBytes).
struct WatchTurn {
  std::string uid;
  std::uint64_t socketId = 0;
  std::uint64_t serial = 0;
  bool light = false;
};

// Whose watch frame goes to a worker next. A member holds at most `readsPerMember` workers with its frames and
// all members together `readsAtOnce`; members take turns a frame at a time, from the one after the member served
// last. Of those workers one is kept for light frames (when there are two or more): the frames of members not
// known for heavy ones, each read cut short once it decodes past PgCloudWatches::kLightReadBytes (or is about to
// decode rows stored past it) and then given an ordinary turn. Members known for light frames take it first, then
// members with no frame on a worker. So a member's small watch never waits behind others' heavy reads, which take
// seconds each: at most behind the cut of one. A member is known for heavy frames from its first frame past
// PgCloudWatches::kLightFrameBytes of text or past kLightReadBytes decoded, and known for light ones from its
// first frame that decoded no more; each lasts PgCloudWatches::kMemberMarkMs after the member's last frame of
// that kind (by the installed Clock), heavy winning while both last, so that heavy frames sent one at a time try
// the kept worker once. Also counts the bytes of each member's frames waiting or on workers.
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
  // A frame of `bytes` the member had on a worker is done with; `heavy` when its read decoded past
  // kLightReadBytes.
  void ended(const WatchTurn& turn, std::uint64_t bytes, bool heavy);
  // A light turn's read was cut short: the frame waits again, first of its member's, for an ordinary turn.
  void cut(const WatchTurn& turn);
  // The socket closed: its frames still waiting, of `waitingBytes` together, are dropped.
  void forgetSocket(const std::string& uid, std::uint64_t socketId, std::uint64_t waitingBytes);
  void clear();

 private:
  struct Waiting {
    std::uint64_t socketId = 0;
    std::uint64_t serial = 0;
    bool heavy = false;  // never given the light turn
  };
  // A member's frames on workers, and those waiting for a turn, oldest first.
  struct Member {
    int running = 0;
    std::deque<Waiting> waiting;
    std::uint64_t bytes = 0;
    // Until when (Clock micros) the member is known for heavy frames, and for light ones.
    std::int64_t heavyUntil = 0;
    std::int64_t lightUntil = 0;
  };
  enum class Order { lightFirst, idleFirst, any };

  // Whether one worker is kept for light frames.
  bool keepsLight() const { return readsAtOnce_ >= 2; }
  // The member's first frame still waiting, for the light turn or an ordinary one, none when it has none that may
  // take it.
  std::optional<WatchTurn> frameOf(const std::string& uid, Member& member, bool light,
                                   const std::function<bool(const WatchTurn&)>& waiting);
  // The first member in turn with a frame for that turn; for the light turn members known for light frames first,
  // then members with no frame on a worker.
  std::optional<WatchTurn> pick(bool light, const std::function<bool(const WatchTurn&)>& waiting);
  bool heavy(const Member& member) const { return member.heavyUntil > now_; }
  bool knownLight(const Member& member) const { return !heavy(member) && member.lightUntil > now_; }
  // Whether the member's entry may go: nothing of it waits or runs, and nothing is known of it any more.
  bool idle(const Member& member) const {
    return member.running == 0 && member.waiting.empty() && member.heavyUntil <= now_ && member.lightUntil <= now_;
  }

  int readsAtOnce_;
  int readsPerMember_;
  std::int64_t now_ = 0;  // as of the last call that reads the clock
  int running_ = 0;
  bool lightRunning_ = false;
  std::map<std::string, Member> members_;  // by member uid
  std::string lastServed_;                 // the member whose frame went to a worker last
};

}  // namespace quorvane::cloud_server
