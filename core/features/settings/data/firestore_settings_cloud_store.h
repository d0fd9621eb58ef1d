#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/settings/domain/settings_snapshot.h"

namespace quorvane::settings {

// Reads the account's settings document, users/{uid}/settings/app, which the phone writes. This
// system only reads it: one get, no listener.
class FirestoreSettingsCloudStore {
 public:
  using Ptr = std::shared_ptr<FirestoreSettingsCloudStore>;

  explicit FirestoreSettingsCloudStore(std::shared_ptr<cloud::CloudDocumentStore> documents)
      : documents_(std::move(documents)) {}

  // The account id is checked as one path segment (invalid-argument otherwise), so an id can never
  // point the read at another account's documents.
  static std::string documentPath(const std::string& uid);

  // The decoded document; none when it is missing or has no readable "updatedAt". Failures of the
  // read (a CloudException) reach the caller.
  QCoro::Task<std::optional<CloudSettingsSnapshot>> loadSettings(std::string uid);

  // The decoding on its own. Values of the wrong type count as absent; "cars" elements that are not
  // readable cars are left out, in order.
  static std::optional<CloudSettingsSnapshot> decodeSnapshot(const cloud::DocumentSnapshot& document);

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
};

}  // namespace quorvane::settings
