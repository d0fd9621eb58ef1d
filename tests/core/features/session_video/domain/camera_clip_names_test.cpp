/*
 * Checks the parsers for phone camera and DJI clip names, whose start times come from the name
 * alone. Phone names hold epoch milliseconds, so their start does not depend on a time zone, and
 * it is then compared with the session start to decide whether the clip belongs to that session.
 * DJI names hold a wall-clock time, so the zone of the process decides which instant they mean and
 * whether that time exists. The tests on DJI names therefore set a zone before parsing.
 */
#include <gtest/gtest.h>

#include "core/features/session_video/domain/dji_clip_name.h"
#include "core/features/session_video/domain/phone_camera_clip_name.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::session_video {
namespace {

constexpr std::int64_t kNovember2023Ms = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

TEST(PhoneCameraClipNameTest, NamesParseToTheirCameraCanonicalNameAndStart) {
  struct Case {
    std::string name;
    std::optional<session_video::CameraSourceId> source;  // none: the name does not parse
    // The name with the prefix in its standard case, the extension in lower case and any copy
    // suffix dropped.
    std::string canonical;
    std::int64_t startMs;
  };
  // "PHONEFRONT-1700000000000 (1).MP4" becomes "phoneFront-1700000000000.mp4", so copies of a clip
  // share one canonical name. The accepted times run from 1,577,836,800,000, the first millisecond
  // of 2020, to 4,102,444,799,999, the last of 2099, and the values just outside are refused.
  const Case cases[] = {
      {"phoneRear-1700000000000.mov", session_video::CameraSourceId::phoneRear, "phoneRear-1700000000000.mov", kNovember2023Ms},
      {"PHONEFRONT-1700000000000 (1).MP4", session_video::CameraSourceId::phoneFront, "phoneFront-1700000000000.mp4",
       kNovember2023Ms},
      {"phonerear-1700000000000_2.Mov", session_video::CameraSourceId::phoneRear, "phoneRear-1700000000000.mov", kNovember2023Ms},
      {"phoneRear-1700000000000-copy.mp4", session_video::CameraSourceId::phoneRear, "phoneRear-1700000000000.mp4", kNovember2023Ms},
      {"phoneRear-1700000000000(2).mp4", session_video::CameraSourceId::phoneRear, "phoneRear-1700000000000.mp4", kNovember2023Ms},
      // 14 digits with a leading zero are still a time before 2100; the digits stay as written.
      {"phoneRear-01700000000000.mov", session_video::CameraSourceId::phoneRear, "phoneRear-01700000000000.mov", kNovember2023Ms},
      {"phoneRear-1577836800000.mov", session_video::CameraSourceId::phoneRear, "phoneRear-1577836800000.mov", 1'577'836'800'000},
      {"phoneRear-4102444799999.mov", session_video::CameraSourceId::phoneRear, "phoneRear-4102444799999.mov", 4'102'444'799'999},
      // Out of 2020 ≤ start < 2100, or the wrong number of digits.
      {"phoneRear-1577836799999.mov", std::nullopt, "", 0},
      {"phoneRear-4102444800000.mov", std::nullopt, "", 0},
      {"phoneRear-170000000000.mov", std::nullopt, "", 0},     // 12 digits: 1975
      {"phoneRear-17000000000.mov", std::nullopt, "", 0},      // 11 digits
      {"phoneRear-170000000000000.mov", std::nullopt, "", 0},  // 15 digits
      {"phoneRear-1546300800000.mov", std::nullopt, "", 0},    // 2019
      // Suffixes must begin with " ", "_", "-" or "(" and hold no dot; only .mov and .mp4.
      {"phoneRear-1700000000000x.mov", std::nullopt, "", 0},
      {"phoneRear-1700000000000 (1.2).mov", std::nullopt, "", 0},
      {"phoneRear-1700000000000.mov.part", std::nullopt, "", 0},
      {"phoneRear-1700000000000.mkv", std::nullopt, "", 0},
      {"phoneRear-1700000000000", std::nullopt, "", 0},
      {"phoneSide-1700000000000.mov", std::nullopt, "", 0},
      {"xphoneRear-1700000000000.mov", std::nullopt, "", 0},
      {"phoneRear_1700000000000.mov", std::nullopt, "", 0},
      {"", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = PhoneCameraClipName::tryParse(c.name);
    // An assertion and not an expectation, because the lines below dereference both the parsed
    // name and the expected source.
    ASSERT_EQ(parsed.has_value(), c.source.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->source, *c.source);
    EXPECT_EQ(parsed->canonicalFileName, c.canonical);
    EXPECT_EQ(parsed->startedAt, DateTime::fromEpochMilliseconds(c.startMs, true));
  }
}

TEST(PhoneCameraClipNameTest, NamesOfAnyLengthOrScriptNeverThrow) {
  const std::string longTail(200'000, 'a');
  // After a valid first character, a suffix may have any length and script.
  EXPECT_TRUE(PhoneCameraClipName::tryParse("phoneRear-1700000000000 " + longTail + ".mov"));
  EXPECT_TRUE(PhoneCameraClipName::tryParse("phoneRear-1700000000000 سباق ١.mov"));
  // A run of 100,000 digits must be refused without the number conversion overflowing or throwing.
  EXPECT_FALSE(PhoneCameraClipName::tryParse("phoneRear-" + std::string(100'000, '1') + ".mov"));
  // The explicit length of 28 keeps the embedded null character: 23 characters of name, the null
  // and ".mov". Without it the string would end after the digits and test only a missing
  // extension.
  EXPECT_FALSE(PhoneCameraClipName::tryParse(std::string("phoneRear-1700000000000\0.mov", 28)));
  // These bytes are not valid UTF-8, and they must give no result and no exception.
  EXPECT_FALSE(PhoneCameraClipName::tryParse("\xff\xfe\xfd.mov"));
}

TEST(PhoneCameraClipNameTest, ClipsStartingFromFiveSecondsBeforeToThirtyAfterStartedWithTheSession) {
  const DateTime sessionStart = DateTime::fromEpochMilliseconds(kNovember2023Ms, true);
  struct Case {
    std::int64_t offsetMs;  // clip start minus session start
    bool startedWithSession;
    // The clip's offset into the session, with a start before the session raised to 0.
    std::int64_t requestedStartMs;
  };
  // Both limits are inclusive: -5,000 and 30,000 belong to the session, and one millisecond beyond
  // either does not. The requested start ignores this window, so 30,001 is returned as it is
  // although the clip did not start with the session.
  const Case cases[] = {{-5'001, false, 0}, {-5'000, true, 0},      {0, true, 0},
                        {1'234, true, 1'234}, {30'000, true, 30'000}, {30'001, false, 30'001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsetMs);
    // The offset goes through the name itself, so -5,001 is parsed from
    // phoneRear-1699999994999.mov.
    const std::string name = "phoneRear-" + std::to_string(kNovember2023Ms + c.offsetMs) + ".mov";
    const auto parsed = PhoneCameraClipName::tryParse(name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->startedWithSession(sessionStart), c.startedWithSession);
    EXPECT_EQ(parsed->requestedStartMsFor(sessionStart), c.requestedStartMs);
    // This lookup joins parsing and the window check, so it is empty when either fails.
    EXPECT_EQ(phoneCameraClipOfSession(name, sessionStart).has_value(), c.startedWithSession);
  }
  EXPECT_FALSE(phoneCameraClipOfSession("GX010042.MP4", sessionStart));
}

// In the zone rule below, M3.2.0 is the second Sunday of March and M11.1.0 the first Sunday of
// November. With no hour given, the changes take place at 02:00.
TEST(DjiClipNameTest, DatedNamesAreReadAsThisComputersWallClock) {
  // New York's rules: clocks went from 02:00 to 03:00 on 10 March 2024 and back from 02:00 to 01:00 on
  // 3 November 2024.
  testing::ScopedTimeZone newYork("EST5EDT,M3.2.0,M11.1.0");
  struct Case {
    const char* name;
    std::optional<DateTime> start;
  };
  // Fields out of range are refused and not carried over: hour 24, minute 60 or second 60 does not
  // roll into the next unit. After the 14 date digits come a four-digit number and exactly one
  // letter or digit, then .mov or .mp4 in either case.
  const Case cases[] = {
      {"DJI_20240229120000_0001_D.mov", DateTime::local(2024, 2, 29, 12)},
      {"dji_20240101000000_9999_w.MP4", DateTime::local(2024, 1, 1)},
      {"DJI_20240310033000_0001_D.MP4", DateTime::local(2024, 3, 10, 3, 30)},
      {"DJI_20241103013000_0001_7.MOV", DateTime::local(2024, 11, 3, 1, 30)},  // happens twice: still a time
      {"DJI_20240310023000_0001_D.MP4", std::nullopt},  // skipped by the change to summer time
      {"DJI_20240230120000_0001_D.MP4", std::nullopt},  // 30 February
      {"DJI_20230229120000_0001_D.MP4", std::nullopt},  // not a leap year
      {"DJI_20241301120000_0001_D.MP4", std::nullopt},
      {"DJI_20240100120000_0001_D.MP4", std::nullopt},
      {"DJI_20240101240000_0001_D.MP4", std::nullopt},
      {"DJI_20240101126000_0001_D.MP4", std::nullopt},
      {"DJI_20240101120060_0001_D.MP4", std::nullopt},
      {"DJI_20240101120000_001_D.MP4", std::nullopt},
      {"DJI_20240101120000_0001_.MP4", std::nullopt},
      {"DJI_20240101120000_0001_DD.MP4", std::nullopt},
      {"DJI_20240101120000_0001_-.MP4", std::nullopt},
      {"DJI_20240101120000_0001_D.MKV", std::nullopt},
      {"DJI_20240101120000_0001_D.MP4.part", std::nullopt},
      {"DJI_0007_002.MOV", std::nullopt},
      {"DJI_2024010112000_0001_D.MP4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = DjiClipName::tryParse(c.name);
    ASSERT_EQ(parsed.has_value(), c.start.has_value());
    if (parsed) {
      // Compared with a local time built under the same zone, so the expected instant follows the
      // same clock rules as the parsed one.
      EXPECT_EQ(parsed->recordingStartedAt, *c.start);
    }
  }
}

TEST(DjiClipNameTest, TheSkippedHourExistsInAZoneWithoutSummerTime) {
  testing::ScopedTimeZone utc("UTC0");
  // The New York test refuses this very name, so the zone in force at the time of parsing has to
  // decide, not one remembered from an earlier call.
  EXPECT_TRUE(DjiClipName::tryParse("DJI_20240310023000_0001_D.MP4"));
}

}  // namespace
}  // namespace quorvane::session_video
