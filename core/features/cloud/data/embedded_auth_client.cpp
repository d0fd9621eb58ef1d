/*
 * Signs users in and out against the embedded backend and carries a sign-in over to the next
 * launch through a stored refresh token. Both sign-in methods go through adopt; adopt, restore and
 * signOut all change the user through setUser, which replaces user, provider and refresh token
 * together. The ID token is then minted from that state.
 */
#include "core/features/cloud/data/embedded_auth_client.h"

#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {
const AppLogger& authLog() { return AppLog::of("cloud.auth"); }
}  // namespace

EmbeddedAuthClient::EmbeddedAuthClient(std::shared_ptr<EmbeddedAuthBackend> backend,
                                       std::shared_ptr<SecretStore> secrets, QObject* parent)
    : CloudAuthClient(parent), backend_(std::move(backend)), kept_(std::move(secrets), kRefreshTokenEntry) {}

QCoro::Task<void> EmbeddedAuthClient::restore() {
  // g++ 12: tasks are bound to a name before awaiting (docs/async.md).
  auto reading = kept_.stored();
  const auto stored = co_await std::move(reading);
  // Tested after the await, because a sign-in may have finished while the store was being read,
  // and that newer user wins.
  if (!stored || user_) co_return;
  auto restored = backend_->accountForRefreshToken(*stored);
  if (!restored) {
    authLog().info("The stored sign-in is no longer valid; signed out.");
    auto removing = kept_.forget("The stale sign-in could not be removed.");
    co_await std::move(removing);
    co_return;
  }
  authLog().info("Restored the signed-in user.", {{"anonymous", restored->first.isAnonymous}});
  setUser(std::move(restored->first), std::move(restored->second), std::move(stored));
}

QCoro::Task<CloudAuthUser> EmbeddedAuthClient::signInAnonymously() {
  auto adopting = adopt(backend_->createAnonymousAccount(), "anonymous");
  co_return co_await std::move(adopting);
}

QCoro::Task<CloudAuthUser> EmbeddedAuthClient::signInWithCustomToken(std::string token) {
  auto adopting = adopt(backend_->accountForCustomToken(token), "custom");
  co_return co_await std::move(adopting);
}

QCoro::Task<CloudAuthUser> EmbeddedAuthClient::adopt(CloudAuthUser user, std::string signInProvider) {
  const auto previous = refreshToken_;
  const auto refreshToken = backend_->issueRefreshToken(user.uid, signInProvider);
  auto keeping = kept_.keep(refreshToken);
  // The new token is stored before the old one is revoked: if storing throws, the earlier user and
  // token are still in place.
  co_await std::move(keeping);
  if (previous) backend_->revokeRefreshToken(*previous);
  setUser(user, std::move(signInProvider), refreshToken);
  co_return user;
}

QCoro::Task<void> EmbeddedAuthClient::signOut() {
  // Revoking comes first because setUser clears refreshToken_. The user is gone before the stored
  // entry is, so nobody is signed in while the removal is awaited.
  if (refreshToken_) backend_->revokeRefreshToken(*refreshToken_);
  setUser(std::nullopt, {}, std::nullopt);
  auto removing = kept_.forget("The stored sign-in could not be removed.");
  co_await std::move(removing);
}

QCoro::Task<CloudIdTokenResult> EmbeddedAuthClient::idTokenResult() {
  if (!user_) throw CloudException(kAuthClient, "no-current-user", "Nobody is signed in.");
  co_return backend_->mintIdToken(*user_, signInProvider_);
}

void EmbeddedAuthClient::setUser(std::optional<CloudAuthUser> user, std::string signInProvider,
                                 std::optional<std::string> refreshToken) {
  // Compared before user_ is overwritten. The cloud gets the new uid before the signal, so slots
  // already run under the new user's access rules.
  const bool changed = user != user_;
  user_ = std::move(user);
  signInProvider_ = std::move(signInProvider);
  refreshToken_ = std::move(refreshToken);
  backend_->cloud().setSignedInUid(user_ ? std::optional<std::string>(user_->uid) : std::nullopt);
  if (changed) emit userChanged();
}

}  // namespace quorvane::cloud
