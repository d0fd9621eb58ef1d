#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session {

// Where the session database writes its structured records: a level gate, the
// trace-verbosity question that turns rate limiting off, and the writer itself.
// Made once per database; tests give their own to capture records.
struct SessionDatabaseLogSink {
  std::function<bool(LogLevel)> isEnabled;
  std::function<bool()> verbosityIsTrace;
  std::function<void(LogLevel, std::string_view message, const nlohmann::ordered_json& fields)> write;

  // Writes the record when its level passes the gate.
  void record(LogLevel level, std::string_view message, const nlohmann::ordered_json& fields) const {
    if (!isEnabled || isEnabled(level)) write(level, message, fields);
  }

  // Writes to AppLog.of(scope), fields appended to the message as compact JSON;
  // debug and above pass the gate.
  static SessionDatabaseLogSink forScope(std::string scope);
};

}  // namespace quorvane::session
