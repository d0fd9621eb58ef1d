#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <optional>
#include <utility>

namespace quorvane::bench {

// Runs the main loop until the task is done and gives its result.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  std::optional<T> result;
  auto collect = [](QCoro::Task<T> t, std::optional<T>* out) -> QCoro::Task<void> {
    out->emplace(co_await std::move(t));
  };
  auto running = collect(std::move(task), &result);
  while (!result) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return std::move(*result);
}

inline void runToEnd(QCoro::Task<void> task) {
  bool done = false;
  auto collect = [](QCoro::Task<void> t, bool* out) -> QCoro::Task<void> {
    co_await std::move(t);
    *out = true;
  };
  auto running = collect(std::move(task), &done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace quorvane::bench
