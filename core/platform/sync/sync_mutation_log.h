#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/json/json_value.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/time/date_time.h"

namespace quorvane::sync {

// What changed locally in one synced collection since the last successful push: dirty item ids (in the
// order they were first changed), tombstones of deleted items, edited top-level fields, and for each
// dirty item its base (the encoded item before its first local change). An immutable value shared by
// pointer: a record operation with nothing to record gives back the very log it was called on, so an
// owner saves only when the pointer changed. An id is never both dirty and deleted.
class SyncMutationLog {
 public:
  using Ptr = std::shared_ptr<const SyncMutationLog>;

  // The one shared empty log.
  static Ptr empty();

  const std::vector<std::string>& dirty() const { return dirty_; }
  const std::map<std::string, DateTime>& deleted() const { return deleted_; }
  const std::vector<std::string>& fields() const { return fields_; }
  const std::map<std::string, Json>& bases() const { return bases_; }

  bool isDirty(const std::string& id) const;
  // No dirty item, tombstone or field edit; bases alone do not count.
  bool isEmpty() const { return dirty_.empty() && deleted_.empty() && fields_.empty(); }

  // id → the item's base document (an object), or none when it has none to give.
  static Ptr recordUpserts(const Ptr& log, const std::vector<std::pair<std::string, std::optional<Json>>>& upserts);
  static Ptr recordDeletes(const Ptr& log, const std::vector<std::string>& ids, DateTime deletedAt);
  static Ptr recordFieldEdits(const Ptr& log, const std::vector<std::string>& names);

  // {"dirty":[sorted ids],"deleted":{id: epoch ms},"fields":[sorted names],"bases":{id: object}};
  // "fields" and "bases" only when not empty.
  Json toJson() const;
  // Reads what it can: anything that is not an object gives the empty log, and a malformed entry is
  // skipped on its own. Never throws.
  static Ptr fromJson(const Json& value);

 private:
  std::vector<std::string> dirty_;
  std::map<std::string, DateTime> deleted_;
  std::vector<std::string> fields_;
  std::map<std::string, Json> bases_;
};

// Keeps one mutation log as JSON text under one preferences key, so that edits made offline survive a
// restart. Loads are synchronous and answer the same log object while the stored text is unchanged.
class SyncMutationLogStore {
 public:
  SyncMutationLogStore(PreferencesStore::Ptr preferences, std::string key);

  // The stored log; the empty log when nothing usable is stored (the stored text is then left alone).
  SyncMutationLog::Ptr load();
  // Stores the log, or removes the key when the log is empty; false when the store could not persist it.
  bool save(const SyncMutationLog& log);
  bool clear();

  const std::string& key() const { return key_; }

 private:
  PreferencesStore::Ptr preferences_;
  std::string key_;
  std::optional<std::string> cachedText_;
  SyncMutationLog::Ptr cachedLog_;
};

}  // namespace quorvane::sync
