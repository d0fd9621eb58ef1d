#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/data/cloud_sign_in_keeper.h"
#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/platform/secrets/secret_store.h"

namespace quorvane::cloud {

// The authentication client of the embedded cloud. The signed-in user's
// refresh token lives in the secret store (never in a file of ours), so the
// next launch restores the user; the cloud's access rules follow the user.
class EmbeddedAuthClient final : public CloudAuthClient {
  Q_OBJECT

 public:
  static constexpr const char* kRefreshTokenEntry = "auth.refreshToken.v1";

  EmbeddedAuthClient(std::shared_ptr<EmbeddedAuthBackend> backend, std::shared_ptr<SecretStore> secrets,
                     QObject* parent = nullptr);

  // Restores the user of the stored refresh token, if any; emits userChanged
  // when one is restored. A stale entry is removed.
  QCoro::Task<void> restore();

  std::optional<CloudAuthUser> currentUser() const override { return user_; }
  QCoro::Task<CloudAuthUser> signInAnonymously() override;
  QCoro::Task<CloudAuthUser> signInWithCustomToken(std::string token) override;
  QCoro::Task<void> signOut() override;
  QCoro::Task<CloudIdTokenResult> idTokenResult() override;

  EmbeddedAuthBackend& backend() { return *backend_; }

 private:
  QCoro::Task<CloudAuthUser> adopt(CloudAuthUser user, std::string signInProvider);
  void setUser(std::optional<CloudAuthUser> user, std::string signInProvider, std::optional<std::string> refreshToken);

  std::shared_ptr<EmbeddedAuthBackend> backend_;
  CloudSignInKeeper kept_;
  std::optional<CloudAuthUser> user_;
  std::string signInProvider_;
  std::optional<std::string> refreshToken_;
};

}  // namespace quorvane::cloud
