#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace quorvane::cloud {

struct RemoteCloudReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  const std::string* header(std::string_view name) const;
};

// Gives the signed-in member's ID token, or none (signed out: requests go without one and the server refuses them).
using RemoteCloudTokenSource = std::function<QCoro::Task<std::optional<std::string>>()>;

// Whom an https connection to the cloud server trusts: the system's certificate authorities, or, when
// `certificatesPem` holds any, only those certificates (PEM; a private server's own certificate or authority).
// Certificate errors always fail the request ("unavailable"); none is ever ignored.
struct RemoteCloudTrust {
  std::string certificatesPem;
};

// The base URLs of the servers of one cloud, in the order they are tried: several quorvane-server processes over
// one database serve the same cloud, so a client may use any of them. Usually one.
using RemoteCloudServers = std::vector<QUrl>;

// The HTTP connection of the application's clients to a cloud server (quorvane-server): the listed servers' base
// URLs, one QNetworkAccessManager on the calling thread, which keeps connections open between requests while the
// server does; every request carries the member's ID token when a source gives one. Transport failures are
// "unavailable"; an answer other than 200 fails with the code its error body names (one of the landed codes),
// else the code of its HTTP status.
//
// Requests go to one listed server at a time. A request that cannot reach it (or whose transfer breaks off) still
// fails "unavailable" and is not sent again here (the caller's own retries decide that), but later requests go to
// the next listed server, the last one wrapping round to the first. An answer of the server, an error included,
// never moves the connection.
class RemoteCloudConnection {
 public:
  explicit RemoteCloudConnection(QUrl baseUrl, RemoteCloudTokenSource idToken = {}, RemoteCloudTrust trust = {});
  // `servers` must name at least one server.
  explicit RemoteCloudConnection(RemoteCloudServers servers, RemoteCloudTokenSource idToken = {},
                                 RemoteCloudTrust trust = {});
  ~RemoteCloudConnection();
  RemoteCloudConnection(const RemoteCloudConnection&) = delete;
  RemoteCloudConnection& operator=(const RemoteCloudConnection&) = delete;

  // Sends one request to `route` (a path with its query, below the base URL) and answers the 200 reply.
  QCoro::Task<RemoteCloudReply> send(const char* client, std::string method, std::string route,
                                     std::vector<std::pair<std::string, std::string>> headers, std::string body);
  // The same, with the 200 reply's body handed to `sink` a piece at a time as it arrives (the reply's `body`
  // stays empty), never more than `kReceiveBufferBytes` of it held here at once. The sink may throw to give the
  // request up: its exception leaves this call. A transfer that breaks off is "unavailable".
  QCoro::Task<RemoteCloudReply> receive(const char* client, std::string route,
                                        std::function<void(std::string_view bytes)> sink);

  static constexpr std::int64_t kReceiveBufferBytes = 1'048'576;

  // The server requests go to now.
  const QUrl& baseUrl() const { return servers_[current_]; }
  const RemoteCloudServers& servers() const { return servers_; }

 private:
  QCoro::Task<RemoteCloudReply> exchange(const char* client, std::string method, std::string route,
                                         std::vector<std::pair<std::string, std::string>> headers, std::string body,
                                         std::function<void(std::string_view bytes)> sink);

  // Moves later requests on from the server at `failed`, unless another request already did.
  void moveOnFrom(std::size_t failed);

  RemoteCloudServers servers_;
  std::size_t current_ = 0;
  RemoteCloudTokenSource idToken_;
  RemoteCloudTrust trust_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

// The failure an answer other than 200 stands for.
[[noreturn]] void throwRemoteCloudFailure(const char* client, const RemoteCloudReply& reply);

// Percent-encoding of bytes for query parameters and header values.
std::string percentEncodedBytes(std::string_view bytes);
std::string percentDecodedBytes(std::string_view text);

}  // namespace quorvane::cloud
