/*
 * Sorts a nominal GPS rate into a quality tier, testing for a missing rate first because the
 * second line dereferences it.
 */
#include "core/features/community/domain/activity_event.h"

namespace quorvane::community {

GpsQualityTier gpsQualityTierOf(std::optional<std::int64_t> nominalSampleRateHz) {
  if (!nominalSampleRateHz || *nominalSampleRateHz <= 0) return GpsQualityTier::unknown;
  return *nominalSampleRateHz >= 5 ? GpsQualityTier::high : GpsQualityTier::basic;
}

}  // namespace quorvane::community
