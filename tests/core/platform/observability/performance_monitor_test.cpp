/*
 * Checks that a performance trace wraps a coroutine body without changing its result or its
 * exception, and that names, attributes and metrics are cleaned before use. The fake recorder and
 * the traces it hands out write to one shared log, so a test sees starts and stops in their true
 * order. The recorder is set globally, so each tracing test sets its own.
 */
#include "core/platform/observability/performance_monitor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/observability/app_observability.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

QCoro::Task<int> answer() { co_return 42; }
// The co_return is never reached but makes this a coroutine: the exception is stored in the task
// and surfaces when it is awaited, not when failing() is called.
QCoro::Task<int> failing() {
  throw std::runtime_error("body failed");
  co_return 0;
}

struct TraceLog {
  std::vector<std::string> events;
};

class FakeTrace final : public PerformanceTrace {
 public:
  FakeTrace(TraceLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  QCoro::Task<void> stop() override {
    log_->events.push_back("stop " + name_);
    co_return;
  }

 private:
  // Not owned; the log must outlive the recorder and its traces.
  TraceLog* log_;
  std::string name_;
};

class FakeRecorder final : public PerformanceTraceRecorder {
 public:
  explicit FakeRecorder(TraceLog* log) : log_(log) {}
  QCoro::Task<std::unique_ptr<PerformanceTrace>> start(std::string name, TraceAttributes, TraceMetrics) override {
    log_->events.push_back("start " + name);
    co_return std::make_unique<FakeTrace>(log_, name);
  }

 private:
  TraceLog* log_;
};

TEST(PerformanceMonitorTest, WithoutARecorderTheBodyRunsAndItsFailureReachesTheCaller) {
  PerformanceMonitor::setRecorder(nullptr);
  EXPECT_EQ(await(PerformanceMonitor::trace("load", [] { return answer(); })), 42);
  EXPECT_THROW(await(PerformanceMonitor::trace("load", [] { return failing(); })), std::runtime_error);
}

TEST(PerformanceMonitorTest, ATraceStopsWhetherTheBodySucceedsOrFails) {
  TraceLog log;
  PerformanceMonitor::setRecorder(std::make_shared<FakeRecorder>(&log));
  EXPECT_EQ(await(PerformanceMonitor::trace("ok", [] { return answer(); })), 42);
  EXPECT_THROW(await(PerformanceMonitor::trace("bad", [] { return failing(); })), std::runtime_error);
  // The recorder points at the local log, so it is taken out before the log goes away.
  PerformanceMonitor::setRecorder(nullptr);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start ok", "stop ok", "start bad", "stop bad"}));
}

TEST(PerformanceMonitorTest, TraceNamesAndAttributesAreSanitised) {
  EXPECT_EQ(PerformanceMonitor::traceName("  "), "unnamed_trace");
  // A run of unsuitable characters becomes one underscore: the colon and the space after it give a
  // single one.
  EXPECT_EQ(PerformanceMonitor::traceName("Import: GoPro/Card"), "Import_GoPro_Card");
  EXPECT_EQ(PerformanceMonitor::traceName(std::string(150, 'a')).size(), 100u);

  const TraceAttributes attributes{{"a", "1"},      {"b", " two  words "},
                                   {"", "dropped"}, {"c", "   "},
                                   {"a", "dup"},    {"d", "4"},
                                   {"e", "5"},      {"f", "6"},
                                   {"g", "7"}};
  // Five attributes at most. The blank value of c and the second a are dropped without using up a
  // place, so d and e still fit and f and g do not.
  EXPECT_EQ(PerformanceMonitor::sanitizeTraceAttributes(attributes),
            (TraceAttributes{{"a", "1"}, {"b", "two_words"}, {"unnamed_trace", "dropped"}, {"d", "4"}, {"e", "5"}}));
  const auto longKey = PerformanceMonitor::sanitizeTraceAttributes({{std::string(60, 'k'), "v"}});
  ASSERT_EQ(longKey.size(), 1u);
  EXPECT_EQ(longKey[0].first.size(), 40u);

  // Two names that clean to the same key collide: here the later value, 3, wins, whereas
  // attributes keep the first.
  EXPECT_EQ(PerformanceMonitor::sanitizeTraceMetrics({{"rows read", 1}, {"other", 2}, {"rows-read", 3}}),
            (TraceMetrics{{"rows_read", 3}, {"other", 2}}));
}

TEST(AppObservabilityTest, TheNoopBackendAcceptsEverything) {
  AppObservability::setBackend(nullptr);
  await(AppObservability::escalateForHandler(std::make_exception_ptr(std::runtime_error("x")), StackTrace{}, "r"));
  await(AppObservability::logEvent("opened", LogFields{{"n", 1}}));
}

}  // namespace
}  // namespace quorvane
