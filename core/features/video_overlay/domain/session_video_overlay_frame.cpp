#include "core/features/video_overlay/domain/session_video_overlay_frame.h"

#include <memory>

namespace quorvane::video_overlay {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

namespace {

std::int64_t codeOf(SessionVideoSectorStatus status) { return static_cast<std::int64_t>(status); }

}  // namespace

std::string labelledMetric(std::string_view label, std::string_view value) {
  std::string out;
  out.reserve(label.size() + 1 + value.size());
  out.append(label);
  out.push_back(kLabelledMetricSeparator);
  out.append(value);
  return out;
}

ChannelMap SessionVideoLapLogEntry::toPlatformMap() const {
  ChannelMap map;
  map.reserve(3);
  map.appendNew("lap", lap);
  map.appendNew("lapTime", lapTime);
  map.appendNew("delta", delta);
  return map;
}

ChannelList SessionVideoSectorComparison::toPlatformList() const {
  ChannelList stateCodes;
  stateCodes.reserve(states.size());
  for (const auto state : states) stateCodes.emplace_back(codeOf(state));
  ChannelList list{label, std::move(stateCodes), channels::valueOrNull(latestSectorLabel), channels::valueOrNull(latestDelta)};
  if (!lapSummaryDeltas.empty() || lapSummaryTotalDelta) {
    ChannelList deltas;
    deltas.reserve(lapSummaryDeltas.size());
    for (const auto& delta : lapSummaryDeltas) deltas.push_back(channels::valueOrNull(delta));
    list.emplace_back(std::move(deltas));
  }
  if (lapSummaryTotalDelta) list.emplace_back(*lapSummaryTotalDelta);
  return list;
}

ChannelList SessionVideoSectorProgress::toPlatformList() const {
  return ChannelList{channels::valueOrNull(currentSectorIndex), channels::valueOrNull(currentSectorLabel), channels::valueOrNull(currentSectorElapsed),
                     holdLatestResult,
                     latestCompletedStatus ? ChannelValue(codeOf(*latestCompletedStatus)) : ChannelValue()};
}

channels::SharedChannelList lapLogPlatformList(const std::vector<SessionVideoLapLogEntry>& lapLog) {
  ChannelList list;
  list.reserve(lapLog.size());
  for (const auto& entry : lapLog) list.emplace_back(entry.toPlatformMap());
  return std::make_shared<ChannelList>(std::move(list));
}

ChannelMap SessionVideoOverlayFrame::toPlatformMap(bool includeLapLog,
                                                    SessionVideoOverlayFrameWireOptions options) const {
  // Every key is written once, in this order, so the entries are appended without a lookup.
  ChannelMap map;
  map.reserve(27);
  map.appendNew("videoMs", videoMs);
  map.appendNew("telemetryMs", telemetryMs);
  map.appendNew("speed", speed);
  map.appendNew("speedKph", channels::finiteOrNull(speedKph));
  map.appendNew("revs", channels::valueOrNull(revs));
  map.appendNew("gear", channels::valueOrNull(gear));
  map.appendNew("heartRate", channels::valueOrNull(heartRate));
  map.appendNew("heartRateBpm", channels::valueOrNull(heartRateBpm));
  map.appendNew("throttle", channels::valueOrNull(throttle));
  map.appendNew("brake", brake);
  map.appendNew("gForceX", channels::finiteOrNull(gForceX));
  map.appendNew("gForceY", channels::finiteOrNull(gForceY));
  map.appendNew("gForce", gForce);
  map.appendNew("lap", lap);
  map.appendNew("lapTime", lapTime);
  map.appendNew("delta", delta);
  map.appendNew("lapIsTimed", lapIsTimed);
  map.appendNew("sessionBestLap", sessionBestLap);
  map.appendNew("allTimeBestLap", channels::valueOrNull(allTimeBestLap));
  map.appendNew("throttlePercent", channels::finiteOrNull(throttlePercent));
  map.appendNew("brakePercent", channels::finiteOrNull(brakePercent));
  if (!channelValues.empty()) {
    ChannelMap readings;
    for (const auto& [channelId, text] : channelValues) readings.set(channelId, text);
    map.appendNew("channelValues", std::move(readings));
  }
  if (exportElapsedMs) map.appendNew("exportElapsedMs", *exportElapsedMs);
  if (corner) map.appendNew("corner", *corner);
  if (includeLapLog) {
    map.appendNew("lapLog", options.lapLogWire ? std::move(options.lapLogWire) : lapLogPlatformList(lapLog));
  }
  if (options.includeSectorProgress) map.appendNew("sectorProgress", sectorProgress.toPlatformList());
  if (options.sectorComparisonUpdate) map.appendNew("sectorComparisonUpdate", std::move(*options.sectorComparisonUpdate));
  return map;
}

namespace {

// "LABEL\x1fvalue" keeps its label; the value becomes "--".
std::string blankedMetric(const std::string& text) {
  const auto at = text.find('\x1f');
  return at == std::string::npos ? std::string("--") : text.substr(0, at + 1) + "--";
}

void blank(std::optional<std::string>& text) {
  if (text) *text = blankedMetric(*text);
}

}  // namespace

SessionVideoOverlayFrame pastRecordedDataFrame(SessionVideoOverlayFrame frame) {
  frame.speed = blankedMetric(frame.speed);
  frame.speedKph.reset();
  blank(frame.revs);
  blank(frame.gear);
  blank(frame.heartRate);
  frame.heartRateBpm.reset();
  blank(frame.throttle);
  frame.brake = blankedMetric(frame.brake);
  frame.gForceX.reset();
  frame.gForceY.reset();
  frame.gForce = blankedMetric(frame.gForce);
  frame.lap = blankedMetric(frame.lap);
  frame.lapTime = blankedMetric(frame.lapTime);
  frame.delta = blankedMetric(frame.delta);
  frame.lapIsTimed = false;
  frame.throttlePercent.reset();
  frame.brakePercent.reset();
  frame.sectorProgress = {};
  for (auto& [id, text] : frame.channelValues) text = blankedMetric(text);
  frame.corner.reset();
  return frame;
}

}  // namespace quorvane::video_overlay
