/*
 * Lets plain blocking code wait for a coroutine. A small wrapper coroutine awaits the task and
 * records its outcome in the caller's locals, while the caller keeps processing events until the
 * wrapper reports that it finished.
 */
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <utility>

namespace quorvane::bench {

// Runs the main loop until the task is done and gives its result; a task that fails throws its error here.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  // The pointers are passed as parameters because a coroutine keeps those in its own frame,
  // whereas captures would live in the lambda object.
  auto collect = [](QCoro::Task<T> t, std::optional<T>* out, std::exception_ptr* failed,
                    bool* finished) -> QCoro::Task<void> {
    try {
      out->emplace(co_await std::move(t));
    } catch (...) {
      *failed = std::current_exception();
    }
    *finished = true;
  };
  auto running = collect(std::move(task), &result, &error, &done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // A failure also sets `done`, so the loop ends; past this line `result` holds a value.
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void runToEnd(QCoro::Task<void> task) {
  std::exception_ptr error;
  bool done = false;
  auto collect = [](QCoro::Task<void> t, std::exception_ptr* failed, bool* finished) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      *failed = std::current_exception();
    }
    *finished = true;
  };
  auto running = collect(std::move(task), &error, &done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (error) std::rethrow_exception(error);
}

}  // namespace quorvane::bench
