#pragma once

#include <memory>

#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/features/settings/domain/app_language_preference.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::settings {

// The user's settings kept in the local preferences store. Keeps no cache: every load reads the
// store again. Only the language preference is written here; the unit and delta reference keys are
// read as they stand.
class SharedPreferencesSettingsRepository final : public UnitPreferences {
 public:
  static constexpr const char* kLanguagePreferenceKey = "settings.languagePreference";
  static constexpr const char* kDefaultDeltaReferenceKey = "settings.defaultDeltaReference";
  static constexpr const char* kSpeedUnitKey = "settings.speedUnit";
  static constexpr const char* kSpeedUnitUsesKmhKey = "settings.speedUnitUsesKmh";
  static constexpr const char* kTemperatureUnitKey = "settings.temperatureUnit";
  static constexpr const char* kPressureUnitKey = "settings.pressureUnit";

  explicit SharedPreferencesSettingsRepository(std::shared_ptr<PreferencesStore> preferences)
      : preferences_(std::move(preferences)) {}

  // The stored preference; `system` when unset or unknown.
  AppLanguagePreference loadLanguagePreference() const;
  // Stores the preference's storage value; false when the store refused the write.
  bool saveLanguagePreference(AppLanguagePreference preference);

  // The stored kind when it may be a default; `sessionBest` otherwise.
  lap_timing::DeltaReferenceKind loadDefaultDeltaReference() const;

  // `mph` unless the stored unit is exactly "kph"; `kmh` when the km/h flag is also set.
  QCoro::Task<SpeedUnit> loadSpeedUnit() override;
  // `celsius` unless a unit is stored by its exact name.
  QCoro::Task<TemperatureUnit> loadTemperatureUnit() override;
  // `kpa` unless a unit is stored by its exact name.
  QCoro::Task<PressureUnit> loadPressureUnit() override;

  SpeedUnit speedUnit() const;
  TemperatureUnit temperatureUnit() const;
  PressureUnit pressureUnit() const;

 private:
  std::shared_ptr<PreferencesStore> preferences_;
};

}  // namespace quorvane::settings
