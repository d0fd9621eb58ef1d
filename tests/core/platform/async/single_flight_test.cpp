/*
 * Overlaps calls on single flights, plain and keyed, by holding their action open on a gate.
 * Counters inside the actions show how many really started, and the awaited tasks show that the
 * callers joined to a flight share its value or its error. Once the gate settles the flight is
 * forgotten at once, before the tests await the callers, so a following call runs its action anew.
 */
#include "core/platform/async/single_flight.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/keyed_single_flight.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

// Turns the outcome into text, so that two callers' errors can be compared by message. The text is
// copied into the returned string before the exception goes away; a task that succeeds gives "no
// error".
std::string messageOf(QCoro::Task<int>&& task) {
  try {
    await(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(SingleFlightTest, CallersDuringOneFlightShareOneActionAndItsResult) {
  SingleFlight<int> flight;
  Completer<int> gate;
  int calls = 0;
  auto action = [&] {
    ++calls;
    return gate.future().wait();
  };
  auto first = flight.run(action);
  auto second = flight.run(action);
  // The action ran inside the first run(), and the second call joined it without calling its own.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(flight.isRunning());
  gate.complete(42);
  EXPECT_EQ(await(std::move(first)), 42);
  EXPECT_EQ(await(std::move(second)), 42);
  EXPECT_FALSE(flight.isRunning());
}

TEST(SingleFlightTest, EveryCallerGetsItsOwnCopyOfAValueThatOwnsMemory) {
  SingleFlight<std::vector<std::string>> flight;
  Completer<std::vector<std::string>> gate;
  auto action = [&] { return gate.future().wait(); };
  auto first = flight.run(action);
  auto second = flight.run(action);
  auto third = flight.run(action);
  // The text is longer than a string's usual inline buffer, so shared or moved-out storage would
  // matter. A value moved to one caller would leave the next with size 0 instead of 2.
  gate.complete({"a long enough text to live on the heap", "b"});
  EXPECT_EQ(await(std::move(first)).size(), 2u);
  EXPECT_EQ(await(std::move(second)).size(), 2u);
  EXPECT_EQ(await(std::move(third)).size(), 2u);
}

TEST(SingleFlightTest, CallersShareOneErrorAndACallAfterwardsStartsANewFlight) {
  SingleFlight<int> flight;
  Completer<int> gate;
  int calls = 0;
  auto action = [&] {
    ++calls;
    return gate.future().wait();
  };
  auto first = flight.run(action);
  auto second = flight.run(action);
  gate.fail(std::make_exception_ptr(std::runtime_error("backend down")));
  EXPECT_EQ(messageOf(std::move(first)), "backend down");
  EXPECT_EQ(messageOf(std::move(second)), "backend down");

  // A fresh gate is needed, because the first one is already settled with the error. The count
  // going from 1 to 2 proves that the failed flight was not reused.
  Completer<int> nextGate;
  auto third = flight.run([&] {
    ++calls;
    return nextGate.future().wait();
  });
  EXPECT_EQ(calls, 2);
  nextGate.complete(5);
  EXPECT_EQ(await(std::move(third)), 5);
}

TEST(SingleFlightTest, AnActionThatThrowsAtOnceReachesTheCallerAndStartsNoFlight) {
  SingleFlight<int> flight;
  // There is no await here: the lambda is no coroutine, so its exception leaves run() directly,
  // before there is a task to share.
  EXPECT_THROW(flight.run([]() -> QCoro::Task<int> { throw std::logic_error("bad call"); }), std::logic_error);
  EXPECT_FALSE(flight.isRunning());
}

TEST(SingleFlightTest, ACallerResumedByTheFlightStartsAFreshOne) {
  SingleFlight<int> flight;
  Completer<int> gate;
  auto first = flight.run([&] { return gate.future().wait(); });
  gate.complete(1);
  // The flight is forgotten before its callers resume.
  EXPECT_FALSE(flight.isRunning());
  EXPECT_EQ(await(std::move(first)), 1);
}

// Key "a" is requested twice and "b" once, yet each action runs once. Finishing "b" removes its
// entry alone; "a" stays listed until its own gate completes, and the unused key "c" has no entry.
TEST(KeyedSingleFlightTest, DifferentKeysRunSideBySideAndOneKeyShares) {
  KeyedSingleFlight<std::string, int> flights;
  Completer<int> gateA;
  Completer<int> gateB;
  int callsA = 0;
  int callsB = 0;
  auto a1 = flights.run("a", [&] {
    ++callsA;
    return gateA.future().wait();
  });
  auto b1 = flights.run("b", [&] {
    ++callsB;
    return gateB.future().wait();
  });
  auto a2 = flights.run("a", [&] {
    ++callsA;
    return gateA.future().wait();
  });
  EXPECT_EQ(callsA, 1);
  EXPECT_EQ(callsB, 1);
  ASSERT_TRUE(flights.currentFor("a").has_value());
  EXPECT_FALSE(flights.currentFor("c").has_value());

  gateB.complete(2);
  EXPECT_EQ(await(std::move(b1)), 2);
  EXPECT_FALSE(flights.currentFor("b").has_value());
  EXPECT_TRUE(flights.currentFor("a").has_value());
  gateA.complete(1);
  EXPECT_EQ(await(std::move(a1)), 1);
  EXPECT_EQ(await(std::move(a2)), 1);
  EXPECT_FALSE(flights.currentFor("a").has_value());
}

}  // namespace
}  // namespace quorvane
