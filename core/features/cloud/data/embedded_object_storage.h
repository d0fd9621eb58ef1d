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
  // A backend-side client (the embedded callables) is not bound by the access
  // rules; every client the application uses is.
  enum class Access { ruled, backend };
  explicit EmbeddedObjectStorage(std::shared_ptr<EmbeddedCloud> cloud, Access access = Access::ruled);

  QCoro::Task<CloudObjectMetadata> put(std::string path, std::vector<std::uint8_t> bytes, std::string contentType,
                                       std::map<std::string, std::string> customMetadata) override;
  QCoro::Task<std::vector<std::uint8_t>> get(std::string path, std::int64_t maxBytes) override;
  QCoro::Task<CloudObjectMetadata> writeToFile(std::string path, std::filesystem::path file) override;
  QCoro::Task<CloudObjectMetadata> metadata(std::string path) override;
  QCoro::Task<void> remove(std::string path) override;

  // The same reads, answered at once (the storage never waits), for callers
  // that are not coroutines.
  std::vector<std::uint8_t> getNow(const std::string& path, std::int64_t maxBytes);
  CloudObjectMetadata metadataNow(const std::string& path);

 private:
  void require(std::string_view path, CloudAccess access) const;

  std::shared_ptr<EmbeddedCloud> cloud_;
  Access access_;
};

}  // namespace quorvane::cloud
