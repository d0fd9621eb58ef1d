/*
 * Sends one POST over Qt Network and waits for its end as a coroutine. The URL, host and
 * certificate checks come first and throw client errors before anything is sent. A single-shot
 * timer then races the reply. What comes back is sorted in a fixed order: time limit passed, no
 * HTTP status, then an answer.
 */
#include "core/platform/http/qt_http_post_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "core/platform/http/loopback_hosts.h"

namespace quorvane {

QtHttpPostClient::QtHttpPostClient(bool loopbackOnly)
    : loopbackOnly_(loopbackOnly), network_(std::make_unique<QNetworkAccessManager>()) {}

void QtHttpPostClient::refuseNonLoopbackHostsInThisProcess() { quorvane::refuseNonLoopbackHostsInThisProcess(); }

QtHttpPostClient::~QtHttpPostClient() = default;

QCoro::Task<HttpPostResponse> QtHttpPostClient::post(HttpPostRequest request) {
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
    throw HttpTransportError(HttpTransportError::Kind::client, "The URL is not a valid HTTP(S) URL.");
  }
  if ((loopbackOnly_ || nonLoopbackHostsRefused()) && !isLoopbackHost(url.host())) {
    throw HttpTransportError(HttpTransportError::Kind::client, "Requests to hosts other than loopback are refused here.");
  }
  QNetworkRequest networkRequest(url);
  // A redirect is handed back as an answer: following it could lead past the
  // loopback check above, and callables never redirect.
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!trustedPem_.empty() && url.scheme() == QLatin1String("https")) {
    const auto certificates = QSslCertificate::fromData(QByteArray::fromStdString(trustedPem_), QSsl::Pem);
    if (certificates.isEmpty()) {
      throw HttpTransportError(HttpTransportError::Kind::client, "The certificates to trust are not PEM certificates.");
    }
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(certificates);
    networkRequest.setSslConfiguration(tls);
  }
  // A name listed twice keeps its last value, since setRawHeader replaces: X=1 followed by X=2
  // sends X=2.
  for (const auto& [name, value] : request.headers) {
    networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QPointer<QNetworkReply> reply = network_->post(networkRequest, QByteArray::fromStdString(request.body));
  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  // Aborting makes the reply finish, and that wakes the co_await below; the flag tells this end
  // from others.
  QObject::connect(&limit, &QTimer::timeout, reply.data(), [&timedOut, reply] {
    timedOut = true;
    if (reply) reply->abort();
  });
  limit.start(request.totalLimit);
  QNetworkReply* finishing = reply.data();
  co_await finishing;
  limit.stop();
  // Deleted later, not at once: the coroutine may be resuming inside the reply's own finished
  // signal.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
  // Checked before the status: a reply aborted halfway through its body may already carry a 200,
  // and would otherwise pass as a whole answer.
  if (timedOut) throw HttpTransportError(HttpTransportError::Kind::timeout, "No answer within the time limit.");
  const auto status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Qt sets an error for a 404 or 500 too, so the status, not error(), tells whether the server
  // answered.
  if (!status.isValid()) {
    const auto error = owned->error();
    // A refused connection counts as socket; an error not listed, such as a failed TLS handshake,
    // counts as client.
    const bool socket = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::RemoteHostClosedError ||
                        error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TimeoutError ||
                        error == QNetworkReply::NetworkSessionFailedError || error == QNetworkReply::UnknownNetworkError;
    throw HttpTransportError(socket ? HttpTransportError::Kind::socket : HttpTransportError::Kind::client,
                             owned->errorString().toStdString());
  }
  HttpPostResponse response;
  response.status = status.toInt();
  response.body = owned->readAll().toStdString();
  co_return response;
}

}  // namespace quorvane
