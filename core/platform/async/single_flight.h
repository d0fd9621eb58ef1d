#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/platform/async/completer.h"

namespace quorvane {

// Shares one running operation among every caller that asks while it runs:
// they all get the same value or the same error. A call after it finished
// starts a new one. Main loop only; T must be copyable.
template <typename T>
class SingleFlight {
 public:
  SingleFlight() : state_(std::make_shared<State>()) {}
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // Calls `action` (returning QCoro::Task<T>) at once when nothing runs;
  // otherwise joins the running operation without calling it. An exception
  // thrown by `action` itself reaches this caller and starts no flight.
  template <typename Action>
  QCoro::Task<T> run(Action&& action) {
    if (state_->inFlight) return state_->inFlight->wait();
    QCoro::Task<T> task = action();
    Completer<T> completer;
    SharedFuture<T> flight = completer.future();
    state_->inFlight = flight;
    auto driver = drive(std::move(task), std::move(completer), state_);
    return flight.wait();
  }

  bool isRunning() const { return state_->inFlight.has_value(); }

 private:
  struct State {
    std::optional<SharedFuture<T>> inFlight;
  };

  static QCoro::Task<void> drive(QCoro::Task<T> task, Completer<T> completer, std::shared_ptr<State> state) {
    using Value = std::conditional_t<std::is_void_v<T>, int, T>;
    std::optional<Value> value;
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        value.emplace();
      } else {
        value.emplace(co_await std::move(task));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Forget the flight before its callers resume, so that one asking again
    // from its continuation starts a new flight.
    if (state->inFlight && *state->inFlight == completer.future()) state->inFlight.reset();
    if (failure) {
      completer.fail(failure);
    } else if constexpr (std::is_void_v<T>) {
      completer.complete();
    } else {
      completer.complete(std::move(*value));
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
