/*
 * Keeps a local copy of the defaults for display and lets two paths change it: the repository's
 * change signal and the user's edits. Both go through publish, which stays silent when nothing
 * differs. An edit is published first and saved afterwards, so the screen does not wait for
 * storage.
 */
#include "core/features/media_import/presentation/media_import_defaults_settings_model.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::media_import {

MediaImportDefaultsSettingsModel::MediaImportDefaultsSettingsModel(MediaImportDefaultsRepository& repository,
                                                                   QObject* parent)
    : QObject(parent), repository_(&repository), value_(repository.current()) {
  changes_ = connect(&repository, &MediaImportDefaultsRepository::changed, this,
                     [this](const MediaImportDefaults& value) {
                       if (!disposed_) publish(value);
                     });
}

MediaImportDefaultsSettingsModel::~MediaImportDefaultsSettingsModel() { dispose(); }

void MediaImportDefaultsSettingsModel::dispose() {
  disposed_ = true;
  disconnect(changes_);
}

void MediaImportDefaultsSettingsModel::publish(const MediaImportDefaults& value) {
  // Also drops the echo when the repository reports back a value that update has already shown.
  if (value == value_) return;
  value_ = value;
  emit valueChanged();
}

QCoro::Task<void> MediaImportDefaultsSettingsModel::update(
    std::function<MediaImportDefaults(const MediaImportDefaults&)> change) {
  const MediaImportDefaults next = change(value_);
  if (next == value_) co_return;
  publish(next);
  // The guarded pointer turns null once the repository is destroyed; the edit then stays on screen
  // without being stored.
  QPointer<MediaImportDefaultsRepository> repository = repository_;
  if (!repository) co_return;
  auto saving = settle(repository->save(next));
  // After this wait only the local outcome is read, never a member, so the rest does not depend on
  // the model still existing.
  const auto outcome = co_await std::move(saving);
  if (outcome.failed()) {
    AppLog::of("media_import_defaults_sync")
        .warning("Media import defaults could not be saved", {{"type", db::errorTypeName(outcome.error)}});
  }
}

}  // namespace quorvane::media_import
