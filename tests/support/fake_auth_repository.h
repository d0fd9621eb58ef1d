#pragma once

#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"

namespace quorvane::testing {

// An account that signs in and out when the test says so, telling listeners at once.
class FakeAuthRepository final : public account::AuthRepository {
 public:
  std::optional<account::AuthSession> currentSession() const override { return session_; }
  void signIn(std::string uid) {
    session_ = account::AuthSession{std::move(uid)};
    emit authStateChanged(session_);
  }
  void signOutNow() {
    session_.reset();
    emit authStateChanged(session_);
  }
  QCoro::Task<void> signOut() override {
    signOutNow();
    co_return;
  }
  // Changes the account without telling listeners, as if the event were still on its way.
  void setQuietly(std::optional<std::string> uid) {
    if (uid) session_ = account::AuthSession{*uid};
    else session_.reset();
  }

 private:
  std::optional<account::AuthSession> session_;
};

}  // namespace quorvane::testing
