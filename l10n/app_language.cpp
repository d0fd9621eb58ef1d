/*
 * Maps catalogue languages to their codes and back through one table, whose order must match both
 * the enum values and kAppLanguages because an index is shared between them.
 */
#include "l10n/app_language.h"

namespace quorvane::l10n {

namespace {
constexpr std::array<std::string_view, kAppLanguageCount> kCodes = {
    "ar", "de", "en", "es", "fr", "hu", "id", "it", "ja", "nl", "pl", "pt", "th", "zh"};
}  // namespace

std::string_view languageCode(AppLanguage language) {
  return kCodes[static_cast<std::size_t>(language)];
}

std::optional<AppLanguage> appLanguageForCode(std::string_view code) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    // "fr" is found at index 4, where kAppLanguages holds fr.
    if (kCodes[i] == code) return kAppLanguages[i];
  }
  return std::nullopt;
}

bool isRightToLeft(AppLanguage language) { return language == AppLanguage::ar; }

}  // namespace quorvane::l10n
