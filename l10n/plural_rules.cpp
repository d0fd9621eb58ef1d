/*
 * Maps a whole count to a plural category and on to the text a message supplies for it.
 * selectPluralForm records the forms present as a bit mask, selectPluralCategory tries exact
 * counts against that mask and asks cldrPluralCategory for the rest, and the final switch reads
 * the matching optional. Nothing is stored between calls.
 */
#include "l10n/plural_rules.h"

namespace quorvane::l10n {

namespace {

bool isNonZeroMillionMultiple(std::uint64_t n) { return n != 0 && n % 1000000 == 0; }

}  // namespace

// The magnitude is taken in unsigned arithmetic, since negating the smallest int64 as a signed
// value would overflow.
PluralCategory cldrPluralCategory(AppLanguage language, std::int64_t value) {
  // Whole numbers only, so the CLDR operands v, w, f and t are 0 and i equals n.
  const std::uint64_t n = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::uint64_t mod10 = n % 10;
  const std::uint64_t mod100 = n % 100;
  switch (language) {
    case AppLanguage::ar:
      if (n == 0) return PluralCategory::zero;
      if (n == 1) return PluralCategory::one;
      if (n == 2) return PluralCategory::two;
      // From here the last two digits decide: 103 is few and 111 is many, while 100 to 102 end up
      // as other.
      if (mod100 >= 3 && mod100 <= 10) return PluralCategory::few;
      if (mod100 >= 11 && mod100 <= 99) return PluralCategory::many;
      return PluralCategory::other;
    case AppLanguage::de:
    case AppLanguage::en:
    case AppLanguage::hu:
    case AppLanguage::nl:
      return n == 1 ? PluralCategory::one : PluralCategory::other;
    case AppLanguage::es:
    case AppLanguage::it:
      if (n == 1) return PluralCategory::one;
      return isNonZeroMillionMultiple(n) ? PluralCategory::many : PluralCategory::other;
    case AppLanguage::fr:
    case AppLanguage::pt:
      if (n <= 1) return PluralCategory::one;
      return isNonZeroMillionMultiple(n) ? PluralCategory::many : PluralCategory::other;
    case AppLanguage::pl:
      if (n == 1) return PluralCategory::one;
      // 22 is few but 12 is many, because the mod100 test takes 12 to 14 out.
      if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14)) return PluralCategory::few;
      return PluralCategory::many;
    case AppLanguage::id:
    case AppLanguage::ja:
    case AppLanguage::th:
    case AppLanguage::zh:
      return PluralCategory::other;
  }
  return PluralCategory::other;
}

PluralCategory selectPluralCategory(AppLanguage language, std::int64_t n, unsigned presentMask) {
  const auto has = [presentMask](PluralCategory c) { return (presentMask & pluralBit(c)) != 0; };
  // These tests use the signed count, so -1 passes them by and gets its category from the language
  // rule.
  if (n == 0 && has(PluralCategory::zero)) return PluralCategory::zero;
  if (n == 1 && has(PluralCategory::one)) return PluralCategory::one;
  if (n == 2 && has(PluralCategory::two)) return PluralCategory::two;
  const PluralCategory category = cldrPluralCategory(language, n);
  if (has(category)) return category;
  if (category == PluralCategory::two && has(PluralCategory::few)) return PluralCategory::few;
  return PluralCategory::other;
}

std::string_view selectPluralForm(AppLanguage language, std::int64_t n, const PluralForms& forms) {
  unsigned mask = pluralBit(PluralCategory::other);
  if (forms.zero) mask |= pluralBit(PluralCategory::zero);
  if (forms.one) mask |= pluralBit(PluralCategory::one);
  if (forms.two) mask |= pluralBit(PluralCategory::two);
  if (forms.few) mask |= pluralBit(PluralCategory::few);
  if (forms.many) mask |= pluralBit(PluralCategory::many);
  // A category besides `other` comes back only when its bit is set, and that bit is set only when
  // the optional holds a value; the dereferences below rest on this.
  switch (selectPluralCategory(language, n, mask)) {
    case PluralCategory::zero: return *forms.zero;
    case PluralCategory::one: return *forms.one;
    case PluralCategory::two: return *forms.two;
    case PluralCategory::few: return *forms.few;
    case PluralCategory::many: return *forms.many;
    case PluralCategory::other: break;
  }
  return forms.other;
}

}  // namespace quorvane::l10n
