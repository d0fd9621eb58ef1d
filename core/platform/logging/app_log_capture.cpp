/*
 * Turns one thread's log records into plain lines and logs such lines again. The constructor puts
 * the root logger at debug and subscribes to it, so each published record passes through `lineOf`
 * into `lines_`; the destructor undoes both. Replay sends the lines through `AppLog` in order.
 */
#include "core/platform/logging/app_log_capture.h"

#include "core/platform/logging/app_log.h"

namespace quorvane {
namespace {

const std::string kRoot = "quorvane";

CapturedLogLine lineOf(const LogRecord& record) {
  CapturedLogLine line;
  line.scope = scopeOf(record.loggerName);
  line.level = toDiagnosticLevel(record.level);
  line.message = record.payload ? record.payload->message : record.message;
  if (record.payload && record.payload->fields) {
    LogFields kept;
    for (const auto& [key, value] : *record.payload->fields) {
      // Drops "__" keys, lists and maps; if nothing remains, the line still carries an empty field
      // set.
      if (!key.starts_with("__") && value.isScalar()) kept.set(key, value);
    }
    line.fields = std::move(kept);
  }
  return line;
}

}  // namespace

AppLogLineCapture::AppLogLineCapture() {
  if (isAppLoggingInstalled()) return;
  LogFacility& facility = LogFacility::current();
  // Empty when the root had no level of its own; restoring it then erases the level again.
  previousThreshold_ = facility.level(kRoot);
  facility.setLevel(kRoot, LogLevel::Debug);
  subscription_ = facility.subscribe(kRoot, [this](const LogRecord& record) { lines_.push_back(lineOf(record)); });
}

AppLogLineCapture::~AppLogLineCapture() {
  if (!subscription_) return;
  LogFacility& facility = LogFacility::current();
  facility.unsubscribe(*subscription_);
  facility.setLevel(kRoot, previousThreshold_);
}

void replayAppLogLines(const std::vector<CapturedLogLine>& lines) {
  for (const auto& line : lines) {
    AppLog::of(line.scope).event(canonicalLogLevel(line.level), line.message, line.fields.value_or(LogFields{}));
  }
}

}  // namespace quorvane
