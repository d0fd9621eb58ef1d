#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/channel_value.h"

// The series an export's painter draws besides the frames: route, outline, heart-rate and pedal history
// before the clip, and the pre-rendered chase-map images. Each reader takes the value of its request key
// and keeps the entries that carry their required keys with the right kinds, in list order; nothing is
// sorted, thinned or range-checked here.
namespace quorvane::exportkit {

struct TrackVideoRoutePoint {
  std::int64_t telemetryMs = 0;
  double x = 0;
  double y = 0;

  bool operator==(const TrackVideoRoutePoint&) const = default;
};

struct TrackVideoOutlinePoint {
  double x = 0;
  double y = 0;

  bool operator==(const TrackVideoOutlinePoint&) const = default;
};

struct TrackVideoHeartRatePreRollPoint {
  std::int64_t videoMs = 0;
  std::int64_t bpm = 0;

  bool operator==(const TrackVideoHeartRatePreRollPoint&) const = default;
};

struct TrackVideoInputPreRollPoint {
  std::int64_t videoMs = 0;
  std::optional<double> throttlePercent;
  std::optional<double> brakePercent;

  bool operator==(const TrackVideoInputPreRollPoint&) const = default;
};

struct TrackVideoMapboxChaseFrame {
  std::int64_t telemetryMs = 0;
  std::string imagePath;  // never empty

  bool operator==(const TrackVideoMapboxChaseFrame&) const = default;
};

std::vector<TrackVideoRoutePoint> readTrackVideoRoutePoints(const channels::ChannelValue* value);
std::vector<TrackVideoOutlinePoint> readTrackVideoOutlinePoints(const channels::ChannelValue* value);
std::vector<TrackVideoHeartRatePreRollPoint> readTrackVideoHeartRatePreRoll(const channels::ChannelValue* value);
std::vector<TrackVideoInputPreRollPoint> readTrackVideoInputPreRoll(const channels::ChannelValue* value);
std::vector<TrackVideoMapboxChaseFrame> readTrackVideoMapboxChaseFrames(const channels::ChannelValue* value);

}  // namespace quorvane::exportkit
