/*
 * Checks how a GoPro file's header creation time is turned into a usable time. The firmware string
 * gives the camera and the kind of clock its header holds. For a camera clock, a GPS time read
 * from the file gives the zone offset to take off. The last test covers a separate offset, taken
 * from the session's own start and the acknowledged start of capture.
 */
#include "core/features/session_video/domain/gopro_header_clock.h"

#include <gtest/gtest.h>

#include "tests/support/main_loop.h"

namespace quorvane::session_video {
namespace {

using namespace std::chrono_literals;

// Spaces around the firmware text are ignored, but case counts. "HD7" with nothing after the
// family, and "HD0.01", name no camera. The prefix that was read is kept beside the clock kind.
TEST(GoProHeaderClockTest, FirmwareFamilyChoosesTheHeaderClock) {
  const struct {
    std::optional<std::string> firmware;
    std::optional<GoProCamera> camera;
  } cases[] = {
      {"HD7.01.01.90.00", GoProCamera{GoProHeaderClock::cameraClock, "HD7"}},
      {"  H19.03.02.00.00 ", GoProCamera{GoProHeaderClock::cameraClock, "H19"}},
      {"H21.01.01.10.00", GoProCamera{GoProHeaderClock::likelyCameraClock, "H21"}},
      {"HD9.01.01.72.00", GoProCamera{GoProHeaderClock::likelyCameraClock, "HD9"}},
      {"H22.01.02.01.00", GoProCamera{GoProHeaderClock::utc, "H22"}},
      {"HD4.02.05.00.00", GoProCamera{GoProHeaderClock::utc, "HD4"}},
      {"HD7", std::nullopt},
      {"hd7.01.01.90.00", std::nullopt},
      {"HD0.01", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(goProCameraFor(c.firmware), c.camera) << c.firmware.value_or("none");
}

TEST(GoProHeaderClockTest, ZoneOffsetsRoundToQuarterHoursWithinRange) {
  // A tie rounds away from zero on both sides: 7 min 30 s gives 15 min and its negative gives -15
  // min, while one microsecond less gives 0.
  EXPECT_EQ(roundToQuarterHour(7min + 30s), 15min);
  EXPECT_EQ(roundToQuarterHour(-(7min + 30s)), -15min);
  EXPECT_EQ(roundToQuarterHour(7min + 29s + 999ms + 999us), 0min);

  const struct {
    // An offset counts only when the difference lies within the tolerance of a quarter hour. With
    // 5 min, 2 h 3 min gives 2 h, but 2 h 8 min is nearest to 2 h 15 min, 7 min away, and gives
    // none. The limits are inclusive: exactly 5 min passes, as do -12 h and 14 h.
    std::chrono::microseconds difference;
    std::optional<std::chrono::milliseconds> offset;
  } cases[] = {
      {2h + 3min, std::chrono::milliseconds(2h)}, {2h + 8min, std::nullopt},
      {-12h, std::chrono::milliseconds(-12h)},    {14h, std::chrono::milliseconds(14h)},
      {-(12h + 15min), std::nullopt},             {14h + 15min, std::nullopt},
      {2h + 5min, std::chrono::milliseconds(2h)}, {2h + 5min + 1us, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cameraZoneOffset(c.difference, 5min), c.offset) << c.difference.count();
}

TEST(GoProHeaderClockTest, FirstChapterIsCorrectedByItsGpsTime) {
  const auto header = DateTime::utc(2026, 5, 1, 14, 2);
  int gpsReads = 0;
  const GoProGpsFixReader gpsAtNoon = [&]() -> std::optional<DateTime> {
    ++gpsReads;
    return DateTime::utc(2026, 5, 1, 12, 0);
  };
  const auto first = resolveHeaderCreationTime(header, "GX010042.MP4", "HD7.01.01.90.00", gpsAtNoon);
  // 14:02 less 12:00 is 122 min, which rounds to 120. Taking that off the header gives 12:02, so
  // the 2 min left over stay in the result.
  EXPECT_EQ(first, (ResolvedHeaderCreationTime{.createdAt = DateTime::utc(2026, 5, 1, 12, 2),
                                               .goProCheck = GoProHeaderClockCheck{"HD7", 120}}));

  // A later chapter reads no GPS and keeps the header as the camera clock.
  const auto second = resolveHeaderCreationTime(header, "GX020042.MP4", "HD7.01.01.90.00", gpsAtNoon);
  EXPECT_EQ(second, ResolvedHeaderCreationTime{.cameraClockStartedAt = header});
  EXPECT_EQ(gpsReads, 1);

  // GPS that shows no zone offset leaves a likely camera clock as a creation time, with a check.
  const GoProGpsFixReader gpsOff = []() -> std::optional<DateTime> {
    return DateTime::utc(2026, 5, 1, 11, 54);  // 2 h 8 min: 7 min from a quarter hour
  };
  EXPECT_EQ(resolveHeaderCreationTime(header, "GX010042.MP4", "H21.01.01.10.00", gpsOff),
            (ResolvedHeaderCreationTime{.createdAt = header, .goProCheck = GoProHeaderClockCheck{"H21", std::nullopt}}));
  // A UTC family or a file that is not a GoPro file is taken as read, without a GPS read.
  EXPECT_EQ(resolveHeaderCreationTime(header, "GX010042.MP4", "H22.01.02.01.00", gpsAtNoon),
            ResolvedHeaderCreationTime{.createdAt = header});
  // Without a header time there is nothing to correct, so even a first chapter from a camera-clock
  // family reads no GPS.
  EXPECT_EQ(resolveHeaderCreationTime(std::nullopt, "GX010042.MP4", "HD7.01", gpsAtNoon),
            ResolvedHeaderCreationTime{});
  EXPECT_EQ(gpsReads, 1);
}

TEST(GoProHeaderClockTest, CaptureWindowSeedOnlyWithinSixHours) {
  SessionRecordingSummary session;
  session.startedAt = DateTime::local(2026, 5, 1, 10);
  EXPECT_EQ(goProCaptureWindowSeedOffsetMs(session), std::nullopt);
  session.videoCaptureWindow.startAcknowledgedAt = DateTime::local(2026, 5, 1, 16);
  // The seed is the session start less the acknowledged start: 10:00 less 16:00 is -6 h. Exactly
  // six hours still counts; one millisecond more does not.
  EXPECT_EQ(goProCaptureWindowSeedOffsetMs(session), -21'600'000);
  session.videoCaptureWindow.startAcknowledgedAt = DateTime::local(2026, 5, 1, 16).plusMilliseconds(1);
  EXPECT_EQ(goProCaptureWindowSeedOffsetMs(session), std::nullopt);
  session.videoCaptureWindow.startAcknowledgedAt = DateTime::local(2026, 5, 1, 9, 59, 58);
  EXPECT_EQ(goProCaptureWindowSeedOffsetMs(session), 2'000);
}

}  // namespace
}  // namespace quorvane::session_video
