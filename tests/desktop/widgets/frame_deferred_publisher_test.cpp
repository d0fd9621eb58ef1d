/*
 * Checks that work published while a FrameScope is open waits for the event loop, that only the
 * latest waiting piece is kept, and that work published outside a frame runs immediately.
 */
#include "desktop/widgets/frame_deferred_publisher.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

TEST(FrameDeferredPublisher, ABurstDuringAFrameRunsOnlyTheLatestOnceAfterIt) {
  FrameDeferredPublisher publisher;
  std::vector<int> ran;
  {
    FrameScope frame;
    publisher.publish([&] { ran.push_back(1); });
    publisher.publish([&] { ran.push_back(2); });
    publisher.publish([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
  }
  testing::drainEvents();
  EXPECT_EQ(ran, std::vector<int>{3});
}

TEST(FrameDeferredPublisher, APublishOutsideAFrameRunsAtOnceAndDropsThePendingOne) {
  FrameDeferredPublisher publisher;
  std::vector<int> ran;
  {
    FrameScope frame;
    publisher.publish([&] { ran.push_back(1); });
  }
  // The closed frame has not run 1 yet; it still waits for the event loop. This publish runs 2 and
  // discards 1, so draining adds nothing.
  publisher.publish([&] { ran.push_back(2); });
  EXPECT_EQ(ran, std::vector<int>{2});
  testing::drainEvents();
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(FrameDeferredPublisher, DisposedDuringAFrameNothingRuns) {
  std::vector<int> ran;
  FrameDeferredPublisher publisher;
  {
    FrameScope frame;
    publisher.publish([&] { ran.push_back(1); });
    publisher.dispose();
  }
  // Disposing is final: even a publish outside a frame, which would otherwise run at once, is
  // ignored.
  publisher.publish([&] { ran.push_back(2); });
  testing::drainEvents();
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace quorvane::desktop
