#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/async/completer.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::desktop {

class ErrorReportingClient;

// The three kinds of file panel the application opens.
enum class NativeFilePanel { openFiles, chooseFolder, saveFile };

std::string_view nativeFilePanelName(NativeFilePanel panel);

// The error-reporting client's detection of a blocked main thread.
class AppHangTracker {
 public:
  virtual ~AppHangTracker() = default;
  // Whether hangs are tracked at all (the installed client detects them).
  virtual bool tracksHangs() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
};

// A file panel starts modally on the main thread; while it comes up a hang
// detector would see a blocked loop and report a false hang. The guard pauses
// hang tracking around the start of every panel, opens panels strictly one
// after another, logs how long the start took and reports a slow start (2 s or
// more) once per run, with the memory figures of the moment. Without hang
// tracking it only runs the operation. Main loop only.
class NativeFilePanelHangGuard {
 public:
  // Elapsed microseconds since the stopwatch was started.
  using Stopwatch = std::function<std::int64_t()>;
  using StopwatchSource = std::function<Stopwatch()>;
  using ResidentMemoryReader = std::function<std::optional<std::int64_t>()>;
  using PlayerCounts = std::function<std::map<std::string, int>()>;
  using HostMemoryReader = std::function<LogFields()>;
  // Sends a slow-start report; answers whether anything was sent.
  using SlowPanelReporter = std::function<QCoro::Task<bool>(LogFields)>;

  struct Inputs {
    std::shared_ptr<AppHangTracker> tracker;  // none: hangs are not tracked
    StopwatchSource stopwatch;                // default: the monotonic clock
    ResidentMemoryReader residentMemory;      // default: /proc/self/statm
    PlayerCounts players;                     // default: LiveMediaPlayers::byRole
    HostMemoryReader hostMemory;              // default: this host's memory figures
  };

  explicit NativeFilePanelHangGuard(Inputs inputs = {});

  // The process's guard; start-up sets its reporter.
  static NativeFilePanelHangGuard& instance();

  void setSlowPanelReporter(SlowPanelReporter reporter) { reporter_ = std::move(reporter); }
  void setTracker(std::shared_ptr<AppHangTracker> tracker) { inputs_.tracker = std::move(tracker); }

  // Opens a panel through `operation`, whose task is what this gives back (its
  // errors are the caller's). The next panel may start once this one has
  // started and tracking was resumed, not only once it has closed.
  template <typename T>
  QCoro::Task<T> run(NativeFilePanel panel, std::function<QCoro::Task<T>()> operation);

 private:
  bool tracksHangs() const { return inputs_.tracker != nullptr && inputs_.tracker->tracksHangs(); }
  bool pauseTracking(NativeFilePanel panel);
  LogFields memoryFields() const;
  void resumeAndReport(NativeFilePanel panel, std::int64_t elapsedUs, LogFields memory);
  // False (after an error record) when tracking could not be resumed.
  bool resumeTracking(NativeFilePanel panel);
  void reportSlowStart(LogFields fields);

  Inputs inputs_;
  SlowPanelReporter reporter_;
  bool reported_ = false;
  SharedFuture<void> chain_ = SharedFuture<void>::completed();
};

template <typename T>
QCoro::Task<T> NativeFilePanelHangGuard::run(NativeFilePanel panel, std::function<QCoro::Task<T>()> operation) {
  if (!tracksHangs()) {
    T result = co_await operation();
    co_return result;
  }
  const SharedFuture<void> previous = chain_;
  Completer<void> turn;
  chain_ = turn.future();
  co_await previous.wait();
  const bool paused = pauseTracking(panel);
  LogFields memory;
  if (paused) memory = memoryFields();
  const Stopwatch stopwatch = inputs_.stopwatch();
  std::optional<QCoro::Task<T>> opening;
  std::exception_ptr startError;
  try {
    opening.emplace(operation());
  } catch (...) {
    startError = std::current_exception();
  }
  if (paused) {
    if (startError) {
      resumeTracking(panel);
    } else {
      resumeAndReport(panel, stopwatch(), std::move(memory));
    }
  }
  turn.complete();
  if (startError) std::rethrow_exception(startError);
  T result = co_await std::move(*opening);
  co_return result;
}

// Opens a file panel through the process's guard. Every panel of the
// application goes through here.
template <typename T>
QCoro::Task<T> openNativeFilePanel(NativeFilePanel panel, std::function<QCoro::Task<T>()> operation) {
  return NativeFilePanelHangGuard::instance().run<T>(panel, std::move(operation));
}

// The slow-panel reporter over the error-reporting client: with consent, a
// warning "Native file panel was slow to start." grouped as
// "desktop-file-panel"/"slow-startup", tagged with its source, panel, player
// count and memory size, and the fields as the context "file_panel"; without
// consent nothing is sent and the answer is false.
NativeFilePanelHangGuard::SlowPanelReporter sentrySlowFilePanelReport(std::function<bool()> consentGiven,
                                                                      std::weak_ptr<ErrorReportingClient> client);

}  // namespace quorvane::desktop
