#pragma once

// Fixed lengths of time in milliseconds, defined once for the files that count in them.

#include <cstdint>

namespace quorvane {

inline constexpr std::int64_t kDayMs = 86'400'000;

}  // namespace quorvane
