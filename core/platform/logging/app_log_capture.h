#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/platform/logging/diagnostic_log_level.h"
#include "core/platform/logging/log_facility.h"
#include "core/platform/logging/log_value.h"

namespace quorvane {

// One record made on a background worker, as plain values that may cross to
// the main loop.
struct CapturedLogLine {
  std::optional<LogFields> fields;  // scalar values only; absent when the record had none
  DiagnosticLogLevel level = DiagnosticLogLevel::Debug;
  std::string message;
  std::string scope;

  bool operator==(const CapturedLogLine&) const = default;
};

// What a body run under capture gives back: its records and its result
// (std::monostate for a body without one).
template <typename R>
struct CapturedAppLog {
  std::vector<CapturedLogLine> lines;
  R result;
};

// Records what the "quorvane" loggers of this thread log at debug or above
// while it exists. Where app logging is installed (the main loop) it records
// nothing, because records reach the diagnostic log directly there.
class AppLogLineCapture {
 public:
  AppLogLineCapture();
  ~AppLogLineCapture();
  AppLogLineCapture(const AppLogLineCapture&) = delete;
  AppLogLineCapture& operator=(const AppLogLineCapture&) = delete;

  std::vector<CapturedLogLine> take() { return std::move(lines_); }

 private:
  std::vector<CapturedLogLine> lines_;
  std::optional<LogFacility::SubscriptionId> subscription_;
  std::optional<LogLevel> previousThreshold_;
};

// Runs body on this thread (normally a worker) and returns what it logged with
// its result. A failure of body passes through unchanged.
template <typename Body>
auto captureAppLogLines(Body&& body) {
  using R = std::invoke_result_t<Body>;
  AppLogLineCapture capture;
  if constexpr (std::is_void_v<R>) {
    body();
    return CapturedAppLog<std::monostate>{capture.take(), {}};
  } else {
    R result = body();
    return CapturedAppLog<R>{capture.take(), std::move(result)};
  }
}

// Logs captured lines on this thread's loggers, in order, through the normal
// path (level gate, redaction, sink).
void replayAppLogLines(const std::vector<CapturedLogLine>& lines);

}  // namespace quorvane
