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
    Settled<T> outcome = co_await settle(std::move(task));
    // Forget the flight before its callers resume, so that one asking again
    // from its continuation starts a new flight.
    if (state->inFlight && *state->inFlight == completer.future()) state->inFlight.reset();
    completer.resolve(std::move(outcome));
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
