#pragma once

// The cut list of an optimal-lap video: each section of the optimal lap cut from the footage of the lap
// that set it, played back to back. Built for one session, or for a whole day where a section whose best
// pass was not filmed takes the quickest filmed pass instead. Times in ms on the telemetry time line of
// the session that supplies the footage.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session_video/domain/session_video_export_job.h"

namespace quorvane::session_video {

using lap_timing::DayOptimalSectionSourceWindow;

struct OptimalLapVideoSection {
  std::int64_t sectionIndex = 0;
  std::int64_t lap = 0;
  std::optional<std::string> sessionKey;  // none in a single-session plan
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;

  std::int64_t lengthMs() const { return telemetryEndMs - telemetryStartMs; }
  bool operator==(const OptimalLapVideoSection&) const = default;
};

// Consecutive sections of one pass cut as one piece.
struct OptimalLapVideoSegment {
  std::int64_t lap = 0;
  std::optional<std::string> sessionKey;
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::int64_t outputOffsetMs = 0;  // where the piece begins in the optimal lap
  std::int64_t firstSectionIndex = 0;
  std::int64_t lastSectionIndex = 0;

  bool operator==(const OptimalLapVideoSegment&) const = default;
};

class OptimalLapVideoPlan {
 public:
  using MergeTest = std::function<bool(const OptimalLapVideoSegment&, const OptimalLapVideoSection&)>;

  static constexpr std::int64_t kLeadInMs = 4000;
  static constexpr std::int64_t kTrailOutMs = 4000;

  // A section joins the last segment when it continues the same pass without a gap and `canMerge` (when
  // given) agrees.
  static OptimalLapVideoPlan fromSections(std::vector<OptimalLapVideoSection> sections, const MergeTest& canMerge = {});
  // A plan rebuilt from its cut list alone, without sections, as a persisted export keeps it.
  static OptimalLapVideoPlan fromSegments(std::vector<OptimalLapVideoSegment> segments,
                                          std::chrono::milliseconds lapDuration);

  const std::vector<OptimalLapVideoSection>& sections() const { return sections_; }
  const std::vector<OptimalLapVideoSegment>& segments() const { return segments_; }
  std::chrono::milliseconds lapDuration() const { return lapDuration_; }
  std::int64_t lapDurationMs() const { return lapDuration_.count(); }
  // The distinct session keys of the segments, in order of first appearance.
  std::vector<std::string> sessionKeys() const;
  bool isSingleLap() const { return segments_.size() == 1; }

  // The optimal-lap export of the segments with 4 s of lead-in and trail-out.
  SessionVideoExportTarget exportTarget() const;

  // The section that shows the optimal lap at `elapsedMs` and the telemetry time in its source; none
  // without sections.
  std::optional<std::pair<OptimalLapVideoSection, std::int64_t>> footageAtLapElapsedMs(std::int64_t elapsedMs) const;

  bool operator==(const OptimalLapVideoPlan&) const = default;

 private:
  std::vector<OptimalLapVideoSection> sections_;
  std::vector<OptimalLapVideoSegment> segments_;
  std::chrono::milliseconds lapDuration_{0};
};

// None unless every section can be cut from a lap with both its boundary crossings; the first and last
// cuts reach the lap's own start and end.
std::optional<OptimalLapVideoPlan> buildOptimalLapVideoPlan(const lap_timing::SessionOptimalLapAnalysis& analysis,
                                                            const std::vector<SessionLapSummary>& laps);

// A section whose best pass was not filmed, with the time the filmed substitute loses (none when the
// replaced pass is not among the candidates).
struct DayOptimalVideoSubstitution {
  std::int64_t sectionIndex = 0;
  std::string sessionKey;
  std::int64_t lap = 0;
  std::optional<std::chrono::microseconds> lostTime;

  bool operator==(const DayOptimalVideoSubstitution&) const = default;
};

// Zero without substitutions; none when any substitution's loss is unknown.
std::optional<std::chrono::microseconds> totalDayOptimalLostTime(
    const std::vector<DayOptimalVideoSubstitution>& substitutions);

struct DayOptimalVideoPlanResult {
  OptimalLapVideoPlan plan;
  std::chrono::milliseconds optimalLapDuration{0};  // the best windows' lengths, before substitution
  std::vector<DayOptimalVideoSubstitution> substitutions;

  std::optional<std::chrono::microseconds> lostTime() const { return totalDayOptimalLostTime(substitutions); }
  bool operator==(const DayOptimalVideoPlanResult&) const = default;
};

using DayOptimalWindowTest = std::function<bool(const DayOptimalSectionSourceWindow&)>;

// None when the analysis is unavailable, a best window is missing or empty, or an unfilmed section has no
// filmed candidate. `isWindowVerifiedFilmed` judges substitutes and defaults to `isWindowFilmed`.
std::optional<DayOptimalVideoPlanResult> buildDayOptimalLapVideoPlan(const lap_timing::DayOptimalLapAnalysis& analysis,
                                                                     const DayOptimalWindowTest& isWindowFilmed = {},
                                                                     const DayOptimalWindowTest& isWindowVerifiedFilmed = {});

}  // namespace quorvane::session_video
