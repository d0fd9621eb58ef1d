#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/platform/async/settled.h"

namespace quorvane {

template <typename T>
class SharedFuture;

namespace detail {

template <typename T>
struct SharedResultState {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;

  void settle() {
    done = true;
    // Waiters resume here, in completion order; one that waits again lands
    // in a fresh list.
    auto ready = std::move(waiters);
    waiters.clear();
    for (auto handle : ready) handle.resume();
  }
};

}  // namespace detail

// The writing end of a result that many coroutines may wait for. Copies share
// one result; completing twice is ignored.
template <typename T = void>
class Completer {
 public:
  using State = detail::SharedResultState<T>;

  Completer() : state_(std::make_shared<State>()) {}

  bool isCompleted() const { return state_->done; }

  template <typename U = T>
  requires(!std::is_void_v<U>) void complete(U value) {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    state_->settle();
  }
  template <typename U = T>
  requires std::is_void_v<U>
  void complete() {
    if (state_->done) return;
    state_->value.emplace();
    state_->settle();
  }
  void fail(std::exception_ptr error) {
    if (state_->done) return;
    state_->error = std::move(error);
    state_->settle();
  }
  // Completes with the outcome's value or fails with its error.
  void resolve(Settled<T> outcome) {
    if (outcome.failed()) {
      fail(std::move(outcome.error));
    } else if constexpr (std::is_void_v<T>) {
      complete();
    } else {
      complete(std::move(*outcome.value));
    }
  }

  SharedFuture<T> future() const { return SharedFuture<T>(state_); }

 private:
  std::shared_ptr<State> state_;
};

// The reading end: every wait() gives the same value (a copy) or rethrows the
// same error. Waiters resume inside complete()/fail().
template <typename T = void>
class SharedFuture {
 public:
  using State = detail::SharedResultState<T>;

  // An already completed future.
  static SharedFuture completed() requires std::is_void_v<T> {
    Completer<void> done;
    done.complete();
    return done.future();
  }

  bool isReady() const { return state_->done; }
  QCoro::Task<T> wait() const { return waitOn(state_); }

  bool operator==(const SharedFuture& other) const { return state_ == other.state_; }

 private:
  friend class Completer<T>;
  explicit SharedFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<T> waitOn(std::shared_ptr<State> state) {
    Awaiter awaiter{state};
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
      // QCoro moves from a non-const lvalue given to co_return; every waiter gets its own copy.
      T copy = *state->value;
      co_return copy;
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
