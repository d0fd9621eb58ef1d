/*
 * Gives tests a backend that stores error reports, stack trace included, in call order in a public
 * list, while custom keys, user ids and events are dropped.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/observability/observability_backend.h"

namespace quorvane::testing {

struct ReportedError {
  std::exception_ptr error;
  StackTrace stackTrace;
  std::string reason;
};

// An observability backend that keeps the error reports it is given.
class RecordingBackend final : public ObservabilityBackend {
 public:
  std::vector<ReportedError> errors;

  QCoro::Task<void> setCustomKey(std::string, LogValue) override { co_return; }
  QCoro::Task<void> setTelemetryUserId(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> logEvent(std::string, std::optional<LogFields>) override { co_return; }
  // QCoro tasks start running at the call, so the report is in `errors` even if the returned task
  // is never awaited.
  QCoro::Task<void> recordError(std::exception_ptr error, StackTrace stackTrace, std::string reason) override {
    errors.push_back({std::move(error), std::move(stackTrace), std::move(reason)});
    co_return;
  }
};

}  // namespace quorvane::testing
