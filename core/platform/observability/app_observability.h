#pragma once

#include <memory>

#include "core/platform/observability/observability_backend.h"

namespace quorvane {

// The process's observability slot. It holds the no-op backend until start-up
// installs the error-reporting client's; worker threads always use the no-op one.
class AppObservability {
 public:
  static std::shared_ptr<ObservabilityBackend> backend();
  // Null puts the no-op backend back.
  static void setBackend(std::shared_ptr<ObservabilityBackend> backend);

  // Reports an error that a logger marked for escalation.
  static QCoro::Task<void> escalateForHandler(std::exception_ptr error, StackTrace stackTrace, std::string reason);
  static QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters = std::nullopt);
};

}  // namespace quorvane
