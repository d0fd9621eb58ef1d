/*
 * Checks two steps of plural handling: finding the category of a whole number in a language, and
 * picking a form from a set that may lack some categories. The categories are tested against
 * hand-picked numbers and then against ICU over a wide range. The selection tests show the order
 * of preference: an exact form for 0, 1 or 2 comes first, then the form of the category, then a
 * fallback.
 */
#include "l10n/plural_rules.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvane::l10n {
namespace {

using C = PluralCategory;

struct CategoryCase {
  AppLanguage language;
  std::int64_t n;
  PluralCategory expected;
};

TEST(PluralRulesTest, CategoriesOfWholeNumbersPerLanguage) {
  // The numbers sit on the borders of the rules. Arabic goes by the last two digits: 103 is few,
  // 111 is many and 102 is other. Polish looks at the last digit but excepts 12 to 14, so 22 is
  // few and 12 is many, while 21 is many because only 1 itself is one. The German -1 shows that
  // the sign is ignored.
  const std::vector<CategoryCase> cases = {
      {AppLanguage::ar, 0, C::zero},     {AppLanguage::ar, 1, C::one},      {AppLanguage::ar, 2, C::two},
      {AppLanguage::ar, 3, C::few},      {AppLanguage::ar, 10, C::few},     {AppLanguage::ar, 103, C::few},
      {AppLanguage::ar, 11, C::many},    {AppLanguage::ar, 99, C::many},    {AppLanguage::ar, 111, C::many},
      {AppLanguage::ar, 100, C::other},  {AppLanguage::ar, 101, C::other},  {AppLanguage::ar, 102, C::other},
      {AppLanguage::pl, 1, C::one},      {AppLanguage::pl, 2, C::few},      {AppLanguage::pl, 4, C::few},
      {AppLanguage::pl, 22, C::few},     {AppLanguage::pl, 104, C::few},    {AppLanguage::pl, 0, C::many},
      {AppLanguage::pl, 5, C::many},     {AppLanguage::pl, 12, C::many},    {AppLanguage::pl, 14, C::many},
      {AppLanguage::pl, 21, C::many},    {AppLanguage::pl, 25, C::many},    {AppLanguage::pl, 112, C::many},
      {AppLanguage::fr, 0, C::one},      {AppLanguage::fr, 1, C::one},      {AppLanguage::fr, 2, C::other},
      {AppLanguage::fr, 1000000, C::many}, {AppLanguage::pt, 0, C::one},    {AppLanguage::pt, 2, C::other},
      {AppLanguage::es, 0, C::other},    {AppLanguage::es, 1, C::one},      {AppLanguage::es, 2000000, C::many},
      {AppLanguage::it, 1000000, C::many}, {AppLanguage::it, 1000001, C::other},
      {AppLanguage::en, 0, C::other},    {AppLanguage::en, 1, C::one},      {AppLanguage::hu, 1, C::one},
      {AppLanguage::ja, 1, C::other},    {AppLanguage::zh, 1, C::other},    {AppLanguage::th, 2, C::other},
      {AppLanguage::id, 1, C::other},    {AppLanguage::de, -1, C::one},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cldrPluralCategory(c.language, c.n), c.expected)
        << languageCode(c.language) << " " << c.n;
  }
}

// Keywords outside the five named ones become other, so "other" itself needs no test. toUTF8String
// appends to its argument, which is why k starts empty.
PluralCategory fromKeyword(const icu::UnicodeString& keyword) {
  std::string k;
  keyword.toUTF8String(k);
  if (k == "zero") return C::zero;
  if (k == "one") return C::one;
  if (k == "two") return C::two;
  if (k == "few") return C::few;
  if (k == "many") return C::many;
  return C::other;
}

// Our rules are written by hand for whole numbers; ICU carries the CLDR data they come from.
TEST(PluralRulesTest, AgreesWithIcuForEveryLanguage) {
  std::vector<std::int64_t> counts;
  // Running past 1000 repeats the cycles of the last two digits with hundreds and thousands in
  // front, where a rule that compared the whole number would go wrong.
  for (std::int64_t n = 0; n <= 1200; ++n) counts.push_back(n);
  // Whole millions are many in French, Spanish, Italian and Portuguese, but 1000001 is not. The
  // values ending in 02, 12 and 103 test the last-digit rules on large numbers.
  for (std::int64_t n : {1000000LL, 1000001LL, 2000000LL, 3000000LL, 10000000LL, 1000002LL, 1000012LL, 1000103LL}) {
    counts.push_back(n);
  }
  for (const AppLanguage language : kAppLanguages) {
    // The status is created anew for each language because ICU functions do nothing when handed
    // one that already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    const std::string code(languageCode(language));
    // forLocale hands over ownership of the rules, so the unique_ptr releases them at the end of
    // each pass.
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(code.c_str()), status));
    ASSERT_TRUE(U_SUCCESS(status)) << code;
    for (const std::int64_t n : counts) {
      // The cast to 32 bits loses nothing: the largest count is 10000000.
      const auto expected = fromKeyword(rules->select(static_cast<std::int32_t>(n)));
      // The first mismatch ends the whole test, so one wrong rule does not print hundreds of
      // lines, but later languages are then not compared.
      ASSERT_EQ(cldrPluralCategory(language, n), expected) << code << " " << n;
    }
  }
}

TEST(PluralSelectionTest, ExactZeroOneTwoFormsWinInEveryLanguage) {
  // The two sets differ only in the zero form, so any change in the result for 0 comes from that
  // form.
  const PluralForms withZero{.zero = "zero", .one = "one", .other = "other"};
  const PluralForms oneOther{.one = "one", .other = "other"};
  // French 0 is in the one category, but a zero form wins.
  EXPECT_EQ(selectPluralForm(AppLanguage::fr, 0, oneOther), "one");
  EXPECT_EQ(selectPluralForm(AppLanguage::fr, 0, withZero), "zero");
  // Japanese has no one category; the exact count 1 still takes the one form.
  EXPECT_EQ(selectPluralForm(AppLanguage::ja, 1, oneOther), "one");
  // With no zero form there is nothing exact to take for 0, and the Japanese category, other,
  // decides.
  EXPECT_EQ(selectPluralForm(AppLanguage::ja, 0, oneOther), "other");
  EXPECT_EQ(selectPluralForm(AppLanguage::ja, 2, oneOther), "other");
  // English with a zero form: 0 zero, 1 one, 2 other.
  EXPECT_EQ(selectPluralForm(AppLanguage::en, 0, withZero), "zero");
  EXPECT_EQ(selectPluralForm(AppLanguage::en, 1, withZero), "one");
  EXPECT_EQ(selectPluralForm(AppLanguage::en, 2, withZero), "other");
  const PluralForms two{.two = "two", .other = "other"};
  // German has no two category, yet the exact count 2 still takes the two form.
  EXPECT_EQ(selectPluralForm(AppLanguage::de, 2, two), "two");
}

TEST(PluralSelectionTest, MissingCategoriesFallBack) {
  const PluralForms polishFull{.one = "one", .few = "few", .many = "many", .other = "other"};
  for (const std::int64_t n : {2, 3, 4, 22, 104}) EXPECT_EQ(selectPluralForm(AppLanguage::pl, n, polishFull), "few") << n;
  // 11 to 14 and 21 are the values most easily mistaken for few or one by their last digit.
  for (const std::int64_t n : {0, 5, 11, 12, 13, 14, 21, 25, 112}) {
    EXPECT_EQ(selectPluralForm(AppLanguage::pl, n, polishFull), "many") << n;
  }
  const PluralForms polishNoMany{.one = "one", .few = "few", .other = "other"};
  // 5 is many in Polish; with that form left out, the choice is other and not the nearby few.
  EXPECT_EQ(selectPluralForm(AppLanguage::pl, 5, polishNoMany), "other");

  const PluralForms arabicAll{.zero = "zero", .one = "one", .two = "two", .few = "few", .many = "many", .other = "other"};
  EXPECT_EQ(selectPluralForm(AppLanguage::ar, 0, arabicAll), "zero");
  EXPECT_EQ(selectPluralForm(AppLanguage::ar, 2, arabicAll), "two");
  for (const std::int64_t n : {3, 10, 103}) EXPECT_EQ(selectPluralForm(AppLanguage::ar, n, arabicAll), "few") << n;
  for (const std::int64_t n : {11, 99, 111}) EXPECT_EQ(selectPluralForm(AppLanguage::ar, n, arabicAll), "many") << n;
  for (const std::int64_t n : {100, 101, 102}) EXPECT_EQ(selectPluralForm(AppLanguage::ar, n, arabicAll), "other") << n;

  const PluralForms arabicOneOther{.one = "one", .other = "other"};
  // 0, 2 and 5 belong to zero, two and few, none of which is given, so each ends at other.
  for (const std::int64_t n : {0, 2, 5}) EXPECT_EQ(selectPluralForm(AppLanguage::ar, n, arabicOneOther), "other") << n;
  // Without a two form, Arabic 2 takes the few form when there is one.
  const PluralForms arabicFew{.one = "one", .few = "few", .other = "other"};
  EXPECT_EQ(selectPluralForm(AppLanguage::ar, 2, arabicFew), "few");

  const PluralForms romance{.one = "one", .other = "other"};
  for (const AppLanguage language : {AppLanguage::es, AppLanguage::it, AppLanguage::fr, AppLanguage::pt}) {
    // One million is many in these four languages, so a set with only one and other must still
    // yield a text.
    EXPECT_EQ(selectPluralForm(language, 1000000, romance), "other") << languageCode(language);
  }
}

}  // namespace
}  // namespace quorvane::l10n
