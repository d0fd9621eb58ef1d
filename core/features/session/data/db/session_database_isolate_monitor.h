#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <string>

#include "core/features/session/data/db/session_database_log_sink.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session {

// Sends an analytics event with its parameters; never fails.
using SessionDatabaseEventSink = std::function<void(const std::string& name, const nlohmann::ordered_json& params)>;

// Watches the session database's worker from the main event loop: receives its
// notices (started, shutdown, uncaught error, exit), logs them, and lets close
// wait, within a bound, until the worker has let go of the file.
class SessionDatabaseIsolateMonitor : public QObject {
  Q_OBJECT

 public:
  SessionDatabaseIsolateMonitor(SessionDatabaseLogSink log, SessionDatabaseEventSink logEvent,
                                std::chrono::milliseconds releaseWait = std::chrono::milliseconds(1000));

  void closeRequested() { closeRequested_ = true; }
  bool isCloseRequested() const { return closeRequested_; }

  // The worker is being started; from now on close waits for its release.
  void workerStarting() { workerStarting_ = true; }
  // Starting it failed: there is nothing to wait for.
  void workerStartFailed();
  // The worker is up and serving.
  void workerStarted() { started_ = true; }

  void onShutdown();
  void onExit();
  void onError(const std::string& text);

  // True when the file is known to be released, false when the wait ended first.
  QCoro::Task<bool> waitForRelease();

  bool isReleased() const { return released_; }
  // From the worker's start until it has let go of the file (a close that stopped waiting leaves it holding).
  bool holdsFile() const { return workerStarting_ && !released_; }
  bool hasExited() const { return exited_; }
  bool hasStarted() const { return started_; }

 signals:
  void released();

 private:
  void markReleased();

  SessionDatabaseLogSink log_;
  SessionDatabaseEventSink logEvent_;
  std::chrono::milliseconds releaseWait_;
  bool closeRequested_ = false;
  bool workerStarting_ = false;
  bool started_ = false;
  bool exited_ = false;
  bool released_ = false;
};

}  // namespace quorvane::session
