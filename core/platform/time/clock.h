#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane {

// A pending one-shot timer; destroying the handle cancels it.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
  virtual void cancel() = 0;
};

// Where "now" and one-shot timers come from. The process uses the system
// clock unless start-up or a test installs another (tests install a virtual
// clock whose advance fires due timers in order).
class Clock {
 public:
  virtual ~Clock() = default;

  // Microseconds since the epoch, UTC.
  virtual std::int64_t nowMicros() const = 0;
  std::int64_t nowMs() const;

  // Runs `action` once on the main loop after `delay` (at once when it is not
  // positive, but never inside this call). The handle cancels it.
  virtual std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> action) = 0;

  // The installed clock (the system clock until one is installed).
  static Clock& current();
  static std::shared_ptr<Clock> currentShared();
  // Installs a clock; null puts the system clock back.
  static void install(std::shared_ptr<Clock> clock);
};

// The machine's wall clock with Qt timers on the calling thread's loop.
class SystemClock final : public Clock {
 public:
  std::int64_t nowMicros() const override;
  std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> action) override;
};

}  // namespace quorvane
