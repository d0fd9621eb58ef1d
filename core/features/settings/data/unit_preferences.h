#pragma once

#include <QCoro/QCoroTask>
#include <memory>

#include "core/features/settings/domain/display_units.h"

namespace quorvane::settings {

// Where pages and view models ask for the user's display units, without knowing whether they come
// from the local preferences or from the account's cloud settings. Start-up creates one and hands
// it down. The loads never fail: whatever goes wrong ends in the default unit.
class UnitPreferences {
 public:
  using Ptr = std::shared_ptr<UnitPreferences>;

  virtual ~UnitPreferences() = default;

  virtual QCoro::Task<SpeedUnit> loadSpeedUnit() = 0;
  virtual QCoro::Task<TemperatureUnit> loadTemperatureUnit() = 0;
  virtual QCoro::Task<PressureUnit> loadPressureUnit() = 0;
};

}  // namespace quorvane::settings
