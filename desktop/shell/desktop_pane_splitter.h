#pragma once

#include <QWidget>
#include <functional>

#include "desktop/shell/desktop_shell_layout_rules.h"

namespace quorvane::desktop {

// The draggable seam between two panes. It does not own the size it changes:
// it reports the dragged size on every move and once more at the end, and the
// owner clamps, shows and stores it.
class DesktopPaneSplitter : public QWidget {
  Q_OBJECT

 public:
  DesktopPaneSplitter(DesktopPaneAxis axis, DesktopPaneEdge edge, bool showLine, QWidget* parent = nullptr);

  void setValue(double value) { value_ = value; }
  double value() const { return value_; }
  void setOnChanged(std::function<void(double)> f) { onChanged_ = std::move(f); }
  void setOnChangeEnd(std::function<void(double)> f) { onChangeEnd_ = std::move(f); }

  bool isHovered() const { return hovered_; }
  bool isDragging() const { return dragging_; }
  // The colour of the seam line now (transparent when hidden).
  QColor lineColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double movementAlongAxis(const QPointF& globalPos) const;
  double reported() const;

  DesktopPaneAxis axis_;
  DesktopPaneEdge edge_;
  bool showLine_;
  double value_ = 0;
  std::function<void(double)> onChanged_;
  std::function<void(double)> onChangeEnd_;
  bool hovered_ = false;
  bool dragging_ = false;
  double startSize_ = 0;
  double accumulated_ = 0;
  QPointF pressPos_;
};

}  // namespace quorvane::desktop
