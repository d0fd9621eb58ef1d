/*
 * Drives a seek coalescer against a fake player that records each target and holds its seek open
 * on a gate. A test issues seeks, then finishes or fails the oldest gate by hand, which makes the
 * overlap between seeks exact instead of timed. The recorded targets show what really reached the
 * player, while the returned tasks show when callers are released.
 */
#include "core/platform/async/seek_coalescer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Target = SeekCoalescer::Target;

// A player whose seeks finish only when the test says so.
struct FakePlayer {
  std::vector<Target> seeks;
  std::deque<Completer<void>> running;

  SeekCoalescer::SeekAction action() {
    return [this](Target target) {
      seeks.push_back(target);
      running.emplace_back();
      return running.back().future().wait();
    };
  }
  void finishNext() {
    // The gate is copied and popped before it completes, because completion can start the next
    // seek inside this very call, and that appends a new gate to running. The copy shares its
    // state with the future already handed out.
    auto gate = running.front();
    running.pop_front();
    gate.complete();
  }
  void failNext(const char* message) {
    auto gate = running.front();
    running.pop_front();
    gate.fail(std::make_exception_ptr(std::runtime_error(message)));
  }
};

TEST(SeekCoalescerTest, ABurstSeeksOnlyTheFirstAndTheLatestTargetAndCompletesEveryCaller) {
  FakePlayer player;
  SeekCoalescer coalescer(player.action());
  auto first = coalescer.seek(1s);
  EXPECT_EQ(player.seeks, std::vector<Target>{1s});  // started inside seek()
  auto second = coalescer.seek(2s);
  auto third = coalescer.seek(3s);
  EXPECT_EQ(player.seeks.size(), 1u);

  player.finishNext();
  EXPECT_EQ(player.seeks, (std::vector<Target>{1s, 3s}));
  // The 1s seek itself is done, but its caller stays pending until the burst has settled on 3s; 2s
  // was replaced while waiting and is not sought.
  EXPECT_FALSE(first.isReady());
  EXPECT_FALSE(second.isReady());

  player.finishNext();
  testing::await(std::move(first));
  testing::await(std::move(second));
  testing::await(std::move(third));
  EXPECT_EQ(player.seeks, (std::vector<Target>{1s, 3s}));
}

TEST(SeekCoalescerTest, SeekAfterCloseCompletesAtOnceWithoutSeeking) {
  FakePlayer player;
  SeekCoalescer coalescer(player.action());
  coalescer.close();
  auto seek = coalescer.seek(5s);
  EXPECT_TRUE(seek.isReady());
  EXPECT_TRUE(player.seeks.empty());
}

TEST(SeekCoalescerTest, CloseDropsTheWaitingTargetAndTheRunningBurstStillCompletes) {
  FakePlayer player;
  SeekCoalescer coalescer(player.action());
  auto first = coalescer.seek(1s);
  auto second = coalescer.seek(2s);
  coalescer.close();
  player.finishNext();
  testing::await(std::move(first));
  testing::await(std::move(second));
  EXPECT_EQ(player.seeks, std::vector<Target>{1s});
}

// Both callers get the error of the 1s seek. The waiting 2s is not started by the failure, and the
// later seek to 4s takes its place, so the player sees 1s and then 4s.
TEST(SeekCoalescerTest, AFailedSeekFailsItsBurstAndTheWaitingTargetWaitsForTheNextSeek) {
  FakePlayer player;
  SeekCoalescer coalescer(player.action());
  auto first = coalescer.seek(1s);
  auto second = coalescer.seek(2s);
  player.failNext("decoder lost");
  EXPECT_THROW(testing::await(std::move(first)), std::runtime_error);
  EXPECT_THROW(testing::await(std::move(second)), std::runtime_error);
  EXPECT_EQ(player.seeks, std::vector<Target>{1s});

  auto next = coalescer.seek(4s);
  EXPECT_EQ(player.seeks, (std::vector<Target>{1s, 4s}));
  player.finishNext();
  testing::await(std::move(next));
}

}  // namespace
}  // namespace quorvane
