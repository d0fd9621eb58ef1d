#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <string>

#include "core/platform/logging/log_value.h"
#include "core/platform/logging/stack_trace.h"

namespace quorvane {

// Where exception reports, analytics events, custom keys and the telemetry
// user id go. Start-up installs the error-reporting client's implementation;
// until then the no-op one drops everything. No operation fails.
class ObservabilityBackend {
 public:
  virtual ~ObservabilityBackend() = default;

  virtual QCoro::Task<void> setCustomKey(std::string key, LogValue value) = 0;
  virtual QCoro::Task<void> setTelemetryUserId(std::optional<std::string> id) = 0;
  virtual QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters) = 0;
  virtual QCoro::Task<void> recordError(std::exception_ptr error, StackTrace stackTrace, std::string reason) = 0;
};

class NoopObservabilityBackend final : public ObservabilityBackend {
 public:
  QCoro::Task<void> setCustomKey(std::string, LogValue) override { co_return; }
  QCoro::Task<void> setTelemetryUserId(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> logEvent(std::string, std::optional<LogFields>) override { co_return; }
  QCoro::Task<void> recordError(std::exception_ptr, StackTrace, std::string) override { co_return; }
};

}  // namespace quorvane
