/*
 * Adapts a chase map layer to the overlay preview's layer interface. The constructor copies the
 * fixed part of the spec and obtains the layer; paint then folds changed view values into the same
 * spec_, which doubles as the record of what the layer last received. Time takes a separate path,
 * from the shared overlay frame holder straight to the layer. Repaint requests run the other way,
 * from the layer's signal to requestRepaint, and painting_ holds them back during a paint.
 */
#include "desktop/features/chase_map/chase_map_preview_layer.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScopeGuard>

namespace quorvane::desktop {
namespace {

// Compares only the length and the two end samples, so its cost does not grow with the route;
// lists that differ only in between count as equal. A null list does not match even empty rows.
bool sameSamples(const samples::GpsSampleListPtr& list, const std::vector<samples::SessionGpsSample>& rows) {
  if (!list || list->size() != rows.size()) return false;
  if (rows.empty()) return true;
  const auto& first = (*list)[0];
  const auto& last = (*list)[list->size() - 1];
  return first.elapsedMs() == rows.front().elapsedMs() && last.elapsedMs() == rows.back().elapsedMs() &&
         first.latitude() == rows.front().latitude() && last.latitude() == rows.back().latitude() &&
         first.longitude() == rows.front().longitude() && last.longitude() == rows.back().longitude();
}

}  // namespace

ChaseMapPreviewLayer::ChaseMapPreviewLayer(const DesktopChaseMap& chaseMap, const video_overlay::ChaseMapLayerSpec& spec)
    : frame_(spec.frame) {
  spec_.sessionRoute = spec.positionedRows;
  spec_.speedUnit = spec.speedUnit;
  spec_.vehicleType = spec.vehicleType;
  spec_.labelCaption = QString::fromStdString(spec.minSpeedLabel);
  spec_.direction = QGuiApplication::layoutDirection();
  layer_ = chaseMap.layerFor(spec_);
  // The layer is also the receiver, so the connection ends with it and the captured this is not
  // used after layer_ is gone.
  QObject::connect(layer_.get(), &DesktopChaseMapLayer::repaintNeeded, layer_.get(), [this] {
    // What changes while painting is drawn by that same paint.
    if (!painting_ && requestRepaint) requestRepaint();
  });
}

ChaseMapPreviewLayer::~ChaseMapPreviewLayer() = default;

void ChaseMapPreviewLayer::paint(QPainter& painter, const video_overlay::ChaseMapLayerView& view) {
  painting_ = true;
  const auto painted = qScopeGuard([this] { painting_ = false; });
  // The windowed route stands in only while the session route is too short to follow.
  const bool shortRoute = !spec_.sessionRoute || spec_.sessionRoute->size() < 2;
  bool respec = view.markers != spec_.cornerMarkers || view.cornerLabelScale != spec_.labelScale ||
                view.positionMs != spec_.positionMs;
  if (shortRoute && !sameSamples(spec_.windowedRoute, view.routeSamples)) {
    spec_.windowedRoute = samples::StoredSampleList<samples::SessionGpsSample>::of(view.routeSamples);
    respec = true;
  }
  if (respec) {
    spec_.cornerMarkers = view.markers;
    spec_.labelScale = view.cornerLabelScale;
    spec_.positionMs = view.positionMs;
    layer_->setSpec(spec_);
  }
  const auto frame = frame_ ? frame_->frame() : nullptr;
  layer_->setTelemetryMs(frame ? std::optional<std::int64_t>(frame->telemetryMs) : std::nullopt);
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  painter.save();
  painter.translate(view.rect.topLeft());
  layer_->paint(painter, view.rect.size(), ratio);
  painter.restore();
}

// The lambda shares ownership, so the chase map lives at least as long as the builder.
video_overlay::ChaseMapLayerBuilder chaseMapPreviewLayerBuilder(std::shared_ptr<DesktopChaseMap> chaseMap) {
  if (!chaseMap) return {};
  return [chaseMap](const video_overlay::ChaseMapLayerSpec& spec) -> std::unique_ptr<video_overlay::ChaseMapLayer> {
    return std::make_unique<ChaseMapPreviewLayer>(*chaseMap, spec);
  };
}

}  // namespace quorvane::desktop
