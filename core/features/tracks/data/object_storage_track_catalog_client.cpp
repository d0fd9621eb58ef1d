/*
 * Reads the catalogue from object storage in up to two steps, metadata first and content second.
 * When the metadata holds a usable tag equal to the caller's, the content is not downloaded at
 * all. Otherwise the bytes are fetched under a size limit, and a digest of them serves as the tag
 * if the metadata gave none. Storage failures in either step go through the same mapping to a
 * result status.
 */
#include "core/features/tracks/data/object_storage_track_catalog_client.h"

#include <QCryptographicHash>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "core/platform/async/settled.h"

namespace quorvane {

namespace {

// Gives 66 characters: 64 hex digits for the 32-byte digest, inside double quotes as HTTP entity
// tags are written. They are all printable ASCII, so the tag passes usableEntityTag when it is
// sent back.
std::string contentDigestTag(const std::vector<std::uint8_t>& bytes) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
  return "\"" + digest.toHex().toStdString() + "\"";
}

// Expects a non-null exception. Cloud codes without a case of their own count as network errors,
// while an exception that is not a CloudException leaves this function and fails the fetch.
RemoteTrackCatalogResult failureResult(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cloud::CloudException& failure) {
    if (failure.code() == cloud::cloud_code::objectNotFound || failure.code() == cloud::cloud_code::notFound) {
      return {RemoteTrackCatalogStatus::notPublished, {}, std::nullopt, std::nullopt};
    }
    if (failure.code() == cloud::cloud_code::downloadSizeExceeded) {
      return {RemoteTrackCatalogStatus::tooLarge, {}, std::nullopt, std::nullopt};
    }
    return {RemoteTrackCatalogStatus::networkError, {}, std::nullopt, std::nullopt};
  }
}

}  // namespace

QCoro::Task<RemoteTrackCatalogResult> ObjectStorageTrackCatalogClient::fetch(std::optional<std::string> entityTag) {
  const std::string path(kRemoteTrackCatalogPath);
  auto describing = settle(storage_->metadata(path));
  Settled<cloud::CloudObjectMetadata> described = co_await std::move(describing);
  if (described.failed()) co_return failureResult(described.error);
  const cloud::CloudObjectMetadata metadata = std::move(described).get();
  std::optional<std::string> tag;
  // An unusable tag in the metadata counts as missing, which leads to the digest below.
  if (const auto found = metadata.customMetadata.find("etag"); found != metadata.customMetadata.end()) {
    tag = usableEntityTag(found->second);
  }
  if (tag && entityTag && *tag == *entityTag) co_return RemoteTrackCatalogResult{RemoteTrackCatalogStatus::notModified};

  auto reading = settle(storage_->get(path, static_cast<std::int64_t>(kTrackCatalogMaxBytes)));
  Settled<std::vector<std::uint8_t>> read = co_await std::move(reading);
  if (read.failed()) co_return failureResult(read.error);
  const std::vector<std::uint8_t> bytes = std::move(read).get();
  // Hashes the stored bytes, before the UTF-8 decoding below can replace any of them, so the same
  // object yields the same tag on each fetch.
  if (!tag) tag = contentDigestTag(bytes);
  // This can match only for a digest made just above, since a metadata tag was already compared.
  // It saves the caller handling an unchanged body, though not the download.
  if (entityTag && *tag == *entityTag) co_return RemoteTrackCatalogResult{RemoteTrackCatalogStatus::notModified};

  // Decoded as UTF-8 with malformed sequences replaced, as a web download would be.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  RemoteTrackCatalogResult result;
  result.status = RemoteTrackCatalogStatus::success;
  result.body = text.toStdString();
  result.etag = tag;
  co_return result;
}

}  // namespace quorvane
