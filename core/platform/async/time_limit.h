#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/time/clock.h"

namespace quorvane {

// An awaited operation did not finish within its limit. The operation itself
// is not cancelled: it runs on, and its outcome is dropped.
class TimeLimitExceeded : public std::runtime_error {
 public:
  explicit TimeLimitExceeded(std::chrono::milliseconds limit)
      : std::runtime_error("No result within " + std::to_string(limit.count()) + " ms.") {}
};

namespace detail {
template <typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, Completer<T> done) {
  auto outcome = co_await settle(std::move(task));
  done.resolve(std::move(outcome));
}
}  // namespace detail

// The task's value or error, or TimeLimitExceeded once `limit` has passed on
// `clock` (the replaceable clock, so tests move time by hand).
template <typename T>
QCoro::Task<T> withinTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit, std::shared_ptr<Clock> clock) {
  Completer<T> done;
  auto timer = clock->startTimer(limit, [done, limit]() mutable {
    done.fail(std::make_exception_ptr(TimeLimitExceeded(limit)));
  });
  // Starts at once and runs on by itself after a time-out.
  detail::settleInto(std::move(task), done);
  auto waiting = done.future().wait();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(waiting);
  } else {
    co_return co_await std::move(waiting);
  }
}

}  // namespace quorvane
