#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/platform/async/completer.h"

namespace quorvane {

// SingleFlight per key: one running operation per key, shared by every caller
// that asks for that key while it runs. Different keys run side by side.
template <typename K, typename T, typename Hash = std::hash<K>>
class KeyedSingleFlight {
 public:
  KeyedSingleFlight() : state_(std::make_shared<State>()) {}
  KeyedSingleFlight(const KeyedSingleFlight&) = delete;
  KeyedSingleFlight& operator=(const KeyedSingleFlight&) = delete;

  template <typename Action>
  QCoro::Task<T> run(const K& key, Action&& action) {
    if (auto it = state_->inFlight.find(key); it != state_->inFlight.end()) return it->second.wait();
    QCoro::Task<T> task = action();
    Completer<T> completer;
    SharedFuture<T> flight = completer.future();
    state_->inFlight.insert_or_assign(key, flight);
    auto driver = drive(key, std::move(task), std::move(completer), state_);
    return flight.wait();
  }

  // The running operation for the key, if any.
  std::optional<SharedFuture<T>> currentFor(const K& key) const {
    auto it = state_->inFlight.find(key);
    if (it == state_->inFlight.end()) return std::nullopt;
    return it->second;
  }

 private:
  struct State {
    std::unordered_map<K, SharedFuture<T>, Hash> inFlight;
  };

  static QCoro::Task<void> drive(K key, QCoro::Task<T> task, Completer<T> completer, std::shared_ptr<State> state) {
    Settled<T> outcome = co_await settle(std::move(task));
    if (auto it = state->inFlight.find(key); it != state->inFlight.end() && it->second == completer.future()) {
      state->inFlight.erase(it);
    }
    completer.resolve(std::move(outcome));
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
