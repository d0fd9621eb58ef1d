#pragma once

// The agent access endpoint: POST "/mcp" on loopback, a bearer token on every request, JSON-RPC 2.0 in the
// Model Context Protocol's dialect as a tool server (initialize, ping, tools/list, tools/call). One request,
// one JSON answer; no event streams, no sessions. The composition root builds it through AgentAccess, which
// starts and stops it and replaces its token. Main loop only. Log scope "desktop.agent_access".

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/agent_access/data/mcp_tool.h"
#include "core/platform/http_server/http_server.h"
#include "core/platform/json/json_value.h"

namespace quorvane::agent_access {

class McpHttpServer {
 public:
  // In order of preference.
  static constexpr std::array<std::string_view, 2> kProtocolVersions{"2025-11-25", "2025-06-18"};
  static constexpr std::string_view kServerVersion = "1.0.0";
  // JSON documents nest at most this deep; deeper ones are a parse error.
  static constexpr int kMaxJsonDepth = 64;
  // The JSON-RPC error a request with a wrong or missing key gets along with its 401.
  static constexpr int kWrongKeyCode = -32001;
  static constexpr const char* kWrongKeyMessage =
      "The access key is wrong or missing. Copy the current one from Quorvane's settings, under AI agents.";

  // What initialize hands the agent: how to use the tools and read their answers.
  static const std::string& instructions();

  McpHttpServer(std::string token, std::vector<McpTool> tools, http_server::HttpServerLimits limits = {});
  ~McpHttpServer();
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // Listens on loopback on `port` (0: a free one) unless already listening. A bind failure reaches the
  // caller as http_server::HttpServerBindError with the operating system's error number.
  void start(std::uint16_t port);
  // Forgets the port at once, then closes the listener and drops open connections.
  void stop();
  std::optional<std::uint16_t> port() const;

  // Every check from now on reads the current token; a request already past its check goes on.
  const std::string& token() const;
  void setToken(std::string token);

  // One request: the refusal checks, the body, then dispatch. What the listener runs for every request.
  QCoro::Task<http_server::HttpServerResponse> handle(http_server::HttpServerRequest request);
  // One decoded JSON-RPC message; none when there is nothing to answer (a notification or a response).
  QCoro::Task<std::optional<Json>> dispatch(Json message);

  struct Core;

 private:
  // The listener's checks of a request's head, on its own threads.
  static http_server::HttpServerTransport headChecks(std::shared_ptr<Core> core);

  // One request's work over the shared core, so that it never reaches back into a server that has gone.
  struct Handling {
    std::shared_ptr<Core> core;
    std::optional<http_server::HttpServerResponse> refusal(const http_server::HttpServerRequest& request) const;
    QCoro::Task<http_server::HttpServerResponse> handle(http_server::HttpServerRequest request);
    QCoro::Task<std::optional<Json>> dispatch(Json message);
    QCoro::Task<Json> call(McpTool tool, Json arguments);
  };

  std::shared_ptr<Core> core_;
  std::unique_ptr<http_server::HttpServer> listener_;
};

// Whether `given` is "Bearer " followed by `token`, compared in time that depends on the expected length only.
bool bearerTokenMatches(std::string_view token, std::string_view given);

}  // namespace quorvane::agent_access
