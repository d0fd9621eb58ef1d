#pragma once

// Where footage sits on screen: the footage frame takes the aspect ratio of the footage as it is seen (after
// quarter turns), or a fallback until the player knows its size, and tells its owner each new shape once,
// after the frame that shows it. The stage footage fits the turned footage into that area ("contain").

#include <QObject>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <optional>
#include <utility>

namespace quorvane::desktop {

// Width over height of footage of `nativeSize` turned by `quarterTurns`; the fallback without a usable size.
double desktopFootageAspectRatio(const std::optional<QSize>& nativeSize, int quarterTurns, double fallbackAspectRatio);

// The largest size of the turned footage's shape inside `area`; the whole area without a usable native size.
QSizeF desktopStageFootageSize(const std::optional<QSize>& nativeSize, int quarterTurns, const QSizeF& area);

// The frame's memory of the last usable native size and of the last shape reported: a size of zero keeps the
// previous size, and a shape is handed to `onShape` once, after the current frame, and only the last of
// several shapes within one frame.
class DesktopFootageFrameState : public QObject {
  Q_OBJECT

 public:
  using OnShape = std::function<void(double aspectRatio, bool measured)>;

  DesktopFootageFrameState(double fallbackAspectRatio, OnShape onShape, QObject* parent = nullptr);

  // A new native size from the player; false when the frame keeps its shape.
  bool measure(const std::optional<QSize>& nativeSize);
  void setQuarterTurns(int quarterTurns) { quarterTurns_ = quarterTurns; }
  void setFallbackAspectRatio(double ratio) { fallbackAspectRatio_ = ratio; }
  const std::optional<QSize>& size() const { return size_; }
  double aspectRatio() const;
  // Called when the frame is laid out with its current shape.
  void report();

 private:
  double fallbackAspectRatio_;
  OnShape onShape_;
  int quarterTurns_ = 0;
  std::optional<QSize> size_;
  std::optional<std::pair<double, bool>> reported_;
};

}  // namespace quorvane::desktop
