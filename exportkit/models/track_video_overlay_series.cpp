/*
 * Turns lists of maps into vectors of typed records, keeping list order. Each public reader passes
 * readSeries a lambda that names the keys of its record and decides which of them are required;
 * readSeries walks the list and drops what the lambda refuses. A bad entry costs only itself and
 * no error is reported, so an empty result can mean no list, an empty list or no readable entry.
 */
#include "exportkit/models/track_video_overlay_series.h"

#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;

// One record per map of the list that the reader accepts, read straight from the list (an hour's route is
// tens of thousands of maps).
template <typename Record, typename Read>
std::vector<Record> readSeries(const ChannelValue* value, Read read) {
  std::vector<Record> records;
  const channels::ChannelList* list = value != nullptr ? value->asList() : nullptr;
  if (list == nullptr) return records;
  // The list's size is an upper bound, so push_back never has to reallocate. Skipped entries only
  // leave spare capacity, and positions in the result need not match those in the list.
  records.reserve(list->size());
  for (const ChannelValue& element : *list) {
    const ChannelMap* map = element.asMap();
    if (map == nullptr) continue;
    if (auto record = read(*map)) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

std::vector<TrackVideoRoutePoint> readTrackVideoRoutePoints(const ChannelValue* value) {
  return readSeries<TrackVideoRoutePoint>(value, [](const ChannelMap& map) -> std::optional<TrackVideoRoutePoint> {
    const auto telemetryMs = trackVideoInt(map.find("telemetryMs"));
    const auto x = trackVideoDouble(map.find("x"));
    const auto y = trackVideoDouble(map.find("y"));
    // Tests whether the values are present, not whether they are zero: a point at 0, 0 with
    // telemetryMs 0 is kept.
    if (!telemetryMs || !x || !y) return std::nullopt;
    return TrackVideoRoutePoint{*telemetryMs, *x, *y};
  });
}

// Outline points carry no time, so their place in the result is all that tells their order.
std::vector<TrackVideoOutlinePoint> readTrackVideoOutlinePoints(const ChannelValue* value) {
  return readSeries<TrackVideoOutlinePoint>(value, [](const ChannelMap& map) -> std::optional<TrackVideoOutlinePoint> {
    const auto x = trackVideoDouble(map.find("x"));
    const auto y = trackVideoDouble(map.find("y"));
    if (!x || !y) return std::nullopt;
    return TrackVideoOutlinePoint{*x, *y};
  });
}

std::vector<TrackVideoHeartRatePreRollPoint> readTrackVideoHeartRatePreRoll(const ChannelValue* value) {
  return readSeries<TrackVideoHeartRatePreRollPoint>(
      value, [](const ChannelMap& map) -> std::optional<TrackVideoHeartRatePreRollPoint> {
        const auto videoMs = trackVideoInt(map.find("videoMs"));
        const auto bpm = trackVideoInt(map.find("heartRateBpm"));
        if (!videoMs || !bpm) return std::nullopt;
        return TrackVideoHeartRatePreRollPoint{*videoMs, *bpm};
      });
}

std::vector<TrackVideoInputPreRollPoint> readTrackVideoInputPreRoll(const ChannelValue* value) {
  return readSeries<TrackVideoInputPreRollPoint>(
      value, [](const ChannelMap& map) -> std::optional<TrackVideoInputPreRollPoint> {
        const auto videoMs = trackVideoInt(map.find("videoMs"));
        if (!videoMs) return std::nullopt;
        // Only videoMs is required. A pedal value that does not read stays empty, which keeps it
        // distinct from a pedal at 0, and an entry with neither is still kept.
        return TrackVideoInputPreRollPoint{*videoMs, trackVideoDouble(map.find("throttlePercent")),
                                           trackVideoDouble(map.find("brakePercent"))};
      });
}

std::vector<TrackVideoMapboxChaseFrame> readTrackVideoMapboxChaseFrames(const ChannelValue* value) {
  return readSeries<TrackVideoMapboxChaseFrame>(
      value, [](const ChannelMap& map) -> std::optional<TrackVideoMapboxChaseFrame> {
        const auto telemetryMs = trackVideoInt(map.find("telemetryMs"));
        // Not const, so that the path can be moved into the record below. An empty path refuses
        // the frame; whether the image exists is not checked here.
        auto imagePath = trackVideoNonEmptyString(map.find("imagePath"));
        if (!telemetryMs || !imagePath) return std::nullopt;
        return TrackVideoMapboxChaseFrame{*telemetryMs, std::move(*imagePath)};
      });
}

}  // namespace quorvane::exportkit
