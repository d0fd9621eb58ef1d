// The cloud server's sign-in routes, its callables and its check of a request's head when allocations fail where
// the test chooses (replaced_allocator.h), at each point of the request in turn. Each such request is answered
// "resource-exhausted" (503), never with an error of the member's, nothing is counted against the member's name, and
// once the memory is back the same request succeeds. And the document routes over a wide document under a cap on
// the live heap, with the server's memory reserve: whatever step of the route or of its database work the memory
// runs out in, the process lives and answers "resource-exhausted", and a refused commit stores nothing.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/features/cloud/data/callable_envelope.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/json/json_text.h"
#include "core/platform/memory/memory_reserve.h"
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
using quorvane::memory::MemoryReserve;
using quorvane::testing::allocationsRefusedOnThisThread;
using quorvane::testing::capHeapLiveBytes;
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

// The document routes with the server's memory reserve installed, under a cap on the live heap as under an
// address-space limit (capHeapLiveBytes): every allocation past it finds no memory until the reserve is let go.
class CloudServerMemoryReserveTest : public ServerAuthAllocationFailureTest {
 protected:
  // Far more than unwinding the test's widest value takes, far less than its work.
  static constexpr std::size_t kReserveBytes = 2ull * 1024 * 1024;

  void SetUp() override {
    ServerAuthAllocationFailureTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(MemoryReserve::install(kReserveBytes));
    const auto password = addMember(*connection, "wide", ScryptCost{1024, 8, 1}).second;
    const auto signIn = auth->handle(request("POST", "/v1/auth:signInWithPassword",
                                             R"({"name": "wide", "password": ")" + password + R"("})"));
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    const auto session = parseSortedKeyJsonText(signIn.body, 8);
    idToken = (*session)["idToken"].get<std::string>();
    uid = (*session)["user"]["uid"].get<std::string>();
  }
  void TearDown() override {
    capHeapLiveBytes(0);
    // The handler goes with the test; the reserve stays held for the next.
    std::set_new_handler(nullptr);
    ServerAuthAllocationFailureTest::TearDown();
  }

  // A commit setting `path` to a document of `fields` fields, each a text of 70 bytes.
  std::string wideCommit(const std::string& path, int fields) const {
    std::string data = "[";
    for (int i = 0; i < fields; ++i) {
      std::string text = std::to_string(i);
      text.resize(70, 'x');
      data += (i > 0 ? ",\"f" : "\"f") + std::to_string(i) + "\",\"" + text + "\"";
    }
    return R"({"writes": [{"kind": "set", "path": ")" + path + R"(", "data": )" + data + "]}]}";
  }

  bool stored(const std::string& path) const {
    const auto slash = path.rfind('/');
    return PostgresCluster::shared().scalar(database, "SELECT count(*) FROM documents WHERE collection = '" +
                                                          path.substr(0, slash) + "' AND id = '" +
                                                          path.substr(slash + 1) + "'") == "1";
  }

  // The route's answer with the live heap capped at what it holds now and `headroom` more.
  HttpServerResponse underCap(const HttpServerRequest& made, long headroom) {
    capHeapLiveBytes(quorvane::testing::heapLiveBytes.load() + headroom);
    auto answer = service->handle(made);
    capHeapLiveBytes(0);
    return answer;
  }

  std::string idToken;
  std::string uid;
};

// Each document route over a document of 20,000 fields (the body, its parse, the documents made of it, their text
// and field index, the wire answer: each a wide value whose destruction by the JSON library allocates), the heap
// capped at points spread over what the route takes, so that the memory runs out in each of its steps and its
// database work's in turn. Without the reserve the destruction of a wide value while the failure unwound (the commit's
// wire text, its parsed body, a document's wire object) failed to allocate and ended the process; with it every such
// request is answered "resource-exhausted", a refused commit stores nothing, the reserve is held again once the
// request is over, and the same request then succeeds.
TEST_F(CloudServerMemoryReserveTest, MemoryRunningOutInAnyStepOfADocumentRouteOverAWideDocumentIsAnsweredAndTheProcessLives) {
  constexpr int kFields = 20'000;
  constexpr int kPoints = 8;
  const auto collection = "users/" + uid + "/s";
  ASSERT_EQ(service->handle(request("POST", "/v1/documents:commit", wideCommit(collection + "/wide", kFields), idToken)).status, 200);
  int commits = 0;
  const auto nextCommit = [&] {
    return request("POST", "/v1/documents:commit", wideCommit(collection + "/c" + std::to_string(++commits), kFields), idToken);
  };
  struct Case {
    const char* label;
    std::function<HttpServerRequest()> made;
  };
  const std::vector<Case> cases{
      {"a commit", nextCommit},
      {"a get", [&] { return request("POST", "/v1/documents:get", R"({"path": ")" + collection + R"(/wide"})", idToken); }},
      {"a list", [&] { return request("POST", "/v1/documents:list", R"({"collection": ")" + collection + R"("})", idToken); }},
      {"a query",
       [&] { return request("POST", "/v1/documents:query", R"({"query": {"collection": ")" + collection + R"("}})", idToken); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // What the route takes at its peak, once whole.
    const long before = quorvane::testing::heapLiveBytes.load();
    quorvane::testing::heapPeakLiveBytes.store(before);
    quorvane::testing::heapCounting = true;
    const auto whole = service->handle(c.made());
    quorvane::testing::heapCounting = false;
    ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300);
    const long takes = quorvane::testing::heapPeakLiveBytes.load() - before;
    ASSERT_GT(takes, 0);
    int refused = 0;
    for (int point = 0; point < kPoints; ++point) {
      const long headroom = takes * point / kPoints;
      SCOPED_TRACE("headroom " + std::to_string(headroom) + " of " + std::to_string(takes));
      const auto made = c.made();
      const long releases = MemoryReserve::releases();
      const auto answer = underCap(made, headroom);
      if (answer.status != 200) {
        ++refused;
        EXPECT_EQ(answer.status, 503) << answer.body.substr(0, 300);
        EXPECT_EQ(codeOf(answer), cloud::cloud_code::resourceExhausted) << answer.body.substr(0, 300);
        EXPECT_GT(MemoryReserve::releases(), releases) << "refused without running out";
        if (made.target.ends_with(":commit")) EXPECT_FALSE(stored(collection + "/c" + std::to_string(commits)));
      } else if (made.target.ends_with(":commit")) {
        EXPECT_TRUE(stored(collection + "/c" + std::to_string(commits)));
      }
      // With the memory back, the next request takes the reserve again and is served.
      const auto again = service->handle(c.made());
      EXPECT_EQ(again.status, 200) << again.body.substr(0, 300);
      EXPECT_TRUE(MemoryReserve::held());
      if (HasFailure()) return;
    }
    EXPECT_GT(refused, kPoints / 2);
  }
}

// While work admitted before the reserve was let go is still under way, a new request is refused
// "resource-exhausted" without being worked on, however much memory there is; once that work ends the reserve is
// held again and requests are served. A commit is refused so on its head, before its body is read into memory
// (forty bodies of 16 MB read at once under a tight address-space limit once left the transport's threads waiting on
// each other for memory until one gave up where nothing may throw).
TEST_F(CloudServerMemoryReserveTest, RequestsAreRefusedUntilTheReserveIsHeldAgain) {
  const auto collection = "users/" + uid + "/s";
  const auto get = request("POST", "/v1/documents:get", R"({"path": ")" + collection + R"(/a"})", idToken);
  const auto commitHead = request("POST", "/v1/documents:commit", "", idToken);
  {
    const MemoryReserve::Admission underWay;
    ASSERT_TRUE(underWay.granted());
    const auto failed = underCap(request("POST", "/v1/documents:commit", wideCommit(collection + "/a", 20'000), idToken), 0);
    EXPECT_EQ(failed.status, 503);
    EXPECT_FALSE(MemoryReserve::held());
    const auto refused = service->handle(get);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(codeOf(refused), cloud::cloud_code::resourceExhausted);
    EXPECT_FALSE(stored(collection + "/a"));
    const auto refusedHead = service->refusalBeforeBody(commitHead);
    ASSERT_TRUE(refusedHead) << "a commit's head taken while the reserve is let go";
    EXPECT_EQ(codeOf(*refusedHead), cloud::cloud_code::resourceExhausted);
  }
  EXPECT_TRUE(MemoryReserve::held());
  EXPECT_FALSE(service->refusalBeforeBody(commitHead));
  const auto served = service->handle(get);
  EXPECT_LT(served.status, 500) << served.body;
}

// What a failed piece of work frees can stay out of reach of the threads that serve the work: under an
// address-space limit with an arena for every thread, glibc keeps a freed block's address space in the heap of the
// arena that held it, and the room a reserve given back to the allocator made was soon in one such heap. Here the
// heap is capped where it stands once the work has failed, as if all of it were held so: a thread that serves the
// work (an I/O thread's answer, a destructor) is given the kept room at once, where it waited for memory that would
// never come and, after 20 s, failed inside code that may not throw. A piece of work is never given that room.
TEST_F(CloudServerMemoryReserveTest, AThreadServingTheWorkIsGivenTheKeptRoomWhereWhatTheWorkFreedIsOutOfItsReach) {
  const auto served = [] {
    std::vector<std::string> answers;
    for (int i = 0; i < 200; ++i) answers.emplace_back(1000, 'x');
    return answers.size() == 200 && MemoryReserve::roomInUse() > 200 * 1000;
  };
  capHeapLiveBytes(quorvane::testing::heapLiveBytes.load());
  {
    const MemoryReserve::Admission work;
    ASSERT_TRUE(work.granted());
    try {
      const std::string wide(4 * 1024 * 1024, 'w');
    } catch (const std::bad_alloc&) {
    }
  }
  capHeapLiveBytes(quorvane::testing::heapLiveBytes.load());
  bool onAnotherThread = false;
  std::thread serving([&] {
    try {
      onAnotherThread = served();
    } catch (const std::bad_alloc&) {
    }
  });
  serving.join();
  EXPECT_TRUE(onAnotherThread) << "a thread serving the work found no memory";
  bool unwinding = false;
  try {
    struct Unwound {
      bool& told;
      ~Unwound() { told = std::uncaught_exceptions() > 0 && [] {
        const std::string answer(5000, 'a');
        return answer.size() == 5000;
      }(); }
    } guard{unwinding};
    throw std::runtime_error("the work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(unwinding) << "a destructor run as the failure unwound found no memory";
  {
    const MemoryReserve::Admission work;
    ASSERT_TRUE(work.granted());
    EXPECT_THROW(std::string(5000, 'w'), std::bad_alloc) << "a piece of work was given the kept room";
  }
  EXPECT_EQ(MemoryReserve::roomInUse(), 0u) << "what the room gave was not all given back";
  capHeapLiveBytes(0);
}

}  // namespace
}  // namespace quorvane::cloud_server
