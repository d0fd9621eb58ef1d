/*
 * Looks up and slices a brake percentage series held as two row-aligned columns, one of times and
 * one of percentages. The lookup is a binary search over the times, so it relies on them
 * ascending.
 */
#include "core/features/gps/domain/smoothed_brake_estimate_series.h"

#include <stdexcept>
#include <string>

namespace quorvane::gps {

SmoothedBrakeEstimateSeries::SmoothedBrakeEstimateSeries() : timeColumn_(samples::SampleIntColumn::empty()) {}

// Replacing a null time column here lets the other methods use timeColumn_ without a null check.
SmoothedBrakeEstimateSeries::SmoothedBrakeEstimateSeries(samples::SampleIntColumn::Ptr timeColumn,
                                                         samples::SampleDoubleColumn::Ptr percentColumn)
    : timeColumn_(timeColumn ? std::move(timeColumn) : samples::SampleIntColumn::empty()),
      percentColumn_(std::move(percentColumn)) {}

std::optional<double> SmoothedBrakeEstimateSeries::percentAt(std::chrono::microseconds time) const {
  const std::size_t n = count();
  if (n == 0) return std::nullopt;
  const std::int64_t t = time.count() / 1000;
  // The search only asks for rows 0 … n − 1, so the time column is read without the per-row range check.
  const samples::SampleIntColumnView& times = timeColumn_->view();
  std::size_t lo = 0;
  if (t > times[0].value_or(0)) {
    std::size_t hi = n - 1;
    while (lo < hi) {
      // Rounds up so that lo = mid always advances; with lo = 0 and hi = 1, rounding down would
      // pick 0 again and never finish.
      const std::size_t mid = (lo + hi + 1) / 2;
      if (t < times[mid].value_or(0)) {
        hi = mid - 1;
      } else {
        // Row mid is at or before t, so it stays a candidate.
        lo = mid;
      }
    }
  }
  if (!percentColumn_) return std::nullopt;
  return (*percentColumn_)[lo];
}

SmoothedBrakeEstimateSeries SmoothedBrakeEstimateSeries::slice(std::size_t start, std::size_t end) const {
  if (start > end || end > count()) {
    throw std::out_of_range("The rows " + std::to_string(start) + " … " + std::to_string(end) +
                            " lie outside a brake series of " + std::to_string(count()) + " samples.");
  }
  // Both columns are cut with the same bounds to keep each percentage beside its time.
  return SmoothedBrakeEstimateSeries(timeColumn_->slice(start, end),
                                     percentColumn_ ? percentColumn_->slice(start, end) : nullptr);
}

}  // namespace quorvane::gps
