#pragma once

#include <set>
#include <optional>

#include <functional>
#include <string>
#include <vector>

#include "core/features/media_import/domain/media_import_defaults.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/sync/sync_mutation_log.h"
#include "core/platform/time/date_time.h"

namespace quorvane::media_import {

// The preference records of the media-import defaults, shared by the local and the syncing repository:
// the value, the local stamp and revision, and the mutation log of edited fields that a later push reads.
class MediaImportDefaultsRecords {
 public:
  static constexpr const char* kValueKey = "mediaImportDefaults.value";
  static constexpr const char* kUserIdKey = "mediaImportDefaults.sync.userId";
  static constexpr const char* kLocalUpdatedAtKey = "mediaImportDefaults.sync.localUpdatedAt";
  static constexpr const char* kLocalRevisionKey = "mediaImportDefaults.sync.localRevision";
  static constexpr const char* kMutationLogKey = "mediaImportDefaults.sync.mutationLog";

  using Clock = std::function<DateTime()>;

  explicit MediaImportDefaultsRecords(PreferencesStore::Ptr preferences, Clock clock = &DateTime::nowUtc);

  // The stored value; the built-in defaults for an absent record, text that is not JSON or JSON that is not
  // an object. Never fails.
  MediaImportDefaults readValue() const;

  // Writes the new value (always), and when a field changed, records the changed names in the mutation
  // log and moves the local stamp and revision on. Gives the changed field names in their stored order.
  // Throws std::runtime_error when the store refuses the value.
  std::vector<std::string> recordSave(const MediaImportDefaults& defaults);

  // The sync state beside the value, for the syncing repository.
  void writeValue(const MediaImportDefaults& defaults);
  std::optional<DateTime> localStamp() const;
  // Stored in whole milliseconds (rounded down).
  void setLocalStamp(const DateTime& stamp);
  std::int64_t localRevision() const;
  std::set<std::string> editedFields() const;
  bool hasPendingEdits() const;
  void clearMutations();
  std::optional<std::string> userId() const;
  void setUserId(const std::string& uid);
  void removeUserId();
  // Removes the value, the stamp, the revision and the mutation log.
  void resetLocalState();

 private:
  PreferencesStore::Ptr preferences_;
  Clock clock_;
  mutable sync::SyncMutationLogStore mutations_;
};

}  // namespace quorvane::media_import
