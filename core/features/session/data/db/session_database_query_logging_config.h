#pragma once

#include <chrono>
#include <string_view>

namespace quorvane::session {

// Thresholds and rate limits of statement timing, shared by both sides of the worker boundary.
struct SessionDatabaseQueryLoggingConfig {
  std::chrono::microseconds slowSelectThreshold{150'000};
  std::chrono::microseconds slowStatementThreshold{300'000};
  std::chrono::microseconds slowBatchThreshold{300'000};
  int rateLimitBurst = 5;
  std::chrono::seconds rateLimitWindow{60};

  // The main-side threshold of a statement kind ("select", "batch", anything else).
  std::chrono::microseconds thresholdFor(std::string_view op) const {
    if (op == "select") return slowSelectThreshold;
    if (op == "batch") return slowBatchThreshold;
    return slowStatementThreshold;
  }
  // The worker reports executions of at least a tenth of the main-side threshold.
  std::chrono::microseconds isolateReportThresholdFor(std::string_view op) const { return thresholdFor(op) / 10; }
};

}  // namespace quorvane::session
