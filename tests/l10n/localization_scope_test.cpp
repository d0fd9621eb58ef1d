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

// A screen moved between windows listens to the catalogue of the one it stands in, once, and keeps its last
// window's while it stands in none.
TEST(LocalizationScopeTest, AFollowerListensToTheScopeItNowStandsUnder) {
  QWidget first;
  QWidget second;
  auto* firstScope = LocalizationScope::install(&first, catalogue("de"));
  auto* secondScope = LocalizationScope::install(&second, catalogue("fr"));
  QWidget page;
  QPointer<QObject> followed;
  int changes = 0;
  const auto follow = [&] { return followLocalizationScope(&page, followed, [&] { ++changes; }); };

  EXPECT_FALSE(follow());  // under no scope yet
  page.setParent(&first);
  EXPECT_TRUE(follow());
  EXPECT_FALSE(follow());  // the same scope again: still one connection
  firstScope->setLocalizations(catalogue("ar"));
  EXPECT_EQ(changes, 1);

  page.setParent(nullptr);
  EXPECT_FALSE(follow());
  firstScope->setLocalizations(catalogue("en"));
  EXPECT_EQ(changes, 2);

  page.setParent(&second);
  EXPECT_TRUE(follow());
  firstScope->setLocalizations(catalogue("de"));
  EXPECT_EQ(changes, 2);
  secondScope->setLocalizations(catalogue("ar"));
  EXPECT_EQ(changes, 3);
  page.setParent(nullptr);
}

}  // namespace
}  // namespace quorvane::l10n
