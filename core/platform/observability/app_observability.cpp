/*
 * Forwards error reports, analytics events and context keys to the installed backend, and keeps in
 * one static state what the attestation and identity statuses last were and when they were set.
 * Setters push a status in; a refresh runs the registered hook, rate-limited and shared between
 * callers, and returns no status itself, so a caller awaits it and then reads the getter. The
 * state and the backend slot have no lock, so the calls that touch them belong on one thread;
 * `backend()` keeps other threads away from the slot.
 */
#include "core/platform/observability/app_observability.h"

#include <chrono>
#include <vector>

#include "core/platform/async/completer.h"
#include "core/platform/async/main_thread.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/backend_error_redaction.h"
#include "core/platform/time/clock.h"
#include "core/platform/time/date_time.h"

namespace quorvane {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kProbeSpacingMicros = 60 * kMicrosPerSecond;
constexpr std::chrono::milliseconds kProbeTimeout{5'000};
constexpr std::size_t kCloudFailureContextLength = 200;
constexpr std::size_t kReportParameterLength = 100;

// Never holds null: it starts with the no-op backend, and `setBackend` turns a null into a new
// one, so callers use the result unchecked.
std::shared_ptr<ObservabilityBackend>& backendSlot() {
  static std::shared_ptr<ObservabilityBackend> backend = std::make_shared<NoopObservabilityBackend>();
  return backend;
}

// A separate instance, so that a worker thread never reads the slot while the main thread replaces
// its content. The language makes the first initialisation of a local static thread-safe.
std::shared_ptr<ObservabilityBackend> workerBackend() {
  static const auto backend = std::make_shared<NoopObservabilityBackend>();
  return backend;
}

std::int64_t nowMicros() { return Clock::current().nowMicros(); }

// One probe (attestation or identity): its hook, when it last ran and the run in flight.
struct Probe {
  AppObservability::RefreshHook hook;
  std::optional<std::int64_t> lastAttemptMicros;
  std::optional<SharedFuture<void>> inFlight;
};

// The published pair is what the backend was last told, kept apart from the current status so that
// an unchanged one is not sent again. The last failure outlives a recovery, for later reports to
// mention.
struct FacadeState {
  std::string appCheckStatus = "unknown";
  std::optional<std::int64_t> appCheckSetMicros;
  std::string appCheckCause;
  std::optional<std::int64_t> lastFailureMicros;
  std::string lastFailureText;
  std::optional<std::pair<std::string, std::string>> publishedAppCheck;
  AppObservability::Hook recoveryHook;
  Probe appCheckProbe;

  std::string identityStatus = "unknown";
  std::optional<std::int64_t> identitySetMicros;
  Probe identityProbe;
};

FacadeState& state() {
  static FacadeState facade;
  return facade;
}

// Rounds down: 59,999,999 µs give 59. The -1 for "never set" keeps that case apart from an age of
// 0, which means set within the last second.
std::int64_t wholeSecondsSince(std::optional<std::int64_t> micros) {
  if (!micros) return -1;
  return (nowMicros() - *micros) / kMicrosPerSecond;
}

std::string cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

LogFields eventParameters(const std::string& scope, const std::string& errorType,
                          const std::optional<LogFields>& parameters) {
  LogFields merged{{"scope", scope}, {"error_type", errorType}};
  if (parameters) {
    for (const auto& [key, value] : *parameters) merged.set(key, value);
  }
  return merged;
}

std::string utcIsoText(std::int64_t micros) {
  return DateTime::fromEpochMicroseconds(micros, true).toIso8601String();
}

// Runs the hook, swallowing its failure, and completes `done` when it ends.
QCoro::Task<void> runHook(AppObservability::RefreshHook hook, Completer<void> done) {
  // Bound to a local first: g++ 12 destroys a capturing temporary inside a co_await expression twice.
  auto running = settleAction([hook]() -> QCoro::Task<void> { return hook(); });
  // A failed hook still reaches the completion below; otherwise the waiters would stay until the
  // timeout.
  auto outcome = co_await std::move(running);
  (void)outcome;
  done.complete();
}

// `probe` must outlive the suspension; both callers pass a member of the static state. The set
// time is a copy, so a status set while the probe runs does not change the decision made here.
QCoro::Task<void> refresh(Probe& probe, std::optional<std::int64_t> statusSetMicros) {
  if (!probe.hook) co_return;
  // Checked before the spacing: the running attempt has already stamped its start time, so a
  // second caller would otherwise return at once instead of waiting for the result.
  if (probe.inFlight) {
    co_await probe.inFlight->wait();
    co_return;
  }
  const std::int64_t now = nowMicros();
  // Exactly 60 s is enough to run again: a status set at 100 s blocks a call at 159.9 s but not
  // one at 160 s.
  const bool setRecently = statusSetMicros && now - *statusSetMicros < kProbeSpacingMicros;
  const bool triedRecently = probe.lastAttemptMicros && now - *probe.lastAttemptMicros < kProbeSpacingMicros;
  if (setRecently || triedRecently) co_return;
  // Stamped before the hook runs, so a failed or hung attempt also counts and is not repeated
  // within the minute.
  probe.lastAttemptMicros = now;

  Completer<void> done;
  SharedFuture<void> flight = done.future();
  // Set before the hook starts, so that a refresh called from then on joins this run instead of
  // starting another.
  probe.inFlight = flight;
  // A probe that hangs is abandoned after five seconds; the hook may still finish later, unheard.
  auto timeout = Clock::current().startTimer(kProbeTimeout, [done]() mutable { done.complete(); });
  auto running = runHook(probe.hook, done);
  co_await flight.wait();
  // `resetForTesting` may have replaced the state during the wait, and a newer run may have begun
  // since; only this run's own future is cleared.
  if (probe.inFlight && *probe.inFlight == flight) probe.inFlight.reset();
}

}  // namespace

std::shared_ptr<ObservabilityBackend> AppObservability::backend() { return isMainThread() ? backendSlot() : workerBackend(); }

void AppObservability::setBackend(std::shared_ptr<ObservabilityBackend> backend) {
  backendSlot() = backend ? std::move(backend) : std::make_shared<NoopObservabilityBackend>();
}

QCoro::Task<void> AppObservability::escalateForHandler(std::exception_ptr error, StackTrace stackTrace,
                                                       std::string reason) {
  // The local pointer keeps this backend alive across the await even if `setBackend` replaces it
  // meanwhile; the other awaiting methods do the same.
  auto target = backend();
  co_await target->recordError(std::move(error), std::move(stackTrace), std::move(reason));
}

QCoro::Task<void> AppObservability::logEvent(std::string name, std::optional<LogFields> parameters) {
  auto target = backend();
  co_await target->logEvent(std::move(name), std::move(parameters));
}

// Logs, reports, then sends the event, in that order on both branches. With reason "save_failed"
// the message reads "save_failed. <type>: <text>", redacted as a whole, while the report carries
// `crashReason` when one is given.
QCoro::Task<void> AppObservability::recordNonFatal(std::exception_ptr error, StackTrace stackTrace, std::string reason,
                                                   std::string scope, std::optional<std::string> crashReason,
                                                   std::optional<LogFields> parameters) {
  const std::string errorType = db::errorTypeName(error);
  const std::string message = redactBackendErrors(reason + ". " + errorType + ": " + db::errorMessage(error));
  const std::string reportReason = crashReason.value_or(reason);
  if (isAppLoggingInstalled()) {
    // The error-report sink hears the escalation mark and reports the exception itself.
    unwrapAppLogger(AppLog::of(scope)).reportable(error, stackTrace, message, reportReason,
                                                  parameters.value_or(LogFields{}));
  } else {
    // Without app logging no sink hears the record, so the log entry and the report are made
    // directly here.
    DiagnosticLog::instance().addRecord(scope, DiagnosticLogLevel::Error, LogMessage(message),
                                        redactBackendErrorFields(parameters));
    co_await escalateForHandler(error, stackTrace, reportReason);
  }
  co_await logEvent(reason, eventParameters(scope, errorType, parameters));
}

// The warning level lies below what `ErrorReportLogSink` accepts, which keeps this failure out of
// the exception reports.
QCoro::Task<void> AppObservability::recordExpectedFailure(std::exception_ptr error, std::string reason,
                                                          std::string scope, std::optional<LogFields> parameters) {
  const std::string errorType = db::errorTypeName(error);
  unwrapAppLogger(AppLog::of(scope))
      .warning(reason + ": " + errorType + ": " + db::errorMessage(error), parameters.value_or(LogFields{}));
  co_await logEvent(reason, eventParameters(scope, errorType, parameters));
}

QCoro::Task<void> AppObservability::setCurrentRoute(std::string route) {
  auto target = backend();
  co_await target->setCustomKey("current_route", std::move(route));
}

QCoro::Task<void> AppObservability::setAppLifecycle(std::string lifecycle) {
  auto target = backend();
  co_await target->setCustomKey("app_lifecycle", std::move(lifecycle));
}

QCoro::Task<void> AppObservability::setTelemetryUserId(std::optional<std::string> id) {
  auto target = backend();
  co_await target->setTelemetryUserId(std::move(id));
}

QCoro::Task<void> AppObservability::publishCloudFailureContext(const LogFields& context, std::string_view reason,
                                                               std::string_view scope) {
  // The order matters: the text is cut at the end, so the keys listed last are the first to be
  // lost.
  static const std::vector<std::string> kKeys = {"error_code",  "auth_identity", "auth_identity_age_s", "has_user",
                                                 "session_id",  "stream_id",     "parked",              "attempt",
                                                 "pending_count", "storage_error_code"};
  std::string text = std::string(scope) + "/" + std::string(reason);
  for (const auto& key : kKeys) {
    const LogValue* value = context.find(key);
    if (value == nullptr || value->isNull()) continue;
    // Only this key drops its zero, whether stored as an integer or a double; an `attempt` of 0 is
    // still written, as " attempt=0".
    if (key == "auth_identity_age_s" && (*value == LogValue(0) || *value == LogValue(0.0))) continue;
    text += " " + key + "=" + value->toText();
  }
  auto target = backend();
  co_await target->setCustomKey("last_cloud_failure", cut(std::move(text), kCloudFailureContextLength));
}

void AppObservability::setAppCheckTokenStatus(std::string status, std::optional<std::string> failureCause) {
  FacadeState& facade = state();
  const std::int64_t now = nowMicros();
  // Must be worked out before the next line overwrites the old status. Only "unavailable" to
  // "available" counts; "unknown" to "available" does not.
  const bool recovery = facade.appCheckStatus == "unavailable" && status == "available";
  facade.appCheckStatus = status;
  facade.appCheckSetMicros = now;
  facade.appCheckCause = failureCause.value_or("");
  auto target = backend();
  if (status == "unavailable") {
    facade.lastFailureMicros = now;
    facade.lastFailureText = facade.appCheckCause.empty() ? status : facade.appCheckCause;
    // Sent ahead of the unchanged check below, so that a repeated failure with the same cause
    // still moves the published time forward. The task is not awaited, here or below: the setter
    // is synchronous and nobody waits for the backend.
    auto setting = target->setCustomKey("app_check_last_failure", utcIsoText(now) + " " + facade.lastFailureText);
  }
  // Runs once the new status and time are stored, so a hook that reads them sees "available".
  if (recovery && facade.recoveryHook) facade.recoveryHook();
  std::pair<std::string, std::string> published{status, facade.appCheckCause};
  // The same status and cause again end here: the age restarts, but neither key is sent. A new
  // cause under the same status is sent.
  if (facade.publishedAppCheck == published) return;
  facade.publishedAppCheck = published;
  auto settingStatus = target->setCustomKey("app_check_token", status);
  auto settingCause = target->setCustomKey("app_check_error", facade.appCheckCause);
}

std::string AppObservability::appCheckTokenStatus() { return state().appCheckStatus; }

std::int64_t AppObservability::appCheckTokenStatusAgeSeconds() { return wholeSecondsSince(state().appCheckSetMicros); }

// Fields with nothing to say are left out rather than sent empty, except the status age, which is
// -1 before a status was set. The failure text is cut after its time is put in front, so the time
// is kept and the cause loses its end.
LogFields AppObservability::appCheckReportParameters() {
  const FacadeState& facade = state();
  LogFields parameters{{"app_check", facade.appCheckStatus}, {"app_check_age_s", appCheckTokenStatusAgeSeconds()}};
  if (!facade.appCheckCause.empty()) parameters.set("app_check_cause", cut(facade.appCheckCause, kReportParameterLength));
  if (facade.lastFailureMicros) {
    parameters.set("app_check_last_failure",
                   cut(utcIsoText(*facade.lastFailureMicros) + " " + facade.lastFailureText, kReportParameterLength));
    parameters.set("app_check_last_failure_age_s", wholeSecondsSince(facade.lastFailureMicros));
  }
  return parameters;
}

// Sends the age as of this call; the key does not grow by itself, so it is as old as the last
// call.
void AppObservability::publishAppCheckAge() {
  auto target = backend();
  auto setting = target->setCustomKey("app_check_age_s", appCheckTokenStatusAgeSeconds());
}

// Stays true after a recovery until the minute is over, since setting "available" does not clear
// the failure time.
bool AppObservability::appCheckRecentlyFailed() {
  const FacadeState& facade = state();
  return facade.lastFailureMicros && nowMicros() - *facade.lastFailureMicros <= kProbeSpacingMicros;
}

QCoro::Task<void> AppObservability::refreshAppCheckStatus() {
  FacadeState& facade = state();
  co_await refresh(facade.appCheckProbe, facade.appCheckSetMicros);
}

void AppObservability::setAuthIdentityStatus(std::string status) {
  state().identityStatus = std::move(status);
  state().identitySetMicros = nowMicros();
}

void AppObservability::resetAuthIdentityStatus() {
  FacadeState& facade = state();
  facade.identityStatus = "unknown";
  facade.identitySetMicros.reset();
  // Both times must go: either one, if less than a minute old, would make the next refresh return
  // without probing.
  facade.identityProbe.lastAttemptMicros.reset();
}

std::string AppObservability::authIdentityStatus() { return state().identityStatus; }

std::int64_t AppObservability::authIdentityStatusAgeSeconds() { return wholeSecondsSince(state().identitySetMicros); }

QCoro::Task<void> AppObservability::refreshAuthIdentityStatus() {
  FacadeState& facade = state();
  co_await refresh(facade.identityProbe, facade.identitySetMicros);
}

void AppObservability::setAppCheckRecoveryHook(Hook hook) { state().recoveryHook = std::move(hook); }
// An empty hook turns the probe off. Replacing it during a run leaves that run alone, which works
// on its own copy.
void AppObservability::setAppCheckRefreshHook(RefreshHook hook) { state().appCheckProbe.hook = std::move(hook); }
void AppObservability::setAuthIdentityRefreshHook(RefreshHook hook) { state().identityProbe.hook = std::move(hook); }

void AppObservability::resetForTesting() {
  // Assigns into the same static object, so references held by a suspended refresh stay valid.
  state() = FacadeState{};
  setBackend(nullptr);
}

}  // namespace quorvane
