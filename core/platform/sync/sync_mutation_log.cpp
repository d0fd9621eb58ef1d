/*
 * Records which items and fields changed locally, which items were deleted and when, and what
 * edited items looked like before, and stores this as JSON text in the preferences. The record
 * functions leave the given log as it is and return a changed copy, or the same pointer when there
 * is nothing to record, so a log can be shared between holders. An id is either dirty or deleted,
 * never both, and a base is held only for a dirty id; recording and reading both keep this. The
 * store parses the text again only when it has changed.
 */
#include "core/platform/sync/sync_mutation_log.h"

#include <algorithm>
#include <utility>

#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::sync {

namespace sync_mutation_log_detail {

// The widest span of instants a stored tombstone may name, in milliseconds either side of the epoch.
constexpr std::int64_t kMaxTombstoneMs = 8'640'000'000'000'000;

const AppLogger& log() { return AppLog::of("sync_mutation_log"); }

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Reads leniently: a missing or non-array member gives an empty list, elements that are not
// strings are skipped, and the first of any duplicates is kept.
std::vector<std::string> readTexts(const Json& object, const char* key) {
  std::vector<std::string> texts;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return texts;
  for (const auto& element : *it) {
    if (const auto* text = jsonText(element); text != nullptr && !contains(texts, *text)) texts.push_back(*text);
  }
  return texts;
}

// Sorting makes the saved text independent of the order in which the changes were recorded.
Json sortedArray(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return Json(std::move(texts));
}

}  // namespace sync_mutation_log_detail

using sync_mutation_log_detail::contains;

SyncMutationLog::Ptr SyncMutationLog::empty() {
  static const Ptr kEmpty = std::make_shared<const SyncMutationLog>();
  return kEmpty;
}

bool SyncMutationLog::isDirty(const std::string& id) const { return contains(dirty_, id); }

SyncMutationLog::Ptr SyncMutationLog::recordUpserts(
    const Ptr& log, const std::vector<std::pair<std::string, std::optional<Json>>>& upserts) {
  if (upserts.empty()) return log;
  auto next = std::make_shared<SyncMutationLog>(*log);
  for (const auto& [id, base] : upserts) {
    // Asked of the original log, since the copy already holds the id by the time the base is
    // considered.
    const bool wasDirty = log->isDirty(id);
    if (!contains(next->dirty_, id)) next->dirty_.push_back(id);
    next->deleted_.erase(id);
    // An item dirty already keeps the base from before its first change.
    if (!wasDirty && base && base->is_object() && !next->bases_.contains(id)) next->bases_.emplace(id, *base);
  }
  return next;
}

SyncMutationLog::Ptr SyncMutationLog::recordDeletes(const Ptr& log, const std::vector<std::string>& ids,
                                                    DateTime deletedAt) {
  if (ids.empty()) return log;
  auto next = std::make_shared<SyncMutationLog>(*log);
  const DateTime at = deletedAt.toUtc();
  for (const auto& id : ids) {
    // The edit and its base go with the item; if it is saved again later, recordUpserts drops the
    // tombstone and may take a new base.
    std::erase(next->dirty_, id);
    next->deleted_.insert_or_assign(id, at);
    next->bases_.erase(id);
  }
  return next;
}

SyncMutationLog::Ptr SyncMutationLog::recordFieldEdits(const Ptr& log, const std::vector<std::string>& names) {
  std::shared_ptr<SyncMutationLog> next;
  for (const auto& name : names) {
    // Looks in the copy once there is one, so a name repeated within the call is added once. The
    // copy is made at the first new name, and without one the caller gets its own log back.
    if (contains(next ? next->fields_ : log->fields_, name)) continue;
    if (!next) next = std::make_shared<SyncMutationLog>(*log);
    next->fields_.push_back(name);
  }
  if (!next) return log;
  return next;
}

Json SyncMutationLog::toJson() const {
  using sync_mutation_log_detail::sortedArray;
  Json json = Json::object();
  json["dirty"] = sortedArray(dirty_);
  Json deleted = Json::object();
  for (const auto& [id, at] : deleted_) deleted[id] = at.millisecondsSinceEpoch();
  json["deleted"] = std::move(deleted);
  // Fields and bases are written only when there are some, while the other two members are always
  // there: one dirty item a gives {"deleted":{},"dirty":["a"]}, whatever the member order.
  if (!fields_.empty()) json["fields"] = sortedArray(fields_);
  if (!bases_.empty()) {
    Json bases = Json::object();
    for (const auto& [id, base] : bases_) bases[id] = base;
    json["bases"] = std::move(bases);
  }
  return json;
}

SyncMutationLog::Ptr SyncMutationLog::fromJson(const Json& value) {
  using namespace sync_mutation_log_detail;
  if (!value.is_object()) return empty();
  auto next = std::make_shared<SyncMutationLog>();
  // The dirty list has to be read first, because tombstones and bases are both checked against it
  // below.
  next->dirty_ = readTexts(value, "dirty");
  next->fields_ = readTexts(value, "fields");
  if (auto it = value.find("deleted"); it != value.end() && it->is_object()) {
    for (const auto& [id, at] : it->items()) {
      const auto ms = jsonInteger(at);
      // An id stored as both dirty and deleted is read as dirty, so the edit wins over the
      // tombstone.
      if (!ms || next->isDirty(id)) continue;
      // Both limits are compared directly; negating the lowest 64-bit value to get its magnitude
      // would overflow.
      if (*ms > kMaxTombstoneMs || *ms < -kMaxTombstoneMs) {
        // Failing the whole read here would fail every later push until the preferences were
        // edited by hand; one lost tombstone costs far less.
        log().warning("Skipped a tombstone whose time is out of range", {{"key", id}});
        continue;
      }
      next->deleted_.insert_or_assign(id, DateTime::fromEpochMilliseconds(*ms, true));
    }
  }
  if (auto it = value.find("bases"); it != value.end() && it->is_object()) {
    for (const auto& [id, base] : it->items()) {
      // A base without a dirty item has no edit to merge, so it is dropped.
      if (base.is_object() && next->isDirty(id)) next->bases_.insert_or_assign(id, base);
    }
  }
  return next;
}

SyncMutationLogStore::SyncMutationLogStore(PreferencesStore::Ptr preferences, std::string key)
    : preferences_(std::move(preferences)), key_(std::move(key)) {}

SyncMutationLog::Ptr SyncMutationLogStore::load() {
  const auto text = preferences_->getString(key_);
  if (!text || text->empty()) return SyncMutationLog::empty();
  // Comparing the whole text means a change to the stored value by any writer is noticed, with no
  // need for save or clear to reset the cache.
  if (cachedLog_ && cachedText_ == *text) return cachedLog_;
  const auto parsed = parseJsonText(*text);
  if (!parsed) {
    // The text itself stays out of the log: it holds the user's item ids and documents.
    sync_mutation_log_detail::log().warning("Stored sync mutation log is not JSON; reading it as empty",
                                            {{"key", key_}, {"length", static_cast<std::int64_t>(text->size())}});
    return SyncMutationLog::empty();
  }
  cachedLog_ = SyncMutationLog::fromJson(*parsed);
  cachedText_ = *text;
  return cachedLog_;
}

bool SyncMutationLogStore::save(const SyncMutationLog& log) {
  // An empty log is stored as no key at all, which load reads back as the empty log.
  if (log.isEmpty()) return preferences_->remove(key_);
  return preferences_->setString(key_, jsonCompactText(log.toJson()));
}

bool SyncMutationLogStore::clear() { return preferences_->remove(key_); }

}  // namespace quorvane::sync
