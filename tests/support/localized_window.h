#pragma once

#include <QWidget>
#include <memory>

#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::testing {

// A window in the given language ("en", "ar", ...) for a dialog or screen part to open in.
inline std::unique_ptr<QWidget> windowIn(const char* language) {
  auto window = std::make_unique<QWidget>();
  l10n::LocalizationScope::install(window.get(), l10n::lookupAppLocalizations(l10n::LocaleTag::language(language)));
  return window;
}

}  // namespace quorvane::testing
