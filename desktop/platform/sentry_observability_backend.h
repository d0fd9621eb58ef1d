#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/platform/observability/observability_backend.h"
#include "core/platform/observability/performance_monitor.h"
#include "desktop/platform/error_reporting_client.h"

namespace quorvane::desktop {

// The observability backend of the application: custom keys become tags (cut
// to 200 characters), analytics events breadcrumbs ("app.event"), errors
// exception reports tagged with their reason. Every call is guarded; the
// client decides whether anything is written (consent).
class SentryObservabilityBackend final : public ObservabilityBackend {
 public:
  explicit SentryObservabilityBackend(std::shared_ptr<ErrorReportingClient> client);

  QCoro::Task<void> setCustomKey(std::string key, LogValue value) override;
  QCoro::Task<void> setTelemetryUserId(std::optional<std::string> id) override;
  QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters) override;
  QCoro::Task<void> recordError(std::exception_ptr error, StackTrace stackTrace, std::string reason) override;

 private:
  std::shared_ptr<ErrorReportingClient> client_;
};

// Performance traces as transactions of the client (operation "app.trace"),
// carrying the sanitised attributes and metrics as data.
class SentryPerformanceTraceRecorder final : public PerformanceTraceRecorder {
 public:
  explicit SentryPerformanceTraceRecorder(std::shared_ptr<ErrorReportingClient> client);

  QCoro::Task<std::unique_ptr<PerformanceTrace>> start(std::string name, TraceAttributes attributes,
                                                       TraceMetrics metrics) override;

 private:
  std::shared_ptr<ErrorReportingClient> client_;
};

// The build's reporting endpoint (QUORVANE_ERROR_REPORT_ENDPOINT); empty by default.
std::string_view desktopErrorReportEndpoint();

// The client's options for the application: the endpoint, environment
// "production", traces sampled at 0.1, lifecycle breadcrumbs, 200 breadcrumbs
// kept and stripAccountFromLoggedErrors before sending.
void configureDesktopSentry(ErrorReportingOptions& options, std::string_view endpoint = desktopErrorReportEndpoint());

}  // namespace quorvane::desktop
