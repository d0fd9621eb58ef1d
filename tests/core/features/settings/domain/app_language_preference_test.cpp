/*
 * Checks that each language choice survives being stored as text and read back, and that unknown
 * text means following the system.
 */
#include "core/features/settings/domain/app_language_preference.h"

#include <gtest/gtest.h>

namespace quorvane::settings {
namespace {

TEST(AppLanguagePreferenceTest, StorageValuesRoundTripAndUnknownReadsAsSystem) {
  EXPECT_EQ(storageValue(AppLanguagePreference::system), "system");
  EXPECT_EQ(storageValue(AppLanguagePreference::english), "en");
  EXPECT_EQ(storageValue(AppLanguagePreference::chinese), "zh");
  EXPECT_EQ(storageValue(AppLanguagePreference::hungarian), "hu");
  EXPECT_EQ(languageCode(AppLanguagePreference::system), std::nullopt);
  EXPECT_EQ(languageCode(AppLanguagePreference::arabic), "ar");
  // Relies on the enumerators being contiguous from 0 with hungarian last; one added after it
  // would not be visited.
  for (int i = 0; i <= static_cast<int>(AppLanguagePreference::hungarian); ++i) {
    const auto preference = static_cast<AppLanguagePreference>(i);
    EXPECT_EQ(appLanguagePreferenceFromStorageValue(storageValue(preference)), preference);
  }
  // Matching is exact: neither a different case nor a region suffix is reduced to "en" or "de".
  for (const char* unknown : {"", "english", "EN", "he", "de_DE"}) {
    EXPECT_EQ(appLanguagePreferenceFromStorageValue(unknown), AppLanguagePreference::system) << unknown;
  }
}

}  // namespace
}  // namespace quorvane::settings
