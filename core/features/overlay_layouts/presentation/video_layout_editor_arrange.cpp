// Moving, resizing, snapping and stacking the selected widget of the layout editor.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"

namespace quorvane::overlay_layouts {

namespace {

// Halves away from zero, as the grid snaps.
double roundToStep(double value, double step) { return std::round(value / step) * step; }

// For these kinds resizeStep drops the height change and snapSelected leaves the height unrounded,
// so just the clamping can alter it.
bool resizesWidthOnly(OverlayWidgetType type) {
  return type == OverlayWidgetType::revLights || type == OverlayWidgetType::sectorStatus;
}

// A width fitted to the aspect factor k at (x, y); each step may undo an earlier limit.
OverlayBoundsPlacement fitToAspect(double x, double y, double width, double k) {
  constexpr double kMin = VideoLayoutEditorViewModel::kMinimumSize;
  // The room below y, but at least the minimum: at y = 1 the plain difference would be 0 and the
  // box would collapse. The final step moves the origin to make up for it.
  const double heightLimit = std::clamp(1.0 - y, kMin, 1.0);
  double height = width * k;
  if (height > heightLimit) {
    height = heightLimit;
    width = heightLimit / k;
  }
  // Example with k = 1, x = 0.6, y = 0.5 and width 0.7: the height limit cuts both sides to 0.5,
  // then the 0.4 left beside x cuts both to 0.4.
  const double widthLimit = std::clamp(1.0 - x, kMin, 1.0);
  if (width > widthLimit) {
    width = widthLimit;
    height = widthLimit * k;
  }
  // The minimums come after the room limits and so win over them; a box enlarged here may reach
  // past the frame until its origin is moved back.
  if (width < kMin) {
    width = kMin;
    height = kMin * k;
  }
  if (height < kMin) {
    height = kMin;
    width = kMin / k;
  }
  // The size can exceed 1 when a minimum is scaled by k, so it is clamped inside the bound;
  // otherwise the upper bound would fall below 0, which std::clamp does not allow.
  const double fx = std::clamp(x, 0.0, 1.0 - std::clamp(width, 0.0, 1.0));
  const double fy = std::clamp(y, 0.0, 1.0 - std::clamp(height, 0.0, 1.0));
  return {fx, fy, width, height};
}

}  // namespace

// Settles the size first and then the origin against it, so a box that reaches over an edge is
// shifted rather than cut: x = 0.9 with width 0.3 gives x = 0.7. The minimum must not exceed 1, or
// the bounds of std::clamp would cross.
OverlayBoundsPlacement VideoLayoutEditorViewModel::clamped(double x, double y, double width, double height,
                                                           double minimumSize) {
  const double w = std::clamp(width, minimumSize, 1.0);
  const double h = std::clamp(height, minimumSize, 1.0);
  return {std::clamp(x, 0.0, 1.0 - w), std::clamp(y, 0.0, 1.0 - h), w, h};
}

// Null when nothing is selected and also when the widget has no explicit bounds. Replacing a
// widget swaps the document, so copy the value if it is needed after that.
const OverlayBoundsPlacement* VideoLayoutEditorViewModel::selectedBounds() const {
  const auto* widget = selectedWidget();
  return widget != nullptr ? boundsOf(widget->placement) : nullptr;
}

double VideoLayoutEditorViewModel::selectionMinimumSize() const {
  const auto* widget = selectedWidget();
  return widget != nullptr && widget->type == OverlayWidgetType::metricValue ? kReadoutMinimumSize : kMinimumSize;
}

bool VideoLayoutEditorViewModel::selectedResizesWidthOnly() const {
  const auto* widget = selectedWidget();
  return widget != nullptr && resizesWidthOnly(widget->type);
}

// The factor k with height = width * k, both as fractions of the frame. It is empty for anything
// but a camera with a positive locked ratio and a known, positive frame size; resizing and
// snapping then treat the two sides independently.
std::optional<double> VideoLayoutEditorViewModel::lockedAspectFactor() const {
  const auto* widget = selectedWidget();
  if (widget == nullptr || widget->type != OverlayWidgetType::camera) return std::nullopt;
  const auto ratio = widget->cameraConfig.lockedAspectRatio();
  if (!ratio || *ratio <= 0.0 || !interactionFrameSize_ || !interactionFrameSize_->isPositive()) return std::nullopt;
  // Example: a 1920 by 1080 frame and a 4:3 tile give 1.778 / 1.333 = 1.333, so width 0.3 needs
  // height 0.4, which is 576 by 432 pixels.
  return (interactionFrameSize_->width / interactionFrameSize_->height) / *ratio;
}

// Frames of height 1 whose width carries the aspect ratio; fitScaledReadoutAt measures in them
// until an interaction has recorded a frame size.
EditorFrameSize VideoLayoutEditorViewModel::fallbackFrame() const {
  return document_->orientation == VideoOverlayLayoutOrientation::portrait ? EditorFrameSize{0.5625, 1.0}
                                                                          : EditorFrameSize{kEditorLandscapeAspect, 1.0};
}

// Starts a drag or resize: it selects the widget and records the frame size that aspect locking
// and readout fitting depend on. An index past the end changes nothing.
void VideoLayoutEditorViewModel::beginInteractionAt(std::size_t index, EditorFrameSize frame) {
  if (index >= document_->widgets.size()) return;
  selectedIndex_ = index;
  interactionFrameSize_ = frame;
  sizeChangedSinceSnap_ = false;
  const auto& widget = document_->widgets[index];
  // Moving, resizing and snapping return early without explicit bounds, so a formula placement is
  // turned into a box here. The replacement already notifies, hence the return before the notify
  // below.
  if (boundsOf(widget.placement) == nullptr) {
    const auto bounds = materializeFormulaPlacement(widget.type, frame.width, frame.height);
    replaceWidgetAt(index, [&](const auto& w) { return w.copyWith({.placement = bounds}); });
    return;
  }
  notify();
}

void VideoLayoutEditorViewModel::moveSelected(double dx, double dy) {
  const auto* p = selectedBounds();
  if (p == nullptr) return;
  const auto placement = clamped(p->x + dx, p->y + dy, p->width, p->height, selectionMinimumSize());
  replaceWidgetAt(*selectedIndex_, [&](const auto& w) { return w.copyWith({.placement = placement}); });
}

bool VideoLayoutEditorViewModel::resizeStep(double dw, double dh) {
  if (selectedBounds() == nullptr) return false;
  const std::size_t index = *selectedIndex_;
  // Fitting may replace both the document and the box, so the bounds are read again afterwards
  // instead of being kept from the check above.
  fitScaledReadoutAt(index);
  const OverlayBoundsPlacement p = *selectedBounds();
  OverlayBoundsPlacement placement;
  if (const auto k = lockedAspectFactor()) {
    // Under an aspect lock the larger change leads, and a tie goes to the width. Example: height
    // 0.5, dw = 0.02, dh = -0.05 and k = 1.25 give width 0.45 / 1.25 = 0.36.
    const double width = std::abs(dw) >= std::abs(dh) ? p.width + dw : (p.height + dh) / *k;
    placement = fitToAspect(p.x, p.y, width, *k);
  } else {
    if (resizesWidthOnly(selectedWidget()->type)) dh = 0.0;
    placement = clamped(p.x, p.y, p.width + dw, p.height + dh, selectionMinimumSize());
  }
  replaceWidgetAt(index, [&](const auto& w) { return w.copyWith({.placement = placement}); });
  return true;
}

// The flag tells the next snapSelected to round the size as well as the position. setSelectedSize
// goes through resizeStep directly and does not raise it.
void VideoLayoutEditorViewModel::resizeSelected(double dw, double dh) {
  if (resizeStep(dw, dh)) sizeChangedSinceSnap_ = true;
}

void VideoLayoutEditorViewModel::setSelectedSize(std::optional<double> width, std::optional<double> height) {
  if (selectedBounds() == nullptr) return;
  // The fit must precede the reading of p, because resizeStep adds the differences to the fitted
  // box. With a scaled width of 0.5 that fits to 0.3, a request for 0.4 taken from the old box
  // would give 0.3 - 0.1 = 0.2.
  fitScaledReadoutAt(*selectedIndex_);
  const OverlayBoundsPlacement p = *selectedBounds();
  resizeStep(width ? *width - p.width : 0.0, height ? *height - p.height : 0.0);
}

void VideoLayoutEditorViewModel::snapSelected() {
  const auto* bounds = selectedBounds();
  if (bounds == nullptr) return;
  const OverlayBoundsPlacement p = *bounds;
  // The flag is consumed here, so a later snap after a plain move keeps the exact size.
  const bool resized = sizeChangedSinceSnap_;
  sizeChangedSinceSnap_ = false;
  const double x = roundToStep(p.x, kPositionGrid);
  const double y = roundToStep(p.y, kPositionGrid);
  const auto type = selectedWidget()->type;
  OverlayBoundsPlacement placement;
  if (const auto k = lockedAspectFactor()) {
    // The width alone is rounded; the height follows from k, since rounding both would break the
    // locked ratio.
    placement = fitToAspect(x, y, resized ? roundToStep(p.width, kPositionGrid) : p.width, *k);
  } else {
    const double step = type == OverlayWidgetType::metricValue ? kReadoutSizeGrid : kPositionGrid;
    const double width = resized ? roundToStep(p.width, step) : p.width;
    const double height = resized && !resizesWidthOnly(type) ? roundToStep(p.height, step) : p.height;
    placement = clamped(x, y, width, height, selectionMinimumSize());
  }
  replaceWidgetAt(*selectedIndex_, [&](const auto& w) { return w.copyWith({.placement = placement}); });
}

// Turns a scaled readout into a fitted one by replacing its box with the one its ink needs. The
// sizing mode changes in the same replacement, so a further call returns at the type check.
void VideoLayoutEditorViewModel::fitScaledReadoutAt(std::size_t index) {
  if (index >= document_->widgets.size()) return;
  const auto& widget = document_->widgets[index];
  if (widget.type != OverlayWidgetType::metricValue || widget.metricReadoutSizing != MetricReadoutSizing::scaled) return;
  const EditorFrameSize frame = interactionFrameSize_.value_or(fallbackFrame());
  const double W = frame.width;
  const double H = frame.height;
  const OverlayBoundsPlacement p = boundsOf(widget.placement) != nullptr
                                       ? *boundsOf(widget.placement)
                                       : materializeFormulaPlacement(widget.type, W, H);
  // The fit works in frame units, so the fractions are multiplied by the frame size here and
  // divided by it again below.
  const OverlayRect rect{p.x * W, p.y * H, p.width * W, p.height * H};
  const OverlayInk ink = editorReadoutInk(widget.metric, widget.channelId.has_value());
  const OverlayRect box = fittedMetricReadoutBoxFor(rect, widget.background.visible, widget.showLabel, ink, W, H);
  const auto placement = clamped(box.left / W, box.top / H, box.width / W, box.height / H, kReadoutMinimumSize);
  replaceWidgetAt(index, [&](const auto& w) {
    return w.copyWith({.placement = placement, .metricReadoutSizing = MetricReadoutSizing::fitted});
  });
  videoLayoutEditorLog().info("Readout moved to fitted sizing: index=" + std::to_string(index));
}

// Cameras and other widgets are stacked as two separate groups, so a lone camera among many
// overlays has nothing to change places with.
bool VideoLayoutEditorViewModel::selectedCanChangeZOrder() const {
  const auto* widget = selectedWidget();
  if (widget == nullptr) return false;
  const bool camera = widget->type == OverlayWidgetType::camera;
  for (std::size_t i = 0; i < document_->widgets.size(); ++i) {
    if (i != *selectedIndex_ && (document_->widgets[i].type == OverlayWidgetType::camera) == camera) return true;
  }
  return false;
}

void VideoLayoutEditorViewModel::shiftSelectedZ(int direction) {
  if (!selectedCanChangeZOrder()) return;
  const std::size_t index = *selectedIndex_;
  const bool camera = document_->widgets[index].type == OverlayWidgetType::camera;
  // The group includes the selected widget itself. With z values 1, 3 and 5, raising the first
  // gives 6, and raising it again gives 7.
  SessionVideoLayoutDocument group;
  for (const auto& widget : document_->widgets) {
    if ((widget.type == OverlayWidgetType::camera) == camera) group.widgets.push_back(widget);
  }
  const std::int64_t z = direction > 0 ? zAbove(group) : zBelow(group);
  replaceWidgetAt(index, [&](const auto& w) { return w.copyWith({.zIndex = z}); });
  videoLayoutEditorLog().info("Widget z-order changed: index=" + std::to_string(index) + " zIndex=" + std::to_string(z) +
                    " group=" + (camera ? "camera" : "overlay"));
}

}  // namespace quorvane::overlay_layouts
