#pragma once

#include <optional>
#include <vector>

#include "core/features/settings/domain/display_units.h"
#include "core/features/settings/domain/track_car.h"

namespace quorvane::settings {

// The account's settings as this build reads them from its cloud settings document.
struct SettingsSnapshot {
  SpeedUnit speedUnit = SpeedUnit::mph;
  std::vector<TrackCar> cars;                     // the garage, in the document's order
  std::optional<TemperatureUnit> temperatureUnit;  // none when the document names no known unit
  std::optional<PressureUnit> pressureUnit;

  bool operator==(const SettingsSnapshot&) const = default;
};

// A settings document that was found and decoded. A missing or unreadable document gives none.
struct CloudSettingsSnapshot {
  SettingsSnapshot settings;

  bool operator==(const CloudSettingsSnapshot&) const = default;
};

}  // namespace quorvane::settings
