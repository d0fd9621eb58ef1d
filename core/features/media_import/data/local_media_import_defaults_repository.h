#pragma once

#include "core/features/media_import/data/media_import_defaults_records.h"
#include "core/features/media_import/data/media_import_defaults_repository.h"

namespace quorvane::media_import {

// The defaults of this device only, in the preference records that the syncing repository shares, so a
// change made on a launch without the account is pushed on a later launch that has it.
class LocalMediaImportDefaultsRepository final : public MediaImportDefaultsRepository {
  Q_OBJECT

 public:
  explicit LocalMediaImportDefaultsRepository(PreferencesStore::Ptr preferences,
                                              MediaImportDefaultsRecords::Clock clock = &DateTime::nowUtc,
                                              QObject* parent = nullptr);

  MediaImportDefaults current() override;
  QCoro::Task<void> save(MediaImportDefaults defaults) override;

 private:
  MediaImportDefaultsRecords records_;
};

}  // namespace quorvane::media_import
