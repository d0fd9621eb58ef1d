#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace quorvane::desktop {

// Holds a window's painting while a page comes into it: the screen keeps the window's last picture until the
// hold goes, and the window then paints whole. Qt paints on the window's next update request, which may come
// before the layouts it posted and the views a resize rebuilds; a page shown under a hold is seen only once they
// are done. A window already held is left to the hold that has it.
class WindowPaintHold {
 public:
  explicit WindowPaintHold(QWidget* window);
  ~WindowPaintHold();
  WindowPaintHold(const WindowPaintHold&) = delete;
  WindowPaintHold& operator=(const WindowPaintHold&) = delete;

 private:
  QPointer<QWidget> window_;
};

// Ends once two turns of the event loop in a row have passed in which no view of `window` was laid out, resized,
// moved, shown, hidden or given a child: what a picture would paint now is laid out. Gives up after `maxTurns`
// turns (a view that keeps moving), or at once without the window.
QCoro::Task<void> laidOut(QPointer<QWidget> window, int maxTurns = 200);

}  // namespace quorvane::desktop
