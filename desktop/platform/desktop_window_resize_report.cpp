/*
 * Turns the resize events of one watched window into one report per gesture, made at the gesture's
 * first change, so the reported size is that of the first step and not the final one. The event
 * filter passes each resize to metricsChanged(), which compares it with the size and time kept
 * from the previous change. attach() sets that baseline and has to run before anything can be
 * reported.
 */
#include "desktop/platform/desktop_window_resize_report.h"

#include <QEvent>
#include <QWidget>

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop {
namespace {

// Changes closer together than this are one drag.
constexpr std::int64_t kResizeGestureGapUs = 1'000'000;

}  // namespace

DesktopWindowResizeReport::DesktopWindowResizeReport(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

DesktopWindowResizeReport::~DesktopWindowResizeReport() { detach(); }

void DesktopWindowResizeReport::attach(QWidget& window) {
  // Takes the filter off the window followed before; without this, the old window would go on
  // calling eventFilter() for its events.
  detach();
  window_ = &window;
  lastSize_ = logicalSize();
  lastChangeUs_.reset();
  window.installEventFilter(this);
}

void DesktopWindowResizeReport::detach() {
  if (window_) window_->removeEventFilter(this);
  window_ = nullptr;
}

bool DesktopWindowResizeReport::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) metricsChanged();
  return QObject::eventFilter(watched, event);
}

std::optional<QSize> DesktopWindowResizeReport::logicalSize() const {
  if (!window_) return std::nullopt;
  return window_->size();
}

void DesktopWindowResizeReport::metricsChanged() {
  const auto size = logicalSize();
  if (!size || size == lastSize_) return;
  const std::int64_t now = clock_ ? clock_->nowMicros() : Clock::current().nowMicros();
  const auto previousChangeUs = lastChangeUs_;
  const auto previousSize = lastSize_;
  lastSize_ = size;
  lastChangeUs_ = now;
  // Size and time are stored before this return, so the gap is measured from the latest change and
  // not from the report. Changes at 0 s, 0.9 s and 1.8 s are one gesture, reported at 0 s; one
  // exactly 1 s after its predecessor starts a new gesture.
  if (previousChangeUs && now - *previousChangeUs < kResizeGestureGapUs) return;

  LogFields fields{{"width", size->width()}, {"height", size->height()}};
  if (previousSize) {
    fields.set("previousWidth", previousSize->width());
    fields.set("previousHeight", previousSize->height());
  }
  auto logging = AppObservability::logEvent("window_resize_started", fields);
  AppLog::of("desktop_window").debug("Window resize started", std::move(fields));
}

}  // namespace quorvane::desktop
