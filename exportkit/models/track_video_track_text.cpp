/*
 * Reads the ready-made track, date and intro texts of an export and picks the clock label for a
 * telemetry time. TrackVideoTrackText::parse calls the parsers of its two parts, and the
 * track/date parser calls the clock's. A part that is not a map becomes none without stopping the
 * other part.
 */
#include "exportkit/models/track_video_track_text.h"

#include <algorithm>

#include "core/platform/numeric/saturating_arithmetic.h"
#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

std::optional<TrackVideoTrackClock> TrackVideoTrackClock::parse(const ChannelValue* value) {
  const ChannelValue* labels = trackVideoField(trackVideoDictionary(value), "labels");
  const ChannelList* list = labels != nullptr ? labels->asList() : nullptr;
  if (list == nullptr || list->empty()) return std::nullopt;
  TrackVideoTrackClock clock;
  // The value is known to be a map here, since the labels were found through it, so asMap needs no
  // null test.
  clock.firstSecond = trackVideoInt(value->asMap()->find("firstSecond")).value_or(0);
  clock.labels.reserve(list->size());
  for (const ChannelValue& label : *list) clock.labels.push_back(trackVideoString(&label).value_or(""));
  return clock;
}

std::optional<std::string> TrackVideoTrackClock::label(std::int64_t telemetryMs) const {
  // A clock built without parse can have no labels; the clamp below needs an upper bound of at
  // least 0.
  if (labels.empty()) return std::nullopt;
  // Floor division: −1 ms lies in second −1.
  const std::int64_t second = telemetryMs / 1000 - (telemetryMs % 1000 < 0 ? 1 : 0);
  // firstSecond comes from the request and can be any int64, so the difference saturates instead
  // of overflowing, and the clamp then picks the right end. With firstSecond 100 and three labels,
  // 101500 ms gives index 1, 99000 ms gives 0 and 105000 ms gives 2.
  const std::int64_t index = saturatingSub(second, firstSecond);
  const auto last = static_cast<std::int64_t>(labels.size()) - 1;
  return labels[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, last))];
}

std::optional<TrackVideoTrackDateText> TrackVideoTrackDateText::parse(const ChannelValue* value) {
  const ChannelMap* map = trackVideoDictionary(value);
  if (map == nullptr) return std::nullopt;
  return TrackVideoTrackDateText{trackVideoString(map->find("track")).value_or(""),
                                 trackVideoString(map->find("layout")),
                                 trackVideoString(map->find("car")),
                                 trackVideoString(map->find("date")),
                                 trackVideoString(map->find("time")),
                                 TrackVideoTrackClock::parse(map->find("clock"))};
}

std::optional<TrackVideoIntroTitleText> TrackVideoIntroTitleText::parse(const ChannelValue* value) {
  const ChannelMap* map = trackVideoDictionary(value);
  if (map == nullptr) return std::nullopt;
  return TrackVideoIntroTitleText{trackVideoString(map->find("track")).value_or(""),
                                  trackVideoString(map->find("subtitle")), trackVideoString(map->find("dateLine"))};
}

std::optional<TrackVideoTrackText> TrackVideoTrackText::parse(const ChannelValue* value) {
  const ChannelMap* map = trackVideoDictionary(value);
  if (map == nullptr) return std::nullopt;
  TrackVideoTrackText text{TrackVideoTrackDateText::parse(map->find("trackDate")),
                           TrackVideoIntroTitleText::parse(map->find("introTitle"))};
  // Presence is judged by the maps, not their contents: an empty trackDate map still counts, with
  // an empty track.
  if (!text.trackDate && !text.introTitle) return std::nullopt;
  return text;
}

}  // namespace quorvane::exportkit
