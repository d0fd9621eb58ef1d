#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/platform/channels/channel_value.h"

namespace quorvane::video_overlay {

// Most overlay texts are labelled metrics: the localised label, U+001F, then the formatted value ("--"
// when the value is missing). Painters split at the first U+001F.
inline constexpr char kLabelledMetricSeparator = '\x1f';
inline constexpr std::string_view kMissingOverlayValue = "--";

// label + U+001F + value.
std::string labelledMetric(std::string_view label, std::string_view value);

// One completed timed lap in the overlay's lap log, all three values already formatted.
struct SessionVideoLapLogEntry {
  std::string lap;
  std::string lapTime;
  std::string delta;

  // {"lap", "lapTime", "delta"}.
  channels::ChannelMap toPlatformMap() const;

  bool operator==(const SessionVideoLapLogEntry&) const = default;
};

// The state of one sector; the wire code is the value's position.
using lap_timing::SessionVideoSectorStatus;

// One row of sector states against one benchmark.
struct SessionVideoSectorComparison {
  std::string label;
  std::vector<SessionVideoSectorStatus> states;
  std::optional<std::string> latestSectorLabel;
  std::optional<std::string> latestDelta;
  // One delta per sector while a lap summary is held, none where a time is missing; else empty.
  std::vector<std::optional<std::string>> lapSummaryDeltas;
  std::optional<std::string> lapSummaryTotalDelta;

  // [label, state codes, latest sector label, latest delta], then the lap summary deltas when there are
  // any or a total exists, then the total when it exists.
  channels::ChannelList toPlatformList() const;

  // Equal fields are the same comparison for the host: it only ever sees these.
  bool operator==(const SessionVideoSectorComparison&) const = default;
};

// The three comparison slots of a frame; the first, against the session best, is the one exports send.
struct SessionVideoSectorComparisons {
  SessionVideoSectorComparison sessionBestSlot;
  SessionVideoSectorComparison allTimeBestSlot;
  SessionVideoSectorComparison optimalSlot;

  bool operator==(const SessionVideoSectorComparisons&) const = default;
};

// The live sector under the car and whether the latest result is still held on screen.
struct SessionVideoSectorProgress {
  std::optional<std::int64_t> currentSectorIndex;
  std::optional<std::string> currentSectorLabel;
  std::optional<std::string> currentSectorElapsed;
  bool holdLatestResult = false;
  std::optional<SessionVideoSectorStatus> latestCompletedStatus;

  // Always five items, null for what is missing.
  channels::ChannelList toPlatformList() const;

  bool operator==(const SessionVideoSectorProgress&) const = default;
};

// How a frame map is written: the optional parts an export sends only where they change.
struct SessionVideoOverlayFrameWireOptions {
  bool includeSectorProgress = true;
  // Written as "sectorComparisonUpdate", as it is.
  std::optional<channels::ChannelValue> sectorComparisonUpdate;
  // The frame's lap log in wire form when the caller already built it for an earlier frame with the same
  // log (lapLogPlatformList), so thousands of frames hold one list.
  channels::SharedChannelList lapLogWire;
};

// The overlay's values at one moment of a session video: formatted texts (label, U+001F, value) and the
// few raw numbers painters draw from. Immutable once made.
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
  // Completed timed laps, most recent first.
  std::vector<SessionVideoLapLogEntry> lapLog;
  SessionVideoSectorComparisons sectorComparisons;
  SessionVideoSectorProgress sectorProgress;
  // Labelled readings of the requested extra channels, by channel id, in the order asked.
  std::vector<std::pair<std::string, std::string>> channelValues;
  std::optional<std::int64_t> exportElapsedMs;
  std::optional<std::string> corner;

  // The frame's wire map: the 21 fixed keys (null for what is missing, NaN or infinite), "channelValues" when there are
  // any, "exportElapsedMs" and "corner" when set, then "lapLog" when asked (an empty list before the
  // first lap), "sectorProgress" when asked and "sectorComparisonUpdate" when given. The comparison
  // slots themselves are never written.
  channels::ChannelMap toPlatformMap(bool includeLapLog, SessionVideoOverlayFrameWireOptions options = {}) const;

  bool operator==(const SessionVideoOverlayFrame&) const = default;
};

// The frame for a time past the recorded data (footage that outlasts the telemetry): the same widgets, every
// reading, the lap and its clock "--" and no corner, so that nothing of the last moment is shown as current.
// Results already made (the lap log, the session and all-time bests, the sector comparisons) stay.
SessionVideoOverlayFrame pastRecordedDataFrame(SessionVideoOverlayFrame frame);

// A lap log as the list value "lapLog" holds, built once to be shared.
channels::SharedChannelList lapLogPlatformList(const std::vector<SessionVideoLapLogEntry>& lapLog);

}  // namespace quorvane::video_overlay
