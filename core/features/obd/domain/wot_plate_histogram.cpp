/*
 * Counts percentages in fixed bins and answers mode and quantile queries from the counts, so
 * memory does not grow with the number of values. Adding a value drops the cached answers; the
 * next query scans the bins and stores its result in mutable fields. Even const queries can
 * therefore write, and threads sharing one object need a lock.
 */
#include "core/features/obd/domain/wot_plate_histogram.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

double binCentre(int bin) { return (bin + 0.5) / WotPlateHistogram::kBinCount * 100.0; }

}  // namespace

void WotPlateHistogram::add(double percent) {
  const double clamped = std::clamp(percent, 0.0, 100.0);
  // 100 would land in bin 1000, one past the end, so the outer clamp moves it to 999. A value of
  // 15.32 goes to bin 153.
  const int bin = std::clamp(static_cast<int>(std::floor(clamped / 100.0 * kBinCount)), 0, kBinCount - 1);
  ++counts_[static_cast<std::size_t>(bin)];
  ++total_;
  cachedFraction_.reset();
  cachedValue_.reset();
  cachedModeBin_ = -1;
}

int WotPlateHistogram::modeBin() const {
  if (cachedModeBin_ < 0) {
    int best = 0;
    for (int bin = 1; bin < kBinCount; ++bin) {
      // The strict comparison is what keeps the lowest bin on a tie.
      if (counts_[static_cast<std::size_t>(bin)] > counts_[static_cast<std::size_t>(best)]) best = bin;
    }
    cachedModeBin_ = best;
  }
  return cachedModeBin_;
}

std::optional<double> WotPlateHistogram::modeValue() const {
  if (total_ == 0) return std::nullopt;
  return binCentre(modeBin());
}

std::int64_t WotPlateHistogram::modeCount() const {
  if (total_ == 0) return 0;
  return counts_[static_cast<std::size_t>(modeBin())];
}

std::optional<double> WotPlateHistogram::valueAt(double fraction) const {
  if (total_ == 0) return std::nullopt;
  if (cachedFraction_ && *cachedFraction_ == fraction) return cachedValue_;
  const double share = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  // For 0.5 of 5 values the target is 3, the middle one. The lower bound of 1 makes fraction 0
  // find the first filled bin instead of an empty bin 0.
  const auto target =
      std::clamp(static_cast<std::int64_t>(std::ceil(share * static_cast<double>(total_))), std::int64_t{1}, total_);
  double value = 100;
  std::int64_t running = 0;
  for (int bin = 0; bin < kBinCount; ++bin) {
    running += counts_[static_cast<std::size_t>(bin)];
    if (running >= target) {
      value = binCentre(bin);
      break;
    }
  }
  cachedFraction_ = fraction;
  cachedValue_ = value;
  return value;
}

}  // namespace quorvane
