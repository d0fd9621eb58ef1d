// The settings of the selected widget and of the layout's background video in the layout editor.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"

namespace quorvane::overlay_layouts {

namespace {

// The share of a lap-time log's box height its rows and title use.
double lapTimeLogShare(const LapTimeLogOverlayConfig& config) {
  // The fixed part plus a fifth of the rest for each visible lap: without a title, 3 laps give
  // 0.24 + 3 * 0.76 / 5 = 0.696, and 5 laps give 1.0 with or without the title.
  const double s = config.showTitle ? 0.34 : 0.24;
  return s + config.visibleLapCount * (1.0 - s) / 5.0;
}

}  // namespace

void VideoLayoutEditorViewModel::toggleSelectedVisibility() {
  // An empty kind list accepts a widget of any type, so the result is empty just when there is no
  // valid selection.
  const auto index = selectedOf({});
  if (!index) return;
  replaceWidgetAt(*index, [](const auto& w) { return w.copyWith({.visible = !w.visible}); });
}

void VideoLayoutEditorViewModel::toggleSelectedLabel(EditorFrameSize frame) {
  const auto index = selectedOf({OverlayWidgetType::metricStrip, OverlayWidgetType::metricValue,
                                 OverlayWidgetType::inputTelemetry, OverlayWidgetType::heartRateGraph});
  if (!index) return;
  // Must come before fitScaledReadoutAt, which measures the readout against this frame. A frame
  // without a positive size leaves the earlier one in use.
  if (frame.isPositive()) interactionFrameSize_ = frame;
  const SessionVideoLayoutWidget widget = document_->widgets[*index];
  // The lookup is by the widget's value. If it still looks as an earlier toggle left it, the
  // widget from before that toggle comes back whole, including its scaled sizing and box; an edit
  // that changes the look in between makes the lookup miss.
  if (auto origin = labelToggleOrigins_.find(widget); origin != labelToggleOrigins_.end()) {
    // Copied out first, because erasing the entry destroys the value the iterator refers to.
    const SessionVideoLayoutWidget remembered = origin->second;
    labelToggleOrigins_.erase(origin);
    replaceWidgetAt(*index, [&](const auto&) { return remembered; });
    return;
  }
  const bool remember = widget.metricReadoutSizing == MetricReadoutSizing::scaled;
  fitScaledReadoutAt(*index);
  replaceWidgetAt(*index, [](const auto& w) { return w.copyWith({.showLabel = !w.showLabel}); });
  // Fitting a scaled readout cannot be undone by flipping the label back, so its former state is
  // kept. The other kinds are not fitted and need no such record.
  if (remember && widget.type == OverlayWidgetType::metricValue) {
    // The key is read after both replacements, so it is the fitted widget with the label already
    // flipped, which is what the next toggle will look up.
    labelToggleOrigins_.insert_or_assign(document_->widgets[*index], widget);
  }
}

void VideoLayoutEditorViewModel::setSelectedBackground(OverlayWidgetBackground background) {
  const auto index = selectedOf({});
  if (!index) return;
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.background = background}); });
}

void VideoLayoutEditorViewModel::setSelectedIntroTitleConfig(IntroTitleOverlayConfig config) {
  const auto index = selectedOf({OverlayWidgetType::introTitle});
  // An equal config returns before the replacement, so listeners get no signal and nothing is
  // logged.
  if (!index || document_->widgets[*index].introTitleConfig == config) return;
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.introTitleConfig = config}); });
  videoLayoutEditorLog().info("Intro title overlay changed.", {{"durationSeconds", config.durationSeconds},
                                                      {"timeMode", wireName(config.timeMode)},
                                                      {"showLayout", config.showLayoutName},
                                                      {"showCar", config.showCar},
                                                      {"showDate", config.showDate},
                                                      {"showDayOfWeek", config.showDayOfWeek}});
}

void VideoLayoutEditorViewModel::setSelectedTrackDateConfig(TrackDateOverlayConfig config) {
  const auto index = selectedOf({OverlayWidgetType::trackDate});
  if (!index) return;
  const auto& widget = document_->widgets[*index];
  if (widget.trackDateConfig == config) return;
  std::optional<OverlayBoundsPlacement> placement;
  // Styles have different reference sizes, so a new style gets a new box with the same centre and
  // relative scale. Other config changes leave the placement empty, which keeps the present one.
  if (config.style != widget.trackDateConfig.style) {
    const OverlayBoundsPlacement r0 = trackDateReferencePlacement(widget.trackDateConfig.style);
    const OverlayBoundsPlacement r1 = trackDateReferencePlacement(config.style);
    const OverlayBoundsPlacement p = boundsOf(widget.placement) != nullptr ? *boundsOf(widget.placement) : r0;
    // The smaller ratio is taken so that a stretched box does not oversize the new style. Example:
    // reference 0.4 by 0.1 and box 0.8 by 0.15 give 1.5, so a new reference of 0.2 by 0.2 becomes
    // 0.3 by 0.3.
    const double scale = std::min(p.width / r0.width, p.height / r0.height);
    const double w = r1.width * scale;
    const double h = r1.height * scale;
    placement = clamped(p.x + p.width / 2 - w / 2, p.y + p.height / 2 - h / 2, w, h);
  }
  replaceWidgetAt(*index, [&](const auto& w) {
    return w.copyWith({.placement = placement ? std::optional<OverlayWidgetPlacement>(*placement) : std::nullopt,
                       .trackDateConfig = config});
  });
  videoLayoutEditorLog().info("Track and date overlay changed.", {{"style", wireName(config.style)},
                                                         {"timeMode", wireName(config.timeMode)},
                                                         {"align", wireName(config.alignment)},
                                                         {"showLayout", config.showLayoutName},
                                                         {"showCar", config.showCar},
                                                         {"showDate", config.showDate},
                                                         {"showDayOfWeek", config.showDayOfWeek}});
}

void VideoLayoutEditorViewModel::setSelectedHeartRateConfig(HeartRateOverlayConfig config) {
  const auto index = selectedOf({OverlayWidgetType::heartRateGraph});
  if (!index) return;
  const auto& widget = document_->widgets[*index];
  // The mode alone decides whether anything happens; a config with the same mode is dropped.
  if (widget.heartRateConfig.mode == config.mode) return;
  std::optional<OverlayWidgetPlacement> placement;
  if (const auto* p = boundsOf(widget.placement)) {
    const bool mini = config.mode == HeartRateOverlayMode::mini;
    // The factors are inverse pairs, so going to mini and back restores the size unless clamping
    // stepped in: 0.4 by 0.3 becomes 0.2 by 0.09 and then 0.4 by 0.3 again. The top left corner
    // stays put where the frame allows it.
    placement = clamped(p->x, p->y, p->width * (mini ? 0.5 : 2.0), p->height * (mini ? 0.3 : 3.3333333333333335));
  }
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.placement = placement, .heartRateConfig = config}); });
  videoLayoutEditorLog().info("Heart rate overlay mode changed: mode=" + std::string(wireName(config.mode)));
}

void VideoLayoutEditorViewModel::setSelectedRevLightsConfig(RevLightsOverlayConfig config) {
  const auto index = selectedOf({OverlayWidgetType::revLights});
  if (!index) return;
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.revLightsConfig = config}); });
}

void VideoLayoutEditorViewModel::setSelectedInputTelemetryConfig(InputTelemetryOverlayConfig config) {
  const auto index = selectedOf({OverlayWidgetType::inputTelemetry});
  // Equality is judged by showGear alone, so a config that differs in nothing else is not stored.
  if (!index || document_->widgets[*index].inputTelemetryConfig.showGear == config.showGear) return;
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.inputTelemetryConfig = config}); });
  videoLayoutEditorLog().info("Input telemetry gear display changed.", {{"showGear", config.showGear}});
}

void VideoLayoutEditorViewModel::setSelectedLapTimeLogConfig(LapTimeLogOverlayConfig config) {
  const auto index = selectedOf({OverlayWidgetType::lapTimeLog});
  if (!index) return;
  const auto& widget = document_->widgets[*index];
  std::optional<OverlayWidgetPlacement> placement;
  if (const auto* p = boundsOf(widget.placement)) {
    // Divides out the old share and applies the new one, so the box grows with its content. Going
    // from 3 to 5 laps without a title turns height 0.348 into 0.348 / 0.696 * 1.0 = 0.5. The
    // share is at least 0.24 for a lap count of zero or more, so the division is defined.
    const double height = p->height / lapTimeLogShare(widget.lapTimeLogConfig) * lapTimeLogShare(config);
    placement = clamped(p->x, p->y, p->width, height);
  }
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.placement = placement, .lapTimeLogConfig = config}); });
}

void VideoLayoutEditorViewModel::updateCameraFit(CameraOverlayFit fit) {
  const auto index = selectedOf({OverlayWidgetType::camera});
  if (!index || document_->widgets[*index].cameraConfig.fit == fit) return;
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.cameraConfig = w.cameraConfig.copyWith({.fit = fit})}); });
  videoLayoutEditorLog().info("Camera fit changed: index=" + std::to_string(*index) + " fit=" + std::string(wireName(fit)));
}

// The widget stores the tile kind derived from the id, not the id itself. Switching between two
// sources of the same kind therefore changes nothing, and an empty id is ignored.
void VideoLayoutEditorViewModel::updateCameraSource(const std::string& sourceId) {
  const auto index = selectedOf({OverlayWidgetType::camera});
  if (!index || sourceId.empty()) return;
  const std::string kind = CameraOverlayConfig::tileKindOf(sourceId);
  if (kind == CameraOverlayConfig::tileKindOf(document_->widgets[*index].cameraConfig.sourceId)) return;
  replaceWidgetAt(*index,
                  [&](const auto& w) { return w.copyWith({.cameraConfig = w.cameraConfig.copyWith({.sourceId = kind})}); });
  // This affects the log entry alone; a kind outside cameraTileKinds has already been stored
  // above.
  const bool recorded = std::ranges::find(cameraTileKinds(), kind) != cameraTileKinds().end();
  videoLayoutEditorLog().info("Camera tile kind changed: index=" + std::to_string(*index) + " kind=" + kind +
                     " recorded=" + logFlagText(recorded));
}

void VideoLayoutEditorViewModel::applyRearviewMirrorPreset() {
  const auto index = selectedOf({OverlayWidgetType::camera});
  if (!index) return;
  // Centred across the frame, with 0.25 free on both sides. The box is set directly, without the
  // aspect lock that resizing applies.
  const auto placement = clamped(0.25, 0.03, 0.5, 0.16);
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.placement = placement}); });
  videoLayoutEditorLog().info("Camera rear-view preset applied: index=" + std::to_string(*index));
}

void VideoLayoutEditorViewModel::cyclePictureInPictureCorner() {
  const auto index = selectedOf({OverlayWidgetType::camera});
  if (!index) return;
  // The first corner is the default for a tile without bounds, of another size, or away from the
  // known corners.
  const PictureInPictureCorner* next = &kPictureInPictureCorners.front();
  const auto* p = boundsOf(document_->widgets[*index].placement);
  // The tolerance absorbs rounding in the stored fractions. A tile of another size does not count
  // as being in a corner, even if its origin matches one.
  if (p != nullptr && std::abs(p->width - kCornerTileSize) < 0.001 && std::abs(p->height - kCornerTileSize) < 0.001) {
    for (std::size_t i = 0; i < kPictureInPictureCorners.size(); ++i) {
      const auto& corner = kPictureInPictureCorners[i];
      if (std::abs(p->x - corner.x) < 0.001 && std::abs(p->y - corner.y) < 0.001) {
        // The remainder leads from the last corner back to the first.
        next = &kPictureInPictureCorners[(i + 1) % kPictureInPictureCorners.size()];
        break;
      }
    }
  }
  // A corner must leave room for the whole tile inside the frame. Otherwise clamping would shift
  // it, and the next call could fail to recognise the corner and start over.
  const auto placement = clamped(next->x, next->y, kCornerTileSize, kCornerTileSize);
  replaceWidgetAt(*index, [&](const auto& w) { return w.copyWith({.placement = placement}); });
  videoLayoutEditorLog().info("Camera PiP corner changed: index=" + std::to_string(*index) +
                     " corner=" + std::string(next->name));
}

// The mirror setting belongs to the document rather than to a widget, so no selection is needed.
void VideoLayoutEditorViewModel::updateMainCameraMirrorImage(bool enabled) {
  if (document_->mainCameraMirrorImage == enabled) return;
  replaceDocument(document_->copyWith({.mainCameraMirrorImage = enabled}));
  videoLayoutEditorLog().info(std::string("Main camera mirror changed: enabled=") + logFlagText(enabled));
}

}  // namespace quorvane::overlay_layouts
