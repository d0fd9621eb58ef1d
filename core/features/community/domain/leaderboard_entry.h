#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/features/community/domain/activity_event.h"
#include "core/platform/time/date_time.h"

namespace quorvane::community {

// The key of one circuit layout: the track id, "__", the layout id.
inline std::string leaderboardTrackKey(const std::string& trackId, const std::string& layoutId) {
  return trackId + "__" + layoutId;
}

// One member's best lap on one circuit layout (leaderboardEntries), as the boards show it.
struct LeaderboardEntry {
  std::string uid;
  std::string displayName;
  std::string trackId;
  std::string layoutId;
  std::int64_t bestLapMs = 0;
  std::string sessionId;
  std::optional<std::int64_t> gpsNominalSampleRateHz;
  std::optional<std::string> handle;
  std::optional<std::string> trackName;
  std::optional<std::string> layoutName;
  std::optional<std::string> carName;
  bool isPublic = false;  // may appear on the global board
  std::optional<DateTime> achievedAt;

  GpsQualityTier gpsQualityTier() const { return gpsQualityTierOf(gpsNominalSampleRateHz); }
  std::string trackKey() const { return leaderboardTrackKey(trackId, layoutId); }

  bool operator==(const LeaderboardEntry&) const = default;
};

}  // namespace quorvane::community
