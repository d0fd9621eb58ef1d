/*
 * Reads settings from the local key-value store and turns the stored text into typed values with a
 * fallback for each. A missing key and unrecognised text lead to the same default, so callers
 * cannot tell them apart. The plain unit getters do the work, and the coroutine loads return their
 * results without awaiting anything.
 */
#include "core/features/settings/data/shared_preferences_settings_repository.h"

#include <string>

namespace quorvane::settings {

AppLanguagePreference SharedPreferencesSettingsRepository::loadLanguagePreference() const {
  return appLanguagePreferenceFromStorageValue(preferences_->getString(kLanguagePreferenceKey).value_or(""));
}

bool SharedPreferencesSettingsRepository::saveLanguagePreference(AppLanguagePreference preference) {
  return preferences_->setString(kLanguagePreferenceKey, std::string(storageValue(preference)));
}

lap_timing::DeltaReferenceKind SharedPreferencesSettingsRepository::loadDefaultDeltaReference() const {
  const auto stored = preferences_->getString(kDefaultDeltaReferenceKey);
  const auto kind = stored ? lap_timing::deltaReferenceKindFromStorageValue(*stored) : std::nullopt;
  // A stored kind can be recognised and still not be allowed as a default, so it has to pass both
  // tests.
  if (kind && lap_timing::canBeDefault(*kind)) return *kind;
  return lap_timing::DeltaReferenceKind::sessionBest;
}

SpeedUnit SharedPreferencesSettingsRepository::speedUnit() const {
  const auto stored = preferences_->getString(kSpeedUnitKey);
  // The view borrows from `stored`, which is why the string is held in a local until the
  // conversion is done. A missing flag counts as false, so "kph" stored alone does not become kmh.
  return speedUnitFromStorageValue(stored ? std::optional<std::string_view>(*stored) : std::nullopt,
                                   preferences_->getBool(kSpeedUnitUsesKmhKey).value_or(false));
}

TemperatureUnit SharedPreferencesSettingsRepository::temperatureUnit() const {
  const auto stored = preferences_->getString(kTemperatureUnitKey);
  if (!stored) return TemperatureUnit::celsius;
  return temperatureUnitFromStorageValue(*stored).value_or(TemperatureUnit::celsius);
}

PressureUnit SharedPreferencesSettingsRepository::pressureUnit() const {
  const auto stored = preferences_->getString(kPressureUnitKey);
  if (!stored) return PressureUnit::kpa;
  return pressureUnitFromStorageValue(*stored).value_or(PressureUnit::kpa);
}

QCoro::Task<SpeedUnit> SharedPreferencesSettingsRepository::loadSpeedUnit() { co_return speedUnit(); }

QCoro::Task<TemperatureUnit> SharedPreferencesSettingsRepository::loadTemperatureUnit() { co_return temperatureUnit(); }

QCoro::Task<PressureUnit> SharedPreferencesSettingsRepository::loadPressureUnit() { co_return pressureUnit(); }

}  // namespace quorvane::settings
