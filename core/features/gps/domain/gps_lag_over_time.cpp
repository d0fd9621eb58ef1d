/*
 * Smooths window lags on construction and then interpolates between window centres, holding the
 * end values outside them. The centres must ascend, and a shared cursor ties successive lookups
 * together.
 */
#include "core/features/gps/domain/gps_lag_over_time.h"

#include <algorithm>

namespace quorvane::gps {
namespace {

double medianOfThree(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

GpsLagOverTime::GpsLagOverTime(std::span<const SignalLagWindow> windows, double fallbackLagMs)
    : fallbackLagMs_(fallbackLagMs) {
  const std::size_t n = windows.size();
  centres_.reserve(n);
  lags_.reserve(n);
  for (const auto& w : windows) centres_.push_back(w.centreMs);
  for (std::size_t i = 0; i < n; ++i) {
    double lag = windows[i].lagMs;
    if (n >= 3) {
      // An end window stands in for its missing neighbour, so its lag passes through unchanged.
      // Inside, 200, 900, 220 turns the 900 into 220.
      const double before = windows[i == 0 ? i : i - 1].lagMs;
      const double after = windows[i + 1 == n ? i : i + 1].lagMs;
      lag = medianOfThree(before, lag, after);
    }
    lags_.push_back(std::max(lag, 0.0));
  }
}

double GpsLagOverTime::at(double timeMs) {
  const std::size_t n = centres_.size();
  if (n == 0) return fallbackLagMs_;
  if (timeMs <= centres_.front()) return lags_.front();
  if (timeMs >= centres_.back()) return lags_.back();
  while (cursor_ + 2 < n && centres_[cursor_ + 1] <= timeMs) ++cursor_;
  const double c0 = centres_[cursor_];
  const double c1 = centres_[cursor_ + 1];
  // Equal centres would divide by zero, so the later lag is returned.
  if (!(c1 > c0)) return lags_[cursor_ + 1];
  const double fraction = std::clamp((timeMs - c0) / (c1 - c0), 0.0, 1.0);
  return lags_[cursor_] + (lags_[cursor_ + 1] - lags_[cursor_]) * fraction;
}

}  // namespace quorvane::gps
