#include "core/platform/media/video_media_resource_arbiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using LeasePtr = std::shared_ptr<ForegroundVideoLease>;

// Follows one reservation's lease the way a coordinator would: waits for it and notes what came.
struct Waiter {
  std::shared_ptr<ForegroundMediaReservation> reservation;
  std::optional<LeasePtr> granted;
  std::optional<std::string> failure;

  static QCoro::Task<void> follow(std::shared_ptr<ForegroundMediaReservation> reservation, Waiter* into) {
    try {
      into->granted = co_await reservation->lease();
    } catch (const MediaReservationCancelledException& cancelled) {
      into->failure = cancelled.what();
    }
  }
};

class VideoMediaResourceArbiterTest : public ::testing::Test {
 protected:
  FifoVideoMediaResourceArbiter arbiter;
  std::vector<std::unique_ptr<Waiter>> waiters;
  int coordinators[4] = {};

  Waiter& reserve(int coordinator) {
    auto waiter = std::make_unique<Waiter>();
    waiter->reservation = arbiter.reserveForeground(&coordinators[coordinator]);
    Waiter::follow(waiter->reservation, waiter.get());
    waiters.push_back(std::move(waiter));
    return *waiters.back();
  }
  // Which waiters hold a lease, by the order they reserved in.
  std::vector<bool> granted() const {
    std::vector<bool> out;
    for (const auto& waiter : waiters) out.push_back(waiter->granted.has_value());
    return out;
  }
};

TEST_F(VideoMediaResourceArbiterTest, AnIdleArbiterGrantsBeforeReturningAndOthersWaitInTurn) {
  EXPECT_FALSE(arbiter.hasForegroundIntent());
  Waiter& first = reserve(0);
  EXPECT_TRUE(first.granted);
  Waiter& second = reserve(1);
  Waiter& third = reserve(2);
  EXPECT_EQ(granted(), (std::vector<bool>{true, false, false}));

  (*first.granted)->release();
  EXPECT_EQ(granted(), (std::vector<bool>{true, true, false}));
  (*second.granted)->release();
  EXPECT_EQ(granted(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(arbiter.hasForegroundIntent());
  (*third.granted)->release();
  EXPECT_FALSE(arbiter.hasForegroundIntent());
}

TEST_F(VideoMediaResourceArbiterTest, CancellingAWaiterFailsItAndKeepsTheOthersInOrder) {
  Waiter& holder = reserve(0);
  reserve(1);
  Waiter& cancelled = reserve(2);
  reserve(3);
  cancelled.reservation->cancel();
  EXPECT_EQ(cancelled.failure, "The media reservation was cancelled.");
  EXPECT_EQ(granted(), (std::vector<bool>{true, false, false, false}));

  (*holder.granted)->release();
  EXPECT_EQ(granted(), (std::vector<bool>{true, true, false, false}));
  (*waiters[1]->granted)->release();
  EXPECT_EQ(granted(), (std::vector<bool>{true, true, false, true}));
  // A late wait on a cancelled reservation fails the same way.
  EXPECT_THROW(testing::await(cancelled.reservation->lease()), MediaReservationCancelledException);
}

TEST_F(VideoMediaResourceArbiterTest, CancellingAGrantedReservationHandsThePlayerOn) {
  Waiter& holder = reserve(0);
  Waiter& next = reserve(1);
  holder.reservation->cancel();
  EXPECT_TRUE(next.granted);
  EXPECT_FALSE(holder.failure);
}

// Second releases and cancels, and a stale lease released late, never free the player for someone else.
TEST_F(VideoMediaResourceArbiterTest, RepeatedOrStaleReleasesChangeNothing) {
  Waiter& first = reserve(0);
  Waiter& second = reserve(1);
  Waiter& third = reserve(2);
  const LeasePtr firstLease = *first.granted;
  firstLease->release();
  ASSERT_TRUE(second.granted);
  firstLease->release();
  EXPECT_FALSE(third.granted);

  second.reservation->cancel();
  ASSERT_TRUE(third.granted);
  second.reservation->cancel();
  (*second.granted)->release();
  first.reservation->cancel();
  EXPECT_TRUE(arbiter.hasForegroundIntent());

  Waiter& fourth = reserve(3);
  EXPECT_FALSE(fourth.granted);
  (*third.granted)->release();
  EXPECT_TRUE(fourth.granted);
}

TEST_F(VideoMediaResourceArbiterTest, IntentIsFalseOnlyWithNoLeaseOutAndNobodyWaiting) {
  Waiter& holder = reserve(0);
  Waiter& waiting = reserve(1);
  (*holder.granted)->release();
  EXPECT_TRUE(arbiter.hasForegroundIntent());  // the waiter got it
  waiting.reservation->cancel();
  EXPECT_FALSE(arbiter.hasForegroundIntent());

  Waiter& again = reserve(2);
  Waiter& queued = reserve(3);
  queued.reservation->cancel();
  EXPECT_TRUE(arbiter.hasForegroundIntent());
  (*again.granted)->release();
  EXPECT_FALSE(arbiter.hasForegroundIntent());
}

// A coordinator that no longer wants the player when its turn comes gives it back at once, from inside
// the call that granted it; the next in line still gets it.
TEST_F(VideoMediaResourceArbiterTest, ALeaseReleasedOnArrivalPassesStraightOn) {
  Waiter& holder = reserve(0);
  auto declining = arbiter.reserveForeground(&coordinators[1]);
  [](std::shared_ptr<ForegroundMediaReservation> reservation) -> QCoro::Task<void> {
    const LeasePtr lease = co_await reservation->lease();
    lease->release();
  }(declining);
  Waiter& last = reserve(2);
  (*holder.granted)->release();
  EXPECT_TRUE(last.granted);
}

}  // namespace
}  // namespace quorvane
