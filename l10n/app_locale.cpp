/*
 * Decides which catalogue locale the application runs in. An explicit language preference is
 * turned into a one-entry list, otherwise the system's list is used, and both go through the same
 * resolver, which falls back to English. Language codes are compared after alias replacement.
 */
#include "l10n/app_locale.h"

#include <QLocale>
#include <QStringList>

#include "l10n/language_code_aliases.h"

namespace quorvane::l10n {

const std::vector<LocaleTag>& supportedLocales() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<LocaleTag> locales = [] {
    std::vector<LocaleTag> out;
    for (const AppLanguage language : kAppLanguages) out.push_back(LocaleTag::language(languageCode(language)));
    return out;
  }();
  return locales;
}

std::optional<AppLanguage> appLanguageForLocale(const LocaleTag& locale) {
  return appLanguageForCode(canonicalLanguageCode(locale.languageCode));
}

bool isSupportedLocale(const LocaleTag& locale) { return appLanguageForLocale(locale).has_value(); }

LocaleTag resolveQuorvaneLocales(const std::optional<std::vector<LocaleTag>>& preferred,
                                 const std::vector<LocaleTag>& supported) {
  const LocaleTag english = LocaleTag::language("en");
  if (!preferred) return english;
  // The user's order is the outer loop, so it outranks the order of the supported list: fr-CA
  // before de gives fr, although de comes first in the catalogue. Returning the candidate rather
  // than the wanted tag drops the region.
  for (const LocaleTag& wanted : *preferred) {
    const std::string_view wantedCode = canonicalLanguageCode(wanted.languageCode);
    for (const LocaleTag& candidate : supported) {
      if (canonicalLanguageCode(candidate.languageCode) == wantedCode) return candidate;
    }
  }
  return english;
}

std::optional<LocaleTag> appLocaleForLanguagePreference(settings::AppLanguagePreference preference) {
  const auto code = settings::languageCode(preference);
  if (!code) return std::nullopt;
  return LocaleTag::language(*code);
}

LocaleTag resolveAppLocale(settings::AppLanguagePreference preference,
                           const std::optional<std::vector<LocaleTag>>& systemPreferred) {
  if (auto chosen = appLocaleForLanguagePreference(preference)) {
    // Even an explicit choice is resolved, so its code is matched against the catalogue too.
    return resolveQuorvaneLocales(std::vector<LocaleTag>{*chosen});
  }
  return resolveQuorvaneLocales(systemPreferred);
}

std::vector<LocaleTag> systemPreferredLocales() {
  std::vector<LocaleTag> out;
  const QStringList languages = QLocale::system().uiLanguages();
  for (const QString& name : languages) out.push_back(LocaleTag::parse(name.toStdString()));
  return out;
}

}  // namespace quorvane::l10n
