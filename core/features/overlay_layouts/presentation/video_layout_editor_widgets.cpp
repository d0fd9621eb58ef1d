// Adding and removing widgets in the layout editor.

#include <algorithm>
#include <string>

#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"

namespace quorvane::overlay_layouts {

namespace {

// Rounding slack for the panel scan in newReadoutPlacement. In a panel at x 0.25, width 0.5, slots
// 0.1 wide start at 0.27, 0.39, 0.51 and 0.63; the last ends right on the limit 0.73, and a tiny
// floating-point excess must not drop that column.
constexpr double kEpsilon = 0.000000001;

// Resolves the widget in a W by H frame and divides back, so boxes of differing placement forms
// can be compared as frame fractions. W and H must be non-zero.
OverlayRect fractionRect(const SessionVideoLayoutWidget& widget, double W, double H) {
  const OverlayRect r = resolveWidgetRect(widget, W, H);
  return {r.left / W, r.top / H, r.width / W, r.height / H};
}

// Starting values for a widget added through addOrRestoreWidget; a restored widget does not take
// them.
struct NewWidgetDefaults {
  OverlayWidgetType type;
  OverlayBoundsPlacement placement;
  bool backgroundVisible = true;
};

// Has an entry for exactly the kinds in singleInstanceKinds(), and the two must be kept in step: a
// kind listed there without a case here would be offered by canAddOrRestoreWidget, yet
// addOrRestoreWidget would return without adding it.
std::optional<NewWidgetDefaults> defaultsOf(OverlayWidgetType type) {
  using T = OverlayWidgetType;
  switch (type) {
    case T::heartRateGraph: return NewWidgetDefaults{type, {0.02, 0.08, 0.2, 0.18}};
    case T::inputTelemetry: return NewWidgetDefaults{type, {0.02, 0.4, 0.34, 0.16}};
    case T::lapTimeLog: return NewWidgetDefaults{type, {0.04, 0.1, 0.2, 0.42}};
    case T::revLights: return NewWidgetDefaults{type, {0.3, 0.03, 0.4, 0.05}};
    case T::sectorStatus:
      // Centred horizontally, since 0.3421875 + 0.315625 / 2 = 0.5. On a 1920 by 1080 frame the
      // box is 606 by 84 pixels at (657, 77).
      return NewWidgetDefaults{type, {0.3421875, 0.0712962962962963, 0.315625, 0.07777777777777778}};
    case T::trackDate: return NewWidgetDefaults{type, trackDateReferencePlacement(TrackDateOverlayStyle::card)};
    case T::introTitle: return NewWidgetDefaults{type, {0.271, 0.289, 0.458, 0.296}};
    case T::currentCorner: return NewWidgetDefaults{type, {0.02, 0.58, 0.2, 0.085}};
    case T::gForceGauge: return NewWidgetDefaults{type, {0.18, 0.76, 0.12, 0.22}};
    // Sits flush in the bottom left corner (0.7 + 0.3 = 1.0) and ends at x 0.18, where the default
    // G-force gauge begins.
    case T::speedGauge: return NewWidgetDefaults{type, {0.0, 0.7, 0.18, 0.3}};
    case T::mapboxChaseMap: return NewWidgetDefaults{type, {0.64, 0.08, 0.34, 0.3}, false};
    case T::routeMap: return NewWidgetDefaults{type, {0.84, 0.1, 0.15, 0.28}};
    default: return std::nullopt;
  }
}

// Hidden cameras are counted too, so hiding one does not make room for another under kCameraLimit.
std::size_t cameraCount(const SessionVideoLayoutDocument& document) {
  return static_cast<std::size_t>(std::ranges::count_if(
      document.widgets, [](const auto& widget) { return widget.type == OverlayWidgetType::camera; }));
}

}  // namespace

OverlayInk editorReadoutInk(OverlayMetric metric, bool hasChannel) {
  const bool deep = hasChannel || metric == OverlayMetric::speed || metric == OverlayMetric::heartRate ||
                    metric == OverlayMetric::gForce;
  return {0.73, deep ? 0.18 : 0.0};
}

OverlayBoundsPlacement trackDateReferencePlacement(TrackDateOverlayStyle style) {
  // On a 1 by 1 frame the resulting rectangle is already in frame fractions, so no division is
  // needed.
  const OverlayRect r = formulaTrackDateRect(style, 1.0, 1.0);
  return {r.left, r.top, r.width, r.height};
}

const std::vector<OverlayWidgetType>& VideoLayoutEditorViewModel::singleInstanceKinds() {
  using T = OverlayWidgetType;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<OverlayWidgetType> kinds = {
      T::heartRateGraph, T::inputTelemetry, T::lapTimeLog,  T::revLights,   T::sectorStatus,   T::trackDate,
      T::introTitle,     T::currentCorner,  T::gForceGauge, T::speedGauge, T::mapboxChaseMap, T::routeMap};
  return kinds;
}

// True when the kind is absent or its first widget in the list is hidden; a kind outside
// singleInstanceKinds() gives false.
bool VideoLayoutEditorViewModel::canAddOrRestoreWidget(OverlayWidgetType type) const {
  if (std::ranges::find(singleInstanceKinds(), type) == singleInstanceKinds().end()) return false;
  const auto found = std::ranges::find_if(document_->widgets, [&](const auto& w) { return w.type == type; });
  return found == document_->widgets.end() || !found->visible;
}

// Three outcomes: an absent kind is appended with its defaults, a hidden one is shown again where
// it stands in the list, and a visible one leaves document, selection and snap state untouched.
// Both added and restored widgets go to the top of the stack.
void VideoLayoutEditorViewModel::addOrRestoreWidget(OverlayWidgetType type) {
  const auto defaults = defaultsOf(type);
  if (!defaults) return;
  auto widgets = document_->widgets;
  const auto found = std::ranges::find_if(widgets, [&](const auto& w) { return w.type == type; });
  const std::int64_t z = zAbove(*document_);
  if (found == widgets.end()) {
    SessionVideoLayoutWidget widget{.type = type, .placement = defaults->placement, .zIndex = z};
    widget.background.visible = defaults->backgroundVisible;
    widgets.push_back(std::move(widget));
    // Until replaceWidgets runs below, this index lies one past the end of the old document, so
    // nothing in between may look up the selected widget.
    selectedIndex_ = widgets.size() - 1;
    videoLayoutEditorLog().info("Widget added: type=" + std::string(wireName(type)) + " widgets=" + std::to_string(widgets.size()));
  } else if (found->visible) {
    return;
  } else {
    *found = found->copyWith({.visible = true, .zIndex = z});
    selectedIndex_ = static_cast<std::size_t>(found - widgets.begin());
    videoLayoutEditorLog().info("Widget restored: type=" + std::string(wireName(type)) +
                      " widgets=" + std::to_string(widgets.size()));
  }
  sizeChangedSinceSnap_ = false;
  replaceWidgets(std::move(widgets));
}

std::pair<double, double> VideoLayoutEditorViewModel::newReadoutSlotSize(EditorFrameSize frame, const OverlayInk& ink) {
  // Without a usable frame the slot is worked out for a landscape frame about 1.78 wide and 1
  // high, which also keeps the divisions below away from zero.
  if (!frame.isPositive()) frame = {kEditorLandscapeAspect, 1.0};
  const OverlayRect slot = metricReadoutSlotRect(ink, frame.width, frame.height);
  return {slot.width / frame.width, slot.height / frame.height};
}

// Finds a place for a new readout in one of two ways. With a panel selected it takes the first
// free slot inside that panel; otherwise it starts at the frame's centre and steps diagonally away
// from occupied boxes. It reads the current document and selection, so it has to run before the
// new widget is appended.
OverlayBoundsPlacement VideoLayoutEditorViewModel::newReadoutPlacement(EditorFrameSize frame,
                                                                      const OverlayInk& ink) const {
  const auto [w, h] = newReadoutSlotSize(frame, ink);
  // The fallback is repeated because newReadoutSlotSize received its own copy of the frame, and
  // fractionRect divides by these values.
  if (!frame.isPositive()) frame = {kEditorLandscapeAspect, 1.0};
  const auto* selected = selectedWidget();
  const OverlayBoundsPlacement* panel =
      selected != nullptr && selected->type == OverlayWidgetType::panel ? boundsOf(selected->placement) : nullptr;
  std::vector<OverlayRect> occupied;
  for (std::size_t i = 0; i < document_->widgets.size(); ++i) {
    const auto& widget = document_->widgets[i];
    // Hidden widgets do not block a slot. The selected panel is left out as well, since it would
    // overlap each slot inside itself and none would count as free.
    if (!widget.visible || (panel != nullptr && i == *selectedIndex_)) continue;
    occupied.push_back(fractionRect(widget, frame.width, frame.height));
  }
  const auto isFree = [&](double x, double y, double sw, double sh) {
    const OverlayRect slot{x, y, sw, sh};
    return std::ranges::none_of(occupied, [&](const auto& rect) { return overlaps(slot, rect); });
  };
  if (panel != nullptr) {
    const OverlayBoundsPlacement P = *panel;
    // Keeps a 0.02 margin on both sides: a panel 0.5 wide allows a slot of at most 0.46. The floor
    // of 0.01 keeps the size positive in a panel narrower than the margins.
    const double sw = std::min(w, std::max(P.width - 0.04, 0.01));
    const double sh = std::min(h, std::max(P.height - 0.04, 0.01));
    // Scans row by row from the top left with 0.02 gaps. In a panel too small for the margins the
    // loop body does not run, and the return after it supplies the place.
    for (double y = P.y + 0.02; y + sh <= P.y + P.height - 0.02 + kEpsilon; y += sh + 0.02) {
      for (double x = P.x + 0.02; x + sw <= P.x + P.width - 0.02 + kEpsilon; x += sw + 0.02) {
        if (isFree(x, y, sw, sh)) return {x, y, sw, sh};
      }
    }
    // No free slot: the readout goes to the panel's top left margin, on top of whatever is there.
    return {P.x + 0.02, P.y + 0.02, sw, sh};
  }
  double x = (1.0 - w) / 2.0;
  double y = (1.0 - h) / 2.0;
  // Stops at the first free place or when another step would leave the frame. A slot 0.2 wide and
  // 0.1 high starts at (0.4, 0.45) and can take 13 steps, to x 0.79; if that is still occupied,
  // the overlap is accepted.
  while (!isFree(x, y, w, h) && x + w + 0.03 <= 1.0 && y + h + 0.03 <= 1.0) {
    x += 0.03;
    y += 0.03;
  }
  // Passes the readout minimum of 0.01, because the default minimum of 0.04 would enlarge low or
  // narrow readouts.
  return clamped(x, y, w, h, kReadoutMinimumSize);
}

// The caller sets the zIndex beforehand. The count is returned so that callers can log it after
// the widget has been moved away.
std::size_t VideoLayoutEditorViewModel::appendSelected(SessionVideoLayoutWidget widget) {
  auto widgets = document_->widgets;
  widgets.push_back(std::move(widget));
  const std::size_t count = widgets.size();
  selectedIndex_ = count - 1;
  sizeChangedSinceSnap_ = false;
  replaceWidgets(std::move(widgets));
  return count;
}

void VideoLayoutEditorViewModel::appendReadout(OverlayMetric metric, std::optional<std::string> channelId,
                                               EditorFrameSize frame) {
  const OverlayInk ink = editorReadoutInk(metric, channelId.has_value());
  // The placement is computed here, while a selected panel is still the selection; appendSelected
  // then selects the readout itself, so the next readout goes into the panel only if the panel is
  // selected again.
  SessionVideoLayoutWidget widget{.type = OverlayWidgetType::metricValue,
                                  .placement = newReadoutPlacement(frame, ink),
                                  .zIndex = zAbove(*document_),
                                  .metric = metric,
                                  .channelId = channelId,
                                  .metricReadoutSizing = MetricReadoutSizing::fitted};
  widget.background.visible = false;
  const std::size_t count = appendSelected(std::move(widget));
  // The channel id was copied into the widget, not moved, so it can still be read here.
  if (channelId) {
    videoLayoutEditorLog().info("Channel metric widget added: channel=" + *channelId + " widgets=" + std::to_string(count));
  } else {
    videoLayoutEditorLog().info("Metric widget added: metric=" + std::string(wireName(metric)) +
                      " widgets=" + std::to_string(count));
  }
}

void VideoLayoutEditorViewModel::addMetric(OverlayMetric metric, EditorFrameSize frame) {
  appendReadout(metric, std::nullopt, frame);
}

void VideoLayoutEditorViewModel::addChannelMetric(std::string channelId, EditorFrameSize frame) {
  // The metric field needs a value even for a channel, and speed fills it. The ink does not depend
  // on that choice, because a channel id alone already makes it deep.
  appendReadout(OverlayMetric::speed, std::move(channelId), frame);
}

bool VideoLayoutEditorViewModel::hasPanel() const {
  return std::ranges::any_of(document_->widgets, [](const auto& w) { return w.type == OverlayWidgetType::panel; });
}

void VideoLayoutEditorViewModel::addPanel() {
  SessionVideoLayoutWidget panel{.type = OverlayWidgetType::panel,
                                 .placement = OverlayBoundsPlacement{0.25, 0.25, 0.5, 0.5},
                                 .zIndex = zBelow(*document_)};
  auto widgets = document_->widgets;
  // Goes to the front of the list with the lowest zIndex, so the panel lies behind the widgets it
  // frames. Each existing index shifts up by one, which is why the selection is set to 0 and not
  // kept.
  widgets.insert(widgets.begin(), std::move(panel));
  const std::size_t count = widgets.size();
  selectedIndex_ = 0;
  sizeChangedSinceSnap_ = false;
  replaceWidgets(std::move(widgets));
  videoLayoutEditorLog().info("Panel widget added: widgets=" + std::to_string(count));
}

bool VideoLayoutEditorViewModel::canAddCamera() const { return cameraCount(*document_) < kCameraLimit; }

// Tries the corners in the array's order, bottom right first. A tile spans 0.03 to 0.34 or 0.66 to
// 0.97, so tiles in different corners do not overlap.
const PictureInPictureCorner& VideoLayoutEditorViewModel::firstFreeCorner() const {
  // Only a nominal frame of the right shape, 562.5 or about 1777.8 by 1000, because the document
  // holds no pixel size.
  const double W = 1000.0 * (document_->orientation == VideoOverlayLayoutOrientation::portrait ? 0.5625
                                                                                                : kEditorLandscapeAspect);
  const double H = 1000.0;
  std::vector<OverlayRect> cameras;
  for (const auto& widget : document_->widgets) {
    if (widget.type == OverlayWidgetType::camera) cameras.push_back(fractionRect(widget, W, H));
  }
  for (const auto& corner : kPictureInPictureCorners) {
    const OverlayRect square{corner.x, corner.y, kCornerTileSize, kCornerTileSize};
    if (std::ranges::none_of(cameras, [&](const auto& rect) { return overlaps(square, rect); })) return corner;
  }
  // Reached when cameras touch all four corners, as a single full-frame camera does; the new tile
  // then lies over it at the bottom right.
  return kPictureInPictureCorners.front();
}

void VideoLayoutEditorViewModel::addCamera() {
  if (!canAddCamera()) {
    videoLayoutEditorLog().info("Camera widget refused: limit=" + std::to_string(kCameraLimit) +
                      " widgets=" + std::to_string(document_->widgets.size()));
    return;
  }
  const auto& corner = firstFreeCorner();
  SessionVideoLayoutWidget camera{.type = OverlayWidgetType::camera,
                                  .placement = OverlayBoundsPlacement{corner.x, corner.y, kCornerTileSize, kCornerTileSize},
                                  .zIndex = zAbove(*document_)};
  camera.background.visible = false;
  const std::size_t count = appendSelected(std::move(camera));
  videoLayoutEditorLog().info("Camera widget added: sourceId=gopro corner=" + std::string(corner.name) +
                    " widgets=" + std::to_string(count));
}

// False without a selection, so removeSelected can dereference selectedIndex_ once this has
// returned true.
bool VideoLayoutEditorViewModel::selectedIsRemovable() const {
  const auto* widget = selectedWidget();
  if (widget == nullptr) return false;
  return widget->type != OverlayWidgetType::topTimingPill && widget->type != OverlayWidgetType::metricStrip &&
         widget->type != OverlayWidgetType::watermark;
}

void VideoLayoutEditorViewModel::removeSelected() {
  if (!selectedIsRemovable()) return;
  auto widgets = document_->widgets;
  // Read before the erase, since the log line below still needs the type.
  const auto type = widgets[*selectedIndex_].type;
  widgets.erase(widgets.begin() + static_cast<std::ptrdiff_t>(*selectedIndex_));
  const std::size_t count = widgets.size();
  // After the erase the old index would name the next widget or lie past the end.
  selectedIndex_.reset();
  replaceWidgets(std::move(widgets));
  videoLayoutEditorLog().info("Widget deleted: type=" + std::string(wireName(type)) + " widgets=" + std::to_string(count));
}

}  // namespace quorvane::overlay_layouts
