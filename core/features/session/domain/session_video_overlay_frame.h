#pragma once

// The overlay's values at one moment of a session video: formatted texts and the few raw numbers every
// overlay painter draws from, in the application and in the host's exporter. Frames and the small values
// they carry are immutable; the wire maps below are exactly what the host's export reader parses.
//
// Most texts are labelled metrics: the localised label, U+001F, then the formatted value ("--" when the
// value is missing). Painters split at the first U+001F.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session {

using lap_timing::SessionVideoSectorStatus;

inline constexpr char kLabelledMetricSeparator = '\x1f';
inline constexpr std::string_view kMissingOverlayValue = "--";

// label + U+001F + value.
std::string labelledMetric(std::string_view label, std::string_view value);
// The status's wire code, 0..3 in declaration order.
int sectorStatusCode(SessionVideoSectorStatus status);

struct SessionVideoLapLogEntry {
  std::string lap;
  std::string lapTime;
  std::string delta;

  Json toPlatformMap() const;
  bool operator==(const SessionVideoLapLogEntry&) const = default;
};

// One comparison row against one benchmark.
struct SessionVideoSectorComparison {
  std::string label;
  std::vector<SessionVideoSectorStatus> states;
  std::optional<std::string> latestSectorLabel;
  std::optional<std::string> latestDelta;
  std::vector<std::optional<std::string>> lapSummaryDeltas;
  std::optional<std::string> lapSummaryTotalDelta;

  // Four to six items: the fifth when there are summary deltas or a total, the sixth only with a total.
  Json toPlatformList() const;
  // Equal in every field (the export sends a comparison again only when this is false).
  bool operator==(const SessionVideoSectorComparison&) const = default;
};

// Three slots; frame sources fill only the session-best one and leave the empty comparison in the others.
struct SessionVideoSectorComparisons {
  SessionVideoSectorComparison sessionBestSlot;
  SessionVideoSectorComparison allTimeBestSlot;
  SessionVideoSectorComparison optimalSlot;

  bool operator==(const SessionVideoSectorComparisons&) const = default;
};

struct SessionVideoSectorProgress {
  std::optional<std::int64_t> currentSectorIndex;  // 0-based
  std::optional<std::string> currentSectorLabel;
  std::optional<std::string> currentSectorElapsed;
  bool holdLatestResult = false;
  std::optional<SessionVideoSectorStatus> latestCompletedStatus;

  // Always five items, nulls for what is missing.
  Json toPlatformList() const;
  bool operator==(const SessionVideoSectorProgress&) const = default;
};

struct SessionVideoRoutePoint {
  std::int64_t telemetryMs = 0;
  double x = 0;  // 0..1
  double y = 0;
  Json toPlatformMap() const;
  bool operator==(const SessionVideoRoutePoint&) const = default;
};

struct SessionVideoOutlinePoint {
  double x = 0;
  double y = 0;
  Json toPlatformMap() const;
  bool operator==(const SessionVideoOutlinePoint&) const = default;
};

struct SessionVideoHeartRatePreRollPoint {
  std::int64_t videoMs = 0;
  std::int64_t heartRateBpm = 0;
  Json toPlatformMap() const;
};

struct SessionVideoInputPreRollPoint {
  std::int64_t videoMs = 0;
  std::optional<double> throttlePercent;
  std::optional<double> brakePercent;
  // "videoMs", then each percent only when set.
  Json toPlatformMap() const;
};

// Trace points read only inside the application, one per 100 ms.
struct SessionVideoHeartRateTracePoint {
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> heartRateBpm;
  bool operator==(const SessionVideoHeartRateTracePoint&) const = default;
};

struct SessionVideoInputTracePoint {
  std::int64_t elapsedMs = 0;
  std::optional<double> throttlePercent;
  std::optional<double> brakePercent;
  bool operator==(const SessionVideoInputTracePoint&) const = default;
};

struct SessionVideoOverlayFrame {
  std::int64_t videoMs = 0;
  std::int64_t telemetryMs = 0;
  std::string speed;
  std::optional<double> speedKph;
  std::optional<std::string> revs;
  std::optional<std::string> gear;
  std::optional<std::string> heartRate;
  std::optional<std::int64_t> heartRateBpm;
  std::optional<std::string> throttle;
  std::string brake;
  std::optional<double> gForceX;
  std::optional<double> gForceY;
  std::string gForce;
  std::string lap;
  std::string lapTime;
  std::string delta;
  bool lapIsTimed = false;
  std::string sessionBestLap;
  std::optional<std::string> allTimeBestLap;
  std::optional<double> throttlePercent;
  std::optional<double> brakePercent;
  std::vector<SessionVideoLapLogEntry> lapLog;  // most recent first, at most five
  SessionVideoSectorComparisons sectorComparisons;
  SessionVideoSectorProgress sectorProgress;
  // Channel id → labelled reading, in the order the channels were asked for.
  std::vector<std::pair<std::string, std::string>> channelValues;
  std::optional<std::int64_t> exportElapsedMs;
  std::optional<std::string> corner;

  // The wire map, keys in their fixed order. A real that is not finite is written as null. The frame's
  // own comparisons never appear: `sectorComparisonUpdate` is written as given when one is passed.
  Json toPlatformMap(bool includeLapLog, bool includeSectorProgress = true,
                     const std::optional<Json>& sectorComparisonUpdate = std::nullopt) const;
};

}  // namespace quorvane::session
