/*
 * Drives the scheduler through scripted passes on a virtual clock, so waits of minutes take no
 * real time. The fixture supplies the pass and the callbacks for errors, refusals and idling, and
 * the tests read what it counted. A request starts a pass at once, a failed pass arms a timer, and
 * moving the clock and then draining the event loop lets that timer run the next pass. With hold
 * set, a pass stays open until release(), so a test can act in the middle of it.
 */
#include "core/platform/sync/sync_pass_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::sync {
namespace {

using namespace std::chrono_literals;
using testing::VirtualClock;

struct RefusedError : std::runtime_error {
  RefusedError() : std::runtime_error("refused") {}
};

// fail and refuse throw out of the pass; noteFail and noteRefuse report through noteFailure and
// then end normally, which leaves the error callback uncalled.
enum class Outcome { ok, fail, refuse, noteFail, noteRefuse };

class SyncPassSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::install(clock);
    restart();
  }
  // A fresh scheduler and counters (the previous scheduler is disposed).
  void restart() {
    // The captured log is not cleared here, so records of earlier cases in a loop remain; tests
    // take the last record or a difference of counts.
    passes = errors = idles = 0;
    hold = false;
    script.clear();
    scheduler = std::make_unique<SyncPassScheduler>(
        [this](std::exception_ptr, StackTrace) { ++errors; }, [this] { return pass(this); }, "sync_test",
        [](const std::exception_ptr& error) {
          try {
            std::rethrow_exception(error);
          } catch (const RefusedError&) {
            return true;
          } catch (...) {
            return false;
          }
        },
        [this] { ++idles; });
  }
  void TearDown() override {
    // Destroyed while the virtual clock is still installed, so it ends under the clock it was run
    // with.
    scheduler.reset();
    Clock::install(nullptr);
  }

  // Every pass takes the next scripted outcome (ok once the script ends); while `hold` is set a pass waits
  // for the test to open the gate.
  static QCoro::Task<void> pass(SyncPassSchedulerTest* self) {
    // Counts passes begun, not finished, and fixes the outcome before any wait.
    const int index = self->passes++;
    const Outcome outcome = index < static_cast<int>(self->script.size()) ? self->script[index] : Outcome::ok;
    if (self->hold) {
      // Each held pass gets a gate of its own, so one release() lets through one pass.
      self->gate = Completer<void>();
      auto waiting = self->gate->future().wait();
      co_await std::move(waiting);
    }
    switch (outcome) {
      case Outcome::ok:
        co_return;
      case Outcome::fail:
        throw std::runtime_error("offline");
      case Outcome::refuse:
        throw RefusedError();
      case Outcome::noteFail:
        self->scheduler->noteFailure(std::make_exception_ptr(std::runtime_error("offline")));
        co_return;
      case Outcome::noteRefuse:
        self->scheduler->noteFailure(std::make_exception_ptr(RefusedError()));
        co_return;
    }
  }

  void release() {
    // Needs a waiting pass, as gate must hold a value. The gate is copied out and cleared before
    // completing it, because completion can start the next pass, which stores a new gate; clearing
    // afterwards would discard that one and leave its pass stuck.
    auto gateNow = *gate;
    gate.reset();
    gateNow.complete();
    testing::drainEvents();
  }

  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    testing::drainEvents();
  }

  std::vector<DiagnosticLogEntry> deferrals() {
    return logging.recordsOf("sync_test", "Sync pass deferred after a failure");
  }
  static LogValue field(const DiagnosticLogEntry& entry, const char* name) {
    const LogValue* value = entry.fields ? entry.fields->find(name) : nullptr;
    return value ? *value : LogValue();
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  testing::ScopedAppLogging logging;
  std::vector<Outcome> script;
  bool hold = false;
  std::optional<Completer<void>> gate;
  int passes = 0;
  int errors = 0;
  int idles = 0;
  std::unique_ptr<SyncPassScheduler> scheduler;
};

TEST_F(SyncPassSchedulerTest, FailuresInARowClimbTheLadderAndStayOnItsLastRung) {
  // Seven failures, then the script runs out and pass eight succeeds. The ladder has six rungs;
  // the second 60 s shows that attempt 7 stays on the last.
  script.assign(7, Outcome::fail);
  scheduler->schedule();
  testing::drainEvents();
  ASSERT_EQ(passes, 1);
  const std::vector<std::chrono::milliseconds> waits{1s, 2s, 5s, 15s, 30s, 60s, 60s};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    // Stops 1 ms short, then steps onto the due time, so both an early and a late retry show up.
    advance(waits[i] - 1ms);
    EXPECT_EQ(passes, static_cast<int>(i) + 1) << "retry " << i + 1 << " ran early";
    advance(1ms);
    EXPECT_EQ(passes, static_cast<int>(i) + 2) << "retry " << i + 1 << " did not run";
  }
  const auto logged = deferrals();
  ASSERT_EQ(logged.size(), waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(field(logged[i], "retryInMs"), LogValue(static_cast<std::int64_t>(waits[i].count())));
    EXPECT_EQ(field(logged[i], "attempt"), LogValue(static_cast<std::int64_t>(i + 1)));
    EXPECT_EQ(field(logged[i], "refused"), LogValue(false));
  }
  EXPECT_EQ(errors, 7);
  // The eighth pass succeeded: the count starts again and nothing waits.
  EXPECT_EQ(scheduler->attempt(), 0);
  EXPECT_FALSE(scheduler->isRetryPending());
}

TEST_F(SyncPassSchedulerTest, ARefusalAfterTwoFailuresWaitsOnTheThirdRungOfTheLongLadder) {
  struct Case {
    Outcome refusal;
    int errorsReported;
  };
  // Thrown errors reach the callback, noted ones do not: fail and refuse give 2, fail alone gives
  // 1.
  for (const Case c : {Case{Outcome::refuse, 2}, Case{Outcome::noteRefuse, 1}}) {
    restart();
    script = {Outcome::fail, Outcome::noteFail, c.refusal};
    scheduler->schedule();
    advance(1s);
    advance(2s);
    ASSERT_EQ(passes, 3);
    // The count is shared by both ladders: the first two failures waited 1 s and 2 s, and the
    // refusal as attempt 3 takes 120 s where a plain failure would take 5 s.
    advance(120s - 1ms);
    EXPECT_EQ(passes, 3);
    advance(1ms);
    EXPECT_EQ(passes, 4);
    const auto logged = deferrals();
    ASSERT_GE(logged.size(), 3u);
    const auto& third = logged[logged.size() - 1];
    EXPECT_EQ(field(third, "attempt"), LogValue(3));
    EXPECT_EQ(field(third, "retryInMs"), LogValue(120000));
    EXPECT_EQ(field(third, "refused"), LogValue(true));
    // A failure reported by the pass itself is the owner's to record.
    EXPECT_EQ(errors, c.errorsReported);
  }
}

TEST_F(SyncPassSchedulerTest, RequestsDuringAPassFoldIntoOneMorePass) {
  hold = true;
  scheduler->schedule();
  ASSERT_EQ(passes, 1);
  scheduler->schedule();
  scheduler->schedule();
  scheduler->schedule();
  EXPECT_EQ(passes, 1);
  release();
  // hold is still set, so the folded pass waits at a new gate and needs the second release().
  EXPECT_EQ(passes, 2);
  release();
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(scheduler->isDraining());
  EXPECT_EQ(idles, 1);
}

TEST_F(SyncPassSchedulerTest, RequestsWhileARetryWaitsWaitForIt) {
  script = {Outcome::fail};
  scheduler->schedule();
  ASSERT_TRUE(scheduler->isRetryPending());
  EXPECT_EQ(idles, 1);  // the drain ended even though a retry waits
  scheduler->schedule();
  scheduler->schedule();
  advance(999ms);
  EXPECT_EQ(passes, 1);
  advance(1ms);
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(scheduler->isRetryPending());
}

TEST_F(SyncPassSchedulerTest, ResumeSkipsOnlyWithinFiveMinutesAfterAPassBegan) {
  struct Case {
    std::chrono::milliseconds after;
    bool passes;
  };
  // At 299 s the pass is recent, at exactly 300 s it no longer is. A clock set back by 1 s gives a
  // negative age, which does not count as recent, while 0 ms does.
  const Case cases[] = {{299s, false}, {300s, true}, {-1s, true}, {0ms, false}};
  for (const auto& c : cases) {
    restart();
    scheduler->schedule();
    ASSERT_EQ(passes, 1);
    const auto skippedBefore = logging.recordsOf("sync_test", "Resume sync skipped: a pass ran recently").size();
    const auto requestedBefore = logging.recordsOf("sync_test", "Resume sync requested").size();
    clock->advance(c.after);
    scheduler->scheduleOnResume();
    testing::drainEvents();
    EXPECT_EQ(passes, c.passes ? 2 : 1) << c.after.count();
    const auto skipped = logging.recordsOf("sync_test", "Resume sync skipped: a pass ran recently");
    const auto requested = logging.recordsOf("sync_test", "Resume sync requested");
    EXPECT_EQ(requested.size() - requestedBefore, c.passes ? 1u : 0u) << c.after.count();
    ASSERT_EQ(skipped.size() - skippedBefore, c.passes ? 0u : 1u) << c.after.count();
    if (!c.passes) {
      EXPECT_EQ(field(skipped.back(), "elapsedMs"), LogValue(static_cast<std::int64_t>(c.after.count())));
    }
  }
}

TEST_F(SyncPassSchedulerTest, ResumeWithoutAnyPassSchedules) {
  scheduler->scheduleOnResume();
  EXPECT_EQ(passes, 1);
}

TEST_F(SyncPassSchedulerTest, ResetBackoffRunsAWaitingRetryAtOnceAndStartsTheLadderAgain) {
  script = {Outcome::fail, Outcome::fail, Outcome::fail, Outcome::fail};
  scheduler->schedule();
  advance(1s);
  advance(2s);
  ASSERT_EQ(passes, 3);
  ASSERT_TRUE(scheduler->isRetryPending());  // the fourth would wait 15 s
  // Cuts short the 5 s wait armed by the third failure. Pass four then fails as attempt 1, hence
  // 1000 ms and not 15000.
  scheduler->resetBackoff();
  testing::drainEvents();
  EXPECT_EQ(passes, 4);
  EXPECT_EQ(field(deferrals().back(), "retryInMs"), LogValue(1000));
  advance(1s);
  EXPECT_EQ(passes, 5);
  EXPECT_EQ(scheduler->attempt(), 0);
}

TEST_F(SyncPassSchedulerTest, AFailingPassArmsNoRetryAfterTheOwnerStoppedOrResetItMeanwhile) {
  struct Case {
    const char* name;
    void (SyncPassScheduler::*call)();
    bool schedulesLater;
  };
  const Case cases[] = {{"dispose", &SyncPassScheduler::dispose, false},
                        {"cancelPending", &SyncPassScheduler::cancelPending, true},
                        {"resetBackoff", &SyncPassScheduler::resetBackoff, true}};
  for (const auto& c : cases) {
    restart();
    // Set after restart(), which clears it.
    hold = true;
    script = {Outcome::fail};
    scheduler->schedule();
    ASSERT_EQ(passes, 1);
    (scheduler.get()->*c.call)();
    release();
    EXPECT_FALSE(scheduler->isRetryPending()) << c.name;
    // Also catches a timer that was armed without being reported as a pending retry.
    EXPECT_EQ(clock->pendingTimers(), 0u) << c.name;
    EXPECT_EQ(idles, 1) << c.name;
    advance(10min);
    EXPECT_EQ(passes, 1) << c.name;
    hold = false;
    scheduler->schedule();
    EXPECT_EQ(passes, c.schedulesLater ? 2 : 1) << c.name;
  }
}

TEST_F(SyncPassSchedulerTest, CancelPendingDropsAWaitingRetry) {
  script = {Outcome::fail};
  scheduler->schedule();
  ASSERT_TRUE(scheduler->isRetryPending());
  scheduler->cancelPending();
  advance(10min);
  EXPECT_EQ(passes, 1);
  // Cancelling also resets the count, so a later failure would wait 1 s again.
  EXPECT_EQ(scheduler->attempt(), 0);
}

}  // namespace
}  // namespace quorvane::sync
