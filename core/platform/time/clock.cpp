/*
 * Provides the process-wide clock and the one-shot timers of the system clock, built on QTimer.
 * Callers reach the installed clock through one shared pointer, created on first use and replaced
 * by install. A timer handle controls its QTimer, so dropping the handle stops a pending action.
 */
#include "core/platform/time/clock.h"

#include <QPointer>
#include <QTimer>

namespace quorvane {

namespace {

std::shared_ptr<Clock>& installedClock() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

class QtClockTimer final : public ClockTimer {
 public:
  QtClockTimer(std::chrono::milliseconds delay, std::function<void()> action) : timer_(new QTimer) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // The timer is also the connection's context, so the stored action goes away with it.
    QObject::connect(timer_, &QTimer::timeout, timer_, [action = std::move(action)] { action(); });
    timer_->start(std::max<std::chrono::milliseconds>(delay, std::chrono::milliseconds(0)));
  }
  ~QtClockTimer() override { cancel(); }

  void cancel() override {
    // Makes a second cancel harmless, such as the destructor's after an explicit one.
    if (timer_ == nullptr) return;
    timer_->stop();
    // The handle may go away inside the timer's own action: delete the timer
    // once that action has returned.
    timer_->deleteLater();
    timer_ = nullptr;
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

std::int64_t Clock::nowMs() const {
  const auto us = nowMicros();
  // Rounds towards minus infinity, where plain division would round up to zero: -1 µs gives -1 ms,
  // and -1000 µs also gives -1 ms.
  return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

// The reference does not own the clock; a caller that must outlast a later install holds
// currentShared instead.
Clock& Clock::current() { return *installedClock(); }
std::shared_ptr<Clock> Clock::currentShared() { return installedClock(); }

void Clock::install(std::shared_ptr<Clock> clock) {
  installedClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

std::int64_t SystemClock::nowMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<ClockTimer> SystemClock::startTimer(std::chrono::milliseconds delay, std::function<void()> action) {
  return std::make_unique<QtClockTimer>(delay, std::move(action));
}

}  // namespace quorvane
