#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "core/platform/time/clock.h"

namespace quorvane::testing {

// A clock that moves only when the test advances it. Advancing fires every
// timer that falls due, in due order (ties in start order), each with "now"
// set to its own due time; timers started by a firing timer take part if
// they fall due within the advance.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t startMicros = 1'700'000'000'000'000) : state_(std::make_shared<State>()) {
    state_->now = startMicros;
  }

  std::int64_t nowMicros() const override { return state_->now; }

  std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> action) override {
    const auto due = state_->now + std::max<std::int64_t>(0, delay.count()) * 1000;
    const auto key = std::make_pair(due, state_->nextId++);
    state_->timers.emplace(key, std::move(action));
    return std::make_unique<Timer>(state_, key);
  }

  void advance(std::chrono::microseconds by) {
    const auto target = state_->now + by.count();
    while (!state_->timers.empty() && state_->timers.begin()->first.first <= target) {
      auto node = state_->timers.extract(state_->timers.begin());
      state_->now = node.key().first;
      node.mapped()();
    }
    state_->now = target;
  }

  std::size_t pendingTimers() const { return state_->timers.size(); }

 private:
  using Key = std::pair<std::int64_t, std::uint64_t>;
  struct State {
    std::int64_t now = 0;
    std::uint64_t nextId = 0;
    std::map<Key, std::function<void()>> timers;
  };
  class Timer final : public ClockTimer {
   public:
    Timer(std::weak_ptr<State> state, Key key) : state_(std::move(state)), key_(key) {}
    ~Timer() override { cancel(); }
    void cancel() override {
      if (auto state = state_.lock()) state->timers.erase(key_);
    }

   private:
    std::weak_ptr<State> state_;
    Key key_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::testing
