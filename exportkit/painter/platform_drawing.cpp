/*
 * Renders small overlay bitmaps by running the caller's drawing actions on a zero-filled
 * premultiplied image. The renderer sizes the bitmap in pixels, opens a painter scaled to points
 * and pushes it on a per-thread stack. An image drawn inside the actions finds its target at the
 * top of that stack, so a nested render goes back to the outer painter when the inner one ends.
 */
#include "exportkit/painter/platform_drawing.h"

#include <QColorSpace>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quorvane::exportkit {
namespace {

thread_local std::vector<QPainter*> tCurrentContexts;

// Clamps before the cast, because converting an out-of-range double to int is undefined. 2.5 gives
// 3, 0.4 gives 1, and NaN or infinity gives 1.
int roundedPixels(double points) {
  if (!std::isfinite(points)) return 1;
  const double rounded = std::round(points);  // halves away from zero
  if (rounded < 1) return 1;
  if (rounded > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

QImage transparentImage(QSize size) {
  QImage image = zeroedTransparentImage(size);
  if (!image.isNull()) image.setColorSpace(QColorSpace::SRgb);
  return image;
}

}  // namespace

QImage zeroedTransparentImage(QSize size) {
  if (size.isEmpty()) return {};
  const qsizetype bytesPerLine = qsizetype{size.width()} * 4;
  if (bytesPerLine > std::numeric_limits<int>::max()) return {};
  void* bits = std::calloc(static_cast<std::size_t>(size.height()), static_cast<std::size_t>(bytesPerLine));
  if (bits == nullptr) return {};
  // The image owns the calloc block from here; Qt runs the lambda when the last copy sharing the
  // pixels goes away.
  QImage image(static_cast<uchar*>(bits), size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
               [](void* memory) { std::free(memory); }, bits);
  // A null image never calls its clean-up.
  if (image.isNull()) std::free(bits);
  return image;
}

QPainter* currentGraphicsContext() { return tCurrentContexts.empty() ? nullptr : tCurrentContexts.back(); }

ScopedGraphicsContext::ScopedGraphicsContext(QPainter* painter) { tCurrentContexts.push_back(painter); }

// Pops whatever is on top, so contexts must close in reverse order and on the thread that opened
// them.
ScopedGraphicsContext::~ScopedGraphicsContext() { tCurrentContexts.pop_back(); }

void UIImage::draw(const QRectF& rect) const {
  QPainter* painter = currentGraphicsContext();
  if (!cgImage_ || cgImage_->isNull() || !painter) return;
  painter->save();
  painter->drawImage(rect, *cgImage_);
  painter->restore();
}

UIGraphicsImageRenderer::UIGraphicsImageRenderer(QSizeF size, UIGraphicsImageRendererFormat format)
    : size_(size), format_(format) {}

double UIGraphicsImageRenderer::effectiveScale() const {
  return format_.scale > 0 && std::isfinite(format_.scale) ? format_.scale : 1.0;
}

QSize UIGraphicsImageRenderer::pixelSize() const {
  const double scale = effectiveScale();
  return {roundedPixels(size_.width() * scale), roundedPixels(size_.height() * scale)};
}

UIImage UIGraphicsImageRenderer::image(const Actions& actions) const {
  QImage bitmap = transparentImage(pixelSize());
  if (bitmap.isNull()) return UIImage(transparentImage({1, 1}), size_);
  {
    // The painter lives in an inner scope because it must end before the bitmap is moved out
    // below.
    QPainter painter(&bitmap);
    if (!painter.isActive()) return UIImage(transparentImage({1, 1}), size_);
    const double scale = effectiveScale();
    painter.scale(scale, scale);
    const ScopedGraphicsContext current(&painter);
    UIGraphicsImageRendererContext context(painter);
    if (actions) actions(context);
  }
  return UIImage(std::move(bitmap), size_);
}

}  // namespace quorvane::exportkit
