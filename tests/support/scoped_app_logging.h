#pragma once

#include <string_view>
#include <vector>

#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/logging/app_log.h"
#include "tests/support/fake_clock.h"

namespace quorvane::testing {

// A fresh, uninitialised diagnostic log installed as the process's log with
// app logging connected to it, for the lifetime of the object.
class ScopedAppLogging {
 public:
  ScopedAppLogging() : log_([this] { return DateTime::fromEpochMilliseconds(clock_.nowMs(), true); }) {
    DiagnosticLog::setInstance(&log_);
    installAppLogging();
  }
  ~ScopedAppLogging() {
    uninstallAppLogging();
    DiagnosticLog::setInstance(nullptr);
  }
  ScopedAppLogging(const ScopedAppLogging&) = delete;
  ScopedAppLogging& operator=(const ScopedAppLogging&) = delete;

  DiagnosticLog& log() { return log_; }

  // The visible entries of one scope with exactly this message, oldest first.
  std::vector<DiagnosticLogEntry> recordsOf(std::string_view scope, std::string_view message) {
    std::vector<DiagnosticLogEntry> found;
    for (auto& entry : log_.visibleEntriesSnapshot()) {
      if (entry.scope == scope && entry.message == message) found.push_back(std::move(entry));
    }
    return found;
  }
  FakeClock& clock() { return clock_; }

 private:
  FakeClock clock_;
  DiagnosticLog log_;
};

}  // namespace quorvane::testing
