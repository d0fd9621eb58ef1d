#pragma once

// A phone or logger riding in a car on the synthetic circuit, for the motion,
// brake and slip-angle estimators. Everything it makes has an exact truth.
//
// The car drives generateSyntheticSession's laps (standing first, so an
// accelerometer offset can be learned). Per row the generator knows the true
// longitudinal and lateral acceleration, the GPS course and its rate, and a slip
// angle it injects: gain × lateral acceleration, averaged over five rows so the
// body's yaw never jumps. The car body points along
// course + slip; its yaw rate is what a vertical gyro would read.
//
// The device then mismeasures it in known ways:
//   accelerometer X = axisSign × √(1 − leak²) × longitudinal + leak × lateral + offset
//     (a mount turned by asin(leak) about the vertical, possibly facing backwards);
//   gyro (X, Y, Z) = yaw rate × the mount's image of the vertical axis
//     (`mountVertical`, a unit vector; Z negative for a device lying face down).
// The GPS reports speed and heading exactly; rows are a GpsSampleTable.

#include <array>
#include <cstdint>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

struct SyntheticMotionOptions {
  SyntheticSessionOptions session = defaultSession();
  double accelerometerOffset = 0.4;  // m/s²
  int accelerometerAxisSign = -1;
  double accelerometerLeak = 0.3;  // sine of the mount's yaw misalignment, signed
  std::array<double, 3> mountVertical{0.12, -0.08, -0.99};  // normalised when used
  double slipDegreesPerLateral = 0.3;  // ° of slip per m/s² of lateral acceleration
  bool withAccelerometer = true;
  bool withGyro = true;

  static SyntheticSessionOptions defaultSession() {
    SyntheticSessionOptions o;
    o.standingStartSeconds = 4;
    o.laps = {{}, {}, {}, {}, {}, {}};
    return o;
  }
};

struct SyntheticMotion {
  samples::GpsSampleTable::Ptr table;
  // Truth, one entry per row.
  std::vector<std::int64_t> elapsedMs;
  std::vector<double> longitudinal;  // m/s²
  std::vector<double> lateral;       // m/s², positive turning right
  std::vector<double> slipDegrees;
  std::vector<double> speedKph;
};

SyntheticMotion generateSyntheticMotion(const SyntheticMotionOptions& options = {});

}  // namespace quorvane::testing
