#pragma once

#include <memory>

#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/cloud/data/embedded_cloud.h"

namespace quorvane::cloud {

// Object storage of the embedded cloud. Each object is a file with a
// generated name in the cloud's objects folder, found through an index by
// path in the cloud database: an object path never becomes a file-system
// path. A put writes the new file whole before the index points at it, so a
// reader sees the old object or the new one.
class EmbeddedObjectStorage final : public CloudObjectStorage {
 public:
  explicit EmbeddedObjectStorage(std::shared_ptr<EmbeddedCloud> cloud);

  QCoro::Task<CloudObjectMetadata> put(std::string path, std::vector<std::uint8_t> bytes, std::string contentType,
                                       std::map<std::string, std::string> customMetadata) override;
  QCoro::Task<std::vector<std::uint8_t>> get(std::string path, std::int64_t maxBytes) override;
  QCoro::Task<CloudObjectMetadata> writeToFile(std::string path, std::filesystem::path file) override;
  QCoro::Task<CloudObjectMetadata> metadata(std::string path) override;
  QCoro::Task<void> remove(std::string path) override;

 private:
  std::shared_ptr<EmbeddedCloud> cloud_;
};

}  // namespace quorvane::cloud
