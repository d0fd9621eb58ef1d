#include "core/features/settings/data/shared_preferences_settings_repository.h"

#include <string>

namespace quorvane::settings {

AppLanguagePreference SharedPreferencesSettingsRepository::loadLanguagePreference() const {
  return appLanguagePreferenceFromStorageValue(preferences_->getString(kLanguagePreferenceKey).value_or(""));
}

bool SharedPreferencesSettingsRepository::saveLanguagePreference(AppLanguagePreference preference) {
  return preferences_->setString(kLanguagePreferenceKey, std::string(storageValue(preference)));
}

}  // namespace quorvane::settings
