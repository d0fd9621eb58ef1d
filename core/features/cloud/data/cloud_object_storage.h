#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvane::cloud {

// What object storage knows of one object. `generation` changes with every put.
struct CloudObjectMetadata {
  std::string path;
  std::string contentType;
  std::int64_t size = 0;
  std::int64_t generation = 0;
  std::int64_t updatedMicros = 0;
  std::map<std::string, std::string> customMetadata;

  bool operator==(const CloudObjectMetadata&) const = default;
};

// Object storage: byte objects at slash-separated paths. Created once by
// start-up; failures are CloudExceptions of client "object_storage".
class CloudObjectStorage {
 public:
  virtual ~CloudObjectStorage() = default;

  // Stores the bytes, replacing any object at the path; answers its metadata.
  virtual QCoro::Task<CloudObjectMetadata> put(std::string path, std::vector<std::uint8_t> bytes,
                                               std::string contentType,
                                               std::map<std::string, std::string> customMetadata) = 0;
  // The object's bytes; download-size-exceeded when it holds more than maxBytes.
  virtual QCoro::Task<std::vector<std::uint8_t>> get(std::string path, std::int64_t maxBytes) = 0;
  // Writes the object whole into a local file (replacing it).
  virtual QCoro::Task<CloudObjectMetadata> writeToFile(std::string path, std::filesystem::path file) = 0;
  virtual QCoro::Task<CloudObjectMetadata> metadata(std::string path) = 0;
  // object-not-found when there is no object at the path.
  virtual QCoro::Task<void> remove(std::string path) = 0;
};

}  // namespace quorvane::cloud
