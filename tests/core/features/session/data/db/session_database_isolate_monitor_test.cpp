/*
 * Drives the isolate monitor through its lifecycle calls by hand, with no real worker, and
 * compares the log lines and events it emits. Whether closeRequested came first decides if an end
 * is routine or a warning with an event. Exit releases those who wait, and a separate test lets
 * that release coincide with the wait's time limit.
 */
#include "core/features/session/data/db/session_database_isolate_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/main_loop.h"

namespace quorvane::session {
namespace {

using testing::await;

class SessionDatabaseIsolateMonitorTest : public ::testing::Test {
 protected:
  SessionDatabaseIsolateMonitorTest()
      : monitor(sink(), [this](const std::string& name, const nlohmann::ordered_json& params) {
          events.push_back(name + " " + params.dump());
        }) {}

  SessionDatabaseLogSink sink() {
    SessionDatabaseLogSink s;
    s.isEnabled = [](LogLevel) { return true; };
    s.verbosityIsTrace = [] { return false; };
    // The level is written as its number, so the expected lines begin with 500 for debug and 900
    // for warning.
    s.write = [this](LogLevel level, std::string_view message, const nlohmann::ordered_json& fields) {
      lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(message) + " " + fields.dump());
    };
    return s;
  }

  std::vector<std::string> lines;
  std::vector<std::string> events;
  // Declared last so that it is built after lines and events and destroyed before them, since its
  // callbacks append to both.
  SessionDatabaseIsolateMonitor monitor;
};

TEST_F(SessionDatabaseIsolateMonitorTest, RequestedShutdownAndExitAreLoggedAtDebug) {
  monitor.workerStarting();
  monitor.workerStarted();
  monitor.closeRequested();
  monitor.onShutdown();
  monitor.onExit();
  monitor.onExit();  // a second exit changes nothing and logs nothing
  EXPECT_EQ(lines, (std::vector<std::string>{"500 Session database isolate shutting down. {}",
                                             "500 Session database isolate exited. {}"}));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(monitor.isReleased());
  EXPECT_TRUE(await(monitor.waitForRelease()));
}

// Neither closeRequested nor workerStarted is called, so both ends are warnings and the exit
// reports started as false.
TEST_F(SessionDatabaseIsolateMonitorTest, UnrequestedEndsAreWarningsWithEvents) {
  monitor.workerStarting();
  monitor.onShutdown();
  monitor.onExit();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "900 Session database isolate shutting down without a close request. {}",
                       "900 Session database isolate exited without a close request. {\"started\":false}"}));
  EXPECT_EQ(events, (std::vector<std::string>{"session_db_isolate_unrequested_shutdown {}",
                                              "session_db_isolate_unrequested_exit {\"started\":false}"}));
}

TEST_F(SessionDatabaseIsolateMonitorTest, AnUncaughtErrorIsClassifiedAndChangesNoState) {
  monitor.workerStarting();
  monitor.onError("SqliteException(5): database is locked");
  // An empty text still gives a record, of type other and without the sqlite_code field.
  monitor.onError("");
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                R"(900 Session database isolate raised an uncaught error. {"type":"SqliteException","sqlite_code":5})",
                R"(900 Session database isolate raised an uncaught error. {"type":"other"})"}));
  EXPECT_EQ(events.front(), R"(session_db_isolate_uncaught_error {"type":"SqliteException","sqlite_code":5})");
  EXPECT_FALSE(monitor.isReleased());
  EXPECT_FALSE(monitor.hasExited());
}

// The release is told while the wait's limit runs out: whichever of the two the loop takes first ends the wait,
// and the other finds nothing of it left to touch.
TEST(SessionDatabaseIsolateMonitorRaceTest, AReleaseToldAsTheWaitRunsOutEndsItOnce) {
  for (int round = 0; round < 40; ++round) {
    SessionDatabaseLogSink quiet;
    quiet.isEnabled = [](LogLevel) { return false; };
    quiet.verbosityIsTrace = [] { return false; };
    quiet.write = [](LogLevel, std::string_view, const nlohmann::ordered_json&) {};
    SessionDatabaseIsolateMonitor monitor(quiet, {}, std::chrono::milliseconds(1));
    monitor.workerStarting();
    auto waiting = monitor.waitForRelease();
    bool ended = false;
    // The lambda captures nothing and takes its data as parameters. The closure is gone at the end
    // of this statement, while the coroutine runs on and may use only what its own frame holds.
    auto watching = [](QCoro::Task<bool> wait, bool& ended) -> QCoro::Task<void> {
      co_await std::move(wait);
      ended = true;
    }(std::move(waiting), ended);
    monitor.onExit();
    // Both the limit and the news of the release are due by the time the loop runs again.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(testing::runLoopUntil([&] { return ended; }));
    // Lets the loser of the race run while the monitor still exists, so that a second ending would
    // show in this round.
    testing::drainEvents();
  }
}

// With no worker ever started there is nothing to wait for, so the wait reports a release and logs
// nothing.
TEST_F(SessionDatabaseIsolateMonitorTest, WaitingWithoutAWorkerYieldsAtOnce) {
  EXPECT_TRUE(await(monitor.waitForRelease()));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace quorvane::session
