#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/overlay_layouts/domain/session_video_layout_library.h"
#include "core/platform/time/date_time.h"

namespace quorvane::overlay_layouts {

// The account's cloud copy of the layout library as read: the library (its `updatedAt` the document's stamp
// in whole milliseconds), the stamp at full precision and the tombstones of presets deleted anywhere.
struct CloudVideoLayoutLibrarySnapshot {
  SessionVideoLayoutLibraryPtr library;
  DateTime updatedAt;
  std::map<std::string, DateTime> tombstones;
};

// The one cloud document of an account's layout library, "users/{uid}/videoLayouts/library". The store knows
// the document's shape and nothing of merging.
class VideoLayoutCloudStore {
 public:
  using Ptr = std::shared_ptr<VideoLayoutCloudStore>;
  // Takes the stored snapshot (none when absent or unreadable) and gives the one to write, or none to write
  // nothing. Runs inside a transaction, so it may run more than once: it must have no effect but logging.
  using Update = std::function<std::optional<CloudVideoLayoutLibrarySnapshot>(
      const std::optional<CloudVideoLayoutLibrarySnapshot>&)>;

  virtual ~VideoLayoutCloudStore() = default;

  // None when the document does not exist or cannot be read as a library; store failures reach the caller.
  virtual QCoro::Task<std::optional<CloudVideoLayoutLibrarySnapshot>> loadLibrary(std::string userId) = 0;
  // The snapshot written, or the one read when the update wrote nothing. A stored document of a newer schema
  // is never rewritten: CloudDocumentSchemaNewerException, before the update runs.
  virtual QCoro::Task<std::optional<CloudVideoLayoutLibrarySnapshot>> updateLibrary(Update update,
                                                                                   std::string userId) = 0;
};

class FirestoreVideoLayoutCloudStore final : public VideoLayoutCloudStore {
 public:
  static constexpr std::int64_t kSchemaVersion = 2;

  explicit FirestoreVideoLayoutCloudStore(std::shared_ptr<cloud::CloudDocumentStore> documents)
      : documents_(std::move(documents)) {}
  static Ptr create(std::shared_ptr<cloud::CloudDocumentStore> documents) {
    return std::make_shared<FirestoreVideoLayoutCloudStore>(std::move(documents));
  }

  static std::string documentPath(const std::string& userId);

  QCoro::Task<std::optional<CloudVideoLayoutLibrarySnapshot>> loadLibrary(std::string userId) override;
  QCoro::Task<std::optional<CloudVideoLayoutLibrarySnapshot>> updateLibrary(Update update,
                                                                           std::string userId) override;

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
};

// The document form of a snapshot and back; exposed for the store's tests and benchmarks.
std::optional<CloudVideoLayoutLibrarySnapshot> decodeCloudVideoLayoutLibrary(const cloud::CloudMap* fields);
cloud::CloudMap encodeCloudVideoLayoutLibrary(const CloudVideoLayoutLibrarySnapshot& snapshot);

}  // namespace quorvane::overlay_layouts
