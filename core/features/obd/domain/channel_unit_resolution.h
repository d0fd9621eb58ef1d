#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/features/obd/domain/vehicle_quantity.h"

namespace quorvane {

// A free-text unit recognised as a quantity: source value v is canonical v × scale + offset.
struct ChannelUnitResolution {
  VehicleQuantity quantity;
  double scale;
  double offset;

  bool operator==(const ChannelUnitResolution&) const = default;
};

// A unit as the resolver compares it: `normalized` is lower-case without a "label:" prefix or degree signs,
// `display` the same cut with its letter case kept. Both empty means there is no usable unit (a bare "C" on a
// channel that does not name a temperature, for instance).
struct ParsedUnit {
  std::string normalized;
  std::string display;

  static ParsedUnit parse(std::string_view unit, std::string_view channelName);
};

// Whether one of the channel name's words begins with "temp" or "thermo" (OilTemp, IATTemperature, …).
bool channelNameNamesTemperature(std::string_view channelName);

// Recognises a logger or CAN unit as a temperature, pressure or speed; none when it is something else.
std::optional<ChannelUnitResolution> resolveChannelUnit(std::string_view unit, std::string_view channelName);

}  // namespace quorvane
