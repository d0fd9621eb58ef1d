/*
 * Builds changed copies of a layout, compares and hashes them, and derives the drawing order and
 * the needed channels from the widget list. Drawing order is worked out as indexes into
 * document.widgets; the visible list filters those indexes, and the widget copies are made from
 * the filtered list, so both follow one sort. The channel functions walk the widgets in document
 * order instead, ignoring zIndex. Equality and hash must change together when a field is added.
 */
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"

#include <algorithm>
#include <numeric>

#include "core/features/overlay_layouts/domain/layout_hash.h"

namespace quorvane::overlay_layouts {

// Starts from a full copy, so a field without a value in Changes keeps its old one. Values are
// stored as given, with no clamping, and updatedAt stays as it was unless the caller passes a new
// one.
SessionVideoLayoutDocumentPtr SessionVideoLayoutDocument::copyWith(Changes c) const {
  auto next = std::make_shared<SessionVideoLayoutDocument>(*this);
  if (c.id) next->id = std::move(*c.id);
  if (c.name) next->name = std::move(*c.name);
  if (c.updatedAt) next->updatedAt = *c.updatedAt;
  if (c.widgets) next->widgets = std::move(*c.widgets);
  if (c.orientation) next->orientation = *c.orientation;
  if (c.mainCameraSourceId) next->mainCameraSourceId = std::move(*c.mainCameraSourceId);
  if (c.mainCameraMirrorImage) next->mainCameraMirrorImage = *c.mainCameraMirrorImage;
  if (c.mainCameraRotationQuarterTurns) next->mainCameraRotationQuarterTurns = *c.mainCameraRotationQuarterTurns;
  if (c.mainCameraZoomScale) next->mainCameraZoomScale = *c.mainCameraZoomScale;
  if (c.mainCameraPanX) next->mainCameraPanX = *c.mainCameraPanX;
  if (c.mainCameraPanY) next->mainCameraPanY = *c.mainCameraPanY;
  return next;
}

bool SessionVideoLayoutDocument::operator==(const SessionVideoLayoutDocument& o) const {
  // Rotations go through mainCameraQuarterTurns(), so 5 equals 1. The widget lists come last, so a
  // difference in a plain field settles the result before they are walked.
  return id == o.id && name == o.name && updatedAt == o.updatedAt && orientation == o.orientation &&
         mainCameraSourceId == o.mainCameraSourceId && mainCameraMirrorImage == o.mainCameraMirrorImage &&
         mainCameraQuarterTurns() == o.mainCameraQuarterTurns() && mainCameraZoomScale == o.mainCameraZoomScale &&
         mainCameraPanX == o.mainCameraPanX && mainCameraPanY == o.mainCameraPanY && widgets == o.widgets;
}

std::size_t hashValue(const SessionVideoLayoutDocument& d) {
  LayoutHash h;
  // The rotation is hashed after masking, as equality compares it; hashing the raw value could
  // give equal documents with turns -1 and 3 different hashes.
  h.add(d.id).add(d.name).add(d.updatedAt).add(d.orientation).add(d.mainCameraSourceId)
      .add(d.mainCameraMirrorImage).add(d.mainCameraQuarterTurns()).add(d.mainCameraZoomScale)
      .add(d.mainCameraPanX).add(d.mainCameraPanY).add(d.widgets.size());
  for (const auto& widget : d.widgets) h.add(hashValue(widget));
  return h.value();
}

std::vector<std::size_t> widgetIndexesInDrawOrder(const SessionVideoLayoutDocument& document) {
  const auto& widgets = document.widgets;
  std::vector<std::size_t> order(widgets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The index is the last key, so the order is total and does not depend on the sort's stability.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Cameras rank 0 and the rest 1, ahead of zIndex. For a panel at zIndex 2, a camera at 9 and a
    // panel at 0, in that document order, the result is 1, 2, 0: the camera lies under both panels
    // despite its high zIndex.
    const int cameraA = widgets[a].type == OverlayWidgetType::camera ? 0 : 1;
    const int cameraB = widgets[b].type == OverlayWidgetType::camera ? 0 : 1;
    if (cameraA != cameraB) return cameraA < cameraB;
    if (widgets[a].zIndex != widgets[b].zIndex) return widgets[a].zIndex < widgets[b].zIndex;
    return a < b;
  });
  return order;
}

std::vector<std::size_t> visibleWidgetIndexesInZOrder(const SessionVideoLayoutDocument& document) {
  auto order = widgetIndexesInDrawOrder(document);
  // Each element is an index into document.widgets, not a position in the order. Removing elements
  // keeps the rest in sequence, so no second sort is needed.
  std::erase_if(order, [&](std::size_t i) { return !document.widgets[i].visible; });
  return order;
}

std::vector<SessionVideoLayoutWidget> visibleWidgetsInZOrder(const SessionVideoLayoutDocument& document) {
  std::vector<SessionVideoLayoutWidget> result;
  // The widgets are copied, so a position in the result is a place in the drawing order and no
  // longer an index into document.widgets.
  for (std::size_t i : visibleWidgetIndexesInZOrder(document)) result.push_back(document.widgets[i]);
  return result;
}

std::vector<std::string> overlayChannelIdsOf(const std::vector<SessionVideoLayoutWidget>& widgets) {
  std::vector<std::string> ids;
  for (const auto& widget : widgets) {
    if (widget.type != OverlayWidgetType::metricValue || !widget.visible) continue;
    if (!widget.channelId || widget.channelId->empty()) continue;
    // A linear search rather than a set keeps the first-seen order: readouts on a, b, a give a, b.
    if (std::find(ids.begin(), ids.end(), *widget.channelId) == ids.end()) ids.push_back(*widget.channelId);
  }
  return ids;
}

std::vector<std::string> overlayChannelIds(const SessionVideoLayoutDocument& document) {
  return overlayChannelIdsOf(document.widgets);
}

std::vector<std::string> overlayShownChannelIds(const SessionVideoLayoutDocument& document) {
  auto ids = overlayChannelIdsOf(document.widgets);
  const bool revLights = std::any_of(document.widgets.begin(), document.widgets.end(), [](const auto& widget) {
    return widget.type == OverlayWidgetType::revLights && widget.visible;
  });
  const std::string revs(kRevLightsChannelId);
  // The revs are added only when no readout already brought them in, so the id occurs once and
  // keeps the readout's earlier place.
  if (revLights && std::find(ids.begin(), ids.end(), revs) == ids.end()) ids.push_back(revs);
  return ids;
}

}  // namespace quorvane::overlay_layouts
