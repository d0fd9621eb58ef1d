#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "l10n/app_language.h"

namespace quorvane::l10n {

// CLDR cardinal plural categories, in the order the message tables store their forms.
enum class PluralCategory : unsigned char { zero, one, two, few, many, other };

// The CLDR cardinal category of a whole number in a catalogue language. Negative counts
// take the category of their absolute value, as the CLDR rules do.
PluralCategory cldrPluralCategory(AppLanguage language, std::int64_t n);

// The forms one plural message gives in one language; `other` is always there.
struct PluralForms {
  std::optional<std::string_view> zero = std::nullopt;
  std::optional<std::string_view> one = std::nullopt;
  std::optional<std::string_view> two = std::nullopt;
  std::optional<std::string_view> few = std::nullopt;
  std::optional<std::string_view> many = std::nullopt;
  std::string_view other = {};
};

// Which of the given categories a count selects: exact 0, 1 and 2 take their own form where
// the message has one (in every language); otherwise the language's category decides, and a
// category without a form falls back (two to few, then everything to other).
PluralCategory selectPluralCategory(AppLanguage language, std::int64_t n, unsigned presentMask);

// The chosen form's text; `presentMask` bits follow PluralCategory.
std::string_view selectPluralForm(AppLanguage language, std::int64_t n, const PluralForms& forms);

inline constexpr unsigned pluralBit(PluralCategory category) {
  return 1u << static_cast<unsigned>(category);
}

}  // namespace quorvane::l10n
