/*
 * Answers the sign-in routes: handle guards against exhausted memory, answer checks the request
 * and repeats route after passing database failures, and route picks the handler. A refusal is
 * thrown as AuthRefusal from wherever it is found and becomes JSON in answer, while std::bad_alloc
 * passes through to handle. The handlers that open or renew a session load the member first, then
 * pair a newly minted ID token with a refresh token. Each handler acquires its own connection,
 * which is what lets a repeated attempt start afresh.
 */
#include "server/auth/server_auth_service.h"

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "server/auth/pg_members.h"
#include "server/auth/scrypt_password.h"

namespace quorvane::cloud_server {

using http_server::HttpServerRequest;
using http_server::HttpServerResponse;

namespace {

const AppLogger& authLog() { return AppLog::of("cloud_server.auth"); }

// The code of a request without a valid token: the document and object clients and the callables know it.
constexpr const char* kUnauthenticated = "unauthenticated";

// How often a route runs when the database fails it in a way a new attempt can get past.
constexpr int kRouteAttempts = 3;

// A refusal the route answers with its code and status.
struct AuthRefusal {
  int status;
  std::string code;
  std::string message;
  std::vector<std::pair<std::string, std::string>> headers{};
};

// The body is this function's own copy, emptied by `released` only after the text has been made
// from it. Content-Type is appended to the given headers, so a caller must not pass one as well.
HttpServerResponse jsonAnswer(Json body, int status = 200, std::vector<std::pair<std::string, std::string>> headers = {}) {
  const JsonRelease released(body);
  headers.emplace_back("Content-Type", "application/json");
  return HttpServerResponse{status, std::move(headers), jsonCompactText(body)};
}

// The result refers into the body and holds only as long as it; answer keeps the body alive across
// all attempts. A missing field and one of another type, null included, get the same 400.
const std::string& textOf(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) {
    throw AuthRefusal{400, cloud::cloud_code::invalidArgument, std::string("\"") + name + "\" must be text."};
  }
  return found->get_ref<const std::string&>();
}

nlohmann::json userJson(const cloud::CloudAuthUser& user) {
  // An absent email or display name is written as null, so a client finds the same keys for every
  // user.
  return {{"uid", user.uid},
          {"email", user.email ? nlohmann::json(*user.email) : nlohmann::json(nullptr)},
          {"displayName", user.displayName ? nlohmann::json(*user.displayName) : nlohmann::json(nullptr)},
          {"providerIds", user.providerIds},
          {"emailVerified", user.emailVerified},
          {"isAnonymous", user.isAnonymous}};
}

nlohmann::json sessionJson(const cloud::CloudAuthUser& user, const cloud::CloudIdTokenResult& idToken,
                           const std::string& refreshToken) {
  return {{"user", userJson(user)},
          {"idToken", idToken.token},
          {"expiresAtMicros", idToken.expirationMicros},
          {"signInProvider", idToken.signInProvider},
          {"refreshToken", refreshToken}};
}

// Hashed for a name nobody has, so an unknown name costs what a wrong password costs.
const std::string& decoyHash() {
  // Computed at first use and kept; concurrent first callers wait for the one hash. If
  // hashPassword throws, the static stays unset and the next call tries again.
  static const std::string hash = hashPassword(newMemberPassword());
  return hash;
}

}  // namespace

std::optional<std::string> bearerToken(const HttpServerRequest& request) {
  const auto* authorization = request.header("authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The prefix is matched with its case and its single space. What follows is handed on unchanged,
  // so a bare "Bearer " gives an empty token, not none, and the verifier has to turn it down.
  if (authorization == nullptr || !authorization->starts_with(kPrefix)) return std::nullopt;
  return authorization->substr(kPrefix.size());
}

CloudCaller ServerAuthService::callerOf(const HttpServerRequest& request, const char* client) const {
  const auto token = bearerToken(request);
  const auto uid = token ? tokens_.verifyIdToken(*token) : std::nullopt;
  if (!uid) throw cloud::CloudException(client, kUnauthenticated, "A valid ID token is required.");
  return CloudCaller::member(*uid);
}

HttpServerResponse ServerAuthService::handle(const HttpServerRequest& request) {
  // A failed allocation anywhere in the work is the server's failure, never the member's: "resource-exhausted" as
  // the cloud routes answer it, nothing counted against the name; a server that cannot even make that answer
  // answers with its status alone.
  try {
    // The empty catch only ends the failed work, whose memory is given back by then. The answer is
    // built after it, where a second std::bad_alloc reaches the outer catch.
    try {
      return answer(request);
    } catch (const std::bad_alloc&) {
    }
    return jsonAnswer(cloud::cloudErrorToWire(cloud::cloud_code::resourceExhausted,
                                              "The server ran out of memory; try again later."),
                      cloud::httpStatusForCloudCode(cloud::cloud_code::resourceExhausted));
  } catch (const std::bad_alloc&) {
    return HttpServerResponse{cloud::httpStatusForCloudCode(cloud::cloud_code::resourceExhausted), {}, {}, {}};
  }
}

HttpServerResponse ServerAuthService::answer(const HttpServerRequest& request) {
  // Relies on handles having accepted the path: substr throws on one shorter than the prefix, and
  // this line stands outside the try. "/v1/auth:refresh" leaves "refresh".
  const auto action = request.path().substr(std::string_view("/v1/auth:").size());
  try {
    if (request.method != "POST") throw AuthRefusal{400, cloud::cloud_code::invalidArgument, "Auth routes take POST."};
    if (request.bodyTooLarge) {
      throw AuthRefusal{413, cloud::cloud_code::invalidArgument, "The request body is larger than this route accepts."};
    }
    // Emptied leaf first however the route ends: the library's own destruction of a container allocates, and a
    // failed allocation there, while another unwinds, would end the server.
    auto body = parseSortedKeyJsonText(request.body, cloud::kCloudWireMaxDepth).value_or(nullptr);
    const JsonRelease released(body);
    // Text that did not parse has become null above, so it is refused here together with arrays
    // and plain values.
    if (!body.is_object()) {
      throw AuthRefusal{400, cloud::cloud_code::invalidArgument, "The request body must be a JSON object."};
    }
    // Every route can run again: what a failed attempt left behind is at most a refresh token nobody holds.
    for (int attempt = 1;; ++attempt) {
      try {
        return route(action, body);
      } catch (const pg::PgException& error) {
        // Attempts 1 and 2 go round again, the third throws on to the handlers below, as does at
        // once a failure that is neither contention nor a lost connection. The handler has unwound
        // by now, so the next attempt acquires its connection anew. An AuthRefusal is not caught
        // here and ends the loop.
        if (attempt == kRouteAttempts || !(error.isContention() || error.isConnectionFailure())) throw;
        authLog().info("A sign-in request runs again after a database failure.", {{"sqlState", error.sqlState()}});
      }
    }
  } catch (const AuthRefusal& refusal) {
    return jsonAnswer({{"error", {{"code", refusal.code}, {"message", refusal.message}}}}, refusal.status,
                      refusal.headers);
  } catch (const pg::PgException& error) {
    // Contention that outlasted the attempts answers 500 like other database errors; 503 is kept
    // for a connection failure.
    const int status = error.isConnectionFailure() ? 503 : 500;
    // libpq's own texts of a lost or refused connection hold no value of the request.
    authLog().warning("A sign-in request failed.",
                      {{"sqlState", error.sqlState()}, {"error", status == 503 ? std::string(error.what()) : std::string()}});
    return jsonAnswer({{"error", {{"code", status == 503 ? "unavailable" : "internal"},
                                  {"message", "The server could not answer the request."}}}},
                      status);
  } catch (const std::bad_alloc&) {
    // Has to stand before the handler of std::exception, its base class, which would answer
    // "internal" and keep it from handle.
    throw;
  } catch (const std::exception& error) {
    authLog().warning("A sign-in request failed unexpectedly.", {{"error", std::string(error.what())}});
    return jsonAnswer({{"error", {{"code", "internal"}, {"message", "The server could not answer the request."}}}}, 500);
  }
}

HttpServerResponse ServerAuthService::route(std::string_view action, const nlohmann::json& body) {
  if (action == "signInWithPassword") return signInWithPassword(body);
  if (action == "signInWithCustomToken") return signInWithCustomToken(body);
  if (action == "refresh") return refresh(body);
  if (action == "signOut") return signOut(body);
  // Reached only once method, size and body have passed, so a GET of an unknown action is a 400,
  // not a 404.
  throw AuthRefusal{404, cloud::cloud_code::notFound, "No such route."};
}

HttpServerResponse ServerAuthService::signInWithPassword(const nlohmann::json& body) {
  const auto& name = textOf(body, "name");
  const auto& password = textOf(body, "password");
  auto connection = pool_.acquire();
  // Asked before any password is hashed, so a name held back costs no scrypt work.
  if (const auto wait = throttle_.waitFor(*connection, name)) {
    // Rounds microseconds up to whole seconds, so a client that waits as told does not return
    // early: 1,500,000 gives 2,499,999 / 1,000,000 = 2, and a wait of 1 still gives 1.
    const auto seconds = std::to_string((*wait + 999'999) / 1'000'000);
    authLog().warning("Sign-ins of a member name are held back after repeated failures.");
    throw AuthRefusal{429, "too-many-requests", "Too many failed sign-ins; try again in " + seconds + " s.",
                      {{"Retry-After", seconds}}};
  }
  const auto found = memberByName(*connection, name);
  // Worked out before `found` is judged. Moved into the condition below, the hash would be skipped
  // for an unknown name and the decoy would lose its purpose.
  const bool matches = passwordMatches(password, found ? found->second : decoyHash());
  if (!found || !matches) {
    throttle_.recordFailure(*connection, name);
    authLog().info("A sign-in was refused.");
    throw AuthRefusal{400, "invalid-credential", "The name or password is wrong."};
  }
  const auto& member = found->first;
  // Told only after the password matched; anyone without it gets "invalid-credential" and does not
  // learn that the member is disabled.
  if (member.disabled) throw AuthRefusal{403, "user-disabled", "The member was disabled."};
  const auto user = memberAuthUser(member);
  const auto refreshToken = issueRefreshToken(*connection, member.uid, "password");
  return jsonAnswer(sessionJson(user, tokens_.mintIdToken(user, "password"), refreshToken));
}

HttpServerResponse ServerAuthService::signInWithCustomToken(const nlohmann::json& body) {
  // Verified before this handler takes a connection from the pool, so a bad token does not occupy
  // one.
  const auto uid = tokens_.verifyCustomToken(textOf(body, "token"));
  if (!uid) {
    throw AuthRefusal{400, "invalid-custom-token", "The custom token is malformed, expired or was not issued here."};
  }
  auto connection = pool_.acquire();
  const auto member = memberByUid(*connection, *uid);
  if (!member) throw AuthRefusal{400, "user-not-found", "The account of the custom token no longer exists."};
  if (member->disabled) throw AuthRefusal{403, "user-disabled", "The member was disabled."};
  const auto user = memberAuthUser(*member);
  const auto refreshToken = issueRefreshToken(*connection, member->uid, "custom");
  return jsonAnswer(sessionJson(user, tokens_.mintIdToken(user, "custom"), refreshToken));
}

HttpServerResponse ServerAuthService::refresh(const nlohmann::json& body) {
  const auto& refreshToken = textOf(body, "refreshToken");
  auto connection = pool_.acquire();
  const auto owner = refreshTokenOwner(*connection, refreshToken);
  const auto member = owner ? memberByUid(*connection, owner->first) : std::nullopt;
  // An unknown refresh token and one whose member is gone end in the same answer.
  if (!member) throw AuthRefusal{401, kUnauthenticated, "The sign-in is no longer valid."};
  const auto user = memberAuthUser(*member);
  // owner->second stands where the sign-in handlers pass "password" or "custom", so a renewed ID
  // token keeps the provider of the original sign-in. The refresh token goes back as it came; no
  // new one is issued.
  return jsonAnswer(sessionJson(user, tokens_.mintIdToken(user, owner->second), refreshToken));
}

HttpServerResponse ServerAuthService::signOut(const nlohmann::json& body) {
  auto connection = pool_.acquire();
  // Nothing is read back from the revocation: unless it throws, the answer is an empty object.
  revokeRefreshToken(*connection, textOf(body, "refreshToken"));
  return jsonAnswer(nlohmann::json::object());
}

}  // namespace quorvane::cloud_server
