#pragma once

// Corner-speed markers of a playback data's GPS rows: the corner detector of the session's vehicle type,
// fed the driver's brake, throttle demand and gear as step functions of the GPS receipt clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/playback/presentation/session_playback_data.h"

namespace quorvane::playback {

// A value in force from its time until the next entry's; before the first entry, the first value.
class PlaybackStepLookup {
 public:
  // None for an empty list; times and values of unequal length are cut to the shorter.
  static std::optional<PlaybackStepLookup> of(std::vector<std::int64_t> timesMs,
                                              std::vector<std::optional<double>> values);

  std::optional<double> at(std::int64_t ms) const;
  std::size_t size() const { return timesMs_.size(); }

 private:
  PlaybackStepLookup() = default;

  std::vector<std::int64_t> timesMs_;
  std::vector<std::optional<double>> values_;
};

// The lookups the detector reads, all on the GPS receipt clock: an OBD sample sits at its elapsed time
// plus the phone clock lag.
namespace playback_lookups {
// OBD samples with a gear.
std::optional<PlaybackStepLookup> gear(const SessionPlaybackData& playback);
// OBD samples that give a driver demand, in percent.
std::optional<PlaybackStepLookup> throttleDemand(const SessionPlaybackData& playback);
// OBD brake positions; without any, the GPS brake estimate at each row, when it has a value somewhere.
std::optional<PlaybackStepLookup> brakeDemand(const SessionPlaybackData& playback);
}  // namespace playback_lookups

using CornerSpeedMarkerDetection = std::function<std::vector<corners::CornerSpeedMarker>()>;

// Prepares the detector and the lookups here, where the playback data lives; the callback holds only
// the rows, the detector and the lookups, so it may run on a worker. Over more than one lap
// (`singleLapScope` false) the rows are never treated as a closed loop.
CornerSpeedMarkerDetection cornerSpeedMarkerDetectionFor(const SessionPlaybackData& playback,
                                                         samples::GpsSampleListPtr rows, bool singleLapScope);

std::vector<corners::CornerSpeedMarker> detectCornerSpeedMarkersForPlayback(const SessionPlaybackData& playback,
                                                                            samples::GpsSampleListPtr rows,
                                                                            bool singleLapScope = true);

}  // namespace quorvane::playback
