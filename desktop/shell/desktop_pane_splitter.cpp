/*
 * Turns a left-button drag on a thin seam into a proposed pane size and draws the seam's one-pixel
 * line. A press fixes the starting size and pointer position, each move recomputes the whole
 * distance from that point, and the release reports a last time. The owner has to feed the size it
 * settles on back through setValue, since the next drag starts from it.
 */
#include "desktop/shell/desktop_pane_splitter.h"

#include <QMouseEvent>
#include <QPainter>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopPaneSplitter::DesktopPaneSplitter(DesktopPaneAxis axis, DesktopPaneEdge edge, bool showLine, QWidget* parent)
    : QWidget(parent), axis_(axis), edge_(edge), showLine_(showLine) {
  setCursor(axis == DesktopPaneAxis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
  setMouseTracking(true);
  const int thickness = static_cast<int>(layout::kSplitterThickness);
  if (axis == DesktopPaneAxis::horizontal) {
    setFixedWidth(thickness);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

QSize DesktopPaneSplitter::sizeHint() const {
  const int t = static_cast<int>(layout::kSplitterThickness);
  return axis_ == DesktopPaneAxis::horizontal ? QSize(t, 100) : QSize(100, t);
}

QColor DesktopPaneSplitter::lineColor() const {
  const auto& c = desktopTheme().colors();
  if (hovered_ || dragging_) return c.primary;
  if (showLine_) return c.outline;
  return Qt::transparent;
}

void DesktopPaneSplitter::paintEvent(QPaintEvent*) {
  const QColor color = lineColor();
  if (color.alpha() == 0) return;
  QPainter p(this);
  if (axis_ == DesktopPaneAxis::horizontal) {
    p.fillRect(QRect(width() / 2, 0, 1, height()), color);
  } else {
    p.fillRect(QRect(0, height() / 2, width(), 1), color);
  }
}

void DesktopPaneSplitter::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void DesktopPaneSplitter::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Global coordinates are used because the seam itself moves under the pointer while the pane
// resizes; positions local to the widget would shift with it.
double DesktopPaneSplitter::movementAlongAxis(const QPointF& globalPos) const {
  const QPointF d = globalPos - pressPos_;
  return axis_ == DesktopPaneAxis::horizontal ? d.x() : d.y();
}

double DesktopPaneSplitter::reported() const {
  return layout::paneSplitterValue(startSize_, accumulated_, edge_, axis_, layoutDirection() == Qt::RightToLeft);
}

void DesktopPaneSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // The start size stays fixed for the whole drag, although the owner may call setValue meanwhile.
  // From 240, a move of 10 reports 250 and a move of 20 reports 260; adding to the updated value
  // would give 270.
  startSize_ = value_;
  accumulated_ = 0;
  pressPos_ = event->globalPosition();
  update();
}

void DesktopPaneSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  accumulated_ = movementAlongAxis(event->globalPosition());
  if (onChanged_) onChanged_(reported());
}

void DesktopPaneSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  accumulated_ = movementAlongAxis(event->globalPosition());
  // Cleared before the callback, so isDragging() is already false when the owner gets the final
  // size.
  dragging_ = false;
  update();
  if (onChangeEnd_) onChangeEnd_(reported());
}

}  // namespace quorvane::desktop
