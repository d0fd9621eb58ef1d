/*
 * Turns the application's telemetry calls into calls on one shared error-reporting client. The
 * backend's methods and the recorder's start do their client work inside guarded(), so a throwing
 * client costs the report and not the caller's work. The coroutines never wait: QCoro tasks start
 * eagerly, so the client has been called by the time the task is handed back. A started trace owns
 * its transaction, which stop() finishes.
 */
#include "desktop/platform/sentry_observability_backend.h"

#include "core/platform/observability/grouped_failure.h"
#include "core/platform/time/clock.h"
#include "desktop/platform/sentry_diagnostic_forwarder.h"

namespace quorvane::desktop {
namespace {

template <typename Action>
void guarded(Action action) {
  try {
    action();
  } catch (...) {
    // The client's failures never reach the application.
  }
}

class SentryTrace final : public PerformanceTrace {
 public:
  explicit SentryTrace(std::unique_ptr<ErrorReportTransaction> transaction) : transaction_(std::move(transaction)) {}
  QCoro::Task<void> stop() override {
    guarded([this] { transaction_->finish(); });
    co_return;
  }

 private:
  std::unique_ptr<ErrorReportTransaction> transaction_;
};

}  // namespace

SentryObservabilityBackend::SentryObservabilityBackend(std::shared_ptr<ErrorReportingClient> client)
    : client_(std::move(client)) {}

QCoro::Task<void> SentryObservabilityBackend::setCustomKey(std::string key, LogValue value) {
  guarded([&] { client_->setTag(key, value.toText()); });
  co_return;
}

QCoro::Task<void> SentryObservabilityBackend::setTelemetryUserId(std::optional<std::string> id) {
  guarded([&] { client_->setUser(std::move(id)); });
  co_return;
}

QCoro::Task<void> SentryObservabilityBackend::logEvent(std::string name, std::optional<LogFields> parameters) {
  guarded([&] {
    client_->addBreadcrumb({std::move(name), "app.event", std::move(parameters), Clock::current().nowMicros(),
                            ErrorReportLevel::info});
  });
  co_return;
}

QCoro::Task<void> SentryObservabilityBackend::recordError(std::exception_ptr error, StackTrace stackTrace,
                                                          std::string reason) {
  guarded([&] {
    ErrorReportEventScope scope;
    scope.level = ErrorReportLevel::error;
    if (!reason.empty()) scope.tags.set("reason", reason.substr(0, 200));
    // A GroupedFailure is recognised by throwing the stored pointer again and catching it by type.
    // A null pointer throws nothing, and other exceptions land in the empty catch; both are still
    // captured below, with no fingerprint or group tags set here.
    try {
      if (error) std::rethrow_exception(error);
    } catch (const GroupedFailure& grouped) {
      scope.fingerprint = grouped.reportFingerprint();
      for (auto& [key, value] : grouped.reportTags()) scope.tags.set(key, value.substr(0, 200));
    } catch (...) {
    }
    // Moved only at this point, since the rethrow above still needs `error`.
    client_->captureException(std::move(error), std::move(stackTrace.text), std::move(scope));
  });
  co_return;
}

SentryPerformanceTraceRecorder::SentryPerformanceTraceRecorder(std::shared_ptr<ErrorReportingClient> client)
    : client_(std::move(client)) {}

QCoro::Task<std::unique_ptr<PerformanceTrace>> SentryPerformanceTraceRecorder::start(std::string name,
                                                                                     TraceAttributes attributes,
                                                                                     TraceMetrics metrics) {
  // Stays null when the client gives no transaction or throws on the way, so callers must expect a
  // null trace. It is assigned last: a trace that is returned carries all its attributes and
  // metrics.
  std::unique_ptr<PerformanceTrace> trace;
  guarded([&] {
    auto transaction = client_->startTransaction(PerformanceMonitor::traceName(name), "app.trace");
    if (!transaction) return;
    for (auto& [key, value] : PerformanceMonitor::sanitizeTraceAttributes(attributes)) {
      transaction->setData(key, value);
    }
    for (auto& [key, value] : PerformanceMonitor::sanitizeTraceMetrics(metrics)) transaction->setData(key, value);
    trace = std::make_unique<SentryTrace>(std::move(transaction));
  });
  co_return trace;
}

void configureDesktopSentry(ErrorReportingOptions& options, std::string_view endpoint) {
  // Copied, since the view's characters need not live as long as the options.
  options.endpoint = std::string(endpoint);
  options.environment = "production";
  options.tracesSampleRate = 0.1;
  options.lifecycleBreadcrumbs = true;
  options.maxBreadcrumbs = 200;
  options.beforeSend = [](ErrorReportEvent event, const ErrorReportHint& hint) -> std::optional<ErrorReportEvent> {
    return stripAccountFromLoggedErrors(std::move(event), hint);
  };
}

}  // namespace quorvane::desktop
