/*
 * Lets a test wait on the main thread without blocking it, by turning the event loop in short
 * rounds. A task's end reaches the waiting caller through a flag and an exception pointer that the
 * collecting coroutine fills in.
 */
#include "tests/support/main_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace quorvane::testing {

bool runLoopUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!pred()) {
    // The last round of events may have met the condition, so it is asked once more.
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    QThread::msleep(1);
  }
  return true;
}

namespace detail {
QCoro::Task<void> collectVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}
}  // namespace detail

void await(QCoro::Task<void>&& task) {
  std::exception_ptr error;
  bool done = false;
  auto collector = detail::collectVoid(std::move(task), &error, &done);
  if (!runLoopUntil([&] { return done; }, std::chrono::minutes(1))) throw std::runtime_error("task did not finish");
  if (error) std::rethrow_exception(error);
}

void drainEvents() {
  // Handling an event can post another, hence several rounds.
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

}  // namespace quorvane::testing
