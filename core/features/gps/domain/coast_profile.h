#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// How strongly one car slows when it coasts: counts of observed deceleration buckets (0..17) per
// road-speed bin (0..7, 30 km/h wide). From them it gives the coasting deadband in g at a speed,
// so that a GPS-only brake estimate does not take coasting for braking. An immutable value; the
// eight bin deadbands are computed once, when the profile is made.
class CoastProfile {
 public:
  using BucketCounts = std::vector<std::pair<int, std::int64_t>>;
  using BinCounts = std::vector<std::pair<int, BucketCounts>>;

  static constexpr int kSpeedBinCount = 8;
  static constexpr int kBucketCount = 18;

  // The empty profile.
  CoastProfile();
  // Bins and buckets in entry order, as given; each bin and bucket at most once.
  explicit CoastProfile(BinCounts decelBucketCountsBySpeedBin);

  static const CoastProfile& empty();

  const BinCounts& decelBucketCountsBySpeedBin() const { return bins_; }
  bool isEmpty() const { return bins_.empty(); }

  // The deadband at a road speed in km/h, interpolated between bin centres (15, 45, … 225 km/h);
  // none for a missing, non-finite or negative speed, or when neither neighbouring bin has one.
  std::optional<double> deadbandGForSpeed(std::optional<double> speedKph) const;
  // A bin's deadband: none outside 0..7 or below 250 counts in all.
  std::optional<double> deadbandGForBin(int bin) const;
  // The sum of a bin's counts; 0 for a missing bin.
  std::int64_t sampleCountForBin(int bin) const;

  // Same bins with the same bucket counts, whatever their entry order.
  bool operator==(const CoastProfile& other) const;

 private:
  BinCounts bins_;
  std::array<std::optional<double>, kSpeedBinCount> deadbands_;
};

}  // namespace quorvane
