#pragma once

#include <memory>
#include <string>

#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/platform/http/http_post_client.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// The backend callables of the embedded cloud, answered in this process for
// requests to a fixed base URL under ".invalid", which no resolver answers:
// the callables client runs unchanged, and no port offers the device link's
// auto-approval to other users of this computer.
class EmbeddedCallables {
 public:
  static constexpr const char* kBaseUrl = "https://functions.quorvane.invalid/";
  // The backend's identifier of this application.
  static constexpr const char* kAppId = "1:quorvane:desktop:embedded";
  static constexpr std::int64_t kLinkLifetimeMillis = 300'000;
  static constexpr std::int64_t kLinkPollIntervalMillis = 2'000;
  static constexpr std::int64_t kAttestationTtlMillis = 3'600'000;
  static constexpr std::int64_t kMaxBugReportBytes = 64 * 1024 * 1024;

  explicit EmbeddedCallables(std::shared_ptr<EmbeddedAuthBackend> backend);

  static bool handles(const std::string& url);
  // Answers one callable request with the callables' envelope: 200 and
  // {"result": …}, or an error status and {"error": {"status", "message"}}.
  HttpPostResponse answer(const HttpPostRequest& request);

 private:
  nlohmann::json startDesktopLink(const nlohmann::json& data);
  nlohmann::json redeemDesktopLink(const nlohmann::json& data);
  nlohmann::json mintDesktopAppCheckToken(const nlohmann::json& data, const HttpPostRequest& request);
  nlohmann::json stageBugReport(const nlohmann::json& data, const HttpPostRequest& request);
  nlohmann::json completeBugReport(const nlohmann::json& data, const HttpPostRequest& request);
  // The uid of the request's valid ID token; unauthenticated otherwise.
  std::string callerUid(const HttpPostRequest& request);

  std::shared_ptr<EmbeddedAuthBackend> backend_;
  EmbeddedObjectStorage objects_;
};

// Posts requests for the embedded base URL to the embedded callables and
// every other request to the network client (none: refused).
class EmbeddedCallablesHttpClient final : public HttpPostClient {
 public:
  EmbeddedCallablesHttpClient(std::shared_ptr<EmbeddedCallables> callables, std::shared_ptr<HttpPostClient> network);
  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override;

 private:
  std::shared_ptr<EmbeddedCallables> callables_;
  std::shared_ptr<HttpPostClient> network_;
};

}  // namespace quorvane::cloud
