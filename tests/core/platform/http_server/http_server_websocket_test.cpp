// WebSockets upgraded from the HTTP server over real loopback sockets, a synchronous Beast client on a thread of
// its own while the test's main loop serves the handlers.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <functional>
#include <thread>

#include "core/platform/http_server/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_http_exchange.h"

namespace quorvane::http_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::runLoopUntil;

using ClientSocket = websocket::stream<tcp::socket>;

// Runs the client's steps on a thread of its own; the main loop runs until they are done.
void runClient(std::uint16_t port, const std::string& target, const std::function<void(ClientSocket&)>& steps,
               int* handshakeStatus = nullptr) {
  // Atomic because the client thread sets it while this thread polls it. The refused handshake,
  // the caught exception and the normal end each set it, so the wait below sees the client finish
  // on each path.
  std::atomic<bool> done{false};
  std::thread client([&] {
    asio::io_context io;
    ClientSocket ws(io);
    try {
      ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
      websocket::response_type response;
      try {
        // Throws unless the server answers with a switch to WebSocket. The inner catch covers only
        // this step; a failed connect goes to the outer catch and fails the test.
        ws.handshake(response, "127.0.0.1", target);
      } catch (const beast::system_error&) {
        // 0 stands for a refused handshake, whatever HTTP status the server sent, and the steps
        // are skipped.
        if (handshakeStatus != nullptr) *handshakeStatus = 0;
        done = true;
        return;
      }
      if (handshakeStatus != nullptr) *handshakeStatus = static_cast<int>(response.result_int());
      steps(ws);
    } catch (const std::exception& error) {
      // Recorded as a failure here because an exception leaving a thread's function would end the
      // whole process.
      ADD_FAILURE() << "the client failed: " << error.what();
    }
    done = true;
  });
  // The loop has to run before the join: the handlers are served on this thread, so joining first
  // would block them while the client waits for their answers.
  runLoopUntil([&] { return done.load(); });
  client.join();
}

std::string readText(ClientSocket& ws) {
  // A fresh buffer for each call, since a read appends to what the buffer already holds.
  beast::flat_buffer buffer;
  ws.read(buffer);
  return beast::buffers_to_string(buffer.data());
}

// The close code the server ended with, read after any messages still on their way.
int closeCodeAfter(ClientSocket& ws) {
  // Reads on, discarding messages, until a read fails. Only a completed closing handshake gives a
  // code; any other error, such as a dropped connection, gives -1, which equals no close code.
  beast::flat_buffer buffer;
  beast::error_code error;
  while (!error) ws.read(buffer, error);
  return error == websocket::error::closed ? static_cast<int>(ws.reason().code) : -1;
}

// Accepts "/watch": greets at once, echoes each message, closes after "bye"; anything else is refused.
class WebSocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpServerTransport transport;
    transport.keepAlive = true;
    transport.webSocketMessageLimit = 16;
    transport.webSocket = [this](const HttpServerRequest& request,
                                 std::shared_ptr<HttpServerWebSocket> socket) -> std::optional<HttpServerWebSocketHandlers> {
      if (request.path() != "/watch") return std::nullopt;
      socket->send("hello");  // before the handshake has finished: it waits for it
      // A shared pointer captured in the message handler would keep the socket alive for as long
      // as the handler exists.
      std::weak_ptr<HttpServerWebSocket> weak = socket;
      return HttpServerWebSocketHandlers{
          [weak](std::string message) {
            const auto socket = weak.lock();
            if (!socket) return;
            socket->send("echo:" + message);
            // Closing comes after the echo is sent, so the client still reads "echo:bye" before
            // the close code.
            if (message == "bye") socket->close();
          },
          [this] { ++closed_; }};
    };
    server_ = std::make_unique<HttpServer>(
        [](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
          co_return HttpServerResponse{200, {}, "plain " + request.target, {}};
        },
        HttpServerLimits{}, transport);
    // Port 0 lets the system choose a free port; the tests ask the server which one it got.
    server_->listenOnLoopback(0);
  }

  int closed_ = 0;
  // Declared after the counter, so destroyed before it: a close handler that runs during the
  // server's teardown still finds closed_ alive.
  std::unique_ptr<HttpServer> server_;
};

TEST_F(WebSocketServerTest, MessagesGoBothWaysInOrderUntilTheServerCloses) {
  runClient(*server_->port(), "/watch", [](ClientSocket& ws) {
    EXPECT_EQ(readText(ws), "hello");
    // "bye" has to be last, as the server closes after echoing it.
    for (const std::string message : {"a", "bb", "bye"}) {
      ws.write(asio::buffer(message));
      EXPECT_EQ(readText(ws), "echo:" + message);
    }
    EXPECT_EQ(closeCodeAfter(ws), static_cast<int>(websocket::close_code::normal));
  });
  // The client can see the close before the server's handler has run, so the loop runs on until
  // the count arrives.
  EXPECT_TRUE(runLoopUntil([&] { return closed_ == 1; }));
}

TEST_F(WebSocketServerTest, AMessageOverTheLimitOrTheClientLeavingEndsTheSocketOnce) {
  struct Case {
    const char* label;
    std::function<void(ClientSocket&)> steps;
  };
  const Case cases[] = {
      {"a message one byte over the limit",
       [](ClientSocket& ws) {
         EXPECT_EQ(readText(ws), "hello");
         ws.write(asio::buffer(std::string(17, 'x')));
         EXPECT_EQ(closeCodeAfter(ws), static_cast<int>(websocket::close_code::too_big));
       }},
      // More than the loopback buffers hold: the client is still sending it when the server refuses it.
      {"a message megabytes over the limit, still arriving when it is refused",
       [](ClientSocket& ws) {
         EXPECT_EQ(readText(ws), "hello");
         beast::error_code error;
         // A small send buffer keeps the system from taking the 3,145,728 bytes at once, so the
         // write is still under way when the limit of 16 is passed.
         ws.next_layer().set_option(asio::socket_base::send_buffer_size(16 * 1024), error);
         ws.write(asio::buffer(std::string(3 * 1'048'576, 'z')), error);
         // The write has to finish although the message is refused: a connection reset midway
         // would show up here, and could cost the client the close code read next.
         EXPECT_FALSE(error) << error.message();
         EXPECT_EQ(closeCodeAfter(ws), static_cast<int>(websocket::close_code::too_big));
       }},
      {"a message at the limit, then the client closes",
       [](ClientSocket& ws) {
         EXPECT_EQ(readText(ws), "hello");
         ws.write(asio::buffer(std::string(16, 'y')));
         // The echo is 5 + 16 = 21 bytes, so the limit of 16 is expected to bind received
         // messages, not sent ones.
         EXPECT_EQ(readText(ws), "echo:" + std::string(16, 'y'));
         ws.close(websocket::close_code::going_away);
       }},
  };
  // One server serves the three cases, so the count runs 1, 2, 3. A socket reported twice would
  // push it past the number a later case waits for.
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    runClient(*server_->port(), "/watch", c.steps);
    ++expected;
    EXPECT_TRUE(runLoopUntil([&] { return closed_ == expected; }));
  }
}

TEST_F(WebSocketServerTest, AnUpgradeTheHandlerRefusesIsAnsweredAsHttpAndPlainRequestsStayHttp) {
  // Starts at -1 so that 0 proves a handshake was tried and refused.
  int status = -1;
  runClient(*server_->port(), "/elsewhere", [](ClientSocket&) { ADD_FAILURE() << "the upgrade was accepted"; }, &status);
  EXPECT_EQ(status, 0);

  // The upgrade is written by hand because runClient reduces a refusal to 0, while this exchange
  // shows the HTTP status itself.
  const std::vector<std::string> upgrade{"Host: 127.0.0.1", "Upgrade: websocket", "Connection: Upgrade",
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"};
  const auto refused = testing::rawHttpExchange(*server_->port(), testing::rawHttpRequest("GET", "/elsewhere", upgrade));
  EXPECT_EQ(refused.status, 404);
  // The same path that accepts WebSockets, without the upgrade headers, reaches the ordinary
  // request handler.
  const auto plain = testing::rawHttpExchange(
      *server_->port(), testing::rawHttpRequest("GET", "/watch", {"Host: 127.0.0.1", "Connection: close"}));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "plain /watch");
  EXPECT_EQ(closed_, 0);
}

}  // namespace
}  // namespace quorvane::http_server
