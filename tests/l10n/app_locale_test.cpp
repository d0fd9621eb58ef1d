/*
 * Checks the path from a system locale name to a language the app supports. Names are parsed into
 * tags, outdated language codes are replaced by current ones, and the preferred list is searched
 * in order, with English when nothing matches. A language picked in the settings bypasses that
 * list. The resolved locale carries a language alone, without script or region.
 */
#include "l10n/app_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/app_localizations_lookup.h"
#include "l10n/language_code_aliases.h"

namespace quorvane::l10n {
namespace {

using settings::AppLanguagePreference;

// Keeps the order of the names, which matters because the resolver treats earlier entries as more
// preferred.
std::vector<LocaleTag> tags(std::initializer_list<const char*> names) {
  std::vector<LocaleTag> out;
  for (const char* name : names) out.push_back(LocaleTag::parse(name));
  return out;
}

TEST(LocaleTagTest, ParsesPlatformAndBcp47Names) {
  EXPECT_EQ(LocaleTag::parse("zh_Hant_TW"), (LocaleTag{"zh", "Hant", "TW"}));
  EXPECT_EQ(LocaleTag::parse("zh-Hant-TW"), (LocaleTag{"zh", "Hant", "TW"}));
  // The encoding and the modifier are dropped. A numeric region such as 419 in the next check is
  // kept as the country code.
  EXPECT_EQ(LocaleTag::parse("de_DE.UTF-8@euro"), (LocaleTag{"de", "", "DE"}));
  EXPECT_EQ(LocaleTag::parse("es-419"), (LocaleTag{"es", "", "419"}));
  EXPECT_EQ(LocaleTag::parse("fr"), LocaleTag::language("fr"));
  // Printing joins the parts with underscores, whichever separator was parsed.
  EXPECT_EQ(LocaleTag::parse("pt-BR").toString(), "pt_BR");
  EXPECT_EQ(LocaleTag::parse("zh-Hant-TW").toString(), "zh_Hant_TW");
}

TEST(LanguageCodeAliasesTest, DeprecatedCodesMapToTheirPreferredValues) {
  EXPECT_EQ(canonicalLanguageCode("in"), "id");
  EXPECT_EQ(canonicalLanguageCode("iw"), "he");
  EXPECT_EQ(canonicalLanguageCode("ji"), "yi");
  EXPECT_EQ(canonicalLanguageCode("jw"), "jv");
  EXPECT_EQ(canonicalLanguageCode("mo"), "ro");
  // A code without an alias comes back unchanged.
  EXPECT_EQ(canonicalLanguageCode("fr"), "fr");
  EXPECT_EQ(canonicalLanguageCode("IN"), "IN");  // exact and case-sensitive
  // Guards the table against lost or extra entries, so a change to the table has to update this
  // number too.
  EXPECT_EQ(languageCodeAliasCount(), 78u);
}

TEST(AppLocaleTest, SupportedLocalesAreTheFourteenLanguagesInOrder) {
  std::vector<std::string> codes;
  for (const auto& locale : supportedLocales()) {
    EXPECT_TRUE(locale.scriptCode.empty() && locale.countryCode.empty());
    codes.push_back(locale.languageCode);
  }
  // Comparing vectors makes the order part of the check, not just the set of codes.
  EXPECT_EQ(codes, (std::vector<std::string>{"ar", "de", "en", "es", "fr", "hu", "id", "it", "ja", "nl", "pl",
                                             "pt", "th", "zh"}));
}

struct ResolutionCase {
  std::vector<LocaleTag> preferred;
  std::string expected;
};

TEST(AppLocaleTest, ResolvesThePreferredLocalesInOrder) {
  // Aliases are applied before support is tested: in_ID becomes id and matches, while iw_IL
  // becomes he, which is unsupported, so de_AT decides and gives de. With he_IL alone nothing
  // matches and English is the result.
  const std::vector<ResolutionCase> cases = {
      {tags({"fr_CA", "en_US"}), "fr"},
      {tags({"in_ID"}), "id"},
      {tags({"he_IL", "nl_NL"}), "nl"},
      {tags({"iw_IL", "de_AT"}), "de"},
      {tags({"he_IL"}), "en"},
      {tags({"zh_Hant_TW"}), "zh"},
      {tags({"pt_BR"}), "pt"},
      {tags({"ar_EG", "fr_FR"}), "ar"},
      {{}, "en"},
  };
  for (const auto& c : cases) {
    const LocaleTag resolved = resolveQuorvaneLocales(c.preferred);
    // One case has an empty list, so the failure message must not read its first element.
    EXPECT_EQ(resolved, LocaleTag::language(c.expected)) << (c.preferred.empty() ? "none" : c.preferred[0].toString());
  }
  // Having no list at all gives the same result as an empty one.
  EXPECT_EQ(resolveQuorvaneLocales(std::nullopt), LocaleTag::language("en"));
}

TEST(AppLocaleTest, LanguagePreferenceOverridesTheSystem) {
  // No value here means no override, which leaves the choice to the system's list.
  EXPECT_EQ(appLocaleForLanguagePreference(AppLanguagePreference::system), std::nullopt);
  EXPECT_EQ(appLocaleForLanguagePreference(AppLanguagePreference::german), LocaleTag::language("de"));
  EXPECT_EQ(appLocaleForLanguagePreference(AppLanguagePreference::hungarian), LocaleTag::language("hu"));

  const auto englishSystem = tags({"en_US"});
  EXPECT_EQ(resolveAppLocale(AppLanguagePreference::german, englishSystem), LocaleTag::language("de"));
  EXPECT_EQ(resolveAppLocale(AppLanguagePreference::system, englishSystem), LocaleTag::language("en"));
  EXPECT_EQ(resolveAppLocale(AppLanguagePreference::system, tags({"ja_JP", "en_US"})), LocaleTag::language("ja"));
  EXPECT_EQ(resolveAppLocale(AppLanguagePreference::system, std::nullopt), LocaleTag::language("en"));
}

TEST(AppLocaleTest, EveryPreferenceNamesASupportedLanguage) {
  // Relies on the language values running without gaps from 1 to hungarian, with system outside
  // that range since it has no locale. A language added after hungarian would not be visited until
  // this bound is moved.
  for (int i = 1; i <= static_cast<int>(AppLanguagePreference::hungarian); ++i) {
    const auto preference = static_cast<AppLanguagePreference>(i);
    const auto locale = appLocaleForLanguagePreference(preference);
    ASSERT_TRUE(locale.has_value());
    EXPECT_TRUE(isSupportedLocale(*locale)) << locale->toString();
    // With an English system list, a preference that was ignored would show up as en.
    EXPECT_EQ(resolveAppLocale(preference, tags({"en_US"})), *locale);
  }
}

TEST(AppLocaleTest, SupportIgnoresRegionAndScript) {
  EXPECT_TRUE(isSupportedLocale(LocaleTag::parse("zh_Hans_CN")));
  // The alias step applies here as well, since the supported list holds id and not in.
  EXPECT_TRUE(isSupportedLocale(LocaleTag::parse("in")));
  EXPECT_FALSE(isSupportedLocale(LocaleTag::parse("he_IL")));
  EXPECT_FALSE(isSupportedLocale(LocaleTag::parse("ko_KR")));
  EXPECT_EQ(appLanguageForLocale(LocaleTag::parse("pt_PT")), AppLanguage::pt);
}

TEST(AppLocaleTest, SystemPreferredLocalesAreReadable) {
  // Whatever the machine's settings, the list resolves to a supported locale.
  EXPECT_TRUE(isSupportedLocale(resolveQuorvaneLocales(systemPreferredLocales())));
}

}  // namespace
}  // namespace quorvane::l10n
