/*
 * Checks the plain data behind the video overlay: how frames, sector lists, texts and points are
 * written as platform maps and lists, how clips are placed on the telemetry clock, which
 * orientation a layout gets, and how a track outline is scaled into the unit square. The tests
 * share no state; each builds its values, calls the function and compares the outcome. The
 * alignment tests follow one path: resolve picks a reference offset and the name of the rule that
 * gave it, and other clips are then placed relative to that result.
 */
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/video_export/domain/export_layout_defaults.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/video_overlay/domain/session_video_geo_bounds.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"

namespace quorvane::video_overlay {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// Keeps the map's iteration order, so comparing with a list checks the order of the keys as well
// as their presence.
std::vector<std::string> keysOf(const ChannelMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// The first argument decides whether lapLog is written: true adds it even when it is empty, false
// leaves it out.
TEST(SessionVideoOverlayFrameTest, FrameMapWritesFixedKeysAlwaysAndOptionalOnesOnlyWhenSet) {
  SessionVideoOverlayFrame frame;
  frame.videoMs = 40;
  const ChannelMap plain = frame.toPlatformMap(true, {.includeSectorProgress = false});
  EXPECT_EQ(keysOf(plain),
            (std::vector<std::string>{"videoMs", "telemetryMs", "speed", "speedKph", "revs", "gear", "heartRate",
                                      "heartRateBpm", "throttle", "brake", "gForceX", "gForceY", "gForce", "lap",
                                      "lapTime", "delta", "lapIsTimed", "sessionBestLap", "allTimeBestLap",
                                      "throttlePercent", "brakePercent", "lapLog"}));
  // A fixed key without a value is still written, as null, so a reader finds it in every frame.
  EXPECT_TRUE(plain.find("speedKph")->isNull());
  EXPECT_EQ(*plain.find("lapLog"), ChannelValue(ChannelList{}));

  // Zero is a set value here and must be written; a test for truth instead of presence would lose
  // the first moment of an export.
  frame.exportElapsedMs = 0;
  frame.corner = "Eau Rouge";
  // One string holds both parts, split by the ASCII unit separator 0x1F. The hex escape ends at
  // the dash because a dash is not a hex digit; a digit or a letter from a to f there would be
  // taken into it.
  frame.channelValues = {{"oil", "Oil\x1f--"}};
  const ChannelMap full = frame.toPlatformMap(false, {.sectorComparisonUpdate = ChannelValue(ChannelList{0})});
  const auto keys = keysOf(full);
  // The 21 fixed keys come first, at indexes 0 to 20. Without lapLog the optional ones start at
  // index 21.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 21, keys.end()),
            (std::vector<std::string>{"channelValues", "exportElapsedMs", "corner", "sectorProgress",
                                      "sectorComparisonUpdate"}));
  EXPECT_EQ(*full.find("exportElapsedMs"), ChannelValue(0));
}

// The list is read by position. Four entries are always there, and a missing one among them is
// null so that the rest keep their places. Statuses are written as numbers: allTimeBest is 3 and
// offTarget is 1.
TEST(SessionVideoOverlayFrameTest, ComparisonListGrowsWithTheLapSummary) {
  SessionVideoSectorComparison comparison{"vs best", {SessionVideoSectorStatus::allTimeBest}, std::nullopt, "+0.000", {}, {}};
  EXPECT_EQ(comparison.toPlatformList(), (ChannelList{"vs best", ChannelList{3}, nullptr, "+0.000"}));
  // A total alone still needs an empty delta list before it, or the total would move from index 5
  // to index 4.
  comparison.lapSummaryTotalDelta = "--";
  EXPECT_EQ(comparison.toPlatformList(), (ChannelList{"vs best", ChannelList{3}, nullptr, "+0.000", ChannelList{}, "--"}));
  comparison.lapSummaryTotalDelta.reset();
  comparison.lapSummaryDeltas = {"-0.100", std::nullopt};
  // With deltas but no total the list ends after the deltas; a missing delta inside them stays as
  // null to hold its sector's place.
  EXPECT_EQ(comparison.toPlatformList().back(), ChannelValue(ChannelList{"-0.100", nullptr}));

  SessionVideoSectorProgress progress{1, "S2", "12.345", true, SessionVideoSectorStatus::offTarget};
  EXPECT_EQ(progress.toPlatformList(), (ChannelList{1, "S2", "12.345", true, 1}));
}

// Unlike the frame's fixed keys, an unset text gets no key at all: the two empty fields of
// trackDate and the one in introTitle do not appear in the map.
TEST(SessionVideoOverlayFrameTest, TrackTextsWriteOnlyWhatIsSet) {
  SessionVideoTrackOverlayText text;
  EXPECT_TRUE(text.toPlatformMap().empty());
  text.trackDate = SessionVideoTrackDateText{"Spa", std::nullopt, "GT3", "SUN, JUN 14, 2026", std::nullopt,
                                             SessionVideoLiveClock{12, SessionVideoClockLabels::fixed({"10:42 AM"})}};
  text.introTitle = SessionVideoIntroTitleText{"Spa", "Lap 3", std::nullopt};
  EXPECT_EQ(text.toPlatformMap(),
            (ChannelMap{{"trackDate", ChannelMap{{"track", "Spa"},
                                                 {"car", "GT3"},
                                                 {"date", "SUN, JUN 14, 2026"},
                                                 {"clock", ChannelMap{{"firstSecond", 12}, {"labels", ChannelList{"10:42 AM"}}}}}},
                        {"introTitle", ChannelMap{{"track", "Spa"}, {"subtitle", "Lap 3"}}}}));
}

// NaN and the infinities become null while a finite neighbour such as 12.5 passes unchanged.
TEST(SessionVideoOverlayFrameTest, RealsThatAreNotFiniteAreWrittenAsNull) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  SessionVideoOverlayFrame frame;
  frame.speedKph = nan;
  frame.gForceX = inf;
  frame.gForceY = -inf;
  frame.throttlePercent = nan;
  frame.brakePercent = 12.5;
  const ChannelMap map = frame.toPlatformMap(false);
  for (const char* key : {"speedKph", "gForceX", "gForceY", "throttlePercent"}) EXPECT_TRUE(map.find(key)->isNull()) << key;
  EXPECT_EQ(*map.find("brakePercent"), ChannelValue(12.5));
  EXPECT_EQ(SessionVideoRoutePoint({5, nan, 0.5}).toPlatformMap(),
            (ChannelMap{{"telemetryMs", 5}, {"x", nullptr}, {"y", 0.5}}));
  // Two kinds of absence differ here: the infinite throttle keeps its key with null, while the
  // brake value that was never set has no key.
  EXPECT_EQ(SessionVideoInputPreRollPoint({120, inf, std::nullopt}).toPlatformMap(),
            (ChannelMap{{"videoMs", 120}, {"throttlePercent", nullptr}}));
}

using session_video::SessionVideoAlignment;
using session_video::SessionVideoAlignmentHash;

// Makes a clip of 60 seconds. The path is derived from the group, so clips of one group also share
// a path.
session_video::SessionVideoSegment clip(std::string group, std::string source, std::int64_t start,
                                        std::optional<std::int64_t> ownOffset = std::nullopt,
                                        std::optional<std::string> fileName = std::nullopt) {
  session_video::SessionVideoSegment segment;
  segment.groupId = std::move(group);
  segment.localPath = "/v/" + segment.groupId + ".mp4";
  segment.sourceId = std::move(source);
  segment.sessionStartMs = start;
  segment.sessionEndMs = start + 60'000;
  segment.syncOffsetMs = ownOffset;
  segment.sourceFileName = std::move(fileName);
  return segment;
}

// The clip starts at 7000 ms in the session, so its offset is -7000. A lag of 250 ms is subtracted
// once, giving -7250 for the reference and the clip alike.
TEST(SessionVideoAlignmentTest, PhoneReferenceIsPlacedByItsOwnClockAndTheLagComesOffOnce) {
  const std::vector segments{clip("p", "phoneRear", 7'000)};
  const auto alignment = SessionVideoAlignment::resolve(&segments[0], segments, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(alignment.placement(), "native");
  EXPECT_EQ(alignment.referenceOffsetMs(), -7'000);
  const auto lagged = alignment.withPhoneClockLag(250);
  EXPECT_EQ(lagged.referenceOffsetMs(), -7'250);
  EXPECT_EQ(lagged.clipOffsetMs(segments[0]), -7'250);
  // Zero lag is accepted even after a lag was applied and changes nothing; only a second real lag
  // throws.
  EXPECT_EQ(lagged.withPhoneClockLag(0), lagged);
  try {
    (void)lagged.withPhoneClockLag(100);
    FAIL() << "a second lag was applied";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "The phone-clock lag is already applied.");
  }
}

// The reference has its own offset of 800 and keeps it, although the summary offers 1200. The
// summary names the other camera's file, so the 1200 goes to that clip, and its session start of
// 2000 plays no part.
TEST(SessionVideoAlignmentTest, OwnOffsetHoldsWhileTheSummaryCalibratesAnotherCamera) {
  const std::vector segments{clip("g", "gopro", 0, 800, "GX010001.MP4"), clip("d", "dji", 2'000, std::nullopt, "DJI_0001.MP4")};
  const auto alignment = SessionVideoAlignment::resolve(&segments[0], segments, "DJI_0001.MP4", std::nullopt, 1'200);
  EXPECT_EQ(alignment.placement(), "clip");
  EXPECT_EQ(alignment.referenceOffsetMs(), 800);
  // The summary names a file, but the resolved key is the group id of the clip with that file
  // name.
  EXPECT_EQ(alignment.fields().calibratedRecordingKey, "d");
  EXPECT_EQ(alignment.fields().videoTelemetryOffsetMs, 1'200);
  EXPECT_EQ(alignment.placementOf(segments[1]), "calibration");
  EXPECT_EQ(alignment.clipOffsetMs(segments[1]), 1'200);
}

// The reference is the later chapter, at 310000 ms, yet its group is anchored at the earliest one,
// at 10000 ms.
TEST(SessionVideoAlignmentTest, ChaptersShareTheEarliestAnchorAndUncalibratedClipsFollowTheReference) {
  const std::vector segments{clip("g", "gopro", 310'000), clip("g", "gopro", 10'000), clip("x", "imported", 4'000)};
  const auto alignment = SessionVideoAlignment::resolve(&segments[0], segments, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(alignment.placement(), "uncalibrated");
  EXPECT_EQ(alignment.anchorStartMsOf("g", -1), 10'000);
  EXPECT_EQ(alignment.placementOf(segments[2]), "reference");
  // The reference offset 0 plus its anchor 10000 minus this clip's start 4000 gives 6000.
  EXPECT_EQ(alignment.clipOffsetMs(segments[2]), 0 + 10'000 - 4'000);
  // Without a reference clip the summary's offset is still used.
  const auto none = SessionVideoAlignment::resolve(nullptr, {}, std::nullopt, std::nullopt, 1'500);
  EXPECT_EQ(none.placement(), "calibration");
  EXPECT_EQ(none.referenceOffsetMs(), 1'500);
}

TEST(SessionVideoAlignmentTest, SupersededOwnOffsetGivesWayToTheSummary) {
  auto reference = clip("g", "gopro", 0, 800, "GX010001.MP4");
  // The clip's offset of 800 was made under summary alignment "A", while resolve is given "B". The
  // ids differ, so the summary's 1200 wins.
  reference.summaryAlignmentId = "A";
  const std::vector segments{reference};
  const auto alignment = SessionVideoAlignment::resolve(&segments[0], segments, "GX010001.MP4", "B", 1'200);
  EXPECT_EQ(alignment.placement(), "calibration");
  EXPECT_EQ(alignment.referenceOffsetMs(), 1'200);
  EXPECT_EQ(alignment.withReferenceOffset(1'200), alignment);
  // Equal alignments must hash alike for use as keys in unordered containers, also when one was
  // rebuilt from its fields.
  EXPECT_EQ(SessionVideoAlignmentHash{}(alignment), SessionVideoAlignmentHash{}(SessionVideoAlignment(alignment.fields())));
}

TEST(ExportLayoutDefaults, OrientationFromSizeTurnsAndCameras) {
  auto turned = clip("g", "gopro", 0);
  turned.format = session_video::VideoMediaFormat{};
  turned.format->displayWidth = 1920;
  turned.format->displayHeight = 1080;
  // One quarter turn swaps the sides: 1920 by 1080 is shown as 1080 by 1920, so the clip counts as
  // portrait.
  turned.rotationQuarterTurns = 1;
  EXPECT_EQ(video_export::videoLayoutOrientationOfClip(turned), overlay_layouts::VideoOverlayLayoutOrientation::portrait);
  auto square = turned;
  // Equal sides favour neither orientation, so the result is empty and the caller has to choose.
  square.format->displayWidth = 1080;
  EXPECT_EQ(video_export::videoLayoutOrientationOfClip(square), std::nullopt);

  const auto phone = clip("p", "phoneFront", 0);
  const std::vector mixed{clip("g", "gopro", 0), phone};
  EXPECT_EQ(video_export::recordedCameraSourceIds(mixed), (std::vector<std::string>{"gopro", "phoneFront"}));
  EXPECT_EQ(video_export::defaultVideoLayoutOrientationFor(video_export::recordedCameraSourceIds(mixed)), overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  // The same mixed cameras give portrait once the phone clip is passed in: that clip outweighs the
  // list. It has no format, so its size cannot be the reason.
  EXPECT_EQ(video_export::defaultVideoLayoutOrientationFor(video_export::recordedCameraSourceIds(mixed), &phone), overlay_layouts::VideoOverlayLayoutOrientation::portrait);
  EXPECT_EQ(video_export::recordedCameraSourceIds({}), std::vector<std::string>{"gopro"});
  EXPECT_EQ(video_export::defaultVideoLayoutOrientationFor({"phoneRear", "phoneFront"}), overlay_layouts::VideoOverlayLayoutOrientation::portrait);
}

TEST(SessionVideoGeoBoundsTest, RotatedOvalLiesHorizontalFromSixToNinetyFourHundredths) {
  std::vector<TrackOutlinePoint> oval;
  const double angle = 0.7;  // the long axis runs north-east
  for (int i = 0; i < 72; ++i) {
    const double a = i * 2 * 3.141592653589793 / 72;
    // u runs along the long axis and v across it, with half-lengths of 0.01 and 0.003 degrees. The
    // push_back below turns both by the angle.
    const double u = 0.01 * std::cos(a);
    const double v = 0.003 * std::sin(a);
    oval.push_back({45 + u * std::sin(angle) + v * std::cos(angle), 7 + u * std::cos(angle) - v * std::sin(angle)});
  }
  const auto bounds = SessionVideoGeoBounds::over({}, oval);
  ASSERT_TRUE(bounds.usable);
  // The limits start reversed, so the first point replaces them. This works because normalised
  // values lie between 0 and 1.
  double minX = 1, maxX = 0, minY = 1, maxY = 0;
  for (const auto& p : oval) {
    const auto [x, y] = bounds.normalize(p.latitude, p.longitude);
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  EXPECT_NEAR(minX, 0.06, 1e-6);
  EXPECT_NEAR(maxX, 0.94, 1e-6);
  // Only an upper limit is checked. A degree of longitude is shorter than one of latitude here, so
  // the oval's proportions on the ground differ from 0.003 to 0.01.
  EXPECT_LT(maxY - minY, 0.5);
  EXPECT_NEAR((minY + maxY) / 2, 0.5, 1e-6);
  // Two identical points have no extent to scale by. Bounds that are not usable put every position
  // in the centre, as the next check shows.
  EXPECT_FALSE(SessionVideoGeoBounds::over({{45, 7}, {45, 7}}, {}).usable);
  EXPECT_EQ(SessionVideoGeoBounds{}.normalize(1, 2), std::make_pair(0.5, 0.5));
}

}  // namespace
}  // namespace quorvane::video_overlay
