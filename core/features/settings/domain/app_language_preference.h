#pragma once

#include <optional>
#include <string_view>

namespace quorvane::settings {

// The language the user chose in the settings, or the system's. The storage value is read by
// the host program too, so it is the plain language code (or "system").
enum class AppLanguagePreference {
  system,
  english,
  german,
  french,
  spanish,
  italian,
  portuguese,
  japanese,
  dutch,
  chinese,
  arabic,
  indonesian,
  thai,
  polish,
  hungarian,
};

// "system", or the preference's two-letter language code.
std::string_view storageValue(AppLanguagePreference preference);

// The language code; none for `system`.
std::optional<std::string_view> languageCode(AppLanguagePreference preference);

// The preference whose storage value equals `value`; `system` for anything else.
AppLanguagePreference appLanguagePreferenceFromStorageValue(std::string_view value);

}  // namespace quorvane::settings
