#pragma once

#include <optional>
#include <span>
#include <vector>

namespace quorvane::gps {

enum class SignalLagStatus { measured, tooLittleOverlap, tooFewActiveWindows };

const char* signalLagStatusName(SignalLagStatus status);

// One window that agreed on a lag: its centre on the input time axis and the lag.
struct SignalLagWindow {
  double centreMs = 0;
  double lagMs = 0;

  friend bool operator==(const SignalLagWindow&, const SignalLagWindow&) = default;
};

struct SignalLagEstimate {
  SignalLagStatus status = SignalLagStatus::tooLittleOverlap;
  std::optional<double> lagMs;
  int windows = 0;
  std::optional<double> windowMinMs;
  std::optional<double> windowMaxMs;
  std::optional<double> windowSpreadMs;
  std::vector<SignalLagWindow> lagWindows;

  static const SignalLagEstimate& tooLittleOverlap();
};

// How many milliseconds `signal` shows a change later than `reference` (positive when
// later), from the cross-correlation of the band-passed series over one-minute windows
// on a 20 ms grid. Each times array is ascending and as long as its values array.
SignalLagEstimate estimateSignalLag(std::span<const double> referenceTimesMs,
                                    std::span<const double> referenceValues,
                                    std::span<const double> signalTimesMs,
                                    std::span<const double> signalValues);

}  // namespace quorvane::gps
