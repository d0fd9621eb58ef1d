/*
 * Supplies the steps that the header's run() puts around a panel's start: pausing hang tracking,
 * reading the memory figures, resuming, then logging and perhaps reporting the start time.
 * Failures of the tracker, the figures or the reporter are caught here, so they do not reach the
 * code that opens the panel. Defaults for the clock and the host readers are filled in once, at
 * construction; the tracker and the reporter may be set later. The reporter at the end turns the
 * collected fields into an event for the error-reporting client.
 */
#include "desktop/platform/native_file_panel_guard.h"

#include <chrono>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/platform/desktop_host_hardware.h"
#include "desktop/platform/error_reporting_client.h"
#include "desktop/platform/host_system_values.h"
#include "desktop/platform/live_media_players.h"

namespace quorvane::desktop {
namespace {

// The bound itself counts as slow: 1'999'999 us is logged as info with startup_ms 1999, while
// 2'000'000 us is logged as a warning and goes on to the report.
constexpr std::int64_t kSlowPanelStartUs = 2'000'000;

const AppLogger& filePanelLog() { return AppLog::of("desktop.file_panel"); }

// Fills only the readers the caller left empty, so a test can replace one and keep the rest. The
// tracker has no default: without one, run() just awaits the operation.
NativeFilePanelHangGuard::Inputs completedGuardInputs(NativeFilePanelHangGuard::Inputs inputs) {
  if (!inputs.stopwatch) {
    inputs.stopwatch = [] {
      const auto start = std::chrono::steady_clock::now();
      return [start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      };
    };
  }
  if (!inputs.residentMemory || !inputs.hostMemory) {
    // One host object serves both readers; the lambdas share its ownership and keep it alive as
    // long as the guard's inputs.
    auto host = std::make_shared<LinuxHostSystemValues>();
    if (!inputs.residentMemory) inputs.residentMemory = [host] { return host->residentMemoryBytes(); };
    if (!inputs.hostMemory) {
      // The installed memory does not change while the process runs.
      inputs.hostMemory = [host, size = std::optional<std::optional<std::int64_t>>()]() mutable {
        // The outer optional says whether the size was read yet, the inner one whether the reading
        // gave a figure, so an empty answer is kept too and not asked for again.
        if (!size) size = host->installedMemoryBytes();
        return readHostMemoryPressure(*host, *size);
      };
    }
  }
  if (!inputs.players) inputs.players = &LiveMediaPlayers::byRole;
  return inputs;
}

QCoro::Task<void> sendSlowPanelReport(NativeFilePanelHangGuard::SlowPanelReporter reporter, LogFields fields,
                                      bool* reported) {
  // A reporter that throws ends up in the outcome instead of escaping from a task nobody awaits.
  // In that case the flag stays set, and no later slow start is reported in this run.
  auto sending = settleAction([&reporter, &fields] { return reporter(fields); });
  Settled<bool> outcome = co_await std::move(sending);
  if (outcome.failed()) {
    filePanelLog().warning("Slow native file panel could not be reported.",
                           {{"error", db::errorTypeName(outcome.error)}});
    co_return;
  }
  // Nothing was sent (no consent yet): a later slow start may still be
  // reported.
  if (!*outcome.value) *reported = false;
}

}  // namespace

std::string_view nativeFilePanelName(NativeFilePanel panel) {
  switch (panel) {
    case NativeFilePanel::openFiles:
      return "openFiles";
    case NativeFilePanel::chooseFolder:
      return "chooseFolder";
    case NativeFilePanel::saveFile:
      return "saveFile";
  }
  return "openFiles";
}

NativeFilePanelHangGuard::NativeFilePanelHangGuard(Inputs inputs) : inputs_(completedGuardInputs(std::move(inputs))) {}

NativeFilePanelHangGuard& NativeFilePanelHangGuard::instance() {
  static NativeFilePanelHangGuard guard;
  return guard;
}

// On false, run() neither reads the memory figures nor resumes, so a resume is attempted only
// after a pause that succeeded.
bool NativeFilePanelHangGuard::pauseTracking(NativeFilePanel panel) {
  try {
    inputs_.tracker->pause();
    return true;
  } catch (...) {
    filePanelLog().warning(
        "App hang tracking could not be paused for a native file panel.",
        {{"panel", std::string(nativeFilePanelName(panel))}, {"error", db::errorTypeName(std::current_exception())}});
    return false;
  }
}

// A figure that cannot be read is left out; the panel opens regardless.
LogFields NativeFilePanelHangGuard::memoryFields() const {
  LogFields fields;
  // Each group of figures has its own try block, so one failing reader does not cost the others.
  try {
    for (const auto& [key, value] : inputs_.hostMemory()) fields.set(key, value);
  } catch (...) {
  }
  try {
    // Bytes to whole MiB, rounded down: 157'810'688 bytes give 150.
    if (const auto rss = inputs_.residentMemory(); rss && *rss > 0) fields.set("rss_mb", *rss / 1'048'576);
  } catch (...) {
  }
  try {
    const auto players = inputs_.players();
    std::int64_t total = 0;
    for (const auto& [role, count] : players) total += count;
    fields.set("players", total);
    for (const auto& [role, count] : players) fields.set("players_" + role, count);
  } catch (...) {
  }
  return fields;
}

bool NativeFilePanelHangGuard::resumeTracking(NativeFilePanel panel) {
  try {
    inputs_.tracker->resume();
    return true;
  } catch (...) {
    filePanelLog().error(
        "App hang tracking could not be resumed after a native file panel.",
        {{"panel", std::string(nativeFilePanelName(panel))}, {"error", db::errorTypeName(std::current_exception())}});
    return false;
  }
}

void NativeFilePanelHangGuard::resumeAndReport(NativeFilePanel panel, std::int64_t elapsedUs, LogFields memory) {
  // Tracking comes back before anything is logged or reported. If it cannot be resumed, the error
  // record is the only trace of this start.
  if (!resumeTracking(panel)) return;
  LogFields fields{{"panel", std::string(nativeFilePanelName(panel))}, {"startup_ms", elapsedUs / 1000}};
  for (const auto& [key, value] : memory) fields.set(key, value);
  if (elapsedUs < kSlowPanelStartUs) {
    filePanelLog().info("Native file panel started.", fields);
    return;
  }
  filePanelLog().warning("Native file panel was slow to start; not reported as an app hang.", fields);
  reportSlowStart(std::move(fields));
}

void NativeFilePanelHangGuard::reportSlowStart(LogFields fields) {
  if (!reporter_ || reported_) return;
  // Set before the sending starts, so that a second slow start while the first report is still
  // under way does not send another.
  reported_ = true;
  // The guard lives for the process, so the flag outlives the report.
  auto sending = sendSlowPanelReport(reporter_, std::move(fields), &reported_);
}

NativeFilePanelHangGuard::SlowPanelReporter sentrySlowFilePanelReport(std::function<bool()> consentGiven,
                                                                      std::weak_ptr<ErrorReportingClient> client) {
  return [consentGiven = std::move(consentGiven), client = std::move(client)](LogFields fields) -> QCoro::Task<bool> {
    // The weak pointer is locked at each report, so the reporter may outlive the client; it then
    // answers false, as it does without consent.
    const auto reporting = client.lock();
    if (!consentGiven || !consentGiven() || reporting == nullptr) co_return false;
    ErrorReportEventScope scope;
    scope.level = ErrorReportLevel::warning;
    scope.fingerprint = {"desktop-file-panel", "slow-startup"};
    scope.tags.set("source", "file_panel");
    // Only fields that are present become tags. This runs before the fields are moved into the
    // context below, since the values are read from them in place.
    for (const char* key : {"panel", "players", "memory_gib", "memory_pressure"}) {
      if (const auto* value = fields.find(key)) scope.tags.set(key, value->toText());
    }
    scope.contexts.set("file_panel", std::move(fields));
    reporting->captureMessage("Native file panel was slow to start.", std::move(scope));
    co_return true;
  };
}

}  // namespace quorvane::desktop
