/*
 * Keeps a member signed in against the cloud server: it trades credentials for a session, renews
 * the short-lived ID token with the refresh token, and restores the sign-in at the next start. The
 * refresh token, ID token and user live in memory, while the refresh token and the user's JSON are
 * also kept in the secret store. Server sessions pass through one function that checks them and
 * updates memory, and ending a sign-in passes through another that clears both places. Since other
 * calls can run at a suspension, several methods look at the state again after awaiting.
 */
#include "core/features/cloud/data/remote_cloud_auth_client.h"

#include <QPointer>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

const AppLogger& authLog() { return AppLog::of("cloud.auth"); }

const std::vector<std::pair<std::string, std::string>> kJsonHeaders{{"Content-Type", "application/json"}};

// Being noreturn, it lets the readers below use an iterator straight after the check that calls
// it.
[[noreturn]] void malformed() {
  throw CloudException(kAuthClient, cloud_code::internal, "The cloud server's sign-in answer is malformed.");
}

// Missing and null both mean none, but a value of another type makes the whole answer malformed.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) malformed();
  return found->get<std::string>();
}

// The reference points into the given object, so it must not outlive that object.
const std::string& requiredText(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) malformed();
  return found->get_ref<const std::string&>();
}

// Reads both the server's answer and the copy kept in the secret store, so a change to the
// required fields also decides whether members stored earlier can still be read.
CloudAuthUser userOf(const nlohmann::json& wire) {
  if (!wire.is_object()) malformed();
  CloudAuthUser user;
  user.uid = requiredText(wire, "uid");
  user.email = optionalText(wire, "email");
  user.displayName = optionalText(wire, "displayName");
  const auto providers = wire.find("providerIds");
  if (providers == wire.end() || !providers->is_array()) malformed();
  for (const auto& provider : *providers) {
    if (!provider.is_string()) malformed();
    user.providerIds.push_back(provider.get<std::string>());
  }
  user.emailVerified = wire.value("emailVerified", false);
  user.isAnonymous = wire.value("isAnonymous", false);
  return user;
}

// The refresh route's answers that say the sign-in itself is no longer honoured (revoked, or the member disabled).
bool refusesSignIn(const std::string& code) { return code == "unauthenticated" || code == "user-disabled"; }

}  // namespace

RemoteCloudAuthClient::RemoteCloudAuthClient(QUrl baseUrl, std::shared_ptr<SecretStore> secrets, RemoteCloudTrust trust,
                                             std::shared_ptr<Clock> clock, QObject* parent)
    : RemoteCloudAuthClient(RemoteCloudServers{std::move(baseUrl)}, std::move(secrets), std::move(trust), std::move(clock),
                            parent) {}

// The connection gets an empty token source because the requests made here carry their credentials
// in the body. The secret store is copied into kept_ and moved into keptMember_, so kept_ must
// stay declared before keptMember_ in the class.
RemoteCloudAuthClient::RemoteCloudAuthClient(RemoteCloudServers servers, std::shared_ptr<SecretStore> secrets,
                                             RemoteCloudTrust trust, std::shared_ptr<Clock> clock, QObject* parent)
    : CloudAuthClient(parent),
      connection_(std::make_unique<RemoteCloudConnection>(std::move(servers), RemoteCloudTokenSource{}, std::move(trust))),
      kept_(secrets, kRefreshTokenEntry),
      keptMember_(std::move(secrets), kMemberEntry),
      clock_(std::move(clock)) {}

RemoteCloudAuthClient::~RemoteCloudAuthClient() = default;

std::int64_t RemoteCloudAuthClient::now() const { return clock_ ? clock_->nowMicros() : Clock::current().nowMicros(); }

// Checks the answer completely before it assigns a member, so a malformed one leaves the current
// sign-in as it was. With keep false the refresh token is not read from the answer, as a refresh
// goes on with the one it sent. Returns the user's JSON for the caller to store.
std::string RemoteCloudAuthClient::adopt(const std::string& sessionText, bool keep) {
  const auto parsed = parseSortedKeyJsonText(sessionText, kCloudWireMaxDepth);
  if (!parsed || !parsed->is_object()) malformed();
  const nlohmann::json& session = *parsed;
  // A missing user becomes JSON null, which userOf rejects as malformed.
  const auto& wireUser = session.contains("user") ? session["user"] : nlohmann::json();
  auto user = userOf(wireUser);
  CloudIdTokenResult idToken;
  idToken.token = requiredText(session, "idToken");
  idToken.signInProvider = requiredText(session, "signInProvider");
  const auto expires = session.find("expiresAtMicros");
  if (expires == session.end() || !expires->is_number_integer()) malformed();
  idToken.expirationMicros = expires->get<std::int64_t>();
  // The claims are read without checking the signature; a token that does not decode gives an
  // empty object instead of failing the sign-in.
  idToken.claims = decodeJwtPayload(idToken.token).value_or(nlohmann::json::object());
  if (keep) refreshToken_ = requiredText(session, "refreshToken");
  idToken_ = std::move(idToken);
  // The signal follows a change of the user, not a renewed token. It is sent after idToken_ is
  // set, so a listener that asks for a token finds the new one.
  const bool changed = user_ != user;
  user_ = std::move(user);
  if (changed) emit userChanged();
  return wireUser.dump();
}

QCoro::Task<void> RemoteCloudAuthClient::keepMember(std::string memberText) {
  auto keeping = keptMember_.keep(std::move(memberText));
  co_await std::move(keeping);
}

// Memory is cleared and the signal sent before the first suspension, so nobody sees the old user
// while the secret store is still working.
QCoro::Task<void> RemoteCloudAuthClient::dropSignIn(const char* failureLog) {
  refreshToken_.reset();
  idToken_.reset();
  const bool changed = user_.has_value();
  user_.reset();
  if (changed) emit userChanged();
  auto removing = kept_.forget(failureLog);
  co_await std::move(removing);
  auto removingMember = keptMember_.forget(failureLog);
  co_await std::move(removingMember);
}

QCoro::Task<CloudAuthUser> RemoteCloudAuthClient::startSession(std::string route, std::string body, bool keep) {
  // Copied before the request, because adopt replaces refreshToken_. If the request fails, the
  // exception leaves here and the earlier sign-in stays in place.
  const auto previous = refreshToken_;
  auto sending = connection_->send(kAuthClient, "POST", std::move(route), kJsonHeaders, std::move(body));
  const auto reply = co_await std::move(sending);
  auto member = adopt(reply.body, keep);
  if (refreshToken_) {
    auto keeping = kept_.keep(*refreshToken_);
    co_await std::move(keeping);
    auto keepingMember = keepMember(std::move(member));
    co_await std::move(keepingMember);
  }
  // The old session is revoked only after the new one is stored, and not when the server gave back
  // the same token. A failure is only logged, since the new sign-in already holds.
  if (previous && previous != refreshToken_) {
    try {
      auto revoking = connection_->send(kAuthClient, "POST", "/v1/auth:signOut", kJsonHeaders,
                                        nlohmann::json{{"refreshToken", *previous}}.dump());
      co_await std::move(revoking);
    } catch (const CloudException& e) {
      authLog().info("The previous sign-in could not be revoked.", {{"code", e.code()}});
    }
  }
  co_return CloudAuthUser(*user_);  // a copy: co_return may move from an lvalue
}

QCoro::Task<void> RemoteCloudAuthClient::restore() {
  auto reading = kept_.stored();
  const auto stored = co_await std::move(reading);
  // The check on user_ comes after the read because a sign-in may have completed meanwhile; the
  // stored one must not replace it.
  if (!stored || user_) co_return;
  // Carries the code out of the handler, since C++ does not allow co_await inside a catch block
  // and the steps that follow must await.
  std::string refused;
  try {
    auto refreshing = connection_->send(kAuthClient, "POST", "/v1/auth:refresh", kJsonHeaders,
                                        nlohmann::json{{"refreshToken", *stored}}.dump());
    const auto reply = co_await std::move(refreshing);
    refreshToken_ = stored;
    auto member = adopt(reply.body, false);
    authLog().info("Restored the signed-in member.");
    auto keepingMember = keepMember(std::move(member));
    co_await std::move(keepingMember);
    co_return;
  } catch (const CloudException& e) {
    refused = e.code();
  }
  // Only the server's refusal of this sign-in ends it; a server away or failing to work out its answer (out of
  // memory, a database that gave up) says nothing of it.
  if (!refusesSignIn(refused)) {
    auto readingMember = keptMember_.stored();
    const auto memberText = co_await std::move(readingMember);
    // Another suspension has passed, so a fresh sign-in is looked for once more before the stored
    // member is put in place.
    if (user_) co_return;
    const auto member = memberText ? parseSortedKeyJsonText(*memberText, kCloudWireMaxDepth) : std::nullopt;
    std::optional<CloudAuthUser> kept;
    try {
      if (member && !member->is_null()) kept = userOf(*member);
    } catch (const CloudException&) {
      // A kept account this build cannot read: signed out until the server answers.
    }
    if (!kept) {
      authLog().warning("The cloud server could not restore the sign-in now.", {{"code", refused}});
      co_return;
    }
    // Signed in offline: no ID token until the server answers; the first one asked for then refreshes.
    authLog().warning("The cloud server could not restore the sign-in now; signed in offline until it answers.",
                      {{"code", refused}});
    // Setting the refresh token but no ID token is what makes idTokenResult contact the server on
    // its first call.
    refreshToken_ = stored;
    user_ = std::move(kept);
    emit userChanged();
    co_return;
  }
  authLog().info("The stored sign-in is no longer valid; signed out.", {{"code", refused}});
  auto removing = dropSignIn("The stale sign-in could not be removed.");
  co_await std::move(removing);
}

QCoro::Task<CloudAuthUser> RemoteCloudAuthClient::signInAnonymously() {
  throw CloudException(kAuthClient, "operation-not-allowed", "The cloud server signs in members only.");
  // Not reached, but the co_return makes this function a coroutine, so the exception arrives
  // through the returned task and not at the call itself.
  co_return CloudAuthUser{};
}

QCoro::Task<CloudAuthUser> RemoteCloudAuthClient::signInWithCustomToken(std::string token) {
  auto starting = startSession("/v1/auth:signInWithCustomToken", nlohmann::json{{"token", std::move(token)}}.dump(), true);
  co_return co_await std::move(starting);
}

QCoro::Task<CloudAuthUser> RemoteCloudAuthClient::signInWithPassword(std::string name, std::string password) {
  auto starting = startSession("/v1/auth:signInWithPassword",
                               nlohmann::json{{"name", std::move(name)}, {"password", std::move(password)}}.dump(), true);
  co_return co_await std::move(starting);
}

QCoro::Task<void> RemoteCloudAuthClient::signOut() {
  // Taken out first because dropSignIn clears the member, and the token is still needed to revoke
  // the session. A moved-from optional still counts as holding a value, so the reset in dropSignIn
  // is needed too.
  const auto refreshToken = std::move(refreshToken_);
  auto removing = dropSignIn("The stored sign-in could not be removed.");
  co_await std::move(removing);
  // The server is told last, so signing out works offline: the local sign-in is already gone, and
  // a CloudException from this request is only logged.
  if (refreshToken) {
    try {
      auto revoking = connection_->send(kAuthClient, "POST", "/v1/auth:signOut", kJsonHeaders,
                                        nlohmann::json{{"refreshToken", *refreshToken}}.dump());
      co_await std::move(revoking);
    } catch (const CloudException& e) {
      authLog().info("The sign-out could not reach the cloud server.", {{"code", e.code()}});
    }
  }
}

QCoro::Task<CloudIdTokenResult> RemoteCloudAuthClient::idTokenResult() {
  if (!user_) throw CloudException(kAuthClient, "no-current-user", "Nobody is signed in.");
  // The margin renews a token before it expires. With an expiry of 1000 and a margin of 300, it is
  // still handed out at 699 and refreshed from 700 on.
  if (idToken_ && idToken_->expirationMicros - kRefreshMarginMicros > now()) co_return CloudIdTokenResult(*idToken_);
  if (!refreshToken_) throw CloudException(kAuthClient, "no-current-user", "The sign-in cannot be refreshed.");
  // A copy to compare with after the await, when refreshToken_ may be empty or belong to another
  // sign-in.
  const auto refreshToken = *refreshToken_;
  std::string refused;
  try {
    auto refreshing = connection_->send(kAuthClient, "POST", "/v1/auth:refresh", kJsonHeaders,
                                        nlohmann::json{{"refreshToken", refreshToken}}.dump());
    const auto reply = co_await std::move(refreshing);
    // Signed out, or signed in again, while the answer was on its way: the answer is not this sign-in's.
    if (refreshToken_ != refreshToken) {
      // Thrown inside the try, so the handler below sees it; its code is not one that
      // refusesSignIn accepts, and it is passed on unchanged.
      throw CloudException(kAuthClient, "no-current-user", "The sign-in changed while it was refreshed.");
    }
    adopt(reply.body, false);
    co_return CloudIdTokenResult(*idToken_);
  } catch (const CloudException& e) {
    // Other failures, such as a server out of reach, go to the caller and leave the member signed
    // in, so a later call can try again.
    if (!refusesSignIn(e.code())) throw;
    refused = e.code();
  }
  // The server no longer honours this sign-in (revoked while this member was offline, or the member disabled).
  if (refreshToken_ == refreshToken) {
    authLog().info("The sign-in is no longer valid; signed out.", {{"code", refused}});
    auto dropping = dropSignIn("The stale sign-in could not be removed.");
    co_await std::move(dropping);
  }
  throw CloudException(kAuthClient, "no-current-user", "The sign-in is no longer valid.");
}

// The source may outlive the client: the QPointer turns null when the client is destroyed, and the
// source then gives none, as it does when nobody is signed in. A failed refresh still throws.
RemoteCloudTokenSource RemoteCloudAuthClient::idTokenSource() {
  QPointer<RemoteCloudAuthClient> self(this);
  return [self]() -> QCoro::Task<std::optional<std::string>> {
    // The pointer is passed as a parameter because parameters are copied into the coroutine frame.
    // Captures stay in the lambda object, which may be gone by the time the coroutine resumes.
    return [](QPointer<RemoteCloudAuthClient> client) -> QCoro::Task<std::optional<std::string>> {
      if (!client || !client->currentUser()) co_return std::nullopt;
      auto fetching = client->idTokenResult();
      const auto result = co_await std::move(fetching);
      co_return result.token;
    }(self);
  };
}

}  // namespace quorvane::cloud
