#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane {

// A logger for chatty work (media synchronisation): its info, debug and
// below-warning events go to the inner logger at trace level, so they only
// appear when the user raised the verbosity. Warnings, errors, traces and
// reportable errors pass through unchanged.
class DetailAtTraceLogger : public AppLogger {
 public:
  explicit DetailAtTraceLogger(const AppLogger& inner) : AppLogger(inner.name()), inner_(inner) {}

  void trace(LogMessage message, LogFields fields = {}) const override { inner_.trace(message, std::move(fields)); }
  void debug(LogMessage message, LogFields fields = {}) const override { inner_.trace(message, std::move(fields)); }
  void info(LogMessage message, LogFields fields = {}) const override { inner_.trace(message, std::move(fields)); }
  void warning(LogMessage message, LogFields fields = {}) const override { inner_.warning(message, std::move(fields)); }
  void error(LogMessage message, LogFields fields = {}) const override { inner_.error(message, std::move(fields)); }
  void event(LogLevel level, LogMessage message, LogFields fields = {}) const override {
    if (logLevelValue(level) >= logLevelValue(LogLevel::Warning)) {
      inner_.event(level, message, std::move(fields));
    } else {
      inner_.trace(message, std::move(fields));
    }
  }
  void reportable(std::exception_ptr error, StackTrace stackTrace, std::string_view message,
                  std::optional<std::string> crashReason = std::nullopt, LogFields fields = {}) const override {
    inner_.reportable(std::move(error), std::move(stackTrace), message, std::move(crashReason), std::move(fields));
  }

  const AppLogger* wrapped() const override { return &inner_; }

 private:
  const AppLogger& inner_;
};

}  // namespace quorvane
