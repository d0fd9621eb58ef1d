/*
 * Implements the widget's value behaviour: default strip metrics, camera setting rules, changed
 * copies, equality and hashing. Settings are kept as stored, and limits such as the zoom range are
 * applied only when an effective value is asked for. Equality and hash list their fields by hand,
 * so a new field has to be added to both, and the hash may never include something equality
 * ignores.
 */
#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"

#include <algorithm>
#include <functional>

#include "core/features/overlay_layouts/domain/layout_hash.h"

namespace quorvane::overlay_layouts {

const std::vector<OverlayMetric>& defaultMetricStripMetrics() {
  // Created once on first use and shared by reference, so later calls build no new vector.
  static const std::vector<OverlayMetric> metrics = {OverlayMetric::lapTime,   OverlayMetric::delta,
                                                     OverlayMetric::revs,      OverlayMetric::heartRate,
                                                     OverlayMetric::throttle,  OverlayMetric::brake};
  return metrics;
}

// The test is written as a negated >= because every comparison with NaN is false, which sends NaN
// to the minimum; a plain < would let it through to std::min. A zoom of 0.5 gives 1, 3 stays 3 and
// 12 gives 8.
double CameraOverlayConfig::effectiveZoomScale() const {
  // A NaN zoom is no zoom at all.
  if (!(zoomScale >= kMinZoom)) return kMinZoom;
  return std::min(zoomScale, kMaxZoom);
}

std::optional<double> CameraOverlayConfig::lockedAspectRatio() const {
  switch (aspectMode) {
    case CameraBoxAspect::landscape: return 16.0 / 9.0;
    case CameraBoxAspect::portrait: return 9.0 / 16.0;
    case CameraBoxAspect::free: break;
  }
  return std::nullopt;
}

bool CameraOverlayConfig::takesAnyVideo(std::string_view sourceId) {
  // Only these two exact ids are restricted; an unknown or empty source id counts as taking any
  // video.
  return sourceId != "phoneRear" && sourceId != "phoneFront";
}

std::string CameraOverlayConfig::tileKindOf(std::string_view sourceId) {
  // Sources that take any video all collapse to the default id, so they share one tile kind, while
  // the rear and front phone cameras each keep their own.
  return takesAnyVideo(sourceId) ? std::string(kDefaultSourceId) : std::string(sourceId);
}

CameraOverlayConfig CameraOverlayConfig::copyWith(const Changes& c) const {
  // Changes has no entry for aspectMode, so this copy is what carries it over. The zoom isn't
  // clamped here: 12 is stored as 12.
  CameraOverlayConfig next = *this;
  if (c.sourceId) next.sourceId = *c.sourceId;
  if (c.fit) next.fit = *c.fit;
  if (c.mirrorImage) next.mirrorImage = *c.mirrorImage;
  if (c.rotationQuarterTurns) next.rotationQuarterTurns = *c.rotationQuarterTurns;
  if (c.zoomScale) next.zoomScale = *c.zoomScale;
  if (c.panX) next.panX = *c.panX;
  if (c.panY) next.panY = *c.panY;
  return next;
}

SessionVideoLayoutWidget SessionVideoLayoutWidget::copyWith(const Changes& c) const {
  // The type, metrics, metric and channelId are not touched below, so the copy keeps what the
  // widget reads. A settings record is replaced whole; to alter one of its fields, pass a record
  // made with its own copyWith.
  SessionVideoLayoutWidget next = *this;
  if (c.placement) next.placement = *c.placement;
  if (c.visible) next.visible = *c.visible;
  if (c.showLabel) next.showLabel = *c.showLabel;
  if (c.zIndex) next.zIndex = *c.zIndex;
  if (c.background) next.background = *c.background;
  if (c.metricReadoutSizing) next.metricReadoutSizing = *c.metricReadoutSizing;
  if (c.lapTimeLogConfig) next.lapTimeLogConfig = *c.lapTimeLogConfig;
  if (c.revLightsConfig) next.revLightsConfig = *c.revLightsConfig;
  if (c.heartRateConfig) next.heartRateConfig = *c.heartRateConfig;
  if (c.inputTelemetryConfig) next.inputTelemetryConfig = *c.inputTelemetryConfig;
  if (c.cameraConfig) next.cameraConfig = *c.cameraConfig;
  if (c.trackDateConfig) next.trackDateConfig = *c.trackDateConfig;
  if (c.introTitleConfig) next.introTitleConfig = *c.introTitleConfig;
  return next;
}

bool SessionVideoLayoutWidget::operator==(const SessionVideoLayoutWidget& o) const {
  // The settings of every kind listed here count, so two widgets can differ by a record their type
  // doesn't use. The camera rotation is compared as stored, without the document's modulo 4.
  return type == o.type && placement == o.placement && visible == o.visible && showLabel == o.showLabel &&
         zIndex == o.zIndex && background == o.background && metrics == o.metrics && metric == o.metric &&
         channelId == o.channelId && metricReadoutSizing == o.metricReadoutSizing &&
         lapTimeLogConfig == o.lapTimeLogConfig && revLightsConfig == o.revLightsConfig &&
         heartRateConfig == o.heartRateConfig && inputTelemetryConfig == o.inputTelemetryConfig &&
         cameraConfig == o.cameraConfig && trackDateConfig == o.trackDateConfig &&
         introTitleConfig == o.introTitleConfig;
}

std::size_t hashValue(const SessionVideoLayoutWidget& w) {
  LayoutHash h;
  h.add(w.type);
  if (const auto* bounds = boundsOf(w.placement)) {
    // The leading 1 or 0 records which placement the widget holds, so a formula placement and a
    // bounds placement feed different sequences.
    h.add(1).add(bounds->x).add(bounds->y).add(bounds->width).add(bounds->height);
  } else {
    h.add(0);
  }
  h.add(w.visible).add(w.showLabel).add(w.zIndex);
  h.add(w.background.visible).add(w.background.opacity).add(w.background.cornerRadius);
  // The count goes in ahead of the elements, marking where the list ends and the next fields
  // begin.
  h.add(w.metrics.size());
  for (auto m : w.metrics) h.add(m);
  h.add(w.metric).add(w.channelId).add(w.metricReadoutSizing);
  h.add(w.lapTimeLogConfig.visibleLapCount).add(w.lapTimeLogConfig.showTitle);
  h.add(w.revLightsConfig.shape).add(w.heartRateConfig.mode).add(w.inputTelemetryConfig.showGear);
  const auto& c = w.cameraConfig;
  // The stored zoom is hashed, not the effective one, because equality tells 8 and 12 apart
  // although both are drawn at 8.
  h.add(c.sourceId).add(c.fit).add(c.mirrorImage).add(c.rotationQuarterTurns).add(c.zoomScale).add(c.panX)
      .add(c.panY).add(c.aspectMode);
  const auto& t = w.trackDateConfig;
  h.add(t.style).add(t.showLayoutName).add(t.showCar).add(t.showDate).add(t.showDayOfWeek).add(t.timeMode)
      .add(t.alignment);
  const auto& i = w.introTitleConfig;
  h.add(i.showLayoutName).add(i.showCar).add(i.showDate).add(i.showDayOfWeek).add(i.timeMode)
      .add(i.durationSeconds);
  return h.value();
}

}  // namespace quorvane::overlay_layouts
