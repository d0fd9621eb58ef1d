#pragma once

#include <memory>

#include "core/features/settings/domain/app_language_preference.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::settings {

// The user's settings kept in the preferences store. For now it serves the
// language preference, which start-up reads before anything is shown.
class SharedPreferencesSettingsRepository {
 public:
  static constexpr const char* kLanguagePreferenceKey = "settings.languagePreference";

  explicit SharedPreferencesSettingsRepository(std::shared_ptr<PreferencesStore> preferences)
      : preferences_(std::move(preferences)) {}

  // The stored preference; `system` when unset or unknown.
  AppLanguagePreference loadLanguagePreference() const;
  // Stores the preference's storage value; false when the store refused the write.
  bool saveLanguagePreference(AppLanguagePreference preference);

 private:
  std::shared_ptr<PreferencesStore> preferences_;
};

}  // namespace quorvane::settings
