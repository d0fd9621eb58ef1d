#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/observability/observability_backend.h"

namespace quorvane {

// The process's one way of reporting what went wrong beyond the diagnostic
// log: non-fatal exceptions, expected failures, analytics events and the
// report context (custom keys) that travels with every later report. It holds
// the no-op backend until start-up installs the error-reporting client's;
// worker threads always use the no-op one. Nothing here fails its caller.
// Whether anything leaves the machine is the installed backend's business:
// the desktop one writes nothing without the user's consent.
class AppObservability {
 public:
  using Hook = std::function<void()>;
  using RefreshHook = std::function<QCoro::Task<void>()>;

  static std::shared_ptr<ObservabilityBackend> backend();
  // Null puts the no-op backend back.
  static void setBackend(std::shared_ptr<ObservabilityBackend> backend);

  // Reports an error that a logger marked for escalation.
  static QCoro::Task<void> escalateForHandler(std::exception_ptr error, StackTrace stackTrace, std::string reason);
  static QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters = std::nullopt);

  // A failure that matters beyond the log: an error entry in the scope's log
  // (redacted), an exception report carrying crashReason (else reason) and an
  // analytics event named by the snake_case reason with scope and error_type.
  static QCoro::Task<void> recordNonFatal(std::exception_ptr error, StackTrace stackTrace, std::string reason,
                                          std::string scope, std::optional<std::string> crashReason = std::nullopt,
                                          std::optional<LogFields> parameters = std::nullopt);
  // A failure the caller expected: a warning and an analytics event, no report.
  static QCoro::Task<void> recordExpectedFailure(std::exception_ptr error, std::string reason, std::string scope,
                                                 std::optional<LogFields> parameters = std::nullopt);

  static QCoro::Task<void> setCurrentRoute(std::string route);
  static QCoro::Task<void> setAppLifecycle(std::string state);
  static QCoro::Task<void> setTelemetryUserId(std::optional<std::string> id);

  // Sets last_cloud_failure to "scope/reason" followed by the context's known
  // keys with non-default values, cut to 200 characters.
  static QCoro::Task<void> publishCloudFailureContext(const LogFields& context, std::string_view reason,
                                                      std::string_view scope);

  // Attestation token status ("available", "unavailable", ...).
  static void setAppCheckTokenStatus(std::string status, std::optional<std::string> failureCause = std::nullopt);
  static std::string appCheckTokenStatus();
  // Whole seconds since the status was set; -1 before it ever was.
  static std::int64_t appCheckTokenStatusAgeSeconds();
  static LogFields appCheckReportParameters();
  static void publishAppCheckAge();
  // Whether the last failure happened at most 60 s ago.
  static bool appCheckRecentlyFailed();
  // Runs the attestation probe unless one ran or the status was set in the
  // last minute; callers arriving while it runs wait for that one run.
  static QCoro::Task<void> refreshAppCheckStatus();

  static void setAuthIdentityStatus(std::string status);
  // Back to "unknown", forgetting when it was set and last refreshed, so that the next report probes afresh.
  static void resetAuthIdentityStatus();
  static std::string authIdentityStatus();
  static std::int64_t authIdentityStatusAgeSeconds();
  static QCoro::Task<void> refreshAuthIdentityStatus();

  // Called once each time the attestation status goes from unavailable to available.
  static void setAppCheckRecoveryHook(Hook hook);
  static void setAppCheckRefreshHook(RefreshHook hook);
  static void setAuthIdentityRefreshHook(RefreshHook hook);

  // Back to the state of a fresh process (statuses, hooks and backend); for tests.
  static void resetForTesting();
};

}  // namespace quorvane
