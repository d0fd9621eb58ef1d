#include "core/platform/async/settled.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/platform/async/next_turn.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

QCoro::Task<int> later(int value) {
  co_await nextTurn();
  if (value < 0) throw std::runtime_error("negative");
  co_return value;
}

// Every kind of action ends in a value or a kept error, never in a throw out of the await.
TEST(SettledTest, ActionsOfEveryKindSettleIntoAValueOrAnError) {
  EXPECT_EQ(await(settleAction([] { return 3; })).value, 3);
  EXPECT_EQ(await(settleAction([] { return later(4); })).value, 4);
  EXPECT_EQ(await(settle(later(5))).value, 5);

  const auto failedLater = await(settleAction([] { return later(-1); }));
  EXPECT_TRUE(failedLater.failed());
  // An action that throws before it hands over its task.
  const auto failedAtOnce = await(settleAction([]() -> QCoro::Task<int> { throw std::logic_error("at once"); }));
  EXPECT_TRUE(failedAtOnce.failed());
  EXPECT_THROW(Settled<int>(failedAtOnce).get(), std::logic_error);

  int calls = 0;
  const auto done = await(settleAction([&calls] { ++calls; }));
  EXPECT_FALSE(done.failed());
  EXPECT_EQ(calls, 1);

  // Move-only values pass through.
  auto owned = settleNow([] { return std::make_unique<int>(9); });
  EXPECT_EQ(*std::move(owned).get(), 9);
}

}  // namespace
}  // namespace quorvane
