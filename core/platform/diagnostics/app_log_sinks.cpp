#include "core/platform/diagnostics/app_log_sinks.h"

#include <memory>
#include <string>

#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/diagnostics/diagnostic_log_sink.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/log_facility.h"
#include "core/platform/logging/log_flush.h"
#include "core/platform/logging/log_sink.h"
#include "core/platform/observability/error_report_log_sink.h"

namespace quorvane {
namespace {

const std::string kAppLoggerName = "quorvane";

}  // namespace

void installAppLogging() {
  uninstallAppLogging();
  LogFacility* facility = &LogFacility::current();
  DiagnosticLog& log = DiagnosticLog::instance();
  facility->setLevel(kAppLoggerName, canonicalLogLevel(levelOf(log.verbosity())));
  log.setVerbosityChangeCallback([facility](DiagnosticLogVerbosity verbosity) {
    facility->setLevel(kAppLoggerName, canonicalLogLevel(levelOf(verbosity)));
  });
  attachLogSink(std::make_shared<DiagnosticLogSink>());
  attachLogSink(std::make_shared<ErrorReportLogSink>());
  // The log's file is appended to on a later turn of the loop: at the program's end, after its loop, at once.
  setLogFlush([] { DiagnosticLog::instance().writeWaitingNow(); });
}

void uninstallAppLogging() {
  detachLogSinks();
  setLogFlush(nullptr);
  DiagnosticLog::instance().setVerbosityChangeCallback(nullptr);
}

}  // namespace quorvane
