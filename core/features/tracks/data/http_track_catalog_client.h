#pragma once

#include <QUrl>
#include <optional>
#include <string_view>

#include "core/features/tracks/data/remote_track_catalog_client.h"
#include "core/platform/http/bounded_http_get.h"

namespace quorvane {

// The published catalogue downloaded from the backend's web hosting: a bounded GET of
// origin + "/catalog/v1/track_catalog.json", conditional on the cached entity tag.
class HttpTrackCatalogClient final : public IoRemoteTrackCatalogClient {
 public:
  // The catalogue's URL under an origin ("https://host[:port]", nothing after it). Only https: the
  // catalogue decides which circuits recordings are matched to, so it is never read in the clear. Test
  // programs, which refuse every host but loopback, may also use plain http to loopback. None for
  // anything else.
  static std::optional<QUrl> catalogUrlForOrigin(std::string_view origin);

  explicit HttpTrackCatalogClient(QUrl catalogUrl, BoundedHttpGetLimits limits = {})
      : catalogUrl_(std::move(catalogUrl)), limits_(limits) {}

  QCoro::Task<RemoteTrackCatalogResult> fetch(std::optional<std::string> entityTag) override;

 private:
  QUrl catalogUrl_;
  BoundedHttpGetLimits limits_;
};

}  // namespace quorvane
