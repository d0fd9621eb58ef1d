/*
 * Runs the playback controller on a virtual clock, so elapsed time is exact and no test sleeps.
 * Each test builds a fixture with a lap already selected, acts on the controller, advances the
 * clock and reads the results. position() moves in 100 ms ticks, while livePosition() also counts
 * the time since the last tick; a clock hold freezes both.
 */
#include "core/features/playback/presentation/session_playback_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::playback {
namespace {

using namespace std::chrono_literals;

struct ClockFixture {
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  // Built from clock, which therefore has to stay declared above it.
  SessionPlaybackController controller{clock};
  int notifications = 0;

  explicit ClockFixture(std::int64_t lapMs = 10'000) {
    QObject::connect(&controller, &SessionPlaybackController::changed, [this] { ++notifications; });
    controller.selectLap({.number = 3, .startedAtMs = 60'000, .endedAtMs = 60'000 + lapMs, .durationMs = lapMs});
    // Selecting the lap may notify, so the count restarts here and tests see their own actions
    // alone.
    notifications = 0;
  }
};

TEST(SessionPlaybackControllerTest, RunsFromTheWallClockAndStopsExactlyAtTheWindowEnd) {
  ClockFixture f;
  f.controller.play();
  EXPECT_TRUE(f.controller.isPlaying());
  f.clock->advance(250ms);
  EXPECT_EQ(f.controller.position(), 200ms);  // two ticks
  EXPECT_EQ(f.controller.livePosition(), 250ms);
  // Lap start plus ticked position: 60'000 + 200, not the live 250.
  EXPECT_EQ(f.controller.telemetryElapsed(), 60'200ms);
  EXPECT_EQ(f.notifications, 3);  // play and two ticks

  const auto hold = f.controller.holdClock();
  f.clock->advance(20s);
  EXPECT_FALSE(f.controller.isPlaying());
  EXPECT_EQ(f.controller.position(), 10s);
  EXPECT_TRUE(hold->released()) << "the end of the window releases every hold";

  // Play at the end starts over.
  f.controller.play();
  EXPECT_EQ(f.controller.position(), 0ms);
  f.controller.pause();

  // A window of no length has nothing to play, so play() neither starts nor notifies.
  ClockFixture empty(0);
  empty.controller.play();
  EXPECT_FALSE(empty.controller.isPlaying());
  EXPECT_EQ(empty.notifications, 0);
}

TEST(SessionPlaybackControllerTest, SeekFractionSnapsWithinAQuarterSecondOfEitherEnd) {
  ClockFixture f;
  // On the 10 s window 0.025 is 250 ms and snaps to 0, 0.026 is 260 ms and stays, and 0.98 is 200
  // ms short of the end and snaps to it.
  const std::pair<double, std::chrono::milliseconds> cases[] = {
      {0.01, 0ms}, {0.025, 0ms}, {0.026, 260ms}, {0.5, 5'000ms}, {0.98, 10'000ms}, {-3, 0ms}, {7, 10'000ms},
      {std::nan(""), 0ms}};
  for (const auto& [fraction, expected] : cases) {
    SCOPED_TRACE(fraction);
    // Starts each case away from all expected positions, so a seek that did nothing would fail.
    f.controller.seekTo(1234ms);
    f.controller.seekFraction(fraction);
    EXPECT_EQ(f.controller.position(), expected);
  }
  EXPECT_EQ(f.controller.seekSerial(), 16);
}

TEST(SessionPlaybackControllerTest, HoldsFreezeThePlayheadAndExpireAfterASecond) {
  testing::ScopedAppLogging logging;
  ClockFixture f;
  // While paused there is nothing to freeze, yet the caller still gets a hold object, already
  // released.
  const auto paused = f.controller.holdClock();
  EXPECT_TRUE(paused->released());

  f.controller.play();
  f.clock->advance(300ms);
  const auto hold = f.controller.holdClock();
  f.clock->advance(500ms);
  EXPECT_EQ(f.controller.position(), 300ms);
  EXPECT_EQ(f.controller.livePosition(), 300ms);
  // Nobody releases it: after a second the clock runs on from where it froze.
  f.clock->advance(500ms);
  EXPECT_TRUE(hold->released());
  EXPECT_EQ(logging
                .recordsOf("desktop_lap_analysis_playback",
                           "Playback clock hold expired; the clock runs on without its holder.")
                .size(),
            1u);
  f.clock->advance(100ms);
  EXPECT_EQ(f.controller.livePosition(), 400ms);

  // A hold given back early resumes at once, from the frozen position.
  const auto early = f.controller.holdClock();
  f.clock->advance(300ms);
  early->release();
  f.clock->advance(200ms);
  EXPECT_EQ(f.controller.livePosition(), f.controller.position());
  // Frozen at 400 ms, then 200 ms of running gives 600 at most; the lower bound allows for one
  // tick less.
  EXPECT_GE(f.controller.position(), 500ms);
  EXPECT_LE(f.controller.position(), 600ms);
}

TEST(SessionPlaybackControllerTest, RateChangesKeepThePositionContinuous) {
  ClockFixture f;
  f.controller.play();
  f.clock->advance(1s);
  EXPECT_EQ(f.controller.position(), 1s);
  f.controller.setRate(2.0);
  EXPECT_EQ(f.controller.livePosition(), 1s);
  f.clock->advance(1s);
  // 1 s at normal rate plus 1 s at double rate. Applying the new rate back to the start would give
  // 4 s.
  EXPECT_EQ(f.controller.position(), 3s);
  f.controller.setRate(99);
  EXPECT_EQ(f.controller.rate(), 4.0);
  const int before = f.notifications;
  f.controller.setRate(4.0);
  EXPECT_EQ(f.notifications, before);
}

TEST(SessionPlaybackControllerTest, SelectingALapStopsAndResetsUnlessItIsTheSameLap) {
  ClockFixture f;
  f.controller.play();
  f.clock->advance(1s);
  const int before = f.notifications;
  // Number and start match the current lap, so playback runs on although the end and duration
  // differ.
  f.controller.selectLap({.number = 3, .startedAtMs = 60'000, .durationMs = 5'000});
  EXPECT_EQ(f.notifications, before);
  EXPECT_TRUE(f.controller.isPlaying());

  f.controller.selectLap({.number = 4, .startedAtMs = 70'000, .endedAtMs = 75'000, .durationMs = 5'000});
  EXPECT_FALSE(f.controller.isPlaying());
  EXPECT_EQ(f.controller.position(), 0ms);
  EXPECT_EQ(f.controller.windowDuration(), 5s);
  // Stopping, rewinding and changing the window arrive as one notification.
  EXPECT_EQ(f.notifications, before + 1);

  f.controller.dispose();
  f.controller.seekTo(1s);
  EXPECT_EQ(f.notifications, before + 1) << "nothing notifies after dispose";
  EXPECT_TRUE(f.controller.holdClock()->released());
}

}  // namespace
}  // namespace quorvane::playback
