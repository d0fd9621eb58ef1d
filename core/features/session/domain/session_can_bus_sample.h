#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/platform/time/date_time.h"

namespace quorvane {

// One CAN-bus sample: the values of the channels it carries, keyed by channel key.
struct SessionCanBusSample {
  std::int64_t elapsedMs = 0;
  DateTime timestamp;
  std::map<std::string, std::optional<double>> values;

  bool operator==(const SessionCanBusSample&) const = default;
};

}  // namespace quorvane
