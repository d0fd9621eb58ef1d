#pragma once

#include <QLoggingCategory>
#include <cstdio>
#include <functional>
#include <string>

// The export engine's lines in the host's log ("quorvane.host.export").
Q_DECLARE_LOGGING_CATEGORY(exportKitLog)

namespace quorvane::exportkit {

// A printf-style diagnostic line of at most 511 bytes.
std::string formattedDiagnostic(const char* format, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The export engine's diagnostic lines: when a sink is installed (it forwards them to the application's
// diagnostic log) each goes there and only warnings also go to the host's log; without one, all go to the
// host's log. Callable from any thread; the sink runs on the caller's thread, outside the lock.
class TrackVideoExportDiagnostics {
 public:
  using Sink = std::function<void(const std::string& message, const std::string& level)>;

  static void setSink(Sink sink);
  // level: "trace", "debug" or "warning".
  static void log(const std::string& message, const std::string& level = "debug");
};

}  // namespace quorvane::exportkit
