#pragma once
// Publishing a track catalogue where the application's refresh reads it: the backend's job in the full system,
// done here by the member tools of the embedded backend.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/features/cloud/data/cloud_object_storage.h"

namespace quorvane {

// A catalogue that must not be published; the message names the field.
class TrackCatalogPublicationError : public std::runtime_error {
 public:
  explicit TrackCatalogPublicationError(const std::string& message) : std::runtime_error(message) {}
};

// Checks the text as the refresh will check the download, and more: at least one venue must read, and the
// version must be above the built-in catalogue's, else no application would ever use it. Gives the version.
std::int64_t checkTrackCatalogForPublication(std::string_view text);

// Checks the text, then stores it as the published catalogue object (kRemoteTrackCatalogPath).
QCoro::Task<cloud::CloudObjectMetadata> publishTrackCatalog(std::shared_ptr<cloud::CloudObjectStorage> storage,
                                                            std::string text);

}  // namespace quorvane
