#pragma once

#include <memory>

#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/tracks/data/remote_track_catalog_client.h"

namespace quorvane {

// The published catalogue read from the backend's object storage (the default transport with the
// embedded backend): the object "catalog/v1/track_catalog.json", its entity tag from the object's
// "etag" metadata or, when it has none, a digest of its content.
class ObjectStorageTrackCatalogClient final : public IoRemoteTrackCatalogClient {
 public:
  explicit ObjectStorageTrackCatalogClient(std::shared_ptr<cloud::CloudObjectStorage> storage)
      : storage_(std::move(storage)) {}

  QCoro::Task<RemoteTrackCatalogResult> fetch(std::optional<std::string> entityTag) override;

 private:
  std::shared_ptr<cloud::CloudObjectStorage> storage_;
};

}  // namespace quorvane
