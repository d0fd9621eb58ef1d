#include "runner/window_frame.h"

#include <algorithm>

namespace quorvane::host {

QSize defaultFrameSize(std::optional<QSize> visibleArea, QSize currentSize) {
  const QSize area = visibleArea.value_or(currentSize);
  return {std::max(kMinimumFrameSize.width(), std::min(area.width(), kDefaultFrameLimit.width())),
          std::max(kMinimumFrameSize.height(), std::min(area.height(), kDefaultFrameLimit.height()))};
}

QRect enforceMinimumSize(QRect frame) {
  if (frame.width() >= kMinimumFrameSize.width() && frame.height() >= kMinimumFrameSize.height()) return frame;
  return {frame.topLeft(), QSize(std::max(frame.width(), kMinimumFrameSize.width()),
                                 std::max(frame.height(), kMinimumFrameSize.height()))};
}

QRect centredFrame(QSize size, QRect visibleArea) {
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(visibleArea.center());
  return frame;
}

}  // namespace quorvane::host
