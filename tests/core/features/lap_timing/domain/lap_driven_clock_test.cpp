#include "core/features/lap_timing/domain/lap_driven_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::lap_timing {
namespace {

// The time a lap holds that nobody drove: what a clockFault lap's span holds past its time, not what their
// rounding to the millisecond leaves between them (a clock set back and put right leaves no time out).
TEST(LapDrivenClockTest, OnlyAClockFaultLapsSpanPastItsTimeAndItsRoundingIsLeftOut) {
  struct Case {
    std::string name;
    SessionLapType type;
    std::int64_t spanMs;
    std::int64_t durationMs;
    std::int64_t undrivenMs;
  };
  const std::vector<Case> cases{
      {"a clock set ahead 8 s", SessionLapType::clockFault, 80'711, 72'711, 8'000},
      {"a clock set back and put right, its ends rounded a millisecond past its time", SessionLapType::clockFault,
       72'712, 72'711, 0},
      {"its time rounded a millisecond past its ends", SessionLapType::clockFault, 72'711, 72'712, 0},
      {"two milliseconds past", SessionLapType::clockFault, 72'713, 72'711, 2},
      {"a timed lap", SessionLapType::timed, 80'711, 72'711, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionLapSummary lap;
    lap.type = c.type;
    lap.startedAtMs = 147'970;
    lap.endedAtMs = lap.startedAtMs + c.spanMs;
    lap.durationMs = c.durationMs;
    EXPECT_EQ(undrivenMsOf(lap), c.undrivenMs);
    EXPECT_EQ(drivenMsBetween({lap}, 0, 300'000), 300'000 - c.undrivenMs);
  }
}

}  // namespace
}  // namespace quorvane::lap_timing
