/*
 * Drains short lists through coroutines that record their start, suspend for a loop turn, then
 * record their finish or throw. The order in the two records shows how many workers ran at once,
 * which items were skipped and what a failure did to the rest. Workers start inside the call, so
 * starts can be read before the await.
 */
#include "core/platform/async/drain_bounded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/next_turn.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

struct Progress {
  std::vector<int> started;
  std::vector<int> finished;
};

QCoro::Task<void> process(int item, Progress* progress, int failingItem) {
  progress->started.push_back(item);
  co_await nextTurn();
  // A failing item stays in started but is missing from finished. Passing 0 makes none fail, since
  // the lists hold positive numbers.
  if (item == failingItem) throw std::runtime_error("item " + std::to_string(item) + " failed");
  progress->finished.push_back(item);
}

// One worker ends with item 1; the other goes on alone through 2, 3, 4 and 5, and the error leaves
// the await after that.
TEST(DrainBoundedTest, AFailureEndsOnlyItsWorkerAndIsReportedOnceAllHaveEnded) {
  Progress progress;
  auto drain = drainBounded(
      std::vector<int>{1, 2, 3, 4, 5}, 2, [&](int item) { return process(item, &progress, 1); }, [] { return true; });
  try {
    await(std::move(drain));
    FAIL() << "the drain should fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 1 failed");
  }
  EXPECT_EQ(progress.started, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(progress.finished, (std::vector<int>{2, 3, 4, 5}));
}

// The predicate sees 0 starts, then 1, then 2, where it turns false: item 3 is not begun and the
// drain ends without an error.
TEST(DrainBoundedTest, StartsNoFurtherItemOnceShouldContinueTurnsFalse) {
  Progress progress;
  auto drain = drainBounded(
      std::vector<int>{1, 2, 3, 4, 5}, 1, [&](int item) { return process(item, &progress, 0); },
      [&] { return progress.started.size() < 2; });
  await(std::move(drain));
  EXPECT_EQ(progress.started, (std::vector<int>{1, 2}));
}

TEST(DrainBoundedTest, WithConcurrencyOneItemsFinishInOrder) {
  Progress progress;
  await(drainBounded(
      std::vector<int>{3, 1, 2}, 1, [&](int item) { return process(item, &progress, 0); }, [] { return true; }));
  EXPECT_EQ(progress.finished, (std::vector<int>{3, 1, 2}));
}

TEST(DrainBoundedTest, StartsWorkersInsideTheCallAndNoneForConcurrencyBelowOne) {
  Progress progress;
  auto none = drainBounded(
      std::vector<int>{1, 2}, 0, [&](int item) { return process(item, &progress, 0); }, [] { return true; });
  EXPECT_TRUE(none.isReady());
  EXPECT_TRUE(progress.started.empty());

  auto three = drainBounded(
      std::vector<int>{1, 2, 3, 4}, 3, [&](int item) { return process(item, &progress, 0); }, [] { return true; });
  EXPECT_EQ(progress.started, (std::vector<int>{1, 2, 3}));
  await(std::move(three));
  EXPECT_EQ(progress.finished.size(), 4u);
}

}  // namespace
}  // namespace quorvane
