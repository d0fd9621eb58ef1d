#pragma once

// Qt's own texts (the file panels' "Look in" and "File name", standard buttons, edit menus) in the
// application's language, from the catalogues Debian ships in qt6-translations-l10n. The process holds one
// such catalogue at a time.

#include <string_view>

namespace quorvane::desktop {

// Puts Qt's catalogue of `language` (a bare code: "ar", "de", "pt", "zh", …) in place of the one before.
// English, and a language Qt has no catalogue of, leave Qt's built-in English. True when one was installed.
bool applyQtOwnTranslations(std::string_view language);

}  // namespace quorvane::desktop
