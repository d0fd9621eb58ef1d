#include "core/features/media_import/data/media_import_defaults_records.h"

#include <stdexcept>

#include "core/features/media_import/data/media_import_defaults_json.h"
#include "core/platform/json/json_text.h"
#include "core/platform/sync/sync_merge.h"

namespace quorvane::media_import {

MediaImportDefaultsRecords::MediaImportDefaultsRecords(PreferencesStore::Ptr preferences, Clock clock)
    : preferences_(std::move(preferences)), clock_(std::move(clock)), mutations_(preferences_, kMutationLogKey) {}

MediaImportDefaults MediaImportDefaultsRecords::readValue() const {
  const auto text = preferences_->getString(kValueKey);
  if (!text) return kBuiltInMediaImportDefaults;
  const auto json = parseJsonText(*text);
  if (!json || !json->is_object()) return kBuiltInMediaImportDefaults;
  return decodeMediaImportDefaults(*json);
}

std::vector<std::string> MediaImportDefaultsRecords::recordSave(const MediaImportDefaults& defaults) {
  const Json before = encodeMediaImportDefaults(readValue());
  const Json after = encodeMediaImportDefaults(defaults);
  if (!preferences_->setString(kValueKey, jsonCompactText(after))) {
    throw std::runtime_error("The platform preference store refused the write.");
  }
  std::vector<std::string> changed;
  for (const auto& [key, value] : after.items()) {
    if (before.at(key) != value) changed.push_back(key);
  }
  if (changed.empty()) return changed;

  const auto log = mutations_.load();
  const auto grown = sync::SyncMutationLog::recordFieldEdits(log, changed);
  if (grown != log) mutations_.save(*grown);
  std::optional<DateTime> previous;
  if (auto stored = preferences_->getInt(kLocalUpdatedAtKey)) previous = DateTime::fromEpochMilliseconds(*stored, true);
  const DateTime stamp = sync::nextSyncBaseline(clock_().toUtc(), previous);
  preferences_->setInt(kLocalUpdatedAtKey, stamp.millisecondsSinceEpoch());
  preferences_->setInt(kLocalRevisionKey, preferences_->getInt(kLocalRevisionKey).value_or(0) + 1);
  return changed;
}

}  // namespace quorvane::media_import
