#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Names of the RaceChrono logger's packed channel identifiers: bits 0–14 pick the base channel,
// bits 15–19 a position on the car, bits 20–25 an instance number, and bit 31 marks a delta channel.
class RaceChronoChannelCatalog {
 public:
  static std::string labelFor(int32_t packedChannelId);

  // The base channel's name, when the catalogue knows the number.
  static std::optional<std::string_view> baseChannelName(int32_t baseChannel);
  // "Rear", "Front", "RR", "RL", "FR" or "FL".
  static std::optional<std::string_view> positionName(int32_t position);
  // How many base channels the catalogue names.
  static size_t baseChannelCount();
};

}  // namespace quorvane
