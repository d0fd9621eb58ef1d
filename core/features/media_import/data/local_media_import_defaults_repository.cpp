/*
 * Serves the defaults straight from the preference records, with no account involved. A save goes
 * through the records first, which also log the edited fields, and listeners hear of it only when
 * a field really changed.
 */
#include "core/features/media_import/data/local_media_import_defaults_repository.h"

#include "core/platform/logging/app_log.h"

namespace quorvane::media_import {

LocalMediaImportDefaultsRepository::LocalMediaImportDefaultsRepository(PreferencesStore::Ptr preferences,
                                                                       MediaImportDefaultsRecords::Clock clock,
                                                                       QObject* parent)
    : MediaImportDefaultsRepository(parent), records_(std::move(preferences), std::move(clock)) {}

MediaImportDefaults LocalMediaImportDefaultsRepository::current() { return records_.readValue(); }

QCoro::Task<void> LocalMediaImportDefaultsRepository::save(MediaImportDefaults defaults) {
  // A refused write throws here, so no listener is told of a value that was not stored.
  const auto changed = records_.recordSave(defaults);
  if (changed.empty()) co_return;
  // The local list hides the signal of the same name, hence the explicit this.
  emit this->changed(defaults);
  std::string fields;
  for (const auto& name : changed) fields += (fields.empty() ? "" : ",") + name;
  AppLog::of("media_import_defaults_sync")
      .info("Media import defaults saved on this device only; they sync on a launch that can reach the account",
            {{"fields", fields}});
}

}  // namespace quorvane::media_import
