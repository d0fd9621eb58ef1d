#pragma once

#include <optional>
#include <string>

#include "core/platform/http_server/http_server.h"
#include "server/auth/server_access.h"
#include "server/auth/server_tokens.h"
#include "server/auth/sign_in_throttle.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// Sign-in of members, and who a request acts for. Routes (POST, JSON bodies):
//
//   /v1/auth:signInWithPassword    {"name", "password"}  -> session
//   /v1/auth:signInWithCustomToken {"token"}             -> session
//   /v1/auth:refresh               {"refreshToken"}      -> session (the same refresh token)
//   /v1/auth:signOut               {"refreshToken"}      -> {}
//
// A session is {"user": {"uid", "email", "displayName", "providerIds", "emailVerified", "isAnonymous"},
// "idToken", "expiresAtMicros", "signInProvider", "refreshToken"}. Failures are {"error": {"code", "message"}}:
// "invalid-credential" (400, an unknown name and a wrong password alike), "user-disabled" (403),
// "too-many-requests" (429 with Retry-After), "invalid-custom-token", "user-not-found" (400),
// "unauthenticated" (401, an unknown refresh token), "unavailable" (503, the database could not be reached),
// "resource-exhausted" (503, the server found no memory for the work: nothing of it is the member's, nor counted).
// A route that meets a concurrent writer (a serialization failure, a deadlock) or a lost database connection
// runs again on a fresh connection, a few times, before it answers. No password or token is ever logged.
class ServerAuthService {
 public:
  // The largest body a sign-in route or a callable reads (theirs are a few hundred bytes); a larger one is
  // refused before it is read.
  static constexpr std::uint64_t kMaxBody = 64 * 1024;

  ServerAuthService(pg::PgPool& pool, const ServerTokens& tokens, SignInThrottle& throttle)
      : pool_(pool), tokens_(tokens), throttle_(throttle) {}

  static bool handles(std::string_view path) { return path.starts_with("/v1/auth:"); }
  // Never throws: every failure is an answer.
  http_server::HttpServerResponse handle(const http_server::HttpServerRequest& request);

  // The member whose valid ID token the request's "Authorization: Bearer" carries; "unauthenticated" of `client`
  // for none, an unknown, a tampered or an expired one.
  CloudCaller callerOf(const http_server::HttpServerRequest& request, const char* client) const;
  // The same for the token alone; none when it is not valid.
  std::optional<std::string> verifiedUid(std::string_view idToken) const { return tokens_.verifyIdToken(idToken); }

  const ServerTokens& tokens() const { return tokens_; }

 private:
  http_server::HttpServerResponse answer(const http_server::HttpServerRequest& request);
  http_server::HttpServerResponse route(std::string_view action, const nlohmann::json& body);
  http_server::HttpServerResponse signInWithPassword(const nlohmann::json& body);
  http_server::HttpServerResponse signInWithCustomToken(const nlohmann::json& body);
  http_server::HttpServerResponse refresh(const nlohmann::json& body);
  http_server::HttpServerResponse signOut(const nlohmann::json& body);

  pg::PgPool& pool_;
  const ServerTokens& tokens_;
  SignInThrottle& throttle_;
};

// The bearer token of an "Authorization" header; none without one.
std::optional<std::string> bearerToken(const http_server::HttpServerRequest& request);

}  // namespace quorvane::cloud_server
