#pragma once

// The optimal lap of a session: the fastest time through each section of the
// lap over the session's usable laps, joined into one lap. Sections come from
// the sector split lines, or without them from the corner model (cuts near a
// third and two thirds of the lap, on straights where the model allows).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::lap_timing {

enum class OptimalLapUnavailableReason { insufficientLaps, noCornerModel, noGps };

// The reason's name for logs; "none" without one.
std::string_view optimalLapUnavailableReasonName(const std::optional<OptimalLapUnavailableReason>& reason);

using OptionalDuration = std::optional<std::chrono::microseconds>;

struct OptimalLapSectionResult {
  int sectionNumber = 1;  // from 1
  OptionalDuration bestLapTime;
  OptionalDuration fastestTime;
  // Set only when another lap was strictly faster than the best lap here.
  std::optional<std::int64_t> fastestLapNumber;
  double gainSeconds = 0;

  bool operator==(const OptimalLapSectionResult&) const = default;
};

struct OptimalLapSectorCut {
  double distanceMetres = 0;
  int sectorNumber = 2;  // the section that begins at the cut

  bool operator==(const OptimalLapSectorCut&) const = default;
};

// A candidate cut on the corner model.
struct SectorCut {
  double distanceMetres = 0;
  bool isStartFinish = false;

  bool operator==(const SectorCut&) const = default;
};

struct SessionOptimalLapAnalysis {
  bool available = false;
  std::optional<OptimalLapUnavailableReason> reason;
  std::optional<std::int64_t> bestLapNumber;
  OptionalDuration bestLapDuration;
  OptionalDuration optimalDuration;
  double potentialGainSeconds = 0;
  std::vector<OptimalLapSectionResult> sections;
  std::vector<OptimalLapSectorCut> sectorCuts;
  std::vector<double> cutDistancesMetres;
  // Keyed by lap number; `usableLapOrder` keeps the usable laps' order.
  std::map<std::int64_t, std::vector<OptionalDuration>> sectionTimesByLap;
  std::map<std::int64_t, std::vector<OptionalDuration>> sectionBoundariesByLap;
  std::vector<std::int64_t> usableLapOrder;
  int usableLapCount = 0;
  bool sectorsAreEstimated = false;

  std::size_t sectionCount() const { return sections.size(); }
};

class SessionOptimalLapAnalyzer {
 public:
  SessionOptimalLapAnalysis analyze(const samples::GpsSampleListPtr& gpsSamples,
                                    const std::vector<SessionLapSummary>& laps,
                                    const std::optional<corners::TrackCornerModel>& cornerModel,
                                    const corners::RecordedCoachingLapTraces& traces,
                                    const std::vector<TrackSectorSplitLine>& splitLines) const;
};

// Speed profile points: distance (metres) and speed (km/h).
std::vector<SectorCut> selectSectorBoundaries(
    const std::vector<std::shared_ptr<const corners::CornerSegmentBoundary>>& boundaries,
    const std::vector<corners::ModelCorner>& corners, const std::vector<std::pair<double, double>>& speedProfile,
    double lapLengthMetres);

// A lap standing for the optimal lap, for showing it as a comparison lap.
std::optional<SessionLapSummary> optimalLapSummaryForAnalysis(const SessionOptimalLapAnalysis& analysis);

}  // namespace quorvane::lap_timing
