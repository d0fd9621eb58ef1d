#pragma once

// The telemetry of an optimal lap as its video shows it: the stretches of GPS, OBD and heart-rate samples
// that the plan's sections cut from their sessions, laid end to end from 0 ms, each at its own real pace
// (nothing is stretched). Paired with a timed lap 0 that spans the plan's duration.

#include <map>
#include <optional>
#include <string>

#include "core/features/playback/presentation/optimal_reference_playback.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/platform/time/date_time.h"

namespace quorvane::playback {

struct OptimalVideoPlanPlaybackInputs {
  // The analysed session's key, for sections that name no session.
  std::string defaultSessionKey;
  CoastProfile coastProfile = CoastProfile::empty();
  bool isSyntheticGearCalibrating = false;
  SpeedUnit speedUnit = SpeedUnit::mph;
  VehicleType vehicleType = VehicleType::car;
  session_video::OptimalLapVideoPlan plan;
  std::map<std::string, SessionPlaybackData::Ptr> playbackByKey;
  // The output samples' timestamps are this plus their time.
  DateTime startTime;
};

// None (logged) for a plan without sections or of no duration, a section that ends before it starts, a
// section whose session has no playback data, or one that lies wholly outside its session's GPS samples:
// a partial plan is never returned. Every output list is strictly ascending; GPS copies carry no delivery
// lag, as the OBD and heart-rate samples are already placed on the receipt clock.
std::optional<OptimalReferencePlayback> buildOptimalVideoPlanPlayback(const OptimalVideoPlanPlaybackInputs& inputs);

}  // namespace quorvane::playback
