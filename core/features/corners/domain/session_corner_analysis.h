#pragma once

// The coaching analysis of one session's corners: for every corner of the session's
// model (the stored reference's, or one learned from its own laps) the fastest lap is
// compared with the lap that drove that corner quickest; the three corners where the
// fastest lap lost most time are kept, each with the phase that cost it (braking,
// corner speed or exit) and the following straight. When the laps are too few or the
// GPS too poor the analysis says why instead. Pure computation on the caller's worker.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/corner_phase_metrics.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/corners/domain/track_corner_model_builder.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::corners {

enum class SessionCornerPhase { braking, cornerSpeed, exit };

enum class SessionCornerAnalysisLimit { tooFewLaps, inaccurateGps, sparseGps };

struct CornerPhaseDelta {
  std::optional<double> minSpeedDeltaKph;       // reference minus fastest
  std::optional<double> exitSpeedDeltaKph;      // reference minus fastest
  std::optional<double> brakeStartDeltaMetres;  // fastest minus reference: positive braked earlier
  std::optional<int> apexGear;                  // the fastest lap's
  std::optional<int> referenceApexGear;
  std::optional<std::int64_t> followingStraightDeltaMs;  // fastest minus reference
  std::optional<double> followingStraightMetres;

  bool operator==(const CornerPhaseDelta&) const = default;
};

struct SessionCornerOpportunity {
  int cornerIndex = 0;
  SessionCornerPhase phase = SessionCornerPhase::braking;
  double estimatedGainSeconds = 0;
  std::int64_t referenceLapNumber = 0;
  int lapsLostOn = 0;
  CornerPhaseDelta delta;

  bool operator==(const SessionCornerOpportunity&) const = default;
};

struct SessionCornerAnalysis {
  std::optional<TrackCornerModel> model;
  std::map<int, std::string> cornerNames;  // corner index → display name
  std::vector<SessionCornerOpportunity> opportunities;  // largest gain first, at most 3
  int usableLapCount = 0;
  std::optional<std::int64_t> measuredFromLap;
  std::optional<SessionCornerAnalysisLimit> limit;
  std::optional<std::chrono::microseconds> typicalFixInterval;  // with sparseGps
  bool modelFromConsensus = false;

  SessionCornerAnalysis withNames(std::map<int, std::string> names) const;
  bool hasCornerData() const { return model && !model->corners().empty(); }
};

// Lap distances a corner is analysed over.
struct CornerAnalysisWindow {
  double end = 0;
  double start = 0;

  bool operator==(const CornerAnalysisWindow&) const = default;
};

// Corner index → its window: from 120 m before the entry to 60 m after the exit, never
// overlapping a neighbour's. Corners left with no room get none.
std::map<int, CornerAnalysisWindow> cornerAnalysisWindows(const std::vector<ModelCorner>& corners);

// The time the lap took between two lap distances; none when either is off the trace or
// the time does not move forward.
std::optional<std::chrono::microseconds> cornerWindowElapsed(const CoachingLapTrace& trace, double from, double to);

class SessionCornerAnalyzer {
 public:
  explicit SessionCornerAnalyzer(VehicleType vehicleType);

  // `hasGpsRows`: whether the session recorded any GPS row at all. `storedModel` is the
  // model from the layout's corner reference, when it suits the session.
  SessionCornerAnalysis analyze(bool hasGpsRows, const std::optional<TrackCornerModel>& storedModel,
                                const RecordedCoachingLapTraces& traces);

  // One lap's metrics for one corner over the samples within [start, end]; none with fewer than two.
  std::optional<CornerLapMetrics> cornerMetrics(const CoachingLapTrace& trace, const ModelCorner& corner, double start,
                                                double end) const;

  static constexpr double minimumGainSeconds = 0.05;
  static constexpr std::size_t maximumOpportunities = 3;
  static constexpr double windowLeadInMetres = 120;
  static constexpr double windowLeadOutMetres = 60;
  static constexpr double minimumStraightMetres = 50;

 private:
  std::vector<SessionCornerOpportunity> deriveOpportunities(const TrackCornerModel& model,
                                                            const std::vector<const CoachingLapTrace*>& usable,
                                                            std::int64_t& measuredFromLap) const;

  TrackCornerModelBuilder modelBuilder_;
  CornerPhaseMetricsExtractor extractor_;
};

}  // namespace quorvane::corners
