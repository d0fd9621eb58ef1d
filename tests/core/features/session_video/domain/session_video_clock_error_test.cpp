/*
 * Checks two separate helpers: one rounds a clock offset to the units in which it is told, the
 * other sorts segments into the order in which their clips arrived. The first is tested mainly at
 * the limits where its rounding step changes.
 */
#include "core/features/session_video/domain/session_video_clock_error.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {
namespace {

TEST(SessionVideoClockErrorTest, MagnitudeRoundsToTheUnitsItIsToldIn) {
  using K = SessionVideoClockErrorKind;
  using M = SessionVideoClockErrorMagnitude;
  struct Case {
    std::int64_t offsetMs;
    K kind;
    M expected;
  };
  // The sign is dropped before rounding. Clock errors go in 10 s steps below 10 minutes, in
  // minutes below 48 hours and in whole days from there, so 3 days 12 hours becomes 4 days.
  // Time-zone errors go in quarter hours: 5 h 29 min becomes 5 h 30 min. The smallest 64-bit value
  // has no positive counterpart in its type, so a plain negation would overflow on it.
  const Case cases[] = {
      {-45'000, K::clock, {.minutes = 0, .seconds = 50}},          // half of 10 s rounds away from zero
      {44'999, K::clock, {.minutes = 0, .seconds = 40}},
      {599'999, K::clock, {.minutes = 10, .seconds = 0}},          // still counted in 10 s steps
      {600'000, K::clock, {.minutes = 10}},
      {(2 * 60 + 15) * 60'000 + 29'999, K::clock, {.hours = 2, .minutes = 15}},
      {(2 * 60 + 15) * 60'000 + 30'000, K::clock, {.hours = 2, .minutes = 16}},
      {172'799'999, K::clock, {.hours = 48, .minutes = 0}},
      {172'800'000, K::clock, {.days = 2}},
      {-(3 * 86'400'000LL + 12 * 3'600'000LL), K::clock, {.days = 4}},
      {-3'600'000, K::timeZone, {.hours = 1}},
      {5 * 3'600'000 + 29 * 60'000, K::timeZone, {.hours = 5, .minutes = 30}},
      {7 * 60'000 + 30'000, K::timeZone, {.minutes = 15}},         // a time-zone error is never told in seconds
      {std::numeric_limits<std::int64_t>::min(), K::clock, {.days = 106'751'991'167}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(magnitudeOf({c.offsetMs, c.kind}), c.expected) << c.offsetMs;
  }
}

TEST(SessionVideoSegmentsInArrivalOrderTest, FollowsTheClipOrderAndKeepsEquals) {
  const auto seg = [](std::string group, std::int64_t chapter) {
    return SessionVideoSegment{.localPath = group + std::to_string(chapter), .sourceId = "gopro",
                               .groupId = group, .chapterIndex = chapter, .sourceFileName = std::nullopt};
  };
  const std::vector<SessionVideoSegment> segments = {seg("x", 0), seg("b", 0), seg("a", 0), seg("b", 1), seg("a", 1)};
  const auto paths = [](const std::vector<SessionVideoSegment>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.localPath);
    return out;
  };
  // Listed groups come in list order and the unlisted "x" last. Within a group the segments keep
  // their input order, so an empty list changes nothing.
  EXPECT_EQ(paths(sessionVideoSegmentsInArrivalOrder({"a", "b"}, segments)),
            (std::vector<std::string>{"a0", "a1", "b0", "b1", "x0"}));
  EXPECT_EQ(paths(sessionVideoSegmentsInArrivalOrder({}, segments)), paths(segments));
}

}  // namespace
}  // namespace quorvane::session_video
