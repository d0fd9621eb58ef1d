#pragma once

// The corner rotations of the subject lap against the base lap, as the lap analysis hands them out.
// The rotation model lives with the session playback data; this file is the one place that calls it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_analysis/presentation/lap_corner_rotation.h"
#include "core/features/lap_timing/domain/lap_comparison_axis.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::lap_analysis {

// Null when the rotations cannot be measured; possibly empty otherwise.
using LapCornerRotations = std::shared_ptr<const std::vector<lap_analysis::LapCornerRotation>>;

struct LapCornerRotationInputs {
  std::vector<std::int64_t> apexTimesMs;
  std::shared_ptr<const lap_timing::LapComparisonAxis> axis;
  std::vector<std::optional<std::string>> cornerNames;
  std::vector<std::optional<std::string>> turnNames;
  playback::SessionPlaybackData::Ptr playback;
  SessionLapSummary lap;
  playback::SessionPlaybackData::Ptr referencePlayback;
  SessionLapSummary referenceLap;
};

// The rotations in lap order; null without both playback data and an axis.
LapCornerRotations measureLapCornerRotations(const LapCornerRotationInputs& inputs);
// How many rotations a measurement holds.
std::size_t lapCornerRotationCount(const LapCornerRotations& rotations);

}  // namespace quorvane::lap_analysis
