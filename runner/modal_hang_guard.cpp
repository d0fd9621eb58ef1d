/*
 * An application-wide event filter turns window blocked and unblocked events into one paused flag,
 * set at once and cleared through a zero timer.
 */
#include "runner/modal_hang_guard.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace quorvane::host {
namespace {

bool gPaused = false;
bool gInstalled = false;
ModalAlertHangGuard::Reporter gReporter;

void setPaused(bool paused) {
  // One modal window can block several others, each with its own event; repeats stop here.
  if (gPaused == paused) return;
  gPaused = paused;
  if (gReporter) gReporter(paused);
}

class ModalWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) {
      setPaused(true);
    } else if (event->type() == QEvent::WindowUnblocked) {
      // Resume only once the loop idles again without a modal window.
      QTimer::singleShot(0, this, [] {
        // When an inner dialog closes over an outer one, the outer is still active and the pause
        // stays.
        if (QApplication::activeModalWidget() == nullptr) setPaused(false);
      });
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void ModalAlertHangGuard::install(Reporter reporter) {
  // Without an application object gInstalled stays false, so a later call can still install.
  if (gInstalled || qApp == nullptr) return;
  gInstalled = true;
  gReporter = std::move(reporter);
  qApp->installEventFilter(new ModalWatcher(qApp));
}

bool ModalAlertHangGuard::paused() { return gPaused; }

}  // namespace quorvane::host
