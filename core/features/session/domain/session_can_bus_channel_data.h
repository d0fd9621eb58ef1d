#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvane::session {

// A session's CAN-bus channels as read from its can_bus.csv: the channel keys in column order (duplicates
// kept), and per key the times and values of its readings in file order and its unit when one was given.
// An empty value stands for a session without CAN data.
struct SessionCanBusChannelData {
  std::vector<std::string> channelKeys;
  std::map<std::string, std::vector<int64_t>> elapsedMsByKey;
  std::map<std::string, std::vector<double>> valuesByKey;
  std::map<std::string, std::string> unitsByKey;

  bool empty() const { return channelKeys.empty() && elapsedMsByKey.empty() && unitsByKey.empty(); }
  bool operator==(const SessionCanBusChannelData&) const = default;
};

}  // namespace quorvane::session
