#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/obd/domain/vehicle_quantity.h"
#include "core/features/settings/domain/display_units.h"

namespace quorvane {

// A channel value ready to show: the number as text and its unit label (possibly empty).
struct ChannelDisplayValue {
  std::string unitLabel;
  std::string text;

  // "21°C" (degree labels join without a space), "101 kPa", or the text alone without a label.
  std::string textWithUnit() const;
  bool operator==(const ChannelDisplayValue&) const = default;
};

// The user's display units, and how values in a logger's free-text units are shown in them. Built by the
// screens from the display-unit settings.
struct DisplayUnitPreferences {
  SpeedUnit speedUnit = SpeedUnit::kph;
  TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
  PressureUnit pressureUnit = PressureUnit::kpa;

  // A recognised temperature, pressure or speed is converted and shown with the preferred unit's label and
  // digits; anything else keeps the fallback text and its own unit.
  ChannelDisplayValue formatChannelValue(std::optional<std::string_view> sourceUnit, std::string_view channelName,
                                         const std::function<std::string(double)>& fallback, double value) const;
  std::string labelForSourceUnit(std::optional<std::string_view> sourceUnit, std::string_view channelName) const;
  std::optional<VehicleQuantity> quantityOf(std::optional<std::string_view> sourceUnit,
                                            std::string_view channelName) const;

  std::string labelFor(VehicleQuantity quantity) const;
  int fractionDigitsFor(VehicleQuantity quantity) const;
  double fromCanonical(VehicleQuantity quantity, double canonicalValue) const;

  bool operator==(const DisplayUnitPreferences&) const = default;
};

}  // namespace quorvane
