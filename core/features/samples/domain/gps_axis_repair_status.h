#pragma once

namespace quorvane::samples {

// Outcome of rebuilding fix times from the receiver's GNSS clock.
enum class GpsAxisRepairStatus {
  repaired,                 // a backlog was found and the fixes carry repaired times
  noBacklog,                // GNSS steps and arrival steps agree; arrival times stand
  noDeviceClock,            // no fix carries time of week, or a fix after the anchor lacks it
  sourceClockNotAdvancing,  // a GNSS step was not positive, or the anchor lands before its predecessor
  toleranceExceeded,        // the GNSS span and the arrival span disagree beyond the tolerance
  tooFewFixes,              // no fix at all, or fewer than 3 from the anchor on
};

inline const char* gpsAxisRepairStatusName(GpsAxisRepairStatus status) {
  switch (status) {
    case GpsAxisRepairStatus::repaired: return "repaired";
    case GpsAxisRepairStatus::noBacklog: return "noBacklog";
    case GpsAxisRepairStatus::noDeviceClock: return "noDeviceClock";
    case GpsAxisRepairStatus::sourceClockNotAdvancing: return "sourceClockNotAdvancing";
    case GpsAxisRepairStatus::toleranceExceeded: return "toleranceExceeded";
    case GpsAxisRepairStatus::tooFewFixes: return "tooFewFixes";
  }
  return "";
}

}  // namespace quorvane::samples
