#pragma once

// The small drawing vocabulary the export's overlay patches are made with: a bitmap renderer that runs a
// drawing into a fresh transparent image (premultiplied ARGB32, sRGB) and the calling thread's current
// drawing context. Each thread has its own stack of current contexts, so threads render different bitmaps at
// the same time without sharing anything.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <optional>

namespace quorvane::exportkit {

// The calling thread's current drawing context: the innermost open ScopedGraphicsContext, or null.
QPainter* currentGraphicsContext();

// A transparent bitmap in the premultiplied ARGB format, whose memory is asked for zeroed (zero bits are
// transparent there) instead of being filled after it is made; a null image for an empty or too large size.
// Value patches are made at every frame.
QImage zeroedTransparentImage(QSize size);

// Makes a painter the calling thread's current context for its lifetime; the previous one comes back after.
class ScopedGraphicsContext {
 public:
  explicit ScopedGraphicsContext(QPainter* painter);
  ~ScopedGraphicsContext();
  ScopedGraphicsContext(const ScopedGraphicsContext&) = delete;
  ScopedGraphicsContext& operator=(const ScopedGraphicsContext&) = delete;
};

// An image and its size in points (the image's pixels divided by the scale it was drawn at).
class UIImage {
 public:
  UIImage() = default;
  explicit UIImage(QImage image) : cgImage_(std::move(image)), size_(cgImage_->size()) {}
  UIImage(QImage image, QSizeF size) : cgImage_(std::move(image)), size_(size) {}

  const std::optional<QImage>& cgImage() const { return cgImage_; }
  QSizeF size() const { return size_; }

  // Draws the image stretched over the rect in the current context; nothing without an image or a context.
  void draw(const QRectF& rect) const;

 private:
  std::optional<QImage> cgImage_;
  QSizeF size_;
};

struct UIGraphicsImageRendererFormat {
  enum class Range { unspecified, automatic, extended, standard };
  // Pixels per point; 0 or less draws at 1. Only the scale changes the bitmap: it always has alpha and sRGB.
  double scale = 1.0;
  bool opaque = false;
  Range preferredRange = Range::standard;
};

class UIGraphicsImageRendererContext {
 public:
  explicit UIGraphicsImageRendererContext(QPainter& painter) : painter_(painter) {}
  QPainter& cgContext() const { return painter_; }

 private:
  QPainter& painter_;
};

class UIGraphicsImageRenderer {
 public:
  using Actions = std::function<void(UIGraphicsImageRendererContext&)>;

  explicit UIGraphicsImageRenderer(QSizeF size, UIGraphicsImageRendererFormat format = {});

  // The bitmap's pixel size: each side × scale, rounded half away from zero, at least 1.
  QSize pixelSize() const;
  // Runs the actions with a painter over a fresh transparent bitmap (drawing in points, origin top left),
  // made the thread's current context for their duration. A bitmap that cannot be made gives a transparent
  // 1 × 1 image and the actions are not run.
  UIImage image(const Actions& actions) const;

  QSizeF size() const { return size_; }
  const UIGraphicsImageRendererFormat& format() const { return format_; }

 private:
  double effectiveScale() const;

  QSizeF size_;
  UIGraphicsImageRendererFormat format_;
};

}  // namespace quorvane::exportkit
