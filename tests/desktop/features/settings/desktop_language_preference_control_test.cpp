/*
 * Checks the language picker in two parts: what its list offers, and how it behaves while a choice
 * is being saved. The list tests build the control under several interface languages and compare
 * rows by position, so the order of the options is part of what they fix. The saving test plays
 * the owning page: it receives the chosen preference through the callback and answers with
 * setInputs(), which is what moves the field and switches the saving state.
 */
#include "desktop/features/settings/desktop_language_preference_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "l10n/app_localizations_lookup.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;

TEST(LanguagePreferenceOptions, FifteenOptionsInOrderWhateverTheLanguageWithTheGlobeOnlyForSystem) {
  // Both tables are indexed by row and must stay in step with each other and with the option list.
  // Row 2, for example, is "de" with "DEU".
  const char* expectedStorage[] = {"system", "en", "de", "fr", "es", "it", "pt", "ja",
                                   "nl",     "zh", "ar", "id", "th", "pl", "hu"};
  const char* expectedCountry[] = {"",    "GBR", "DEU", "FRA", "ESP", "ITA", "BRA", "JPN",
                                   "NLD", "CHN", "SAU", "IDN", "THA", "POL", "HUN"};
  for (const char* language : {"en", "ar", "ja"}) {
    auto window = testing::windowIn(language);
    // The control lives on the stack although it has a parent. It is declared after the window, so
    // it is destroyed first and detaches itself; in the opposite order the window would delete a
    // stack object.
    DesktopLanguagePreferenceControl control(AppLanguagePreference::system, false, nullptr, std::nullopt,
                                             window.get());
    QComboBox* field = control.field();
    ASSERT_EQ(field->count(), 15) << language;
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(field->itemData(i, DesktopLanguagePreferenceControl::kRoleStorageValue).toString(),
                QString::fromLatin1(expectedStorage[i]))
          << language << " " << i;
      EXPECT_EQ(field->itemData(i, DesktopLanguagePreferenceControl::kRoleKey).toString(),
                QStringLiteral("desktop-language-option-") + QString::fromLatin1(expectedStorage[i]));
      EXPECT_FALSE(field->itemIcon(i).isNull()) << i;
    }
  }
  for (std::size_t i = 0; i < languagePreferenceOptions().size(); ++i) {
    const auto visual = languagePreferenceVisual(languagePreferenceOptions()[i]);
    EXPECT_EQ(visual.globe, i == 0);
    EXPECT_EQ(visual.countryAlpha3, expectedCountry[i]);
    if (!visual.globe) {
      // Every flag has its artwork, so none silently falls back to an empty box.
      EXPECT_FALSE(countryFlagIcon(visual.countryAlpha3, 16).isNull()) << expectedCountry[i];
    }
  }
  // An unknown code gives a null icon, which is what makes the non-null checks above able to catch
  // missing artwork.
  EXPECT_TRUE(countryFlagIcon("XXX", 16).isNull());
}

TEST(LanguagePreferenceOptions, EachLanguageIsListedInItsOwnWordsAndTheSystemsInTheCurrentLanguage) {
  // A driver lost in a language they cannot read still finds their own.
  const QString own[] = {"English", "Deutsch",  "Français",         "Español", "Italiano", "Português", "日本語",
                         "Nederlands", "中文", "العربية", "Bahasa Indonesia", "ภาษาไทย", "Polski",    "Magyar"};
  for (const char* language : {"de", "ar", "en"}) {
    auto window = testing::windowIn(language);
    DesktopLanguagePreferenceControl control(AppLanguagePreference::german, false, nullptr, std::nullopt,
                                             window.get());
    EXPECT_EQ(control.field()->currentIndex(), 2);
    // Row 0 is the system option, whose text follows the interface language, so row i matches
    // own[i - 1]: row 2 is "Deutsch".
    for (int i = 1; i < 15; ++i) EXPECT_EQ(control.field()->itemText(i), own[i - 1]) << language << " " << i;
    const auto current = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    EXPECT_EQ(control.field()->itemText(0).toStdString(), current->languageSystemDefault()) << language;
  }
}

TEST(DesktopLanguagePreferenceControlTest, WhileSavingTheListCannotOpenAndFocusStaysOnTheControl) {
  auto window = testing::windowIn("en");
  std::vector<AppLanguagePreference> chosen;
  auto* control = new DesktopLanguagePreferenceControl(
      AppLanguagePreference::english, false, [&](AppLanguagePreference p) { chosen.push_back(p); }, std::nullopt,
      window.get());
  control->resize(360, 60);
  window->show();
  // A widget has keyboard focus only inside the active window, so the focus checks below depend on
  // this call.
  QApplication::setActiveWindow(window.get());
  control->field()->setFocus();
  testing::drainEvents();
  ASSERT_TRUE(control->field()->hasFocus());

  // Choosing hands the preference over; the field keeps showing the page's value until told.
  control->field()->activated(3);
  EXPECT_EQ(chosen, std::vector<AppLanguagePreference>{AppLanguagePreference::french});
  EXPECT_EQ(control->field()->currentIndex(), 1);

  // Qt takes the focus away from a widget that is disabled. The holder receives it meanwhile, so
  // keyboard users keep their place until the field is enabled again.
  control->setInputs(AppLanguagePreference::english, true, std::nullopt);
  testing::drainEvents();
  EXPECT_FALSE(control->field()->isEnabled());
  EXPECT_FALSE(control->savingIndicator()->isHidden());
  EXPECT_EQ(control->accessibleDescription(), QStringLiteral("Saving…"));
  EXPECT_TRUE(control->savingFocusHolder()->hasFocus());
  QTest::mouseClick(control->field(), Qt::LeftButton);
  testing::drainEvents();
  EXPECT_FALSE(control->field()->view()->isVisible());
  // Emitting the signal directly bypasses the disabled state, so this shows that the handler
  // itself also ignores choices while saving: the callback count stays at one.
  control->field()->activated(4);
  EXPECT_EQ(chosen.size(), 1u);

  // The page reports the saved value and the end of saving together. Only now does the field move
  // from row 1 to row 3, and the focus returns to it from the holder.
  control->setInputs(AppLanguagePreference::french, false, std::nullopt);
  testing::drainEvents();
  EXPECT_TRUE(control->field()->isEnabled());
  EXPECT_TRUE(control->savingIndicator()->isHidden());
  EXPECT_TRUE(control->field()->hasFocus());
  EXPECT_EQ(control->field()->currentIndex(), 3);
  EXPECT_TRUE(control->accessibleDescription().isEmpty());
}

}  // namespace
}  // namespace quorvane::desktop
