#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "core/features/cloud/domain/cloud_auth_user.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

inline constexpr const char* kAuthClient = "auth";

// An ID token and what it says: its claims ("firebase" → "sign_in_provider"
// and "identities" among them) and when it expires.
struct CloudIdTokenResult {
  std::string token;
  nlohmann::json claims;
  std::int64_t expirationMicros = 0;
  std::string signInProvider;
};

// The authentication client: who is signed in, and the ways in and out.
// Failures are CloudExceptions of client "auth" with the service's codes
// ("invalid-custom-token", "user-not-found", "no-current-user", ...). Made once
// by start-up; lives on the main loop.
class CloudAuthClient : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~CloudAuthClient() override = default;

  virtual std::optional<CloudAuthUser> currentUser() const = 0;
  virtual QCoro::Task<CloudAuthUser> signInAnonymously() = 0;
  virtual QCoro::Task<CloudAuthUser> signInWithCustomToken(std::string token) = 0;
  virtual QCoro::Task<void> signOut() = 0;
  // A fresh ID token of the current user; no-current-user when signed out.
  virtual QCoro::Task<CloudIdTokenResult> idTokenResult() = 0;

 signals:
  // The user changed: restored at launch, signed in or signed out.
  void userChanged();
};

}  // namespace quorvane::cloud
