#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"

namespace quorvane::video_overlay {

// A point of the driven line, fitted into the unit square, with its telemetry time.
struct SessionVideoRoutePoint {
  std::int64_t telemetryMs = 0;
  double x = 0;
  double y = 0;

  // {"telemetryMs", "x", "y"}.
  channels::ChannelMap toPlatformMap() const;
  bool operator==(const SessionVideoRoutePoint&) const = default;
};

// The last moment a route sorted by time still places the car: its last point plus the step that led to it (the
// next fix would have come by then); between fixes the car stays at the last one. None for an empty route.
template <typename Points>
std::optional<std::int64_t> routeShowsCarUntilMs(const Points& sortedRoute) {
  if (sortedRoute.empty()) return std::nullopt;
  const auto last = sortedRoute.back().telemetryMs;
  const auto step = sortedRoute.size() >= 2 ? last - sortedRoute[sortedRoute.size() - 2].telemetryMs : 0;
  return last + std::max<std::int64_t>(step, 0);
}

// Whether t lies past the end of a route sorted by time (routeShowsCarUntilMs): no position was recorded there,
// so no car is drawn, in exports and in the live preview alike (the frame's readings read "--" past the data too).
template <typename Points>
bool isPastRouteEnd(const Points& sortedRoute, std::int64_t t) {
  const auto until = routeShowsCarUntilMs(sortedRoute);
  return until && t > *until;
}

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

// The labels of a running clock, one per second from its first. A list is given in full (an export's
// window) or drawn on first read by a function (a live preview's span around the start); either way it
// never changes once made, and reading it from several threads is safe.
class SessionVideoClockLabels {
 public:
  using Draw = std::function<std::string(std::size_t index)>;

  static std::shared_ptr<const SessionVideoClockLabels> fixed(std::vector<std::string> labels);
  static std::shared_ptr<const SessionVideoClockLabels> lazy(std::size_t count, Draw draw);

  std::size_t size() const { return count_; }
  // The label at the index (std::out_of_range past the end); a lazy list draws it the first time.
  std::string at(std::size_t index) const;
  // The list never changes: both throw std::logic_error ("A live clock's labels are fixed.",
  // "A live clock covers a fixed span.").
  [[noreturn]] void set(std::size_t index, const std::string& label) const;
  [[noreturn]] void resize(std::size_t count) const;

  // The same list, or two given lists with equal labels.
  bool operator==(const SessionVideoClockLabels& other) const;

 private:
  SessionVideoClockLabels() = default;
  std::size_t count_ = 0;
  Draw draw_;
  mutable std::mutex mutex_;
  mutable std::vector<std::optional<std::string>> labels_;
};

// The running clock of the track/date text: the first whole second it shows and one label per second.
struct SessionVideoLiveClock {
  std::int64_t firstSecond = 0;
  std::shared_ptr<const SessionVideoClockLabels> labels;

  // The label of the second of `telemetryMs`, clamped to the list; none without labels.
  std::optional<std::string> labelAt(std::int64_t telemetryMs) const;

  bool operator==(const SessionVideoLiveClock& other) const {
    return firstSecond == other.firstSecond &&
           (labels == other.labels || (labels && other.labels && *labels == *other.labels));
  }
};

struct SessionVideoTrackDateText {
  std::string track;
  std::optional<std::string> layout;
  std::optional<std::string> car;
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<SessionVideoLiveClock> clock;

  // The clock's label at the time when there is one, else the start time.
  std::optional<std::string> timeAt(std::int64_t telemetryMs) const;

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

// Trace points read only inside the application, one per 100 ms of the session.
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

// One stretch of an export's output filled with one session's footage and audio: the windows follow
// each other on the output in list order from the clip start.
struct SessionVideoAudioWindow {
  std::string sessionKey;
  std::int64_t telemetryStartMs = 0;
  std::int64_t durationMs = 0;

  bool operator==(const SessionVideoAudioWindow&) const = default;
};

}  // namespace quorvane::video_overlay
