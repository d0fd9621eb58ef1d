/*
 * Drives records from scoped loggers through the level gate, redaction and storage, then checks
 * what reaches the diagnostic log and the observability backend. Most cases share a fixture that
 * sets up logging and a recording backend, and read the log back as a snapshot. Capturing lines on
 * a worker thread, lowering detail to trace and fanning out to sinks are covered too. Backend,
 * sinks and logger levels are process-wide state, so the cases set and clear them explicitly.
 */
#include "core/platform/logging/app_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "core/platform/logging/app_log_capture.h"
#include "core/platform/logging/detail_at_trace_logger.h"
#include "core/platform/logging/log_facility.h"
#include "core/platform/logging/log_sink.h"
#include "core/platform/observability/app_observability.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"

namespace quorvane {
namespace {

using testing::await;
using testing::drainEvents;

using testing::RecordingBackend;

class AppLogTest : public ::testing::Test {
 protected:
  // The backend is global: it is set before each test body and cleared afterwards, so errors
  // recorded by one test cannot show up in the next.
  void SetUp() override { AppObservability::setBackend(backend_); }
  void TearDown() override { AppObservability::setBackend(nullptr); }

  testing::ScopedAppLogging logging_;
  std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
};

TEST_F(AppLogTest, OneLoggerPerScopeNamedUnderQuorvane) {
  // Compared by address below: asking twice for a scope must give the same object, not an equal
  // copy.
  const AppLogger& first = AppLog::of("diagnostics");
  EXPECT_EQ(&first, &AppLog::of("diagnostics"));
  EXPECT_EQ(first.name(), "quorvane.diagnostics");
  EXPECT_EQ(AppLog::db().name(), "quorvane.session_database_sql");
}

TEST_F(AppLogTest, TheLevelGateRunsBeforeALazyMessageIsBuilt) {
  int built = 0;
  // Counts its own calls, which shows whether the logger built the text or stopped at the gate
  // first.
  const auto message = [&] {
    ++built;
    return std::string("Decoded frame 12");
  };
  AppLog::of("media").trace(message);
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(logging_.log().visibleEntriesSnapshot().empty());
  // The total count is checked besides the visible list, so a record that was stored but merely
  // hidden would fail as well.
  EXPECT_EQ(logging_.log().entryCount(), 0u);

  // The change has to be awaited before logging again, or the second trace call could still meet
  // the old verbosity.
  await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace));
  AppLog::of("media").trace(message);
  EXPECT_EQ(built, 1);
  const auto entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Trace);
  EXPECT_EQ(entries[0].message, "Decoded frame 12");
  EXPECT_EQ(entries[0].scope, "media");
}

TEST_F(AppLogTest, ALevelOutsideTheTableIsStoredWithItsSourceLevel) {
  AppLog::of("sync").event(LogLevel::Config, "Configured", {{"passes", 3}});
  AppLog::of("sync").info("Started");
  const auto entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Debug);
  // Config has no diagnostic level of its own, so it is stored as Debug and its name is kept in an
  // added srcLevel field. Info has a direct counterpart and gains no field.
  EXPECT_EQ(entries[0].fields, (LogFields{{"passes", 3}, {"srcLevel", "CONFIG"}}));
  EXPECT_EQ(entries[1].level, DiagnosticLogLevel::Info);
  EXPECT_EQ(entries[1].fields, std::nullopt);
}

TEST_F(AppLogTest, ReportableEscalatesWithTheUnredactedReasonAndStoresNoInternalKeys) {
  const auto error = std::make_exception_ptr(std::runtime_error("boom"));
  const std::string message = "Upload failed [cloud_storage/unauthorized] token for bob expired";
  AppLog::of("sync").reportable(error, StackTrace{"#0 upload"}, message, std::nullopt, {{"attempt", 2}});
  // Pending main-loop events are run before the backend is read.
  drainEvents();

  const auto entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Error);
  // The stored text ends at the error code, so "token for bob expired" is gone, while the backend
  // below receives the full message as its reason.
  EXPECT_EQ(entries[0].message, "Upload failed cloud_storage/unauthorized");
  EXPECT_EQ(entries[0].fields, (LogFields{{"attempt", 2}}));
  ASSERT_EQ(backend_->errors.size(), 1u);
  EXPECT_EQ(backend_->errors[0].reason, message);
  // Equal exception pointers refer to the same exception object, so this shows that the original
  // error was passed on, not a rebuilt one.
  EXPECT_EQ(backend_->errors[0].error, error);
  EXPECT_EQ(backend_->errors[0].stackTrace.text, "#0 upload");
}

TEST_F(AppLogTest, ReportableUsesTheCrashReasonAndErrorNeverEscalates) {
  AppLog::of("outbox").reportable(std::make_exception_ptr(std::runtime_error("x")), StackTrace{},
                                  "Durable operation moved to terminal dead letter.",
                                  std::string("durable_operation_dead_lettered"));
  // Passing the internal key by hand must not escalate a plain error. The key is also stripped,
  // and as it was the only field, the entry ends up with no fields at all.
  AppLog::of("outbox").error("Plain failure", {{"__escalate", true}});
  drainEvents();
  ASSERT_EQ(backend_->errors.size(), 1u);
  // An explicit crash reason takes the place of the message as the reported reason.
  EXPECT_EQ(backend_->errors[0].reason, "durable_operation_dead_lettered");
  const auto entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].fields, std::nullopt);
}

TEST_F(AppLogTest, MessagesAndFieldsLoseBackendErrorTexts) {
  AppLog::of("auth").warning("Sign-in failed: CallableFunctionsException(unavailable: try later)",
                             {{"cause", LogList{"[firebase_auth/network-request-failed] offline"}}, {"code", 14}});
  const auto entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Sign-in failed: callable/unavailable");
  // The list is turned into text before redaction, giving "[[firebase_auth/network-request-failed]
  // offline]". Everything after the code is then dropped, including the list's closing bracket,
  // while its opening one stays.
  EXPECT_EQ(entries[0].fields, (LogFields{{"cause", "[firebase_auth/network-request-failed"}, {"code", 14}}));
}

TEST_F(AppLogTest, CaptureOnTheMainLoopCapturesNothingAndReturnsTheResult) {
  auto captured = captureAppLogLines([] {
    AppLog::of("session").info("Loaded");
    return 5;
  });
  EXPECT_EQ(captured.result, 5);
  EXPECT_TRUE(captured.lines.empty());
  // On the main loop the line goes straight to the log, which is why the captured list is empty.
  EXPECT_EQ(logging_.log().visibleEntriesSnapshot().size(), 1u);
}

TEST_F(AppLogTest, CaptureOnAWorkerKeepsScalarFieldsAndDropsInternalOnes) {
  CapturedAppLog<std::monostate> captured;
  // Capture takes effect off the main loop, so the calls need a real second thread. The inner
  // lambda returns nothing, hence the std::monostate result type.
  std::thread worker([&] {
    captured = captureAppLogLines([] {
      const auto& log = AppLog::of("session.load");
      log.trace("below debug, not captured");
      log.info("Loaded window", {{"file", "gps.csv"}, {"rows", LogList{1, 2}}});
      log.debug("No fields");
      log.reportable(std::make_exception_ptr(std::runtime_error("x")), StackTrace{}, "gps_window_failed");
    });
  });
  // Joining first makes the worker's write to captured visible here and ends the thread before it
  // is destroyed.
  worker.join();
  ASSERT_EQ(captured.lines.size(), 3u);
  // The rows field is a list, not a scalar, so only file survives the capture.
  EXPECT_EQ(captured.lines[0], (CapturedLogLine{LogFields{{"file", "gps.csv"}}, DiagnosticLogLevel::Info,
                                                "Loaded window", "session.load"}));
  EXPECT_EQ(captured.lines[1].fields, std::nullopt);
  // Empty fields differ from absent ones: the reportable line carried internal fields that were
  // all dropped, leaving an empty map, whereas the debug line had none and stays nullopt.
  EXPECT_EQ(captured.lines[2].fields, LogFields{});
  EXPECT_EQ(captured.lines[2].level, DiagnosticLogLevel::Error);

  replayAppLogLines(captured.lines);
  const auto entries = logging_.log().visibleEntriesSnapshot();
  // Three entries after the replay also show that the worker had not written its lines to the log
  // itself, as that would have doubled them.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].scope, "session.load");
  EXPECT_EQ(entries[0].fields, (LogFields{{"file", "gps.csv"}}));
}

TEST_F(AppLogTest, TheDetailAtTraceVariantMovesDetailToTraceAndPassesWarningsOn) {
  DetailAtTraceLogger detail(AppLog::of("media_sync"));
  detail.info("Envelope computed");
  detail.event(LogLevel::Config, "Config detail");
  detail.warning("Slate not found");
  auto entries = logging_.log().visibleEntriesSnapshot();
  // Info and Config were lowered to Trace, which the default verbosity rejects; only the warning
  // kept its level.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Slate not found");

  await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace));
  detail.debug("Peak at 12");
  entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].level, DiagnosticLogLevel::Trace);

  DetailAtTraceLogger twice(detail);
  // Unwrapping must end at the shared scope logger itself, hence the comparison of addresses.
  EXPECT_EQ(&unwrapAppLogger(twice), &AppLog::of("media_sync"));
}

TEST_F(AppLogTest, ARecordMadeOutsideAppLoggerIsStoredWithItsOwnTextAndNoFields) {
  // Filled in by hand and published directly, this record bypasses AppLogger; its text comes from
  // message and its scope from loggerName without the "quorvane." prefix.
  LogRecord record;
  record.level = LogLevel::Warning;
  record.message = "Library warning";
  record.loggerName = "quorvane.library";
  LogFacility::current().publish(record);
  const auto entries = logging_.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].scope, "library");
  EXPECT_EQ(entries[0].message, "Library warning");
  EXPECT_EQ(entries[0].fields, std::nullopt);
}

TEST_F(AppLogTest, UninstallStopsRecordsReachingTheLog) {
  uninstallAppLogging();
  EXPECT_FALSE(isAppLoggingInstalled());
  AppLog::of("x").warning("lost");
  EXPECT_TRUE(logging_.log().visibleEntriesSnapshot().empty());
  installAppLogging();
  installAppLogging();  // a second install replaces the first
  AppLog::of("x").warning("kept");
  // Two active installs would have stored "kept" twice.
  EXPECT_EQ(logging_.log().visibleEntriesSnapshot().size(), 1u);
}

TEST(AppLogLevelsTest, FacilityLevelsMapToDiagnosticLevelsByNumber) {
  struct Case {
    int number;
    DiagnosticLogLevel expected;
  };
  // Levels in between fall back to the next lower step: 999 is still Warning and 1000 is the first
  // Error tested.
  for (const Case& c :
       {Case{300, DiagnosticLogLevel::Trace}, Case{400, DiagnosticLogLevel::Trace},
        Case{500, DiagnosticLogLevel::Debug}, Case{700, DiagnosticLogLevel::Debug}, Case{800, DiagnosticLogLevel::Info},
        Case{900, DiagnosticLogLevel::Warning}, Case{999, DiagnosticLogLevel::Warning},
        Case{1000, DiagnosticLogLevel::Error}, Case{1200, DiagnosticLogLevel::Error}}) {
    EXPECT_EQ(toDiagnosticLevel(LogLevel{c.number}), c.expected) << c.number;
  }
  EXPECT_EQ(logLevelName(LogLevel::Trace), "FINER");
  EXPECT_EQ(logLevelName(LogLevel::Error), "SEVERE");
  EXPECT_EQ(canonicalLogLevel(DiagnosticLogLevel::Debug), LogLevel::Debug);
}

TEST(AppLogLevelsTest, ScopeOfALoggerName) {
  // Only the leading "quorvane." is removed; a foreign name stays whole and an empty one becomes
  // "app".
  EXPECT_EQ(scopeOf("quorvane.desktop.video_export"), "desktop.video_export");
  EXPECT_EQ(scopeOf("other.library"), "other.library");
  EXPECT_EQ(scopeOf(""), "app");
}

// A sink of the logging core on its own, without the diagnostic log.
class KeepingSink final : public LogSink {
 public:
  explicit KeepingSink(LogLevel least, bool throws = false) : least_(least), throws_(throws) {}
  // Compares numeric level values, so a sink takes its own least level and everything above it.
  bool accepts(LogLevel level) const override { return logLevelValue(level) >= logLevelValue(least_); }
  void write(const LogRecord& record) override {
    // Throws before storing anything, to act as a sink that is down.
    if (throws_) throw std::runtime_error("sink down");
    // The payload's message wins when there is one; a record without a payload falls back to its
    // own text.
    messages.push_back(record.payload ? record.payload->message : record.message);
  }
  std::vector<std::string> messages;

 private:
  LogLevel least_;
  bool throws_;
};

TEST(LogSinkTest, TheGateAsksTheSinksAndAFailingSinkStopsNoOther) {
  // Sinks attached earlier would also be asked by the gate and could open it, so the list is
  // emptied first.
  detachLogSinks();
  // Opens the logger level fully, leaving the decision to the sinks alone.
  LogFacility::current().setLevel("quorvane", LogLevel::Trace);
  auto failing = std::make_shared<KeepingSink>(LogLevel::Trace, true);
  auto warnings = std::make_shared<KeepingSink>(LogLevel::Warning);
  attachLogSink(failing);
  attachLogSink(warnings);
  // The test gives up its own pointer; the gate can open for debug below only if the attached list
  // keeps this sink alive.
  failing.reset();
  int built = 0;
  AppLog::of("sinks").debug([&] {
    ++built;
    return std::string("detail");
  });
  AppLog::of("sinks").warning("kept");
  EXPECT_EQ(built, 1);  // the failing sink keeps everything, so the gate opened
  // The gate asks whether some sink wants the level, but an open gate writes to the others as
  // well: the Warning sink receives the debug "detail" too. It also receives both records although
  // the sink attached before it threw.
  EXPECT_EQ(warnings->messages, (std::vector<std::string>{"detail", "kept"}));

  detachLogSinks();
  attachLogSink(warnings);
  AppLog::of("sinks").debug([&] {
    ++built;
    return std::string("dropped");
  });
  EXPECT_EQ(built, 1);  // no sink keeps debug now: the message is never built
  detachLogSinks();
  EXPECT_TRUE(appLogEnabled(LogLevel::Debug));  // without sinks: the default verbosity
  EXPECT_FALSE(appLogEnabled(LogLevel::Trace));
  // Removes the override set at the start, so that it does not leak into later tests.
  LogFacility::current().setLevel("quorvane", std::nullopt);
}

}  // namespace
}  // namespace quorvane
