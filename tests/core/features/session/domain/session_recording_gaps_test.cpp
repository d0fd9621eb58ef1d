#include "core/features/session/domain/session_recording_gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::session {
namespace {

constexpr std::int64_t kHour = 3'600'000;

TEST(SessionRecordingGapsTest, OnlyStepsOfAnHourOrMoreAreGaps) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> elapsed;
    std::int64_t gap;
  };
  const std::vector<Case> cases{
      {"no rows", {}, 0},
      {"steady", {0, 100, 200}, 0},
      {"a step just short of an hour", {0, kHour - 1}, 0},
      {"an hour", {0, 100, 100 + kHour}, kHour},
      {"two gaps add up", {0, 2 * kHour, 2 * kHour + 5, 5 * kHour + 5}, 5 * kHour},
  };
  for (const auto& c : cases) EXPECT_EQ(recordingGapMsIn(c.elapsed), c.gap) << c.name;
}

// What a session's issues say of its gaps, and what that leaves of its time on track; issues damaged on the
// way (by hand, by another program) never take time off.
TEST(SessionRecordingGapsTest, TimeOnTrackLeavesTheRecordedGapOut) {
  SessionRecordingSummary session;
  session.startedAt = DateTime::utc(2026, 8, 1, 9, 0, 0);
  session.stoppedAt = DateTime::utc(2027, 8, 1, 9, 10, 0);  // ten minutes driven across a year
  const std::int64_t span = session.stoppedAt.millisecondsSinceEpoch() - session.startedAt.millisecondsSinceEpoch();
  const std::int64_t year = span - 600'000;
  struct Case {
    const char* name;
    std::vector<std::string> issues;
    std::int64_t onTrack;
  };
  const std::vector<Case> cases{
      {"no issues", {}, span},
      {"the gap", {"gps_sparse", *recordingGapIssue(year)}, 600'000},
      {"a gap longer than the session", {*recordingGapIssue(span + 1)}, 0},
      {"not a number", {"recording_gap_ms:soon"}, span},
      {"negative", {"recording_gap_ms:-5"}, span},
      {"a trailing rest", {"recording_gap_ms:10 "}, span},
      {"stored twice", {*recordingGapIssue(year), *recordingGapIssue(year)}, 600'000},
  };
  for (const auto& c : cases) {
    session.dataQualityIssues = c.issues;
    EXPECT_EQ(sessionTimeOnTrack(session).count(), c.onTrack) << c.name;
  }
  EXPECT_EQ(recordingGapIssue(0), std::nullopt);
}

}  // namespace
}  // namespace quorvane::session
