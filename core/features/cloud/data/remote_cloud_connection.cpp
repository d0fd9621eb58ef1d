/*
 * Sends HTTP requests to one of several equivalent cloud servers and reports transport and server
 * failures as CloudExceptions. send() and receive() both run exchange(), which picks the current
 * server, fetches the ID token, sends, waits and checks the reply; receive() adds a sink that
 * takes the body in pieces. Concurrent requests share current_: each remembers its index at the
 * start, and moveOnFrom() advances it only if the failed server is still current. After the wait
 * the order of checks matters: sink failure, missing HTTP status, broken transfer, wrong program
 * or protocol, then a status other than 200.
 */
#include "core/features/cloud/data/remote_cloud_connection.h"

#include <QBuffer>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/platform/text/number_text.h"
#include "core/platform/http/loopback_hosts.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::cloud {

namespace {
const AppLogger& connectionLog() { return AppLog::of("cloud.connection"); }

std::string serverOrigin(const QUrl& baseUrl) {
  return baseUrl.adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

// A request that sends or receives nothing for this long is given up ("unavailable").
constexpr int kTransferTimeoutMs = 120'000;
// Another program at the server's address, or a server newer than this application, is refused before its
// answer is read: as an unreachable server, so nothing stored (a sign-in) is given up over it.
void refuseOtherServers(const char* client, const QUrl& baseUrl, const RemoteCloudReply& reply) {
  const std::string origin = serverOrigin(baseUrl);
  const auto* protocol = reply.header(kCloudServerProtocolHeader);
  const auto version = protocol != nullptr ? parseDecimalInteger(*protocol) : std::nullopt;
  // A bare server error (the HTTP layer's own, before the service answers) says nothing about the program.
  if (!version && reply.status >= 500 && reply.body.empty()) return;
  // Reached by a 200 or 404 without a readable version, and also by a 502 whose body is some
  // proxy's page, since only an empty 5xx returns above.
  if (!version) {
    throw CloudException(client, cloud_code::unavailable, "The server at " + origin + " is not a Quorvane cloud server.");
  }
  if (*version > kCloudServerProtocol) {
    throw CloudException(client, cloud_code::unavailable,
                         "The cloud server at " + origin + " speaks a newer protocol (" + std::to_string(*version) +
                             "); this version of Quorvane speaks " + std::to_string(kCloudServerProtocol) + ".");
  }
}

}  // namespace

// The comparison is exact, so the name must be given in lower case, as exchange() stores the keys.
// With repeated headers the first one wins. The pointer leads into this reply and is valid only
// while the reply lives unchanged.
const std::string* RemoteCloudReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

RemoteCloudConnection::RemoteCloudConnection(QUrl baseUrl, RemoteCloudTokenSource idToken, RemoteCloudTrust trust)
    : RemoteCloudConnection(RemoteCloudServers{std::move(baseUrl)}, std::move(idToken), std::move(trust)) {}

RemoteCloudConnection::RemoteCloudConnection(RemoteCloudServers servers, RemoteCloudTokenSource idToken,
                                             RemoteCloudTrust trust)
    : servers_(std::move(servers)),
      idToken_(std::move(idToken)),
      trust_(std::move(trust)),
      network_(std::make_unique<QNetworkAccessManager>()) {
  // Keeps servers_[current_] a real element for baseUrl() and exchange(); the empty URL has no
  // scheme, which exchange() refuses.
  if (servers_.empty()) servers_.emplace_back();  // no server: every request fails as an invalid URL
}

void RemoteCloudConnection::moveOnFrom(std::size_t failed) {
  // With three servers, a slow request to server 0 may fail after others have already moved on to
  // 2; without the index check it would pull later requests back to 1.
  if (servers_.size() < 2 || current_ != failed) return;
  current_ = (failed + 1) % servers_.size();
  connectionLog().warning("The cloud server could not be reached; the next listed server takes later requests.",
                          {{"from", serverOrigin(servers_[failed])}, {"to", serverOrigin(servers_[current_])}});
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
RemoteCloudConnection::~RemoteCloudConnection() = default;

QCoro::Task<RemoteCloudReply> RemoteCloudConnection::send(const char* client, std::string method, std::string route,
                                                          std::vector<std::pair<std::string, std::string>> headers,
                                                          std::string body) {
  return exchange(client, std::move(method), std::move(route), std::move(headers), std::move(body), {});
}

QCoro::Task<RemoteCloudReply> RemoteCloudConnection::receive(const char* client, std::string route,
                                                             std::function<void(std::string_view bytes)> sink) {
  return exchange(client, "GET", std::move(route), {}, {}, std::move(sink));
}

// Strings, headers and sink are taken by value because they must survive the suspensions. `client`
// is only a pointer, so its text, like this connection, has to stay valid until the call ends.
QCoro::Task<RemoteCloudReply> RemoteCloudConnection::exchange(const char* client, std::string method, std::string route,
                                                              std::vector<std::pair<std::string, std::string>> headers,
                                                              std::string body,
                                                              std::function<void(std::string_view bytes)> sink) {
  // The server this request goes to, whatever other requests meanwhile find.
  const std::size_t serving = current_;
  const QUrl baseUrl = servers_[serving];
  QString base = baseUrl.toString(QUrl::FullyEncoded);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QUrl url(base + QString::fromStdString(route), QUrl::StrictMode);
  // StrictMode rejects a malformed route instead of repairing it, so callers must percent-encode
  // what they put into one.
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    throw CloudException(client, cloud_code::invalidArgument, "The cloud server's URL is not a valid HTTP(S) URL.");
  }
  if (nonLoopbackHostsRefused() && !isLoopbackHost(url.host())) {
    throw CloudException(client, cloud_code::unavailable, "Requests to hosts other than loopback are refused here.");
  }
  // The token is fetched before anything is sent, so an exception from the source ends the call
  // without a request. No token, or an empty one, leaves the Authorization header out.
  if (idToken_) {
    auto fetching = idToken_();
    if (const auto token = co_await std::move(fetching); token && !token->empty()) {
      headers.emplace_back("Authorization", "Bearer " + *token);
    }
  }
  QNetworkRequest request(url);
  if (!trust_.certificatesPem.empty() && url.scheme() == QLatin1String("https")) {
    const auto certificates = QSslCertificate::fromData(QByteArray::fromStdString(trust_.certificatesPem), QSsl::Pem);
    // Fails before sending, so unusable certificate text is the caller's error and does not move
    // the connection to another server.
    if (certificates.isEmpty()) {
      throw CloudException(client, cloud_code::invalidArgument, "The certificates to trust are not PEM certificates.");
    }
    auto tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities in this copy of the configuration rather than adding to
    // them.
    tls.setCaCertificates(certificates);
    request.setSslConfiguration(tls);
  }
  // Redirects are not followed: a 3xx comes back as the answer and fails below, and the ID token
  // is not carried on to the address it names.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(kTransferTimeoutMs);
  for (const auto& [name, value] : headers) request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  const auto payload = QByteArray::fromStdString(body);
  QPointer<QNetworkReply> reply = network_->sendCustomRequest(request, QByteArray::fromStdString(method), payload);
  // A 200 answer's body goes to the sink as it arrives; the reply then holds at most one buffer of it.
  std::exception_ptr sinkFailure;
  // Runs on each readyRead and once more after the reply has finished. The body of any other
  // status stays in the reply, where throwRemoteCloudFailure() needs it. Each view points into
  // `piece`, so a sink that keeps bytes must copy them.
  const auto passOn = [&](QNetworkReply* from) {
    if (sinkFailure || from->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
    try {
      while (from->bytesAvailable() > 0) {
        const auto piece = from->read(kReceiveBufferBytes);
        sink(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
      }
    } catch (...) {
      // Held until the wait is over, because an exception must not travel through Qt's signal
      // delivery.
      sinkFailure = std::current_exception();
      // Not from within its own signal: the abort finishes the reply, and that resumes this call.
      QMetaObject::invokeMethod(from, &QNetworkReply::abort, Qt::QueuedConnection);
    }
  };
  QMetaObject::Connection passing;
  if (sink) {
    // Once the buffer is full Qt stops reading from the socket until passOn() drains it, which
    // bounds memory for a slow sink.
    reply->setReadBufferSize(kReceiveBufferBytes);
    passing = QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [&, from = reply.data()] { passOn(from); });
  }
  // The connection refers to this call's state: it goes with it, whenever the call ends.
  const auto disconnecting = qScopeGuard([&] { QObject::disconnect(passing); });
  QNetworkReply* finishing = reply.data();
  co_await finishing;
  // The call may be resumed from within the reply's own finished signal, so the reply is deleted
  // later and not on the spot. The QPointer is null here if the reply was destroyed during the
  // wait.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
  if (!owned) throw CloudException(client, cloud_code::unavailable, "The request to the cloud server was dropped.");
  // Takes the bytes that arrived after the last readyRead.
  if (sink) passOn(owned.get());
  // Must precede the transfer checks: the abort after a sink failure leaves an error on the reply,
  // which would otherwise count as a broken transfer and blame the server.
  if (sinkFailure) std::rethrow_exception(sinkFailure);
  const auto status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer came at all, as with a refused connection or a failed TLS
  // handshake. A 404 also sets error() but has a status, so it goes on and does not move the
  // connection.
  if (!status.isValid()) {
    moveOnFrom(serving);
    throw CloudException(client, cloud_code::unavailable, "The cloud server could not be reached: " + owned->errorString().toStdString());
  }
  // The sink may already have received the first pieces, so a caller must not take them for the
  // whole body.
  if (sink && status.toInt() == 200 && owned->error() != QNetworkReply::NoError) {
    moveOnFrom(serving);
    throw CloudException(client, cloud_code::unavailable, "The transfer from the cloud server broke off: " + owned->errorString().toStdString());
  }
  RemoteCloudReply answer;
  answer.status = status.toInt();
  for (const auto& [name, value] : owned->rawHeaderPairs()) {
    answer.headers.emplace_back(asciiLowerCopy(std::string_view(name.constData(), static_cast<std::size_t>(name.size()))),
                                value.toStdString());
  }
  answer.body = owned->readAll().toStdString();
  // Comes before the status check, so another program's 404 is reported as a wrong server and not
  // as a missing item.
  refuseOtherServers(client, baseUrl, answer);
  if (answer.status != 200) throwRemoteCloudFailure(client, answer);
  co_return answer;
}

// Starts from the HTTP status and lets the error body replace code and message independently. A
// 500 whose body is not JSON keeps the status's code and "The cloud server answered HTTP 500."
void throwRemoteCloudFailure(const char* client, const RemoteCloudReply& reply) {
  std::string code = cloudCodeForHttpStatus(reply.status, client);
  std::string message = "The cloud server answered HTTP " + std::to_string(reply.status) + ".";
  if (auto parsed = parseJsonText(reply.body, kCloudWireMaxDepth)) {
    if (const auto* error = jsonMember(*parsed, "error")) {
      const auto* named = jsonMember(*error, "code");
      // The auth service names its own codes ("invalid-credential", "user-disabled", ...).
      const bool authCodes = std::string_view(client) == "auth";
      // For clients other than "auth" an unknown code is ignored and the status's code stays,
      // while the server's message is still used.
      if (named != nullptr && jsonText(*named) != nullptr && (isKnownCloudCode(*jsonText(*named)) || authCodes)) {
        code = *jsonText(*named);
      }
      if (const auto* text = jsonMember(*error, "message"); text != nullptr && jsonText(*text) != nullptr) {
        message = *jsonText(*text);
      }
    }
  }
  throw CloudException(client, code, message);
}

// Works on bytes with an explicit length, so zero bytes survive; "a b/c" becomes "a%20b%2Fc".
std::string percentEncodedBytes(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding().toStdString();
}

// Reverses percentEncodedBytes(); a plus sign stays a plus sign and is not read as a space.
std::string percentDecodedBytes(std::string_view text) {
  return QByteArray::fromPercentEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

}  // namespace quorvane::cloud
