/*
 * Checks the values that the video overlay types hand to the platform side: each type is filled in
 * by hand, converted with toPlatformMap or toPlatformList and compared with the expected keys and
 * values. Maps leave out what is not set, while lists go by position and keep a null in the gap.
 * Key order is checked as well for the frame map.
 */
#include "core/features/session/domain/session_video_overlay_frame.h"

#include <gtest/gtest.h>

#include "core/features/session/domain/session_video_overlay_points.h"

namespace quorvane::session {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// Keys come out in the order the map iterates, so a comparison with a list also fails when a key
// is written in a different place.
std::vector<std::string> keysOf(const ChannelMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(SessionVideoOverlayFrameTest, FrameMapWritesFixedKeysAlwaysAndOptionalOnesOnlyWhenSet) {
  SessionVideoOverlayFrame frame;
  frame.videoMs = 40;
  const ChannelMap plain = frame.toPlatformMap(true, {.includeSectorProgress = false});
  EXPECT_EQ(keysOf(plain),
            (std::vector<std::string>{"videoMs", "telemetryMs", "speed", "speedKph", "revs", "gear", "heartRate",
                                      "heartRateBpm", "throttle", "brake", "gForceX", "gForceY", "gForce", "lap",
                                      "lapTime", "delta", "lapIsTimed", "sessionBestLap", "allTimeBestLap",
                                      "throttlePercent", "brakePercent", "lapLog"}));
  EXPECT_TRUE(plain.find("speedKph")->isNull());
  EXPECT_EQ(*plain.find("lapLog"), ChannelValue(ChannelList{}));

  frame.exportElapsedMs = 0;
  frame.corner = "Eau Rouge";
  frame.channelValues = {{"oil", "Oil\x1f--"}};
  // With false as the first argument lapLog is gone, which leaves 21 fixed keys; begin() + 21
  // below therefore lands on channelValues. The sectorProgress key appears although the frame sets
  // no progress, because this call does not switch it off.
  const ChannelMap full = frame.toPlatformMap(false, {.sectorComparisonUpdate = ChannelValue(ChannelList{0})});
  const auto keys = keysOf(full);
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 21, keys.end()),
            (std::vector<std::string>{"channelValues", "exportElapsedMs", "corner", "sectorProgress",
                                      "sectorComparisonUpdate"}));
  // Zero is a set value: the key must be written for 0 and left out only for an empty optional.
  EXPECT_EQ(*full.find("exportElapsedMs"), ChannelValue(0));
}

TEST(SessionVideoOverlayFrameTest, ComparisonListGrowsWithTheLapSummary) {
  SessionVideoSectorComparison comparison{"vs best", {SessionVideoSectorStatus::allTimeBest}, std::nullopt, "+0.000", {}, {}};
  // The status travels as a number, here 3 for allTimeBest and 1 for offTarget further down, so
  // reordering the enum would change what the receiver reads.
  EXPECT_EQ(comparison.toPlatformList(), (ChannelList{"vs best", ChannelList{3}, nullptr, "+0.000"}));
  // A total delta without lap deltas still writes both entries, with an empty list first, so that
  // the total stays at index 5.
  comparison.lapSummaryTotalDelta = "--";
  EXPECT_EQ(comparison.toPlatformList(), (ChannelList{"vs best", ChannelList{3}, nullptr, "+0.000", ChannelList{}, "--"}));
  comparison.lapSummaryTotalDelta.reset();
  comparison.lapSummaryDeltas = {"-0.100", std::nullopt};
  // Without a total the list of deltas is the last entry, and a missing delta inside it becomes
  // null to keep the later ones in their columns.
  EXPECT_EQ(comparison.toPlatformList().back(), ChannelValue(ChannelList{"-0.100", nullptr}));

  SessionVideoSectorProgress progress{1, "S2", "12.345", true, SessionVideoSectorStatus::offTarget};
  EXPECT_EQ(progress.toPlatformList(), (ChannelList{1, "S2", "12.345", true, 1}));
}

TEST(SessionVideoOverlayFrameTest, TrackTextsWriteOnlyWhatIsSet) {
  SessionVideoTrackOverlayText text;
  EXPECT_TRUE(text.toPlatformMap().empty());
  text.trackDate = SessionVideoTrackDateText{"Spa", std::nullopt, "GT3", "SUN, JUN 14, 2026", std::nullopt,
                                             SessionVideoLiveClock{12, {"10:42 AM"}}};
  text.introTitle = SessionVideoIntroTitleText{"Spa", "Lap 3", std::nullopt};
  EXPECT_EQ(text.toPlatformMap(),
            (ChannelMap{{"trackDate", ChannelMap{{"track", "Spa"},
                                                 {"car", "GT3"},
                                                 {"date", "SUN, JUN 14, 2026"},
                                                 {"clock", ChannelMap{{"firstSecond", 12}, {"labels", ChannelList{"10:42 AM"}}}}}},
                        {"introTitle", ChannelMap{{"track", "Spa"}, {"subtitle", "Lap 3"}}}}));
}

}  // namespace
}  // namespace quorvane::session
