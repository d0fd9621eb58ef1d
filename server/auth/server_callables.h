#pragma once

#include <string>

#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/platform/http_server/http_server.h"
#include "core/platform/json/json_value.h"
#include "server/auth/server_auth_service.h"
#include "server/cloud/pg_cloud_objects.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// The backend callables at POST /functions/<name>, in the envelope and with the status mapping the embedded
// backend answers: startDesktopLink, redeemDesktopLink, mintDesktopAppCheckToken, stageBugReport,
// completeBugReport, and approveDesktopLink, with which a signed-in member (their phone, or `quorvane-member
// link approve`) approves a desktop's code. Device links live 300 s, are redeemed once, and their secrets are
// kept as SHA-256 and compared in constant time. A callable that needs a member without a valid ID token
// answers "unauthenticated" (401); a failed allocation anywhere in a callable's work "resource-exhausted" (503).
class ServerCallables {
 public:
  static constexpr const char* kAppId = cloud::kCloudServerDesktopAppId;
  static constexpr std::int64_t kLinkLifetimeMillis = 300'000;
  static constexpr std::int64_t kLinkPollIntervalMillis = 2'000;
  static constexpr std::int64_t kAttestationTtlMillis = 3'600'000;
  static constexpr std::int64_t kMaxBugReportBytes = 64 * 1024 * 1024;

  ServerCallables(pg::PgPool& pool, ServerAuthService& auth, PgCloudObjects& objects)
      : pool_(pool), auth_(auth), objects_(objects) {}

  static bool handles(std::string_view path) { return path.starts_with("/functions/"); }
  // Never throws.
  http_server::HttpServerResponse handle(const http_server::HttpServerRequest& request);

 private:
  http_server::HttpServerResponse answer(const http_server::HttpServerRequest& request);
  nlohmann::json startDesktopLink(const nlohmann::json& data);
  nlohmann::json approveDesktopLink(const nlohmann::json& data, const http_server::HttpServerRequest& request);
  nlohmann::json redeemDesktopLink(const nlohmann::json& data);
  nlohmann::json mintDesktopAppCheckToken(const nlohmann::json& data, const http_server::HttpServerRequest& request);
  nlohmann::json stageBugReport(const nlohmann::json& data, const http_server::HttpServerRequest& request);
  nlohmann::json completeBugReport(const nlohmann::json& data, const http_server::HttpServerRequest& request);
  std::string callerUid(const http_server::HttpServerRequest& request) const;

  pg::PgPool& pool_;
  ServerAuthService& auth_;
  PgCloudObjects& objects_;
};

}  // namespace quorvane::cloud_server
