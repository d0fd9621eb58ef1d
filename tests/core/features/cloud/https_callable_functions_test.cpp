/*
 * Drives the callable-functions client and checks what its caller gets: a JSON value, nothing, or
 * an exception with a code and message. Most tests go through the real HTTP client to a scripted
 * loopback server, with a recorder between them that keeps the headers and bodies sent. Token
 * sources are small coroutines that give a token, give none or throw. Time limits run on the
 * device's clock, which the deadline test moves by hand instead of waiting.
 */
#include "core/features/cloud/data/https_callable_functions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/features/cloud/data/embedded_callables.h"
#include "core/platform/async/completer.h"
#include "core/platform/http/qt_http_post_client.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/fake_callables_server.h"
#include "tests/support/recording_observability.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using Script = quorvane::testing::FakeCallablesServer::Script;

// Forwards to the real client and keeps every request it was given.
class RecordingHttp final : public HttpPostClient {
 public:
  explicit RecordingHttp(std::shared_ptr<HttpPostClient> inner) : inner_(std::move(inner)) {}
  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override {
    // The copy has to be taken before the move in the next statement, which may leave the
    // request's strings empty.
    requests.push_back(request);
    return inner_->post(std::move(request));
  }
  std::vector<HttpPostRequest> requests;

  // Gives the first header whose name matches exactly, case included, or nullopt when there is
  // none. An index past the recorded requests throws std::out_of_range, so tests check the count
  // first.
  std::optional<std::string> header(std::size_t index, const std::string& name) const {
    for (const auto& [key, value] : requests.at(index).headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<HttpPostClient> inner_;
};

// An HTTP client that never answers.
class SilentHttp final : public HttpPostClient {
 public:
  // Nothing completes the gate, so a call through this client can end only by its own time limit.
  QCoro::Task<HttpPostResponse> post(HttpPostRequest) override { return gate_.future().wait(); }

 private:
  Completer<HttpPostResponse> gate_;
};

// The coroutine reads the token from the lambda object, not from a copy in its frame, so the
// source must live until its task has finished. With nullopt it stands for a source that works but
// has no token.
CallableTokenSource gives(std::optional<std::string> token) {
  return [token]() -> QCoro::Task<std::optional<std::string>> { co_return token; };
}

CallableTokenSource fails() {
  return []() -> QCoro::Task<std::optional<std::string>> {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
    // exception then comes out where the task is awaited, as with a real asynchronous source, and
    // not from the call that creates the task.
    throw std::runtime_error("keychain locked");
    co_return std::nullopt;
  };
}

// The order of the members matters: the device needs the folder, the backend the device's cloud,
// and the server the backend. They are built in that order and destroyed in reverse.
class HttpsCallableFunctionsTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  testing::CloudDevice device{folder.path().toStdString()};
  std::shared_ptr<EmbeddedAuthBackend> backend = std::make_shared<EmbeddedAuthBackend>(device.cloud, "driver");
  quorvane::testing::FakeCallablesServer server{std::make_shared<EmbeddedCallables>(backend)};
  std::shared_ptr<RecordingHttp> http =
      std::make_shared<RecordingHttp>(std::make_shared<QtHttpPostClient>(/*loopbackOnly=*/true));

  HttpsCallableFunctions client(CallableTokenSource idToken = {}, CallableTokenSource appCheck = {}) {
    return HttpsCallableFunctions({server.baseUrl(), http, std::move(idToken), std::move(appCheck),
                                   HttpsCallableFunctions::kDefaultTimeout, device.clock});
  }
  // Scripts the reply for stageBugReport only; a test that calls another function name does not
  // get it.
  void answer(int status, std::string body, std::string contentType = "application/json") {
    Script script;
    script.status = status;
    script.body = std::move(body);
    script.contentType = std::move(contentType);
    server.script("stageBugReport", script);
  }
};

TEST_F(HttpsCallableFunctionsTest, ASuccessGivesTheResultOrTheDataMember) {
  struct Case {
    const char* body;
    std::optional<nlohmann::json> expected;
  };
  // With status 200, an unusable body is no failure but an empty result: empty text, a top-level
  // array, cut-off JSON and HTML all give nullopt. A null result counts as absent, so the third
  // case falls through to data and gives 5.
  const std::vector<Case> cases{
      {R"({"result":{"a":1}})", nlohmann::json{{"a", 1}}},
      {R"({"data":5})", nlohmann::json(5)},
      {R"({"result":null,"data":5})", nlohmann::json(5)},
      {"", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"({"result":{"a")", std::nullopt},
      {"<html>ok</html>", std::nullopt},
  };
  const auto functions = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answer(200, c.body);
    EXPECT_EQ(await(functions.call("stageBugReport", nlohmann::json::object())), c.expected);
  }
}

TEST_F(HttpsCallableFunctionsTest, EveryOtherAnswerIsACodedFailure) {
  struct Case {
    int status;
    const char* body;
    const char* code;
    const char* message;
  };
  // The code comes from error.status when that text is known, else from the HTTP status:
  // SOMETHING_ELSE with 500 becomes internal, and a 404 page becomes not-found. Without a message
  // in the body the text names the HTTP status. Even 201 with a result is a failure.
  const std::vector<Case> cases{
      {429, R"({"error":{"status":"RESOURCE_EXHAUSTED","message":"Slow down.","details":{"retryAfterMs":2000}}})",
       "resource-exhausted", "Slow down."},
      {500, R"({"error":{"status":"FAILED_PRECONDITION","message":"Not yet."}})", "failed-precondition", "Not yet."},
      {500, R"({"error":{"status":"SOMETHING_ELSE"}})", "internal", "Callable failed with HTTP 500."},
      // A known status text wins over the HTTP status.
      {404, R"({"error":{"status":"PERMISSION_DENIED","message":"No."}})", "permission-denied", "No."},
      {502, "", "internal", "Callable failed with HTTP 502."},
      {404, "<html>Not here</html>", "not-found", "Callable failed with HTTP 404."},
      {401, R"({"error":"plain text"})", "unauthenticated", "Callable failed with HTTP 401."},
      {503, "[]", "unavailable", "Callable failed with HTTP 503."},
      {201, R"({"result":1})", "internal", "Callable failed with HTTP 201."},
      {204, "", "internal", "Callable failed with HTTP 204."},
  };
  const auto functions = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // For an empty body, index 0 reads the literal's terminating null, so the reply goes out as
    // JSON.
    answer(c.status, c.body, c.body[0] == '<' ? "text/html" : "application/json");
    try {
      await(functions.call("stageBugReport", nlohmann::json::object()));
      ADD_FAILURE() << "succeeded";
    } catch (const CallableFunctionsException& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.message(), c.message);
    }
  }
  answer(429, cases[0].body);
  try {
    await(functions.call("stageBugReport", nlohmann::json::object()));
  } catch (const CallableFunctionsException& e) {
    EXPECT_EQ(e.details(), nlohmann::json({{"retryAfterMs", 2000}}));
    EXPECT_STREQ(e.what(), "CallableFunctionsException(resource-exhausted: Slow down.)");
  }
}

TEST_F(HttpsCallableFunctionsTest, NoAnswerWithinTheLimitIsDeadlineExceeded) {
  HttpsCallableFunctions functions({"https://functions.example/", std::make_shared<SilentHttp>(), {}, {},
                                    HttpsCallableFunctions::kDefaultTimeout, device.clock});
  const auto outcome = [&](std::optional<std::chrono::milliseconds> limit, std::chrono::milliseconds wait) {
    std::optional<std::string> code;
    bool done = false;
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda, gone at the end of this
    // statement while the coroutine is still suspended. The two pointers stay good because the
    // locals they point to outlast the wait.
    auto calling = [](QCoro::Task<std::optional<nlohmann::json>> task, std::optional<std::string>* code,
                      bool* done) -> QCoro::Task<void> {
      try {
        co_await std::move(task);
      } catch (const CallableFunctionsException& e) {
        *code = e.code() + ": " + e.message();
      }
      *done = true;
    }(limit ? functions.call("completeBugReport", nlohmann::json::object(), *limit)
            : functions.call("stageBugReport", nlohmann::json::object()),
      &code, &done);
    // Lets the started call settle into its wait before the clock moves.
    quorvane::testing::drainEvents();
    // Stops one millisecond short to pin the limit from both sides: for 70 seconds the call must
    // still be open at 69,999 ms and finished at 70,000 ms.
    device.clock->advance(wait - std::chrono::milliseconds(1));
    EXPECT_FALSE(done);
    device.clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
    return code.value_or("");
  };
  // No limit is passed here, so this pins the default at 70 seconds; the next check shows that a
  // limit given with the call replaces it.
  EXPECT_EQ(outcome(std::nullopt, std::chrono::seconds(70)),
            "deadline-exceeded: The callable did not respond in time.");
  EXPECT_EQ(outcome(std::chrono::seconds(150), std::chrono::seconds(150)),
            "deadline-exceeded: The callable did not respond in time.");
}

TEST_F(HttpsCallableFunctionsTest, TheUrlKeepsTheBasePathWithoutEmptySegments) {
  struct Case {
    const char* base;
    const char* expected;
  };
  // Empty segments go wherever they stand, so //a//b/ becomes /a/b/ before the name is added. A
  // query stays behind the path: /p?x=1 turns into /p/startDesktopLink?x=1.
  const std::vector<Case> cases{
      {"https://example.test/api/", "https://example.test/api/startDesktopLink"},
      {"https://example.test", "https://example.test/startDesktopLink"},
      {"https://example.test//a//b/", "https://example.test/a/b/startDesktopLink"},
      {"http://127.0.0.1:8080/p?x=1", "http://127.0.0.1:8080/p/startDesktopLink?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpsCallableFunctions::functionUri(c.base, "startDesktopLink"), c.expected);
}

TEST_F(HttpsCallableFunctionsTest, TokensBecomeHeadersOnlyWhenThereAreAny) {
  quorvane::testing::RecordingObservability observed;
  answer(200, R"({"result":true})");
  // The temporary client lives to the end of the full expression, and so until await has returned.
  // The four calls become requests 0 to 3, which the checks below pick out by index.
  await(client().call("stageBugReport", nlohmann::json::object()));
  await(client(gives(std::nullopt), gives(std::nullopt)).call("stageBugReport", nlohmann::json::object()));
  await(client(gives("id-1"), fails()).call("stageBugReport", nlohmann::json::object()));
  await(client(gives("id-2"), gives("attested")).call("stageBugReport", nlohmann::json{{"k", "v"}}));
  ASSERT_EQ(http->requests.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(http->header(i, "Authorization"));
    EXPECT_FALSE(http->header(i, "X-Firebase-AppCheck"));
  }
  // A failing attestation source never stops the call.
  EXPECT_EQ(http->header(2, "Authorization"), "Bearer id-1");
  EXPECT_FALSE(http->header(2, "X-Firebase-AppCheck"));
  EXPECT_EQ(http->header(3, "X-Firebase-AppCheck"), "attested");
  EXPECT_EQ(http->header(3, "Content-Type"), "application/json");
  // The caller's object travels wrapped in a data member: {"k":"v"} is sent as {"data":{"k":"v"}}.
  EXPECT_EQ(nlohmann::json::parse(http->requests[3].body), nlohmann::json({{"data", {{"k", "v"}}}}));
  // Both identity tokens contain "id-", so one search finds either of them in a log message.
  for (const auto& record : observed.records()) {
    EXPECT_EQ(record.message.find("id-"), std::string::npos) << record.message;
  }
}

TEST_F(HttpsCallableFunctionsTest, AFailingIdentitySourceStopsTheCallUnauthenticated) {
  try {
    await(client(fails(), gives("attested")).call("stageBugReport", nlohmann::json::object()));
    ADD_FAILURE() << "sent";
  } catch (const CallableFunctionsException& e) {
    EXPECT_EQ(e.code(), "unauthenticated");
    // An ordinary exception's own text is passed on after the fixed prefix, unlike the backend
    // failure below.
    EXPECT_EQ(e.message(), "Could not obtain a Firebase ID token: keychain locked");
  }
  // A backend failure's text is cut to its code before it travels on.
  const CallableTokenSource signedOut = []() -> QCoro::Task<std::optional<std::string>> {
    throw CloudException(kAuthClient, "no-current-user", "user 4711 at driver@example.com has no session");
    co_return std::nullopt;
  };
  try {
    await(client(signedOut).call("stageBugReport", nlohmann::json::object()));
  } catch (const CallableFunctionsException& e) {
    EXPECT_EQ(e.code(), "unauthenticated");
    EXPECT_EQ(e.message(), "Could not obtain a Firebase ID token: auth/no-current-user");
  }
  // A coded failure of the source reaches the caller as it is.
  const CallableTokenSource coded = []() -> QCoro::Task<std::optional<std::string>> {
    throw CallableFunctionsException("unavailable", "offline");
    co_return std::nullopt;
  };
  try {
    await(client(coded).call("stageBugReport", nlohmann::json::object()));
  } catch (const CallableFunctionsException& e) {
    EXPECT_EQ(e.code(), "unavailable");
  }
  // All three failing sources ended their calls before anything reached the HTTP client.
  EXPECT_TRUE(http->requests.empty());
  // The payload must be a JSON object; an array is reported as a caller's mistake, not as a coded
  // callable failure.
  EXPECT_THROW(await(client().call("stageBugReport", nlohmann::json::array())), std::invalid_argument);
}

TEST_F(HttpsCallableFunctionsTest, AClosedPortIsUnavailable) {
  // Uses the fixture's real client but not its server's address, so the failure comes from the
  // connection itself and has no HTTP status to derive a code from.
  HttpsCallableFunctions functions({"http://127.0.0.1:1/", http, {}, {}, HttpsCallableFunctions::kDefaultTimeout,
                                    device.clock});
  try {
    await(functions.call("stageBugReport", nlohmann::json::object()));
    ADD_FAILURE() << "answered";
  } catch (const CallableFunctionsException& e) {
    EXPECT_EQ(e.code(), "unavailable");
  }
}

}  // namespace
}  // namespace quorvane::cloud
