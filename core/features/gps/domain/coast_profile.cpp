/*
 * Turns per-speed bucket counts into a coasting deadband. The constructor finds the most frequent
 * deceleration bucket of each speed bin and stores the resulting deadband, so later lookups by bin
 * or speed read only that array. Lookup by speed blends the two nearest bins. The raw counts are
 * kept for sample totals and for equality.
 */
#include "core/features/gps/domain/coast_profile.h"

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

constexpr std::int64_t kMinimumBinCount = 250;

const CoastProfile::BucketCounts* findBin(const CoastProfile::BinCounts& bins, int bin) {
  for (const auto& [b, buckets] : bins) {
    if (b == bin) return &buckets;
  }
  return nullptr;
}

std::int64_t sumOf(const CoastProfile::BucketCounts& buckets) {
  std::int64_t sum = 0;
  for (const auto& entry : buckets) sum += entry.second;
  return sum;
}

std::optional<double> computeDeadband(const CoastProfile::BucketCounts* buckets) {
  if (buckets == nullptr || sumOf(*buckets) < kMinimumBinCount) return std::nullopt;
  std::array<std::int64_t, CoastProfile::kBucketCount> counts{};
  for (const auto& [bucket, count] : *buckets) {
    if (bucket >= 0 && bucket < CoastProfile::kBucketCount) counts[bucket] = count;
  }
  int best = 0;
  for (int i = 1; i < CoastProfile::kBucketCount; ++i) {
    // The strict comparison gives a tie to the lower bucket, and so to the smaller deadband.
    if (counts[i] > counts[best]) best = i;
  }
  // The total also includes buckets outside 0..17, which were skipped above, so a bin can reach
  // 250 counts and still have none to choose from.
  if (counts[best] <= 0) return std::nullopt;
  // Bucket 0 gives 0.075 g and bucket 4 gives 0.175 g; from bucket 9 up the result stays at 0.3 g.
  return std::clamp(0.025 * (best + 1) + 0.05, 0.06, 0.3);
}

}  // namespace

CoastProfile::CoastProfile() = default;

CoastProfile::CoastProfile(BinCounts decelBucketCountsBySpeedBin)
    : bins_(std::move(decelBucketCountsBySpeedBin)) {
  for (int bin = 0; bin < kSpeedBinCount; ++bin) deadbands_[bin] = computeDeadband(findBin(bins_, bin));
}

const CoastProfile& CoastProfile::empty() {
  static const CoastProfile kEmpty;
  return kEmpty;
}

std::optional<double> CoastProfile::deadbandGForBin(int bin) const {
  if (bin < 0 || bin >= kSpeedBinCount) return std::nullopt;
  return deadbands_[bin];
}

std::optional<double> CoastProfile::deadbandGForSpeed(std::optional<double> speedKph) const {
  if (!speedKph || !std::isfinite(*speedKph) || *speedKph < 0) return std::nullopt;
  // Shifts the scale so that whole numbers fall on bin centres: 15 km/h gives 0 and 60 km/h gives
  // 1.5, halfway between bins 1 and 2.
  const double t = *speedKph / 30.0 - 0.5;
  // Clamping before the cast keeps very high speeds within int range. Below 15 km/h lo is -1,
  // meaning there is no lower neighbour.
  const int lo = static_cast<int>(std::clamp(std::floor(t), -1.0, 7.0));
  const int hi = std::clamp(lo + 1, 0, 7);
  const std::optional<double> dLo = lo == -1 ? std::nullopt : deadbandGForBin(lo);
  const std::optional<double> dHi = deadbandGForBin(hi);
  // With just one usable neighbour its value is taken unblended; from 225 km/h up both sides are
  // bin 7.
  if (!dLo || !dHi || lo == hi) return dLo ? dLo : dHi;
  const double f = std::clamp(t - lo, 0.0, 1.0);
  return *dLo + (*dHi - *dLo) * f;
}

std::int64_t CoastProfile::sampleCountForBin(int bin) const {
  const BucketCounts* buckets = findBin(bins_, bin);
  return buckets ? sumOf(*buckets) : 0;
}

bool CoastProfile::operator==(const CoastProfile& other) const {
  if (bins_.size() != other.bins_.size()) return false;
  for (const auto& [bin, buckets] : bins_) {
    const BucketCounts* theirs = findBin(other.bins_, bin);
    if (theirs == nullptr || theirs->size() != buckets.size()) return false;
    for (const auto& [bucket, count] : buckets) {
      const auto it = std::find_if(theirs->begin(), theirs->end(),
                                   [&](const auto& entry) { return entry.first == bucket; });
      if (it == theirs->end() || it->second != count) return false;
    }
  }
  return true;
}

}  // namespace quorvane
