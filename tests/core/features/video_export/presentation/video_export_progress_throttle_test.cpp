/*
 * Feeds progress reports to a VideoExportProgressThrottle on a virtual clock and compares what
 * reaches its callback. A report either passes at once or waits for the end of a 200 ms window,
 * where the latest waiting one is published. The tests move the clock by hand, so timers run at
 * exact, repeatable moments.
 */
#include "core/features/video_export/presentation/video_export_progress_throttle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/virtual_clock.h"

namespace quorvane::video_export {
namespace {

using namespace std::chrono_literals;
using session_video::SessionVideoExportProgress;
using Phase = session_video::SessionVideoExportProgressPhase;

// The throttle is declared last because its initialiser uses the clock and its callback writes to
// published. That callback holds this, so a harness must stay where it was built.
struct ThrottleHarness {
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  std::vector<SessionVideoExportProgress> published;
  VideoExportProgressThrottle throttle{[this](const auto& p) { published.push_back(p); }, clock};

  std::vector<double> fractions() const {
    std::vector<double> out;
    for (const auto& p : published) out.push_back(p.fraction.value_or(-1));
    return out;
  }
};

TEST(VideoExportProgressThrottleTest, ProgressOfOnePhaseIsPublishedOncePerWindowAndTheLastAtItsEnd) {
  ThrottleHarness h;
  // A report every 10 ms for 400 ms: 0.01, 0.02, … 0.40.
  for (int i = 1; i <= 40; ++i) {
    // Report i arrives at (i - 1) × 10 ms: 0.20 comes at 190 ms and is the latest one when the
    // window closes at 200.
    h.throttle.add({.phase = Phase::generatingOverlay, .fraction = i / 100.0});
    h.clock->advance(10ms);
  }
  // The first at once; 0.20 at the first window's end (t = 200 ms), 0.40 at the second's (t = 400 ms).
  EXPECT_EQ(h.fractions(), (std::vector<double>{0.01, 0.20, 0.40}));
  h.clock->advance(1s);
  EXPECT_EQ(h.published.size(), 3u) << "nothing pending, nothing more";
}

TEST(VideoExportProgressThrottleTest, PhaseChangesCompletionAndIndeterminateProgressPassAtOnce) {
  struct Case {
    const char* name;
    SessionVideoExportProgress second;
    bool immediate;
  };
  const Case cases[] = {
      {"same phase, partial", {.phase = Phase::generatingOverlay, .fraction = 0.6}, false},
      {"not a number", {.phase = Phase::generatingOverlay, .fraction = std::nan("")}, false},
      {"finished", {.phase = Phase::generatingOverlay, .fraction = 1.0}, true},
      {"no fraction", {.phase = Phase::generatingOverlay}, true},
      {"other phase", {.phase = Phase::preparing, .fraction = 0.6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrottleHarness h;
    h.throttle.add({.phase = Phase::generatingOverlay, .fraction = 0.5});
    // The clock stands still between the two, so a count of 1 means the second is waiting.
    h.throttle.add(c.second);
    EXPECT_EQ(h.published.size(), c.immediate ? 2u : 1u);
  }
}

TEST(VideoExportProgressThrottleTest, ClosingDropsThePendingProgress) {
  ThrottleHarness h;
  h.throttle.add({.phase = Phase::generatingOverlay, .fraction = 0.1});
  h.throttle.add({.phase = Phase::generatingOverlay, .fraction = 0.2});
  h.throttle.close();
  h.clock->advance(1s);
  // A phase change would pass at once on an open throttle, so its absence shows that close() also
  // stops later reports.
  h.throttle.add({.phase = Phase::preparing});
  EXPECT_EQ(h.fractions(), std::vector<double>{0.1});
  EXPECT_EQ(h.clock->pendingTimers(), 0u);
}

}  // namespace
}  // namespace quorvane::video_export
