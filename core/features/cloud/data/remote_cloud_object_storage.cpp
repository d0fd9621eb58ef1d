/*
 * Moves objects to and from a cloud server over HTTP. Each operation checks the path, puts it into
 * a route's query and sends it through the one connection the object owns, then turns the reply
 * into metadata or bytes. Uploads and metadata requests find the metadata in the reply's body;
 * downloads find it in a header, because there the body is the object itself. Bad paths and local
 * file errors reach the caller as CloudExceptions of this client.
 */
#include "core/features/cloud/data/remote_cloud_object_storage.h"

#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud {

namespace {

constexpr const char* kClient = kObjectStorageClient;

// Being noreturn, it can end a function that must return a value, as in the catch of
// checkedObjectPath.
[[noreturn]] void fail(const char* code, const std::string& message) { throw CloudException(kClient, code, message); }

// Object paths are checked like document paths before anything is sent.
std::string checkedObjectPath(const std::string& path) {
  try {
    // Returns the parser's text of the path rather than the caller's string, and a parse error is
    // thrown again as invalidArgument under this client's name.
    return CloudPath::parse(path).text();
  } catch (const CloudException& error) {
    fail(cloud_code::invalidArgument, error.message());
  }
}

// The path is percent-encoded because callers append further query parameters, such as maxBytes,
// behind it.
std::string objectRoute(const std::string& path) { return "/v1/objects?path=" + percentEncodedBytes(path); }

CloudObjectMetadata metadataFrom(std::string_view text) {
  auto parsed = parseJsonText(text, kCloudWireMaxDepth);
  if (!parsed) fail(cloud_code::internal, "The cloud server's object metadata is not JSON.");
  return objectMetadataFromWire(*parsed, kClient);
}

}  // namespace

RemoteCloudObjectStorage::RemoteCloudObjectStorage(QUrl baseUrl, RemoteCloudTokenSource idToken, RemoteCloudTrust trust)
    : RemoteCloudObjectStorage(RemoteCloudServers{std::move(baseUrl)}, std::move(idToken), std::move(trust)) {}

RemoteCloudObjectStorage::RemoteCloudObjectStorage(RemoteCloudServers servers, RemoteCloudTokenSource idToken,
                                                   RemoteCloudTrust trust)
    : connection_(std::make_unique<RemoteCloudConnection>(std::move(servers), std::move(idToken), std::move(trust))) {}

RemoteCloudObjectStorage::~RemoteCloudObjectStorage() = default;

// The arguments are taken by value so that they live in the coroutine's frame while it is
// suspended.
QCoro::Task<CloudObjectMetadata> RemoteCloudObjectStorage::put(std::string path, std::vector<std::uint8_t> bytes,
                                                               std::string contentType,
                                                               std::map<std::string, std::string> customMetadata) {
  const auto checked = checkedObjectPath(path);
  // The body holds only the object's bytes, so the custom metadata goes in a header: as compact
  // JSON, percent-encoded because a header value cannot hold line breaks.
  std::vector<std::pair<std::string, std::string>> headers{
      {"Content-Type", contentType},
      {"X-Quorvane-Metadata", percentEncodedBytes(jsonCompactText(customMetadataToWire(customMetadata)))}};
  auto sending = connection_->send(kClient, "PUT", objectRoute(checked), std::move(headers),
                                                std::string(bytes.begin(), bytes.end()));
  const auto reply = co_await std::move(sending);
  co_return metadataFrom(reply.body);
}

QCoro::Task<std::pair<std::string, CloudObjectMetadata>> RemoteCloudObjectStorage::download(std::string path,
                                                                                            std::int64_t maxBytes) {
  const auto checked = checkedObjectPath(path);
  // Zero is a valid limit, which only an empty object passes below.
  if (maxBytes < 0) fail(cloud_code::invalidArgument, "The size limit must not be negative.");
  auto sending = connection_->send(kClient, "GET", objectRoute(checked) + "&maxBytes=" + std::to_string(maxBytes),
                                          {}, {});
  auto reply = co_await std::move(sending);
  const auto* header = reply.header("x-quorvane-object");
  if (header == nullptr) fail(cloud_code::internal, "The cloud server's answer lacks the object's metadata.");
  auto metadata = metadataFrom(percentDecodedBytes(*header));
  // The limit is checked before the announced size. With maxBytes 10, a body of 12 bytes fails as
  // downloadSizeExceeded whatever its metadata says, while 8 bytes announced as 9 fail as
  // unavailable.
  if (static_cast<std::int64_t>(reply.body.size()) > maxBytes) {
    fail(cloud_code::downloadSizeExceeded, "The object is larger than the " + std::to_string(maxBytes) + " bytes allowed.");
  }
  if (static_cast<std::int64_t>(reply.body.size()) != metadata.size) {
    fail(cloud_code::unavailable, "The object arrived cut short.");
  }
  co_return std::make_pair(std::move(reply.body), std::move(metadata));
}

QCoro::Task<std::vector<std::uint8_t>> RemoteCloudObjectStorage::get(std::string path, std::int64_t maxBytes) {
  auto downloading = download(std::move(path), maxBytes);
  auto [bytes, metadata] = co_await std::move(downloading);
  co_return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

QCoro::Task<CloudObjectMetadata> RemoteCloudObjectStorage::writeToFile(std::string path, std::filesystem::path file) {
  // The path is checked before the writer exists, so a bad path touches no local file.
  const auto checked = checkedObjectPath(path);
  // The bytes go to a copy beside the file as they arrive, which replaces the file only once it is whole.
  std::shared_ptr<AtomicFileWriter> copy;
  try {
    // The writer is shared because the receiving callback and the commit job each hold it too.
    copy = std::make_shared<AtomicFileWriter>(file);
  } catch (const std::system_error& error) {
    fail(cloud_code::unavailable, std::string("The local file could not be written: ") + error.what());
  }
  std::optional<RemoteCloudReply> reply;
  try {
    // The limit sent is the largest 64-bit value, so in effect there is none: the bytes are
    // written as they come instead of being gathered in the reply.
    auto receiving = connection_->receive(
        kClient, objectRoute(checked) + "&maxBytes=" + std::to_string(std::numeric_limits<std::int64_t>::max()),
        [copy](std::string_view bytes) { copy->write(bytes); });
    reply = co_await std::move(receiving);
  } catch (const std::system_error& error) {
    fail(cloud_code::unavailable, std::string("The local file could not be written: ") + error.what());
  }
  const auto* header = reply->header("x-quorvane-object");
  if (header == nullptr) fail(cloud_code::internal, "The cloud server's answer lacks the object's metadata.");
  auto metadata = metadataFrom(percentDecodedBytes(*header));
  // Whatever can reject the object comes before the commit, so a missing header, unreadable
  // metadata or a wrong size leaves the existing file in place.
  if (static_cast<std::int64_t>(copy->size()) != metadata.size) fail(cloud_code::unavailable, "The object arrived cut short.");
  try {
    // The commit is handed to the worker pool but still awaited, so its failure is reported and
    // the metadata is returned only after the file was replaced.
    auto committing = WorkerPool::shared().runOrInline([](const std::shared_ptr<AtomicFileWriter>& whole) { whole->commit(); },
                                                       copy);
    co_await std::move(committing);
  } catch (const std::system_error& error) {
    fail(cloud_code::unavailable, std::string("The local file could not be written: ") + error.what());
  }
  co_return metadata;
}

QCoro::Task<CloudObjectMetadata> RemoteCloudObjectStorage::metadata(std::string path) {
  const auto checked = checkedObjectPath(path);
  auto sending = connection_->send(kClient, "GET", "/v1/objects:metadata?path=" + percentEncodedBytes(checked), {}, {});
  const auto reply = co_await std::move(sending);
  co_return metadataFrom(reply.body);
}

QCoro::Task<void> RemoteCloudObjectStorage::remove(std::string path) {
  const auto checked = checkedObjectPath(path);
  auto sending = connection_->send(kClient, "DELETE", objectRoute(checked), {}, {});
  // The reply's content is not read, so a failed removal shows only as an exception from this
  // await.
  co_await std::move(sending);
}

}  // namespace quorvane::cloud
