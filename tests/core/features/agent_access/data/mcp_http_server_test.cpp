// The agent access endpoint over real loopback sockets: requests written byte for byte, answers read back
// whole; and the JSON-RPC dispatch called directly for the rules that need no socket.

#include "core/features/agent_access/data/mcp_http_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <stdexcept>

#include "core/features/agent_access/domain/mcp_tool_failure.h"
#include "core/platform/json/json_text.h"
#include "tests/support/idle_socket_flood.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_http_exchange.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::agent_access {
namespace {

using http_server::HttpServerBindError;
using http_server::HttpServerLimits;
using testing::await;
using testing::rawHttpExchange;
using testing::rawHttpRequest;
using testing::runLoopUntil;

// Both fixtures build their server with this key, and bearer() quotes it, so a test that wants a
// refusal has to spell out another one.
constexpr const char* kToken = "tok-0123456789";
// The cheapest request that succeeds: it needs no params and its result is an empty object, so
// tests about HTTP rules can compare the whole answer.
constexpr const char* kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// One tool for each way a call can end: an object, an array, a McpToolFailure and an unexpected
// exception. The order matters, because the listing test reads the first and the fourth by index.
std::vector<McpTool> fixtureTools() {
  std::vector<McpTool> tools;
  tools.push_back({"echo", "Answers its arguments.", Json{{"type", "object"}},
                   [](Json arguments) -> QCoro::Task<Json> { co_return arguments; }});
  tools.push_back({"list", "Answers a list.", Json{{"type", "object"}},
                   [](Json) -> QCoro::Task<Json> { co_return Json::array({1, 2}); }});
  tools.push_back({"refuse", "Refuses.", Json{{"type", "object"}}, [](Json) -> QCoro::Task<Json> {
                     throw McpToolFailure("That lap does not exist.");
                     // Never reached, but the keyword makes the lambda a coroutine. Without it the
                     // lambda would be a plain function, and the exception would leave the call
                     // itself instead of being held in the task until it is awaited.
                     co_return Json();
                   }});
  tools.push_back({"explode", "Fails.", Json{{"type", "object"}}, [](Json) -> QCoro::Task<Json> {
                     // The text stands for something a client must not see: the dispatch test
                     // expects a general sentence in its place.
                     throw std::runtime_error("secret detail");
                     co_return Json();
                   }});
  return tools;
}

// Starts a listening server for each test. Requests go out through post(), which adds a valid host
// and key, or are built by hand where a test needs one of those to be wrong.
class McpHttpServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free one, so the tests do not depend on a fixed port. The number
  // is known only from here on.
  void SetUp() override { server_.start(0); }

  // Reads the optional without a check, so it may be called only while the server is started. A
  // test that stops the server has to keep the number beforehand.
  quint16 port() const { return *server_.port(); }
  // The port belongs in the header: the same address without it is refused with 403.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port()); }
  std::string bearer() const { return std::string("Authorization: Bearer ") + kToken; }

  // Sends a request that passes the host and key checks, with the extra header lines after the
  // standard ones. The key is always kToken, even after a test has replaced the server's own.
  testing::RawHttpReply post(const std::string& body, std::vector<std::string> extra = {}) {
    std::vector<std::string> lines{host(), bearer(), "Content-Type: application/json"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return rawHttpExchange(port(), rawHttpRequest("POST", "/mcp", lines, body));
  }

  // Declared before the server so that it is built first and destroyed last: what the server logs
  // while it is being destroyed still finds the logging in place.
  testing::ScopedAppLogging logging_;
  McpHttpServer server_{kToken, fixtureTools()};
};

// What a wrong or missing key gets: a JSON-RPC error that says so, since a client shows only the body.
constexpr const char* kWrongKeyBody =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"The access key is wrong or missing. )"
    R"(Copy the current one from Quorvane's settings, under AI agents."}})";

// Each case breaks one rule of an otherwise acceptable request, except the GET without a token,
// which breaks two. That one shows the order: it gets 401, and the same GET with the token gets
// 405, so the key is checked before the method.
TEST_F(McpHttpServerTest, RefusalsFollowTheLadderAndOnlyAWrongKeyIsExplained) {
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::vector<std::string> lines;
    int status;
    const char* header;  // a header the refusal must carry
    const char* value;
  };
  const std::string h = host();
  const std::string b = bearer();
  // The port differs from run to run, so the host lines that need it are put together here rather
  // than written as constants.
  const std::string p = std::to_string(port());
  const Case cases[] = {
      {"host without its port, before the token", "POST", "/mcp", {"Host: 127.0.0.1", b}, 403, nullptr, nullptr},
      {"host on another port", "POST", "/mcp", {"Host: 127.0.0.1:1", b}, 403, nullptr, nullptr},
      {"host naming another machine", "POST", "/mcp", {"Host: example.com:" + p, b}, 403, nullptr, nullptr},
      {"no host", "POST", "/mcp", {b}, 403, nullptr, nullptr},
      {"origin null", "POST", "/mcp", {h, b, "Origin: null"}, 403, nullptr, nullptr},
      {"origin of a web site", "POST", "/mcp", {h, b, "Origin: https://example.com"}, 403, nullptr, nullptr},
      {"origin with another scheme", "POST", "/mcp", {h, b, "Origin: file://localhost"}, 403, nullptr, nullptr},
      {"another path", "POST", "/mcp/x", {h, b}, 404, nullptr, nullptr},
      {"root path", "POST", "/", {h, b}, 404, nullptr, nullptr},
      {"GET without a token", "GET", "/mcp", {h}, 401, "www-authenticate", "Bearer"},
      {"token prefix", "POST", "/mcp", {h, b.substr(0, b.size() - 1)}, 401, "www-authenticate", "Bearer"},
      {"token with more after it", "POST", "/mcp", {h, b + "x"}, 401, "www-authenticate", "Bearer"},
      {"scheme in lower case", "POST", "/mcp", {h, std::string("Authorization: bearer ") + kToken}, 401, nullptr, nullptr},
      {"GET with the token", "GET", "/mcp", {h, b}, 405, "allow", "POST"},
      {"DELETE with the token", "DELETE", "/mcp", {h, b}, 405, "allow", "POST"},
      {"old protocol version", "POST", "/mcp", {h, b, "MCP-Protocol-Version: 2024-11-05"}, 400, nullptr, nullptr},
      {"declared body one byte over", "POST", "/mcp", {h, b, "Content-Length: 1048577"}, 413, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 413 case declares 1,048,577 bytes in its own header line and sends none of them, so the
    // refusal has to come from the declared length alone. GET and DELETE go without a body too.
    auto request = c.method == "POST" && c.status != 413 ? rawHttpRequest(c.method, c.target, c.lines, kPing)
                                                          : rawHttpRequest(c.method, c.target, c.lines);
    const auto reply = rawHttpExchange(port(), request);
    EXPECT_EQ(reply.status, c.status);
    // Only a wrong key is explained in the body. Every other refusal here must leave its body
    // empty, so the status is all the caller learns.
    if (c.status == 401) {
      EXPECT_EQ(reply.body, kWrongKeyBody);
      // header() gives null for a header that is absent, so this has to stop the test before the
      // next line reads through the pointer.
      ASSERT_NE(reply.header("content-type"), nullptr);
      EXPECT_EQ(*reply.header("content-type"), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(reply.body, "");
    }
    // A null header means that the case makes no claim about headers, not that the reply must have
    // none.
    if (c.header != nullptr) {
      ASSERT_NE(reply.header(c.header), nullptr);
      EXPECT_EQ(*reply.header(c.header), c.value);
    }
  }
}

// The counterpart of the refusals. Host must carry the server's port, but an Origin may name
// another port or none, as long as it is a loopback name under http or https.
TEST_F(McpHttpServerTest, AcceptedFormsOfHostOriginPathAndVersion) {
  const std::string p = std::to_string(port());
  const std::vector<std::vector<std::string>> accepted = {
      {"Host: localhost:" + p, bearer()},
      {host(), bearer(), "Origin: http://localhost:5173"},
      {host(), bearer(), "Origin: https://127.0.0.1"},
      {host(), bearer(), "MCP-Protocol-Version: 2025-06-18"},
  };
  for (const auto& lines : accepted) {
    SCOPED_TRACE(lines.back());
    const auto reply = rawHttpExchange(port(), rawHttpRequest("POST", "/mcp", lines, kPing));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  }
  // The query is not part of the path comparison: /mcp?x=1 is served, while /mcp/x is a 404.
  const auto withQuery = rawHttpExchange(port(), rawHttpRequest("POST", "/mcp?x=1", {host(), bearer()}, kPing));
  EXPECT_EQ(withQuery.status, 200);
}

TEST_F(McpHttpServerTest, AJsonAnswerCarriesOnlyItsOwnHeaders) {
  const auto reply = post(kPing);
  ASSERT_EQ(reply.status, 200);
  std::vector<std::string> names;
  for (const auto& [name, value] : reply.headers) names.push_back(name);
  // Sorted so that the comparison fixes which headers are sent but not their order. A header added
  // to the server's answers, such as a date, would fail here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"connection", "content-length", "content-type"}));
  EXPECT_EQ(*reply.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(*reply.header("connection"), "close");
}

TEST_F(McpHttpServerTest, BodiesUpToTheCapAreReadAndOneByteMoreIsRefused) {
  // A ping padded with white space to exactly the cap, then the same plus one byte; sent in chunks too.
  std::string full = kPing;
  // The ping is 40 bytes, so 1,048,536 spaces are added. White space after a JSON value is valid,
  // so the padded body still parses and gets the normal answer.
  full.append(1'048'576 - full.size(), ' ');
  const std::string over = full + " ";
  // A chunked body announces no total length, so there the cap can only be kept by counting the
  // bytes as they arrive. Both ways must draw the line at the same byte.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    const auto accepted = rawHttpExchange(port(), rawHttpRequest("POST", "/mcp", {host(), bearer()}, full, chunked));
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    const auto refused = rawHttpExchange(port(), rawHttpRequest("POST", "/mcp", {host(), bearer()}, over, chunked));
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, "");
  }
}

// A body that cannot be parsed is a JSON-RPC error inside a 200 answer, not an HTTP error. Its id
// is null, since no id could be read from the message.
TEST_F(McpHttpServerTest, BodiesThatAreNotUtf8JsonAreParseErrors) {
  const std::string parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
  std::string tooDeep = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)";
  // Copied before any bracket is added, so both texts grow from the same opening.
  std::string deepEnough = tooDeep;
  // The message is level 1 and params level 2: 62 more arrays reach the limit of 64, 63 pass it.
  for (int i = 0; i < 62; ++i) deepEnough += "[";
  for (int i = 0; i < 62; ++i) deepEnough += "]";
  // Closes params and then the message.
  deepEnough += "}}";
  // 63 arrays on top of the message and params make 65 levels, one more than the limit.
  for (int i = 0; i < 63; ++i) tooDeep += "[";
  for (int i = 0; i < 63; ++i) tooDeep += "]";
  tooDeep += "}}";
  // In the UTF-8 case the byte C3 opens a two-byte sequence, but 28 is an opening parenthesis and
  // cannot continue it. The JSON around it is well formed, so only the encoding can be what is
  // refused.
  const struct {
    const char* name;
    std::string body;
    std::string answer;
  } cases[] = {
      {"empty", "", parseError},
      {"cut short", R"({"jsonrpc":"2.0",)", parseError},
      {"invalid UTF-8 in a string", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xC3\x28\"}", parseError},
      {"nested past the limit", tooDeep, parseError},
      {"nested to the limit", deepEnough, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = post(c.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.answer);
  }
}

// Bodies of the largest size, a batch of empty objects each (a shape whose parse once took the application's
// loop for tens of seconds), and a ping behind them: all are answered within a bound a loaded machine keeps.
TEST_F(McpHttpServerTest, BatchesOfManyObjectsLeaveTheNextRequestAnswered) {
  // The loop adds three bytes at a time and leaves room for the closing bracket. It ends at
  // 1,048,575 bytes, so the finished batch is exactly 1,048,576 bytes and holds 349,525 objects.
  std::string batch = "[{}";
  while (batch.size() + 4 <= 1'048'576) batch += ",{}";
  batch += "]";
  QElapsedTimer answered;
  // Started before the first connection, so the bound below covers the three batches and the ping
  // together.
  answered.start();
  constexpr int kBodies = 3;
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  // Given its full size at once, because each handler below writes to its own element by index.
  std::vector<QByteArray> received(kBodies);
  for (int i = 0; i < kBodies; ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    QObject::connect(socket.get(), &QTcpSocket::readyRead, [&received, i, raw = socket.get()] { received[i] += raw->readAll(); });
    socket->connectToHost(QHostAddress::LocalHost, port());
    // Written without waiting for the connection: the socket keeps the bytes and sends them once
    // it is connected.
    socket->write(rawHttpRequest("POST", "/mcp", {host(), bearer(), "Content-Type: application/json"}, batch));
    sockets.push_back(std::move(socket));
  }
  // Sent without waiting for the batches, so it has to get its answer while they are still being
  // dealt with.
  const auto ping = post(kPing);
  EXPECT_EQ(ping.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  // The server closes a connection after its answer, so a socket that is unconnected again has had
  // its reply.
  ASSERT_TRUE(runLoopUntil([&] {
    return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
  }));
  EXPECT_LT(answered.elapsed(), 5'000);
  for (int i = 0; i < kBodies; ++i) {
    // Adds whatever is still in the socket's buffer to what the handler has collected.
    const auto reply = testing::parseRawHttpReply((received[i] + sockets[i]->readAll()).toStdString());
    // An array is refused as a whole: one error with a null id, not one for each of its objects.
    EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})") << i;
  }
}

// Covers three message shapes through HTTP: an array, even an empty one, is an invalid request; a
// message without an id gets 202 and no body; and initialize gets a full result.
TEST_F(McpHttpServerTest, BatchesNotificationsAndInitializeOverTheWire) {
  const auto batch = post("[]");
  EXPECT_EQ(batch.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");

  const auto notification = post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(notification.status, 202);
  EXPECT_EQ(notification.body, "");

  // The version asked for is not supported, so the answer names 2025-11-25 instead of failing. The
  // id is a string and must come back as one.
  const auto initialize = post(R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
  EXPECT_EQ(initialize.status, 200);
  // Only the start of the instructions is spelled out here. Their full text is compared after
  // parsing, so a change in wording further on needs no change to this literal.
  const std::string opening =
      R"({"jsonrpc":"2.0","id":"a","result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},)"
      R"("serverInfo":{"name":"quorvane","version":"1.0.0"},"instructions":"Quorvane is a lap timing and motorsport)";
  EXPECT_EQ(initialize.body.substr(0, opening.size()), opening);
  const auto parsed = parseJsonText(initialize.body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["result"]["instructions"], McpHttpServer::instructions());
}

// The key can be replaced while the server is listening. The old one stops working at once, and no
// restart is needed.
TEST_F(McpHttpServerTest, AReplacedTokenAppliesToTheNextRequest) {
  EXPECT_EQ(post(kPing).status, 200);
  server_.setToken("new-token");
  EXPECT_EQ(post(kPing).status, 401);
  // Built by hand, because post() would send the old key again.
  const auto fresh = rawHttpExchange(port(), rawHttpRequest("POST", "/mcp", {host(), "Authorization: Bearer new-token"}, kPing));
  EXPECT_EQ(fresh.status, 200);
}

TEST_F(McpHttpServerTest, ListensOnIpv6LoopbackOnTheSamePortWhenThereIsOne) {
  QTcpServer probe;
  // Port 0 cannot be taken by another program, so a failure here says something about the address,
  // not about a port in use.
  if (!probe.listen(QHostAddress::LocalHostIPv6, 0)) GTEST_SKIP() << "this machine has no IPv6 loopback";
  probe.close();
  // Uses the port number that IPv4 got, which shows that one number serves both addresses. In the
  // Host line the IPv6 address stands in brackets, so that its colons are not confused with the
  // one before the port.
  const auto reply = rawHttpExchange(QHostAddress(QHostAddress::LocalHostIPv6), port(),
                                     rawHttpRequest("POST", "/mcp", {"Host: [::1]:" + std::to_string(port()), bearer()}, kPing));
  EXPECT_EQ(reply.status, 200);
}

TEST_F(McpHttpServerTest, StopForgetsThePortAndStartsAgain) {
  server_.start(1);  // already started: nothing happens, whatever the port
  // Kept now because stop() clears the server's port, and port() may not be called after that.
  const quint16 first = port();
  EXPECT_EQ(post(kPing).status, 200);
  server_.stop();
  EXPECT_FALSE(server_.port());
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, first);
  runLoopUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
  server_.start(0);
  EXPECT_EQ(post(kPing).status, 200);
  // One record although the server was started again: the second run is still going when the
  // records are counted, and the start(1) that did nothing left no stop behind.
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "MCP server stopped.").size(), 1u);
}

// start() reports a taken port by throwing, and the exception carries the system's error number so
// that the caller can tell this case from others. The server is then left without a port, as if it
// had never been started.
TEST(McpHttpServerBind, APortHeldByAnotherProgramReachesTheCallerWithItsErrno) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  McpHttpServer server("t", {});
  try {
    server.start(holder.serverPort());
    FAIL() << "the port was taken";
  } catch (const HttpServerBindError& error) {
    EXPECT_EQ(error.errorNumber(), EADDRINUSE);
  }
  EXPECT_FALSE(server.port());
}

// Takes all three places with request heads that stay unfinished, and expects the server to end
// each connection by itself once the 200 ms are over.
TEST(McpHttpServerConnections, AConnectionPastTheLimitAndASlowHeadAreDropped) {
  HttpServerLimits limits;
  limits.maxConnections = 3;
  limits.requestTimeout = std::chrono::milliseconds(200);
  McpHttpServer server("t", {}, limits);
  server.start(0);
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<QTcpSocket>());
    held.back()->connectToHost(QHostAddress::LocalHost, *server.port());
    // A head ends with an empty line. This sends the request line alone, so the server has to go
    // on waiting for more.
    held.back()->write("POST /mcp HTTP/1.1\r\n");  // a head that never ends
  }
  // All three have to be connected first. Otherwise a connection that never opened would pass for
  // one that was dropped.
  ASSERT_TRUE(runLoopUntil([&] {
    return std::all_of(held.begin(), held.end(), [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
  }));
  // Every slow head is dropped once its time is up.
  EXPECT_TRUE(runLoopUntil([&] {
    return std::all_of(held.begin(), held.end(), [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
  }));
}

TEST_F(McpHttpServerTest, AWrongTokenIsAnsweredOnItsHeadAndTheConnectionCloses) {
  // A body announced but never sent: only an answer on the head alone comes back, and the connection then ends.
  QTcpSocket client;
  QByteArray received;
  QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
  client.connectToHost(QHostAddress::LocalHost, port());
  ASSERT_TRUE(runLoopUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
  // The announced 1,000,000 bytes are below the cap of 1,048,576, so the length is no reason to
  // refuse. What is left is the wrong key, and it has to be answered without waiting for the body.
  client.write(QByteArray::fromStdString("POST /mcp HTTP/1.1\r\n" + host() +
                                         "\r\nAuthorization: Bearer wrong\r\nContent-Length: 1000000\r\n\r\n"));
  // The client keeps its end open and sends nothing: the server closes it all the same, its answer whole.
  EXPECT_TRUE(runLoopUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
  // Bytes that came in with the close may still be in the buffer. They are added before the reply
  // is parsed.
  received += client.readAll();
  const auto reply = testing::parseRawHttpReply(received.toStdString());
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, kWrongKeyBody);
}

// With both places taken by unfinished heads, a newcomer is let in at the cost of the one that has
// waited longest. Otherwise a few idle connections could keep every later request out.
TEST(McpHttpServerConnections, ANewConnectionOverTheLimitTakesThePlaceOfTheOldestStillSendingItsHead) {
  HttpServerLimits limits;
  limits.maxConnections = 2;
  McpHttpServer server("t", {}, limits);
  server.start(0);
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<QTcpSocket>());
    held.back()->connectToHost(QHostAddress::LocalHost, *server.port());
    held.back()->write("POST /mcp HTTP/1.1\r\n");
    // Accepted in the order they came.
    ASSERT_TRUE(runLoopUntil([&] { return held.back()->state() == QAbstractSocket::ConnectedState; }));
  }
  // The third is answered (a host without its port is refused), and the first of the two is closed for it.
  const auto third = rawHttpExchange(*server.port(), rawHttpRequest("POST", "/mcp", {"Host: 127.0.0.1"}, kPing));
  // Any HTTP answer would show that the third connection was let in and read. The refusal of its
  // host is enough, so no key is needed.
  EXPECT_EQ(third.status, 403);
  EXPECT_TRUE(runLoopUntil([&] { return held[0]->state() == QAbstractSocket::UnconnectedState; }));
  // Only one place was needed, so the second connection must still be open.
  EXPECT_EQ(held[1]->state(), QAbstractSocket::ConnectedState);
}

TEST(McpHttpServerAbuse, NineAddressesReopeningIdleConnectionsLeaveAnAgentsRequestsAnsweredWithinASecond) {
  testing::ScopedAppLogging logging;
  McpHttpServer server(kToken, fixtureTools());
  server.start(0);
  // Nine addresses of idle connections, more than the server holds, each closed one opened again at once.
  constexpr int kAddresses = 9;
  constexpr int kEach = 8;
  // 72 connections against 32. If either constant is lowered too far the build fails, rather than
  // the test passing without any pressure on the server.
  static_assert(kAddresses * kEach > 32);
  testing::IdleSocketFlood flood(*server.port(), kAddresses, kEach);
  if (!flood.bindable()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
  // More than 72 openings means that at least one connection was closed and opened again. The
  // flood is therefore at work before the first request is timed.
  ASSERT_TRUE(runLoopUntil([&] { return flood.opened() > kAddresses * kEach; }));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(*server.port());
  // Several requests in a row, each timed by itself, so that one lucky answer is not enough.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    QElapsedTimer answered;
    answered.start();
    const auto reply = rawHttpExchange(
        *server.port(), rawHttpRequest("POST", "/mcp", {host, std::string("Authorization: Bearer ") + kToken,
                                                        "Content-Type: application/json"}, kPing));
    const auto elapsedMs = answered.elapsed();
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Far more than a ping needs on a loaded machine, far less than the head timeout the flood would wait out.
    EXPECT_LT(elapsedMs, 1000);
  }
}

// The header must equal the scheme, one space and the token, byte for byte. Case counts, and so do
// a second space and a token that is too short or too long.
TEST(McpBearerToken, MatchesOnlyTheExactHeader) {
  const struct {
    const char* given;
    bool matches;
  } cases[] = {
      {"Bearer abc", true},   {"Bearer ab", false}, {"Bearer abcd", false}, {"Bearer abd", false},
      {"bearer abc", false},  {"abc", false},       {"", false},            {"Bearer  abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(bearerTokenMatches("abc", c.given), c.matches);
  }
  // The length of 11 takes in the zero byte after the ten characters. A comparison that stopped at
  // a zero byte would accept this header.
  EXPECT_FALSE(bearerTokenMatches("abc", std::string_view("Bearer abc\0", 11)));
  EXPECT_FALSE(bearerTokenMatches("", "Bearer"));
  EXPECT_TRUE(bearerTokenMatches("", "Bearer "));
}

// Calls the dispatch without starting the server, so HTTP rules such as the host, the key and the
// size of the body play no part here.
class McpDispatchTest : public ::testing::Test {
 protected:
  // The text must be valid JSON, because the parse result is read without a check. An empty
  // optional means that the message gets no answer at all.
  std::optional<Json> dispatch(std::string_view text) { return await(server_.dispatch(*parseJsonText(text))); }

  testing::ScopedAppLogging logging_;
  McpHttpServer server_{kToken, fixtureTools()};
};

// The id is echoed only once the message is known to be a JSON-RPC 2.0 object; before that the
// error carries null. A missing id means no answer, while an id of null still gets one. A message
// with an id but no method, or a null one, is not answered, but a method of 7 is an invalid
// request. Null params count as absent, and an array is invalid.
TEST_F(McpDispatchTest, MalformedMessagesGetTheirErrors) {
  const struct {
    const char* message;
    const char* answer;  // null: nothing to answer
  } cases[] = {
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"("ping")", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", nullptr},
      {R"({"jsonrpc":"2.0","id":4})", nullptr},
      {R"({"jsonrpc":"2.0","id":4,"method":null})", nullptr},
      {R"({"jsonrpc":"2.0","id":4,"result":{}})", nullptr},
      {R"({"jsonrpc":"2.0","id":{"k":[1]},"method":7})",
       R"({"jsonrpc":"2.0","id":{"k":[1]},"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":[1]})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":null})", R"({"jsonrpc":"2.0","id":5,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"nope"}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Unknown tool"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":3}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Unknown tool"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid params"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto answer = dispatch(c.message);
    if (c.answer == nullptr) {
      EXPECT_FALSE(answer);
    } else {
      ASSERT_TRUE(answer);
      // Compares the written text, so the order of the members is fixed as well as their values.
      EXPECT_EQ(jsonCompactText(*answer), c.answer);
    }
  }
}

// A supported version is confirmed as asked. One that is unknown, missing or not a string gets
// 2025-11-25 rather than an error, and the client can decide whether to go on.
TEST_F(McpDispatchTest, InitializeChoosesASupportedVersion) {
  const struct {
    const char* params;
    const char* version;
  } cases[] = {
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2024-11-05"})", "2025-11-25"},
      {R"({"protocolVersion":20250618})", "2025-11-25"},
      {"{}", "2025-11-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    // The params are spliced in as raw JSON, so a case can give the version a wrong type.
    const auto answer = dispatch(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") + c.params + "}");
    ASSERT_TRUE(answer && answer->contains("result"));
    EXPECT_EQ(answer->at("result").at("protocolVersion"), c.version);
  }
}

// The cursor in the request has no effect: all four tools come in one answer, in the order they
// were registered, and no nextCursor invites another call.
TEST_F(McpDispatchTest, ToolsAreListedInOrderAndReadOnly) {
  const auto answer = dispatch(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})");
  ASSERT_TRUE(answer && answer->contains("result"));
  const Json& tools = answer->at("result").at("tools");
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(jsonCompactText(tools[0]),
            R"({"name":"echo","description":"Answers its arguments.","inputSchema":{"type":"object"},)"
            R"("annotations":{"readOnlyHint":true}})");
  EXPECT_EQ(tools[3]["name"], "explode");
  EXPECT_FALSE(answer->at("result").contains("nextCursor"));
}

// A tool that fails still gives a result, marked with isError, so error stays for calls that never
// reach a tool. An object is returned both as text and as structuredContent, an array as text
// only. Missing or null arguments reach the tool as an empty object. A McpToolFailure passes its
// own words on; any other exception is replaced by a general sentence.
TEST_F(McpDispatchTest, ToolOutcomesAreResultsNeverRpcErrors) {
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {R"({"name":"echo","arguments":{"b":1,"a":"x"}})",
       R"({"content":[{"type":"text","text":"{\"b\":1,\"a\":\"x\"}"}],"structuredContent":{"b":1,"a":"x"}})"},
      {R"({"name":"echo"})", R"({"content":[{"type":"text","text":"{}"}],"structuredContent":{}})"},
      {R"({"name":"echo","arguments":null})", R"({"content":[{"type":"text","text":"{}"}],"structuredContent":{}})"},
      {R"({"name":"list"})", R"({"content":[{"type":"text","text":"[1,2]"}]})"},
      {R"({"name":"refuse"})", R"({"content":[{"type":"text","text":"That lap does not exist."}],"isError":true})"},
      {R"({"name":"explode"})",
       R"({"content":[{"type":"text","text":"Quorvane could not answer that. Try again."}],"isError":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const auto answer = dispatch(std::string(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)") + c.call + "}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(jsonCompactText(*answer), std::string(R"({"jsonrpc":"2.0","id":9,"result":)") + c.result + "}");
  }
  // The refuse case is the one refusal. The three echo calls and list make the four answers, and
  // explode counts as neither.
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "MCP tool refused.").size(), 1u);
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "MCP tool answered.").size(), 4u);
}

}  // namespace
}  // namespace quorvane::agent_access
