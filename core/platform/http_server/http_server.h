#pragma once

// A small HTTP/1.1 server: Boost.Beast over Asio on I/O threads of its own, its parser refusing oversized heads
// and bodies before they are read. Each parsed request is handed to the Qt thread that made the server, where
// the handler runs, and its answer goes back to the connection. By default one request per connection: every
// answer says "Connection: close" and carries only the headers the handler gives, plus the content length. A
// transport may keep connections alive, serve TLS, spread connections over several I/O threads and stream
// chosen bodies to temporary files. Bodies held in memory may be given a budget, past which they go to temporary
// files too. Created by agent access (loopback) and by the cloud server.

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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

// A temporary file holding a body, gone when the last holder lets it go. It never has a name in its folder
// (made with O_TMPFILE, or unlinked as soon as it is made), so a process that is killed leaves nothing behind.
class HttpServerBodyFile {
 public:
  // A new empty file (only its owner may read it) in `folder` (empty: the system's temporary folder). Throws
  // std::system_error when it cannot be made.
  static std::shared_ptr<HttpServerBodyFile> create(const std::filesystem::path& folder = {});
  ~HttpServerBodyFile();
  HttpServerBodyFile(const HttpServerBodyFile&) = delete;
  HttpServerBodyFile& operator=(const HttpServerBodyFile&) = delete;

  // Opens the file again (its descriptor under /proc/self/fd) for as long as this holder lives.
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const;

 private:
  HttpServerBodyFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

struct HttpServerRequest {
  std::string method;  // as sent, case kept
  std::string target;  // the path with its query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in the order sent
  std::string body;
  // The body was longer than the limit (declared or while reading): `body` is empty.
  bool bodyTooLarge = false;
  // What working on the body takes (HttpServerTransport::bodyWorkBytes) would take the memory of bodies past its
  // budget: `body` and `bodyFile` are empty, and the handler refuses the request.
  bool bodyOverBudget = false;
  // The body, when the transport streamed it to a file instead of `body` (which is then empty): a body the
  // transport asked for (`spoolBody`), or one that would have taken the memory of bodies past its budget.
  std::shared_ptr<HttpServerBodyFile> bodyFile = nullptr;
  // Keeps `body` counted against the server's memory of bodies (HttpServerLimits::bodyMemory) for as long as the
  // request, or a copy of it, lives.
  std::shared_ptr<const void> bodyHeld = nullptr;

  // The first header of that lower-case name; null when absent.
  const std::string* header(std::string_view name) const;
  // The target without its query.
  std::string_view path() const;
};

struct HttpServerResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent instead of `body` when set, read from the file as the connection writes it.
  std::shared_ptr<HttpServerBodyFile> bodyFile = nullptr;
};

struct HttpServerLimits {
  std::size_t headerLimit = 16 * 1024;
  std::uint64_t bodyLimit = 1'048'576;  // a body of exactly this many bytes is accepted
  // A connection whose request has not arrived whole by then is dropped.
  std::chrono::milliseconds requestTimeout{30'000};
  // A new connection whose first request's head has not arrived whole by then is dropped; so is one that has
  // sent its last answer's "Connection: close" and still keeps its end open.
  std::chrono::milliseconds headTimeout{5'000};
  // A kept-alive connection whose next request's head has not arrived whole by then is dropped.
  std::chrono::milliseconds keepAliveTimeout{10'000};
  // Open connections. When one more comes, a connection waiting for a request head is closed to make room for it:
  // of the remote address (connectionShareOf) holding the most connections, the one that has waited longest
  // (one that has not yet sent a whole head before one idle between requests). When every connection is busy
  // with a request or is a WebSocket, the new one is refused. Either refused connection is answered with the
  // transport's `memoryRefusal` (Connection: close) and lingers as an answered one does: the one closed for
  // another at once, the new one on its head. At most 64 such refused connections linger at once, counted against
  // no limit here; past them the oldest is closed (without an answer when it has not sent its head yet).
  std::size_t maxConnections = 32;
  // Open connections from one remote address (IPv6: from one /64, connectionShareOf), made room for the same way
  // among that address's own connections. None: only `maxConnections` limits them.
  std::optional<std::size_t> maxConnectionsPerAddress;
  // A connection reading a request body is slow once it has read for longer than `bodyRateGrace` and its body
  // has come at less than `minBodyRate` bytes a second on average since its head ended. When the server is full
  // and no connection waits for a head, the slowest body of the address holding the most connections (holding
  // more than the new connection's address would with it) is closed to make room; a body that is not slow is
  // never closed for another. 0: no body is slow.
  std::chrono::milliseconds bodyRateGrace{5'000};
  std::uint64_t minBodyRate = 1'024;
  // Bytes of request bodies held in memory, from when their reading begins until the request handed over is gone
  // (HttpServerRequest::bodyHeld): by the whole server, and by one holder (HttpServerTransport::bodyHolderOf; the
  // remote address's share, connectionShareOf, when none). A body of declared length counts that length, a
  // chunked one its limit. A body that would take either past its budget is streamed to a temporary file
  // (`spoolFolder`) under the same limit and handed over as `bodyFile`. None: no budget.
  std::optional<std::uint64_t> bodyMemory;
  std::optional<std::uint64_t> bodyMemoryPerHolder;
};

// The share of `maxConnectionsPerAddress` a remote address (as text) counts against, as text: an IPv4 address
// itself (also when written as IPv4-mapped IPv6), an IPv6 address's /64 ("2001:db8:1:2::"). Empty for text that
// is no address.
std::string connectionShareOf(const std::string& address);

// One WebSocket the server accepted. `send` and `close` may be called from any thread, also before the
// handshake has finished (messages wait for it); its messages and its end are told on the server's Qt thread.
class HttpServerWebSocket {
 public:
  virtual ~HttpServerWebSocket() = default;
  // Queues a text message. One that finds more than HttpServerTransport::webSocketOutboxLimit queued ahead of it
  // closes the socket instead (code 1008), dropping what was queued: its client does not read what it is sent.
  virtual void send(std::string text) = 0;
  // Closes with the normal close code once the queued messages are sent.
  virtual void close() = 0;
  // The same with "going away" (1001): the server is stopping. The server's close gives such a socket a moment
  // to send what it queued and its close frame.
  virtual void goAway() = 0;
};

struct HttpServerWebSocketHandlers {
  std::function<void(std::string message)> onMessage;
  // The socket ended: closed by either side, failed, timed out, sent a message over the limit, or did not read what
  // it was sent. Told once.
  std::function<void()> onClosed;
  // Told instead of `onMessage` when set, with what keeps the message's bytes counted against the socket's
  // HttpServerTransport::webSocketHeldLimit until the last copy of it is let go (on any thread). A message told to
  // `onMessage` is counted until that returns.
  std::function<void(std::string message, std::shared_ptr<const void> held)> onHeldMessage;
};

// Asked on the server's Qt thread with a request that asks to become a WebSocket, and the socket it would be:
// the handlers to accept it with, or none to answer 404 instead.
using HttpServerWebSocketUpgrade = std::function<std::optional<HttpServerWebSocketHandlers>(
    const HttpServerRequest& request, std::shared_ptr<HttpServerWebSocket> socket)>;

// The certificate chain and private key (PEM files) of a server speaking TLS.
struct HttpServerTls {
  std::filesystem::path certificateChain;
  std::filesystem::path privateKey;
};

// How connections are served.
struct HttpServerTransport {
  int ioThreads = 1;  // Asio threads serving connections; the handler still runs on the server's Qt thread
  // Answers keep their connection open for the next request when the client asks for it (HTTP/1.1's default);
  // otherwise each answer says "Connection: close".
  bool keepAlive = false;
  std::optional<HttpServerTls> tls;
  // Asked on an I/O thread with a request's head (no body yet): a body limit when the body is to stream to a
  // temporary file (`HttpServerRequest::bodyFile`) instead of memory. None: into memory under `bodyLimit`.
  std::function<std::optional<std::uint64_t>(const HttpServerRequest& head)> spoolBody;
  std::filesystem::path spoolFolder;  // where those files go; empty: the system's temporary folder
  // Asked on an I/O thread with a request's head (no body yet) whose body goes to memory: that request's body
  // limit, when it is to be smaller than `bodyLimit`; none: `bodyLimit`. A declared length over it is refused
  // before any of the body is read, as over `bodyLimit`.
  std::function<std::optional<std::uint64_t>(const HttpServerRequest& head)> bodyLimitOf;
  // Asked on an I/O thread with a request's head (no body yet) whose body goes to memory: who the body is held
  // for in `bodyMemoryPerHolder` (such as the member its head's token names), or none for the remote address's
  // share. Must be quick and safe to call from several threads at once.
  std::function<std::optional<std::string>(const HttpServerRequest& head)> bodyHolderOf;
  // Asked on an I/O thread with a request whose body (of `bodyBytes`, in memory or in a file) has been read whole:
  // what working on it will take in memory. From then until the request handed over is gone it is counted against
  // the memory of bodies in place of the body itself, for its holder (`bodyHolderOf`): a request it would take past
  // the server's budget or its holder's is handed over with `bodyOverBudget` instead, unless no other body's work is
  // under way on the server (for its budget) or of the holder (for the holder's), so that a request larger than a
  // budget is still worked on, one at a time, while the bodies still coming in beside it wait. Also asked with a
  // head and its declared length: a request its work would be refused for now is handed over with
  // `bodyOverBudget` at once, before its body is uploaded (the body is then read and dropped after the answer).
  // 0, or unset: nothing more is counted.
  std::function<std::uint64_t(const HttpServerRequest& request, std::uint64_t bodyBytes)> bodyWorkBytes;
  // Asked on an I/O thread with a request's head (no body yet), before `spoolBody`: an answer to send at once,
  // none of the body ever read nor stored (the connection then ends unless the request has no body), or none to
  // read the request and hand it to the handler. Must be quick and safe to call from several threads at once.
  std::function<std::optional<HttpServerResponse>(const HttpServerRequest& head)> answerHead;
  // The answer to a request the server found no memory to hand to its handler (whose answer is otherwise the
  // handler's own refusal), and to a connection it has no room for (HttpServerLimits::maxConnections); a
  // connection even that finds no memory for is closed.
  HttpServerResponse memoryRefusal{503, {}, {}, nullptr};
  // Unset: a request to upgrade is served as any other request.
  HttpServerWebSocketUpgrade webSocket;
  // The largest message (all its frames) a WebSocket reads; a larger one closes it with code 1009.
  std::uint64_t webSocketMessageLimit = 64 * 1024;
  // Bytes of a WebSocket's messages told to its handlers and not yet let go (HttpServerWebSocketHandlers::
  // onHeldMessage): past them the socket reads no further message until some are, so that a client sending faster
  // than its messages are worked on waits in its own buffers. None: it reads on regardless.
  std::optional<std::uint64_t> webSocketHeldLimit;
  // Bytes of messages waiting to be sent on a WebSocket ahead of a new one: past them the socket closes with code
  // 1008 (policy), what it queued dropped, for a client that does not read what it is sent. A message never waits
  // behind the one being written for longer than the head timeout once the socket closes. None: no bound.
  std::optional<std::uint64_t> webSocketOutboxLimit;
};

// A TLS certificate or key that could not be loaded.
class HttpServerTlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a bind failed: `code()` holds the operating system's errno (EADDRINUSE, EACCES, ...).
class HttpServerBindError : public std::system_error {
 public:
  HttpServerBindError(int error, const std::string& what) : std::system_error(error, std::generic_category(), what) {}
  int errorNumber() const { return code().value(); }
};

// The transport's I/O threads could not all be made (the process short of memory or of threads): `code()` holds
// why; the threads made before the failing one are stopped and joined, and the server does not listen.
class HttpServerThreadError : public std::system_error {
 public:
  HttpServerThreadError(std::error_code why, int made, int wanted)
      : std::system_error(why, "only " + std::to_string(made) + " of the " + std::to_string(wanted) +
                                   " I/O threads could be made"),
        made_(made),
        wanted_(wanted) {}
  int made() const { return made_; }
  int wanted() const { return wanted_; }

 private:
  int made_;
  int wanted_;
};

class HttpServer {
 public:
  using Handler = std::function<QCoro::Task<HttpServerResponse>(HttpServerRequest)>;

  // Told on the calling thread's event loop when a listener failed for good (not a client's fault, such as
  // running out of descriptors): the server has stopped listening and reads as closed.
  using FailureHandler = std::function<void(std::error_code)>;

  // The handler runs on the calling thread's event loop; an exception from it answers 500.
  HttpServer(Handler handler, HttpServerLimits limits = {}, FailureHandler onFailure = {});
  HttpServer(Handler handler, HttpServerLimits limits, HttpServerTransport transport, FailureHandler onFailure = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 and ::1 on the same port (0: a free one the system picks); without IPv6 on
  // 127.0.0.1 alone. Never on any other address. Throws HttpServerBindError, or HttpServerThreadError when its I/O
  // threads cannot be made. A listening server first closes.
  void listenOnLoopback(std::uint16_t port);
  // Listens on one address of this computer given as text ("127.0.0.1", "::1", "0.0.0.0", ...; 0: a free port),
  // for a server other computers reach (the cloud server). Throws HttpServerBindError (EINVAL for text that is no
  // IP address), HttpServerTlsError when the transport's certificate or key cannot be used, or HttpServerThreadError
  // when its I/O threads cannot be made. A listening server first closes.
  void listenOn(const std::string& address, std::uint16_t port);
  // Stops listening and drops open connections; answers still being worked out go nowhere.
  void close();

  std::optional<std::uint16_t> port() const { return port_; }
  bool listensOnIpv6() const { return ipv6_; }
  // Bytes of request bodies the listening server holds in memory now (HttpServerLimits::bodyMemory); 0 when it
  // does not listen.
  std::uint64_t bodyBytesInMemory() const;

 private:
  void listenerFailed(std::uint64_t generation, std::error_code error);
  // Serves on bound, listening descriptors (IPv6 or not), which it takes over.
  void serve(std::vector<std::pair<bool, int>> sockets);
  // Closes what the state serves and joins its I/O threads.
  static void stopThreads(detail::HttpServerState& state);

  Handler handler_;
  HttpServerLimits limits_;
  HttpServerTransport transport_;
  FailureHandler onFailure_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<detail::HttpServerState> state_;
  std::optional<std::uint16_t> port_;
  bool ipv6_ = false;
};

}  // namespace quorvane::http_server
