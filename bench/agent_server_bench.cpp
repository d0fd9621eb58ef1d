// The agent access server's costs on this machine: a ping answered over a real loopback connection (goal: a
// median of at most 2 ms), a 1 MiB request decoded and dispatched (at most 20 ms), and how long a burst of 50
// connections holds up the main loop that answers them (at most 16 ms at a stretch).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/features/agent_access/data/mcp_http_server.h"

namespace {

using namespace quorvane;
using namespace quorvane::agent_access;

constexpr const char* kToken = "bench-token";

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "agent_server_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

std::vector<McpTool> echoTool() {
  return {{"echo", "Answers its arguments.", Json{{"type", "object"}},
           [](Json arguments) -> QCoro::Task<Json> { co_return arguments; }},
          {"count", "Answers how many rows its arguments hold.", Json{{"type", "object"}},
           [](Json arguments) -> QCoro::Task<Json> {
             const auto rows = arguments.find("rows");
             co_return Json{{"rows", rows == arguments.end() ? 0 : rows->size()}};
           }}};
}

std::string request(std::uint16_t port, const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + kToken +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One blocking exchange from a thread other than the server's main loop; true when an answer came.
bool exchange(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    while (true) {
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answered = true;
    }
  }
  ::close(fd);
  return answered;
}

// Runs the main loop while `work` runs on a thread of its own.
template <typename Work>
void whileServing(Work work) {
  std::atomic<bool> done{false};
  std::thread client([&] {
    work();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  client.join();
}

void BM_SequentialPing(benchmark::State& state) {
  application();
  McpHttpServer server(kToken, echoTool());
  server.start(0);
  const std::string ping = request(*server.port(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  std::vector<double> millis;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    whileServing([&] { benchmark::DoNotOptimize(exchange(*server.port(), ping)); });
    millis.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(millis.begin(), millis.end());
  state.counters["median_ms"] = millis.empty() ? 0 : millis[millis.size() / 2];
}
BENCHMARK(BM_SequentialPing)->Iterations(1000)->Unit(benchmark::kMillisecond);

// state.range(0): 0 answers the arguments back (the answer written out too), 1 answers their row count only
// (the request read, checked and parsed, which is what the 20 ms goal covers).
void BM_MegabyteRequestDecoded(benchmark::State& state) {
  application();
  McpHttpServer server(kToken, echoTool());
  server.start(0);
  // A tools/call whose arguments hold a list of short strings, just under 1 MiB in all.
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                     std::string(state.range(0) == 0 ? "echo" : "count") + R"(","arguments":{"rows":[)";
  while (body.size() < 1'048'000) body += R"("lap 12 sector 3 apex",)";
  body.back() = ']';
  body += "}}}";
  http_server::HttpServerRequest parsed;
  parsed.method = "POST";
  parsed.target = "/mcp";
  parsed.headers = {{"host", "127.0.0.1:" + std::to_string(*server.port())}, {"authorization", std::string("Bearer ") + kToken}};
  parsed.body = body;
  for (auto _ : state) {
    bool done = false;
    [](McpHttpServer& s, http_server::HttpServerRequest r, bool* finished) -> QCoro::Task<void> {
      auto response = co_await s.handle(std::move(r));
      benchmark::DoNotOptimize(response.body.size());
      *finished = true;
    }(server, parsed, &done);
    while (!done) QCoreApplication::processEvents();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_MegabyteRequestDecoded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BurstOfFiftyConnections(benchmark::State& state) {
  application();
  McpHttpServer server(kToken, echoTool());
  server.start(0);
  const std::string ping = request(*server.port(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  double worstStall = 0;
  for (auto _ : state) {
    // The main loop's longest gap between two turns while 50 clients connect at once.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
      sinceTurn.restart();
    });
    ticker.start();
    whileServing([&] {
      std::vector<std::thread> clients;
      for (int i = 0; i < 50; ++i) clients.emplace_back([&] { exchange(*server.port(), ping); });
      for (auto& c : clients) c.join();
    });
    ticker.stop();
    worstStall = std::max(worstStall, longest);
  }
  state.counters["worst_stall_ms"] = worstStall;
}
BENCHMARK(BM_BurstOfFiftyConnections)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
