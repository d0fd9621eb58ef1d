/*
 * Supplies the default layout of an orientation and tells whether a document still equals the
 * default. A lookup prefers an installed document, then the built-in one, then a re-oriented copy
 * made on first request. Installing normalises the document and, for landscape, also replaces the
 * widget list that isDefaultEquivalent compares against.
 */
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"

#include <map>
#include <memory>

namespace quorvane::overlay_layouts {

namespace {

SessionVideoLayoutWidget boundsWidget(OverlayWidgetType type, double x, double y, double width, double height,
                                      std::int64_t zIndex) {
  SessionVideoLayoutWidget widget;
  widget.type = type;
  widget.placement = OverlayBoundsPlacement{x, y, width, height};
  widget.zIndex = zIndex;
  return widget;
}

SessionVideoLayoutDocumentPtr makeBuiltInDefault() {
  using T = OverlayWidgetType;
  auto document = std::make_shared<SessionVideoLayoutDocument>();
  document->id = "default";
  document->name = "Default";
  auto lapLog = boundsWidget(T::lapTimeLog, 0.0, 0.02, 0.28, 0.28, 3);
  lapLog.lapTimeLogConfig = {.visibleLapCount = 3, .showTitle = false};
  // The order is part of the value: isDefaultEquivalent compares widget lists element by element,
  // so swapping two entries here changes which documents match while the built-in list is the
  // resolved one.
  document->widgets = {
      boundsWidget(T::routeMap, 0.84, 0.1, 0.15, 0.28, 0),
      boundsWidget(T::speedGauge, 0.0, 0.7, 0.18, 0.3, 0),
      boundsWidget(T::gForceGauge, 0.18, 0.76, 0.12, 0.22, 0),
      boundsWidget(T::inputTelemetry, 0.38, 0.84, 0.34, 0.16, 1),
      boundsWidget(T::heartRateGraph, 0.76, 0.8, 0.24, 0.2, 2),
      lapLog,
      defaultWatermarkWidget(),
      boundsWidget(T::revLights, 0.3, 0.03, 0.4, 0.05, 5),
  };
  return document;
}

// Re-oriented copies are kept apart from installed documents, so a cached copy never passes for an
// installed default.
struct DefaultLayoutTables {
  std::map<VideoOverlayLayoutOrientation, SessionVideoLayoutDocumentPtr> installed;
  std::map<VideoOverlayLayoutOrientation, SessionVideoLayoutDocumentPtr> reoriented;
  std::vector<SessionVideoLayoutWidget> resolvedWidgets = builtInDefaultVideoOverlayLayout()->widgets;
};

DefaultLayoutTables& tables() {
  static DefaultLayoutTables state;
  return state;
}

}  // namespace

SessionVideoLayoutWidget defaultWatermarkWidget() {
  auto widget = boundsWidget(OverlayWidgetType::watermark, 0.86, 0.03, 0.14, 0.06, 4);
  widget.background = {.visible = true, .opacity = 0.58, .cornerRadius = 0.16};
  return widget;
}

const SessionVideoLayoutDocumentPtr& builtInDefaultVideoOverlayLayout() {
  static const SessionVideoLayoutDocumentPtr document = makeBuiltInDefault();
  return document;
}

SessionVideoLayoutDocumentPtr defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation orientation) {
  auto& state = tables();
  if (auto it = state.installed.find(orientation); it != state.installed.end()) return it->second;
  const auto& builtIn = builtInDefaultVideoOverlayLayout();
  if (builtIn->orientation == orientation) return builtIn;
  // The first request inserts a null entry, which the next line fills. The entry needs no refresh,
  // since the built-in document stays the same for the life of the process.
  auto& cached = state.reoriented[orientation];
  if (!cached) cached = builtIn->copyWith({.orientation = orientation});
  return cached;
}

void applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation orientation,
                                               SessionVideoLayoutDocumentPtr document) {
  // A null document leaves the earlier default in place.
  if (!document) return;
  // Copies are made only where a value differs, so a document that already fits is installed as
  // the same shared object.
  if (document->id != "default") document = document->copyWith({.id = "default"});
  if (document->orientation != orientation) document = document->copyWith({.orientation = orientation});
  tables().installed[orientation] = document;
  // Only landscape feeds the resolved list, so portrait documents are compared with the landscape
  // widgets too.
  if (orientation == VideoOverlayLayoutOrientation::landscape) applyResolvedDefaultOverlayWidgets(document->widgets);
}

void applyResolvedDefaultVideoOverlayLayout(SessionVideoLayoutDocumentPtr document) {
  applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape, std::move(document));
}

// Changes the comparison list alone; the documents returned by defaultVideoOverlayLayoutFor stay
// as they are.
void applyResolvedDefaultOverlayWidgets(std::vector<SessionVideoLayoutWidget> widgets) {
  tables().resolvedWidgets = std::move(widgets);
}

bool isDefaultEquivalent(const SessionVideoLayoutDocument& document) {
  // The comparisons are exact: a zoom of 1.001 already makes the document differ from the default.
  if (document.mainCameraSourceId != SessionVideoLayoutDocument::kDefaultMainCameraSourceId ||
      document.mainCameraMirrorImage || document.mainCameraQuarterTurns() != 0 ||
      document.mainCameraZoomScale != 1.0 || document.mainCameraPanX != 0.0 || document.mainCameraPanY != 0.0) {
    return false;
  }
  if (!document.undecodedWidgets.empty()) return false;
  return document.widgets == tables().resolvedWidgets;
}

// The new tables take their widget list from the built-in document again, which itself is not
// rebuilt.
void resetDefaultVideoOverlayLayoutsForTesting() { tables() = DefaultLayoutTables{}; }

}  // namespace quorvane::overlay_layouts
