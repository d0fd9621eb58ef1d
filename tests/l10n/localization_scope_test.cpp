#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <stdexcept>

#include "l10n/app_localizations_lookup.h"

namespace quorvane::l10n {
namespace {

std::shared_ptr<const AppLocalizations> catalogue(const char* locale) {
  return lookupAppLocalizations(LocaleTag::parse(locale));
}

TEST(LocalizationScopeTest, ScreensFindTheNearestScopeAbove) {
  QWidget root;
  auto* page = new QWidget(&root);
  auto* button = new QWidget(page);
  LocalizationScope::install(&root, catalogue("de"));
  EXPECT_EQ(l10n(button).cancel(), "Abbrechen");

  // A nested scope (a page shown in another language) wins below it.
  LocalizationScope::install(page, catalogue("fr"));
  EXPECT_EQ(l10n(button).cancel(), "Annuler");
  EXPECT_EQ(l10n(&root).cancel(), "Abbrechen");
}

TEST(LocalizationScopeTest, AContextWithoutScopeIsAProgrammingError) {
  QObject orphan;
  EXPECT_EQ(appLocalizationsOf(&orphan), nullptr);
  EXPECT_THROW(l10n(&orphan), std::logic_error);
}

TEST(LocalizationScopeTest, ChangingTheLanguageTakesEffectAndNotifies) {
  QWidget root;
  auto* child = new QWidget(&root);
  LocalizationScope* scope = LocalizationScope::install(&root, catalogue("en"));
  QSignalSpy changed(scope, &LocalizationScope::localizationsChanged);
  EXPECT_EQ(LocalizationScope::install(&root, catalogue("ja")), scope);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(l10n(child).localeName(), "ja");
  EXPECT_THROW(scope->setLocalizations(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::l10n
