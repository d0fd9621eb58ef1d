#include "core/platform/async/next_turn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <coroutine>

namespace quorvane {
namespace {

struct NextTurnAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    // A zero timeout posts to this thread's loop without a timer.
    QTimer::singleShot(0, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<void> nextTurn() {
  NextTurnAwaiter awaiter;
  co_await awaiter;
}

bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  // Wakes the last wait at the limit, should no other event come; its own firing ends the wait (a coarse timer
  // may fire a little early, and no event may follow it).
  bool expired = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
  deadline.start(limit);
  while (!done()) {
    if (expired) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace quorvane
