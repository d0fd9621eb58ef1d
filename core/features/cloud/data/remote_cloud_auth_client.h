#pragma once

#include <QUrl>

#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/data/cloud_sign_in_keeper.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/platform/secrets/secret_store.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

// The authentication client of a cloud server (quorvane-server). Members sign in with their name and password,
// or with the custom token a device link redeems; the refresh token lives in the secret store (never in a file of
// ours), so the next launch restores the member. The member's account (as the server last described it) is kept
// beside it: a launch that cannot reach the server starts signed in offline as that member, and the first ID token
// asked for once the server answers again refreshes the sign-in (a sign-in the server no longer knows then signs
// the member out). ID tokens are kept until five minutes before they expire, then refreshed. The shared server has no anonymous accounts: signInAnonymously fails "operation-not-allowed".
// Failures are CloudExceptions of client "auth" with the server's codes ("invalid-credential",
// "invalid-custom-token", "user-disabled", "too-many-requests", "no-current-user", "unavailable", ...).
class RemoteCloudAuthClient final : public CloudAuthClient {
  Q_OBJECT

 public:
  static constexpr const char* kRefreshTokenEntry = "auth.server.refreshToken.v1";
  static constexpr const char* kMemberEntry = "auth.server.member.v1";
  static constexpr std::int64_t kRefreshMarginMicros = 300'000'000;

  // `secrets` may be null (a tool that signs in for one run); `trust`: whom an https server's certificate must
  // come from; `clock`: the installed clock when null.
  RemoteCloudAuthClient(QUrl baseUrl, std::shared_ptr<SecretStore> secrets, RemoteCloudTrust trust = {},
                        std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
  // Over the listed servers of one cloud (they share its members and sign-ins), moving on to the next one when
  // requests cannot reach theirs.
  RemoteCloudAuthClient(RemoteCloudServers servers, std::shared_ptr<SecretStore> secrets, RemoteCloudTrust trust = {},
                        std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
  ~RemoteCloudAuthClient() override;

  // Restores the member of the stored refresh token, if the server still knows it; a stale entry is removed. A
  // server that cannot be reached keeps the entries and signs the kept member in offline.
  QCoro::Task<void> restore();

  std::optional<CloudAuthUser> currentUser() const override { return user_; }
  QCoro::Task<CloudAuthUser> signInAnonymously() override;
  QCoro::Task<CloudAuthUser> signInWithCustomToken(std::string token) override;
  QCoro::Task<CloudAuthUser> signInWithPassword(std::string name, std::string password);
  QCoro::Task<void> signOut() override;
  QCoro::Task<CloudIdTokenResult> idTokenResult() override;

  // The ID token of the signed-in member, none when signed out: the token source of the remote store and storage.
  RemoteCloudTokenSource idTokenSource();

 private:
  QCoro::Task<CloudAuthUser> startSession(std::string route, std::string body, bool keep);
  // Adopts a session answer; answers the member's account as the server sent it.
  std::string adopt(const std::string& sessionText, bool keep);
  QCoro::Task<void> keepMember(std::string memberText);
  // Signs out locally (the server not asked) and forgets the kept sign-in.
  QCoro::Task<void> dropSignIn(const char* failureLog);
  std::int64_t now() const;

  std::unique_ptr<RemoteCloudConnection> connection_;
  CloudSignInKeeper kept_;
  CloudSignInKeeper keptMember_;
  std::shared_ptr<Clock> clock_;
  std::optional<CloudAuthUser> user_;
  std::optional<std::string> refreshToken_;
  std::optional<CloudIdTokenResult> idToken_;
};

}  // namespace quorvane::cloud
