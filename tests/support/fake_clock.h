#pragma once

#include <chrono>
#include <cstdint>

namespace quorvane::testing {

// A clock that only moves when a test moves it. Milliseconds since the epoch.
class FakeClock {
 public:
  explicit FakeClock(std::int64_t startMs = 1'700'000'000'000) : nowMs_(startMs) {}

  std::int64_t nowMs() const { return nowMs_; }
  void set(std::int64_t ms) { nowMs_ = ms; }
  void advance(std::chrono::milliseconds by) { nowMs_ += by.count(); }

  // A callable returning the current time, for code that takes a clock function.
  auto function() const {
    return [this] { return nowMs_; };
  }

 private:
  std::int64_t nowMs_;
};

}  // namespace quorvane::testing
