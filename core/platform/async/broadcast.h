#pragma once

// A value published to any number of listeners on the main loop. A new listener receives the current value at
// once, then every later one, until it drops its subscription or the broadcast is closed. Listeners get a copy;
// one that subscribes or unsubscribes from inside a delivery takes effect from the next one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quorvane {

template <typename T>
class Broadcast {
 public:
  using Listener = std::function<void(const T&)>;

  // Ends the listening when destroyed or reset.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
      }
      return *this;
    }
    ~Subscription() { reset(); }

    void reset() {
      if (auto state = state_.lock()) state->listeners.erase(id_);
      state_.reset();
    }

   private:
    friend class Broadcast;
    Subscription(std::weak_ptr<typename Broadcast::State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<typename Broadcast::State> state_;
    std::uint64_t id_ = 0;
  };

  explicit Broadcast(T initial = T{}) : state_(std::make_shared<State>()) { state_->current = std::move(initial); }

  const T& current() const { return state_->current; }
  bool isClosed() const { return state_->closed; }

  // Replaces the current value and hands it to every listener; nothing after close.
  void publish(T value) {
    if (state_->closed) return;
    state_->current = std::move(value);
    const auto listeners = state_->listeners;
    const T delivered = state_->current;
    for (const auto& [id, listener] : listeners) listener(delivered);
  }

  // The listener hears the current value before this returns; after close it hears nothing.
  [[nodiscard]] Subscription listen(Listener listener) {
    if (state_->closed) return {};
    const std::uint64_t id = state_->nextId++;
    state_->listeners.emplace(id, listener);
    const T delivered = state_->current;
    listener(delivered);
    return Subscription(state_, id);
  }

  // Drops every listener; later publishes and listens do nothing.
  void close() {
    state_->closed = true;
    state_->listeners.clear();
  }

  std::size_t listenerCount() const { return state_->listeners.size(); }

 private:
  struct State {
    T current;
    bool closed = false;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Listener> listeners;
  };

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
