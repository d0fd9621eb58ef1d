#pragma once

#include <string>

namespace quorvane::live {

// How the GPS-only brake estimate reads deceleration for one kind of vehicle.
struct BrakeEstimatorTuning {
  std::string label;
  double defaultDeadbandG = 0;        // coasting deceleration assumed without a coast profile
  double fullScaleDecelerationG = 1;  // deceleration beyond the deadband that reads as 100 %
  double responseExponent = 1;

  static const BrakeEstimatorTuning& car();
  static const BrakeEstimatorTuning& kart();

  bool operator==(const BrakeEstimatorTuning&) const = default;
};

}  // namespace quorvane::live
