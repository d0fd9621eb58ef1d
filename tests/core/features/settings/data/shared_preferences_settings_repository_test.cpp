/*
 * Checks how settings kept as key-value preferences turn into typed values, and that anything
 * unrecognised falls back to a default instead of failing. Each case fills an in-memory store
 * under the literal key, wraps it in a repository and loads. Language and delta reference load
 * directly, while the units load as tasks and are awaited. Saving is checked for the language
 * alone, once with a store that accepts the value and once with one that refuses it.
 */
#include "core/features/settings/data/shared_preferences_settings_repository.h"

#include <gtest/gtest.h>

#include "tests/support/main_loop.h"

namespace quorvane::settings {
namespace {

// Overrides only the write, so a save meets a store that reports failure without throwing.
class RefusingStore : public InMemoryPreferencesStore {
 public:
  bool setValue(std::string_view, PreferenceValue) override { return false; }
};

TEST(SharedPreferencesSettingsRepository, ReadsTheLanguagePreferenceByItsStorageValue) {
  const struct {
    // nullopt means the key is never written, which is a different case from the empty string and
    // from a value of the wrong type such as the integer 3; all three read as system.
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
  // The raw text is compared as well as the reloaded value, because a round trip alone would also
  // pass if both directions agreed on a wrong code.
  EXPECT_EQ(store->getString("settings.languagePreference"), "hu");
  EXPECT_EQ(repository.loadLanguagePreference(), AppLanguagePreference::hungarian);

  SharedPreferencesSettingsRepository refused(std::make_shared<RefusingStore>());
  // The repository hands on the store's false, so a caller can tell that the choice was not kept.
  EXPECT_FALSE(refused.saveLanguagePreference(AppLanguagePreference::german));
}

using quorvane::testing::await;
using lap_timing::DeltaReferenceKind;

// The units read from a store holding the given entries; every load reads the store anew.
struct StoredUnits {
  SpeedUnit speed;
  TemperatureUnit temperature;
  PressureUnit pressure;
};

// Builds a new store for each call, so entries never carry over from one expectation to the next,
// and units without an entry come back as their defaults.
StoredUnits loadUnits(std::initializer_list<std::pair<const char*, PreferenceValue>> entries) {
  auto store = std::make_shared<InMemoryPreferencesStore>();
  for (const auto& [key, value] : entries) store->setValue(key, value);
  SharedPreferencesSettingsRepository repository(store);
  return {await(repository.loadSpeedUnit()), await(repository.loadTemperatureUnit()),
          await(repository.loadPressureUnit())};
}

TEST(SharedPreferencesSettingsRepository, ReadsTheDisplayUnitsWithTheirDefaults) {
  using std::string;
  const auto defaults = loadUnits({});
  EXPECT_EQ(defaults.speed, SpeedUnit::mph);
  EXPECT_EQ(defaults.temperature, TemperatureUnit::celsius);
  EXPECT_EQ(defaults.pressure, PressureUnit::kpa);

  EXPECT_EQ(loadUnits({{"settings.speedUnit", string("kph")}}).speed, SpeedUnit::kph);
  // The flag only chooses between the two metric spellings: "kph" with true gives kmh, without it
  // kph.
  EXPECT_EQ(loadUnits({{"settings.speedUnit", string("kph")}, {"settings.speedUnitUsesKmh", true}}).speed,
            SpeedUnit::kmh);
  // Text other than exactly "kph" gives mph whatever the flag says, so the true here changes
  // nothing.
  EXPECT_EQ(loadUnits({{"settings.speedUnit", string("KPH")}, {"settings.speedUnitUsesKmh", true}}).speed,
            SpeedUnit::mph);
  EXPECT_EQ(loadUnits({{"settings.speedUnit", string("km/h")}}).speed, SpeedUnit::mph);
  // A flag stored as text is not the boolean the key holds.
  EXPECT_EQ(loadUnits({{"settings.speedUnit", string("kph")}, {"settings.speedUnitUsesKmh", string("true")}}).speed,
            SpeedUnit::kph);

  // Names match case-sensitively, so the capital F makes this unknown and the default celsius is
  // used.
  EXPECT_EQ(loadUnits({{"settings.temperatureUnit", string("Fahrenheit")}}).temperature, TemperatureUnit::celsius);
  EXPECT_EQ(loadUnits({{"settings.temperatureUnit", string("fahrenheit")}}).temperature, TemperatureUnit::fahrenheit);
  EXPECT_EQ(loadUnits({{"settings.pressureUnit", string("psi")}}).pressure, PressureUnit::psi);
  // A number is not taken as an index into the units; the wrong type reads like a missing key.
  EXPECT_EQ(loadUnits({{"settings.pressureUnit", std::int64_t{2}}}).pressure, PressureUnit::kpa);
}

TEST(SharedPreferencesSettingsRepository, KeepsOnlyADefaultDeltaReferenceThatCanBeOne) {
  // Being a known name is not enough: the two remote laps are turned down like the unknown
  // "fastest", and the wrongly cased "Optimal" and the boolean end at sessionBest too.
  const struct {
    std::optional<PreferenceValue> stored;
    DeltaReferenceKind expected;
  } cases[] = {
      {std::nullopt, DeltaReferenceKind::sessionBest},
      {PreferenceValue(std::string("optimal")), DeltaReferenceKind::optimal},
      {PreferenceValue(std::string("allTimeBest")), DeltaReferenceKind::allTimeBest},
      {PreferenceValue(std::string("friendLap")), DeltaReferenceKind::sessionBest},  // remote: never a default
      {PreferenceValue(std::string("leaderboardLap")), DeltaReferenceKind::sessionBest},
      {PreferenceValue(std::string("Optimal")), DeltaReferenceKind::sessionBest},
      {PreferenceValue(std::string("fastest")), DeltaReferenceKind::sessionBest},
      {PreferenceValue(true), DeltaReferenceKind::sessionBest},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    if (c.stored) store->setValue("settings.defaultDeltaReference", *c.stored);
    EXPECT_EQ(SharedPreferencesSettingsRepository(store).loadDefaultDeltaReference(), c.expected);
  }
}

}  // namespace
}  // namespace quorvane::settings
