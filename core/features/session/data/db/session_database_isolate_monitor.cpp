/*
 * Follows the end of the database worker and lets a closing caller wait until SQLite is released.
 * A failed start, a shutdown and an exit all lead to `markReleased`, which sets a flag and emits
 * one signal; `waitForRelease` checks the flag and otherwise waits for that signal up to a limit.
 * Whether a close was requested decides if an ending is logged as routine or as a warning with an
 * event.
 */
#include "core/features/session/data/db/session_database_isolate_monitor.h"

#include <QElapsedTimer>

#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"

#include "core/features/session/data/db/session_database_isolate_error.h"

namespace quorvane::session {

SessionDatabaseIsolateMonitor::SessionDatabaseIsolateMonitor(SessionDatabaseLogSink log,
                                                             SessionDatabaseEventSink logEvent,
                                                             std::chrono::milliseconds releaseWait)
    : log_(std::move(log)), logEvent_(std::move(logEvent)), releaseWait_(releaseWait) {}

void SessionDatabaseIsolateMonitor::markReleased() {
  // Shutdown and exit can both arrive for one worker; the flag lets the signal go out once. It is
  // set before the emit, so a slot that reads it already sees the release.
  if (released_) return;
  released_ = true;
  Q_EMIT released();
}

// A failed start counts as a release, so a waiter need not sit out the whole limit.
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
  // An exit with no shutdown notice before it must still free a waiter.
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

// Only the class and code are logged or sent on, never the error text itself.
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
  // A connection made after the signal was emitted would never hear it, and the wait would run to
  // its limit.
  if (!released_) {
    // The release completes a result of the wait's own rather than resuming it from the connection: a release told
    // as the limit runs out is still delivered after the wait has ended, and then finds only that result.
    Completer<void> release;
    // Queued delivery runs the lambda from the event loop, not inside the emit, so a waiter does
    // not resume in the middle of `onShutdown` or `onExit`.
    const auto connection = connect(this, &SessionDatabaseIsolateMonitor::released, this,
                                    [release]() mutable { release.complete(); }, Qt::QueuedConnection);
    auto waiting = settle(withinTimeLimit(release.future().wait(), releaseWait_, Clock::currentShared()));
    co_await std::move(waiting);
    disconnect(connection);
  }
  // The flag decides, not how the wait ended: a release marked just as the limit ran out still
  // counts as success.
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
