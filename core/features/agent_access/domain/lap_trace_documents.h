#pragma once

// Laps turned into traces sampled by distance for an agent, and two laps compared section by section.
// Traces are resampled from the session's coaching lap traces; an optional reference lap puts every lap on
// its distance axis by proportional scaling, since each lap's distance comes from its own GPS path. A lap
// entry holds at most 1,501 points whatever the step. Pure functions; keys in document order.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/agent_access/domain/session_digest_documents.h"
#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::agent_access {

// The channel names a trace request may ask for, in the order the tools list them.
inline constexpr std::string_view kLapTraceChannels[] = {"speed", "throttle", "brake", "gear", "rpm", "long_g", "lat_g"};

// Resampling never gives a lap more points than this.
inline constexpr int kMaxLapTracePoints = 1501;

struct LapTraceRequest {
  std::vector<std::int64_t> laps;  // in the order asked, duplicates kept
  double stepMetres = 10.0;        // at least 2.0
  std::optional<double> fromM;
  std::optional<double> toM;
  std::set<std::string> channels;  // a subset of kLapTraceChannels
  std::optional<std::int64_t> alignToLap;

  // All seven channels.
  static std::set<std::string> allChannels();
};

// The fixed units object of a traces document.
Json lapTraceUnits();

// One lap resampled: `reference` (none without a lap to align to) gives the distance axis and `delta_s`.
Json lapTraceJson(std::int64_t lap, std::int64_t durationMs, const corners::CoachingLapTrace& trace,
                  const LapTraceRequest& request, const corners::CoachingLapTrace* reference,
                  bool throttleIsEstimated);

// The traces document over the session's coaching traces and laps; `channels` is the session's channels
// document. A requested lap that is not a timed lap of positive duration, or has no trace, is unavailable.
Json lapTracesDocument(const corners::RecordedCoachingLapTraces& traces, const std::vector<SessionLapSummary>& laps,
                       const LapTraceRequest& request, Json channels, bool throttleIsEstimated);

// The last value of a lap entry's `distance_m`; 0 when it has none.
double traceEndMetres(const Json& lapEntry);

struct ComparisonSection {
  double fromMetres = 0;
  std::string label;
  double toMetres = 0;

  bool operator==(const ComparisonSection&) const = default;
};

// Sections covering 0 to `endMetres` without gaps: the corners' windows with the straights between them,
// else the sectors, else one "lap".
std::vector<ComparisonSection> comparisonSections(const Json& cornerMetrics, const Json& sectors, double endMetres);

// `total_delta_ms` and `sections`: each section's time on the first lap and on the other, whose distances
// are scaled to its own length. Positive deltas mean the other lap was slower.
Json compareLapTraces(const Json& first, const Json& other, const std::vector<ComparisonSection>& sections);

}  // namespace quorvane::agent_access
