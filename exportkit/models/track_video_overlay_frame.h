#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/channels/channel_value.h"

namespace quorvane::exportkit {

// The state of one sector of a lap; the numbers are the wire values.
enum class TrackVideoSectorState { pending = 0, amber = 1, sessionBest = 2, allTimeBest = 3 };

// Always a state: booleans, other kinds and numbers that are not 0…3 read as pending.
TrackVideoSectorState parseTrackVideoSectorState(const channels::ChannelValue& value);

// One row of sector states against one benchmark, read from the list
// [label, states, latest sector label, latest delta, lap summary deltas, lap summary total].
struct TrackVideoSectorComparison {
  std::string label;
  std::vector<TrackVideoSectorState> states;
  std::optional<std::string> latestSectorLabel;
  std::optional<std::string> latestDelta;
  std::vector<std::optional<std::string>> lapSummaryDeltas;
  std::optional<std::string> lapSummaryTotalDelta;

  static std::optional<TrackVideoSectorComparison> parse(const channels::ChannelValue& value);
  bool operator==(const TrackVideoSectorComparison&) const = default;
};

// The three comparison slots of a frame: session best, all-time best, optimal. Shared by every frame that
// does not change them.
using TrackVideoSectorComparisonSlots = std::array<std::optional<TrackVideoSectorComparison>, 3>;
using SharedTrackVideoSectorComparisonSlots = std::shared_ptr<const TrackVideoSectorComparisonSlots>;
// Three empty slots, made once.
const SharedTrackVideoSectorComparisonSlots& emptyTrackVideoSectorComparisonSlots();

// Progress through the current sector, read from a list of exactly five entries. A list that does not
// read gives the empty progress, never a partly filled one.
struct TrackVideoSectorProgress {
  std::optional<std::int64_t> currentSectorIndex;
  std::optional<std::string> currentSectorLabel;
  std::optional<std::string> currentSectorElapsed;
  bool holdLatestResult = false;
  std::optional<TrackVideoSectorState> latestCompletedStatus;

  static TrackVideoSectorProgress parse(const channels::ChannelValue& value);
  bool operator==(const TrackVideoSectorProgress&) const = default;
};
// A frame's progress, held apart from the frame (a long export keeps tens of thousands of frames in one
// vector) and shared with the frames before it while it stays the same.
using SharedTrackVideoSectorProgress = std::shared_ptr<const TrackVideoSectorProgress>;

// One finished lap of the lap-time log, texts as formatted by the application.
struct TrackVideoLapLogEntry {
  static constexpr const char* kMissing = "--";

  std::string lap;
  std::string lapTime;
  std::string delta = kMissing;

  // None unless the value is a map with a text "lap" and a text "lapTime".
  static std::optional<TrackVideoLapLogEntry> parse(const channels::ChannelValue& value);
  bool operator==(const TrackVideoLapLogEntry&) const = default;
};
using SharedTrackVideoLapLog = std::shared_ptr<const std::vector<TrackVideoLapLogEntry>>;

// The best-lap texts of a frame, as the application formatted them. They change only when a lap sets a new
// best, so frames share them.
struct TrackVideoLapBests {
  std::optional<std::string> sessionBestLap;
  std::optional<std::string> allTimeBestLap;

  bool operator==(const TrackVideoLapBests&) const = default;
};
using SharedTrackVideoLapBests = std::shared_ptr<const TrackVideoLapBests>;
// Neither text, made once.
const SharedTrackVideoLapBests& noTrackVideoLapBests();
// A block holding the texts.
SharedTrackVideoLapBests sharedTrackVideoLapBests(std::optional<std::string> sessionBestLap,
                                                  std::optional<std::string> allTimeBestLap);

// The overlay values of one sampled instant, as the application formatted them. Immutable once read; the
// comparison slots, the lap log, the best-lap texts and the sector progress are shared with neighbouring
// frames that carry the same ones.
struct TrackVideoOverlayFrame {
  static constexpr const char* kMissing = "--";

  std::int64_t videoMs = 0;
  std::int64_t telemetryMs = 0;
  std::string speed = kMissing;
  std::optional<double> speedKph;
  std::optional<std::string> revs;
  std::optional<std::string> gear;
  std::optional<std::string> heartRate;
  std::optional<std::int64_t> heartRateBpm;
  std::optional<std::string> throttle;
  std::string brake = kMissing;
  std::optional<double> gForceX;
  std::optional<double> gForceY;
  std::string gForce = kMissing;
  std::string lap = kMissing;
  std::string lapTime = kMissing;
  std::string delta = kMissing;
  bool lapIsTimed = true;
  SharedTrackVideoLapBests lapBests = noTrackVideoLapBests();  // never null
  std::optional<double> throttlePercent;
  std::optional<double> brakePercent;
  SharedTrackVideoLapLog lapLog;  // never null
  SharedTrackVideoSectorComparisonSlots sectorComparisons;  // never null
  SharedTrackVideoSectorProgress sectorProgress;  // null when the frame has none
  std::vector<std::pair<std::string, std::string>> channelValues;  // in the order sent
  std::optional<std::int64_t> exportElapsedMs;
  std::optional<std::string> corner;

  // The frame of one frame map, carrying over the previous frame's slots (three empty ones when null);
  // none when "videoMs" or "telemetryMs" is not a number.
  static std::optional<TrackVideoOverlayFrame> parse(const channels::ChannelMap& map,
                                                     const SharedTrackVideoSectorComparisonSlots& inherited);

  const std::optional<std::string>& sessionBestLap() const { return lapBests->sessionBestLap; }
  const std::optional<std::string>& allTimeBestLap() const { return lapBests->allTimeBestLap; }
  const std::vector<TrackVideoLapLogEntry>& lapLogEntries() const { return *lapLog; }
  const TrackVideoSectorComparisonSlots& comparisonSlots() const { return *sectorComparisons; }
};

using TrackVideoOverlayFrames = std::shared_ptr<const std::vector<TrackVideoOverlayFrame>>;

// The request's "frames": the frame maps in list order, slots carried from frame to frame; maps that do
// not read are skipped and leave the slots as they were. Frames with the same lap log, best-lap texts or
// sector progress as the frame before share them. Never fails.
TrackVideoOverlayFrames readTrackVideoOverlayFrames(const channels::ChannelValue* value);
// The same for a frames value its caller hands over: each frame map is released as soon as it is read,
// so that a long request's maps and the frames read from them are not held in full at once.
TrackVideoOverlayFrames readTrackVideoOverlayFrames(channels::ChannelValue&& value);

// The frames ordered by videoMs, stable; the same list when it is already in order.
TrackVideoOverlayFrames sortedByVideoMs(const TrackVideoOverlayFrames& frames);

}  // namespace quorvane::exportkit
