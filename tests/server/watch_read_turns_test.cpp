#include "server/cloud/watch_read_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/cloud/pg_cloud_watches.h"
#include "tests/support/virtual_clock.h"

// Whose watch frame takes the worker kept for light frames: what a member's last frames were is remembered a
// while, by the installed clock.

namespace quorvane::cloud_server {
namespace {

constexpr std::uint64_t kSmall = 100;

class WatchReadTurnsTest : public ::testing::Test {
 protected:
  WatchReadTurnsTest() { Clock::install(clock_); }
  ~WatchReadTurnsTest() override { Clock::install(nullptr); }

  // The next turn, every frame still there.
  std::optional<WatchTurn> next() {
    return turns_.next([](const WatchTurn&) { return true; });
  }

  // A frame of the member, handed out and worked on to its end.
  void worked(const std::string& uid, bool heavy) {
    turns_.add(uid, 1, serial_, kSmall);
    const auto turn = next();
    ASSERT_TRUE(turn);
    ASSERT_EQ(turn->uid, uid);
    turns_.started(*turn);
    turns_.ended(*turn, kSmall, heavy);
    ++serial_;
  }

  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  WatchTurns turns_{4, 2};
  std::uint64_t serial_ = 1;
};

// A member's heavy mark went as soon as it had nothing waiting, so every heavy frame sent one at a time took the
// kept worker first (and was cut short there) while another member's small watch waited behind it.
TEST_F(WatchReadTurnsTest, AMembersHeavyFramesSentOneAtATimeTryTheKeptWorkerOnceUntilItsMarkLapses) {
  turns_.add("heavy", 1, serial_, kSmall);
  auto turn = next();
  ASSERT_TRUE(turn);
  EXPECT_TRUE(turn->light);
  turns_.started(*turn);
  turns_.cut(*turn);
  turn = next();
  ASSERT_TRUE(turn);
  EXPECT_FALSE(turn->light);
  turns_.started(*turn);
  turns_.ended(*turn, kSmall, true);
  ++serial_;
  EXPECT_FALSE(next());

  // Nothing of it waits or runs, and its next frames still go to the other workers.
  for (const auto waited : {std::chrono::milliseconds(0), std::chrono::milliseconds(PgCloudWatches::kMemberMarkMs - 1)}) {
    clock_->advance(waited);
    turns_.add("heavy", 1, serial_, kSmall);
    turn = next();
    ASSERT_TRUE(turn);
    EXPECT_FALSE(turn->light) << waited.count() << " ms after";
    turns_.started(*turn);
    turns_.ended(*turn, kSmall, true);
    ++serial_;
    EXPECT_FALSE(next());
  }
  // Its mark lasts from its last heavy frame, and then lapses.
  clock_->advance(std::chrono::milliseconds(PgCloudWatches::kMemberMarkMs + 1));
  turns_.add("heavy", 1, serial_, kSmall);
  turn = next();
  ASSERT_TRUE(turn);
  EXPECT_TRUE(turn->light);
}

// The kept worker took members in turn, a member whose frames were light no sooner than one never heard of: with
// many members' first heavy frames arriving at once, a small watch waited behind a cut of each. A member known for
// light frames goes first, unless it is known for heavy ones since.
TEST_F(WatchReadTurnsTest, AMemberKnownForLightFramesTakesTheKeptWorkerBeforeMembersNotKnown) {
  worked("b-light", false);
  worked("c-both", false);
  worked("c-both", true);
  // All wait for the kept worker: "a-new" comes first in turn after the member served last.
  for (const std::string uid : {"a-new", "b-light", "c-both"}) turns_.add(uid, 2, serial_++, kSmall);
  const auto turn = next();
  ASSERT_TRUE(turn);
  EXPECT_TRUE(turn->light);
  EXPECT_EQ(turn->uid, "b-light");
}

}  // namespace
}  // namespace quorvane::cloud_server
