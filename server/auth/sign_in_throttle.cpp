#include "server/auth/sign_in_throttle.h"

namespace quorvane::cloud_server {

std::int64_t SignInThrottle::now() const { return clock_ ? clock_->nowMicros() : Clock::current().nowMicros(); }

std::optional<std::int64_t> SignInThrottle::waitFor(const std::string& name) {
  const auto current = now();
  std::lock_guard lock(mutex_);
  const auto found = failures_.find(name);
  if (found == failures_.end()) return std::nullopt;
  auto& times = found->second;
  while (!times.empty() && times.front() <= current - kWindowMicros) times.pop_front();
  if (static_cast<int>(times.size()) < kFailuresPerMinute) return std::nullopt;
  return times.front() + kWindowMicros - current;
}

void SignInThrottle::recordFailure(const std::string& name) {
  const auto current = now();
  std::lock_guard lock(mutex_);
  if (failures_.size() >= kMaxNames && !failures_.contains(name)) forgetStale(current);
  if (failures_.size() >= kMaxNames && !failures_.contains(name)) failures_.erase(failures_.begin());
  auto& times = failures_[name];
  times.push_back(current);
  // Only the last window's worth matters.
  while (static_cast<int>(times.size()) > kFailuresPerMinute) times.pop_front();
}

void SignInThrottle::forgetStale(std::int64_t current) {
  std::erase_if(failures_, [&](const auto& entry) { return entry.second.back() <= current - kWindowMicros; });
}

}  // namespace quorvane::cloud_server
