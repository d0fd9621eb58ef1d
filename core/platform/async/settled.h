#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/platform/async/awaited_result.h"

namespace quorvane {

// The end of an operation: its value (std::monostate for none) or what it
// threw. Lets a coroutine await first and act on a failure afterwards, since a
// catch block cannot co_await.
template <typename T>
struct Settled {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  std::optional<Value> value;
  std::exception_ptr error;

  bool failed() const { return error != nullptr; }
  // The value, or the error thrown again.
  T get() && {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
};

// Calls fn() now and keeps its value or its exception.
template <typename Fn>
auto settleNow(Fn&& fn) -> Settled<std::invoke_result_t<Fn&>> {
  using R = std::invoke_result_t<Fn&>;
  Settled<R> outcome;
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      outcome.value.emplace();
    } else {
      outcome.value.emplace(fn());
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

// Awaits the task and keeps its value or its exception; never throws itself.
template <typename T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task) {
  Settled<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.value.emplace();
    } else {
      outcome.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

// Runs an action that returns a value, nothing or a QCoro::Task, awaiting the
// task, and keeps the outcome; a throw from the call itself is kept too.
template <typename Action>
QCoro::Task<Settled<detail::ActionResult<Action>>> settleAction(Action action) {
  using Returned = std::invoke_result_t<Action&>;
  if constexpr (detail::AwaitedResult<Returned>::isTask) {
    Settled<Returned> started = settleNow(action);
    if (started.failed()) co_return Settled<detail::ActionResult<Action>>{std::nullopt, started.error};
    co_return co_await settle(std::move(*started.value));
  } else {
    co_return settleNow(action);
  }
}

}  // namespace quorvane
