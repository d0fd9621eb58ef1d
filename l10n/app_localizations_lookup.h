#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "l10n/app_localizations.h"
#include "l10n/locale_tag.h"

namespace quorvane::l10n {

// Raised when a catalogue is asked for a language it does not have. Only code that skips
// isSupportedLocale can meet it: locale resolution always yields a supported locale.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  explicit UnsupportedLocaleError(const LocaleTag& locale);
  const std::string& locale() const { return locale_; }

 private:
  std::string locale_;
};

// A new catalogue of the language class whose code equals the locale's (aliased) language
// code; region and script are ignored and the locale name is the bare code.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleTag& locale);

// The catalogue's loader for a localisation scope: it supports a locale exactly when the
// catalogue has its language, loads at once without reading anything, and never reloads
// because the loader object was replaced; only a new locale loads a new catalogue.
class AppLocalizationsDelegate {
 public:
  bool isSupported(const LocaleTag& locale) const;
  std::shared_ptr<const AppLocalizations> load(const LocaleTag& locale) const;
  bool shouldReload(const AppLocalizationsDelegate& /*old*/) const { return false; }
};

}  // namespace quorvane::l10n
