/*
 * Creates the message object for a locale. The locale is first reduced to a catalogue language,
 * which then selects the class to construct; a locale outside the catalogue ends in an exception.
 * The delegate offers the same lookup as a support check and a load, and both rest on
 * appLanguageForLocale, so they agree on what is supported.
 */
#include "l10n/app_localizations_lookup.h"

#include "l10n/app_locale.h"

namespace quorvane::l10n {

// Keeps the locale as text, so the error stays usable after the tag it was made from is gone.
UnsupportedLocaleError::UnsupportedLocaleError(const LocaleTag& locale)
    : std::runtime_error("AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString() +
                         "\". This is likely an issue with the localizations generation tool. Please report "
                         "it with the locale that was asked for and the message tables it was built from."),
      locale_(locale.toString()) {}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleTag& locale) {
  const auto language = appLanguageForLocale(locale);
  if (!language) throw UnsupportedLocaleError(locale);
  // The object is named after the catalogue language, not the request: fr-CA gets "fr". Only one
  // case runs, so the name is moved once.
  std::string name(languageCode(*language));
  switch (*language) {
    case AppLanguage::ar: return std::make_unique<AppLocalizationsAr>(std::move(name));
    case AppLanguage::de: return std::make_unique<AppLocalizationsDe>(std::move(name));
    case AppLanguage::en: return std::make_unique<AppLocalizationsEn>(std::move(name));
    case AppLanguage::es: return std::make_unique<AppLocalizationsEs>(std::move(name));
    case AppLanguage::fr: return std::make_unique<AppLocalizationsFr>(std::move(name));
    case AppLanguage::hu: return std::make_unique<AppLocalizationsHu>(std::move(name));
    case AppLanguage::id: return std::make_unique<AppLocalizationsId>(std::move(name));
    case AppLanguage::it: return std::make_unique<AppLocalizationsIt>(std::move(name));
    case AppLanguage::ja: return std::make_unique<AppLocalizationsJa>(std::move(name));
    case AppLanguage::nl: return std::make_unique<AppLocalizationsNl>(std::move(name));
    case AppLanguage::pl: return std::make_unique<AppLocalizationsPl>(std::move(name));
    case AppLanguage::pt: return std::make_unique<AppLocalizationsPt>(std::move(name));
    case AppLanguage::th: return std::make_unique<AppLocalizationsTh>(std::move(name));
    case AppLanguage::zh: return std::make_unique<AppLocalizationsZh>(std::move(name));
  }
  // Reached only if the value matches no case. Without a default label, compilers can warn when a
  // new enumerator has no case here.
  throw UnsupportedLocaleError(locale);
}

bool AppLocalizationsDelegate::isSupported(const LocaleTag& locale) const { return isSupportedLocale(locale); }

std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(const LocaleTag& locale) const {
  // Each call builds a new object and hands its ownership to the shared pointer; nothing is cached
  // here.
  return lookupAppLocalizations(locale);
}

}  // namespace quorvane::l10n
