/*
 * Checks how a session's linked clips are shared out between the full-frame background, the camera
 * widgets and the switched-off state. A composition stores the user's choices; the background is
 * resolved from it first, and the widget clips are then resolved around that background. The
 * assignment helper returns changed compositions that keep a group in one place at a time. Further
 * tests cover upgrading older rows, the order of arrivals, frame shape and time mapping, and the
 * mirror, rotation and zoom shared by a recording's chapters.
 */
#include "core/features/session_video/domain/session_video_composition.h"

#include <gtest/gtest.h>

#include "core/features/session_video/domain/session_video_clip_framing.h"

namespace quorvane::session_video {
namespace {

using overlay_layouts::VideoOverlayLayoutOrientation;

// The default chapter and path let a test name just what matters to it; clips with different
// groups may share a path here, because the tests tell them apart by group.
SessionVideoSegment clip(std::string group, std::string source, std::int64_t startMs, std::int64_t endMs,
                         std::int64_t chapter = 1, std::string path = "/v/clip.mp4") {
  return SessionVideoSegment{.localPath = std::move(path), .sourceId = std::move(source), .groupId = std::move(group),
                             .chapterIndex = chapter, .sessionStartMs = startMs, .sessionEndMs = endMs};
}

std::vector<std::string> groupsOf(const std::vector<SessionVideoSegment>& segments) {
  std::vector<std::string> groups;
  for (const auto& segment : segments) groups.push_back(segment.groupId);
  return groups;
}

TEST(SessionVideoCompositionTest, ArrivalOrderRanksARepeatedGroupByItsLaterPlaceAndUnlistedGroupsLast) {
  const std::vector<SessionVideoSegment> segments = {clip("x", "gopro", 0, 10), clip("a", "gopro", 0, 10),
                                                     clip("b", "gopro", 0, 10), clip("y", "gopro", 0, 10)};
  // The second "a" ranks the group behind "b". The unlisted "x" and "y" follow in their input
  // order.
  EXPECT_EQ(groupsOf(sessionVideoSegmentsInArrivalOrder({"a", "b", "a"}, segments)),
            (std::vector<std::string>{"b", "a", "x", "y"}));
}

TEST(SessionVideoCompositionTest, ArrivalsFollowTheLinkedGroupsAndKeepTheSameValueWhenNothingChanged) {
  const std::vector<SessionVideoSegment> segments = {clip("c", "gopro", 0, 10), clip("a", "gopro", 0, 10),
                                                     clip("c", "gopro", 10, 20, 2)};
  // "gone" has no linked segment and drops out, "a" keeps its place, and "c" is appended once
  // although it has two chapters.
  const SessionVideoComposition stored{.clipOrder = {"gone", "a"}};
  const auto arrived = sessionVideoCompositionWithArrivals(stored, segments);
  EXPECT_EQ(arrived.clipOrder, (std::vector<std::string>{"a", "c"}));
  // A second pass over the same segments must change nothing, otherwise each pass would look like
  // an edit.
  EXPECT_EQ(sessionVideoCompositionWithArrivals(arrived, segments), arrived);

  // From nothing: the groups in the order of their first segment.
  EXPECT_EQ(sessionVideoCompositionWithArrivals({}, segments).clipOrder, (std::vector<std::string>{"c", "a"}));
}

TEST(SessionVideoCompositionTest, LegacyOffRowsBecomeSwitchedOffGroupsOnlyWhereTheSlotsCameraHasAFreeClip) {
  const std::vector<SessionVideoCameraSlot> cameraSlots = {{"phoneRear", 2}, {"phoneFront", 4}};
  const std::vector<SessionVideoSegment> segments = {clip("phone-rear", "phoneRear", 0, 10),
                                                     clip("gp", "gopro", 0, 10)};
  // A row with a widget but no group is the older way of saying that the widget was switched off.
  // Widget 2 has such a row beside a normal one, and widget 7 is not among the camera slots.
  const SessionVideoComposition legacy{
      .slotAssignments = {{2, std::nullopt}, {2, "gp"}, {4, std::nullopt}, {7, "gp"}}};

  // Widget 2 shows the rear phone camera, and that camera's clip is in no other row, so the clip
  // itself becomes switched off.
  const auto upgraded = sessionVideoCompositionWithLegacyOffRows(cameraSlots, legacy, segments);
  EXPECT_EQ(upgraded.offClipGroupIds, (std::vector<std::string>{"phone-rear"}));
  // Every row of widget 2 goes; widget 4 has no front-camera clip, so its row stays and the slot stays empty.
  EXPECT_EQ(upgraded.slotAssignments,
            (std::vector<SessionVideoSlotAssignment>{{4, std::nullopt}, {7, "gp"}}));
  EXPECT_EQ(resolveCameraSlotClips(std::nullopt, cameraSlots, legacy, segments).count(4), 0u);

  // Nothing to upgrade without camera cameraSlots or without a legacy row.
  EXPECT_EQ(sessionVideoCompositionWithLegacyOffRows({}, legacy, segments), legacy);
  const SessionVideoComposition modern{.slotAssignments = {{2, "gp"}}};
  EXPECT_EQ(sessionVideoCompositionWithLegacyOffRows(cameraSlots, modern, segments), modern);
}

TEST(SessionVideoCompositionTest, TheBackgroundFollowsThePinThenTheFreeClipsThenAnyClip) {
  const std::vector<SessionVideoSegment> segments = {clip("a", "gopro", 0, 10, 1, ""), clip("b", "gopro", 0, 10),
                                                     clip("c", "dji", 0, 10), clip("d", "dji", 0, 10)};
  const std::vector<SessionVideoCameraSlot> cameraSlots = {{"gopro", 1}};
  struct Case {
    const char* name;
    SessionVideoComposition composition;
    std::string expected;
  };
  // The order of preference is the pin, a clip neither in a widget nor off, a clip in a widget,
  // then the first clip. In the third case "b" sits in widget 1 and "c" is off, which leaves "d";
  // with "d" off as well, "b" is taken back from its widget.
  const Case cases[] = {
      {"a pinned group wins even in a widget", {.backgroundClipGroupId = "c", .slotAssignments = {{1, "c"}}}, "c"},
      {"a pinned group without a file gives way", {.backgroundClipGroupId = "a"}, "b"},
      {"groups in widgets and off are skipped", {.slotAssignments = {{1, "b"}}, .offClipGroupIds = {"c"}}, "d"},
      {"a widget's group serves when nothing else has a file",
       {.slotAssignments = {{1, "b"}}, .offClipGroupIds = {"c", "d"}},
       "b"},
      {"the first clip of all as the last resort", {.offClipGroupIds = {"b", "c", "d"}}, "a"},
  };
  for (const auto& c : cases) {
    const auto background = resolveCompositionBackgroundSegment(c.composition, segments, cameraSlots);
    ASSERT_TRUE(background.has_value()) << c.name;
    EXPECT_EQ(background->groupId, c.expected) << c.name;
  }
  EXPECT_FALSE(resolveCompositionBackgroundSegment({}, {}).has_value());

  // The pinned background is still shown in its widget.
  const SessionVideoComposition pinnedInWidget{.backgroundClipGroupId = "c", .slotAssignments = {{1, "c"}}};
  // The explicit row also overrides the slot's camera: slot 1 asks for "gopro", yet it shows the
  // "dji" group "c".
  const auto background = resolveCompositionBackgroundSegment(pinnedInWidget, segments, cameraSlots);
  EXPECT_EQ(resolveCameraSlotClips(background, cameraSlots, pinnedInWidget, segments).at(1), "c");
}

TEST(SessionVideoCompositionTest, AnAutomaticBackgroundContinuesOverLaterRecordingsOfItsCamera) {
  const std::vector<SessionVideoSegment> segments = {
      clip("g1", "gopro", 0, 60), clip("g1", "gopro", 60, 100, 2),
      clip("g2", "gopro", 100, 200),  // starts exactly at the end: continues
      clip("g3", "gopro", 150, 250),  // overlaps the chain: not part of it
      clip("g4", "gopro", 300, 400), clip("off", "gopro", 500, 600), clip("dji", "dji", 0, 900)};
  const SessionVideoComposition automatic{.offClipGroupIds = {"off"}};
  const auto background = resolveCompositionBackgroundSegment(automatic, segments);
  ASSERT_EQ(background->groupId, "g1");
  // The chain starts with g1, whose two chapters end at 100. g2 joins at 100 and moves the end to
  // 200, so g3 at 150 overlaps and is passed over, while g4 at 300 joins despite the gap. The
  // switched-off group and the other camera stay out. The background's own group is not in the
  // result.
  EXPECT_EQ(sessionVideoBackgroundStintGroupIds(background, automatic, segments),
            (std::vector<std::string>{"g2", "g4"}));

  // The overlapping recording may fill a widget; the stint may not.
  const std::vector<SessionVideoCameraSlot> cameraSlots = {{"gopro", 5}, {"dji", 6}};
  const auto clips = resolveCameraSlotClips(background, cameraSlots, automatic, segments);
  // g2 and g4 will be needed by the background later, so g3 is the one "gopro" group left for the
  // widget.
  EXPECT_EQ(clips.at(5), "g3");
  EXPECT_EQ(clips.at(6), "dji");

  // A pinned background has no stint.
  const SessionVideoComposition pinned{.backgroundClipGroupId = "g1"};
  // A pin names one recording, so the background does not run on into others of the same camera.
  EXPECT_TRUE(sessionVideoBackgroundStintGroupIds(background, pinned, segments).empty());
}

TEST(SessionVideoCompositionTest, PhoneWidgetsTakeOnlyTheirCameraAndOtherWidgetsTakeWhatIsLeft) {
  const std::vector<SessionVideoSegment> segments = {clip("bg", "gopro", 0, 10), clip("gp2", "gopro", 0, 10),
                                                     clip("front", "phoneFront", 0, 10),
                                                     clip("rear", "phoneRear", 0, 10)};
  // The any-source widget comes first in slot order, yet the phone widgets pick first.
  const std::vector<SessionVideoCameraSlot> cameraSlots = {{"gopro", 1}, {"phoneRear", 2}, {"phoneFront", 3},
                                                     {"phoneRear", 4}};
  const SessionVideoComposition composition{.clipOrder = {"bg", "rear", "front", "gp2"}};
  const auto background = resolveCompositionBackgroundSegment(composition, segments, cameraSlots);
  const auto clips = resolveCameraSlotClips(background, cameraSlots, composition, segments);
  // Slot 2 takes the one rear clip, so slot 4 stays empty instead of showing another camera. Slot
  // 1 is filled last, and "gp2" is what remains once the background is left out.
  EXPECT_EQ(clips, (std::map<std::int64_t, std::string>{{1, "gp2"}, {2, "rear"}, {3, "front"}}));

  // An explicit row wins, also for a group that is switched off; a row naming no linked group leaves it empty.
  const SessionVideoComposition explicitRows{.slotAssignments = {{2, "gp2"}, {1, "unlinked"}},
                                             .offClipGroupIds = {"gp2"}};
  // With "gp2" fixed in slot 2, the rear clip is free for slot 4. Slot 1 has a row, so it is not
  // filled automatically even though its group is not linked.
  const auto placed = resolveCameraSlotClips(background, cameraSlots, explicitRows, segments);
  EXPECT_EQ(placed, (std::map<std::int64_t, std::string>{{2, "gp2"}, {3, "front"}, {4, "rear"}}));
  // The reverse lookup finds the slot for a clip whether it was placed by a row or automatically;
  // the background clip is in no slot and gives no value.
  EXPECT_EQ(resolveSlotForCameraClip(cameraSlots, "gp2", explicitRows, placed), 2);
  EXPECT_EQ(resolveSlotForCameraClip(cameraSlots, "rear", explicitRows, placed), 4);
  EXPECT_EQ(resolveSlotForCameraClip(cameraSlots, "bg", explicitRows, placed), std::nullopt);
}

TEST(SessionVideoCompositionTest, PlacingAGroupTakesItOutOfEveryOtherPlace) {
  // Built from nothing.
  auto composition = assignSessionVideoClip(false, "a", {}, 3);
  composition = assignSessionVideoClip(false, "b", composition, std::nullopt);
  EXPECT_EQ(composition.slotAssignments, (std::vector<SessionVideoSlotAssignment>{{3, "a"}}));
  EXPECT_EQ(composition.offClipGroupIds, (std::vector<std::string>{"b"}));

  // To the background: off no more; replacing a pinned group leaves that group where it is.
  composition = assignSessionVideoClip(true, "b", composition.copyWith({.backgroundClipGroupId = "c"}), std::nullopt);
  EXPECT_EQ(composition.backgroundClipGroupId, "b");
  EXPECT_TRUE(composition.offClipGroupIds.empty());

  // The background group placed in a widget (taking it from "a") or off is unpinned.
  const auto inWidget = assignSessionVideoClip(false, "b", composition, 3);
  EXPECT_EQ(inWidget.backgroundClipGroupId, std::nullopt);
  EXPECT_EQ(inWidget.slotAssignments, (std::vector<SessionVideoSlotAssignment>{{3, "b"}}));
  const auto off = assignSessionVideoClip(false, "b", composition, std::nullopt);
  EXPECT_EQ(off.backgroundClipGroupId, std::nullopt);
  EXPECT_TRUE(off.clipIsOff("b"));
  EXPECT_EQ(off.clipGroupIdForSlot(3), "a");
}

TEST(SessionVideoCompositionTest, FrameAspectAndTimeMappings) {
  auto rotated = clip("a", "gopro", 0, 10);
  rotated.format = VideoMediaFormat{.displayWidth = 1920, .displayHeight = 1080};
  rotated.rotationQuarterTurns = 1;
  // One quarter turn swaps width and height, so a 1920 by 1080 picture becomes upright even though
  // the layout is landscape. Without a known format the layout decides: 16:9 for landscape and
  // 9:16, or 0.5625, for portrait.
  EXPECT_DOUBLE_EQ(sessionVideoFrameAspect(rotated, VideoOverlayLayoutOrientation::landscape), 1080.0 / 1920.0);
  EXPECT_DOUBLE_EQ(sessionVideoFrameAspect(clip("a", "gopro", 0, 10), VideoOverlayLayoutOrientation::landscape),
                   16.0 / 9.0);
  EXPECT_DOUBLE_EQ(sessionVideoFrameAspect(std::nullopt, VideoOverlayLayoutOrientation::portrait), 0.5625);

  // The position is 1'000 - 250 plus the 15'000 between the two anchors, 75'000 - 60'000, which
  // gives 15'750.
  EXPECT_EQ(independentSourceVideoPositionMsForTelemetry(1'000, -250, 60'000, 75'000), 15'750);
  // The flag selects the value that is rebased: 2'000 - 5'000 - 300 is -3'300 when it is set, and
  // 9'000 - 5'000 - 300 is 3'700 when it is not.
  EXPECT_EQ(sourceVideoRebaseMs(true, 5'000, 2'000, 300, 9'000), -3'300);
  EXPECT_EQ(sourceVideoRebaseMs(false, 5'000, 2'000, 300, 9'000), 3'700);
}

TEST(SessionVideoClipFramingTest, EveryChapterOfTheGroupTakesTheFraming) {
  // The two chapters start with different mirror and rotation values on purpose, to show that a
  // change brings them together instead of changing each from its own state.
  auto first = clip("g", "gopro", 0, 10);
  first.mirrorImage = false;
  first.rotationQuarterTurns = 3;
  auto second = clip("g", "gopro", 10, 20, 2);
  second.mirrorImage = true;
  second.rotationQuarterTurns = -1;
  const auto other = clip("o", "gopro", 0, 10);
  const std::vector<SessionVideoSegment> segments = {other, first, second};

  const auto mirrored = toggleSessionVideoClipMirror("g", segments);
  ASSERT_TRUE(mirrored);
  // The new state comes from the first chapter, false to true. The second was already mirrored and
  // stays so; toggling each chapter by itself would have turned it back.
  EXPECT_TRUE(mirrored->first);
  EXPECT_EQ(mirrored->second[0], other);
  EXPECT_TRUE(mirrored->second[1].mirrorImage && mirrored->second[2].mirrorImage);

  const auto rotatedFromThree = rotateSessionVideoClip("g", segments);
  // Three quarter turns plus one wrap round to 0, and the second chapter gets that same 0 whatever
  // it held. A stored -1 also leads to 0.
  EXPECT_EQ(rotatedFromThree->first, 0);
  EXPECT_EQ(rotatedFromThree->second[2].rotationQuarterTurns, 0);
  const auto rotatedFromMinusOne = rotateSessionVideoClip("g", {second});
  EXPECT_EQ(rotatedFromMinusOne->first, 0);

  struct Case {
    double zoom;
    double applied;
  };
  // Zoom is limited to the range 1 to 8, so 0.5 becomes 1 and 12 becomes 8. The pans pass through
  // unchanged, even at -2 and 3.
  for (const auto [zoom, applied] : {Case{0.5, 1.0}, Case{12.0, 8.0}, Case{2.5, 2.5}}) {
    const auto framed = frameSessionVideoClip({.panX = -2.0, .panY = 3.0, .zoomScale = zoom}, "g", segments);
    EXPECT_EQ(framed->first, (SessionVideoClipFraming{.panX = -2.0, .panY = 3.0, .zoomScale = applied}));
    // Index 0 holds the other group, which must come back untouched; the chapters of "g" start at
    // 1.
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(framed->second[i].zoomScale, applied);
      EXPECT_EQ(framed->second[i].panX, -2.0);
      EXPECT_EQ(framed->second[i].panY, 3.0);
    }
    EXPECT_EQ(framed->second[0], other);
  }

  // A group without segments gives no value, so a caller can tell it from a change and has to
  // check before using the result.
  EXPECT_FALSE(toggleSessionVideoClipMirror("unknown", segments));
  EXPECT_FALSE(rotateSessionVideoClip("unknown", segments));
  EXPECT_FALSE(frameSessionVideoClip({}, "unknown", segments));
}

// The framing as its change is logged: the zoom with two decimals, the pans with three, rounded.
TEST(SessionVideoClipFramingTest, TheLoggedFramingHasFixedDecimals) {
  struct Case {
    SessionVideoClipFraming framing;
    const char* text;
  };
  // The default framing is zoom 1 without any pan. Rounding goes to the nearest digit on either
  // side of zero: 2.345678 is logged as 2.35, 0.66666 as 0.667 and -3.0626 as -3.063. Trailing
  // zeros are kept, so the text has the same shape for each framing.
  const Case cases[] = {
      {{.panX = 0.25, .panY = -0.125, .zoomScale = 1.5}, "zoom 1.50 pan 0.250,-0.125"},
      {{}, "zoom 1.00 pan 0.000,0.000"},
      {{.panX = -1.0, .panY = 1.0, .zoomScale = 8.0}, "zoom 8.00 pan -1.000,1.000"},
      {{.panX = 0.33333, .panY = 0.66666, .zoomScale = 2.345678}, "zoom 2.35 pan 0.333,0.667"},
      {{.panX = 12.5, .panY = -3.0626, .zoomScale = 3.0}, "zoom 3.00 pan 12.500,-3.063"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describeSessionVideoClipFraming(c.framing), c.text);
  }
}

}  // namespace
}  // namespace quorvane::session_video
