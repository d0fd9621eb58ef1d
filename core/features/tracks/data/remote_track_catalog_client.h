#pragma once

// Where the catalogue refresh downloads the published catalogue from.

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// notPublished: the cloud holds no catalogue at its path (a fresh embedded cloud, a server that publishes none),
// which is no fault of anybody's.
enum class RemoteTrackCatalogStatus { notModified, success, httpError, networkError, tooLarge, notPublished };

struct RemoteTrackCatalogResult {
  RemoteTrackCatalogStatus status = RemoteTrackCatalogStatus::networkError;
  std::string body;                 // success only
  std::optional<std::string> etag;  // success only, may be absent
  std::optional<int> statusCode;    // httpError only
};

// The path of the published catalogue, under the backend's web hosting and in its object storage.
inline constexpr std::string_view kRemoteTrackCatalogPath = "catalog/v1/track_catalog.json";

// Downloads the published catalogue, conditionally on the entity tag of the cached copy. Network
// trouble and error answers are results; only a fault of the client itself fails.
class IoRemoteTrackCatalogClient {
 public:
  virtual ~IoRemoteTrackCatalogClient() = default;
  virtual QCoro::Task<RemoteTrackCatalogResult> fetch(std::optional<std::string> entityTag) = 0;
};

// An entity tag as it may be stored and sent back in a header: printable ASCII only (no CR, LF or
// other control bytes, which would let a server split the next request's headers); anything else
// reads as absent.
std::optional<std::string> usableEntityTag(std::optional<std::string> tag);

}  // namespace quorvane
