#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"

namespace quorvane::session {

// A point of the driven line, fitted into the unit square, with its telemetry time.
struct SessionVideoRoutePoint {
  std::int64_t telemetryMs = 0;
  double x = 0;
  double y = 0;

  // {"telemetryMs", "x", "y"}.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoRoutePoint&) const = default;
};

// A point of the track outline, fitted like the route.
struct SessionVideoOutlinePoint {
  double x = 0;
  double y = 0;

  // {"x", "y"}.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoOutlinePoint&) const = default;
};

// A heart-rate sample before the export window, for the graph's history.
struct SessionVideoHeartRatePreRollPoint {
  std::int64_t videoMs = 0;
  std::int64_t heartRateBpm = 0;

  // {"videoMs", "heartRateBpm"}.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoHeartRatePreRollPoint&) const = default;
};

// A pedal sample before the export window, for the input trace's history.
struct SessionVideoInputPreRollPoint {
  std::int64_t videoMs = 0;
  std::optional<double> throttlePercent;
  std::optional<double> brakePercent;

  // {"videoMs"}, then "throttlePercent" and "brakePercent" each only when set.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoInputPreRollPoint&) const = default;
};

// A pre-rendered chase-map image for one telemetry time.
struct SessionVideoMapboxChaseFrame {
  std::int64_t telemetryMs = 0;
  std::string imagePath;

  // {"telemetryMs", "imagePath"}.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoMapboxChaseFrame&) const = default;
};

// The running clock of the track/date text: the first whole second it shows and one label per second.
struct SessionVideoLiveClock {
  std::int64_t firstSecond = 0;
  std::vector<std::string> labels;

  bool operator==(const SessionVideoLiveClock&) const = default;
};

struct SessionVideoTrackDateText {
  std::string track;
  std::optional<std::string> layout;
  std::optional<std::string> car;
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<SessionVideoLiveClock> clock;

  bool operator==(const SessionVideoTrackDateText&) const = default;
};

struct SessionVideoIntroTitleText {
  std::string track;
  std::optional<std::string> subtitle;
  std::optional<std::string> dateLine;

  bool operator==(const SessionVideoIntroTitleText&) const = default;
};

// The pre-formatted track/date and intro-title texts of an export.
struct SessionVideoTrackOverlayText {
  std::optional<SessionVideoTrackDateText> trackDate;
  std::optional<SessionVideoIntroTitleText> introTitle;

  // "trackDate" {"track", then "layout", "car", "date", "time", "clock" {"firstSecond", "labels"} when set}
  // and "introTitle" {"track", then "subtitle", "dateLine" when set}, each only when that text is set.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoTrackOverlayText&) const = default;
};

// One stretch of an export's output filled with one session's footage and audio: the windows follow
// each other on the output in list order from the clip start.
struct SessionVideoAudioWindow {
  std::string sessionKey;
  std::int64_t telemetryStartMs = 0;
  std::int64_t durationMs = 0;

  bool operator==(const SessionVideoAudioWindow&) const = default;
};

}  // namespace quorvane::session
