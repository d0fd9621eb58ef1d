/*
 * Converts the language preference to and from its stored text through one table indexed by the
 * enumeration's value, so both directions agree.
 */
#include "core/features/settings/domain/app_language_preference.h"

#include <array>

namespace quorvane::settings {

namespace {
// Entries follow the enumeration's order: german has value 2 and finds "de" at index 2. A new
// language must take the same position in both lists.
constexpr std::array<std::string_view, 15> kStorageValues = {
    "system", "en", "de", "fr", "es", "it", "pt", "ja", "nl", "zh", "ar", "id", "th", "pl", "hu"};
}  // namespace

std::string_view storageValue(AppLanguagePreference preference) {
  return kStorageValues[static_cast<std::size_t>(preference)];
}

std::optional<std::string_view> languageCode(AppLanguagePreference preference) {
  if (preference == AppLanguagePreference::system) return std::nullopt;
  return storageValue(preference);
}

AppLanguagePreference appLanguagePreferenceFromStorageValue(std::string_view value) {
  for (std::size_t i = 0; i < kStorageValues.size(); ++i) {
    if (kStorageValues[i] == value) return static_cast<AppLanguagePreference>(i);
  }
  return AppLanguagePreference::system;
}

}  // namespace quorvane::settings
