/*
 * Checks that waiters taken before and after completion read equal values from one shared future.
 */
#include "core/platform/async/completer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

TEST(CompleterTest, EveryWaiterGetsTheWholeValue) {
  Completer<std::vector<std::string>> completer;
  const auto future = completer.future();
  auto first = future.wait();
  auto second = future.wait();
  completer.complete({"a", "b"});

  const std::vector<std::string> expected{"a", "b"};
  // If the kept vector were moved out to the first waiter, the second would read an empty one
  // instead of {"a", "b"}.
  EXPECT_EQ(await(std::move(first)), expected);
  EXPECT_EQ(await(std::move(second)), expected);
  // A wait after completion reads the same kept value.
  EXPECT_EQ(await(future.wait()), expected);
  EXPECT_EQ(await(future.wait()), expected);
}

}  // namespace
}  // namespace quorvane
