#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/features/gps/domain/signal_lag_estimator.h"

namespace quorvane::gps {

// A lag that drifts slowly over a session: the window lags steadied by a median of
// three (never negative) and interpolated between window centres. Asked at
// ascending times only; its cursor never moves back.
class GpsLagOverTime {
 public:
  GpsLagOverTime(std::span<const SignalLagWindow> windows, double fallbackLagMs);

  double at(double timeMs);

  const std::vector<double>& steadiedLags() const { return lags_; }

 private:
  std::vector<double> centres_;
  std::vector<double> lags_;
  double fallbackLagMs_;
  std::size_t cursor_ = 0;
};

}  // namespace quorvane::gps
