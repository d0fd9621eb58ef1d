#include "desktop/features/video/desktop_stage_footage.h"

#include <QPointer>

#include "desktop/widgets/frame_deferred_publisher.h"

namespace quorvane::desktop {

namespace {

bool footageSizeUsable(const std::optional<QSize>& size) { return size && size->width() > 0 && size->height() > 0; }

QSizeF footageTurned(const QSize& size, int quarterTurns) {
  return quarterTurns % 2 != 0 ? QSizeF(size.height(), size.width()) : QSizeF(size);
}

}  // namespace

double desktopFootageAspectRatio(const std::optional<QSize>& nativeSize, int quarterTurns, double fallbackAspectRatio) {
  if (!footageSizeUsable(nativeSize)) return fallbackAspectRatio;
  const auto source = footageTurned(*nativeSize, quarterTurns);
  return source.width() / source.height();
}

QSizeF desktopStageFootageSize(const std::optional<QSize>& nativeSize, int quarterTurns, const QSizeF& area) {
  if (!footageSizeUsable(nativeSize)) return area;
  return footageTurned(*nativeSize, quarterTurns).scaled(area, Qt::KeepAspectRatio);
}

DesktopFootageFrameState::DesktopFootageFrameState(double fallbackAspectRatio, OnShape onShape, QObject* parent)
    : QObject(parent), fallbackAspectRatio_(fallbackAspectRatio), onShape_(std::move(onShape)) {}

bool DesktopFootageFrameState::measure(const std::optional<QSize>& nativeSize) {
  if (!footageSizeUsable(nativeSize)) return false;  // a player that loses its size does not reset the frame
  if (size_ == nativeSize) return false;
  size_ = nativeSize;
  return true;
}

double DesktopFootageFrameState::aspectRatio() const {
  return desktopFootageAspectRatio(size_, quarterTurns_, fallbackAspectRatio_);
}

void DesktopFootageFrameState::report() {
  if (!onShape_) return;
  const std::pair<double, bool> shape{aspectRatio(), size_.has_value()};
  if (reported_ == shape) return;
  reported_ = shape;
  runAfterFrame(this, [self = QPointer<DesktopFootageFrameState>(this), shape] {
    if (!self || self->reported_ != shape) return;
    self->onShape_(shape.first, shape.second);
  });
}

}  // namespace quorvane::desktop
