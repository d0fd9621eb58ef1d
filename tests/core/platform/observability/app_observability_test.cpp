/*
 * Drives the static observability facade against a recording backend and a virtual clock, then
 * checks what reached the diagnostic log and the backend. State in the facade outlives a single
 * test, so the fixture resets it before and after each one. Failures go in as exception pointers
 * and come out as log entries, crash reports and events; status changes come out as custom keys.
 * Time moves only by hand, so limits of a minute or of five seconds pass without waiting.
 */
#include "core/platform/observability/app_observability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// What the facade handed to its backend, in order.
struct RecordingBackend final : ObservabilityBackend {
  struct Event {
    std::string name;
    std::optional<LogFields> parameters;
  };
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<Event> events;
  std::vector<std::string> reportReasons;

  // The value is kept as text, so tests compare strings whatever kind was published. A QCoro task
  // starts at once and this body never suspends, so the key is on record when the call returns,
  // awaited or not.
  QCoro::Task<void> setCustomKey(std::string key, LogValue value) override {
    keys.emplace_back(std::move(key), value.toText());
    co_return;
  }
  QCoro::Task<void> setTelemetryUserId(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters) override {
    events.push_back({std::move(name), std::move(parameters)});
    co_return;
  }
  QCoro::Task<void> recordError(std::exception_ptr, StackTrace, std::string reason) override {
    reportReasons.push_back(std::move(reason));
    co_return;
  }

  // Repeats stay in, in the order published, so the size of the result shows whether an unchanged
  // value was sent again.
  std::vector<std::string> valuesOf(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : keys) {
      if (k == key) values.push_back(v);
    }
    return values;
  }
};

class AppObservabilityFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first: state left by an earlier test would otherwise decide what counts as a
    // change or a recent attempt.
    AppObservability::resetForTesting();
    Clock::install(clock_);
    AppObservability::setBackend(backend_);
  }
  void TearDown() override {
    AppObservability::resetForTesting();
    Clock::install(nullptr);
  }

  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
};

std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(std::runtime_error(text)); }

TEST_F(AppObservabilityFacadeTest, ANonFatalIsLoggedReportedWithItsReasonAndLeavesABreadcrumb) {
  // Without a crash reason the event name doubles as the report reason. A given one replaces it in
  // the report, while the log line and the event keep the event name.
  struct Case {
    std::optional<std::string> crashReason;
    std::string expectedReportReason;
  };
  for (const Case& c : {Case{std::nullopt, "video_export_failed"}, Case{"encoder_crashed", "encoder_crashed"}}) {
    testing::ScopedAppLogging logging;
    // The backend belongs to the fixture and lives through both cases, so the first case's records
    // have to go before the size checks.
    backend_->reportReasons.clear();
    backend_->events.clear();
    testing::await(AppObservability::recordNonFatal(failure("muxer closed"), StackTrace{"frame"}, "video_export_failed",
                                                    "video_export", c.crashReason, LogFields{{"clip", 3}}));

    const auto entries = logging.log().visibleEntriesSnapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Error);
    EXPECT_EQ(entries[0].scope, "video_export");
    EXPECT_EQ(entries[0].message, "video_export_failed. runtime_error: muxer closed");
    EXPECT_EQ(backend_->reportReasons, std::vector<std::string>{c.expectedReportReason});
    ASSERT_EQ(backend_->events.size(), 1u);
    EXPECT_EQ(backend_->events[0].name, "video_export_failed");
    EXPECT_EQ(backend_->events[0].parameters,
              (LogFields{{"scope", "video_export"}, {"error_type", "runtime_error"}, {"clip", 3}}));
  }
}

TEST_F(AppObservabilityFacadeTest, WithoutAppLoggingANonFatalStillReachesTheLogAndTheBackend) {
  DiagnosticLog log;
  DiagnosticLog::setInstance(&log);
  testing::await(AppObservability::recordNonFatal(failure("x"), {}, "sync_failed", "sync"));
  // The log is a local, so the global pointer to it is cleared before the test ends.
  DiagnosticLog::setInstance(nullptr);
  EXPECT_EQ(backend_->reportReasons, std::vector<std::string>{"sync_failed"});
  ASSERT_EQ(log.visibleEntriesSnapshot().size(), 1u);
  EXPECT_EQ(log.visibleEntriesSnapshot()[0].message, "sync_failed. runtime_error: x");
}

TEST_F(AppObservabilityFacadeTest, AnExpectedFailureWarnsWithoutAReport) {
  testing::ScopedAppLogging logging;
  testing::await(AppObservability::recordExpectedFailure(failure("offline"), "upload_skipped", "sync",
                                                         LogFields{{"scope", "override"}}));
  const auto entries = logging.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(entries[0].message, "upload_skipped: runtime_error: offline");
  EXPECT_TRUE(backend_->reportReasons.empty());
  // A parameter named like a fixed key replaces its value in place.
  EXPECT_EQ(backend_->events.at(0).parameters, (LogFields{{"scope", "override"}, {"error_type", "runtime_error"}}));
}

TEST_F(AppObservabilityFacadeTest, CloudFailureContextLeavesOutDefaultsAndUnknownKeysAndStopsAt200) {
  struct Case {
    LogFields context;
    std::string expected;
  };
  const std::string longId(300, 'a');
  // A zero age, a null session id and a key the facade does not list are left out. Listed keys
  // come in the facade's own order: error_code precedes attempt although the context has them the
  // other way round. In the last case the text up to the equals sign takes 30 characters, so 170
  // of the 300 letters remain.
  const std::vector<Case> cases = {
      {{{"auth_identity_age_s", 0}, {"has_user", true}}, "sync/upload_failed has_user=true"},
      {{{"auth_identity_age_s", 12}}, "sync/upload_failed auth_identity_age_s=12"},
      {{{"attempt", 2}, {"error_code", "unavailable"}, {"unlisted", 1}, {"session_id", nullptr}},
       "sync/upload_failed error_code=unavailable attempt=2"},
      {{{"session_id", longId}}, ("sync/upload_failed session_id=" + longId).substr(0, 200)},
  };
  for (const auto& c : cases) {
    testing::await(AppObservability::publishCloudFailureContext(c.context, "upload_failed", "sync"));
    EXPECT_EQ(backend_->valuesOf("last_cloud_failure").back(), c.expected);
  }
}

TEST_F(AppObservabilityFacadeTest, AttestationStatusPublishesChangesOnceAndCallsTheRecoveryHookOnRecovery) {
  int recoveries = 0;
  AppObservability::setAppCheckRecoveryHook([&] { ++recoveries; });
  EXPECT_EQ(AppObservability::appCheckTokenStatusAgeSeconds(), -1);
  EXPECT_FALSE(AppObservability::appCheckRecentlyFailed());

  AppObservability::setAppCheckTokenStatus("unavailable", "empty_token");
  // The same status and error again: neither key is published a second time.
  AppObservability::setAppCheckTokenStatus("unavailable", "empty_token");
  EXPECT_EQ(backend_->valuesOf("app_check_token"), std::vector<std::string>{"unavailable"});
  EXPECT_EQ(backend_->valuesOf("app_check_error"), std::vector<std::string>{"empty_token"});
  EXPECT_EQ(backend_->valuesOf("app_check_last_failure").back(), "2023-11-14T22:13:20.000Z empty_token");

  clock_->advance(60s);
  EXPECT_TRUE(AppObservability::appCheckRecentlyFailed());
  AppObservability::setAppCheckTokenStatus("available");
  // Available after available is no recovery, so the hook count stays at one.
  AppObservability::setAppCheckTokenStatus("available");
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(backend_->valuesOf("app_check_token"), (std::vector<std::string>{"unavailable", "available"}));
  EXPECT_EQ(backend_->valuesOf("app_check_error").back(), "");

  clock_->advance(1500ms);
  EXPECT_FALSE(AppObservability::appCheckRecentlyFailed());
  // Ages are whole seconds, rounded down: 1.5 s since the recovery gives 1, and 60 + 1.5 s since
  // the failure gives 61 below.
  EXPECT_EQ(AppObservability::appCheckTokenStatusAgeSeconds(), 1);
  const LogFields parameters = AppObservability::appCheckReportParameters();
  EXPECT_EQ(parameters, (LogFields{{"app_check", "available"},
                                   {"app_check_age_s", 1},
                                   {"app_check_last_failure", "2023-11-14T22:13:20.000Z empty_token"},
                                   {"app_check_last_failure_age_s", 61}}));
}

TEST_F(AppObservabilityFacadeTest, RefreshesShareOneProbeAndWaitAMinuteBetweenAttempts) {
  int probes = 0;
  std::vector<Completer<void>> running;
  AppObservability::setAuthIdentityRefreshHook([&]() -> QCoro::Task<void> {
    ++probes;
    // Each probe stays pending until the test completes its entry here, which lets two refreshes
    // overlap.
    running.emplace_back();
    return running.back().future().wait();
  });

  auto first = AppObservability::refreshAuthIdentityStatus();
  auto second = AppObservability::refreshAuthIdentityStatus();
  EXPECT_EQ(probes, 1);
  running.back().complete();
  testing::await(std::move(first));
  testing::await(std::move(second));

  clock_->advance(30s);
  testing::await(AppObservability::refreshAuthIdentityStatus());
  EXPECT_EQ(probes, 1);

  // 30 + 31 = 61 s since the last attempt, just past the minute.
  clock_->advance(31s);
  auto third = AppObservability::refreshAuthIdentityStatus();
  EXPECT_EQ(probes, 2);
  // A probe that hangs is given up after five seconds.
  clock_->advance(5s);
  testing::await(std::move(third));

  // A status set within the last minute needs no probe.
  clock_->advance(61s);
  AppObservability::setAuthIdentityStatus("guest");
  clock_->advance(10s);
  // The last attempt is 5 + 61 + 10 = 76 s old and would allow a probe; the status set 10 s ago is
  // what holds it back.
  testing::await(AppObservability::refreshAuthIdentityStatus());
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(AppObservability::authIdentityStatusAgeSeconds(), 10);
}

TEST_F(AppObservabilityFacadeTest, AFailingProbeIsSwallowed) {
  // Without co_await or co_return this lambda is a plain function, so it throws while the hook is
  // being called, before any task exists. The refresh has to catch that as well as a failure from
  // an awaited task.
  AppObservability::setAppCheckRefreshHook([]() -> QCoro::Task<void> { throw std::runtime_error("provider gone"); });
  EXPECT_NO_THROW(testing::await(AppObservability::refreshAppCheckStatus()));
}

}  // namespace
}  // namespace quorvane
