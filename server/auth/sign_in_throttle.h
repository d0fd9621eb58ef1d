#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/platform/time/clock.h"

namespace quorvane::cloud_server {

// Slows guessing at one member's password: once a name has had `kFailuresPerMinute` failed sign-ins within a
// minute, further sign-ins of that name wait until the oldest of them is a minute old. Counted per server process
// and per name (known or not). Thread-safe.
class SignInThrottle {
 public:
  static constexpr int kFailuresPerMinute = 100;
  static constexpr std::int64_t kWindowMicros = 60'000'000;
  // Names tracked at most; beyond it the names whose failures all lie outside the window are forgotten first.
  static constexpr std::size_t kMaxNames = 10'000;

  // `clock`: the installed clock when null.
  explicit SignInThrottle(std::shared_ptr<Clock> clock = nullptr) : clock_(std::move(clock)) {}

  // How long (µs) a sign-in of the name must wait before it is tried; none when it may go ahead.
  std::optional<std::int64_t> waitFor(const std::string& name);
  void recordFailure(const std::string& name);

 private:
  std::int64_t now() const;
  void forgetStale(std::int64_t now);

  std::shared_ptr<Clock> clock_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace quorvane::cloud_server
