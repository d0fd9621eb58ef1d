#include "core/features/session/data/db/session_database_isolate_monitor.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>

#include "core/features/session/data/db/session_database_isolate_error.h"

namespace quorvane::session {

SessionDatabaseIsolateMonitor::SessionDatabaseIsolateMonitor(SessionDatabaseLogSink log,
                                                             SessionDatabaseEventSink logEvent,
                                                             std::chrono::milliseconds releaseWait)
    : log_(std::move(log)), logEvent_(std::move(logEvent)), releaseWait_(releaseWait) {}

void SessionDatabaseIsolateMonitor::markReleased() {
  if (released_) return;
  released_ = true;
  Q_EMIT released();
}

void SessionDatabaseIsolateMonitor::workerStartFailed() { markReleased(); }

void SessionDatabaseIsolateMonitor::onShutdown() {
  markReleased();
  if (closeRequested_) {
    log_.record(LogLevel::Debug, "Session database isolate shutting down.", nlohmann::ordered_json::object());
  } else {
    log_.record(LogLevel::Warning, "Session database isolate shutting down without a close request.",
                nlohmann::ordered_json::object());
    if (logEvent_) logEvent_("session_db_isolate_unrequested_shutdown", nlohmann::ordered_json::object());
  }
}

void SessionDatabaseIsolateMonitor::onExit() {
  if (exited_) return;
  exited_ = true;
  markReleased();
  if (closeRequested_) {
    log_.record(LogLevel::Debug, "Session database isolate exited.", nlohmann::ordered_json::object());
    return;
  }
  nlohmann::ordered_json fields;
  fields["started"] = started_;
  log_.record(LogLevel::Warning, "Session database isolate exited without a close request.", fields);
  if (logEvent_) logEvent_("session_db_isolate_unrequested_exit", fields);
}

void SessionDatabaseIsolateMonitor::onError(const std::string& text) {
  const auto found = classifySessionDatabaseIsolateError(text);
  nlohmann::ordered_json fields;
  fields["type"] = found.type;
  if (found.sqliteCode) fields["sqlite_code"] = *found.sqliteCode;
  log_.record(LogLevel::Warning, "Session database isolate raised an uncaught error.", fields);
  if (logEvent_) logEvent_("session_db_isolate_uncaught_error", fields);
}

QCoro::Task<bool> SessionDatabaseIsolateMonitor::waitForRelease() {
  if (!holdsFile()) co_return true;
  QElapsedTimer waited;
  waited.start();
  auto waiting = qCoro(this, &SessionDatabaseIsolateMonitor::released, releaseWait_);
  co_await std::move(waiting);
  if (released_) {
    nlohmann::ordered_json fields;
    fields["waited_ms"] = waited.elapsed();
    log_.record(LogLevel::Debug, "Session database isolate released SQLite.", fields);
    co_return true;
  }
  nlohmann::ordered_json fields;
  fields["timeout_ms"] = releaseWait_.count();
  log_.record(LogLevel::Warning, "Session database isolate had not released SQLite when the wait ended.", fields);
  co_return false;
}

}  // namespace quorvane::session
