#pragma once

// Deltas of a recorded session's laps for playback and video frames: each lap
// against the reference that applied when it started. Profiles and display
// traces are built once and cached; one engine per session and selection,
// used from one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/lap_timing/domain/lap_delta_trace.h"

namespace quorvane::lap_timing {

class RecordedLapDeltaEngine {
 public:
  RecordedLapDeltaEngine(std::optional<CarriedOverDeltaReference> carriedOver, samples::GpsSampleListPtr gpsRows,
                         const std::vector<SessionLapSummary>& laps, DeltaReferenceSelection selection,
                         SessionRecordingSummary session);

  // The best timed lap that ended at or before `sessionMs`.
  std::optional<SessionLapSummary> bestCompletedLapAt(std::int64_t sessionMs) const;
  std::optional<ResolvedDeltaReference> deltaReferenceAt(std::int64_t sessionMs);
  // The reference at the lap's start: never the lap itself.
  std::optional<ResolvedDeltaReference> deltaReferenceBefore(const SessionLapSummary& lap);

  LapDeltaTrace::Ptr displayTraceForLap(const SessionLapSummary& lap);
  std::optional<double> displayDeltaSecondsAt(const SessionLapSummary& lap, std::int64_t sessionMs);
  LapDeltaTrace::Ptr displayTraceAgainst(const SessionLapSummary& lap, const ResolvedDeltaReference& reference);
  std::optional<double> displayDeltaSecondsAgainst(const SessionLapSummary& lap, const ResolvedDeltaReference& reference,
                                                   std::int64_t sessionMs);

 private:
  static std::string lapKey(const SessionLapSummary& lap);
  static std::string referenceKey(const ResolvedDeltaReference& reference);
  LapDeltaReferenceLap::Ptr profileFor(const SessionLapSummary& lap);

  samples::GpsSampleListPtr gpsRows_;
  DeltaReferenceSelection selection_;
  std::optional<CarriedOverDeltaReference> carriedOver_;
  SessionRecordingSummary session_;
  std::vector<SessionLapSummary> timedByCompletion_;
  std::vector<SessionLapSummary> runningBest_;
  std::unordered_map<std::string, LapDeltaReferenceLap::Ptr> profiles_;
  std::unordered_map<std::string, LapDeltaTrace::Ptr> traces_;
  std::unordered_map<std::string, LapDeltaTrace::Ptr> tracesAgainst_;
};

}  // namespace quorvane::lap_timing
