#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quorvane::testing {

// Runs the main event loop until pred holds or the timeout passes; returns pred(). The default bound only
// catches a wait that never ends: a loaded machine running many tests at once can take seconds to get
// somewhere, and a test must not fail for it.
bool runLoopUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::minutes(1));

// Lets every event already posted to the main loop run.
void drainEvents();

namespace detail {
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done) {
  try {
    result->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

QCoro::Task<void> collectVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done);
}  // namespace detail

// Runs the main loop until the task finishes and returns its result (or
// rethrows its exception). A task still running after a minute fails the test.
template <typename T>
T await(QCoro::Task<T>&& task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto collector = detail::collect<T>(std::move(task), &result, &error, &done);
  if (!runLoopUntil([&] { return done; }, std::chrono::minutes(1))) throw std::runtime_error("task did not finish");
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

void await(QCoro::Task<void>&& task);

}  // namespace quorvane::testing
