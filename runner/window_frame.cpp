/*
 * Pure geometry for the window's frame, with no state. Sizes are capped first and raised to the
 * minimum last, so the minimum wins where the two conflict.
 */
#include "runner/window_frame.h"

#include <QRegion>
#include <algorithm>
#include <cstdint>

namespace quorvane::host {

QSize defaultFrameSize(std::optional<QSize> visibleArea, QSize currentSize) {
  const QSize area = visibleArea.value_or(currentSize);
  // An area of 1920 × 1040 gives 1440 × 900; one of 800 × 500 gives 900 × 600, larger than the
  // area itself.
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
  // Moves without resizing, so a frame larger than the area spills over on opposite sides.
  frame.moveCenter(visibleArea.center());
  return frame;
}

QRect frameOnScreens(QRect frame, const std::vector<QRect>& screens, QRect primaryArea) {
  if (screens.empty() || !primaryArea.isValid() || !frame.isValid()) return frame;
  // Screens may overlap (mirrored monitors): what they show together counts once.
  QRegion shown;
  for (const QRect& screen : screens) shown += frame.intersected(screen);
  std::int64_t shownArea = 0;
  // The region's rectangles do not overlap, so their areas add up; 64 bits keep the products from
  // overflowing.
  for (const QRect& part : shown) shownArea += std::int64_t{part.width()} * part.height();
  // Doubling avoids a rounded half: a 1000 × 800 frame stays with 500 of its columns shown and
  // moves with 499.
  if (2 * shownArea >= std::int64_t{frame.width()} * frame.height()) return frame;
  const QSize size(std::max(kMinimumFrameSize.width(), std::min(frame.width(), primaryArea.width())),
                   std::max(kMinimumFrameSize.height(), std::min(frame.height(), primaryArea.height())));
  // A frame held larger than the area by the minimum keeps its top left corner, and so its title, in view.
  return {QPoint(primaryArea.left() + std::max(0, (primaryArea.width() - size.width()) / 2),
                 primaryArea.top() + std::max(0, (primaryArea.height() - size.height()) / 2)),
          size};
}

}  // namespace quorvane::host
