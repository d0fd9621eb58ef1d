/*
 * Runs the rotation model on a bundle of shared inputs and hands the result out as one immutable,
 * shared list. Names go into the model as plain texts and come back as optionals, with the empty
 * string standing for a missing name on the way.
 */
#include "core/features/lap_analysis/presentation/lap_corner_rotations.h"

namespace quorvane::lap_analysis {

LapCornerRotations measureLapCornerRotations(const LapCornerRotationInputs& inputs) {
  if (!inputs.axis || !inputs.playback || !inputs.referencePlayback) return nullptr;
  // The model takes names as texts; a corner without a name stays without one.
  const auto texts = [](const std::vector<std::optional<std::string>>& names) {
    // Every corner keeps its slot, since names are matched by corner index; dropping a missing one
    // would shift all later names.
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(name.value_or(""));
    return out;
  };
  auto rotations = lap_analysis::buildLapCornerRotations(inputs.apexTimesMs, *inputs.axis, texts(inputs.cornerNames),
                                                    texts(inputs.turnNames), *inputs.playback, inputs.lap,
                                                    *inputs.referencePlayback, inputs.referenceLap);
  for (auto& rotation : rotations) {
    // Turns the placeholder back into no name; a name that was empty in the input ends up the same
    // way.
    if (rotation.name && rotation.name->empty()) rotation.name.reset();
    if (rotation.shortName && rotation.shortName->empty()) rotation.shortName.reset();
  }
  return std::make_shared<const std::vector<lap_analysis::LapCornerRotation>>(std::move(rotations));
}

std::size_t lapCornerRotationCount(const LapCornerRotations& rotations) { return rotations ? rotations->size() : 0; }

}  // namespace quorvane::lap_analysis
