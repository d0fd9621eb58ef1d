#pragma once

// The JSON documents that describe the member's sessions to an agent: a session's list entry and local day,
// and the parts of a session digest (laps, channels, sectors, corners, corner metrics). They only select,
// rename, convert and round what the session analyses worked out; beyond the clean-lap statistics and the
// off-pace marks nothing is computed here. Every place on a lap is metres along it, speeds km/h, lap and
// section times whole milliseconds, gains seconds. Pure functions; keys in document order.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/session_corner_analysis.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/session/domain/session_analysis_report.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/json/json_value.h"

namespace quorvane::agent_access {

using Json = nlohmann::ordered_json;

// Standard gravity, for accelerations written in g.
inline constexpr double kStandardGravity = 9.80665;

// The value rounded half away from zero to `decimals` places; null for none or a non-finite value.
Json roundedJson(std::optional<double> value, int decimals);
// A distance rounded half away from zero to whole metres; null for none or a non-finite value.
Json wholeMetresJson(std::optional<double> metres);
// The whole milliseconds of a duration (truncated); null for none.
Json millisecondsJson(const std::optional<std::chrono::microseconds>& duration);

// The document as compact UTF-8 text. Names from imported files may hold invalid UTF-8: such bytes are
// replaced rather than failing the answer.
std::string dumpAgentDocument(const Json& document);

// The calendar day where the session was driven, "YYYY-MM-DD": the start in UTC moved by the recorded UTC
// offset, or without an offset the start in this computer's zone.
std::string sessionDay(const SessionRecordingSummary& session);
Json sessionListEntry(const SessionRecordingSummary& session);

// The session's laps with the report's statistics, the clean-lap statistics and the off-pace marks.
Json lapsJson(const session::SessionAnalysisReport& report);

// What the session recorded and whether each channel is measured or estimated.
struct SessionChannelFacts {
  bool hasGps = false;
  bool hasObd = false;
  bool hasHeartRate = false;
  bool throttleIsEstimated = true;
  bool brakeIsEstimated = true;
  bool gearIsEstimated = false;
  bool gearStillCalibrating = false;
};
Json channelsJson(const SessionChannelFacts& facts);

// `bestLapLengthMetres`: the length of the best lap's trace, none when it has no trace.
Json sectorsJson(const lap_timing::SessionOptimalLapAnalysis& analysis, std::optional<double> bestLapLengthMetres);

Json cornersJson(const corners::SessionCornerAnalysis& analysis);

// Every usable lap through every corner of the analysis's model, measured for the vehicle type.
Json cornerMetricsJson(const corners::SessionCornerAnalysis& analysis, const corners::RecordedCoachingLapTraces& traces,
                       VehicleType vehicleType);

}  // namespace quorvane::agent_access
