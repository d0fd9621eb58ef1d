/*
 * Derives two figures from heart-rate sample times: a display hold window from the median gap, and
 * a whole-number rate from the average spacing.
 */
#include "core/features/heart_rate/domain/heart_rate_sampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

std::chrono::milliseconds heartRateHoldWindowFor(std::span<const int64_t> sampleTimesMs) {
  constexpr std::chrono::milliseconds kShortest{3000};
  constexpr std::chrono::milliseconds kLongest{12000};
  std::vector<int64_t> intervals;
  for (size_t i = 1; i < sampleTimesMs.size(); ++i) {
    const int64_t difference = sampleTimesMs[i] - sampleTimesMs[i - 1];
    // Repeated or backward times are dropped, so they cannot pull the median down.
    if (difference > 0) intervals.push_back(difference);
  }
  if (intervals.empty()) return kShortest;
  // With an even count this picks the upper of the two middle values: 1,000, 2,000, 5,000 and
  // 6,000 give 5,000, so a window of 10,000 ms.
  const size_t middle = intervals.size() / 2;
  std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(middle), intervals.end());
  const int64_t window = 2 * intervals[middle];
  if (window <= kShortest.count()) return kShortest;
  if (window >= kLongest.count()) return kLongest;
  return std::chrono::milliseconds(window);
}

std::optional<int> heartRateNominalSampleRateHzFor(std::optional<int64_t> firstElapsedMs,
                                                   std::optional<int64_t> lastElapsedMs, int64_t sampleCount) {
  if (sampleCount < 2 || !firstElapsedMs || !lastElapsedMs) return std::nullopt;
  const int64_t span = *lastElapsedMs - *firstElapsedMs;
  if (span <= 0) return std::nullopt;
  // Eleven samples span ten intervals, so over 10 s they give 1 Hz. The limit is tested before
  // rounding, so 0.9 Hz gives none instead of 1.
  const double rate = static_cast<double>(sampleCount - 1) * 1000.0 / static_cast<double>(span);
  if (rate < 1) return std::nullopt;
  return static_cast<int>(std::round(rate));
}

}  // namespace quorvane
