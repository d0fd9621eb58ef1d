#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/time/date_time.h"

namespace quorvane::community {

// How trustworthy a session's positions are, from the GPS receiver's nominal rate. The order (high first) is
// the order boards and badges sort by.
enum class GpsQualityTier { high, basic, unknown };

// None, 0 or negative: unknown; 1 to 4 Hz: basic; 5 Hz or more: high. Rates are whole hertz (truncated).
GpsQualityTier gpsQualityTierOf(std::optional<std::int64_t> nominalSampleRateHz);

// One friend's session as the activity feed shows it (activityEvents/{authorUid__sessionId}).
struct ActivityEvent {
  std::string authorUid;
  std::string displayName;
  std::optional<std::string> handle;  // without the leading "@"
  std::optional<std::string> photoUrl;
  std::string sessionId;
  std::string trackId;
  std::optional<std::string> trackName;
  std::optional<std::string> layoutName;
  std::optional<std::string> carName;
  std::int64_t lapCount = 0;
  std::optional<std::int64_t> bestLapMs;
  std::optional<std::int64_t> gpsNominalSampleRateHz;
  DateTime occurredAt = DateTime::local(1970);

  // The author and the session joined by "__": the feed's key for the event.
  std::string id() const { return idFor(authorUid, sessionId); }
  static std::string idFor(const std::string& authorUid, const std::string& sessionId) {
    return authorUid + "__" + sessionId;
  }
  GpsQualityTier gpsQualityTier() const { return gpsQualityTierOf(gpsNominalSampleRateHz); }

  bool operator==(const ActivityEvent&) const = default;
};

}  // namespace quorvane::community
