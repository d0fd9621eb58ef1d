#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/domain/cloud_value.h"
#include "core/features/media_import/domain/media_import_defaults.h"
#include "core/platform/time/date_time.h"

namespace quorvane::media_import {

// One state of the account's cloud copy of the defaults.
struct CloudMediaImportDefaultsSnapshot {
  MediaImportDefaults defaults;
  DateTime updatedAt;  // UTC

  bool operator==(const CloudMediaImportDefaultsSnapshot&) const = default;
};

// The account's document users/{uid}/settings/mediaImport.
class MediaImportDefaultsCloudStore {
 public:
  using Ptr = std::shared_ptr<MediaImportDefaultsCloudStore>;
  // Takes the stored snapshot (none when absent or unreadable) and gives the one to write, or none to write
  // nothing. It runs inside a transaction that the store may run again, so it must be pure.
  using Mutate = std::function<std::optional<CloudMediaImportDefaultsSnapshot>(
      const std::optional<CloudMediaImportDefaultsSnapshot>&)>;

  virtual ~MediaImportDefaultsCloudStore() = default;
  // No schema check: a newer document is still read for the fields this build knows.
  virtual QCoro::Task<std::optional<CloudMediaImportDefaultsSnapshot>> load(std::string uid) = 0;
  // The snapshot that stands afterwards. A stored document of a newer schema is never rewritten
  // (CloudDocumentSchemaNewerException); fields this build does not know survive every write.
  virtual QCoro::Task<std::optional<CloudMediaImportDefaultsSnapshot>> update(std::string uid, Mutate mutate) = 0;
};

class FirestoreMediaImportDefaultsCloudStore final : public MediaImportDefaultsCloudStore {
 public:
  static constexpr std::int64_t kSchemaVersion = 1;

  explicit FirestoreMediaImportDefaultsCloudStore(std::shared_ptr<cloud::CloudDocumentStore> documents)
      : documents_(std::move(documents)) {}

  static std::string documentPath(const std::string& uid);

  QCoro::Task<std::optional<CloudMediaImportDefaultsSnapshot>> load(std::string uid) override;
  QCoro::Task<std::optional<CloudMediaImportDefaultsSnapshot>> update(std::string uid, Mutate mutate) override;

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
};

// The document codec: "schemaVersion" 1, "updatedAt" as a timestamp, then the five fields; none when the
// data is absent or its "updatedAt" unreadable.
cloud::CloudMap encodeCloudMediaImportDefaults(const CloudMediaImportDefaultsSnapshot& snapshot);
std::optional<CloudMediaImportDefaultsSnapshot> decodeCloudMediaImportDefaults(const cloud::CloudMap* data);

}  // namespace quorvane::media_import
