#pragma once

#include <cstdint>
#include <string>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/synthetic_gear_profile.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::settings {

// One car of the account's garage, as the phone keeps it in the account's settings; the session
// import offers these cars. Read and written as a JSON object (track_car_json.h).
struct TrackCar {
  static constexpr std::int64_t kDefaultMaxRpm = 8000;
  static constexpr int kDefaultForwardGearCount = 6;
  static constexpr int kMinForwardGearCount = 1;
  static constexpr int kMaxForwardGearCount = 10;

  std::string id;
  std::string name;
  std::int64_t maxRpm = kDefaultMaxRpm;
  int forwardGearCount = kDefaultForwardGearCount;
  VehicleType vehicleType = VehicleType::car;
  SyntheticGearProfile syntheticGearProfile;
  CoastProfile coastProfile;

  bool operator==(const TrackCar&) const = default;
};

}  // namespace quorvane::settings
