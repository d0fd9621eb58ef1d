#pragma once

#include <string>
#include <string_view>

namespace quorvane::l10n {

// A locale as the application compares it: a language code with an optional script and
// region ("zh", "Hant", "TW"). Parsing accepts "zh_Hant_TW" and "zh-Hant-TW".
struct LocaleTag {
  std::string languageCode;
  std::string scriptCode;
  std::string countryCode;

  static LocaleTag parse(std::string_view text);
  static LocaleTag language(std::string_view code) { return LocaleTag{std::string(code), {}, {}}; }

  // The subtags joined by underscores: "fr_CA", "zh_Hant_TW", "en".
  std::string toString() const;

  friend bool operator==(const LocaleTag&, const LocaleTag&) = default;
};

}  // namespace quorvane::l10n
