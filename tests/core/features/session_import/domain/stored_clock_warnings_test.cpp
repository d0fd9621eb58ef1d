/*
 * Checks that clock warnings survive being written as short text issues and read back. Writing
 * turns each clock warning into "name:number" and leaves other kinds of warning out; reading takes
 * such strings and ignores what it does not recognise. The two are therefore inverses for clock
 * warnings alone.
 */
#include "core/features/session_import/domain/stored_clock_warnings.h"

#include <gtest/gtest.h>

namespace quorvane::session_import {
namespace {

TEST(StoredClockWarningsTest, TheClockWarningsGoIntoIssuesAndComeBackAlone) {
  const std::vector<ImportWarning> warnings{
      {ImportWarningKind::extraChannelsDropped, 3, std::nullopt},
      {ImportWarningKind::clockWentBack, 1400, std::nullopt},
      {ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt},
      {ImportWarningKind::clockJumpedAhead, 8760, std::nullopt},
      {ImportWarningKind::clockSteppedBack, 2, std::nullopt},
      // Named once per step, two steps of one size are kept as two.
      {ImportWarningKind::clockSetAhead, 8, std::nullopt},
      {ImportWarningKind::clockSetAhead, 1200, std::nullopt},
      {ImportWarningKind::clockSetAhead, 8, std::nullopt},
      {ImportWarningKind::clockRanAhead, 1, std::nullopt},
      {ImportWarningKind::clockAheadOrBack, 0, std::nullopt},
  };
  const auto issues = clockWarningIssues(warnings);
  EXPECT_EQ(issues, (std::vector<std::string>{"clock_went_back:1400", "clock_far_future_samples:1",
                                              "clock_jumped_ahead:8760", "clock_stepped_back:2", "clock_set_ahead:8",
                                              "clock_set_ahead:1200", "clock_set_ahead:8", "clock_ran_ahead:1",
                                              "clock_ahead_or_back:0"}));
  // begin() + 1 skips extraChannelsDropped, the one warning here that is not about the clock.
  // Order, repeats and a count of 0 must all survive.
  EXPECT_EQ(clockWarningsOfIssues(issues), (std::vector<ImportWarning>(warnings.begin() + 1, warnings.end())));
}

// Issues the import never writes, or damaged on their way, make no warning up.
TEST(StoredClockWarningsTest, OtherAndDamagedIssuesArePassedOver) {
  // A usable issue needs the exact lower-case name, one colon and nothing but digits after it. The
  // good entry stands last, so a reader that stopped at the first bad one would fail.
  const std::vector<std::string> issues{"gps_sparse",          "recording_gap_ms:3600000", "clock_jumped_ahead",
                                        "clock_jumped_ahead:", "clock_jumped_ahead:-1",     "clock_jumped_ahead:1h",
                                        "clock_went_back:x",   "clock_jumped_ahead:2:3",    "Clock_went_back:4",
                                        "clock_went_back:7"};
  EXPECT_EQ(clockWarningsOfIssues(issues),
            (std::vector<ImportWarning>{{ImportWarningKind::clockWentBack, 7, std::nullopt}}));
}

}  // namespace
}  // namespace quorvane::session_import
