/*
 * Puts the drain coordinator and the recovery coordinator on a virtual clock and gives them
 * scripted work, so a test decides when a run blocks, fails or leaves something to do. Time moves
 * through the clock's advance calls, which is why the tests step to one millisecond before a
 * deadline and then across it. What the coordinators did is read from three places: the calls the
 * scripted work recorded, the number of pending timers, and the log records under
 * "durable_operations". Completion that depends on the event loop is awaited, or polled through
 * the flags that track returns.
 */
#include "core/platform/durable_operations/durable_operation_coordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/platform/async/completer.h"
#include "core/platform/durable_operations/durable_operation_recovery_coordinator.h"
#include "tests/support/durable_outbox_on_disk.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::durable {
namespace {

using namespace std::chrono_literals;
using testing::await;

class DrainFailed : public std::runtime_error {
 public:
  DrainFailed() : std::runtime_error("drain failed") {}
};

// The task is taken by value so that this coroutine's frame owns it while it runs. If the task
// throws, the flag stays false, and a test polling it sees its loop condition fail.
QCoro::Task<void> markWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

// Whether a task that nobody else awaits has finished.
std::shared_ptr<bool> track(QCoro::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  // A QCoro task starts running when called and carries on after its Task object is dropped, so
  // discarding the result is enough here. The flag may already be true on return if the task never
  // had to suspend.
  markWhenDone(std::move(task), done);
  return done;
}

// A record without fields and a record without the key both give a default LogValue, so the
// comparison in the test fails instead of a null pointer being read.
LogValue field(const DiagnosticLogEntry& entry, const std::string& key) {
  const auto* value = entry.fields ? entry.fields->find(key) : nullptr;
  return value ? *value : LogValue();
}

// A drain that records what it was asked, can be held open at a gate, and fails while told to.
struct ScriptedDrain {
  // One entry per drain started, holding its includeDeferred. It is written before the gate, so a
  // drain that is held open already counts.
  std::vector<bool> calls;
  std::optional<Completer<void>> gate;
  int failuresLeft = 0;

  // The returned function keeps a raw pointer to this object, so the ScriptedDrain must outlive
  // the coordinator that calls it.
  DurableOperationCoordinator::DrainFunction function() {
    return [this](bool includeDeferred) { return drain(this, includeDeferred); };
  }
  static QCoro::Task<void> drain(ScriptedDrain* self, bool includeDeferred) {
    self->calls.push_back(includeDeferred);
    if (self->gate) {
      // Waits on a copy of the completer, because a test may reset the optional while this drain
      // is suspended. The copies share one future, so completing the test's copy releases this
      // one.
      auto gate = *self->gate;
      co_await gate.future().wait();
    }
    if (self->failuresLeft > 0) {
      // Counted down before the throw: with failuresLeft at 1 the first drain fails and the next
      // succeeds.
      --self->failuresLeft;
      throw DrainFailed();
    }
  }
};

class DurableOperationCoordinatorTest : public ::testing::Test {
 protected:
  // Whatever a test left running ends before the database closes.
  void TearDown() override {
    // Dispose waits for a drain in flight, so a test has to open its gate before it ends or this
    // await would not return. Tests that dispose themselves reach this as a second dispose.
    if (made) await(made->dispose());
  }

  std::shared_ptr<DurableOperationCoordinator> coordinator() {
    made =
        DurableOperationCoordinator::create(disk.outbox, drain.function(), sessionDurableOperationKinds(), disk.clock);
    return made;
  }

  // An operation that falls due `inMs` from now.
  void dueIn(const std::string& id, std::int64_t inMs) {
    const auto now = disk.nowMs();
    const auto operation =
        await(disk.outbox->enqueue(kSessionDeleteKind, id, id, "remote_pending", Json::object(), 1, now));
    // Enqueueing makes the operation due at now. A recorded failure, made at the revision just
    // returned, is what moves the due time to now + inMs; with inMs at 0 the row is left due
    // immediately.
    if (inMs > 0) ASSERT_TRUE(await(disk.outbox->recordFailure(id, operation.revision, now, "E", now + inMs)));
  }

  std::vector<DiagnosticLogEntry> records(const std::string& message) {
    return logging.recordsOf("durable_operations", message);
  }

  testing::ScopedAppLogging logging;
  testing::DurableOutboxOnDisk disk;
  ScriptedDrain drain;
  // Declared last so it is released first, before the drain and the outbox that the coordinator
  // was given.
  std::shared_ptr<DurableOperationCoordinator> made;
};

TEST_F(DurableOperationCoordinatorTest, WakesDuringADrainFoldIntoOneMoreDrain) {
  auto runner = coordinator();
  drain.gate.emplace();
  auto first = track(runner->wake(false));
  // The drain has started before wake returns; no loop turn is needed.
  ASSERT_EQ(drain.calls.size(), 1u);
  // Three wakes arrive while the first drain is held. They share one follow-up drain, which
  // includes deferred work if any of them asked for it: false, true, false gives true.
  auto a = track(runner->wake(false));
  auto b = track(runner->wake(true));
  auto c = track(runner->wake(false));
  EXPECT_EQ(drain.calls.size(), 1u);

  auto gate = *drain.gate;
  // The gate is removed before it is completed, so the follow-up drain finds none and runs
  // straight through.
  drain.gate.reset();
  gate.complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return *first && *a && *b && *c; }));
  EXPECT_EQ(drain.calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(disk.clock->pendingTimers(), 0u) << "nothing is due, so nothing is armed";
}

TEST_F(DurableOperationCoordinatorTest, TheWakeUpIsArmedForTheNextDueTime) {
  auto runner = coordinator();
  dueIn("op-1", 300);
  await(runner->refresh());
  ASSERT_EQ(disk.clock->pendingTimers(), 1u);
  const auto scheduled = records("Durable operation wake-up scheduled.");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].level, DiagnosticLogLevel::Debug);
  // The delay is logged in whole seconds, so 300 ms reads as 0.
  EXPECT_EQ(field(scheduled[0], "delaySeconds"), LogValue(0));
  EXPECT_EQ(field(scheduled[0], "kinds"), LogValue(2));

  disk.clock->advance(299ms);
  EXPECT_TRUE(drain.calls.empty());
  disk.clock->advance(1ms);
  // A drain started by the timer leaves deferred work out.
  EXPECT_EQ(drain.calls, (std::vector<bool>{false}));

  // The drain left the operation due (it ran nothing): the next look comes a second later, not at once.
  ASSERT_TRUE(testing::runLoopUntil([&] { return records("Durable operation wake-up scheduled.").size() == 2; }));
  EXPECT_EQ(field(records("Durable operation wake-up scheduled.").back(), "delaySeconds"), LogValue(1));
  disk.clock->advance(999ms);
  EXPECT_EQ(drain.calls.size(), 1u);
  disk.clock->advance(1ms);
  EXPECT_EQ(drain.calls.size(), 2u);
}

TEST_F(DurableOperationCoordinatorTest, ARefreshWithWorkAlreadyDueDrainsAtOnce) {
  auto runner = coordinator();
  dueIn("op-1", 0);
  // The clock is never advanced here: refresh itself starts the drain.
  await(runner->refresh());
  EXPECT_EQ(drain.calls, (std::vector<bool>{false}));
}

TEST_F(DurableOperationCoordinatorTest, AFailedDrainIsRetriedAfterAMinuteWithWhatItAskedFor) {
  auto runner = coordinator();
  drain.failuresLeft = 1;
  // The drain's exception does not reach the caller of wake. It ends up in the log and in a retry
  // timer.
  await(runner->wake(true));
  const auto failures = records("Durable operation coordinator drain failed.");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, DiagnosticLogLevel::Error);
  EXPECT_EQ(field(failures[0], "errorType"), LogValue("DrainFailed"));

  disk.clock->advance(59'999ms);
  EXPECT_EQ(drain.calls.size(), 1u);
  disk.clock->advance(1ms);
  // The retry at 60,000 ms repeats the true of the failed call; an ordinary timer drain would have
  // recorded false.
  EXPECT_EQ(drain.calls, (std::vector<bool>{true, true}));
}

TEST_F(DurableOperationCoordinatorTest, AWakeBeforeTheRetryTakesItOver) {
  auto runner = coordinator();
  drain.failuresLeft = 1;
  await(runner->wake(true));
  disk.clock->advance(10s);
  // Ten seconds into the minute this wake drains at once and absorbs the pending retry, so its own
  // false becomes true.
  await(runner->wake(false));
  EXPECT_EQ(drain.calls, (std::vector<bool>{true, true})) << "the retry's includeDeferred carries over";
  // This reaches 70 s after the failure, past the point where the retry would have fired.
  disk.clock->advance(60s);
  EXPECT_EQ(drain.calls.size(), 2u) << "the retry timer was cancelled";
}

TEST_F(DurableOperationCoordinatorTest, DisposeWaitsForTheDrainAndArmsNothingAfterwards) {
  auto runner = coordinator();
  // Gives the coordinator a future deadline. Without it there would be nothing to arm after the
  // drain, and the check for zero timers would prove nothing.
  dueIn("op-1", 60'000);
  drain.gate.emplace();
  auto draining = track(runner->wake(false));
  auto disposing = track(runner->dispose());
  testing::drainEvents();
  EXPECT_FALSE(*disposing) << "the drain in flight is awaited";

  drain.gate->complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return *draining && *disposing; }));
  testing::drainEvents();
  EXPECT_EQ(disk.clock->pendingTimers(), 0u);

  // After dispose, both calls still finish, but they neither drain nor arm a timer.
  await(runner->wake(true));
  await(runner->refresh());
  EXPECT_EQ(drain.calls.size(), 1u);
  EXPECT_EQ(disk.clock->pendingTimers(), 0u);
}

TEST_F(DurableOperationCoordinatorTest, AFailedDeadlineQueryIsAskedAgainAfterAMinute) {
  auto runner = coordinator();
  // With the database closed the deadline query has to fail. Refresh logs that and arms a 60 s
  // timer instead of raising.
  await(disk.database->close());
  await(runner->refresh());
  ASSERT_EQ(records("Durable operation deadline query failed.").size(), 1u);
  EXPECT_EQ(field(records("Durable operation deadline query failed.")[0], "errorType"), LogValue("StateError"));
  ASSERT_EQ(disk.clock->pendingTimers(), 1u);
  disk.clock->advance(60s);
  // The repeated query fails too, which adds the second record.
  ASSERT_TRUE(testing::runLoopUntil([&] { return records("Durable operation deadline query failed.").size() == 2; }));
  await(runner->dispose());
  EXPECT_EQ(disk.clock->pendingTimers(), 0u);
}

// Recovery passes: on request, and every 900 s while work remains.
class DurableOperationRecoveryCoordinatorTest : public ::testing::Test {
 protected:
  std::shared_ptr<DurableOperationRecoveryCoordinator> coordinator() {
    // The pass keeps a pointer to the fixture, and coordinators made here share one clock, so each
    // test disposes its own before counting timers afresh.
    return DurableOperationRecoveryCoordinator::create([this] { return pass(this); }, clock);
  }
  static QCoro::Task<bool> pass(DurableOperationRecoveryCoordinatorTest* self) {
    ++self->passes;
    if (self->gate) {
      auto gate = *self->gate;
      co_await gate.future().wait();
    }
    // The answer is read after the gate, so it is the value at release that counts, not the one at
    // the start.
    if (self->answer == Answer::fails) throw DrainFailed();
    co_return self->answer == Answer::workLeft;
  }

  enum class Answer { done, workLeft, fails };
  testing::ScopedAppLogging logging;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  Answer answer = Answer::done;
  int passes = 0;
  std::optional<Completer<void>> gate;
};

TEST_F(DurableOperationRecoveryCoordinatorTest, OnlyAPassThatLeftWorkOrFailedComesBackIn900Seconds) {
  struct Case {
    Answer answer;
    bool armed;
  };
  for (const auto& c : {Case{Answer::done, false}, Case{Answer::workLeft, true}, Case{Answer::fails, true}}) {
    passes = 0;
    answer = c.answer;
    auto recovery = coordinator();
    await(recovery->wake());
    EXPECT_EQ(clock->pendingTimers(), c.armed ? 1u : 0u) << static_cast<int>(c.answer);
    // 899,999 ms plus 1 ms is exactly 900 s: an armed case runs its second pass on the last
    // millisecond.
    clock->advance(899'999ms);
    EXPECT_EQ(passes, 1);
    clock->advance(1ms);
    EXPECT_EQ(passes, c.armed ? 2 : 1) << static_cast<int>(c.answer);
    // The second pass gave the same answer as the first, so an armed case has a timer again; it
    // must go before the next case counts timers on the same clock.
    await(recovery->dispose());
    EXPECT_EQ(clock->pendingTimers(), 0u);
  }
  const auto scheduled = logging.recordsOf("durable_operations", "Durable operation recovery wake-up scheduled.");
  ASSERT_FALSE(scheduled.empty());
  EXPECT_EQ(field(scheduled[0], "delaySeconds"), LogValue(900));
  EXPECT_FALSE(logging.recordsOf("durable_operations", "Durable operation recovery pass failed.").empty());
}

TEST_F(DurableOperationRecoveryCoordinatorTest, AWakeCancelsTheTimerAndWakesDuringAPassFoldIntoOne) {
  answer = Answer::workLeft;
  auto recovery = coordinator();
  await(recovery->wake());
  ASSERT_EQ(clock->pendingTimers(), 1u);

  gate.emplace();
  auto running = track(recovery->wake());
  EXPECT_EQ(passes, 2) << "started at once";
  EXPECT_EQ(clock->pendingTimers(), 0u) << "the 900 s timer was cancelled";
  auto a = track(recovery->wake());
  auto b = track(recovery->wake());
  auto open = *gate;
  gate.reset();
  open.complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return *running && *a && *b; }));
  // One pass from the first wake, one held at the gate, and one shared by the two wakes that came
  // meanwhile.
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(clock->pendingTimers(), 1u);
  await(recovery->dispose());
  await(recovery->wake());
  EXPECT_EQ(passes, 3);
}

}  // namespace
}  // namespace quorvane::durable
