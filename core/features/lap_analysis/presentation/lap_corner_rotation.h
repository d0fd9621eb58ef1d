#pragma once

// How a lap turned through each corner against a reference lap. Both laps are put on the analysed
// lap's distance axis and sampled every 2 m, so they are compared at the same place on the track: how
// far into the corner's total change of direction each lap was at every point, how much each had
// rotated at the apex, which reached half of the turn first, and how far each was sliding.
//
// Positions are fractions 0 … 1 of the analysed lap's distance on the axis.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/lap_timing/domain/lap_comparison_axis.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::lap_analysis {

using RotationSeries = std::vector<std::optional<double>>;

enum class LapCornerRotationPhase { approaching, turning, exited };

// One corner's state at a position.
struct LapCornerRotationReading {
  LapCornerRotationPhase phase = LapCornerRotationPhase::approaching;
  double rotationDegrees = 0;  // 0 … the corner's total rotation
  double referenceRotationDegrees = 0;
  std::optional<double> slipDegrees;
  std::optional<double> referenceSlipDegrees;

  bool operator==(const LapCornerRotationReading&) const = default;
};

struct LapCornerRotation {
  std::size_t index = 0;  // among the lap's corners; a corner that could not be measured leaves its index unused
  std::optional<std::string> name;
  std::optional<std::string> shortName;
  double startFraction = 0;
  double endFraction = 0;
  double apexFraction = 0;
  double totalRotationDegrees = 0;  // at least 20
  double apexPercent = 0;
  double referenceApexPercent = 0;
  // Metres by which the analysed lap reached half of the turn before the reference; negative when later.
  std::optional<double> halfTurnLeadMetres;
  // Course at the apex, with the slip angle added when both laps have one.
  double apexCourseDegrees = 0;
  double referenceApexCourseDegrees = 0;
  double apexLatitude = 0;
  double apexLongitude = 0;
  // Signed so that positive points the way the corner turns.
  std::optional<double> apexSlipDegrees;
  std::optional<double> referenceApexSlipDegrees;
  bool turnsPositive = false;  // the course increases: a right-hand turn
  double sampleStepFraction = 0;
  // First sample of the turn window among the segment's samples.
  std::size_t turnStartIndex = 0;
  // Per sample of the turn window, in percent of the total rotation.
  RotationSeries percents;
  RotationSeries referencePercents;
  // Per sample of the whole segment, signed like the apex slips; empty without slip angles.
  RotationSeries slipDegrees;
  RotationSeries referenceSlipDegrees;

  // None outside the segment or without samples.
  std::optional<LapCornerRotationReading> readingAt(double position) const;

  bool operator==(const LapCornerRotation&) const = default;
};

// One bar of the rotation-by-corner bars, on chart positions.
struct LapCornerRotationBar {
  double start = 0;
  double end = 0;
  double apexDeltaDegrees = 0;  // (apexPercent − referenceApexPercent) / 100 × total rotation
  double apex = 0;
  std::string description;

  bool operator==(const LapCornerRotationBar&) const = default;
};

// The rotations of the analysed lap's corners against the axis's reference lap, in lap order. Apex
// times are whole milliseconds on the analysed session's playback clock, in any order; names and short
// names are taken by the corner's index. Empty without a reference on the axis or with fewer than two
// apexes inside the lap.
std::vector<LapCornerRotation> buildLapCornerRotations(const std::vector<std::int64_t>& apexMs,
                                                       const lap_timing::LapComparisonAxis& axis,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::string>& shortNames,
                                                       const playback::SessionPlaybackData& playback,
                                                       const SessionLapSummary& lap,
                                                       const playback::SessionPlaybackData& referencePlayback,
                                                       const SessionLapSummary& referenceLap);

// The first rotation in list order with a reading at the position, with that reading. The pointer
// refers into `rotations`.
std::optional<std::pair<const LapCornerRotation*, LapCornerRotationReading>> lapCornerRotationAt(
    const std::vector<LapCornerRotation>& rotations, double position);

// The index in first … last whose course turns least over the 3 samples either side; with `latest`
// a later index of equal rate wins, else the earliest stays. None when no index has courses there.
std::optional<std::size_t> straightestCourseIndex(const RotationSeries& courses, std::size_t first, std::size_t last,
                                                  bool latest = false);

}  // namespace quorvane::lap_analysis
