/*
 * Suspends a window's painting for the life of an object and, separately, waits for its layouts to
 * settle. A hold switches updates off and gives them back on destruction or when its timer fires,
 * whichever comes first. The waiting coroutine counts layout events through an application-wide
 * filter, turn by turn; it neither takes nor ends a hold.
 */
#include "desktop/widgets/window_paint_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "core/platform/async/next_turn.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

WindowPaintHold::WindowPaintHold(QWidget* window, std::shared_ptr<Clock> clock, std::chrono::milliseconds limit) {
  // Returning before window_ is set leaves this hold with nothing to release, so it cannot end
  // another's.
  if (!window || !window->updatesEnabled()) return;
  window_ = window;
  window->setUpdatesEnabled(false);
  if (!clock) return;
  limit_ = clock->startTimer(limit, [this, limit] {
    if (!window_) return;
    AppLog::of("desktop.window")
        .warning("Window painting held past its limit: the window is shown as it stands.",
                 {{"window", window_->objectName().toStdString()}, {"limitMs", limit.count()}});
    // The timer that runs this stays until the hold goes.
    release();
  });
}

WindowPaintHold::~WindowPaintHold() {
  // The timer's callback captures this, so the timer goes first.
  limit_.reset();
  release();
}

// Emptying window_ makes a second call do nothing, as when the destructor follows the limit.
void WindowPaintHold::release() {
  // Painting again updates the whole window; a later hold of it is its own.
  if (auto* window = std::exchange(window_, nullptr).data()) window->setUpdatesEnabled(true);
}

namespace {

// Counts the events that change what a picture of the window lays out.
class LayoutActivity final : public QObject {
 public:
  explicit LayoutActivity(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
  ~LayoutActivity() override { QCoreApplication::instance()->removeEventFilter(this); }
  int take() { return std::exchange(events_, 0); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::LayoutRequest:
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ChildAdded:
      case QEvent::PolishRequest: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sees events of the whole application, so other windows' activity is left out
        // here.
        if (widget && window_ && (widget == window_ || window_->isAncestorOf(widget))) ++events_;
        break;
      }
      default: break;
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  int events_ = 0;
};

}  // namespace

QCoro::Task<void> laidOut(QPointer<QWidget> window, int maxTurns) {
  if (!window) co_return;
  LayoutActivity activity(window);
  int quiet = 0;
  for (int turn = 0; turn < maxTurns && quiet < 2; ++turn) {
    auto turning = nextTurn();
    co_await std::move(turning);
    // The window may have been destroyed during the wait.
    if (!window) co_return;
    // Any activity restarts the count: turns with 3, 0, 1, 0, 0 events end the wait after the
    // fifth.
    quiet = activity.take() == 0 ? quiet + 1 : 0;
  }
}

}  // namespace quorvane::desktop
