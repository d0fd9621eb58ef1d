#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"

namespace quorvane::exportkit {

// The live clock of the track/date widget: one ready-made label per telemetry second from firstSecond on.
struct TrackVideoTrackClock {
  std::int64_t firstSecond = 0;  // floor(ms / 1000) of the first label
  std::vector<std::string> labels;  // never empty once read

  // None unless the value is a map whose "labels" is a non-empty list; a label that is not a text is
  // kept as an empty one so every later label keeps its second.
  static std::optional<TrackVideoTrackClock> parse(const channels::ChannelValue* value);
  // The label of the telemetry second holding the time: the first before it, the last after it.
  std::optional<std::string> label(std::int64_t telemetryMs) const;

  bool operator==(const TrackVideoTrackClock&) const = default;
};

struct TrackVideoTrackDateText {
  std::string track;
  std::optional<std::string> layout;
  std::optional<std::string> car;
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<TrackVideoTrackClock> clock;

  static std::optional<TrackVideoTrackDateText> parse(const channels::ChannelValue* value);
  bool operator==(const TrackVideoTrackDateText&) const = default;
};

struct TrackVideoIntroTitleText {
  std::string track;
  std::optional<std::string> subtitle;
  std::optional<std::string> dateLine;

  static std::optional<TrackVideoIntroTitleText> parse(const channels::ChannelValue* value);
  bool operator==(const TrackVideoIntroTitleText&) const = default;
};

// The track/date and intro title texts the application formatted for an export; at least one is there.
struct TrackVideoTrackText {
  std::optional<TrackVideoTrackDateText> trackDate;
  std::optional<TrackVideoIntroTitleText> introTitle;

  static std::optional<TrackVideoTrackText> parse(const channels::ChannelValue* value);
  bool operator==(const TrackVideoTrackText&) const = default;
};

}  // namespace quorvane::exportkit
