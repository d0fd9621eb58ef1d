#pragma once

#include <optional>
#include <span>

#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::session {

// Whether an imported session's GPS fixes are too sparse to draw its laps.
struct GpsSparsity {
  std::optional<double> fixesPerLap;
  bool isSparse = false;

  // Not sparse and no fixes-per-lap figure.
  static const GpsSparsity& notSparse();

  // From the timed laps and the median fix interval: fewer than 20 fixes on the
  // middle lap is sparse; without timed laps, an interval above 2 s is.
  static GpsSparsity assess(std::span<const SessionLapSummary> laps, std::optional<double> medianFixIntervalMs);

  bool operator==(const GpsSparsity&) const = default;
};

}  // namespace quorvane::session
