#include "core/features/video_overlay/domain/session_video_overlay_points.h"

#include <algorithm>
#include <stdexcept>

#include "core/platform/numeric/integer_division.h"

namespace quorvane::video_overlay {

using channels::ChannelList;
using channels::ChannelMap;

namespace {

void setIfPresent(ChannelMap& map, const char* key, const std::optional<std::string>& value) {
  if (value) map.appendNew(key, *value);
}

}  // namespace

std::shared_ptr<const SessionVideoClockLabels> SessionVideoClockLabels::fixed(std::vector<std::string> labels) {
  auto list = std::shared_ptr<SessionVideoClockLabels>(new SessionVideoClockLabels());
  list->count_ = labels.size();
  list->labels_.assign(std::make_move_iterator(labels.begin()), std::make_move_iterator(labels.end()));
  return list;
}

std::shared_ptr<const SessionVideoClockLabels> SessionVideoClockLabels::lazy(std::size_t count, Draw draw) {
  auto list = std::shared_ptr<SessionVideoClockLabels>(new SessionVideoClockLabels());
  list->count_ = count;
  list->draw_ = std::move(draw);
  list->labels_.resize(count);
  return list;
}

std::string SessionVideoClockLabels::at(std::size_t index) const {
  if (!draw_) return *labels_.at(index);
  std::lock_guard lock(mutex_);
  auto& slot = labels_.at(index);
  if (!slot) slot = draw_(index);
  return *slot;
}

void SessionVideoClockLabels::set(std::size_t, const std::string&) const {
  throw std::logic_error("A live clock's labels are fixed.");
}

void SessionVideoClockLabels::resize(std::size_t) const { throw std::logic_error("A live clock covers a fixed span."); }

bool SessionVideoClockLabels::operator==(const SessionVideoClockLabels& other) const {
  if (this == &other) return true;
  return !draw_ && !other.draw_ && labels_ == other.labels_;
}

std::optional<std::string> SessionVideoLiveClock::labelAt(std::int64_t telemetryMs) const {
  if (!labels || labels->size() == 0) return std::nullopt;
  const auto last = static_cast<std::int64_t>(labels->size()) - 1;
  const auto index = std::clamp<std::int64_t>(floorDiv(telemetryMs, 1000) - firstSecond, 0, last);
  return labels->at(static_cast<std::size_t>(index));
}

std::optional<std::string> SessionVideoTrackDateText::timeAt(std::int64_t telemetryMs) const {
  if (clock) {
    if (auto label = clock->labelAt(telemetryMs)) return label;
  }
  return time;
}

ChannelMap SessionVideoRoutePoint::toPlatformMap() const {
  return ChannelMap{{"telemetryMs", telemetryMs}, {"x", channels::finiteOrNull(x)}, {"y", channels::finiteOrNull(y)}};
}

ChannelMap SessionVideoOutlinePoint::toPlatformMap() const { return ChannelMap{{"x", channels::finiteOrNull(x)}, {"y", channels::finiteOrNull(y)}}; }

ChannelMap SessionVideoHeartRatePreRollPoint::toPlatformMap() const {
  return ChannelMap{{"videoMs", videoMs}, {"heartRateBpm", heartRateBpm}};
}

ChannelMap SessionVideoInputPreRollPoint::toPlatformMap() const {
  ChannelMap map{{"videoMs", videoMs}};
  if (throttlePercent) map.appendNew("throttlePercent", channels::finiteOrNull(throttlePercent));
  if (brakePercent) map.appendNew("brakePercent", channels::finiteOrNull(brakePercent));
  return map;
}

ChannelMap SessionVideoMapboxChaseFrame::toPlatformMap() const {
  return ChannelMap{{"telemetryMs", telemetryMs}, {"imagePath", imagePath}};
}

ChannelMap SessionVideoTrackOverlayText::toPlatformMap() const {
  ChannelMap map;
  if (trackDate) {
    ChannelMap text{{"track", trackDate->track}};
    setIfPresent(text, "layout", trackDate->layout);
    setIfPresent(text, "car", trackDate->car);
    setIfPresent(text, "date", trackDate->date);
    setIfPresent(text, "time", trackDate->time);
    if (trackDate->clock) {
      ChannelList labels;
      if (const auto& list = trackDate->clock->labels) {
        labels.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) labels.emplace_back(list->at(i));
      }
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

}  // namespace quorvane::video_overlay
