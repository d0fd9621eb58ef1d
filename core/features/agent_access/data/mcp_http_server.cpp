/*
 * Answers MCP messages, JSON-RPC 2.0 over HTTP, on a loopback port. A request runs through
 * refusal, body parsing, dispatch by method name and, for tools/call, the tool's handler. The
 * server object, the listener's callbacks and each request's Handling share one Core, whose tool
 * list is filled in the constructor and then left alone, while the token and port can change as it
 * runs. Until start has set a port, refusal turns requests away with 403. Trouble is reported at
 * three levels: an HTTP status, a JSON-RPC error, or a tool result marked isError.
 */
#include "core/features/agent_access/data/mcp_http_server.h"

#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/features/agent_access/domain/mcp_tool_failure.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::agent_access {

using http_server::HttpServerRequest;
using http_server::HttpServerResponse;

namespace {

const AppLogger& mcpLog() { return AppLog::of("desktop.agent_access"); }

// Sent to the agent when a handler throws anything but an McpToolFailure; the exception itself
// goes only to the non-fatal record.
constexpr const char* kToolFailedMessage = "Quorvane could not answer that. Try again.";

// Callers pass a null id when the failure comes before the message's own id has been read.
Json errorResponse(Json id, int code, const char* message) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = std::move(id);
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  reply["error"] = std::move(error);
  return reply;
}

Json resultResponse(Json id, Json result) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = std::move(id);
  reply["result"] = std::move(result);
  return reply;
}

Json textContent(std::string text) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return Json::array({std::move(item)});
}

// A tool's failure travels as a normal JSON-RPC result with isError set, so it goes through
// resultResponse and not errorResponse.
Json toolError(std::string message) {
  Json result = Json::object();
  result["content"] = textContent(std::move(message));
  result["isError"] = true;
  return result;
}

// The text is made before value is moved from. Only an object is repeated as structuredContent: an
// array such as [1,2] is sent as the text "[1,2]" alone.
Json toolResult(Json value) {
  Json result = Json::object();
  result["content"] = textContent(jsonCompactText(value));
  if (value.is_object()) result["structuredContent"] = std::move(value);
  return result;
}

// JSON-RPC errors leave with status 200 too, since the HTTP exchange itself worked.
HttpServerResponse jsonReply(const Json& document) {
  return HttpServerResponse{200, {{"content-type", "application/json; charset=utf-8"}}, jsonCompactText(document)};
}

// A wrong key is the one refusal an agent's user can mend alone, so it says so in words: a client shows only the
// body of a refused request.
HttpServerResponse wrongKeyReply() {
  // The id is null because this answer can be given from the head alone, before a body that might
  // hold one.
  return HttpServerResponse{401,
                            {{"www-authenticate", "Bearer"}, {"content-type", "application/json; charset=utf-8"}},
                            jsonCompactText(errorResponse(nullptr, McpHttpServer::kWrongKeyCode,
                                                          McpHttpServer::kWrongKeyMessage))};
}

bool isSupportedVersion(std::string_view version) {
  const auto& versions = McpHttpServer::kProtocolVersions;
  return std::find(versions.begin(), versions.end(), version) != versions.end();
}

// The loopback names a local client may use. A client that reached the server over ::1 names it in brackets.
bool isLoopbackName(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

bool hostMatches(const std::string* host, std::uint16_t port) {
  if (host == nullptr) return false;
  const auto colon = host->rfind(':');
  if (colon == std::string::npos) return false;
  return isLoopbackName(std::string_view(*host).substr(0, colon)) &&
         std::string_view(*host).substr(colon + 1) == std::to_string(port);
}

bool originAllowed(const std::string* origin) {
  if (origin == nullptr) return true;
  const QUrl url(QString::fromStdString(*origin), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  const QString host = url.host();
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

}  // namespace

struct McpHttpServer::Core {
  std::string token;  // written on the main loop under `tokenMutex`, which the listener's threads read it under
  mutable std::mutex tokenMutex;
  std::vector<McpTool> tools;
  // Maps a tool's name to its index in `tools`. An index stays right when the vector grows, where
  // a pointer would not, and std::less<> allows lookup by string_view without building a string.
  std::map<std::string, std::size_t, std::less<>> byName;
  // Set from start until stop or a listener failure, and empty otherwise. It has no lock, so
  // request checks read listeningPort instead.
  std::optional<std::uint16_t> port;
  std::atomic<std::uint16_t> listeningPort{0};  // `port` for the listener's threads; 0 when none

  // The lock is held through the comparison because the token is passed on as a view of the string
  // setToken replaces. A missing header becomes an empty view, which cannot match, as the expected
  // text begins with "Bearer ".
  bool tokenMatches(const std::string* authorization) const {
    std::lock_guard lock(tokenMutex);
    return bearerTokenMatches(token, authorization != nullptr ? *authorization : std::string_view());
  }

  // The pointer stays valid for the core's life, because `tools` does not change after
  // construction.
  const McpTool* tool(std::string_view name) const {
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : &tools[found->second];
  }
};

// Goes through every expected byte without stopping at the first mismatch, so the time taken does
// not show how much of a guess was right. The lengths are folded in first: for token "ab", "Bearer
// abc" agrees on all 9 expected bytes, but 9 ^ 10 = 3 keeps the result false.
bool bearerTokenMatches(std::string_view token, std::string_view given) {
  std::string expected = "Bearer ";
  expected.append(token);
  unsigned difference = static_cast<unsigned>(expected.size() ^ given.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Past the end of a short input a zero stands in, which avoids reading out of bounds; the
    // length difference has already decided the answer.
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  return difference == 0;
}

// Sent to the client in the initialize reply. It names tools, result fields and thresholds, so a
// change to any of those needs a matching change here.
const std::string& McpHttpServer::instructions() {
  static const std::string text =
      "Quorvane is a lap timing and motorsport telemetry app. These tools read the signed-in member's own recorded sessions.\n"
      "\n"
      "Start with list_sessions, then get_session. Use get_sectors and get_corners to find where time was lost, get_corner_metrics to see it lap by lap, get_lap_traces to see why, and compare_laps to measure two laps against each other, including across sessions.\n"
      "\n"
      "Reading the data:\n"
      "- Say so when a channel is estimated. Each result's channels block says which are, and an estimated channel is named est_brake_pct or est_throttle_pct. An estimated brake is worked out from GPS deceleration, so it is not a pedal measurement.\n"
      "- is_outlier marks a pit or detour lap, more than twice the fastest. off_pace marks any lap over 107% of the fastest. Use clean_average_ms and clean_consistency_ms to judge pace, because the plain figures include off-pace laps. off_pace_sectors marks single sectors over 110% of the fastest.\n"
      "- estimated_gain_s covers only the corner's own window. Use net_gain_s where it is present, because it includes the straight after. gain_given_back means the reference lap lost at least a quarter of that gain again there.\n"
      "- typical_apex_speed_kph is an average over many laps and belongs to no single lap. The apex_speed_kph in get_corner_metrics is that lap's own, smoothed over a few samples, so a trace can read slightly lower at the same point.\n"
      "- A lap's distance comes from its own GPS path, so the same corner sits a few metres apart on different laps. Use align_to_lap in get_lap_traces or use compare_laps rather than comparing raw distances.\n"
      "- sectors_are_estimated means the sector lines came from this session's data, not a curated track map, so they may differ between sessions. Corner numbers are worked out per session too, so corner 5 in one session may not be corner 5 in another: match them by distance, or by corner_name where both have it.\n"
      "- corner_name is the circuit's name for a corner, present only where the track catalogue can place it, so most tracks have none and a corner without one has no known name. Do not guess one. Corner numbers are not the circuit's turn numbers. Two names joined with a slash are one corner as detected here. Two corners can share a name, as both halves of a chicane do.\n"
      "- All speeds are km/h, whatever units the member uses in the app. Convert when you report back if they prefer otherwise.\n"
      "- Sessions marked telemetry_on_this_computer false are downloaded when first read, and those downloads are limited per hour. Prefer sessions already on this computer when looping over many.\n"
      "\n"
      "Positions are not available. These tools never return coordinates, and a place on a lap is a distance along it.\n";
  return text;
}

// A request its head already refuses (wrong host, origin, path or token, ...) is answered before any of its body
// is read, and its connection ends with the answer.
http_server::HttpServerTransport McpHttpServer::headChecks(std::shared_ptr<Core> core) {
  http_server::HttpServerTransport transport;
  // The callback owns a reference to the core and none to the server object, so it does not depend
  // on the server's lifetime.
  transport.answerHead = [core = std::move(core)](const HttpServerRequest& head) { return Handling{core}.refusal(head); };
  return transport;
}

McpHttpServer::McpHttpServer(std::string token, std::vector<McpTool> tools, http_server::HttpServerLimits limits)
    : core_(std::make_shared<Core>()) {
  core_->token = std::move(token);
  for (auto& tool : tools) {
    // The first tool with a given name wins and later ones are dropped. Given a, b, a, the core
    // holds a at 0 and b at 1.
    if (core_->byName.count(tool.name) != 0) continue;
    // The size before push_back is the new tool's index, and the name must be copied before the
    // tool is moved away.
    core_->byName.emplace(tool.name, core_->tools.size());
    core_->tools.push_back(std::move(tool));
  }
  // The listener holds the core, not this object, so a request still being answered at quit ends quietly.
  listener_ = std::make_unique<http_server::HttpServer>(
      [core = core_](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
        // A local of this coroutine, so it lives in the frame until the awaited answer is
        // finished.
        McpHttpServer::Handling handling{core};
        co_return co_await handling.handle(std::move(request));
      },
      limits, headChecks(core_),
      [core = core_](std::error_code error) {
        // The listener has already closed; the port reads none, so a later start binds again.
        core->port.reset();
        core->listeningPort = 0;
        auto recording = AppObservability::recordNonFatal(std::make_exception_ptr(std::system_error(error)),
                                                          StackTrace{"McpHttpServer::serve"},
                                                          "mcp_server_stopped_unexpectedly", "desktop.agent_access");
      });
}

// Closes the listener whether or not start ever ran.
McpHttpServer::~McpHttpServer() { listener_->close(); }

// Does nothing while a port is set, even if a different one is asked for; call stop first to
// change ports.
void McpHttpServer::start(std::uint16_t port) {
  if (core_->port) return;
  listener_->listenOnLoopback(port);
  // Read back from the listener, so the Host check compares against the port it reports. If
  // listening throws, this is not reached, the port stays empty and start can be tried again.
  core_->port = listener_->port();
  core_->listeningPort = *core_->port;
  mcpLog().info("MCP server listening.", {{"port", static_cast<int>(*core_->port)}});
}

// The ports are cleared before the listener closes, so a request checked in between gets 403. A
// second call returns at once.
void McpHttpServer::stop() {
  if (!core_->port) return;
  core_->port.reset();
  core_->listeningPort = 0;
  listener_->close();
  mcpLog().info("MCP server stopped.");
}

std::optional<std::uint16_t> McpHttpServer::port() const { return core_->port; }

// Takes no lock, so call it on the main loop, where the token is written. The reference shows the
// new value after setToken.
const std::string& McpHttpServer::token() const { return core_->token; }

// Applies from the next token check, with no restart; a request that has already passed its checks
// is still answered.
void McpHttpServer::setToken(std::string token) {
  std::lock_guard lock(core_->tokenMutex);
  core_->token = std::move(token);
}

// Takes the same path as a request from the listener, checks included, so it answers 403 unless
// the server has been started.
QCoro::Task<HttpServerResponse> McpHttpServer::handle(HttpServerRequest request) {
  Handling handling{core_};
  co_return co_await handling.handle(std::move(request));
}

// Starts from a parsed message, skipping the head checks, the token and the body parsing that
// handle does.
QCoro::Task<std::optional<Json>> McpHttpServer::dispatch(Json message) {
  Handling handling{core_};
  co_return co_await handling.dispatch(std::move(message));
}

// The status of the first refusal check a request fails, in their fixed order; none when it passes all.
std::optional<HttpServerResponse> McpHttpServer::Handling::refusal(const HttpServerRequest& request) const {
  // Loaded once, so both tests below use the same value even if stop runs meanwhile.
  const std::uint16_t port = core->listeningPort;
  if (port == 0 || !hostMatches(request.header("host"), port)) return HttpServerResponse{403, {}, {}};
  if (!originAllowed(request.header("origin"))) return HttpServerResponse{403, {}, {}};
  if (request.path() != "/mcp") return HttpServerResponse{404, {}, {}};
  // Checked before the method, version and size, so a caller without the key learns nothing about
  // those: a GET on /mcp gets 401 with a wrong key and 405 with the right one.
  if (!core->tokenMatches(request.header("authorization"))) return wrongKeyReply();
  if (request.method != "POST") return HttpServerResponse{405, {{"allow", "POST"}}, {}};
  // The header is optional, and a request without it passes; only a version outside the supported
  // list is refused.
  if (const std::string* version = request.header("mcp-protocol-version"); version != nullptr && !isSupportedVersion(*version)) {
    return HttpServerResponse{400, {}, {}};
  }
  if (request.bodyTooLarge) return HttpServerResponse{413, {}, {}};
  return std::nullopt;
}

QCoro::Task<HttpServerResponse> McpHttpServer::Handling::handle(HttpServerRequest request) {
  std::exception_ptr failure;
  try {
    // Run again after the head check, because a direct call to handle has had none and the token
    // or port may have changed while the body arrived.
    if (auto refused = refusal(request)) {
      mcpLog().trace("MCP request refused.", {{"status", refused->status}, {"method", request.method}});
      co_return *refused;
    }
    std::optional<Json> message;
    // A body that is not valid UTF-8 never reaches the parser and gets the same parse error as
    // broken JSON. The depth limit bounds how far values may nest.
    if (isValidUtf8(request.body)) message = parseJsonText(request.body, kMaxJsonDepth);
    if (!message) co_return jsonReply(errorResponse(nullptr, -32700, "Parse error"));
    auto reply = co_await dispatch(std::move(*message));
    // No reply means the message needed none, which is answered with 202 and an empty body.
    if (!reply) co_return HttpServerResponse{202, {}, {}};
    co_return jsonReply(*reply);
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached only through the catch above. What a tool's handler throws is normally turned into a
  // tool result in call and does not get this far.
  auto recording = AppObservability::recordNonFatal(failure, StackTrace{"McpHttpServer::handle"}, "mcp_request_failed",
                                                    "desktop.agent_access");
  co_return HttpServerResponse{500, {}, {}};
}

QCoro::Task<std::optional<Json>> McpHttpServer::Handling::dispatch(Json message) {
  // A JSON-RPC batch is an array, so it is refused here as a whole.
  if (!message.is_object()) co_return errorResponse(nullptr, -32600, "Invalid Request");
  const Json* jsonrpc = jsonMember(message, "jsonrpc");
  if (jsonrpc == nullptr || !jsonrpc->is_string() || jsonrpc->get_ref<const std::string&>() != "2.0") {
    co_return errorResponse(nullptr, -32600, "Invalid Request");
  }
  const Json* method = jsonMember(message, "method");
  // A message without an id is a notification, and one with an id but no method is treated as a
  // client's response; neither is answered. So a ping without an id gets no reply, while "id":
  // null counts as present and is echoed back.
  if (!message.contains("id") || method == nullptr || method->is_null()) co_return std::nullopt;
  Json id = message["id"];
  if (!method->is_string()) co_return errorResponse(std::move(id), -32600, "Invalid Request");
  // This and `name` below refer to data inside `message`, which must therefore stay unmoved until
  // the coroutine ends. The id is a copy and can be moved into the reply.
  const Json& params = jsonMemberOrNull(message, "params");
  if (!params.is_null() && !params.is_object()) co_return errorResponse(std::move(id), -32602, "Invalid params");
  const std::string& name = method->get_ref<const std::string&>();

  if (name == "initialize") {
    const std::string* asked = jsonText(jsonMemberOrNull(params, "protocolVersion"));
    // An unsupported or missing version is not an error: the first entry of kProtocolVersions is
    // offered and the client decides whether to go on.
    const std::string version = asked != nullptr && isSupportedVersion(*asked) ? *asked : std::string(kProtocolVersions[0]);
    mcpLog().info("MCP client connected.", {{"protocolVersion", version}});
    Json result = Json::object();
    result["protocolVersion"] = version;
    Json capabilities = Json::object();
    capabilities["tools"] = Json::object();
    result["capabilities"] = std::move(capabilities);
    Json serverInfo = Json::object();
    serverInfo["name"] = "quorvane";
    serverInfo["version"] = std::string(kServerVersion);
    result["serverInfo"] = std::move(serverInfo);
    result["instructions"] = instructions();
    co_return resultResponse(std::move(id), std::move(result));
  }
  if (name == "ping") co_return resultResponse(std::move(id), Json::object());
  if (name == "tools/list") {
    Json tools = Json::array();
    // Lists the whole set in one reply, in the order given to the constructor less duplicates.
    for (const auto& tool : core->tools) {
      Json entry = Json::object();
      entry["name"] = tool.name;
      entry["description"] = tool.description;
      entry["inputSchema"] = tool.inputSchema;
      Json annotations = Json::object();
      // Set for every tool without asking it, so a tool that changes anything must not be
      // registered while this stands.
      annotations["readOnlyHint"] = true;
      entry["annotations"] = std::move(annotations);
      tools.push_back(std::move(entry));
    }
    Json result = Json::object();
    result["tools"] = std::move(tools);
    co_return resultResponse(std::move(id), std::move(result));
  }
  if (name == "tools/call") {
    const std::string* toolName = jsonText(jsonMemberOrNull(params, "name"));
    const McpTool* tool = toolName != nullptr ? core->tool(*toolName) : nullptr;
    // A missing name and an unregistered one get the same answer.
    if (tool == nullptr) co_return errorResponse(std::move(id), -32602, "Unknown tool");
    // Absent or null arguments become an empty object below, so a handler is always given an
    // object; an array or a string is refused here.
    const Json& arguments = jsonMemberOrNull(params, "arguments");
    if (!arguments.is_null() && !arguments.is_object()) co_return errorResponse(std::move(id), -32602, "Invalid params");
    // Made before the wait: a conditional inside the awaited call's operands is miscompiled by GCC 12.
    Json callArguments = arguments.is_null() ? Json::object() : arguments;
    auto calling = call(*tool, std::move(callArguments));
    auto result = co_await std::move(calling);
    co_return resultResponse(std::move(id), std::move(result));
  }
  co_return errorResponse(std::move(id), -32601, "Method not found");
}

// Takes the tool and arguments by value, so the coroutine's frame owns them while the handler is
// suspended. After the try, one of `answered`, `refused` and `failure` is set, and it selects the
// reply.
QCoro::Task<Json> McpHttpServer::Handling::call(McpTool tool, Json arguments) {
  QElapsedTimer stopwatch;
  stopwatch.start();
  std::optional<Json> answered;
  std::optional<std::string> refused;
  std::exception_ptr failure;
  try {
    answered = co_await tool.handler(std::move(arguments));
  } catch (const McpToolFailure& refusal) {
    // The refusal's own words reach the agent, so it can correct its arguments and call again.
    refused = refusal.message();
  } catch (...) {
    failure = std::current_exception();
  }
  // The time includes any waiting the handler did. The arguments are left out of the log.
  const LogFields fields{{"tool", tool.name}, {"ms", static_cast<std::int64_t>(stopwatch.elapsed())}};
  if (answered) {
    mcpLog().debug("MCP tool answered.", fields);
    co_return toolResult(std::move(*answered));
  }
  if (refused) {
    mcpLog().debug("MCP tool refused.", fields);
    co_return toolError(std::move(*refused));
  }
  auto recording = AppObservability::recordNonFatal(failure, StackTrace{"McpHttpServer::call"}, "mcp_tool_failed",
                                                    "desktop.agent_access", std::nullopt, LogFields{{"tool", tool.name}});
  co_return toolError(kToolFailedMessage);
}

}  // namespace quorvane::agent_access
