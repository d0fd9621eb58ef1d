#include "core/platform/async/next_turn.h"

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

}  // namespace quorvane
