#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/account/data/auth_repository.h"
#include "core/features/account/data/desktop_link_client.h"
#include "core/features/cloud/data/https_callable_functions.h"
#include "core/platform/async/completer.h"
#include "core/platform/http/http_post_client.h"
#include "core/platform/json/json_value.h"

namespace quorvane::testing {

// A member the device link signs in, with a provider that makes the session usable.
inline account::AuthSession linkedMember(std::string uid = "member-1") {
  return account::AuthSession{std::move(uid), "driver@example.com", "Driver", {account::AuthProviderType::google}, true};
}

// An account repository the test drives: it holds a session (or none), says so
// when told, and signs in with any token, after the test opens the gate when
// one is set.
class FakeAuthRepository final : public account::AuthRepository, public account::CustomTokenAuthenticator {
 public:
  explicit FakeAuthRepository(std::optional<account::AuthSession> session = std::nullopt)
      : session_(std::move(session)) {}

  std::optional<account::AuthSession> currentSession() const override { return session_; }

  // Hands the current session to the listeners, as a repository does once it knows.
  void publish() { emit authStateChanged(session_); }
  void setSession(std::optional<account::AuthSession> session) {
    session_ = std::move(session);
    publish();
  }

  // An account arriving or leaving as the test says, told to the listeners at once.
  void signIn(std::string uid) { setSession(account::AuthSession{std::move(uid)}); }
  void signOutNow() { setSession(std::nullopt); }
  // Changes the account without telling listeners, as if the event were still on its way.
  void setQuietly(std::optional<std::string> uid) {
    if (uid) session_ = account::AuthSession{*uid};
    else session_.reset();
  }

  QCoro::Task<void> signOut() override {
    ++signOuts;
    setSession(std::nullopt);
    co_return;
  }

  QCoro::Task<account::AuthSession> signInWithCustomToken(std::string token) override {
    tokens.push_back(token);
    if (signInGate) co_await signInGate->future().wait();
    setSession(linkedMember());
    co_return account::AuthSession(*session_);
  }

  std::optional<Completer<>> signInGate;
  std::vector<std::string> tokens;
  int signOuts = 0;

 private:
  std::optional<account::AuthSession> session_;
};

// The link's backend calls answered from a script, one answer per call; an
// unscripted start gives a fresh code and an unscripted poll "pending".
class ScriptedLinkBackend final : public HttpPostClient {
 public:
  struct Answer {
    int status = 200;
    nlohmann::json body;
    std::optional<Completer<>> gate;  // held until the test opens it
  };

  static Answer code(std::string userCode) {
    return {200,
            {{"result",
              {{"userCode", std::move(userCode)}, {"secret", "s3cret"}, {"expiresInMillis", 300'000},
               {"pollIntervalMillis", 2'000}}}},
            std::nullopt};
  }
  static Answer refusal(const std::string& status) {
    return {400, {{"error", {{"status", status}, {"message", "refused"}}}}, std::nullopt};
  }
  static Answer approval() { return {200, {{"result", {{"status", "approved"}, {"token", "custom-token"}}}}, std::nullopt}; }

  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override {
    const std::string name = request.url.substr(request.url.rfind('/') + 1);
    const bool starting = name == "startDesktopLink";
    starting ? ++starts : ++polls;
    auto& script = starting ? startScript : pollScript;
    Answer answer;
    if (!script.empty()) {
      answer = std::move(script.front());
      script.pop_front();
    } else if (starting) {
      answer = code("ABCD2345");
    } else {
      answer = {200, {{"result", {{"status", "pending"}}}}, std::nullopt};
    }
    if (answer.gate) co_await answer.gate->future().wait();
    co_return HttpPostResponse{answer.status, answer.body.dump()};
  }

  std::deque<Answer> startScript;
  std::deque<Answer> pollScript;
  int starts = 0;
  int polls = 0;
};

inline std::shared_ptr<account::DesktopLinkClient> linkClientOver(std::shared_ptr<HttpPostClient> backend) {
  return std::make_shared<account::DesktopLinkClient>(
      std::make_shared<cloud::HttpsCallableFunctions>(cloud::HttpsCallableFunctions::Options{
          "https://functions.test/", std::move(backend), {}, {}, std::chrono::milliseconds(70'000), nullptr}),
      "test-app");
}

}  // namespace quorvane::testing
