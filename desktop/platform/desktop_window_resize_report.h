#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace quorvane {
class Clock;
}

namespace quorvane::desktop {

// Records when the user starts resizing the main window, once per gesture:
// the event "window_resize_started" and the debug record "Window resize
// started" with the new size and the size before. A change less than 1 s after
// the previous one belongs to the same gesture. Qt gives sizes in logical
// pixels, so a move to a screen of another pixel ratio keeps the size and
// reports nothing.
class DesktopWindowResizeReport : public QObject {
  Q_OBJECT

 public:
  // Null clock: the process's installed clock.
  explicit DesktopWindowResizeReport(std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
  ~DesktopWindowResizeReport() override;

  // Remembers the window's current size as the baseline and follows its
  // resizes; attaching again moves it.
  void attach(QWidget& window);
  void detach();

  // Called whenever the window's metrics may have changed.
  void metricsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<QSize> logicalSize() const;

  std::shared_ptr<Clock> clock_;
  QPointer<QWidget> window_;
  std::optional<QSize> lastSize_;
  std::optional<std::int64_t> lastChangeUs_;
};

}  // namespace quorvane::desktop
