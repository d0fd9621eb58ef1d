/*
 * Decides how much memory watches may take and whose frame a worker gets next. WatchBudgets
 * counts, under its mutex, what watches hold and what reads under way have taken, and both reduce
 * the same allowance. A WatchReadFlight draws on that allowance as its read grows and returns what
 * it took when it lands. WatchTurns queues frames by member and takes no lock itself: next() hands
 * out a turn, started() counts it, and ended() or cut() closes it.
 */
#include "server/cloud/watch_read_turns.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/platform/time/clock.h"
#include "server/cloud/pg_cloud_watches.h"

namespace quorvane::cloud_server {

// --- WatchBudgets ------------------------------------------------------------------------------------------------

std::uint64_t WatchBudgets::allowanceOf(const std::string& uid) const {
  const std::lock_guard lock(mutex_);
  return allowanceLocked(uid);
}

// Expects `mutex_` to be held. With a budget of 2048 MiB, 256 are reserved and the floor is 4.
// Once 1800 MiB are in use the shared part is spent: a member with 1 MiB may still take 3, one
// with 5 MiB nothing.
std::uint64_t WatchBudgets::allowanceLocked(const std::string& uid) const {
  // Stops at 0, since an unsigned difference would wrap to a huge allowance when more is held than
  // the budget.
  const auto left = [](std::uint64_t budget, std::uint64_t held) { return held < budget ? budget - held : 0; };
  const auto found = members_.find(uid);
  const auto member = found == members_.end() ? 0 : found->second.held + found->second.inFlight;
  const auto all = held_ + inFlight_;
  const auto reserved = inAll_ / PgCloudWatches::kReservedPart;
  const auto floor = reserved / PgCloudWatches::kFloorsInReserve;
  const auto shared = left(inAll_ - reserved, all);
  const auto withinFloor = std::min(left(floor, member), left(inAll_, all));
  return std::min(left(perMember_, member), std::max(shared, withinFloor));
}

bool WatchBudgets::chargeWithin(const std::string& uid, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  // Check and charge happen under one lock, so two callers cannot both be granted the same room. A
  // refusal changes nothing.
  if (bytes > allowanceLocked(uid)) return false;
  members_[uid].held += bytes;
  held_ += bytes;
  return true;
}

void WatchBudgets::discharge(const std::string& uid, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  if (const auto found = members_.find(uid); found != members_.end()) {
    found->second.held -= std::min(found->second.held, bytes);
    // May erase the entry, so `found` must not be used after it.
    forgetIdle(found);
  }
  held_ -= std::min(held_, bytes);
}

std::unique_ptr<WatchReadFlight> WatchBudgets::flight(const std::string& uid, std::uint64_t credit,
                                                      std::optional<std::uint64_t> cap) {
  // shared_from_this() needs these budgets to be owned by a shared_ptr already.
  return std::make_unique<WatchReadFlight>(shared_from_this(), uid, credit, cap);
}

bool WatchBudgets::take(const std::string& uid, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  if (bytes > allowanceLocked(uid)) return false;
  members_[uid].inFlight += bytes;
  inFlight_ += bytes;
  return true;
}

void WatchBudgets::giveBack(const std::string& uid, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  if (const auto found = members_.find(uid); found != members_.end()) {
    found->second.inFlight -= std::min(found->second.inFlight, bytes);
    forgetIdle(found);
  }
  inFlight_ -= std::min(inFlight_, bytes);
}

void WatchBudgets::forgetIdle(std::map<std::string, Member>::iterator member) {
  if (member->second.held == 0 && member->second.inFlight == 0) members_.erase(member);
}

WatchBudgets::Held WatchBudgets::held() const {
  const std::lock_guard lock(mutex_);
  Held held;
  held.inAll = held_;
  for (const auto& [uid, member] : members_) {
    // Members with only reads under way are left out, as nothing is held for them yet.
    if (member.held > 0) held.byMember.emplace(uid, member.held);
  }
  return held;
}

void WatchBudgets::clear() {
  const std::lock_guard lock(mutex_);
  members_.clear();
  held_ = 0;
  inFlight_ = 0;
}

// --- WatchReadFlight ---------------------------------------------------------------------------------------------

bool WatchReadFlight::covers(std::uint64_t bytes) {
  if (!wouldCover(bytes)) return false;
  if (bytes <= covered()) return true;
  // `bytes` is the read's total so far, not an increment: with 10 covered and 14 asked for, only 4
  // more are taken.
  const auto more = bytes - covered();
  // Can still refuse after wouldCover() agreed, because the lock was released in between and
  // another read may have used the room.
  if (!budgets_->take(uid_, more)) return false;
  taken_ += more;
  mostTaken_ = std::max(mostTaken_, taken_);
  return true;
}

bool WatchReadFlight::wouldCover(std::uint64_t bytes) {
  if (cap_ && bytes > *cap_) {
    // Tells a read stopped by its own cap from one the budgets refused, which leaves `cut_` as it
    // was.
    cut_ = true;
    return false;
  }
  return bytes <= covered() || bytes - covered() <= budgets_->allowanceOf(uid_);
}

void WatchReadFlight::land() {
  // A second landing gives nothing back, because `taken_` is zeroed by the first.
  if (taken_ == 0) return;
  budgets_->giveBack(uid_, taken_);
  taken_ = 0;
}

// --- WatchTurns --------------------------------------------------------------------------------------------------

std::uint64_t WatchTurns::bytesOf(const std::string& uid) const {
  const auto found = members_.find(uid);
  return found == members_.end() ? 0 : found->second.bytes;
}

void WatchTurns::add(const std::string& uid, std::uint64_t socketId, std::uint64_t serial, std::uint64_t bytes) {
  auto& member = members_[uid];
  member.bytes += bytes;
  // A text of exactly 65,536 bytes still counts as light; one byte more makes the frame heavy.
  member.waiting.push_back({socketId, serial, bytes > PgCloudWatches::kLightFrameBytes});
}

std::optional<WatchTurn> WatchTurns::frameOf(const std::string& uid, Member& member, bool light,
                                             const std::function<bool(const WatchTurn&)>& waiting) {
  if (member.running >= readsPerMember_ || (light && heavy(member))) return std::nullopt;
  while (!member.waiting.empty()) {
    const auto front = member.waiting.front();
    WatchTurn turn{uid, front.socketId, front.serial, light};
    if (!waiting(turn)) {
      // A frame its caller no longer waits for is dropped here, without using up a turn.
      member.waiting.pop_front();
      continue;
    }
    // The heavy frame stays at the front, and light ones behind it do not overtake it: a member's
    // frames are handed out in order.
    if (light && front.heavy) return std::nullopt;
    member.waiting.pop_front();
    return turn;
  }
  return std::nullopt;
}

std::optional<WatchTurn> WatchTurns::pick(bool light, const std::function<bool(const WatchTurn&)>& waiting) {
  static constexpr std::array<Order, 3> kLightOrders{Order::lightFirst, Order::idleFirst, Order::any};
  // The light worker tries members known for light frames first, then those with nothing running,
  // then everyone. An ordinary worker makes only the last pass.
  const auto orders = light ? std::span<const Order>(kLightOrders) : std::span<const Order>(kLightOrders).last(1);
  for (const auto order : orders) {
    // Starts after the member served last and wraps around, so members take turns: among a, b and
    // c with b served last, the order is c, a, b. This works even if that member has since been
    // forgotten.
    auto it = members_.upper_bound(lastServed_);
    for (std::size_t turns = members_.size(); turns > 0; --turns, ++it) {
      if (it == members_.end()) it = members_.begin();
      auto& [uid, member] = *it;
      if (order != Order::any && member.running > 0) continue;
      if (order == Order::lightFirst && !knownLight(member)) continue;
      if (auto turn = frameOf(uid, member, light, waiting)) {
        lastServed_ = uid;
        return turn;
      }
    }
  }
  return std::nullopt;
}

std::optional<WatchTurn> WatchTurns::next(const std::function<bool(const WatchTurn&)>& waiting) {
  now_ = Clock::current().nowMicros();
  if (running_ < readsAtOnce_) {
    if (keepsLight() && !lightRunning_) {
      if (auto turn = pick(true, waiting)) return turn;
    }
    // With four reads at once and one kept for light frames, at most three ordinary ones run; the
    // light one is not counted among them.
    const int ordinary = running_ - (lightRunning_ ? 1 : 0);
    if (ordinary < readsAtOnce_ - (keepsLight() ? 1 : 0)) {
      if (auto turn = pick(false, waiting)) return turn;
    }
  }
  // Reached only when no turn was found. Erasing here, outside pick(), leaves its iterators and
  // references valid.
  std::erase_if(members_, [this](const auto& entry) { return idle(entry.second); });
  return std::nullopt;
}

void WatchTurns::started(const WatchTurn& turn) {
  ++members_[turn.uid].running;
  ++running_;
  if (turn.light) lightRunning_ = true;
}

void WatchTurns::ended(const WatchTurn& turn, std::uint64_t bytes, bool heavy) {
  if (const auto found = members_.find(turn.uid); found != members_.end()) {
    auto& member = found->second;
    --member.running;
    member.bytes -= std::min(member.bytes, bytes);
    // The clock counts microseconds, so the 30,000 ms mark becomes 30,000,000. Only the mark of
    // this frame's kind is renewed; the other runs on to its own end.
    const auto until = Clock::current().nowMicros() + PgCloudWatches::kMemberMarkMs * 1000;
    (heavy || bytes > PgCloudWatches::kLightFrameBytes ? member.heavyUntil : member.lightUntil) = until;
  }
  // Stops at zero, as a turn may end after clear() has reset the counts.
  running_ = std::max(0, running_ - 1);
  if (turn.light) lightRunning_ = false;
}

void WatchTurns::cut(const WatchTurn& turn) {
  auto& member = members_[turn.uid];
  member.running = std::max(0, member.running - 1);
  member.heavyUntil = Clock::current().nowMicros() + PgCloudWatches::kMemberMarkMs * 1000;
  // Back at the front, so the member's later frames do not pass it, and marked heavy, so the light
  // worker does not take it again. `bytes` stays as it is because the frame still waits.
  member.waiting.push_front({turn.socketId, turn.serial, true});
  running_ = std::max(0, running_ - 1);
  lightRunning_ = false;
}

void WatchTurns::forgetSocket(const std::string& uid, std::uint64_t socketId, std::uint64_t waitingBytes) {
  const auto found = members_.find(uid);
  if (found == members_.end()) return;
  auto& member = found->second;
  member.bytes -= std::min(member.bytes, waitingBytes);
  // Only waiting frames go; one already on a worker still counts as running until its turn is
  // closed.
  std::erase_if(member.waiting, [socketId](const Waiting& waiting) { return waiting.socketId == socketId; });
  now_ = Clock::current().nowMicros();
  if (idle(member)) members_.erase(found);
}

void WatchTurns::clear() {
  members_.clear();
  running_ = 0;
  lightRunning_ = false;
}

}  // namespace quorvane::cloud_server
