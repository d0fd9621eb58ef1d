/*
 * Swaps the process's trace recorder for one that files a shared record for each start and hands
 * back a trace pointing at the same record. A stop that comes later therefore shows through all(),
 * and a trace that outlives clear() still has a valid record to write to. Destruction leaves the
 * process with no recorder instead of putting an earlier one back, so two of these must not
 * overlap.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/observability/performance_monitor.h"

namespace quorvane::testing {

// Installs a performance trace recorder for as long as the object lives and keeps every trace started,
// with its attributes and metrics, and whether it was stopped.
class RecordingTraces {
 public:
  struct Started {
    std::string name;
    TraceAttributes attributes;
    TraceMetrics metrics;
    bool stopped = false;

    std::optional<std::string> attribute(const std::string& key) const {
      for (const auto& [k, v] : attributes) {
        if (k == key) return v;
      }
      return std::nullopt;
    }
    // Empty when the key is absent, which keeps a missing metric apart from one recorded as 0.
    std::optional<std::int64_t> metric(const std::string& key) const {
      for (const auto& [k, v] : metrics) {
        if (k == key) return v;
      }
      return std::nullopt;
    }
  };

  RecordingTraces() { PerformanceMonitor::setRecorder(recorder_); }
  ~RecordingTraces() { PerformanceMonitor::setRecorder(nullptr); }
  RecordingTraces(const RecordingTraces&) = delete;
  RecordingTraces& operator=(const RecordingTraces&) = delete;

  const std::vector<std::shared_ptr<Started>>& all() const { return recorder_->started; }
  // Returns copies: a trace stopped after this call still reads as running in the result, so ask
  // again after the stop.
  std::vector<Started> named(const std::string& name) const {
    std::vector<Started> found;
    for (const auto& trace : recorder_->started) {
      if (trace->name == name) found.push_back(*trace);
    }
    return found;
  }
  void clear() { recorder_->started.clear(); }

 private:
  struct Trace final : PerformanceTrace {
    explicit Trace(std::shared_ptr<Started> of) : of_(std::move(of)) {}
    // A QCoro task runs at once up to its first suspension, so the flag is set when the call
    // returns, awaited or not.
    QCoro::Task<void> stop() override {
      of_->stopped = true;
      co_return;
    }
    std::shared_ptr<Started> of_;
  };
  struct Recorder final : PerformanceTraceRecorder {
    std::vector<std::shared_ptr<Started>> started;
    QCoro::Task<std::unique_ptr<PerformanceTrace>> start(std::string name, TraceAttributes attributes,
                                                         TraceMetrics metrics) override {
      auto trace = std::make_shared<Started>(Started{std::move(name), std::move(attributes), std::move(metrics)});
      started.push_back(trace);
      co_return std::make_unique<Trace>(trace);
    }
  };
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

}  // namespace quorvane::testing
