#pragma once

// The small line icons of the sync controls, painted in the theme's colours at any size.

#include <QColor>
#include <QIcon>

namespace quorvane::desktop {

enum class SyncControlIcon {
  pencil, zoomIn, zoomOut, info, checkCircle, checkCircleFilled, crossedCircle, clock, minusCircle, emptyCircle,
  play, pause, chevronLeft, chevronRight, sparkle, videoCamera, equaliser, warning, volumeOff, errorCircle,
};

QIcon syncControlIcon(SyncControlIcon icon, const QColor& color, int size);

}  // namespace quorvane::desktop
