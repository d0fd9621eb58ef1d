#include "core/platform/logging/app_log.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/platform/async/main_thread.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/logging/backend_error_redaction.h"
#include "core/platform/logging/log_facility.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane {
namespace {

constexpr std::string_view kRootLoggerName = "quorvane";

std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<LogFields> present(const LogFields& fields) {
  if (fields.empty()) return std::nullopt;
  return fields;
}

void publish(const std::string& loggerName, LogLevel level, LogPayload payload, std::exception_ptr error = {},
             std::optional<StackTrace> stackTrace = std::nullopt) {
  LogRecord record;
  record.level = level;
  record.message = payload.message;
  record.payload = std::move(payload);
  record.loggerName = loggerName;
  record.timeUs = nowUs();
  record.error = std::move(error);
  record.stackTrace = std::move(stackTrace);
  LogFacility::current().publish(record);
}

}  // namespace

void AppLogger::emitRecord(LogLevel level, const LogMessage& message, const LogFields& fields) const {
  if (!diagnosticLogEnabled(toDiagnosticLevel(level))) return;
  std::string text = redactBackendErrors(message.text());
  publish(name_, level, LogPayload{std::move(text), redactBackendErrorFields(present(fields))});
}

void AppLogger::trace(LogMessage message, LogFields fields) const { emitRecord(LogLevel::Trace, message, fields); }
void AppLogger::debug(LogMessage message, LogFields fields) const { emitRecord(LogLevel::Debug, message, fields); }
void AppLogger::info(LogMessage message, LogFields fields) const { emitRecord(LogLevel::Info, message, fields); }
void AppLogger::warning(LogMessage message, LogFields fields) const { emitRecord(LogLevel::Warning, message, fields); }
void AppLogger::error(LogMessage message, LogFields fields) const { emitRecord(LogLevel::Error, message, fields); }
void AppLogger::event(LogLevel level, LogMessage message, LogFields fields) const {
  emitRecord(level, message, fields);
}

void AppLogger::reportable(std::exception_ptr error, StackTrace stackTrace, std::string_view message,
                           std::optional<std::string> crashReason, LogFields fields) const {
  LogFields marked;
  if (auto redacted = redactBackendErrorFields(present(fields))) marked = std::move(*redacted);
  marked.set("__escalate", true);
  marked.set("__reportReason", crashReason ? *crashReason : std::string(message));
  publish(name_, LogLevel::Error, LogPayload{redactBackendErrors(std::string(message)), std::move(marked)},
          std::move(error), std::move(stackTrace));
}

const AppLogger& AppLog::of(std::string_view scope) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<AppLogger>> loggers;
  std::lock_guard lock(mutex);
  std::string key(scope);
  auto it = loggers.find(key);
  if (it == loggers.end()) {
    it = loggers.emplace(key, std::make_unique<AppLogger>(std::string(kRootLoggerName) + "." + key)).first;
  }
  return *it->second;
}

DiagnosticLogLevel toDiagnosticLevel(LogLevel level) {
  const int value = logLevelValue(level);
  if (value >= 1000) return DiagnosticLogLevel::Error;
  if (value >= 900) return DiagnosticLogLevel::Warning;
  if (value >= 800) return DiagnosticLogLevel::Info;
  if (value >= 500) return DiagnosticLogLevel::Debug;
  return DiagnosticLogLevel::Trace;
}

LogLevel canonicalLogLevel(DiagnosticLogLevel level) {
  switch (level) {
    case DiagnosticLogLevel::Error:
      return LogLevel::Error;
    case DiagnosticLogLevel::Warning:
      return LogLevel::Warning;
    case DiagnosticLogLevel::Info:
      return LogLevel::Info;
    case DiagnosticLogLevel::Debug:
      return LogLevel::Debug;
    case DiagnosticLogLevel::Trace:
      return LogLevel::Trace;
  }
  return LogLevel::Debug;
}

std::string scopeOf(std::string_view loggerName) {
  constexpr std::string_view prefix = "quorvane.";
  if (loggerName.starts_with(prefix)) return std::string(loggerName.substr(prefix.size()));
  if (loggerName.empty()) return "app";
  return std::string(loggerName);
}

bool diagnosticLogEnabled(DiagnosticLogLevel level) {
  if (!isMainThread()) return passes(level, DiagnosticLogLevel::Debug);
  return DiagnosticLog::instance().isEnabled(level);
}

namespace {

// The main loop's sink subscription; a worker thread never has one.
thread_local std::optional<LogFacility::SubscriptionId> sinkSubscription;

void sink(const LogRecord& record) {
  try {
    const LogFields* fields = nullptr;
    std::string message = record.message;
    if (record.payload) {
      message = record.payload->message;
      if (record.payload->fields) fields = &*record.payload->fields;
    }
    bool escalate = false;
    std::optional<std::string> reportReason;
    LogFields stored;
    if (fields != nullptr) {
      if (const auto* flag = fields->find("__escalate")) escalate = *flag == LogValue(true);
      if (const auto* reason = fields->find("__reportReason"); reason != nullptr && reason->asString() != nullptr) {
        reportReason = *reason->asString();
      }
      for (const auto& [key, value] : *fields) {
        if (!key.starts_with("__")) stored.set(key, value);
      }
    }
    const DiagnosticLogLevel level = toDiagnosticLevel(record.level);
    if (record.level != canonicalLogLevel(level)) stored.set("srcLevel", logLevelName(record.level));
    DiagnosticLog::instance().addRecord(scopeOf(record.loggerName), level, LogMessage(message), present(stored));
    if (escalate && record.error) {
      auto report = AppObservability::escalateForHandler(record.error, record.stackTrace.value_or(StackTrace{}),
                                                         reportReason.value_or(message));
    }
  } catch (...) {
    // A record that cannot be handled is lost; logging never fails the caller.
  }
}

}  // namespace

void installAppLogging() {
  uninstallAppLogging();
  LogFacility* facility = &LogFacility::current();
  DiagnosticLog& log = DiagnosticLog::instance();
  facility->setLevel(std::string(kRootLoggerName), canonicalLogLevel(levelOf(log.verbosity())));
  log.setVerbosityChangeCallback([facility](DiagnosticLogVerbosity verbosity) {
    facility->setLevel(std::string(kRootLoggerName), canonicalLogLevel(levelOf(verbosity)));
  });
  sinkSubscription = facility->subscribe(std::string(kRootLoggerName), sink);
}

void uninstallAppLogging() {
  if (sinkSubscription) {
    LogFacility::current().unsubscribe(*sinkSubscription);
    sinkSubscription.reset();
  }
  DiagnosticLog::instance().setVerbosityChangeCallback(nullptr);
}

bool isAppLoggingInstalled() { return sinkSubscription.has_value(); }

const AppLogger& unwrapAppLogger(const AppLogger& logger) {
  const AppLogger* current = &logger;
  for (int i = 0; i < 2 && current->wrapped() != nullptr; ++i) current = current->wrapped();
  return *current;
}

}  // namespace quorvane
