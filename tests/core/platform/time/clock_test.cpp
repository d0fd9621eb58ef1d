/*
 * Checks the hand-driven clock, the process-wide clock slot and the real clock on the event loop.
 * Virtual time moves only through advance, so exact firing times can be asserted, while the real
 * clock is checked by order alone.
 */
#include "tests/support/virtual_clock.h"

#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClockTest, AdvanceFiresDueTimersInDueOrderAtTheirOwnTime) {
  testing::VirtualClock clock(1'000'000);
  std::vector<std::string> fired;
  const auto record = [&](std::string name) {
    // The name is captured by copy because the parameter is gone by the time the timer fires.
    return [&, name] { fired.push_back(name + "@" + std::to_string(clock.nowMicros())); };
  };
  auto late = clock.startTimer(30ms, record("late"));
  auto early = clock.startTimer(10ms, record("early"));
  auto tieA = clock.startTimer(20ms, record("tieA"));
  auto tieB = clock.startTimer(20ms, record("tieB"));
  auto cancelled = clock.startTimer(15ms, record("cancelled"));
  // Dropping the handle cancels the timer, which is why the others are kept in locals.
  cancelled.reset();
  std::unique_ptr<ClockTimer> chained;
  // Fires at 1'005'000 and starts a timer due at 1'015'000, which the same advance must still
  // reach.
  auto chaining = clock.startTimer(5ms, [&] { chained = clock.startTimer(10ms, record("chained")); });

  clock.advance(20ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"early@1010000", "chained@1015000", "tieA@1020000", "tieB@1020000"}));
  EXPECT_EQ(clock.nowMicros(), 1'020'000);
  clock.advance(9ms);
  EXPECT_EQ(fired.size(), 4u);
  clock.advance(1ms);
  EXPECT_EQ(fired.back(), "late@1030000");
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualClockTest, TheInstalledClockIsWhatCallersSee) {
  auto clock = std::make_shared<testing::VirtualClock>(5'000'999);
  Clock::install(clock);
  // 5'000'999 microseconds are cut, not rounded, to 5'000 ms.
  EXPECT_EQ(Clock::current().nowMs(), 5'000);
  // Installing null brings real time back, so later tests don't inherit the frozen clock.
  Clock::install(nullptr);
  EXPECT_GT(Clock::current().nowMs(), 1'600'000'000'000);
}

TEST(SystemClockTest, TimersFireOnTheLoopNeverInsideTheCallAndACancelledOneNever) {
  SystemClock clock;
  std::vector<std::string> fired;
  auto later = clock.startTimer(30ms, [&] { fired.push_back("later"); });
  auto atOnce = clock.startTimer(0ms, [&] { fired.push_back("at once"); });
  auto cancelled = clock.startTimer(10ms, [&] { fired.push_back("cancelled"); });
  std::unique_ptr<ClockTimer> self;
  self = clock.startTimer(5ms, [&] {
    fired.push_back("self");
    self.reset();  // a timer may end its own handle while it fires
  });
  EXPECT_TRUE(fired.empty());
  cancelled->cancel();
  ASSERT_TRUE(testing::runLoopUntil([&] { return fired.size() == 3; }));
  // The condition never holds, so this waits long enough for the cancelled 10 ms timer to show up
  // if it were still alive.
  testing::runLoopUntil([] { return false; }, 50ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"at once", "self", "later"}));
}

}  // namespace
}  // namespace quorvane
