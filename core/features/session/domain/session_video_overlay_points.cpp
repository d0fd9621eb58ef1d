/*
 * Converts the overlay's points, chase images and prepared texts into channel maps for the
 * platform side. Each method lists its keys in a fixed order and adds optional ones afterwards.
 * Missing optional values are left out and never written as null, so a reader has to test for the
 * key.
 */
#include "core/features/session/domain/session_video_overlay_points.h"

namespace quorvane::session {

using channels::ChannelList;
using channels::ChannelMap;

namespace {

// Takes the optional itself so that callers can list their fields in key order without a test for
// each.
void setIfPresent(ChannelMap& map, const char* key, const std::optional<std::string>& value) {
  if (value) map.appendNew(key, *value);
}

}  // namespace

ChannelMap SessionVideoRoutePoint::toPlatformMap() const {
  return ChannelMap{{"telemetryMs", telemetryMs}, {"x", x}, {"y", y}};
}

ChannelMap SessionVideoOutlinePoint::toPlatformMap() const { return ChannelMap{{"x", x}, {"y", y}}; }

ChannelMap SessionVideoHeartRatePreRollPoint::toPlatformMap() const {
  return ChannelMap{{"videoMs", videoMs}, {"heartRateBpm", heartRateBpm}};
}

ChannelMap SessionVideoInputPreRollPoint::toPlatformMap() const {
  ChannelMap map{{"videoMs", videoMs}};
  if (throttlePercent) map.appendNew("throttlePercent", *throttlePercent);
  if (brakePercent) map.appendNew("brakePercent", *brakePercent);
  return map;
}

ChannelMap SessionVideoMapboxChaseFrame::toPlatformMap() const {
  return ChannelMap{{"telemetryMs", telemetryMs}, {"imagePath", imagePath}};
}

ChannelMap SessionVideoTrackOverlayText::toPlatformMap() const {
  // Stays empty when neither text is set.
  ChannelMap map;
  if (trackDate) {
    ChannelMap text{{"track", trackDate->track}};
    setIfPresent(text, "layout", trackDate->layout);
    setIfPresent(text, "car", trackDate->car);
    setIfPresent(text, "date", trackDate->date);
    setIfPresent(text, "time", trackDate->time);
    // The clock is nested in the track/date text, so it can't be sent without one.
    if (trackDate->clock) {
      // Copied element by element because the list holds channel values, not plain strings; the
      // copy is then moved into the map.
      ChannelList labels(trackDate->clock->labels.begin(), trackDate->clock->labels.end());
      text.appendNew("clock", ChannelMap{{"firstSecond", trackDate->clock->firstSecond}, {"labels", std::move(labels)}});
    }
    map.appendNew("trackDate", std::move(text));
  }
  if (introTitle) {
    ChannelMap text{{"track", introTitle->track}};
    setIfPresent(text, "subtitle", introTitle->subtitle);
    setIfPresent(text, "dateLine", introTitle->dateLine);
    map.appendNew("introTitle", std::move(text));
  }
  return map;
}

}  // namespace quorvane::session
