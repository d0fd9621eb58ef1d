#include "core/features/settings/data/shared_preferences_settings_repository.h"

#include <gtest/gtest.h>

namespace quorvane::settings {
namespace {

class RefusingStore : public InMemoryPreferencesStore {
 public:
  bool setValue(std::string_view, PreferenceValue) override { return false; }
};

TEST(SharedPreferencesSettingsRepository, ReadsTheLanguagePreferenceByItsStorageValue) {
  const struct {
    std::optional<PreferenceValue> stored;
    AppLanguagePreference expected;
  } cases[] = {
      {std::nullopt, AppLanguagePreference::system},
      {PreferenceValue(std::string("zh")), AppLanguagePreference::chinese},
      {PreferenceValue(std::string("de")), AppLanguagePreference::german},
      {PreferenceValue(std::string("")), AppLanguagePreference::system},
      {PreferenceValue(std::string("klingon")), AppLanguagePreference::system},
      {PreferenceValue(std::int64_t{3}), AppLanguagePreference::system},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    if (c.stored) store->setValue("settings.languagePreference", *c.stored);
    EXPECT_EQ(SharedPreferencesSettingsRepository(store).loadLanguagePreference(), c.expected);
  }
}

TEST(SharedPreferencesSettingsRepository, SavesTheStorageValueAndSaysWhenTheStoreRefused) {
  auto store = std::make_shared<InMemoryPreferencesStore>();
  SharedPreferencesSettingsRepository repository(store);
  EXPECT_TRUE(repository.saveLanguagePreference(AppLanguagePreference::hungarian));
  EXPECT_EQ(store->getString("settings.languagePreference"), "hu");
  EXPECT_EQ(repository.loadLanguagePreference(), AppLanguagePreference::hungarian);

  SharedPreferencesSettingsRepository refused(std::make_shared<RefusingStore>());
  EXPECT_FALSE(refused.saveLanguagePreference(AppLanguagePreference::german));
}

}  // namespace
}  // namespace quorvane::settings
