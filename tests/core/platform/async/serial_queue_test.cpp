/*
 * Queues plain, throwing and suspending actions on a serial queue and watches when they run and
 * what their callers receive. Actions start on a later loop turn, so the tests drain events to let
 * one begin and use a gate to keep it running while others wait behind it. The last tests destroy
 * the queue, or the object that owns it, with work pending, and check which actions still finish
 * and which callers are refused.
 */
#include "core/platform/async/serial_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

// Fails after a suspension, so the error arrives through the task and not out of the action's
// call. The message is taken by value because the coroutine frame must keep it across the turn.
QCoro::Task<int> failAfterTurn(std::string message) {
  co_await nextTurn();
  throw std::runtime_error(message);
}

TEST(SerialQueueTest, NeverRunsAnActionInsideRunEvenWhenIdle) {
  SerialQueue queue;
  bool called = false;
  auto result = queue.run([&] {
    called = true;
    return 7;
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(await(std::move(result)), 7);
  EXPECT_TRUE(called);
}

TEST(SerialQueueTest, AFailureReachesOnlyItsCallerAndTheNextActionStillRuns) {
  SerialQueue queue;
  auto first = queue.run([]() -> int { throw std::runtime_error("first failed"); });
  auto second = queue.run([] { return failAfterTurn("second failed"); });
  auto third = queue.run([] { return std::string("third"); });
  EXPECT_THROW(
      {
        try {
          await(std::move(first));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "first failed");
          // Rethrown so that the outer check still sees the exception after its text has been
          // compared.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(await(std::move(second)), std::runtime_error);
  EXPECT_EQ(await(std::move(third)), "third");
}

TEST(SerialQueueTest, EachActionStartsOnlyAfterThePreviousOneFinished) {
  SerialQueue queue;
  Completer<int> gate;
  std::vector<std::string> events;
  auto first = queue.run([&] {
    events.push_back("first started");
    return gate.future().wait();
  });
  auto second = queue.run([&] { events.push_back("second ran"); });
  // Gives the second action every chance to start; it stays queued because the first action's task
  // is still waiting on the gate.
  testing::drainEvents();
  EXPECT_EQ(events, std::vector<std::string>{"first started"});

  gate.complete(1);
  EXPECT_EQ(await(std::move(first)), 1);
  await(std::move(second));
  EXPECT_EQ(events, (std::vector<std::string>{"first started", "second ran"}));
}

TEST(SerialQueueTest, ActionsNotYetStartedWhenTheQueueGoesNeverRun) {
  // Both before the first action's turn, and behind one still running.
  for (const bool behindRunning : {false, true}) {
    SCOPED_TRACE(behindRunning ? "behind a running action" : "nothing running");
    auto queue = std::make_unique<SerialQueue>();
    Completer<int> gate;
    std::vector<std::string> events;
    std::optional<QCoro::Task<int>> first;
    if (behindRunning) {
      first = queue->run([&] {
        events.push_back("first started");
        return gate.future().wait();
      });
      testing::drainEvents();
    }
    auto second = queue->run([&] { events.push_back("second ran"); });
    auto third = queue->run([&] {
      events.push_back("third ran");
      return 3;
    });
    queue.reset();
    testing::drainEvents();
    // Completed after the queue is gone: an action that had already started still delivers its 1,
    // while the two behind it end in SerialQueueClosed. In the first pass nothing waits on this
    // gate.
    gate.complete(1);
    if (first) EXPECT_EQ(await(std::move(*first)), 1);
    EXPECT_THROW(await(std::move(second)), SerialQueueClosed);
    EXPECT_THROW(await(std::move(third)), SerialQueueClosed);
    EXPECT_EQ(events, behindRunning ? std::vector<std::string>{"first started"} : std::vector<std::string>{});
  }
}

// An owner whose queued actions use it across a suspension.
struct QueueOwner {
  explicit QueueOwner(bool* deleted) : deleted(deleted) {}
  ~QueueOwner() { *deleted = true; }
  QCoro::Task<int> waitThenRead(SharedFuture<int> gate) {
    const int added = co_await gate.wait();
    co_return value + added;
  }
  bool* deleted;
  int value = 40;
  // Declared last, so it is destroyed before the members its actions read.
  SerialQueue queue;
};

TEST(SerialQueueTest, DeleteWhenIdleKeepsTheOwnerUntilItsRunningActionAndItsCallerHaveFinished) {
  bool deleted = false;
  auto owner = std::make_unique<QueueOwner>(&deleted);
  Completer<int> gate;
  std::optional<int> seen;
  // Captures nothing and takes its state as parameters, which are copied into the coroutine frame;
  // captures would stay in the lambda object.
  const auto caller = [](QueueOwner* owner, SharedFuture<int> gate, std::optional<int>* seen) -> QCoro::Task<void> {
    auto reading = owner->queue.run([owner, gate] { return owner->waitThenRead(gate); });
    const int read = co_await std::move(reading);
    // The caller resumes from the action's completion and still reaches its owner.
    *seen = read + owner->value;
  };
  auto calling = caller(owner.get(), gate.future(), &seen);
  testing::drainEvents();

  // Read before the call, since owner may already be emptied by the move when the other argument
  // is evaluated.
  const SerialQueue* queue = &owner->queue;
  deleteWhenIdle(std::move(owner), {queue});
  testing::drainEvents();
  EXPECT_FALSE(deleted);
  gate.complete(2);
  await(std::move(calling));
  // The action yields 40 + 2 = 42, and the caller then adds the owner's 40 again, giving 82. That
  // second read needs the owner alive after the action has ended.
  EXPECT_EQ(seen, 82);
  // The deletion may come on a later turn than the caller's end, so the loop is run until it
  // shows.
  ASSERT_TRUE(testing::runLoopUntil([&] { return deleted; }));
}

}  // namespace
}  // namespace quorvane
