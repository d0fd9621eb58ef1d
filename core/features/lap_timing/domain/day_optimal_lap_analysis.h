#pragma once

// The optimal lap of a day: the fastest pass through each section of the lap over every session
// one driver drove on one layout with one car on one day, with the session and lap that supplied
// each section, the footage window of that pass and the ranked alternatives. The analysis runs in
// small steps (one session's traces, the decision, one lap's timing, the assembly) so the main
// loop stays free, and a small cache spares recomputing an unchanged day.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/gps/domain/coast_profile.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::lap_timing {

// The footage of one section of a day-optimal lap, in ms of the session's telemetry time.
struct DayOptimalSectionSourceWindow {
  std::string sessionKey;
  std::int64_t lapNumber = 0;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;

  bool operator==(const DayOptimalSectionSourceWindow&) const = default;
};

// One session of the day as the caller hands it over.
struct DayOptimalSessionInput {
  std::string sessionKey;  // the local key, else the id
  std::vector<SessionLapSummary> laps;
  samples::GpsSampleListPtr gpsSamples;
  samples::TelemetrySampleListPtr obdSamples;
  CoastProfile coastProfile;
  VehicleType vehicleType = VehicleType::car;
};

struct DayOptimalSectionCandidate {
  DayOptimalSectionSourceWindow window;
  std::chrono::microseconds sectionTime{0};

  bool operator==(const DayOptimalSectionCandidate&) const = default;
};

struct DayOptimalLapAnalysis {
  // Its per-lap maps stay empty; its fastest lap numbers belong to the sessions in sectionSessionKeys.
  SessionOptimalLapAnalysis analysis;
  std::vector<std::string> sectionSessionKeys;
  std::vector<std::optional<DayOptimalSectionSourceWindow>> sectionSourceWindows;
  std::vector<std::vector<DayOptimalSectionCandidate>> sectionCandidates;  // fastest first
  std::optional<std::string> bestLapSessionKey;
  std::vector<std::string> contributingSessionKeys;  // the best lap's session first, no repeats
  int usableLapCount = 0;
  std::string sessionsFingerprint;

  static DayOptimalLapAnalysis unavailable(OptimalLapUnavailableReason reason, std::string fingerprint,
                                           int usableLapCount);
  // The lap number and session that supplied a section; none outside the sections.
  std::optional<std::pair<std::int64_t, std::string>> sourceForSection(std::size_t sectionIndex) const;
};

// Builds the traces of one session; the analyzer's default uses the coaching trace builder.
using DayOptimalTraceSource = std::function<corners::RecordedCoachingLapTraces(const DayOptimalSessionInput&)>;

class DayOptimalLapAnalysisRun {
 public:
  DayOptimalLapAnalysisRun(DayOptimalTraceSource traces, std::string fingerprint,
                           std::vector<TrackSectorSplitLine> splitLines, std::vector<DayOptimalSessionInput> sessions);
  ~DayOptimalLapAnalysisRun();
  DayOptimalLapAnalysisRun(DayOptimalLapAnalysisRun&&) noexcept;
  DayOptimalLapAnalysisRun& operator=(DayOptimalLapAnalysisRun&&) noexcept;

  // Does one unit of work; true while a further step remains. Does nothing once finished.
  bool step();
  bool finished() const { return result_.has_value(); }
  // db::StateError "The day analysis has not finished." before the last step.
  const DayOptimalLapAnalysis& result() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::optional<DayOptimalLapAnalysis> result_;
};

class DayOptimalLapAnalyzer {
 public:
  DayOptimalLapAnalyzer();
  explicit DayOptimalLapAnalyzer(DayOptimalTraceSource traces);

  // The one instance every caller shares.
  static const DayOptimalLapAnalyzer& shared();

  // Does no work until stepped.
  DayOptimalLapAnalysisRun analysisRun(std::string sessionsFingerprint, std::vector<TrackSectorSplitLine> splitLines,
                                       std::vector<DayOptimalSessionInput> sessions) const;

 private:
  DayOptimalTraceSource traces_;
};

// Steps a run until it finishes or a step ends at or beyond the budget on the clock; true while
// steps remain.
bool stepDayOptimalSlice(DayOptimalLapAnalysisRun& run, const std::function<std::chrono::microseconds()>& clock,
                         std::chrono::microseconds budget);

// Results by caller key, kept while their day's sessions are unchanged; the least recently used
// of more than eight goes first. Main loop only.
class InMemoryDayOptimalLapCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  // A hit becomes the most recent entry; an entry of another fingerprint is dropped.
  std::optional<DayOptimalLapAnalysis> get(const std::string& key, const std::string& fingerprint);
  void put(const std::string& key, DayOptimalLapAnalysis analysis);
  std::size_t size() const { return entries_.size(); }

 private:
  std::list<std::pair<std::string, DayOptimalLapAnalysis>> entries_;  // least recently used first
};

// One text per session (key, id, start, stop, lap count, best lap, last cloud save, vehicle,
// timed laps), sorted and joined, so the order of the sessions does not matter.
std::string dayOptimalSessionsFingerprint(const std::vector<SessionRecordingSummary>& sessions);

}  // namespace quorvane::lap_timing
