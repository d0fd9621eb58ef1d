#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quorvane::session {

// The ranges stored session values are read back into. A database or file
// written by a damaged disk or by hand can hold anything; the readers below
// the summary (gear fill, estimators, time placement) rely on these ranges.

inline constexpr int kMinimumForwardGearCount = 1;
inline constexpr int kMaximumForwardGearCount = 10;
inline constexpr std::int64_t kDefaultCarMaxRpm = 8000;
// Far above any engine, and small enough that rpm arithmetic never overflows.
inline constexpr std::int64_t kMaximumCarMaxRpm = 100'000;
inline constexpr int kMaximumUtcOffsetMinutes = 840;

constexpr int storedForwardGearCount(std::int64_t count) {
  return static_cast<int>(std::clamp<std::int64_t>(count, kMinimumForwardGearCount, kMaximumForwardGearCount));
}

// Zero or below means unknown and reads as the default.
constexpr std::int64_t storedCarMaxRpm(std::int64_t rpm) {
  if (rpm <= 0) return kDefaultCarMaxRpm;
  return std::min(rpm, kMaximumCarMaxRpm);
}

// None for an offset outside −840..840 minutes.
constexpr std::optional<int> storedUtcOffsetMinutes(std::int64_t minutes) {
  if (minutes < -kMaximumUtcOffsetMinutes || minutes > kMaximumUtcOffsetMinutes) return std::nullopt;
  return static_cast<int>(minutes);
}

}  // namespace quorvane::session
