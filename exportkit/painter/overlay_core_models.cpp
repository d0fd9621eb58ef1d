/*
 * Copies the export's widget, frame, sector and text models into the matching types of the shared
 * overlay code. The functions keep no state and build each result from their argument alone. A
 * frame takes its sector progress through coreSectorProgress, which, like coreSectorComparison,
 * translates states with coreSectorStatus. Enums are translated case by case and not cast, so the
 * two sides need not list their cases in the same order.
 */
#include "exportkit/painter/overlay_core_models.h"

#include <algorithm>

namespace quorvane::exportkit {

namespace ol = overlay_layouts;

ol::SessionVideoLayoutWidget coreLayoutWidget(const TrackVideoOverlayWidget& widget) {
  ol::SessionVideoLayoutWidget core;
  core.type = widget.type;
  // The presence of bounds chooses the kind of placement: explicit bounds are copied as they are,
  // and a widget without them gets a formula placement that carries no numbers from here.
  if (widget.bounds) {
    core.placement = ol::OverlayBoundsPlacement{widget.bounds->x, widget.bounds->y, widget.bounds->width,
                                                widget.bounds->height};
  } else {
    core.placement = ol::OverlayFormulaPlacement{};
  }
  core.visible = widget.visible;
  core.showLabel = widget.showLabel;
  core.zIndex = widget.zIndex;
  // The braces fill the members by position, so the order of visible, opacity and radius matters;
  // a swap of the first two could go unnoticed where the types convert.
  core.background = {widget.background.visible, widget.background.opacity, widget.background.cornerRadiusFraction};
  core.metrics = widget.metrics;
  // The single metric is the first of the list, so a list of delta and revs gives delta. The empty
  // test is needed because front() on an empty vector is undefined; speed stands in then.
  core.metric = widget.metrics.empty() ? ol::OverlayMetric::speed : widget.metrics.front();
  core.channelId = widget.metricValueChannelId;
  core.metricReadoutSizing = widget.metricReadoutSizing == TrackVideoMetricReadoutSizing::fitted
                                 ? ol::MetricReadoutSizing::fitted
                                 : ol::MetricReadoutSizing::scaled;
  // The cast is written out because braces refuse a narrowing from int64 to int. It loses nothing
  // for a parsed config, whose count lies in 1…5.
  core.lapTimeLogConfig = {static_cast<int>(widget.lapTimeLogConfig.visibleLapCount), widget.lapTimeLogConfig.showTitle};
  core.revLightsConfig.shape = widget.revLightsShape == TrackVideoOverlayRevLightsShape::circle
                                   ? ol::RevLightsLedShape::circle
                                   : ol::RevLightsLedShape::rectangle;
  core.heartRateConfig.mode = widget.heartRateMode == TrackVideoOverlayHeartRateMode::mini
                                  ? ol::HeartRateOverlayMode::mini
                                  : ol::HeartRateOverlayMode::full;
  core.inputTelemetryConfig.showGear = widget.inputTelemetryConfig.showGear;
  const auto& camera = widget.cameraConfig;
  core.cameraConfig.sourceId = camera.sourceId;
  core.cameraConfig.fit =
      camera.fit == TrackVideoCameraOverlayFit::contain ? ol::CameraOverlayFit::contain : ol::CameraOverlayFit::cover;
  core.cameraConfig.mirrorImage = camera.mirrorImage;
  // A parsed rotation is already wrapped to 0…3, so it fits an int.
  core.cameraConfig.rotationQuarterTurns = static_cast<int>(camera.rotationQuarterTurns);
  core.cameraConfig.zoomScale = camera.zoomScale;
  core.cameraConfig.panX = camera.panX;
  core.cameraConfig.panY = camera.panY;
  core.trackDateConfig.style = widget.trackDateConfig.style == TrackVideoTrackDateStyle::pill
                                   ? ol::TrackDateOverlayStyle::pill
                                   : ol::TrackDateOverlayStyle::card;
  // The switch names each alignment and has no default, which lets a compiler warn when a case is
  // added to the enum and not here.
  switch (widget.trackDateConfig.alignment) {
    case TrackVideoTextAlignment::left: core.trackDateConfig.alignment = ol::OverlayTextAlignment::left; break;
    case TrackVideoTextAlignment::center: core.trackDateConfig.alignment = ol::OverlayTextAlignment::center; break;
    case TrackVideoTextAlignment::right: core.trackDateConfig.alignment = ol::OverlayTextAlignment::right; break;
  }
  // Parsing leaves the duration within 1…15 seconds, so the narrowing keeps its value.
  core.introTitleConfig.durationSeconds = static_cast<int>(widget.introTitleConfig.durationSeconds);
  return core;
}

video_overlay::SessionVideoOverlayFrame coreOverlayFrame(const TrackVideoOverlayFrame& frame) {
  video_overlay::SessionVideoOverlayFrame core;
  core.videoMs = frame.videoMs;
  core.telemetryMs = frame.telemetryMs;
  core.speed = frame.speed;
  core.speedKph = frame.speedKph;
  core.revs = frame.revs;
  core.gear = frame.gear;
  core.heartRate = frame.heartRate;
  core.heartRateBpm = frame.heartRateBpm;
  core.throttle = frame.throttle;
  core.brake = frame.brake;
  core.gForceX = frame.gForceX;
  core.gForceY = frame.gForceY;
  core.gForce = frame.gForce;
  core.lap = frame.lap;
  core.lapTime = frame.lapTime;
  core.delta = frame.delta;
  core.lapIsTimed = frame.lapIsTimed;
  // A frame with no session best passes an empty text on, so the reader of the core frame sees no
  // difference between a missing lap and an empty one. The all-time best is handed over as the
  // frame gives it.
  core.sessionBestLap = frame.sessionBestLap().value_or(std::string());
  core.allTimeBestLap = frame.allTimeBestLap();
  core.throttlePercent = frame.throttlePercent;
  core.brakePercent = frame.brakePercent;
  core.channelValues = frame.channelValues;
  core.exportElapsedMs = frame.exportElapsedMs;
  core.corner = frame.corner;
  const auto& lapLog = frame.lapLogEntries();
  // Only the front of the log is copied, in its order, up to kLapLogEntriesShown; a shorter log is
  // copied whole. Taking the smaller size also keeps the loop's index within the log.
  const std::size_t shown = std::min(lapLog.size(), kLapLogEntriesShown);
  core.lapLog.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) core.lapLog.push_back({lapLog[i].lap, lapLog[i].lapTime, lapLog[i].delta});
  // Without progress in the frame the core field keeps its initial value.
  if (frame.sectorProgress) core.sectorProgress = coreSectorProgress(*frame.sectorProgress);
  return core;
}

// Amber is the one state whose name changes: it becomes offTarget.
lap_timing::SessionVideoSectorStatus coreSectorStatus(TrackVideoSectorState state) {
  switch (state) {
    case TrackVideoSectorState::pending: return lap_timing::SessionVideoSectorStatus::pending;
    case TrackVideoSectorState::amber: return lap_timing::SessionVideoSectorStatus::offTarget;
    case TrackVideoSectorState::sessionBest: return lap_timing::SessionVideoSectorStatus::sessionBest;
    case TrackVideoSectorState::allTimeBest: return lap_timing::SessionVideoSectorStatus::allTimeBest;
  }
  // Reached only by a value outside the listed cases, such as one made by a cast; it reads as
  // pending so that the function returns a value on every path.
  return lap_timing::SessionVideoSectorStatus::pending;
}

video_overlay::SessionVideoSectorComparison coreSectorComparison(const TrackVideoSectorComparison& comparison) {
  video_overlay::SessionVideoSectorComparison core;
  core.label = comparison.label;
  core.states.reserve(comparison.states.size());
  // One status is added per state, in order, so a sector keeps its index.
  for (const auto state : comparison.states) core.states.push_back(coreSectorStatus(state));
  core.latestSectorLabel = comparison.latestSectorLabel;
  core.latestDelta = comparison.latestDelta;
  core.lapSummaryDeltas = comparison.lapSummaryDeltas;
  core.lapSummaryTotalDelta = comparison.lapSummaryTotalDelta;
  return core;
}

video_overlay::SessionVideoSectorProgress coreSectorProgress(const TrackVideoSectorProgress& progress) {
  video_overlay::SessionVideoSectorProgress core;
  core.currentSectorIndex = progress.currentSectorIndex;
  core.currentSectorLabel = progress.currentSectorLabel;
  core.currentSectorElapsed = progress.currentSectorElapsed;
  core.holdLatestResult = progress.holdLatestResult;
  // The status is translated only when there is one, since dereferencing an empty optional is
  // undefined.
  if (progress.latestCompletedStatus) core.latestCompletedStatus = coreSectorStatus(*progress.latestCompletedStatus);
  return core;
}

video_overlay::SessionVideoTrackDateText coreTrackDateText(const TrackVideoTrackDateText& text) {
  // The last member is set to none even when the text holds a clock. The clock does not travel
  // with this result, so its label for a given time has to be taken from
  // TrackVideoTrackClock::label.
  return {text.track, text.layout, text.car, text.date, text.time, std::nullopt};
}

video_overlay::SessionVideoIntroTitleText coreIntroTitleText(const TrackVideoIntroTitleText& text) {
  return {text.track, text.subtitle, text.dateLine};
}

}  // namespace quorvane::exportkit
