#include "desktop/features/lap_analysis/rows/lap_row_canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace quorvane::desktop {

LapRowCanvas::LapRowCanvas(QWidget* parent) : QWidget(parent) {
  setLayoutDirection(Qt::LeftToRight);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LapRowCanvas::setCursorFraction(std::optional<double> fraction) {
  if (fraction && !std::isfinite(*fraction)) fraction.reset();
  if (fraction == cursor_) return;
  const auto before = drawnCursorX();
  cursor_ = fraction;
  const auto after = drawnCursorX();
  if (before) update(cursorColumns(*before));
  if (after) update(cursorColumns(*after));
}

void LapRowCanvas::setCursorColor(const QColor& color) {
  if (color == cursorColor_) return;
  cursorColor_ = color;
  if (const auto x = drawnCursorX()) update(cursorColumns(*x));
}

void LapRowCanvas::invalidateLayer() {
  layerValid_ = false;
  ++fullRepaintRequests_;
  update();
}

void LapRowCanvas::repaintAll() {
  ++fullRepaintRequests_;
  update();
}

std::optional<double> LapRowCanvas::drawnCursorX() const {
  if (!cursor_ || *cursor_ < 0 || *cursor_ > 1 || width() <= 0) return std::nullopt;
  return *cursor_ * width();
}

QRect LapRowCanvas::cursorColumns(double x) const {
  const int left = static_cast<int>(std::floor(x)) - 1;
  return QRect(left, 0, 3, height());
}

void LapRowCanvas::ensureLayer(qreal ratio) {
  const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  if (layerValid_ && layer_.size() == pixels && layer_.devicePixelRatio() == ratio) return;
  layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  layer_.setDevicePixelRatio(ratio);
  layer_.fill(Qt::transparent);
  {
    QPainter painter(&layer_);
    paintLayer(painter, QSizeF(width(), height()));
  }
  layerValid_ = true;
  ++layerPaints_;
}

void LapRowCanvas::paintEvent(QPaintEvent* event) {
  if (width() <= 0 || height() <= 0) return;
  ensureLayer(devicePixelRatioF());
  QPainter painter(this);
  const QRect dirty = event->rect();
  painter.save();
  painter.setClipRect(dirty);
  paintUnderLayer(painter, QSizeF(width(), height()));
  painter.restore();
  painter.drawImage(dirty, layer_, QRectF(dirty.topLeft() * layer_.devicePixelRatio(),
                                          QSizeF(dirty.size()) * layer_.devicePixelRatio()));
  if (const auto x = drawnCursorX()) {
    const auto [top, bottom] = cursorSpan(QSizeF(width(), height()));
    if (bottom > top) {
      painter.setPen(QPen(cursorColor_, 1));
      painter.drawLine(QPointF(*x, top), QPointF(*x, bottom));
    }
  }
}

void LapRowCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layerValid_ = false;
}

QImage LapRowCanvas::renderedImage() {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Without the window background, so that unpainted pixels stay transparent.
  render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace quorvane::desktop
