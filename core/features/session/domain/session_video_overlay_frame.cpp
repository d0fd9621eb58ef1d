/*
 * Turns an overlay frame and the values it carries into JSON for the host. Types written as maps
 * name their values, while the sector comparison and progress are lists whose meaning depends on
 * position. toPlatformMap() of the frame assembles the whole, calling the lap log entries and the
 * sector progress as its flags ask. A sector comparison arrives already encoded from the caller,
 * who decides when one is sent.
 */
#include "core/features/session/domain/session_video_overlay_frame.h"

#include <cmath>

namespace quorvane::session {

namespace overlay_frame_wire {

// JSON has no notation for NaN or infinity, so such a reading is written like a missing one.
Json realOrNull(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

template <typename T>
Json orNull(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace overlay_frame_wire

std::string labelledMetric(std::string_view label, std::string_view value) {
  std::string out;
  out.reserve(label.size() + 1 + value.size());
  out.append(label);
  out.push_back(kLabelledMetricSeparator);
  out.append(value);
  return out;
}

// The code is the enumerator's own value, so reordering the enum changes what is sent.
int sectorStatusCode(SessionVideoSectorStatus status) { return static_cast<int>(status); }

Json SessionVideoLapLogEntry::toPlatformMap() const {
  Json map = Json::object();
  map["lap"] = lap;
  map["lapTime"] = lapTime;
  map["delta"] = delta;
  return map;
}

Json SessionVideoSectorComparison::toPlatformList() const {
  using overlay_frame_wire::orNull;
  Json codes = Json::array();
  for (const auto state : states) codes.push_back(sectorStatusCode(state));
  Json list = Json::array({label, codes, orNull(latestSectorLabel), orNull(latestDelta)});
  // Either condition adds the fifth item. With a total but no deltas an empty list is written,
  // which keeps the total in sixth place.
  if (!lapSummaryDeltas.empty() || lapSummaryTotalDelta) {
    Json deltas = Json::array();
    // A missing delta is kept as null so that later ones don't shift: "+0.1", none, "-0.2" becomes
    // three items with null in the middle.
    for (const auto& delta : lapSummaryDeltas) deltas.push_back(orNull(delta));
    list.push_back(std::move(deltas));
  }
  if (lapSummaryTotalDelta) list.push_back(*lapSummaryTotalDelta);
  return list;
}

Json SessionVideoSectorProgress::toPlatformList() const {
  using overlay_frame_wire::orNull;
  // Missing values stay as nulls, since leaving one out would move every item after it.
  return Json::array({orNull(currentSectorIndex), orNull(currentSectorLabel), orNull(currentSectorElapsed),
                      holdLatestResult,
                      latestCompletedStatus ? Json(sectorStatusCode(*latestCompletedStatus)) : Json(nullptr)});
}

Json SessionVideoRoutePoint::toPlatformMap() const {
  using overlay_frame_wire::realOrNull;
  Json map = Json::object();
  map["telemetryMs"] = telemetryMs;
  map["x"] = realOrNull(x);
  map["y"] = realOrNull(y);
  return map;
}

Json SessionVideoOutlinePoint::toPlatformMap() const {
  using overlay_frame_wire::realOrNull;
  Json map = Json::object();
  map["x"] = realOrNull(x);
  map["y"] = realOrNull(y);
  return map;
}

Json SessionVideoHeartRatePreRollPoint::toPlatformMap() const {
  Json map = Json::object();
  map["videoMs"] = videoMs;
  map["heartRateBpm"] = heartRateBpm;
  return map;
}

Json SessionVideoInputPreRollPoint::toPlatformMap() const {
  Json map = Json::object();
  map["videoMs"] = videoMs;
  // An unset percent leaves the key out, but one that is set and not finite still writes the key,
  // with null.
  if (throttlePercent) map["throttlePercent"] = overlay_frame_wire::realOrNull(throttlePercent);
  if (brakePercent) map["brakePercent"] = overlay_frame_wire::realOrNull(brakePercent);
  return map;
}

Json SessionVideoOverlayFrame::toPlatformMap(bool includeLapLog, bool includeSectorProgress,
                                             const std::optional<Json>& sectorComparisonUpdate) const {
  using overlay_frame_wire::orNull;
  using overlay_frame_wire::realOrNull;
  Json map = Json::object();
  map["videoMs"] = videoMs;
  map["telemetryMs"] = telemetryMs;
  map["speed"] = speed;
  map["speedKph"] = realOrNull(speedKph);
  map["revs"] = orNull(revs);
  map["gear"] = orNull(gear);
  map["heartRate"] = orNull(heartRate);
  map["heartRateBpm"] = orNull(heartRateBpm);
  map["throttle"] = orNull(throttle);
  map["brake"] = brake;
  map["gForceX"] = realOrNull(gForceX);
  map["gForceY"] = realOrNull(gForceY);
  map["gForce"] = gForce;
  map["lap"] = lap;
  map["lapTime"] = lapTime;
  map["delta"] = delta;
  map["lapIsTimed"] = lapIsTimed;
  map["sessionBestLap"] = sessionBestLap;
  map["allTimeBestLap"] = orNull(allTimeBestLap);
  map["throttlePercent"] = realOrNull(throttlePercent);
  map["brakePercent"] = realOrNull(brakePercent);
  // From here on keys are optional and left out entirely when there is nothing to send, unlike the
  // nulls written above.
  if (!channelValues.empty()) {
    Json values = Json::object();
    for (const auto& [id, text] : channelValues) values[id] = text;
    map["channelValues"] = std::move(values);
  }
  if (exportElapsedMs) map["exportElapsedMs"] = *exportElapsedMs;
  if (corner) map["corner"] = *corner;
  // Leaving the log out omits the key, whereas an included but empty log is written as an empty
  // array.
  if (includeLapLog) {
    Json log = Json::array();
    for (const auto& entry : lapLog) log.push_back(entry.toPlatformMap());
    map["lapLog"] = std::move(log);
  }
  if (includeSectorProgress) map["sectorProgress"] = sectorProgress.toPlatformList();
  if (sectorComparisonUpdate) map["sectorComparisonUpdate"] = *sectorComparisonUpdate;
  return map;
}

}  // namespace quorvane::session
