#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/time/date_time.h"

namespace quorvane {

// One heart-rate sample, on the session's elapsed-time axis.
struct SessionHeartRateSample {
  std::int64_t elapsedMs = 0;
  DateTime timestamp;
  std::int64_t heartRateBpm = 0;
  std::optional<bool> sensorContactDetected;

  // The same reading at another time.
  SessionHeartRateSample copyWith(std::int64_t newElapsedMs, const DateTime& newTimestamp) const {
    return {newElapsedMs, newTimestamp, heartRateBpm, sensorContactDetected};
  }

  bool operator==(const SessionHeartRateSample&) const = default;
};

}  // namespace quorvane
