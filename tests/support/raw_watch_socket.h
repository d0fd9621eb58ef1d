#pragma once

// A WebSocket to a cloud server's watch route on 127.0.0.1, spoken frame by frame as a client that misbehaves
// would (one of its own io_context, so it may live on any thread). Every read gives up after a minute.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <QUrl>

#include <chrono>
#include <optional>
#include <string>

#include "core/platform/json/json_text.h"

namespace quorvane::testing {

class RawWatchSocket {
 public:
  RawWatchSocket(const QUrl& url, const std::string& token) : socket_(io_) {
    namespace websocket = boost::beast::websocket;
    boost::beast::get_lowest_layer(socket_).connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(url.port())));
    socket_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      request.set(boost::beast::http::field::authorization, "Bearer " + token);
    }));
    socket_.read_message_max(8 * 1'048'576);
    socket_.handshake("127.0.0.1", "/v1/watch");
  }

  // A server that closes the socket part way through a frame may leave the rest unsent: what it answered is then
  // read by `next`.
  void send(const std::string& text) {
    boost::beast::error_code ignored;
    socket_.write(boost::asio::buffer(text), ignored);
  }

  // The next frame as JSON; none when the server closed the socket, or sent nothing for a minute (the socket is
  // then closed here, and `timedOut` holds).
  std::optional<Json> next() {
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::error_code> result;
    socket_.async_read(buffer, [&](boost::beast::error_code error, std::size_t) { result = error; });
    io_.restart();
    io_.run_for(std::chrono::minutes(1));
    if (!result) {
      timedOut_ = true;
      boost::beast::error_code ignored;
      boost::beast::get_lowest_layer(socket_).socket().close(ignored);
      io_.restart();
      io_.run();
      return std::nullopt;
    }
    if (*result) return std::nullopt;
    return parseJsonText(boost::beast::buffers_to_string(buffer.data()));
  }

  // Whether a `next` gave up: the server neither answered nor closed the socket within its minute.
  bool timedOut() const { return timedOut_; }

  // Reads until the server closes; answers its close code.
  int closeCode() {
    while (next()) {
    }
    return socket_.reason().code;
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  bool timedOut_ = false;
};

}  // namespace quorvane::testing
