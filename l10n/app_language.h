#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::l10n {

// The languages the message catalogue is written in. The order is the order of the
// supported locales and of the generated tables; the table generator keeps the same list.
enum class AppLanguage : unsigned char { ar, de, en, es, fr, hu, id, it, ja, nl, pl, pt, th, zh };

inline constexpr std::size_t kAppLanguageCount = 14;

inline constexpr std::array<AppLanguage, kAppLanguageCount> kAppLanguages = {
    AppLanguage::ar, AppLanguage::de, AppLanguage::en, AppLanguage::es, AppLanguage::fr,
    AppLanguage::hu, AppLanguage::id, AppLanguage::it, AppLanguage::ja, AppLanguage::nl,
    AppLanguage::pl, AppLanguage::pt, AppLanguage::th, AppLanguage::zh};

// The two-letter code ("ar", "de", …), which is also the locale name of its catalogue.
std::string_view languageCode(AppLanguage language);

// The language whose code equals `code` exactly (lower case, no region), if any.
std::optional<AppLanguage> appLanguageForCode(std::string_view code);

// Arabic is the one right-to-left language of the catalogue.
bool isRightToLeft(AppLanguage language);

}  // namespace quorvane::l10n
