#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/cloud_object_storage.h"
#include "server/auth/server_access.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// Object storage on PostgreSQL: each object a large object, indexed by path in the `objects` table with its size,
// content type, metadata and SHA-256, written and read in 1 MiB chunks. An object path is only ever a key.
// Failures are CloudExceptions of object storage. Every call passes the members' access rule for `caller` in its
// database transaction first ("permission-denied" when refused).
class PgCloudObjects {
 public:
  static constexpr std::size_t kChunkBytes = 1'048'576;

  explicit PgCloudObjects(pg::PgPool& pool) : pool_(pool) {}

  // Replaces any object at the path in one transaction; the old large object is unlinked with it.
  cloud::CloudObjectMetadata put(const std::string& path, std::string_view bytes, const std::string& contentType,
                                 const std::map<std::string, std::string>& customMetadata, const CloudCaller& caller);
  // The same with the bytes of a file, read a chunk at a time.
  cloud::CloudObjectMetadata putFile(const std::string& path, const std::filesystem::path& file,
                                     const std::string& contentType, const std::map<std::string, std::string>& customMetadata,
                                     const CloudCaller& caller);
  // "download-size-exceeded" when the object holds more than maxBytes (nothing of it is read).
  std::string get(const std::string& path, std::int64_t maxBytes, const CloudCaller& caller,
                  cloud::CloudObjectMetadata* metadata = nullptr);
  // The same, the bytes written a chunk at a time to `file` (replacing what it held).
  cloud::CloudObjectMetadata getToFile(const std::string& path, std::int64_t maxBytes, const std::filesystem::path& file,
                                       const CloudCaller& caller);
  cloud::CloudObjectMetadata metadata(const std::string& path, const CloudCaller& caller);
  void remove(const std::string& path, const CloudCaller& caller);

 private:
  // Fills the buffer with the next bytes of a body; 0 at its end. Throws on a failed read.
  using ChunkSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;
  // Hands each chunk read from the object on, in order.
  using ChunkSink = std::function<void(const char* bytes, std::size_t length)>;

  cloud::CloudObjectMetadata putFrom(const std::string& path, const ChunkSource& source, const std::string& contentType,
                                     const std::map<std::string, std::string>& customMetadata, const CloudCaller& caller);
  cloud::CloudObjectMetadata readInto(const std::string& path, std::int64_t maxBytes, const CloudCaller& caller,
                                      const std::function<void(std::int64_t size)>& begin, const ChunkSink& sink);

  pg::PgPool& pool_;
};

}  // namespace quorvane::cloud_server
