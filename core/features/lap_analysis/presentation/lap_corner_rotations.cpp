#include "core/features/lap_analysis/presentation/lap_corner_rotations.h"

namespace quorvane::lap_analysis {

// The rotation model is not in this build yet: no lap has rotations to show.
LapCornerRotations measureLapCornerRotations(const LapCornerRotationInputs&) { return nullptr; }

std::size_t lapCornerRotationCount(const LapCornerRotations&) { return 0; }

}  // namespace quorvane::lap_analysis
