#include "core/platform/async/serial_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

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
  testing::drainEvents();
  EXPECT_EQ(events, std::vector<std::string>{"first started"});

  gate.complete(1);
  EXPECT_EQ(await(std::move(first)), 1);
  await(std::move(second));
  EXPECT_EQ(events, (std::vector<std::string>{"first started", "second ran"}));
}

}  // namespace
}  // namespace quorvane
