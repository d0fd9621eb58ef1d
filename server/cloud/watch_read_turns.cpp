#include "server/cloud/watch_read_turns.h"

#include <algorithm>

#include "server/cloud/pg_cloud_watches.h"

namespace quorvane::cloud_server {

// --- WatchBudgets ------------------------------------------------------------------------------------------------

std::uint64_t WatchBudgets::heldOf(const std::string& uid) const {
  const auto found = heldOf_.find(uid);
  return found == heldOf_.end() ? 0 : found->second;
}

std::uint64_t WatchBudgets::allowanceOf(const std::string& uid) const {
  const auto left = [](std::uint64_t budget, std::uint64_t held) { return held < budget ? budget - held : 0; };
  const auto member = heldOf(uid);
  const auto reserved = inAll_ / PgCloudWatches::kReservedPart;
  const auto floor = reserved / PgCloudWatches::kFloorsInReserve;
  const auto shared = left(inAll_ - reserved, held_);
  const auto withinFloor = std::min(left(floor, member), left(inAll_, held_));
  return std::min(left(perMember_, member), std::max(shared, withinFloor));
}

void WatchBudgets::charge(const std::string& uid, std::uint64_t bytes) {
  heldOf_[uid] += bytes;
  held_ += bytes;
}

void WatchBudgets::discharge(const std::string& uid, std::uint64_t bytes) {
  if (const auto found = heldOf_.find(uid); found != heldOf_.end()) {
    found->second -= std::min(found->second, bytes);
    if (found->second == 0) heldOf_.erase(found);
  }
  held_ -= std::min(held_, bytes);
}

void WatchBudgets::clear() {
  heldOf_.clear();
  held_ = 0;
}

// --- WatchTurns --------------------------------------------------------------------------------------------------

std::uint64_t WatchTurns::bytesOf(const std::string& uid) const {
  const auto found = members_.find(uid);
  return found == members_.end() ? 0 : found->second.bytes;
}

void WatchTurns::add(const std::string& uid, std::uint64_t socketId, std::uint64_t serial, std::uint64_t bytes) {
  auto& member = members_[uid];
  member.bytes += bytes;
  member.waiting.emplace_back(socketId, serial);
}

std::optional<WatchTurn> WatchTurns::next(const std::function<bool(const WatchTurn&)>& waiting) {
  if (running_ < readsAtOnce_) {
    auto it = members_.upper_bound(lastServed_);
    for (std::size_t turns = members_.size(); turns > 0; --turns, ++it) {
      if (it == members_.end()) it = members_.begin();
      auto& [uid, member] = *it;
      if (member.running >= readsPerMember_) continue;
      while (!member.waiting.empty()) {
        WatchTurn turn{uid, member.waiting.front().first, member.waiting.front().second};
        member.waiting.pop_front();
        if (!waiting(turn)) continue;
        lastServed_ = uid;
        return turn;
      }
    }
  }
  std::erase_if(members_, [](const auto& entry) { return entry.second.running == 0 && entry.second.waiting.empty(); });
  return std::nullopt;
}

void WatchTurns::started(const WatchTurn& turn) {
  ++members_[turn.uid].running;
  ++running_;
}

void WatchTurns::ended(const std::string& uid, std::uint64_t bytes) {
  if (const auto found = members_.find(uid); found != members_.end()) {
    --found->second.running;
    found->second.bytes -= std::min(found->second.bytes, bytes);
  }
  running_ = std::max(0, running_ - 1);
}

void WatchTurns::forgetSocket(const std::string& uid, std::uint64_t socketId, std::uint64_t waitingBytes) {
  const auto found = members_.find(uid);
  if (found == members_.end()) return;
  auto& member = found->second;
  member.bytes -= std::min(member.bytes, waitingBytes);
  std::erase_if(member.waiting, [socketId](const auto& waiting) { return waiting.first == socketId; });
  if (member.running == 0 && member.waiting.empty()) members_.erase(found);
}

void WatchTurns::clear() {
  members_.clear();
  running_ = 0;
}

}  // namespace quorvane::cloud_server
