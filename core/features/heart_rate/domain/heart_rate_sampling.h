#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvane {

// How long a displayed heart rate stays valid after its sample: twice the median positive interval between
// the sample times, clamped to [3 s, 12 s]; 3 s when no interval is positive.
std::chrono::milliseconds heartRateHoldWindowFor(std::span<const int64_t> sampleTimesMs);

// The rounded sample rate over [first, last]; none when it cannot be told or is below 1 Hz.
std::optional<int> heartRateNominalSampleRateHzFor(std::optional<int64_t> firstElapsedMs,
                                                   std::optional<int64_t> lastElapsedMs, int64_t sampleCount);

}  // namespace quorvane
