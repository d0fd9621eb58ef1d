/*
 * Keeps the defaults as JSON text in the preference store, together with the state that syncing
 * needs. A user's save goes through recordSave, which logs the edited fields and advances the
 * stamp and revision; a value that comes from syncing goes through writeValue, which leaves all of
 * that alone. The two paths must stay apart, or a pulled value would be pushed back as a local
 * edit.
 */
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
  // The old value has to be read before the write below replaces it, or no field would ever
  // differ.
  const Json before = encodeMediaImportDefaults(readValue());
  const Json after = encodeMediaImportDefaults(defaults);
  // The value is written even when nothing differs, so saving the built-in defaults on a fresh
  // device still creates the record. A refusal throws before the log, stamp or revision is
  // touched.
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
  // Editing a field that is already logged need not alter the log, and then the write is skipped.
  if (grown != log) mutations_.save(*grown);
  std::optional<DateTime> previous;
  if (auto stored = preferences_->getInt(kLocalUpdatedAtKey)) previous = DateTime::fromEpochMilliseconds(*stored, true);
  // The previous stamp is passed along with the clock's time, so the new baseline is not chosen
  // from the clock alone.
  const DateTime stamp = sync::nextSyncBaseline(clock_().toUtc(), previous);
  preferences_->setInt(kLocalUpdatedAtKey, stamp.millisecondsSinceEpoch());
  // The revision lets a running sync pass notice a save made during its cloud round trip: it
  // compares the number from before with the one after.
  preferences_->setInt(kLocalRevisionKey, preferences_->getInt(kLocalRevisionKey).value_or(0) + 1);
  return changed;
}

void MediaImportDefaultsRecords::writeValue(const MediaImportDefaults& defaults) {
  if (!preferences_->setString(kValueKey, jsonCompactText(encodeMediaImportDefaults(defaults)))) {
    throw std::runtime_error("The platform preference store refused the write.");
  }
}

std::optional<DateTime> MediaImportDefaultsRecords::localStamp() const {
  const auto stored = preferences_->getInt(kLocalUpdatedAtKey);
  if (!stored) return std::nullopt;
  return DateTime::fromEpochMilliseconds(*stored, true);
}

void MediaImportDefaultsRecords::setLocalStamp(const DateTime& stamp) {
  preferences_->setInt(kLocalUpdatedAtKey, stamp.millisecondsSinceEpoch());
}

std::int64_t MediaImportDefaultsRecords::localRevision() const {
  // An absent revision counts as 0, so the first save that changes a field makes it 1.
  return preferences_->getInt(kLocalRevisionKey).value_or(0);
}

std::set<std::string> MediaImportDefaultsRecords::editedFields() const {
  const auto log = mutations_.load();
  return {log->fields().begin(), log->fields().end()};
}

bool MediaImportDefaultsRecords::hasPendingEdits() const { return !mutations_.load()->isEmpty(); }

void MediaImportDefaultsRecords::clearMutations() { mutations_.clear(); }

std::optional<std::string> MediaImportDefaultsRecords::userId() const { return preferences_->getString(kUserIdKey); }

void MediaImportDefaultsRecords::setUserId(const std::string& uid) { preferences_->setString(kUserIdKey, uid); }

void MediaImportDefaultsRecords::removeUserId() { preferences_->remove(kUserIdKey); }

// The user id stays; the caller replaces or removes it afterwards. The revision starts again from
// 0 and can repeat under another account, so it identifies a state only together with the user id.
void MediaImportDefaultsRecords::resetLocalState() {
  preferences_->remove(kValueKey);
  preferences_->remove(kLocalUpdatedAtKey);
  preferences_->remove(kLocalRevisionKey);
  mutations_.clear();
}

}  // namespace quorvane::media_import
