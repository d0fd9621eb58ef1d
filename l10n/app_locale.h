#pragma once

#include <optional>
#include <vector>

#include "core/features/settings/domain/app_language_preference.h"
#include "l10n/app_language.h"
#include "l10n/locale_tag.h"

namespace quorvane::l10n {

// The 14 locales of the catalogue, language code only, in AppLanguage order.
const std::vector<LocaleTag>& supportedLocales();

// The catalogue language of a locale: its language code after alias replacement, region and
// script ignored. None for a language the catalogue does not have.
std::optional<AppLanguage> appLanguageForLocale(const LocaleTag& locale);

// True exactly when the catalogue has the locale's language.
bool isSupportedLocale(const LocaleTag& locale);

// Picks the application's locale from the user's preferred locales, in their order: the
// first supported locale whose language matches; English when nothing matches or there is
// no list. The result is a supported locale, never carrying a region or script.
LocaleTag resolveQuorvaneLocales(const std::optional<std::vector<LocaleTag>>& preferred,
                                 const std::vector<LocaleTag>& supported = supportedLocales());

// The locale a language preference asks for; none for `system`.
std::optional<LocaleTag> appLocaleForLanguagePreference(settings::AppLanguagePreference preference);

// The locale the application runs in for a preference: the preference's language, else the
// system's preferred locales resolved as above.
LocaleTag resolveAppLocale(settings::AppLanguagePreference preference,
                           const std::optional<std::vector<LocaleTag>>& systemPreferred);

// The operating system's preferred locales, most preferred first.
std::vector<LocaleTag> systemPreferredLocales();

}  // namespace quorvane::l10n
