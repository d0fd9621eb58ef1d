#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/logging/diagnostic_log_level.h"
#include "core/platform/logging/log_level.h"
#include "core/platform/logging/log_message.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/logging/stack_trace.h"

namespace quorvane {

// A named logger ("quorvane.<scope>"); get one through AppLog::of. Every call
// first asks the attached sinks whether one keeps the level, so a dropped call
// costs one comparison and never builds a lazy message:
//   log.trace([&] { return "Decoded " + describe(frame); });
// Messages and text fields lose backend error texts before they are recorded.
// Field keys beginning with "__" are instructions to the sink, never stored.
// Variants (DetailAtTraceLogger) override the operations.
class AppLogger {
 public:
  explicit AppLogger(std::string name) : name_(std::move(name)) {}
  virtual ~AppLogger() = default;
  AppLogger(const AppLogger&) = default;
  AppLogger& operator=(const AppLogger&) = default;

  // The hierarchy name, "quorvane.<scope>".
  const std::string& name() const { return name_; }

  virtual void trace(LogMessage message, LogFields fields = {}) const;
  virtual void debug(LogMessage message, LogFields fields = {}) const;
  virtual void info(LogMessage message, LogFields fields = {}) const;
  virtual void warning(LogMessage message, LogFields fields = {}) const;
  virtual void error(LogMessage message, LogFields fields = {}) const;
  // Logs at any level, including ones outside the five above (stored with
  // the field srcLevel naming the level).
  virtual void event(LogLevel level, LogMessage message, LogFields fields = {}) const;
  // Logs an error at Error level with the error and its stack trace, and marks
  // it to be reported as an exception. `message` is a snake_case reason or a
  // sentence with a snake_case `crashReason`; the report carries the reason
  // unredacted, the stored entry the redacted message.
  virtual void reportable(std::exception_ptr error, StackTrace stackTrace, std::string_view message,
                          std::optional<std::string> crashReason = std::nullopt, LogFields fields = {}) const;

  void log(LogLevel level, LogMessage message) const { event(level, message); }

  // The logger a variant wraps; null for a plain logger.
  virtual const AppLogger* wrapped() const { return nullptr; }

 protected:
  void emitRecord(LogLevel level, const LogMessage& message, const LogFields& fields) const;

 private:
  std::string name_;
};

// The registry of loggers, one per scope, created on first use and kept for
// the life of the process. Scopes are dotted snake_case ("desktop.video_export").
struct AppLog {
  static const AppLogger& of(std::string_view scope);
  // The session database's query log.
  static const AppLogger& db() { return of("session_database_sql"); }
};

// Facility level → diagnostic level by number: ≥1000 error, ≥900 warning,
// ≥800 info, ≥500 debug, below trace.
DiagnosticLogLevel toDiagnosticLevel(LogLevel level);
// The facility level that stands for a diagnostic level (trace → Trace/FINER, ...).
LogLevel canonicalLogLevel(DiagnosticLogLevel level);
// "quorvane.sync" → "sync"; another non-empty name stays as it is; "" → "app".
std::string scopeOf(std::string_view loggerName);
// Whether this thread's records reach sinks directly (the main loop once
// start-up attached them; see log_sink.h and app_log_sinks.h).
bool isAppLoggingInstalled();

// Follows variants (at most two) to the plain logger behind them.
const AppLogger& unwrapAppLogger(const AppLogger& logger);

}  // namespace quorvane
