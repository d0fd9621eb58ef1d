#include "core/platform/http_server/http_server.h"

#include <QMetaObject>
#include <QObject>

#include <openssl/ssl.h>

#include <boost/asio/compose.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include "core/platform/logging/app_log.h"
#include "core/platform/memory/memory_reserve.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::http_server {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// What a connection may still send after its answer before it is closed, so the client reads the answer instead
// of a reset: at least this much, and the rest of a refused body of a declared length up to the ceiling.
constexpr std::uint64_t kDrainLimit = 4 * 1'048'576;
constexpr std::uint64_t kDrainCeiling = 128 * 1'048'576;
// How long a WebSocket that was told to close may still send what it queued and its close frame once the server
// closes: a client hears why its socket ended instead of a dropped connection.
constexpr std::chrono::seconds kWebSocketCloseGrace{1};

// Connections refused for want of room (none at their accept, or closed to make room for another) that are still
// answered and lingering: past these the oldest of them is closed, unanswered when it has not sent its head yet.
constexpr std::size_t kMaxRefused = 64;

// How long a post that found no memory waits before it tries again.
constexpr std::chrono::milliseconds kPostAgain{10};
// Refusals for want of memory tried on one connection whose answer could not be written, before it closes.
constexpr int kRefusalTries = 20;

// Posts `job` (cheap to copy) to `executor`, trying again a moment later while the system finds no memory for it, so
// that what is owed to a connection (an answer, a count let go) is never lost: the failed work of others frees
// theirs meanwhile. Gives up once the server closes.
template <class Executor, class Job>
void postSurely(const Executor& executor, const Job& job, const std::atomic<bool>& closed) noexcept {
  while (!closed.load()) {
    try {
      asio::post(executor, job);
      return;
    } catch (...) {
      std::this_thread::sleep_for(kPostAgain);
    }
  }
}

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

// The server side of TLS 1.2 and later with the given certificate chain and key.
std::unique_ptr<ssl::context> tlsContext(const HttpServerTls& tls) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  beast::error_code error;
  context->use_certificate_chain_file(tls.certificateChain.string(), error);
  if (error) {
    throw HttpServerTlsError("Could not load the TLS certificate chain " + tls.certificateChain.string() + ": " +
                             error.message());
  }
  context->use_private_key_file(tls.privateKey.string(), ssl::context::pem, error);
  if (error) throw HttpServerTlsError("Could not load the TLS private key " + tls.privateKey.string() + ": " + error.message());
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    throw HttpServerTlsError("The TLS private key does not belong to the certificate.");
  }
  return context;
}

// Stops sending, then reads and drops what the peer still sends until it closes, more than `limit` bytes have
// come or `time` has passed, so that the peer reads what was sent before instead of a reset. Completes with no
// error once the peer has closed or the limit is reached; the caller closes the socket.
class LingerOp {
 public:
  LingerOp(beast::tcp_stream& stream, std::uint64_t limit, std::chrono::steady_clock::duration time)
      : stream_(&stream), limit_(limit), time_(time), scratch_(std::make_unique<std::array<char, 16 * 1024>>()) {}

  template <class Self>
  void operator()(Self& self, beast::error_code error = {}, std::size_t n = 0) {
    if (!started_) {
      started_ = true;
      beast::error_code ignored;
      stream_->socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_->expires_after(time_);
    } else {
      drained_ += n;
      if (error == asio::error::eof) return self.complete({});
      if (error) return self.complete(error);
      if (drained_ > limit_) return self.complete({});
    }
    stream_->async_read_some(asio::buffer(*scratch_), std::move(self));
  }

 private:
  beast::tcp_stream* stream_;
  std::uint64_t limit_;
  std::chrono::steady_clock::duration time_;
  std::unique_ptr<std::array<char, 16 * 1024>> scratch_;
  std::uint64_t drained_ = 0;
  bool started_ = false;
};

template <class Handler>
void asyncLinger(beast::tcp_stream& stream, std::uint64_t limit, std::chrono::steady_clock::duration time, Handler&& handler) {
  std::decay_t<Handler> own(std::forward<Handler>(handler));
  asio::async_compose<std::decay_t<Handler>, void(beast::error_code)>(LingerOp(stream, limit, time), own, stream);
}

// A plain connection's stream. A WebSocket over it that ends, by either side's close or by a message over its
// limit, lingers as an answered HTTP connection does: the client may still be sending the frame that was refused,
// and a socket closed with that unread would reset the connection and lose the close frame sent before it.
class PlainStream : public beast::tcp_stream {
 public:
  using beast::tcp_stream::tcp_stream;

  std::uint64_t lingerLimit = kDrainLimit;
  std::chrono::steady_clock::duration lingerTime = std::chrono::seconds(10);
};

// Found by the WebSocket through argument-dependent lookup in place of Beast's own end of a TCP stream, which
// closes after the first chunk of what the client still sends.
template <class TeardownHandler>
void async_teardown(beast::role_type, PlainStream& stream, TeardownHandler&& handler) {
  asyncLinger(stream, stream.lingerLimit, stream.lingerTime, std::forward<TeardownHandler>(handler));
}

// The share of the connections an address counts against: an IPv4 address alone (also written as IPv6), an IPv6
// address with the rest of its /64, which one site is given whole.
asio::ip::address addressShareOf(const asio::ip::address& address) {
  if (!address.is_v6()) return address;
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  auto bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes);
}

}  // namespace

std::string connectionShareOf(const std::string& address) {
  beast::error_code error;
  const auto parsed = asio::ip::make_address(address, error);
  if (error) return {};
  return addressShareOf(parsed).to_string();
}

std::shared_ptr<HttpServerBodyFile> HttpServerBodyFile::create(const std::filesystem::path& folder) {
  const auto where = folder.empty() ? std::filesystem::temp_directory_path() : folder;
  const auto failed = [&where](int error) {
    return std::system_error(error, std::generic_category(), "Could not make a temporary file in " + where.string());
  };
  // A file without a name from the start, so that nothing is left behind however the process ends; where the
  // file system cannot make one, a named one is unlinked at once.
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) throw failed(errno);
    std::string pattern = (where / "quorvane-body-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw failed(errno);
    ::unlink(pattern.c_str());
  }
  // Readers and writers open the file anew through its descriptor, each with an offset of its own.
  std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    const int error = errno;
    ::close(fd);
    throw failed(error);
  }
  return std::shared_ptr<HttpServerBodyFile>(new HttpServerBodyFile(fd, std::move(path)));
}

HttpServerBodyFile::~HttpServerBodyFile() { ::close(fd_); }

std::uint64_t HttpServerBodyFile::size() const {
  struct stat status {};
  return ::fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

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

// A connection as the server's bookkeeping sees it; each call posts to the connection's own strand.
class ConnectionBase {
 public:
  virtual ~ConnectionBase() = default;
  virtual std::uint64_t id() const = 0;
  virtual void begin() = 0;
  virtual void answer(HttpServerResponse response) = 0;
  // Closes the socket at once.
  virtual void drop() = 0;
  // The connection was closed to make room for another (HttpServerState::refused): a connection waiting for a
  // head, or reading a body, is answered with the transport's refusal for want of room and lingers, then closes.
  virtual void refuse() = 0;
  // The connection as the WebSocket it becomes once accepted.
  virtual std::shared_ptr<HttpServerWebSocket> asWebSocket() = 0;
  virtual void acceptWebSocket(HttpServerWebSocketHandlers handlers) = 0;
};

// Everything the I/O threads touch; the connections live here between their reads and their answer.
struct HttpServerState {
  explicit HttpServerState(int threads) : io(std::max(1, threads)) {}

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  // A connection waiting for a request head, as a full server picks one to close: those that never sent a whole
  // head before those idle between requests, each oldest first.
  struct WaitKey {
    bool answeredBefore = false;
    std::uint64_t since = 0;  // order in which the waits began
    std::uint64_t id = 0;
    auto operator<=>(const WaitKey&) const = default;
  };

  std::mutex mutex;  // guards the bookkeeping of connections below
  std::map<std::uint64_t, std::shared_ptr<ConnectionBase>> connections;
  std::map<std::uint64_t, asio::ip::address> addressOf;  // the share (connectionShareOf) of each open connection
  std::map<asio::ip::address, std::size_t> perAddress;   // open connections per share
  std::set<std::pair<std::size_t, asio::ip::address>> byCount;  // the shares by their open connections
  std::map<std::uint64_t, WaitKey> waitOf;                // of each connection waiting for a head
  std::set<WaitKey> waiting;
  std::map<asio::ip::address, std::set<WaitKey>> waitingFrom;  // per share
  // A connection reading a request body, as a full server picks a slow one to close.
  struct BodyRead {
    std::chrono::steady_clock::time_point began;
    std::shared_ptr<const std::atomic<std::uint64_t>> bytes;  // of the body read so far
  };
  std::map<std::uint64_t, BodyRead> readingBody;
  std::map<asio::ip::address, std::set<std::uint64_t>> readingFrom;  // per share
  // Connections refused for want of room, each answered with the transport's `memoryRefusal` before it closes:
  // a new one the server had no room for (answered on its head) and one closed to make room (answered at once).
  // They count against no limit but kMaxRefused; they leave this with their socket (forgetLocked).
  struct Refused {
    std::shared_ptr<ConnectionBase> connection;
    std::uint64_t since = 0;  // order of the refusals
    bool answering = false;   // it is answered at once, or its head has come: not to be closed bare if it can be helped
  };
  std::map<std::uint64_t, Refused> refused;
  std::uint64_t nextRefusal = 0;
  // Bytes of bodies held in memory: in all, and per holder ("m" and the transport's holder, or "a" and the share).
  std::uint64_t bodyBytesHeld = 0;
  std::map<std::string, std::uint64_t> bodyBytesOf;
  // Of those, what the bodies being worked on take (the rest are bodies still coming in).
  std::uint64_t workBytesHeld = 0;
  std::map<std::string, std::uint64_t> workBytesOf;
  std::uint64_t nextId = 0;
  std::uint64_t nextWait = 0;
  std::atomic<bool> closed{false};
  // The same, for connections and their handlers to read however long they outlive the state.
  std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
  HttpServerLimits limits;
  HttpServerTransport transport;
  std::unique_ptr<ssl::context> tls;
  QObject* receiver = nullptr;
  HttpServer::Handler handler;
  std::function<void(std::error_code)> failed;  // posted to the receiver
  std::weak_ptr<HttpServerState> self;
  std::vector<std::thread> threads;

  void accept(tcp::acceptor& acceptor);
  // Serves an accepted connection; false when the listener is done.
  bool accepted(beast::error_code error, tcp::socket socket);
  // Arms the acceptor's next accept, again and again while the system finds no memory for it.
  void acceptNext(tcp::acceptor& acceptor);
  // An I/O thread: runs the connections' handlers until the server closes. A failed allocation a handler did not
  // catch itself (each connection's handlers do) leaves the thread serving the others.
  void runIo();
  void handOver(std::uint64_t id, HttpServerRequest request);
  void offerUpgrade(std::uint64_t id, HttpServerRequest request);
  void answer(std::uint64_t id, HttpServerResponse response);
  // Answers the connection's request with the transport's `memoryRefusal`; closes it when even that finds no memory.
  void refuseForMemory(std::uint64_t id) noexcept;
  void forget(std::uint64_t id);
  // A connection begins to wait for a request head: a full server may close it for a new one.
  void startWaiting(std::uint64_t id, bool answeredBefore);
  // Its head has arrived: false when the connection was closed for a new one meanwhile.
  bool stopWaiting(std::uint64_t id);
  // The connection is one refused for want of room (`refused`) and is now answered: false when it was closed
  // meanwhile.
  bool answerRefusal(std::uint64_t id);
  // A connection begins to read a body, or has read it.
  void startBody(std::uint64_t id, std::shared_ptr<const std::atomic<std::uint64_t>> bytes);
  void stopBody(std::uint64_t id);
  // Counts `bytes` of a body of a request held in memory for its holder, while the answer lives; none when that
  // would take the server's or the holder's budget past it. With `work`, the bytes are what working on a body that
  // has come takes, and work past a budget is still held while no other work is held there.
  std::shared_ptr<const void> holdBody(std::uint64_t id, std::optional<std::string> holder, std::uint64_t bytes,
                                       bool work = false);
  // Whether work of `bytes` would be held now (holdBody with `work`), counting nothing: a body whose declared length
  // already tells that it would not is refused on its head.
  bool workWouldFit(std::uint64_t id, const std::optional<std::string>& holder, std::uint64_t bytes);
  // Never allocates.
  void releaseBody(const std::string& holder, std::uint64_t bytes, bool work);
  void shutDown();

 private:
  // With the mutex held.
  void forgetLocked(std::uint64_t id);
  void stopWaitingLocked(std::uint64_t id, const asio::ip::address& share);
  // Takes the connection out that waits longest for a head (of one share, or of all: of the share holding the
  // most, that share being the newcomer's own or holding more than it), to close it; none when every connection
  // is busy.
  std::shared_ptr<ConnectionBase> evictLocked(const asio::ip::address* share, const asio::ip::address* newcomer = nullptr);
  // Takes the connection out whose body comes slowest, of the share holding the most connections among those
  // holding more than `newcomer` would with its new one; none when no such share has a slow body.
  std::shared_ptr<ConnectionBase> evictSlowBodyLocked(const asio::ip::address& newcomer);
  void stopBodyLocked(std::uint64_t id);
  // Counts a connection refused for want of room among `refused` (`answering` when it is answered at once, not on
  // its head); at kMaxRefused the oldest of them still waiting for its head (else the oldest) makes room and is
  // given back in `displaced`, to be closed.
  void admitRefusalLocked(std::uint64_t id, std::shared_ptr<ConnectionBase> connection, bool answering,
                          std::shared_ptr<ConnectionBase>& displaced);
  // Whom a body is counted for: "m" and the transport's holder, or "a" and the connection's share.
  std::string holderKey(std::uint64_t id, const std::optional<std::string>& holder);
  bool fitsLocked(const std::string& key, std::uint64_t bytes, bool work) const;
};

template <class Stream>
class Connection final : public ConnectionBase,
                         public HttpServerWebSocket,
                         public std::enable_shared_from_this<Connection<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, PlainStream>;

  template <class... Args>
  Connection(HttpServerState& state, std::uint64_t id, Args&&... args)
      : state_(state), id_(id), closing_server_(state.closing), stream_(std::forward<Args>(args)...), executor_(stream_.get_executor()) {}

  std::uint64_t id() const override { return id_; }

  void begin() override {
    postSurely(executor_, [self = this->shared_from_this()] {
      self->guard([&] {
        if constexpr (kTls) {
          self->lowest().expires_after(std::min(self->state_.limits.headTimeout, self->state_.limits.requestTimeout));
          self->handshaking_ = true;
          self->stream_.async_handshake(ssl::stream_base::server, self->guarded([self](beast::error_code error) {
            self->handshaking_ = false;
            if (error) return self->finish();
            self->readHead();
          }));
        } else {
          self->readHead();
        }
      });
    }, *closing_server_);
  }

  // Never throws: an answer that finds no memory to be posted is posted again a moment later.
  void answer(HttpServerResponse response) override {
    std::shared_ptr<HttpServerResponse> owed;
    // Tried again while the system finds no memory for it (the failed work of others frees theirs meanwhile).
    while (!owed) {
      try {
        owed = std::make_shared<HttpServerResponse>(std::move(response));
      } catch (const std::bad_alloc&) {
        if (closing_server_->load()) return;
        std::this_thread::sleep_for(kPostAgain);
      }
    }
    postSurely(executor_, [self = this->shared_from_this(), owed] { self->guard([&] { self->write(std::move(*owed)); }); },
               *closing_server_);
  }

  // Also once the server closes, whose close drops every connection through here: a drop given up then left each
  // to its own timeouts (a kept-alive connection its wait for a head, a WebSocket going away Beast's 30 s for the
  // client's close frame), where every socket going away is given the one grace together.
  void drop() override {
    static const std::atomic<bool> kNeverGivenUp{false};
    postSurely(executor_, [self = this->shared_from_this()] {
      self->guard([&] {
        if (self->ws_ && self->closing_ && !self->ended_) return self->closeAfterGrace();
        self->lowest().close();
      });
    }, kNeverGivenUp);
  }

  void refuse() override {
    postSurely(executor_, [self = this->shared_from_this()] { self->guard([&] { self->refuseForRoom(); }); },
               *closing_server_);
  }

  std::shared_ptr<HttpServerWebSocket> asWebSocket() override { return this->shared_from_this(); }

  void acceptWebSocket(HttpServerWebSocketHandlers handlers) override {
    std::shared_ptr<HttpServerWebSocketHandlers> accepted;
    try {
      accepted = std::make_shared<HttpServerWebSocketHandlers>(std::move(handlers));
    } catch (const std::bad_alloc&) {
      return drop();
    }
    postSurely(executor_, [self = this->shared_from_this(), accepted] {
      self->guard([&] { self->startWebSocket(std::move(*accepted)); });
    }, *closing_server_);
  }

  void send(std::string text) override {
    std::shared_ptr<std::string> message;
    try {
      message = std::make_shared<std::string>(std::move(text));
    } catch (const std::bad_alloc&) {
      // The socket cannot go on in order without it.
      return drop();
    }
    postSurely(executor_, [self = this->shared_from_this(), message] { self->guard([&] { self->queue(std::move(*message)); }); },
               *closing_server_);
  }

  void close() override { closeWith(websocket::close_code::normal); }
  void goAway() override { closeWith(websocket::close_code::going_away); }

 private:
  // A completion handler of this connection that never lets a failed allocation out to the I/O thread: one that
  // throws std::bad_alloc ends the connection, and so does one destroyed without being called, its operation having
  // found no memory to start or to go on (Beast's and Asio's steps allocate between the calls of ours).
  template <class F>
  class Guarded {
   public:
    Guarded(std::shared_ptr<Connection> self, F f) : self_(std::move(self)), f_(std::move(f)) {}
    Guarded(Guarded&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : self_(std::move(other.self_)), f_(std::move(other.f_)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    Guarded& operator=(Guarded&&) = delete;
    ~Guarded() {
      if (self_) self_->lostForMemory();
    }
    template <class... Args>
    void operator()(Args&&... args) {
      const auto self = std::move(self_);
      self->guard([&] { f_(std::forward<Args>(args)...); });
    }

   private:
    std::shared_ptr<Connection> self_;
    F f_;
  };

  template <class F>
  Guarded<F> guarded(F f) {
    return Guarded<F>(this->shared_from_this(), std::move(f));
  }

  // Runs one step of the connection: a failed allocation in it, or any other failure it lets out, ends the
  // connection.
  template <class F>
  void guard(F&& step) noexcept {
    try {
      step();
    } catch (const std::bad_alloc&) {
      lostForMemory();
    } catch (...) {
      // Whatever else a step lets out (a library's own failure for want of memory, told as something else) ends
      // this connection, never the I/O thread and the process with it.
      lostForMemory();
    }
  }

  // The connection found no memory to go on: a request it read and owes an answer, or whose answer could not be
  // written, is refused (refuseOwedRequest), otherwise it closes (what it was still doing ends with its socket), a
  // WebSocket's end is told if that can be, and the server forgets it. One failure is told here twice (the failed
  // step's handler destroyed as its exception unwinds, then the exception caught): the second finds the refusal on
  // its way and leaves the connection to it. Allocates nothing that must succeed.
  void lostForMemory() noexcept {
    if (*closing_server_) return;
    // A request still to be answered is answered as refused for want of memory, once what it held is let go (on a
    // later step: the one that failed may still be unwinding through what it used); the connection closes when not
    // even that can be queued.
    if (!ws_ && (answerOwed_ || refusalPending_ || writingAnswer_)) {
      answerOwed_ = false;
      if (refusalPending_ && !writingAnswer_) return;
      // An answer whose write found no memory is refused in its place a moment later, a few times at most.
      const bool again = writingAnswer_;
      writingAnswer_ = false;
      if (!again || ++refusalTries_ <= kRefusalTries) {
        refusalPending_ = true;
        try {
          asio::post(executor_, [self = this->shared_from_this(), again] {
            if (again) std::this_thread::sleep_for(kPostAgain);
            self->guard([&] { self->refuseOwedRequest(); });
          });
          return;
        } catch (...) {
        }
        refusalPending_ = false;
      }
    }
    if (ws_ && !ended_) {
      ended_ = true;
      try {
        if (handlers_.onClosed) QMetaObject::invokeMethod(state_.receiver, handlers_.onClosed, Qt::QueuedConnection);
      } catch (...) {
      }
    }
    try {
      lowest().close();
    } catch (...) {
    }
    try {
      state_.forget(id_);
    } catch (...) {
    }
  }

  // Closed to make room for another connection. One waiting for its head or reading a body is answered at once: its
  // read is cancelled, and the read's end writes the refusal (nothing else is being written to it then). One in its
  // TLS handshake is answered once that ends; one whose head has arrived meanwhile is answered on it (onHead); one
  // already lingering after its answer lingers on. One handed over meanwhile, whose answer no longer reaches it,
  // closes.
  void refuseForRoom() {
    if (refused_) return;
    refused_ = true;
    refusedUntil_ = std::max(requestDeadline_, std::chrono::steady_clock::now() + lingerTime());
    if (awaitingHead_ || readingBody_) {
      beast::error_code ignored;
      lowest().socket().cancel(ignored);
      return;
    }
    if (!handshaking_ && !lingering_) finish();
  }

  // From the refusal on, the connection's reads and writes have the linger's time, and the rest of a body no longer
  // than the request's.
  void startRefusal() {
    refused_ = true;
    refusedUntil_ = std::max(requestDeadline_, std::chrono::steady_clock::now() + lingerTime());
    answerOwed_ = false;
    keepAlive_ = false;
    unreadBody_ = 0;
    drainLimit_ = kDrainLimit;
  }

  // Refused for want of room before a whole head came: answered at once, what the client still sends drained.
  void refuseUnread() {
    if (!state_.answerRefusal(id_)) return finish();
    startRefusal();
    head_.reset();
    buffer_.consume(buffer_.size());
    write(state_.transport.memoryRefusal);
  }

  // Refused for want of room (at its accept, or closed for another while its head came): answered on its head as
  // a head refused by itself is, a body of declared length read and dropped after the answer.
  void refuseHead() {
    if (!state_.answerRefusal(id_)) return finish();
    startRefusal();
    if (!head_->is_done()) noteUnreadBody();
    head_.reset();
    write(state_.transport.memoryRefusal);
  }

  // Refused for want of room while its body came: answered as a request refused for want of memory is.
  void refuseBody() {
    readingBody_ = false;
    state_.stopBody(id_);
    if (!state_.answerRefusal(id_)) return finish();
    startRefusal();
    refuseOwedRequest();
  }

  void refuseOwedRequest() {
    const std::uint64_t received = bodyInBufferAtHead_ + (bodyBytes_ ? bodyBytes_->load(std::memory_order_relaxed) : 0);
    memoryParser_.reset();
    fileParser_.reset();
    head_.reset();
    held_.reset();
    state_.stopBody(id_);
    buffer_.consume(buffer_.size());
    unreadBody_ = declaredBody_ && *declaredBody_ > received ? std::min(*declaredBody_ - received, kDrainCeiling) : 0;
    drainLimit_ = kDrainLimit;
    keepAlive_ = false;
    write(state_.transport.memoryRefusal);
  }

  void startWebSocket(HttpServerWebSocketHandlers handlers) {
    handlers_ = std::move(handlers);
    lowest().expires_never();  // the WebSocket keeps its own times
    if constexpr (!kTls) stream_.lingerTime = lingerTime();
    ws_.emplace(std::move(stream_));
    ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_->read_message_max(state_.transport.webSocketMessageLimit);
    ws_->async_accept(*upgrade_, guarded([self = this->shared_from_this()](beast::error_code error) {
      self->upgrade_.reset();
      if (error) return self->endWebSocket();
      self->accepted_ = true;
      self->readMessage();
      self->writeNext();
    }));
  }

  void queue(std::string text) {
    if (ended_ || closing_) return;
    const auto& limit = state_.transport.webSocketOutboxLimit;
    if (limit && !outbox_.empty() && outboxBytes_ > *limit) return closeUnread();
    outbox_.push_back(std::move(text));
    outboxBytes_ += outbox_.back().size();
    writeNext();
  }

  beast::tcp_stream& lowest() { return ws_ ? beast::get_lowest_layer(*ws_) : beast::get_lowest_layer(stream_); }

  // --- as a WebSocket -----------------------------------------------------------------------------------------

  void closeWith(websocket::close_code code) {
    postSurely(executor_, [self = this->shared_from_this(), code] {
      self->guard([&] {
        if (self->closing_) return;
        self->closing_ = true;
        self->closeCode_ = code;
        self->writeNext();
      });
    }, *closing_server_);
  }

  // The server is closing: the socket's last messages and its close frame go out, then the connection ends, at
  // the latest after the grace.
  void closeAfterGrace() {
    grace_.emplace(executor_);
    grace_->expires_after(kWebSocketCloseGrace);
    grace_->async_wait(guarded([self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->lowest().close();
    }));
  }

  // The next message, unless those told and not yet let go already hold the socket's share (webSocketHeldLimit):
  // then reading waits until enough of them are let go.
  void readMessage() {
    const auto& limit = state_.transport.webSocketHeldLimit;
    if (limit && heldBytes_ > *limit) {
      readPaused_ = true;
      return;
    }
    ws_->async_read(wsBuffer_, guarded([self = this->shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->endWebSocket();
      auto message = beast::buffers_to_string(self->wsBuffer_.data());
      self->wsBuffer_.consume(self->wsBuffer_.size());
      // Let go on whichever thread drops its last copy; counted off on this connection's strand.
      std::shared_ptr<const void> held(nullptr, [weak = self->weak_from_this(), bytes = message.size()](const void*) noexcept {
        if (const auto connection = weak.lock()) {
          postSurely(connection->executor_, [connection, bytes] { connection->letGo(bytes); }, *connection->closing_server_);
        }
      });
      self->heldBytes_ += message.size();
      const auto& handlers = self->handlers_;
      if (handlers.onHeldMessage) {
        QMetaObject::invokeMethod(self->state_.receiver, [onMessage = handlers.onHeldMessage, message = std::move(message),
                                                          held = std::move(held)]() mutable {
          onMessage(std::move(message), std::move(held));
        }, Qt::QueuedConnection);
      } else if (handlers.onMessage) {
        QMetaObject::invokeMethod(self->state_.receiver, [onMessage = handlers.onMessage, message = std::move(message),
                                                          held = std::move(held)]() mutable {
          onMessage(std::move(message));
          held.reset();
        }, Qt::QueuedConnection);
      }
      self->readMessage();
    }));
  }

  void letGo(std::uint64_t bytes) {
    heldBytes_ -= std::min(bytes, heldBytes_);
    if (!readPaused_ || ended_) return;
    const auto& limit = state_.transport.webSocketHeldLimit;
    if (limit && heldBytes_ > *limit) return;
    readPaused_ = false;
    readMessage();
  }

  // A client that lets what it is sent pile up: what waits is dropped and the socket closes with 1008. The close
  // waits behind the message being written, for at most the head timeout.
  void closeUnread() {
    while (outbox_.size() > (writing_ ? 1u : 0u)) {
      outboxBytes_ -= outbox_.back().size();
      outbox_.pop_back();
    }
    closeCode_ = websocket::close_reason(websocket::close_code::policy_error, "The client does not read what it is sent.");
    closing_ = true;
    // The write under way waits for the client; one that does not read by then loses the connection.
    unreadTimer_.emplace(executor_);
    unreadTimer_->expires_after(state_.limits.headTimeout);
    unreadTimer_->async_wait(guarded([self = this->shared_from_this()](beast::error_code error) {
      if (!error && !self->ended_) self->lowest().close();
    }));
    writeNext();
  }

  // One write at a time: the next queued message, or the close once the queue is empty.
  void writeNext() {
    if (!accepted_ || writing_ || ended_) return;
    if (!outbox_.empty()) {
      writing_ = true;
      ws_->text(true);
      ws_->async_write(asio::buffer(outbox_.front()), guarded([self = this->shared_from_this()](beast::error_code error, std::size_t) {
        self->writing_ = false;
        self->outboxBytes_ -= self->outbox_.front().size();
        self->outbox_.pop_front();
        if (error) return self->endWebSocket();
        self->writeNext();
      }));
      return;
    }
    if (closing_) {
      writing_ = true;
      ws_->async_close(closeCode_, guarded([self = this->shared_from_this()](beast::error_code) {
        self->writing_ = false;
        self->endWebSocket();
      }));
    }
  }

  void endWebSocket() {
    if (ended_) return;
    ended_ = true;
    if (grace_) grace_->cancel();
    try {
      if (handlers_.onClosed) QMetaObject::invokeMethod(state_.receiver, handlers_.onClosed, Qt::QueuedConnection);
    } catch (const std::bad_alloc&) {
      // Not told: the socket is gone all the same.
    }
    finish();
  }

  // --- as HTTP ------------------------------------------------------------------------------------------------

  void readHead() {
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(state_.limits.headerLimit));
    // The body's limit is applied once the head says where the body goes.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // The head has a short time of its own (the first one, or the next on a kept-alive connection); the whole
    // request has the request's time from when its head began to be awaited.
    requestDeadline_ = std::chrono::steady_clock::now() + state_.limits.requestTimeout;
    const auto headTime = served_ == 0 ? state_.limits.headTimeout : state_.limits.keepAliveTimeout;
    lowest().expires_after(std::min(headTime, state_.limits.requestTimeout));
    state_.startWaiting(id_, served_ > 0);
    ++served_;
    // Closed for another during its TLS handshake: answered now.
    if (refused_) return refuseUnread();
    awaitingHead_ = true;
    http::async_read_header(stream_, buffer_, *head_, guarded([self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->onHead(error);
    }));
  }

  void onHead(beast::error_code error) {
    awaitingHead_ = false;
    if (error) {
      // The wait was cancelled to answer the refusal.
      if (refused_ && error == asio::error::operation_aborted) return refuseUnread();
      return finish();
    }
    // Refused at its accept, or closed for a newer connection while the head arrived: the request is not served,
    // it is answered with the refusal (or closes, when it has been closed meanwhile).
    if (!state_.stopWaiting(id_)) return refuseHead();
    lowest().expires_at(requestDeadline_);
    const auto& message = head_->get();
    HttpServerRequest request;
    request.method = std::string(message.method_string().data(), message.method_string().size());
    request.target = std::string(message.target().data(), message.target().size());
    for (const auto& field : message) {
      request.headers.emplace_back(asciiLowerCopy(std::string_view(field.name_string().data(), field.name_string().size())),
                                   std::string(field.value().data(), field.value().size()));
    }
    keepAliveAsked_ = message.keep_alive();
    if (state_.transport.webSocket && websocket::is_upgrade(message)) {
      lowest().expires_never();
      keepAlive_ = false;  // refused, the connection ends with its answer
      upgrade_.emplace(head_->release());
      head_.reset();
      return state_.offerUpgrade(id_, std::move(request));
    }
    const auto declared = head_->content_length();
    drainLimit_ = std::max(kDrainLimit, std::min(declared.value_or(0), kDrainCeiling));
    answerOwed_ = true;
    declaredBody_.reset();
    if (declared) declaredBody_ = *declared;
    bodyInBufferAtHead_ = buffer_.size();
    if (state_.transport.answerHead) {
      if (auto answer = state_.transport.answerHead(request)) return answerBeforeBody(std::move(*answer));
    }
    std::optional<std::uint64_t> spoolLimit;
    if (state_.transport.spoolBody) spoolLimit = state_.transport.spoolBody(request);
    std::uint64_t limit = spoolLimit.value_or(state_.limits.bodyLimit);
    if (!spoolLimit && state_.transport.bodyLimitOf) {
      if (const auto own = state_.transport.bodyLimitOf(request)) limit = std::min(limit, *own);
    }
    // A declared length over the limit is refused before any of the body is read.
    if (declared && *declared > limit) return handOver(std::move(request), Unread::tooLarge);
    std::optional<std::string> holder;
    bool asked = false;
    const auto holderOf = [&]() -> const std::optional<std::string>& {
      if (!asked && state_.transport.bodyHolderOf) holder = state_.transport.bodyHolderOf(request);
      asked = true;
      return holder;
    };
    // A body whose declared length already tells that its work would be refused once it has come is refused on
    // its head, before the client uploads it.
    if (declared && *declared > 0 && state_.transport.bodyWorkBytes) {
      const auto work = state_.transport.bodyWorkBytes(request, *declared);
      if (work > 0 && !state_.workWouldFit(id_, holderOf(), std::max(work, *declared))) {
        return handOver(std::move(request), Unread::overBudget);
      }
    }
    if (spoolLimit) return readIntoFile(std::move(request), limit);
    if (!head_->is_done()) {
      // The memory a body takes: its declared length, or as much as its limit lets a chunked one grow to.
      held_ = state_.holdBody(id_, holderOf(), declared.value_or(limit));
      if (!held_) return readIntoFile(std::move(request), limit);
    }
    memoryParser_.emplace(std::move(*head_));
    head_.reset();
    memoryParser_->body_limit(limit);
    readBody(*memoryParser_, [self = this->shared_from_this(), request = std::move(request)](beast::error_code error) mutable {
      if (error == http::error::body_limit) return self->handOver(std::move(request), Unread::tooLarge);
      if (error) return self->finish();
      request.body = std::move(self->memoryParser_->get().body());
      request.bodyHeld = std::move(self->held_);
      self->memoryParser_.reset();
      self->handOver(std::move(request));
    });
  }

  // Reads the rest of a body a piece at a time, each counted for the choice of a slow body to close.
  template <class Parser>
  void readBody(Parser& parser, std::function<void(beast::error_code)> done) {
    readingBody_ = true;
    bodyBytes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    state_.startBody(id_, bodyBytes_);
    readMoreBody(parser, std::move(done));
  }

  template <class Parser>
  void readMoreBody(Parser& parser, std::function<void(beast::error_code)> done) {
    // Closed for another connection: the body's last piece came before the read could be cancelled.
    if (refused_) return refuseBody();
    if (parser.is_done()) {
      readingBody_ = false;
      state_.stopBody(id_);
      return done({});
    }
    // Each piece's read starts inside the last one's completion: one that finds no memory ends the connection there.
    http::async_read_some(stream_, buffer_, parser,
                          guarded([self = this->shared_from_this(), &parser, done = std::move(done)](beast::error_code error, std::size_t n) mutable {
                            if (error) {
                              if (self->refused_ && error == asio::error::operation_aborted) return self->refuseBody();
                              self->readingBody_ = false;
                              self->state_.stopBody(self->id_);
                              return done(error);
                            }
                            self->bodyBytes_->fetch_add(n, std::memory_order_relaxed);
                            self->readMoreBody(parser, std::move(done));
                          }));
  }

  // The head alone was refused: the answer goes out without any of the body read.
  void answerBeforeBody(HttpServerResponse response) {
    answerOwed_ = false;
    // A body still on its way is drained after the answer; the connection cannot carry another request.
    keepAlive_ = state_.transport.keepAlive && keepAliveAsked_ && head_->is_done();
    if (!head_->is_done()) noteUnreadBody();
    head_.reset();
    write(std::move(response));
  }

  // A body of declared length that is answered unread is read and dropped after the answer, before the connection
  // says it sends no more: a client that reads its answer only once it has sent its whole request (as Qt's does)
  // then reads it, where an end of the connection while it still sends reads as a lost network.
  void noteUnreadBody() {
    if (!head_) return;
    const auto declared = head_->content_length();
    if (!declared) return;
    const std::uint64_t arrived = std::min<std::uint64_t>(*declared, buffer_.size());
    buffer_.consume(buffer_.size());
    unreadBody_ = std::min(*declared - arrived, kDrainCeiling);
    drainLimit_ = kDrainLimit;
  }

  void readIntoFile(HttpServerRequest request, std::uint64_t limit) {
    std::shared_ptr<HttpServerBodyFile> file;
    beast::error_code opened;
    try {
      file = HttpServerBodyFile::create(state_.transport.spoolFolder);
    } catch (const std::system_error& error) {
      opened = beast::error_code(error.code().value(), beast::system_category());
    }
    fileParser_.emplace(std::move(*head_));
    head_.reset();
    fileParser_->body_limit(limit);
    if (file) fileParser_->get().body().open(file->path().c_str(), beast::file_mode::write, opened);
    if (opened) {
      AppLog::of("http_server").warning("A request body could not be written to a temporary file.",
                                        {{"error", opened.message()}});
      fileParser_.reset();
      answerOwed_ = false;
      keepAlive_ = false;  // the body is still on its way
      lowest().expires_never();
      return write(HttpServerResponse{500, {}, {}, {}});
    }
    readBody(*fileParser_, [self = this->shared_from_this(), request = std::move(request), file = std::move(file)](
                               beast::error_code error) mutable {
                       beast::error_code ignored;
                       self->fileParser_->get().body().file().close(ignored);
                       self->fileParser_.reset();
                       if (error == http::error::body_limit) return self->handOver(std::move(request), Unread::tooLarge);
                       if (error) return self->finish();
                       request.bodyFile = std::move(file);
                       self->handOver(std::move(request));
                     });
  }

  // Why a request is handed over without its body: none, or the body is over its limit or past the budgets.
  enum class Unread { none, tooLarge, overBudget };

  void handOver(HttpServerRequest request, Unread unread = Unread::none) {
    lowest().expires_never();
    if (unread != Unread::none && head_) noteUnreadBody();
    head_.reset();
    memoryParser_.reset();
    held_.reset();
    // The rest of a refused body is still on its way: the connection cannot carry another request.
    keepAlive_ = state_.transport.keepAlive && keepAliveAsked_ && unread == Unread::none;
    request.bodyTooLarge = unread == Unread::tooLarge;
    if (unread != Unread::none) {
      request.bodyOverBudget = unread == Unread::overBudget;
      std::string().swap(request.body);
      request.bodyFile.reset();
    } else if (state_.transport.bodyWorkBytes) {
      holdWork(request);
    }
    state_.handOver(id_, std::move(request));
    answerOwed_ = false;
  }

  // What working on the body takes is counted in place of the body; a request without room for it goes without
  // its body.
  void holdWork(HttpServerRequest& request) {
    const std::uint64_t bodyBytes = request.bodyFile ? request.bodyFile->size() : request.body.size();
    if (bodyBytes == 0) return;
    const auto work = state_.transport.bodyWorkBytes(request, bodyBytes);
    if (work == 0) return;
    std::optional<std::string> holder;
    if (state_.transport.bodyHolderOf) holder = state_.transport.bodyHolderOf(request);
    request.bodyHeld.reset();
    request.bodyHeld = state_.holdBody(id_, std::move(holder), std::max(work, bodyBytes), true);
    if (request.bodyHeld) return;
    request.bodyOverBudget = true;
    std::string().swap(request.body);
    request.bodyFile.reset();
  }

  template <class Body>
  void prepare(http::response<Body>& message, const HttpServerResponse& response) {
    message.version(11);
    message.result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) message.set(name, value);
    if (!keepAlive_) message.set(http::field::connection, "close");
    message.prepare_payload();
  }

  void write(HttpServerResponse response) {
    writingAnswer_ = true;
    lowest().expires_after(refused_ ? lingerTime() : state_.limits.requestTimeout);
    if (response.bodyFile) {
      http::file_body::value_type body;
      beast::error_code opened;
      body.open(response.bodyFile->path().c_str(), beast::file_mode::scan, opened);
      if (!opened) {
        fileResponse_.emplace();
        fileResponse_->body() = std::move(body);
        prepare(*fileResponse_, response);
        sentFile_ = std::move(response.bodyFile);
        return http::async_write(stream_, *fileResponse_, guarded([self = this->shared_from_this()](beast::error_code error, std::size_t) {
          self->written(error);
        }));
      }
      AppLog::of("http_server").warning("An answer's body file could not be read.", {{"error", opened.message()}});
      response = HttpServerResponse{500, {}, {}, {}};
    }
    stringResponse_.emplace();
    stringResponse_->body() = std::move(response.body);
    prepare(*stringResponse_, response);
    http::async_write(stream_, *stringResponse_, guarded([self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->written(error);
    }));
  }

  void written(beast::error_code error) {
    writingAnswer_ = false;
    refusalPending_ = false;
    stringResponse_.reset();
    fileResponse_.reset();
    sentFile_.reset();
    if (error) return finish();
    if (keepAlive_) return readHead();
    drain();
  }

  // Stops sending, then reads what the client still sends until it closes, so it sees the answer. Over TLS the
  // session is closed with its own close message instead.
  void drain() {
    lingering_ = true;
    if (unreadBody_ > 0) return dropUnreadBody();
    if constexpr (kTls) {
      lowest().expires_after(lingerTime());
      stream_.async_shutdown(guarded([self = this->shared_from_this()](beast::error_code) { self->finish(); }));
    } else {
      asyncLinger(stream_, drainLimit_, lingerTime(), guarded([self = this->shared_from_this()](beast::error_code) { self->finish(); }));
    }
  }

  // Reads the unread body a piece at a time (within the request's time, at least the linger time from its answer),
  // then drains as any answered connection.
  void dropUnreadBody() {
    lingering_ = true;
    if (!scratch_) {
      scratch_ = std::make_unique<std::array<char, 16 * 1024>>();
      // Counted as a body being read: one that comes too slowly may be closed for a new connection.
      bodyBytes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
      state_.startBody(id_, bodyBytes_);
    }
    // A refused connection's drain ends by its fixed time however its body trickles.
    lowest().expires_at(refused_ ? refusedUntil_ : std::max(requestDeadline_, std::chrono::steady_clock::now() + lingerTime()));
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(scratch_->size(), unreadBody_));
    stream_.async_read_some(asio::buffer(scratch_->data(), piece), guarded([self = this->shared_from_this()](beast::error_code error, std::size_t n) {
      if (error) return self->finish();
      self->unreadBody_ -= std::min<std::uint64_t>(n, self->unreadBody_);
      self->bodyBytes_->fetch_add(n, std::memory_order_relaxed);
      if (self->unreadBody_ == 0) self->state_.stopBody(self->id_);
      self->drain();
    }));
  }

  std::chrono::steady_clock::duration lingerTime() const {
    return std::min(state_.limits.headTimeout, state_.limits.requestTimeout);
  }

  void finish() {
    lowest().close();
    memoryParser_.reset();
    held_.reset();
    state_.forget(id_);
  }

  HttpServerState& state_;
  std::uint64_t id_;
  std::shared_ptr<std::atomic<bool>> closing_server_;  // the server's HttpServerState::closing
  Stream stream_;
  asio::any_io_executor executor_;  // the connection's strand
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> memoryParser_;
  std::optional<http::request_parser<http::file_body>> fileParser_;
  std::shared_ptr<const void> held_;  // the memory budget's count of the body being read into memory
  std::shared_ptr<std::atomic<std::uint64_t>> bodyBytes_;  // of the body being read
  std::optional<http::response<http::string_body>> stringResponse_;
  std::optional<http::response<http::file_body>> fileResponse_;
  std::shared_ptr<HttpServerBodyFile> sentFile_;
  bool keepAliveAsked_ = false;
  bool keepAlive_ = false;
  std::uint64_t drainLimit_ = kDrainLimit;
  std::uint64_t unreadBody_ = 0;  // of a body answered unread, still to be read and dropped (noteUnreadBody)
  // From a request's head until it is handed over or answered: a failed allocation then answers it as refused.
  bool answerOwed_ = false;
  // From an answer's write until it is written (a failed allocation then refuses the request in its place), and from
  // a refusal's post for want of memory until it is written; how many such refusals were tried.
  bool writingAnswer_ = false;
  bool refusalPending_ = false;
  int refusalTries_ = 0;
  std::optional<std::uint64_t> declaredBody_;
  std::uint64_t bodyInBufferAtHead_ = 0;
  std::unique_ptr<std::array<char, 16 * 1024>> scratch_;
  std::uint64_t served_ = 0;  // heads awaited on this connection
  std::chrono::steady_clock::time_point requestDeadline_{};
  // Where the connection is, for a close to make room for another (refuseForRoom).
  bool handshaking_ = false;
  bool awaitingHead_ = false;
  bool readingBody_ = false;
  bool lingering_ = false;  // its last answer is written: it drains, then closes
  // Refused for want of room (HttpServerState::refused): answered with the transport's refusal, then closed; what
  // the client still sends is drained until `refusedUntil_` at the latest.
  bool refused_ = false;
  std::chrono::steady_clock::time_point refusedUntil_{};
  // As a WebSocket: the stream moves into `ws_` once the handler accepts the upgrade.
  std::optional<http::request<http::empty_body>> upgrade_;
  std::optional<websocket::stream<Stream>> ws_;
  HttpServerWebSocketHandlers handlers_;
  beast::flat_buffer wsBuffer_;
  std::deque<std::string> outbox_;
  std::uint64_t outboxBytes_ = 0;  // of outbox_
  std::uint64_t heldBytes_ = 0;    // of messages told and not yet let go
  bool readPaused_ = false;        // until some of them are
  websocket::close_reason closeCode_{websocket::close_code::normal};
  std::optional<asio::steady_timer> unreadTimer_;  // once it closes for a client that does not read
  bool accepted_ = false;
  bool writing_ = false;
  bool closing_ = false;
  std::optional<asio::steady_timer> grace_;  // while the server closes, the end of a closing socket's last writes
  bool ended_ = false;
};

using PlainConnection = Connection<PlainStream>;
using TlsConnection = Connection<beast::ssl_stream<beast::tcp_stream>>;

void HttpServerState::runIo() {
  // A body's buffer that finds no memory fails its read at once, and its request is refused, where a wait for
  // memory held up every other connection of this thread.
  const memory::MemoryReserve::Serving serving;
  while (true) {
    try {
      io.run();
      return;
    } catch (const std::bad_alloc&) {
      // Its connection has already ended (each handler's guard), or is ended by its timeout.
    }
  }
}

void HttpServerState::acceptNext(tcp::acceptor& acceptor) {
  while (!closed) {
    try {
      return accept(acceptor);
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(kPostAgain);
    }
  }
}

void HttpServerState::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept(asio::make_strand(io), [this, &acceptor](beast::error_code error, tcp::socket socket) {
    if (closed) return;
    bool again = true;
    try {
      again = accepted(error, std::move(socket));
    } catch (const std::bad_alloc&) {
      // No memory to serve the connection: it is closed (its socket goes with the handler), the listener goes on.
    }
    if (again) acceptNext(acceptor);
  });
}

bool HttpServerState::accepted(beast::error_code error, tcp::socket socket) {
  {
    if (error == asio::error::operation_aborted) return false;
    // A client that gave up before it was accepted is its own affair; anything else stops the listener.
    if (error && error != asio::error::connection_aborted && error != asio::error::try_again) {
      shutDown();
      QMetaObject::invokeMethod(receiver, [failed = failed, code = std::error_code(error.value(), std::generic_category())] {
        failed(code);
      }, Qt::QueuedConnection);
      return false;
    }
    if (!error) {
      // Answers go out as soon as they are written, not after the client's acknowledgement of the last one.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::shared_ptr<ConnectionBase> connection;
      std::shared_ptr<ConnectionBase> evicted;
      // Refused for want of room (the new one, or the one closed for it), and answered; or closed unanswered.
      std::shared_ptr<ConnectionBase> refusedNew;
      bool evictedAnswered = false;
      std::shared_ptr<ConnectionBase> displaced;
      // One closed for the new one is closed, or answered, however the new one's start ends.
      struct EndOnExit {
        std::shared_ptr<ConnectionBase>& evicted;
        bool& answered;
        std::shared_ptr<ConnectionBase>& displaced;
        ~EndOnExit() {
          if (evicted) answered ? evicted->refuse() : evicted->drop();
          if (displaced) displaced->drop();
        }
      } const endEvicted{evicted, evictedAnswered, displaced};
      beast::error_code unknown;
      const auto remote = socket.remote_endpoint(unknown);
      {
        std::lock_guard lock(mutex);
        const auto share = unknown ? asio::ip::address() : addressShareOf(remote.address());
        // When full, the connection waiting longest for a head makes room (the share's own, when it is the share
        // that is full): connections that send nothing cannot keep out one that sends its request.
        bool room = !unknown;
        const auto fromThere = perAddress.find(share);
        if (room && limits.maxConnectionsPerAddress && fromThere != perAddress.end() &&
            fromThere->second >= *limits.maxConnectionsPerAddress) {
          evicted = evictLocked(&share);
          room = evicted != nullptr;
        }
        if (room && connections.size() >= limits.maxConnections) {
          evicted = evictLocked(nullptr, &share);
          if (!evicted) evicted = evictSlowBodyLocked(share);
          room = evicted != nullptr;
        }
        const auto make = [&](std::uint64_t id) -> std::shared_ptr<ConnectionBase> {
          if (tls) return std::make_shared<TlsConnection>(*this, id, std::move(socket), *tls);
          return std::make_shared<PlainConnection>(*this, id, std::move(socket));
        };
        // The one closed for the new one is answered with the refusal before it closes.
        if (evicted) {
          try {
            admitRefusalLocked(evicted->id(), evicted, true, displaced);
            evictedAnswered = true;
          } catch (const std::bad_alloc&) {
            // Closed unanswered.
          }
        }
        if (room) {
          const auto id = nextId++;
          connection = make(id);
          bool counted = false;
          try {
            addressOf.emplace(id, share);
            auto& count = perAddress[share];
            byCount.insert({count + 1, share});
            byCount.erase({count, share});
            ++count;
            counted = true;
            connections.emplace(id, connection);
            // From its accept: a TLS handshake is part of the wait for the first head.
            const WaitKey key{false, nextWait++, id};
            waitOf.emplace(id, key);
            waiting.insert(key);
            waitingFrom[share].insert(key);
          } catch (const std::bad_alloc&) {
            // Counted whole or not at all; the connection closes with its handler.
            if (!counted) {
              addressOf.erase(id);
              if (const auto none = perAddress.find(share); none != perAddress.end() && none->second == 0) perAddress.erase(none);
            }
            forgetLocked(id);
            throw;
          }
        } else if (!unknown) {
          // No room: the new connection is read up to its head and answered with the refusal, counted against
          // nothing but the refused ones' own bound.
          const auto id = nextId++;
          refusedNew = make(id);
          admitRefusalLocked(id, refusedNew, false, displaced);
        }
      }
      if (connection) {
        connection->begin();
      } else if (refusedNew) {
        refusedNew->begin();
      } else {
        beast::error_code ignored;
        socket.close(ignored);
      }
    }
  }
  return true;
}

// Runs on an I/O thread: the handler runs on the receiver's thread and its answer comes back to the connection.
void HttpServerState::handOver(std::uint64_t id, HttpServerRequest request) {
  QMetaObject::invokeMethod(
      receiver,
      [weak = self, handler = handler, id, request = std::move(request)]() mutable {
        // The coroutine's frame is made here, on the receiver's thread, whose event loop nothing of a failure may
        // leave: a request it finds no memory for is answered as refused for want of memory.
        try {
          [](std::weak_ptr<HttpServerState> weak, HttpServer::Handler handler, std::uint64_t id,
             HttpServerRequest request) -> QCoro::Task<void> {
            HttpServerResponse response;
            try {
              response = co_await handler(std::move(request));
            } catch (...) {
              response = HttpServerResponse{500, {}, {}, {}};
            }
            if (const auto state = weak.lock()) state->answer(id, std::move(response));
          }(weak, std::move(handler), id, std::move(request));
        } catch (...) {
          if (const auto state = weak.lock()) state->refuseForMemory(id);
        }
      },
      Qt::QueuedConnection);
}

// Runs on an I/O thread: the transport's upgrade handler decides on the receiver's thread.
void HttpServerState::offerUpgrade(std::uint64_t id, HttpServerRequest request) {
  QMetaObject::invokeMethod(
      receiver,
      [weak = self, id, request = std::move(request)] {
        const auto state = weak.lock();
        if (!state || state->closed) return;
        std::shared_ptr<ConnectionBase> connection;
        {
          std::lock_guard lock(state->mutex);
          const auto found = state->connections.find(id);
          if (found != state->connections.end()) connection = found->second;
        }
        if (!connection) return;
        std::optional<HttpServerWebSocketHandlers> handlers;
        try {
          handlers = state->transport.webSocket(request, connection->asWebSocket());
        } catch (const std::bad_alloc&) {
          return connection->drop();
        } catch (...) {
          return connection->answer(HttpServerResponse{500, {}, {}, {}});
        }
        if (handlers) {
          connection->acceptWebSocket(std::move(*handlers));
        } else {
          connection->answer(HttpServerResponse{404, {}, {}, {}});
        }
      },
      Qt::QueuedConnection);
}

void HttpServerState::refuseForMemory(std::uint64_t id) noexcept {
  std::shared_ptr<ConnectionBase> connection;
  {
    std::lock_guard lock(mutex);
    const auto found = connections.find(id);
    if (found != connections.end()) connection = found->second;
  }
  if (!connection || closed) return;
  try {
    connection->answer(transport.memoryRefusal);
  } catch (...) {
    // Not even the copy of the answer found memory: the connection closes instead.
    connection->drop();
  }
}

void HttpServerState::answer(std::uint64_t id, HttpServerResponse response) {
  if (closed) return;
  std::shared_ptr<ConnectionBase> connection;
  {
    std::lock_guard lock(mutex);
    const auto found = connections.find(id);
    if (found != connections.end()) connection = found->second;
  }
  if (connection) connection->answer(std::move(response));
}

void HttpServerState::forget(std::uint64_t id) {
  std::lock_guard lock(mutex);
  forgetLocked(id);
}

void HttpServerState::forgetLocked(std::uint64_t id) {
  connections.erase(id);
  refused.erase(id);
  stopBodyLocked(id);
  const auto address = addressOf.find(id);
  if (address == addressOf.end()) return;
  stopWaitingLocked(id, address->second);
  const auto count = perAddress.find(address->second);
  if (count != perAddress.end()) {
    byCount.erase({count->second, count->first});
    if (--count->second == 0) {
      perAddress.erase(count);
    } else {
      byCount.insert({count->second, count->first});
    }
  }
  addressOf.erase(address);
}

void HttpServerState::stopWaitingLocked(std::uint64_t id, const asio::ip::address& share) {
  const auto wait = waitOf.find(id);
  if (wait == waitOf.end()) return;
  waiting.erase(wait->second);
  const auto from = waitingFrom.find(share);
  if (from != waitingFrom.end()) {
    from->second.erase(wait->second);
    if (from->second.empty()) waitingFrom.erase(from);
  }
  waitOf.erase(wait);
}

void HttpServerState::startWaiting(std::uint64_t id, bool answeredBefore) {
  std::lock_guard lock(mutex);
  const auto address = addressOf.find(id);
  if (address == addressOf.end() || waitOf.contains(id)) return;
  const WaitKey key{answeredBefore, nextWait++, id};
  waitOf.emplace(id, key);
  waiting.insert(key);
  waitingFrom[address->second].insert(key);
}

bool HttpServerState::answerRefusal(std::uint64_t id) {
  std::lock_guard lock(mutex);
  const auto found = refused.find(id);
  if (found == refused.end()) return false;
  found->second.answering = true;
  return true;
}

void HttpServerState::admitRefusalLocked(std::uint64_t id, std::shared_ptr<ConnectionBase> connection, bool answering,
                                         std::shared_ptr<ConnectionBase>& displaced) {
  refused.emplace(id, Refused{std::move(connection), nextRefusal++, answering});
  if (refused.size() <= kMaxRefused) return;
  // The oldest that has not sent a whole head has nothing of an answer to lose; else the oldest answered, whose
  // client has had the longest to read it.
  auto oldest = refused.end();
  for (auto at = refused.begin(); at != refused.end(); ++at) {
    if (at->first == id) continue;
    if (oldest == refused.end() || std::pair(at->second.answering, at->second.since) <
                                       std::pair(oldest->second.answering, oldest->second.since)) {
      oldest = at;
    }
  }
  if (oldest == refused.end()) return;
  displaced = std::move(oldest->second.connection);
  refused.erase(oldest);
}

bool HttpServerState::stopWaiting(std::uint64_t id) {
  std::lock_guard lock(mutex);
  const auto address = addressOf.find(id);
  if (address == addressOf.end()) return false;
  stopWaitingLocked(id, address->second);
  return true;
}

void HttpServerState::startBody(std::uint64_t id, std::shared_ptr<const std::atomic<std::uint64_t>> bytes) {
  std::lock_guard lock(mutex);
  const auto address = addressOf.find(id);
  if (address == addressOf.end()) return;
  readingBody[id] = BodyRead{std::chrono::steady_clock::now(), std::move(bytes)};
  readingFrom[address->second].insert(id);
}

void HttpServerState::stopBody(std::uint64_t id) {
  std::lock_guard lock(mutex);
  stopBodyLocked(id);
}

void HttpServerState::stopBodyLocked(std::uint64_t id) {
  if (readingBody.erase(id) == 0) return;
  const auto address = addressOf.find(id);
  if (address == addressOf.end()) return;
  const auto from = readingFrom.find(address->second);
  if (from == readingFrom.end()) return;
  from->second.erase(id);
  if (from->second.empty()) readingFrom.erase(from);
}

namespace {

// Releases a body's bytes from the budget once the last holder of the request lets it go; counts nothing until
// `bytes` is set, once they are counted.
struct HeldBody {
  std::weak_ptr<HttpServerState> state;
  std::string holder;
  std::uint64_t bytes = 0;
  bool work = false;
  ~HeldBody() {
    if (bytes == 0) return;
    if (const auto alive = state.lock()) alive->releaseBody(holder, bytes, work);
  }
};

// A node of a holder's count, made before the lock is taken: inserting it there allocates nothing.
std::map<std::string, std::uint64_t>::node_type countNode(const std::string& key) {
  std::map<std::string, std::uint64_t> one;
  one.emplace(key, 0);
  return one.extract(one.begin());
}

}  // namespace

std::string HttpServerState::holderKey(std::uint64_t id, const std::optional<std::string>& holder) {
  if (holder) return "m" + *holder;
  std::lock_guard lock(mutex);
  const auto address = addressOf.find(id);
  return "a" + (address != addressOf.end() ? address->second.to_string() : std::string());
}

bool HttpServerState::fitsLocked(const std::string& key, std::uint64_t bytes, bool work) const {
  const auto already = bodyBytesOf.find(key);
  const std::uint64_t ofHolder = already != bodyBytesOf.end() ? already->second : 0;
  const auto working = workBytesOf.find(key);
  const std::uint64_t workOfHolder = working != workBytesOf.end() ? working->second : 0;
  const auto fits = [bytes](std::uint64_t held, const std::optional<std::uint64_t>& budget) {
    return !budget || (bytes <= *budget && held <= *budget - bytes);
  };
  // Work too large for a budget goes ahead while no other work is under way there: the bodies still coming in
  // beside it wait for their turn, in memory or in their files, and are never refused for it.
  if (!fits(bodyBytesHeld, limits.bodyMemory) && !(work && workBytesHeld == 0)) return false;
  if (!fits(ofHolder, limits.bodyMemoryPerHolder) && !(work && workOfHolder == 0)) return false;
  return true;
}

bool HttpServerState::workWouldFit(std::uint64_t id, const std::optional<std::string>& holder, std::uint64_t bytes) {
  const auto key = holderKey(id, holder);
  std::lock_guard lock(mutex);
  return fitsLocked(key, bytes, true);
}

std::shared_ptr<const void> HttpServerState::holdBody(std::uint64_t id, std::optional<std::string> holder, std::uint64_t bytes,
                                                      bool work) {
  // Everything that allocates is made before the lock and before anything is counted: a failed allocation leaves
  // the budget as it was, and a holder destroyed on the way counts nothing off (its release takes the same lock).
  auto held = std::make_shared<HeldBody>();
  held->state = self;
  held->holder = holderKey(id, holder);
  held->work = work;
  auto bodyNode = countNode(held->holder);
  auto workNode = work ? countNode(held->holder) : decltype(bodyNode){};
  {
    std::lock_guard lock(mutex);
    if (!fitsLocked(held->holder, bytes, work)) return nullptr;
    if (bytes == 0) return held;
    const auto add = [&](std::map<std::string, std::uint64_t>& of, decltype(bodyNode)& node) noexcept {
      if (const auto found = of.find(held->holder); found != of.end()) {
        found->second += bytes;
      } else {
        node.mapped() = bytes;
        of.insert(std::move(node));
      }
    };
    add(bodyBytesOf, bodyNode);
    bodyBytesHeld += bytes;
    if (work) {
      add(workBytesOf, workNode);
      workBytesHeld += bytes;
    }
    held->bytes = bytes;
  }
  return held;
}

void HttpServerState::releaseBody(const std::string& holder, std::uint64_t bytes, bool work) {
  std::lock_guard lock(mutex);
  const auto release = [&](std::uint64_t& total, std::map<std::string, std::uint64_t>& of) {
    total -= std::min(bytes, total);
    const auto found = of.find(holder);
    if (found == of.end()) return;
    found->second -= std::min(bytes, found->second);
    if (found->second == 0) of.erase(found);
  };
  release(bodyBytesHeld, bodyBytesOf);
  if (work) release(workBytesHeld, workBytesOf);
}

std::shared_ptr<ConnectionBase> HttpServerState::evictSlowBodyLocked(const asio::ip::address& newcomer) {
  if (limits.minBodyRate == 0 || readingBody.empty()) return nullptr;
  const auto held = perAddress.find(newcomer);
  const std::size_t newcomerWouldHold = (held != perAddress.end() ? held->second : 0) + 1;
  const auto now = std::chrono::steady_clock::now();
  for (auto share = byCount.rbegin(); share != byCount.rend() && share->first > newcomerWouldHold; ++share) {
    const auto from = readingFrom.find(share->second);
    if (from == readingFrom.end()) continue;
    // The slowest of the share's bodies that have read past the grace at less than the rate.
    std::optional<std::uint64_t> slowest;
    double slowestRate = 0;
    for (const auto id : from->second) {
      const auto& read = readingBody.at(id);
      const auto elapsed = std::chrono::duration<double>(now - read.began).count();
      if (now - read.began < limits.bodyRateGrace || elapsed <= 0) continue;
      const double rate = static_cast<double>(read.bytes->load(std::memory_order_relaxed)) / elapsed;
      if (rate >= static_cast<double>(limits.minBodyRate)) continue;
      if (!slowest || rate < slowestRate) {
        slowest = id;
        slowestRate = rate;
      }
    }
    if (!slowest) continue;
    const auto found = connections.find(*slowest);
    auto connection = found != connections.end() ? found->second : nullptr;
    forgetLocked(*slowest);
    return connection;
  }
  return nullptr;
}

std::shared_ptr<ConnectionBase> HttpServerState::evictLocked(const asio::ip::address* share,
                                                              const asio::ip::address* newcomer) {
  const std::set<WaitKey>* candidates = nullptr;
  if (share != nullptr) {
    const auto from = waitingFrom.find(*share);
    if (from != waitingFrom.end()) candidates = &from->second;
  } else {
    // The share holding the most connections gives one up first: clients that open connections as fast as they
    // are closed then only ever displace their own, never one that has just come from elsewhere, even while
    // none of their own is waiting.
    std::size_t newcomerHolds = 0;
    if (newcomer != nullptr) {
      const auto held = perAddress.find(*newcomer);
      if (held != perAddress.end()) newcomerHolds = held->second;
    }
    for (auto held = byCount.rbegin(); held != byCount.rend() && candidates == nullptr; ++held) {
      if (newcomer != nullptr && held->second != *newcomer && held->first <= newcomerHolds) continue;
      const auto from = waitingFrom.find(held->second);
      if (from != waitingFrom.end()) candidates = &from->second;
    }
  }
  if (candidates == nullptr || candidates->empty()) return nullptr;
  const auto id = candidates->begin()->id;
  const auto found = connections.find(id);
  auto connection = found != connections.end() ? found->second : nullptr;
  forgetLocked(id);
  return connection;
}

// Any thread: every close runs on the strand of what it closes.
void HttpServerState::shutDown() {
  closed = true;
  *closing = true;
  for (auto& acceptor : acceptors) {
    asio::post(acceptor->get_executor(), [raw = acceptor.get()] {
      beast::error_code ignored;
      raw->close(ignored);
    });
  }
  std::map<std::uint64_t, std::shared_ptr<ConnectionBase>> open;
  std::map<std::uint64_t, Refused> answering;
  {
    std::lock_guard lock(mutex);
    open.swap(connections);
    answering.swap(refused);
    addressOf.clear();
    perAddress.clear();
    byCount.clear();
    waitOf.clear();
    waiting.clear();
    waitingFrom.clear();
    readingBody.clear();
    readingFrom.clear();
  }
  for (auto& [id, connection] : open) connection->drop();
  for (auto& [id, refusal] : answering) refusal.connection->drop();
}

}  // namespace detail

HttpServer::HttpServer(Handler handler, HttpServerLimits limits, FailureHandler onFailure)
    : HttpServer(std::move(handler), limits, HttpServerTransport{}, std::move(onFailure)) {}

HttpServer::HttpServer(Handler handler, HttpServerLimits limits, HttpServerTransport transport, FailureHandler onFailure)
    : handler_(std::move(handler)),
      limits_(limits),
      transport_(std::move(transport)),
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
  const int threads = std::max(1, transport_.ioThreads);
  auto state = std::make_shared<detail::HttpServerState>(threads);
  if (transport_.tls) state->tls = tlsContext(*transport_.tls);
  state->self = state;
  state->limits = limits_;
  state->transport = transport_;
  state->receiver = receiver_.get();
  state->handler = handler_;
  const std::uint64_t generation = ++generation_;
  state->failed = [this, generation](std::error_code error) { listenerFailed(generation, error); };
  state->work.emplace(state->io.get_executor());
  auto addAcceptor = [&](const tcp& protocol, OwnedSocket socket) {
    auto acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(state->io));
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
  try {
    state->threads.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) state->threads.emplace_back([raw = state.get()] { raw->runIo(); });
  } catch (const std::system_error& error) {
    // The threads made run the listener's close and end; none is left joinable for the state's end.
    const int made = static_cast<int>(state->threads.size());
    stopThreads(*state);
    throw HttpServerThreadError(error.code(), made, threads);
  }
  state_ = std::move(state);
  ipv6_ = withIpv6;
}

std::uint64_t HttpServer::bodyBytesInMemory() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->bodyBytesHeld;
}

void HttpServer::close() {
  port_.reset();
  ipv6_ = false;
  if (!state_) return;
  auto state = std::move(state_);
  stopThreads(*state);
}

void HttpServer::stopThreads(detail::HttpServerState& state) {
  state.shutDown();
  state.work.reset();
  for (auto& thread : state.threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace quorvane::http_server
