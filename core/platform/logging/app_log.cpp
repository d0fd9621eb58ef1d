/*
 * Turns log calls into records and hands them to sinks. A call through emitRecord is checked
 * against the sinks' levels, redacted, stamped with the time and published to the LogFacility; one
 * subscription under the root name brings records back to dispatch, which writes them to the
 * attached sinks. Sinks, subscription and flush function are thread-local, so attaching, detaching
 * and flushing act on the calling thread alone, while the registry of loggers is shared by all
 * threads behind a mutex.
 */
#include "core/platform/logging/app_log.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <algorithm>
#include <vector>

#include "core/platform/logging/backend_error_redaction.h"
#include "core/platform/logging/log_facility.h"
#include "core/platform/logging/log_flush.h"
#include "core/platform/logging/log_sink.h"

namespace quorvane {
namespace {

// Prefix of the names AppLog::of gives and the name the sinks subscribe to. scopeOf spells the
// same prefix out with its dot, so the two must change together.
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
  // Copied before the next line moves the payload away.
  record.message = payload.message;
  record.payload = std::move(payload);
  record.loggerName = loggerName;
  record.timeUs = nowUs();
  record.error = std::move(error);
  record.stackTrace = std::move(stackTrace);
  LogFacility::current().publish(record);
}

}  // namespace

// The level test comes before message.text(), so a lazy message is built only for a record that
// will be published. Both the text and the fields are redacted before they leave here.
void AppLogger::emitRecord(LogLevel level, const LogMessage& message, const LogFields& fields) const {
  if (!appLogEnabled(level)) return;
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

// Publishes without asking appLogEnabled, so a report goes out even when no attached sink accepts
// Error.
void AppLogger::reportable(std::exception_ptr error, StackTrace stackTrace, std::string_view message,
                           std::optional<std::string> crashReason, LogFields fields) const {
  LogFields marked;
  if (auto redacted = redactBackendErrorFields(present(fields))) marked = std::move(*redacted);
  // Set after the redaction, so that the reason stays as given. Without a crashReason the message
  // itself serves as the reason.
  marked.set("__escalate", true);
  marked.set("__reportReason", crashReason ? *crashReason : std::string(message));
  publish(name_, LogLevel::Error, LogPayload{redactBackendErrors(std::string(message)), std::move(marked)},
          std::move(error), std::move(stackTrace));
}

// The lock covers both the search and the insertion, so two threads asking for a new scope get the
// same logger. Entries are never removed, which is why callers may keep the reference.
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

// Levels between the named steps fall to the step below: 950 gives Warning, 850 Info and 700
// Debug.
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
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return LogLevel::Debug;
}

// Only the prefix with its dot is cut, so the bare name "quorvane" stays as it is.
std::string scopeOf(std::string_view loggerName) {
  constexpr std::string_view prefix = "quorvane.";
  if (loggerName.starts_with(prefix)) return std::string(loggerName.substr(prefix.size()));
  if (loggerName.empty()) return "app";
  return std::string(loggerName);
}

namespace {

// The main loop's sinks and their subscription; a worker thread never has any.
thread_local std::vector<std::shared_ptr<LogSink>> attachedSinks;
// Holds a value exactly while dispatch is subscribed for this thread's sinks.
thread_local std::optional<LogFacility::SubscriptionId> sinkSubscription;

// Hands the record to the sinks in the order they were attached, without asking accepts: a sink
// may get a record that only another one wanted. The copied pointers also keep a sink alive that
// is detached during its own write.
void dispatch(const LogRecord& record) {
  // A copy, so that a sink attaching or detaching while it writes cannot pull
  // the list away underneath.
  const auto sinks = attachedSinks;
  for (const auto& sink : sinks) {
    // Inside the loop, so that a sink that throws does not keep the record from those after it.
    try {
      sink->write(record);
    } catch (...) {
      // A record that cannot be handled is lost; logging never fails the caller.
    }
  }
}

}  // namespace

void attachLogSink(std::shared_ptr<LogSink> sink) {
  if (!sink) return;
  // One subscription serves all sinks, since dispatch walks the whole list; a second one would
  // write each record twice.
  if (!sinkSubscription) sinkSubscription = LogFacility::current().subscribe(std::string(kRootLoggerName), dispatch);
  attachedSinks.push_back(std::move(sink));
}

// Clearing the subscription lets a later attachLogSink subscribe again. The flush function is left
// in place.
void detachLogSinks() {
  if (sinkSubscription) {
    LogFacility::current().unsubscribe(*sinkSubscription);
    sinkSubscription.reset();
  }
  attachedSinks.clear();
}

bool hasLogSinks() { return !attachedSinks.empty(); }

namespace {
// Belongs to the thread that set it, as the sinks do.
thread_local std::function<void()> logFlush;
}  // namespace

// An empty function takes the current one away, and flushLogs then does nothing.
void setLogFlush(std::function<void()> flush) { logFlush = std::move(flush); }

void flushLogs() {
  if (!logFlush) return;
  try {
    logFlush();
  } catch (...) {
    // What could not be written is lost; logging never fails the caller.
  }
}

// Without sinks on this thread, records from Debug up still go to the facility. With sinks, one
// that accepts the level is enough.
bool appLogEnabled(LogLevel level) {
  if (attachedSinks.empty()) return logLevelValue(level) >= logLevelValue(LogLevel::Debug);
  return std::any_of(attachedSinks.begin(), attachedSinks.end(),
                     [level](const auto& sink) { return sink->accepts(level); });
}

bool isAppLoggingInstalled() { return hasLogSinks(); }

const AppLogger& unwrapAppLogger(const AppLogger& logger) {
  const AppLogger* current = &logger;
  // Stops after two steps even if the logger reached still wraps another. The result refers to an
  // existing logger, not a copy, and lives only as long as that one does.
  for (int i = 0; i < 2 && current->wrapped() != nullptr; ++i) current = current->wrapped();
  return *current;
}

}  // namespace quorvane
