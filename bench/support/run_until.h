#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace quorvane::bench {

// Runs the main loop until `done` holds; false when it did not within a minute. The loop sleeps between events
// (processEvents with a time limit would spin, taking a core from the workers); a slow timer wakes it to look
// at the clock.
template <typename Pred>
bool runUntil(Pred done) {
  QElapsedTimer waited;
  waited.start();
  QTimer wake;
  wake.start(100);
  while (!done()) {
    if (waited.elapsed() > 60'000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace quorvane::bench
