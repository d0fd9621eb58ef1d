#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvane {

// OBD values that raw vehicle records keep beside the canonical channels.
enum class PolledVehicleChannel { relativeThrottlePercent, massAirFlowGramsPerSecond, timingAdvanceDegrees };

inline constexpr std::array<PolledVehicleChannel, 3> kPolledVehicleChannels = {
    PolledVehicleChannel::relativeThrottlePercent,
    PolledVehicleChannel::massAirFlowGramsPerSecond,
    PolledVehicleChannel::timingAdvanceDegrees,
};

// Stable identifier, used as a column name of raw vehicle record files.
constexpr std::string_view polledVehicleChannelId(PolledVehicleChannel channel) {
  switch (channel) {
    case PolledVehicleChannel::relativeThrottlePercent:
      return "relative_throttle_percent";
    case PolledVehicleChannel::massAirFlowGramsPerSecond:
      return "mass_air_flow_g_s";
    case PolledVehicleChannel::timingAdvanceDegrees:
      return "timing_advance_deg";
  }
  return {};
}

constexpr std::optional<PolledVehicleChannel> polledVehicleChannelFromId(std::string_view id) {
  for (PolledVehicleChannel channel : kPolledVehicleChannels) {
    if (polledVehicleChannelId(channel) == id) return channel;
  }
  return std::nullopt;
}

}  // namespace quorvane
