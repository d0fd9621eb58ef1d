#pragma once

// A small HTTP/1.1 server for this computer's own programs: Boost.Beast over Asio on a thread of its own,
// its parser refusing oversized heads and bodies before they are read. Each parsed request is handed to the
// Qt thread that made the server, where the handler runs, and its answer goes back to the connection. One
// request per connection: every answer says "Connection: close" and carries only the headers the handler
// gives, plus the content length. Created by whoever serves on loopback (agent access; the cloud server).

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

class QObject;

namespace quorvane::http_server {

namespace detail {
struct HttpServerState;
}

struct HttpServerRequest {
  std::string method;  // as sent, case kept
  std::string target;  // the path with its query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in the order sent
  std::string body;
  // The body was longer than the limit (declared or while reading): `body` is empty.
  bool bodyTooLarge = false;

  // The first header of that lower-case name; null when absent.
  const std::string* header(std::string_view name) const;
  // The target without its query.
  std::string_view path() const;
};

struct HttpServerResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpServerLimits {
  std::size_t headerLimit = 16 * 1024;
  std::uint64_t bodyLimit = 1'048'576;  // a body of exactly this many bytes is accepted
  // A connection whose request has not arrived whole by then is dropped.
  std::chrono::milliseconds requestTimeout{30'000};
  std::size_t maxConnections = 32;  // one more is closed as soon as it is accepted
};

// Where a bind failed: `code()` holds the operating system's errno (EADDRINUSE, EACCES, ...).
class HttpServerBindError : public std::system_error {
 public:
  HttpServerBindError(int error, const std::string& what) : std::system_error(error, std::generic_category(), what) {}
  int errorNumber() const { return code().value(); }
};

class HttpServer {
 public:
  using Handler = std::function<QCoro::Task<HttpServerResponse>(HttpServerRequest)>;

  // Told on the calling thread's event loop when a listener failed for good (not a client's fault, such as
  // running out of descriptors): the server has stopped listening and reads as closed.
  using FailureHandler = std::function<void(std::error_code)>;

  // The handler runs on the calling thread's event loop; an exception from it answers 500.
  HttpServer(Handler handler, HttpServerLimits limits = {}, FailureHandler onFailure = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 and ::1 on the same port (0: a free one the system picks); without IPv6 on
  // 127.0.0.1 alone. Never on any other address. Throws HttpServerBindError. A listening server first closes.
  void listenOnLoopback(std::uint16_t port);
  // Listens on one address of this computer given as text ("127.0.0.1", "::1", "0.0.0.0", ...; 0: a free port),
  // for a server other computers reach (the cloud server). Throws HttpServerBindError (EINVAL for text that is no
  // IP address). A listening server first closes.
  void listenOn(const std::string& address, std::uint16_t port);
  // Stops listening and drops open connections; answers still being worked out go nowhere.
  void close();

  std::optional<std::uint16_t> port() const { return port_; }
  bool listensOnIpv6() const { return ipv6_; }

 private:
  void listenerFailed(std::uint64_t generation, std::error_code error);
  // Serves on bound, listening descriptors (IPv6 or not), which it takes over.
  void serve(std::vector<std::pair<bool, int>> sockets);

  Handler handler_;
  HttpServerLimits limits_;
  FailureHandler onFailure_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<detail::HttpServerState> state_;
  std::optional<std::uint16_t> port_;
  bool ipv6_ = false;
};

}  // namespace quorvane::http_server
