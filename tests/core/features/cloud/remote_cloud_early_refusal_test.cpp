// A request whose body the server's memory budget already refuses by its declared length: answered on its head,
// before the body is uploaded, and read by the application's own client as the coded refusal it is.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/platform/async/completer.h"
#include "core/platform/http_server/http_server.h"
#include "core/platform/json/json_text.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_http_exchange.h"

namespace quorvane::cloud {
namespace {

using http_server::HttpServerRequest;
using http_server::HttpServerResponse;
using quorvane::testing::await;
using quorvane::testing::LoopbackSocket;
using quorvane::testing::runLoopUntil;

// How long the test waits for an answer before it gives up: far past what a loaded machine needs.
constexpr int kAnswerSeconds = 30;
// What working on a body takes, per byte of it, and one holder's budget: a body of 4 MiB takes 8 MiB of work, past
// the budget, and is refused while a small body's work is under way.
constexpr std::uint64_t kWorkFactor = 2;
constexpr std::uint64_t kBudget = 1'048'576;
constexpr std::size_t kWideBody = 4 * 1'048'576;

// A server answering as quorvane-server does: "/hold" once its gate opens, a body past the budgets
// "resource-exhausted", any other request at once.
struct BudgetedServer {
  BudgetedServer() {
    http_server::HttpServerLimits limits;
    limits.bodyLimit = 16 * 1'048'576;
    limits.bodyMemory = 64 * kBudget;
    limits.bodyMemoryPerHolder = kBudget;
    http_server::HttpServerTransport transport;
    transport.keepAlive = true;
    transport.bodyWorkBytes = [](const HttpServerRequest&, std::uint64_t bytes) { return kWorkFactor * bytes; };
    server = std::make_unique<http_server::HttpServer>(
        [gate = gate.future(), this](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
          std::vector<std::pair<std::string, std::string>> headers{
              {kCloudServerProtocolHeader, std::to_string(kCloudServerProtocol)}, {"Content-Type", "application/json"}};
          if (request.bodyOverBudget) {
            ++refused;
            co_return HttpServerResponse{503, headers,
                                         jsonCompactText(cloudErrorToWire(cloud_code::resourceExhausted, "Too many large requests.")),
                                         nullptr};
          }
          if (request.path() == "/hold") co_await gate.wait();
          co_return HttpServerResponse{200, headers, "{}", nullptr};
        },
        limits, std::move(transport));
    server->listenOnLoopback(0);
  }
  std::uint16_t port() const { return *server->port(); }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

  Completer<bool> gate;
  int refused = 0;
  std::unique_ptr<http_server::HttpServer> server;
};

// A small request whose work stays under way until the server's gate opens: its socket, once the server holds it.
std::unique_ptr<LoopbackSocket> holdWork(BudgetedServer& server) {
  auto holding = std::make_unique<LoopbackSocket>(server.port(), "127.0.0.1", kAnswerSeconds);
  const auto hold = quorvane::testing::rawHttpRequest("POST", "/hold", {"Host: 127.0.0.1"}, std::string(1000, 'h')).toStdString();
  EXPECT_EQ(holding->send(hold), hold.size());
  EXPECT_TRUE(runLoopUntil([&] { return server.server->bodyBytesInMemory() > 0; }, std::chrono::seconds(kAnswerSeconds)));
  return holding;
}

// Runs `work` on a thread of its own while this thread's loop serves the requests.
template <typename F>
auto whileServing(F work) {
  auto done = std::async(std::launch::async, std::move(work));
  runLoopUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               std::chrono::seconds(3 * kAnswerSeconds));
  return done.get();
}

std::string errorCodeOf(const std::string& body) {
  const auto parsed = parseJsonText(body);
  const auto* error = parsed ? jsonMember(*parsed, "error") : nullptr;
  return error != nullptr ? error->value("code", "") : std::string();
}

TEST(RemoteCloudEarlyRefusalTest, AWideBodyTheBudgetRefusesIsAnsweredOnItsHeadThenDrainedSoTheClientReadsTheAnswer) {
  BudgetedServer server;
  const auto holding = holdWork(server);
  const auto body = std::string(kWideBody, 'w');
  const std::string head = "POST /wide HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const auto [answeredOnHead, reply] = whileServing([&] {
    LoopbackSocket wide(server.port(), "127.0.0.1", kAnswerSeconds);
    wide.send(head);
    // Answered with none of the body sent; the body then goes whole, read and dropped by the server, which
    // closes only after it.
    const bool early = wide.readable(kAnswerSeconds * 1000);
    const bool sentWhole = wide.send(body) == body.size();
    return std::pair(early && sentWhole, quorvane::testing::parseRawHttpReply(wide.readToEnd()));
  });
  EXPECT_TRUE(answeredOnHead);
  EXPECT_EQ(reply.status, 503) << reply.raw.substr(0, 300);
  EXPECT_EQ(errorCodeOf(reply.body), cloud_code::resourceExhausted);
  server.gate.complete(true);
}

TEST(RemoteCloudEarlyRefusalTest, TheApplicationsClientReadsARefusalAnsweredBeforeItsUploadAsResourceExhausted) {
  BudgetedServer server;
  const auto holding = holdWork(server);
  RemoteCloudConnection connection(server.url());
  std::string code = "answered 200";
  try {
    await(connection.send("documents", "POST", "/v1/documents:commit", {{"Content-Type", "application/json"}},
                          std::string(kWideBody, ' ') + "{}"));
  } catch (const CloudException& error) {
    code = error.code() + ": " + error.message();
  }
  EXPECT_EQ(code, std::string(cloud_code::resourceExhausted) + ": Too many large requests.");
  EXPECT_EQ(server.refused, 1) << "the request was sent again";
  server.gate.complete(true);
  // The client's next request is served as ever.
  EXPECT_NO_THROW(await(connection.send("documents", "POST", "/v1/ping", {}, "{}")));
}

}  // namespace
}  // namespace quorvane::cloud
