#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/cloud/data/remote_cloud_connection.h"

namespace quorvane::cloud {

// Object storage of a cloud server (quorvane-server) over HTTP. The server refuses a get of an object larger than
// the caller allows before sending any of it, and this client checks the size it receives again.
class RemoteCloudObjectStorage final : public CloudObjectStorage {
 public:
  // `idToken` gives the signed-in member's ID token for every request; `trust`: whom an https server's
  // certificate must come from.
  explicit RemoteCloudObjectStorage(QUrl baseUrl, RemoteCloudTokenSource idToken = {}, RemoteCloudTrust trust = {});
  // Over the listed servers of one cloud, moving on to the next one when requests cannot reach theirs.
  explicit RemoteCloudObjectStorage(RemoteCloudServers servers, RemoteCloudTokenSource idToken = {},
                                    RemoteCloudTrust trust = {});
  ~RemoteCloudObjectStorage() override;

  QCoro::Task<CloudObjectMetadata> put(std::string path, std::vector<std::uint8_t> bytes, std::string contentType,
                                       std::map<std::string, std::string> customMetadata) override;
  QCoro::Task<std::vector<std::uint8_t>> get(std::string path, std::int64_t maxBytes) override;
  QCoro::Task<CloudObjectMetadata> writeToFile(std::string path, std::filesystem::path file) override;
  QCoro::Task<CloudObjectMetadata> metadata(std::string path) override;
  QCoro::Task<void> remove(std::string path) override;

 private:
  QCoro::Task<std::pair<std::string, CloudObjectMetadata>> download(std::string path, std::int64_t maxBytes);

  std::unique_ptr<RemoteCloudConnection> connection_;
};

}  // namespace quorvane::cloud
