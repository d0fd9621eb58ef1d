#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/platform/async/settled.h"

namespace quorvane {

using TraceAttributes = std::vector<std::pair<std::string, std::string>>;
using TraceMetrics = std::vector<std::pair<std::string, std::int64_t>>;

// One running performance trace.
class PerformanceTrace {
 public:
  virtual ~PerformanceTrace() = default;
  virtual QCoro::Task<void> stop() = 0;
};

// Starts performance traces in the error-reporting client; null when it
// cannot trace this one.
class PerformanceTraceRecorder {
 public:
  virtual ~PerformanceTraceRecorder() = default;
  virtual QCoro::Task<std::unique_ptr<PerformanceTrace>> start(std::string name, TraceAttributes attributes,
                                                               TraceMetrics metrics) = 0;
};

// Wraps named operations in performance traces once start-up installed a
// recorder; without one (and always on worker threads) the body simply runs.
class PerformanceMonitor {
 public:
  static std::shared_ptr<PerformanceTraceRecorder> recorder();
  static void setRecorder(std::shared_ptr<PerformanceTraceRecorder> recorder);

  // Runs body inside a trace named name and returns its result; a failure of
  // body reaches the caller unchanged after the trace stopped.
  template <typename Body>
  static auto trace(std::string name, Body body, TraceAttributes attributes = {}, TraceMetrics metrics = {})
      -> decltype(body()) {
    using Task = decltype(body());
    auto active = recorder();
    if (!active) {
      Task task = body();
      co_return co_await std::move(task);
    }
    std::unique_ptr<PerformanceTrace> running =
        co_await startQuietly(active, std::move(name), std::move(attributes), std::move(metrics));
    auto outcome = co_await settleAction(std::move(body));
    co_await stopQuietly(std::move(running));
    if constexpr (std::is_void_v<typename Task::value_type>) {
      std::move(outcome).get();
    } else {
      co_return std::move(outcome).get();
    }
  }

  // [A-Za-z0-9_] only, no runs of "_", none at the ends, at most 100
  // characters; "unnamed_trace" when nothing is left.
  static std::string traceName(std::string_view text);
  // At most five attributes with clean keys (≤ 40) and values (≤ 100); the
  // first entry for a key wins.
  static TraceAttributes sanitizeTraceAttributes(const TraceAttributes& attributes);
  // Clean keys; a later entry for the same clean key replaces the earlier.
  static TraceMetrics sanitizeTraceMetrics(const TraceMetrics& metrics);

 private:
  static QCoro::Task<std::unique_ptr<PerformanceTrace>> startQuietly(std::shared_ptr<PerformanceTraceRecorder> recorder,
                                                                     std::string name, TraceAttributes attributes,
                                                                     TraceMetrics metrics);
  static QCoro::Task<void> stopQuietly(std::unique_ptr<PerformanceTrace> trace);
};

}  // namespace quorvane
