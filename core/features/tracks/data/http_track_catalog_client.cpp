/*
 * Downloads the catalogue over HTTP and turns the outcome into a result value. The URL is checked
 * and built once from an origin; each fetch then makes one bounded GET, with the caller's entity
 * tag as condition when that tag is usable. Transport failures and HTTP statuses both end up in
 * the result's status, so a caller needs no exception handling for them.
 */
#include "core/features/tracks/data/http_track_catalog_client.h"

#include <QString>

#include "core/platform/async/settled.h"
#include "core/platform/http/loopback_hosts.h"

namespace quorvane {

std::optional<QUrl> HttpTrackCatalogClient::catalogUrlForOrigin(std::string_view origin) {
  const QUrl base(QString::fromUtf8(origin.data(), static_cast<qsizetype>(origin.size())), QUrl::StrictMode);
  // The origin may end in a single slash but carry no other path, because the path is overwritten
  // below and anything given there would be lost without notice.
  if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty() || base.hasQuery() ||
      base.hasFragment() || (!base.path().isEmpty() && base.path() != QLatin1String("/"))) {
    return std::nullopt;
  }
  const bool https = base.scheme() == QLatin1String("https");
  const bool loopbackHttp =
      base.scheme() == QLatin1String("http") && nonLoopbackHostsRefused() && isLoopbackHost(base.host());
  if (!https && !loopbackHttp) return std::nullopt;
  // Copying the base keeps scheme, host and port: an https origin on port 8443 stays on 8443 and
  // gains only the catalogue path.
  QUrl url = base;
  url.setPath(QStringLiteral("/") + QString::fromUtf8(kRemoteTrackCatalogPath.data(),
                                                        static_cast<qsizetype>(kRemoteTrackCatalogPath.size())));
  return url;
}

QCoro::Task<RemoteTrackCatalogResult> HttpTrackCatalogClient::fetch(std::optional<std::string> entityTag) {
  HttpHeaders headers;
  // A tag that could split the request's headers is never sent (the refresher does not keep one either).
  if (const auto tag = usableEntityTag(std::move(entityTag))) headers["if-none-match"] = *tag;
  auto getting = settle(boundedHttpGet(catalogUrl_, std::move(headers), limits_));
  Settled<BoundedHttpGetResponse> got = co_await std::move(getting);
  if (got.failed()) {
    try {
      // Only the bounded GET's own failure type is turned into a result. Any other exception
      // passes this handler and fails the task.
      std::rethrow_exception(got.error);
    } catch (const BoundedHttpGetException& failure) {
      RemoteTrackCatalogResult result;
      result.status = failure.failure() == BoundedHttpGetFailure::tooLarge ? RemoteTrackCatalogStatus::tooLarge
                                                                           : RemoteTrackCatalogStatus::networkError;
      co_return result;
    }
  }
  BoundedHttpGetResponse response = std::move(got).get();
  RemoteTrackCatalogResult result;
  // Not modified carries neither body nor tag, so the caller goes on with the copy whose tag it
  // sent.
  if (response.statusCode == 304) {
    result.status = RemoteTrackCatalogStatus::notModified;
  } else if (response.statusCode == 200) {
    result.status = RemoteTrackCatalogStatus::success;
    // Malformed UTF-8 becomes U+FFFD, which then fails validation like any other bad text.
    result.body = QString::fromUtf8(response.bodyBytes).toStdString();
    result.etag = std::move(response.etag);
  } else {
    // Every status other than 200 and 304 lands here, other 2xx codes included, and its body is
    // dropped.
    result.status = RemoteTrackCatalogStatus::httpError;
    result.statusCode = response.statusCode;
  }
  co_return result;
}

}  // namespace quorvane
