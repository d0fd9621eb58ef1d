// The cloud server's sign-in routes, its callables and its check of a request's head when allocations fail where
// the test chooses (replaced_allocator.h), at each point of the request in turn. Each such request is answered
// "resource-exhausted" (503), never with an error of the member's, nothing is counted against the member's name, and
// once the memory is back the same request succeeds.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/callable_envelope.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/json/json_text.h"
#include "server/auth/pg_members.h"
#include "server/auth/server_auth_service.h"
#include "server/auth/server_callables.h"
#include "server/auth/server_tokens.h"
#include "server/auth/sign_in_throttle.h"
#include "server/cloud/cloud_http_service.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_objects.h"
#include "tests/allocation/replaced_allocator.h"
#include "tests/support/cloud_schema_database.h"
#include "tests/support/postgres_cluster.h"

namespace quorvane::cloud_server {
namespace {

using http_server::HttpServerRequest;
using http_server::HttpServerResponse;
using quorvane::testing::allocationsRefusedOnThisThread;
using quorvane::testing::failAllocationsOnThisThread;
using quorvane::testing::PostgresCluster;

// The blocks that fail in a wide body's work: more than a refusal's answer or a token's claims take, far less than
// what the JSON library's destruction of a wide body (below) allocates.
constexpr std::size_t kLargeBlock = 4096;

// A member no route reads, which makes a body wide: 30,000 numbers (60 KB of the 64 KiB a sign-in or callable body
// may be), whose destruction by the JSON library first moves them into a vector of their count (480 KB).
std::string widePadding() {
  std::string numbers = "[0";
  for (int i = 1; i < 30'000; ++i) numbers += ",0";
  return numbers + "]";
}

HttpServerRequest request(std::string method, std::string target, std::string body,
                          const std::optional<std::string>& idToken = std::nullopt) {
  HttpServerRequest made;
  made.method = std::move(method);
  made.target = std::move(target);
  made.headers.emplace_back("content-type", "application/json");
  if (idToken) made.headers.emplace_back("authorization", "Bearer " + *idToken);
  made.body = std::move(body);
  return made;
}

// The code of an error answer: the routes' {"error": {"code"}}, or the callables' {"error": {"status"}}.
std::string codeOf(const HttpServerResponse& answer) {
  const auto body = parseSortedKeyJsonText(answer.body, 8);
  if (!body || !body->is_object() || !body->contains("error")) return "";
  const auto& error = (*body)["error"];
  if (error.contains("code") && error["code"].is_string()) return error["code"].get<std::string>();
  if (!error.contains("status") || !error["status"].is_string()) return "";
  std::string code = error["status"].get<std::string>();
  for (char& c : code) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

class ServerAuthAllocationFailureTest : public quorvane::testing::CloudSchemaDatabaseTest {
 protected:
  ServerAuthAllocationFailureTest() : CloudSchemaDatabaseTest("auth_allocation_") {}

  void SetUp() override {
    CloudSchemaDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    pool = std::make_unique<pg::PgPool>(PostgresCluster::shared().conninfo(database), 2);
    tokens = std::make_unique<ServerTokens>(SigningKeys::load(*connection));
    auth = std::make_unique<ServerAuthService>(*pool, *tokens, throttle);
    documents = std::make_unique<PgCloudDocuments>(*pool);
    objects = std::make_unique<PgCloudObjects>(*pool);
    callables = std::make_unique<ServerCallables>(*pool, *auth, *objects);
    service = std::make_unique<CloudHttpService>(*documents, *objects, *auth, *callables);
  }
  void TearDown() override {
    failAllocationsOnThisThread(0);
    service.reset();
    callables.reset();
    objects.reset();
    documents.reset();
    auth.reset();
    tokens.reset();
    pool.reset();
    CloudSchemaDatabaseTest::TearDown();
  }

  std::string failuresOf(const std::string& name) {
    return PostgresCluster::shared().scalar(database, "SELECT count(*) FROM sign_in_failures WHERE name = '" + name + "'");
  }

  SignInThrottle throttle;
  std::unique_ptr<pg::PgPool> pool;
  std::unique_ptr<ServerTokens> tokens;
  std::unique_ptr<ServerAuthService> auth;
  std::unique_ptr<PgCloudDocuments> documents;
  std::unique_ptr<PgCloudObjects> objects;
  std::unique_ptr<ServerCallables> callables;
  std::unique_ptr<CloudHttpService> service;
};

// Memory gone while a password sign-in, a custom token's sign-in, a refresh or a callable works with its wide body:
// the body those routes parsed (and copied) was destroyed by the JSON library while the failure unwound, whose own
// allocation there failed in turn and ended the server. A head whose ID token's check found no memory was answered
// "internal" (an upload) or not at all (a document route), and one whose checked claims found none to be destroyed
// ended the server.
TEST_F(ServerAuthAllocationFailureTest, MemoryRunningOutAnywhereInARequestIsTheServersFailureAndCountsNothing) {
  const auto password = addMember(*connection, "alice", ScryptCost{1024, 8, 1}).second;
  const auto wide = widePadding();
  const auto signIn = auth->handle(request("POST", "/v1/auth:signInWithPassword",
                                           R"({"name": "alice", "password": ")" + password + R"("})"));
  ASSERT_EQ(signIn.status, 200) << signIn.body;
  const auto session = parseSortedKeyJsonText(signIn.body, 8);
  ASSERT_TRUE(session.has_value());
  const auto idToken = (*session)["idToken"].get<std::string>();
  const auto refreshToken = (*session)["refreshToken"].get<std::string>();
  const auto uid = (*session)["user"]["uid"].get<std::string>();
  const std::string appId = ServerCallables::kAppId;

  // Asked as the server asks: a route on a worker, a head on the transport's thread before any body is read. A head
  // that goes ahead is answered 200 here.
  const auto ofRoute = [this](const HttpServerRequest& made) { return service->handle(made); };
  const auto ofHead = [this](const HttpServerRequest& made) {
    return service->refusalBeforeBody(made).value_or(HttpServerResponse{200, {}, {}, nullptr});
  };
  struct Case {
    const char* label;
    HttpServerRequest request;
    std::function<HttpServerResponse(const HttpServerRequest&)> ask;
    // Where memory runs out: at each large block of the request in turn, every large one failing from there on (a
    // process short of memory still finds the small blocks the failed work frees), or at each single allocation of
    // any size (a head's, which are all small).
    bool largeBlocks = true;
    // The answer with the memory there: 200, or the caller's own error.
    int status = 200;
    std::string code = {};
    // The name the request signs in with; its failures counted when the password is wrong.
    std::string name = "alice";
  };
  // Signed with a key that is not this database's.
  const auto forged = ServerTokens(SigningKeys{cloud::secureRandomBytes(32), cloud::secureRandomBytes(32),
                                               cloud::secureRandomBytes(32)})
                          .mintCustomToken(uid);
  const std::vector<Case> cases{
      {"a password sign-in",
       request("POST", "/v1/auth:signInWithPassword",
               R"({"name": "alice", "password": ")" + password + R"(", "pad": )" + wide + "}"),
       ofRoute},
      {"a custom token's sign-in",
       request("POST", "/v1/auth:signInWithCustomToken",
               R"({"token": ")" + tokens->mintCustomToken(uid) + R"(", "pad": )" + wide + "}"),
       ofRoute},
      {"a refresh", request("POST", "/v1/auth:refresh", R"({"refreshToken": ")" + refreshToken + R"(", "pad": )" + wide + "}"),
       ofRoute},
      {"a callable without an ID token",
       request("POST", "/functions/startDesktopLink", R"({"data": {"appId": ")" + appId + R"(", "pad": )" + wide + "}}"),
       ofRoute},
      {"a callable with an ID token",
       request("POST", "/functions/mintDesktopAppCheckToken",
               R"({"data": {"appId": ")" + appId + R"(", "pad": )" + wide + "}}", idToken),
       ofRoute},
      {"an upload's head", request("PUT", "/v1/objects?path=" + cloud::bugReportBundlePath(uid, "r1"), "", idToken),
       ofHead, false},
      {"a document route's head", request("POST", "/v1/documents:get", "", idToken), ofHead, false},
      // The caller's own errors stay theirs.
      {"a wrong password",
       request("POST", "/v1/auth:signInWithPassword", R"({"name": "mallory", "password": "WRONG", "pad": )" + wide + "}"),
       ofRoute, true, 400, "invalid-credential", "mallory"},
      {"a forged custom token",
       request("POST", "/v1/auth:signInWithCustomToken", R"({"token": ")" + forged + R"(", "pad": )" + wide + "}"),
       ofRoute, true, 400, "invalid-custom-token"},
      {"an unknown refresh token",
       request("POST", "/v1/auth:refresh", R"({"refreshToken": ")" + std::string(64, 'a') + R"(", "pad": )" + wide + "}"),
       ofRoute, true, 401, "unauthenticated"},
      {"a callable with a tampered ID token",
       request("POST", "/functions/mintDesktopAppCheckToken",
               R"({"data": {"appId": ")" + appId + R"(", "pad": )" + wide + "}}", idToken + "x"),
       ofRoute, true, 401, "unauthenticated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Once whole first: what a first request makes once (prepared statements, pooled connections) is made.
    const auto whole = [&](const HttpServerResponse& answer) {
      return answer.status == c.status && (c.code.empty() || codeOf(answer) == c.code);
    };
    const auto first = c.ask(c.request);
    ASSERT_TRUE(whole(first)) << first.status << " " << first.body;
    int wholes = 1;
    // Each whole request of a wrong password counts once; nothing else counts.
    const auto counted = [&] { return std::to_string(c.code == "invalid-credential" ? wholes : 0); };
    int points = 0;
    for (int nth = 1;; ++nth) {
      if (c.largeBlocks) {
        failAllocationsOnThisThread(nth, std::numeric_limits<int>::max(), kLargeBlock);
      } else {
        failAllocationsOnThisThread(nth);
      }
      const auto answer = c.ask(c.request);
      const bool ranOut = allocationsRefusedOnThisThread() > 0;
      failAllocationsOnThisThread(0);
      if (!ranOut) {
        // Past the request's last allocation.
        EXPECT_TRUE(whole(answer)) << answer.status << " " << answer.body;
        ++wholes;
        break;
      }
      ++points;
      EXPECT_EQ(answer.status, 503) << "out of memory from allocation " << nth << ": " << answer.body;
      EXPECT_EQ(codeOf(answer), cloud::cloud_code::resourceExhausted) << "out of memory from allocation " << nth;
      EXPECT_EQ(failuresOf(c.name), counted()) << "out of memory from allocation " << nth;
      const auto again = c.ask(c.request);
      ++wholes;
      EXPECT_TRUE(whole(again)) << "memory back after allocation " << nth << ": " << again.status << " " << again.body;
      if (HasFailure()) break;
    }
    EXPECT_GT(points, 0);
    EXPECT_EQ(failuresOf(c.name), counted());
  }
}

}  // namespace
}  // namespace quorvane::cloud_server
