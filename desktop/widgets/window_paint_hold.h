#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "core/platform/time/clock.h"

namespace quorvane::desktop {

// Holds a window's painting while a page comes into it: the screen keeps the window's last picture until the
// hold goes, and the window then paints whole. Qt paints on the window's next update request, which may come
// before the layouts it posted and the views a resize rebuilds; a page shown under a hold is seen only once they
// are done. A window already held is left to the hold that has it. A driver's window never stays frozen: held
// for `limit` on `clock` (far past what a page takes to come whole, a drive that never answers), the window
// paints again as it stands, and the log says so.
class WindowPaintHold {
 public:
  static constexpr std::chrono::milliseconds kLimit{10'000};
  explicit WindowPaintHold(QWidget* window, std::shared_ptr<Clock> clock = Clock::currentShared(),
                           std::chrono::milliseconds limit = kLimit);
  ~WindowPaintHold();
  WindowPaintHold(const WindowPaintHold&) = delete;
  WindowPaintHold& operator=(const WindowPaintHold&) = delete;

 private:
  void release();

  QPointer<QWidget> window_;
  std::unique_ptr<ClockTimer> limit_;
};

// Ends once two turns of the event loop in a row have passed in which no view of `window` was laid out, resized,
// moved, shown, hidden or given a child: what a picture would paint now is laid out. Gives up after `maxTurns`
// turns (a view that keeps moving), or at once without the window.
QCoro::Task<void> laidOut(QPointer<QWidget> window, int maxTurns = 200);

}  // namespace quorvane::desktop
