#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/date_time.h"

namespace quorvane::sync {

// One field as the remote side holds it: the value (which may be none, a null in the cloud) and whether
// the remote side has the field at all. With no cloud document the remote side is `absent()`.
template <typename T>
struct SyncFieldValue {
  std::optional<T> value;
  bool present = false;

  static SyncFieldValue absent() { return {}; }
  static SyncFieldValue of(std::optional<T> value) { return {std::move(value), true}; }
};

// Merges a document of scalar fields: a field edited locally since the last push keeps the local value;
// any other takes the cloud's value whenever the cloud has the field (also when that value is none).
class SyncScalarMerge {
 public:
  explicit SyncScalarMerge(std::set<std::string> editedFields) : edited_(std::move(editedFields)) {}
  template <typename Range>
  static SyncScalarMerge fromFields(const Range& fields) {
    return SyncScalarMerge(std::set<std::string>(fields.begin(), fields.end()));
  }

  bool isDirty(const std::string& field) const { return edited_.contains(field); }

  template <typename T>
  std::optional<T> resolve(const SyncFieldValue<T>& remote, const std::string& field, std::optional<T> local) const {
    if (!isDirty(field) && remote.present) return remote.value;
    return local;
  }

 private:
  std::set<std::string> edited_;
};

// Deep equality of synced content: object key order does not matter, numbers compare by value (1 equals 1.0).
bool syncedJsonEquals(const Json& a, const Json& b);

// The stamp of a local save: `now`, or previous + 1 ms when the clock has not passed the previous stamp,
// so stamps of successive saves grow even when the clock stands still or goes back.
DateTime nextSyncBaseline(DateTime now, std::optional<DateTime> previous);
// The stamp of a merged document about to be pushed: always later than the cloud's at millisecond resolution.
DateTime mergedDocumentStamp(DateTime local, std::optional<DateTime> remote);

// A top-level field's own rule, given (base, local, remote) with none for a side that lacks the field.
using SyncFieldResolver = std::function<Json(const std::optional<Json>& base, const std::optional<Json>& local,
                                             const std::optional<Json>& remote)>;

struct SyncMergeRules {
  std::map<std::string, SyncFieldResolver> fieldResolvers;
  // Array field name → the member that identifies its elements ("id" when not listed).
  std::map<std::string, std::string> listIdKeys;
};

struct SyncJsonMerge {
  Json merged;
  // Paths of values both sides changed in ways that could not be combined; the local side won them.
  std::vector<std::string> conflicts;
};

// The three-way merge of two JSON objects that changed since `base`: field by field, into nested objects
// and into arrays of objects matched by id. Never throws on JSON input (a resolver's error passes on).
SyncJsonMerge mergeSyncedDocuments(const Json& base, const Json& local, const Json& remote,
                                   const SyncMergeRules& rules = {});

// The three-way merge of one item type through its JSON encoding.
template <typename T>
class SyncItemMerge {
 public:
  using Encoder = std::function<Json(const T&)>;
  // None (or a throw) when the document is no valid item.
  using Decoder = std::function<std::optional<T>(const Json&)>;

  SyncItemMerge(std::string logScope, Encoder encode, Decoder decode, SyncMergeRules rules = {})
      : logScope_(std::move(logScope)),
        encode_(std::move(encode)),
        decode_(std::move(decode)),
        rules_(std::move(rules)) {}

  // Merges the item's local and remote versions against the base the mutation log kept.
  T merge(const Json& base, const std::string& id, const T& local, const T& remote) const {
    const Json localJson = encode_(local);
    SyncJsonMerge result = mergeSyncedDocuments(base, localJson, encode_(remote), rules_);
    // Nothing taken from the remote side: the local item goes as it is.
    if (syncedJsonEquals(result.merged, localJson)) return local;
    std::optional<T> decoded;
    try {
      decoded = decode_(result.merged);
    } catch (...) {
      decoded.reset();
    }
    const AppLogger& log = AppLog::of(logScope_);
    if (!decoded) {
      log.warning("Merged item could not be read back; pushing the local copy", {{"itemId", id}});
      return local;
    }
    std::string conflicts;
    for (const auto& path : result.conflicts) conflicts += (conflicts.empty() ? "" : ",") + path;
    log.info("Kept changes from another device in an edited item", {{"itemId", id}, {"conflicts", conflicts}});
    return std::move(*decoded);
  }

  // Moves an edit made against `base` onto the version held now (`remote`).
  T rebase(const T& remote, const T& local, const std::string& id, const T& base) const {
    return merge(encode_(base), id, local, remote);
  }

  const Encoder& encoder() const { return encode_; }

 private:
  std::string logScope_;
  Encoder encode_;
  Decoder decode_;
  SyncMergeRules rules_;
};

// Whether `next` holds other synced content than `previous` (always, when there is no previous item).
template <typename T, typename Encoder>
bool syncedContentChanged(const std::optional<T>& previous, const T& next, const Encoder& encode) {
  if (!previous) return true;
  return !syncedJsonEquals(encode(*previous), encode(next));
}

}  // namespace quorvane::sync
