#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quorvane::account {

// The signed-in account as the rest of the program sees it: only the uid, which owns cloud copies.
struct AuthSession {
  std::string uid;

  bool operator==(const AuthSession&) const = default;
};

// Source of the signed-in account and of its changes. Listeners are called on the main loop, in the order
// the changes happened; a listener removed with `unlisten` is never called again.
class AuthRepository {
 public:
  using Listener = std::function<void(std::optional<AuthSession>)>;

  virtual ~AuthRepository() = default;
  virtual std::optional<AuthSession> currentSession() const = 0;

  std::uint64_t listen(Listener listener) {
    const std::uint64_t id = ++nextListenerId_;
    listeners_.emplace(id, std::move(listener));
    return id;
  }
  void unlisten(std::uint64_t id) { listeners_.erase(id); }

 protected:
  void notifyAuthStateChanged(const std::optional<AuthSession>& session) {
    // A copy, so a listener may unlisten (itself or another) while being called.
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners) {
      if (listeners_.contains(id)) listener(session);
    }
  }

 private:
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListenerId_ = 0;
};

// Used while this build has no sign-in: always signed out, never changes.
class UnavailableAuthRepository final : public AuthRepository {
 public:
  std::optional<AuthSession> currentSession() const override { return std::nullopt; }
};

}  // namespace quorvane::account
