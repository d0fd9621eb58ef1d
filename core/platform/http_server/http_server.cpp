#include "core/platform/http_server/http_server.h"

#include <QMetaObject>
#include <QObject>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "core/platform/logging/app_log.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::http_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// What a connection may still send after its answer before it is closed: enough for the rest of a refused
// body, so the client reads the answer instead of a reset.
constexpr std::size_t kDrainLimit = 4 * 1'048'576;

// A descriptor that is closed unless released.
class OwnedSocket {
 public:
  explicit OwnedSocket(int fd = -1) : fd_(fd) {}
  ~OwnedSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

[[noreturn]] void throwBindError(int error, const char* step, const char* listener = "the loopback listener") {
  throw HttpServerBindError(error, std::string("Could not ") + step + " " + listener);
}

// Our own socket and bind, so the caller sees the operating system's errno.
OwnedSocket bindLoopback(int family, std::uint16_t port) {
  OwnedSocket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) throwBindError(errno, "open");
  const int on = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int result = 0;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    result = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (result != 0) throwBindError(errno, "bind");
  if (::listen(socket.get(), SOMAXCONN) != 0) throwBindError(errno, "listen on");
  return socket;
}

// A listener on one given address.
OwnedSocket bindAddress(const std::string& text, std::uint16_t port, bool& ipv6) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    ipv6 = false;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    ipv6 = true;
  } else {
    throwBindError(EINVAL, "read the address of", "the listener");
  }
  OwnedSocket socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) throwBindError(errno, "open", "the listener");
  const int on = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int result = 0;
  if (ipv6) {
    ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    result = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  } else {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    result = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  if (result != 0) throwBindError(errno, "bind", "the listener");
  if (::listen(socket.get(), SOMAXCONN) != 0) throwBindError(errno, "listen on", "the listener");
  return socket;
}

std::uint16_t boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) throwBindError(errno, "read");
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

bool ipv6Unavailable(int error) { return error == EADDRNOTAVAIL || error == EAFNOSUPPORT || error == EPROTONOSUPPORT; }

}  // namespace

const std::string* HttpServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string_view HttpServerRequest::path() const {
  const std::string_view whole(target);
  return whole.substr(0, whole.find('?'));
}

namespace detail {

class Connection;

// Everything the Asio thread touches; the connections live here between their reads and their answer.
struct HttpServerState {
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
  std::uint64_t nextId = 0;
  bool closed = false;
  HttpServerLimits limits;
  QObject* receiver = nullptr;
  HttpServer::Handler handler;
  std::function<void(std::error_code)> failed;  // posted to the receiver
  std::weak_ptr<HttpServerState> self;
  std::thread thread;

  void accept(tcp::acceptor& acceptor);
  void handOver(std::uint64_t id, HttpServerRequest request);
  void shutDown();
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServerState& state, std::uint64_t id, tcp::socket socket)
      : state_(state), id_(id), stream_(std::move(socket)) {}

  void start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_.limits.headerLimit));
    parser_->body_limit(state_.limits.bodyLimit);
    stream_.expires_after(state_.limits.requestTimeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->onHead(error);
    });
  }

  void answer(const HttpServerResponse& response) {
    response_.emplace();
    response_->version(11);
    response_->result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) response_->set(name, value);
    response_->set(http::field::connection, "close");
    response_->body() = response.body;
    response_->prepare_payload();
    stream_.expires_after(state_.limits.requestTimeout);
    http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->finish();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void onHead(beast::error_code error) {
    if (error == http::error::body_limit) return handOver(true);
    if (error) return finish();
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error == http::error::body_limit) return self->handOver(true);
      if (error) return self->finish();
      self->handOver(false);
    });
  }

  void handOver(bool tooLarge) {
    stream_.expires_never();
    auto& message = parser_->get();
    HttpServerRequest request;
    request.method = std::string(message.method_string().data(), message.method_string().size());
    request.target = std::string(message.target().data(), message.target().size());
    for (const auto& field : message) request.headers.emplace_back(asciiLowerCopy(std::string_view(field.name_string().data(), field.name_string().size())), std::string(field.value().data(), field.value().size()));
    request.bodyTooLarge = tooLarge;
    if (!tooLarge) request.body = std::move(message.body());
    parser_.reset();
    state_.handOver(id_, std::move(request));
  }

  // Stops sending, then reads what the client still sends until it closes, so it sees the answer.
  void drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(state_.limits.requestTimeout);
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code error, std::size_t n) {
      self->drained_ += n;
      if (error || self->drained_ > kDrainLimit) return self->finish();
      self->drain();
    });
  }

  void finish() {
    close();
    state_.connections.erase(id_);
  }

  HttpServerState& state_;
  std::uint64_t id_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::array<char, 16 * 1024> scratch_{};
  std::size_t drained_ = 0;
};

void HttpServerState::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
    if (closed) return;
    if (error == asio::error::operation_aborted) return;
    // A client that gave up before it was accepted is its own affair; anything else stops the listener.
    if (error && error != asio::error::connection_aborted && error != asio::error::try_again) {
      shutDown();
      QMetaObject::invokeMethod(receiver, [failed = failed, code = std::error_code(error.value(), std::generic_category())] {
        failed(code);
      }, Qt::QueuedConnection);
      return;
    }
    if (!error) {
      if (connections.size() >= limits.maxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        const auto id = nextId++;
        auto connection = std::make_shared<Connection>(*this, id, std::move(socket));
        connections.emplace(id, connection);
        connection->start();
      }
    }
    accept(acceptor);
  });
}

// Runs on the Asio thread: the handler runs on the receiver's thread and its answer comes back here.
void HttpServerState::handOver(std::uint64_t id, HttpServerRequest request) {
  QMetaObject::invokeMethod(
      receiver,
      [weak = self, handler = handler, id, request = std::move(request)]() mutable {
        [](std::weak_ptr<HttpServerState> weak, HttpServer::Handler handler, std::uint64_t id,
           HttpServerRequest request) -> QCoro::Task<void> {
          HttpServerResponse response;
          try {
            response = co_await handler(std::move(request));
          } catch (...) {
            response = HttpServerResponse{500, {}, {}};
          }
          const auto state = weak.lock();
          if (!state) co_return;
          asio::post(state->io, [raw = state.get(), id, response = std::move(response)] {
            const auto found = raw->connections.find(id);
            if (found != raw->connections.end()) found->second->answer(response);
          });
        }(std::move(weak), std::move(handler), id, std::move(request));
      },
      Qt::QueuedConnection);
}

void HttpServerState::shutDown() {
  closed = true;
  for (auto& acceptor : acceptors) {
    beast::error_code ignored;
    acceptor->close(ignored);
  }
  for (auto& [id, connection] : connections) connection->close();
  connections.clear();
}

}  // namespace detail

HttpServer::HttpServer(Handler handler, HttpServerLimits limits, FailureHandler onFailure)
    : handler_(std::move(handler)),
      limits_(limits),
      onFailure_(std::move(onFailure)),
      receiver_(std::make_unique<QObject>()) {}

void HttpServer::listenerFailed(std::uint64_t generation, std::error_code error) {
  if (generation != generation_ || !state_) return;
  close();
  if (onFailure_) onFailure_(error);
}

HttpServer::~HttpServer() { close(); }

void HttpServer::listenOnLoopback(std::uint16_t port) {
  close();
  OwnedSocket v4 = bindLoopback(AF_INET, port);
  const std::uint16_t bound = boundPort(v4.get());
  OwnedSocket v6;
  try {
    v6 = bindLoopback(AF_INET6, bound);
  } catch (const HttpServerBindError& error) {
    if (!ipv6Unavailable(error.errorNumber())) throw;
    AppLog::of("http_server").info("IPv6 loopback is not available; listening on 127.0.0.1 only.",
                                   {{"port", static_cast<int>(bound)}});
  }

  std::vector<std::pair<bool, int>> sockets{{false, v4.release()}};
  if (v6.get() >= 0) sockets.emplace_back(true, v6.release());
  serve(std::move(sockets));
  port_ = bound;
}

void HttpServer::listenOn(const std::string& address, std::uint16_t port) {
  close();
  bool ipv6 = false;
  OwnedSocket socket = bindAddress(address, port, ipv6);
  const std::uint16_t bound = boundPort(socket.get());
  serve({{ipv6, socket.release()}});
  port_ = bound;
}

void HttpServer::serve(std::vector<std::pair<bool, int>> sockets) {
  std::vector<std::pair<bool, OwnedSocket>> owned;
  for (const auto& [ipv6, fd] : sockets) owned.emplace_back(ipv6, OwnedSocket(fd));
  auto state = std::make_shared<detail::HttpServerState>();
  state->self = state;
  state->limits = limits_;
  state->receiver = receiver_.get();
  state->handler = handler_;
  const std::uint64_t generation = ++generation_;
  state->failed = [this, generation](std::error_code error) { listenerFailed(generation, error); };
  state->work.emplace(state->io.get_executor());
  auto addAcceptor = [&](const tcp& protocol, OwnedSocket socket) {
    auto acceptor = std::make_unique<tcp::acceptor>(state->io);
    beast::error_code error;
    acceptor->assign(protocol, socket.get(), error);
    if (error) throwBindError(error.value(), "take over");
    socket.release();
    state->acceptors.push_back(std::move(acceptor));
  };
  bool withIpv6 = false;
  for (auto& [ipv6, socket] : owned) {
    addAcceptor(ipv6 ? tcp::v6() : tcp::v4(), std::move(socket));
    withIpv6 = withIpv6 || ipv6;
  }
  for (auto& acceptor : state->acceptors) state->accept(*acceptor);
  state->thread = std::thread([raw = state.get()] { raw->io.run(); });
  state_ = std::move(state);
  ipv6_ = withIpv6;
}

void HttpServer::close() {
  port_.reset();
  ipv6_ = false;
  if (!state_) return;
  auto state = std::move(state_);
  asio::post(state->io, [raw = state.get()] { raw->shutDown(); });
  state->work.reset();
  if (state->thread.joinable()) state->thread.join();
}

}  // namespace quorvane::http_server
