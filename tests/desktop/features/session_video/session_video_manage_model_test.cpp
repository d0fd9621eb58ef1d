/*
 * Checks the plain functions behind the session video manage view: which role a recording can be
 * given, whether rows form a table or a list, how audio ranges read, and how segments become one
 * row per recording. Most tests run tables of inputs through a function and compare labels, values
 * or layouts, with no widgets involved. The range tests go further and lay out Arabic sentences,
 * because the order in which times appear is settled by text layout and cannot be seen in the
 * string.
 */
#include "desktop/features/session_video/session_video_manage_model.h"

#include <gtest/gtest.h>

#include <QTextLayout>

#include <string>
#include <vector>

#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

using Kind = SessionVideoClipAssignment::Kind;
using session_audio::SessionAudioCoverageRange;
using session_video::SessionVideoClipSyncStatus;
using session_video::SessionVideoSegment;

// Expected labels in the assignment tests are the English texts, so rewording those texts makes
// the tests fail.
std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

// Reduces choices to their labels so that one comparison covers their number, order and wording.
std::vector<std::string> labelsOf(const std::vector<SessionVideoAssignmentChoice>& choices) {
  std::vector<std::string> labels;
  for (const auto& choice : choices) labels.push_back(choice.label);
  return labels;
}

// A camera's number is its place in the slot list, not the slot itself: with slots {4, 7}, slot 7
// is "Camera 2". Slot 9 is not in the list, so it reads as "None". A default background, marked by
// the third field, offers no "None".
TEST(SessionVideoClipAssignmentTest, PickerLabelsAndChoicesFollowTheCurrentRole) {
  const std::vector<std::int64_t> cameraSlots = {4, 7};
  struct Case {
    const char* name;
    SessionVideoClipAssignment current;
    const char* label;
    std::vector<std::string> choices;
  };
  const std::vector<Case> cases = {
      {"off", {}, "None", {"None", "Background", "Camera 1", "Camera 2"}},
      {"explicit background", {Kind::background, std::nullopt, false}, "Background",
       {"None", "Background", "Camera 1", "Camera 2"}},
      {"default background", {Kind::background, std::nullopt, true}, "Background",
       {"Background", "Camera 1", "Camera 2"}},
      {"second camera slot", {Kind::camera, 7, false}, "Camera 2", {"None", "Background", "Camera 1", "Camera 2"}},
      {"slot the layout lost", {Kind::camera, 9, false}, "None", {"None", "Background", "Camera 1", "Camera 2"}},
  };
  const auto texts = english();
  for (const auto& c : cases) {
    // Names the table row in a failure message, as the rows share the same checks.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sessionVideoAssignmentLabel(*texts, c.current, cameraSlots), c.label);
    EXPECT_EQ(labelsOf(sessionVideoAssignmentChoices(*texts, c.current, cameraSlots)), c.choices);
  }
}

TEST(SessionVideoClipAssignmentTest, ChoiceValuesKeepABackgroundAndNumberCameraSlotsInOrder) {
  const std::vector<std::int64_t> cameraSlots = {4, 7};
  const auto texts = english();
  const SessionVideoClipAssignment implied{Kind::background, std::nullopt, true};
  // Without the "None" entry, "Background" moves up to index 0 in this list; in the list for an
  // unassigned clip it is at index 1 and the second camera at index 3.
  const auto fromDefault = sessionVideoAssignmentChoices(*texts, implied, cameraSlots);
  // Choosing "Background" on a default background changes nothing.
  EXPECT_EQ(fromDefault[0].value, implied);
  const auto fromOff = sessionVideoAssignmentChoices(*texts, {}, cameraSlots);
  EXPECT_EQ(fromOff[0].value, SessionVideoClipAssignment{});
  EXPECT_EQ(fromOff[1].value, (SessionVideoClipAssignment{Kind::background, std::nullopt, false}));
  EXPECT_EQ(fromOff[3].value, (SessionVideoClipAssignment{Kind::camera, 7, false}));
  // The default flag is part of equality, so an implied background and a chosen one count as
  // different values even though both carry the same label.
  EXPECT_NE(implied, (SessionVideoClipAssignment{Kind::background, std::nullopt, false}));
  EXPECT_NE((SessionVideoClipAssignment{Kind::camera, 4, false}), (SessionVideoClipAssignment{Kind::camera, 7, false}));
}

TEST(SessionVideoManageFormTest, TableNeedsItsColumnsAndPlainText) {
  struct Case {
    double width;
    double textScale;
    bool withAudio;
    bool clipSound;
    SessionVideoManageLayout form;
  };
  using L = SessionVideoManageLayout;
  // Both limits are inclusive: 826 px and a text scale of 1.3 still give a table, while 825 px or
  // 1.31 give a list. Too large a text scale rules the table out at any of these widths, even 2000
  // px. Without audio and clip sound the table needs only 734 px.
  const std::vector<Case> cases = {
      {826, 1.0, true, true, L::table},  {825, 1.0, true, true, L::list},   {2000, 1.31, true, true, L::list},
      {2000, 1.3, true, true, L::table}, {734, 1.0, false, false, L::table}, {733, 1.0, false, false, L::list},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionVideoManageLayoutFor(c.width, c.textScale, c.withAudio, c.clipSound), c.form)
        << c.width << " at " << c.textScale;
  }
  EXPECT_EQ(sessionVideoManageTableMinWidth(true, sessionVideoManageActionCount(true)), 826);
  EXPECT_EQ(sessionVideoManageTableMinWidth(false, sessionVideoManageActionCount(false)), 734);
}

TEST(SessionVideoManageFormTest, ListRowsKeepActionsInlineOnlyWhenTheyFit) {
  // Picker clamp(0.3 w, 88, 160): at 600 px it is 160, so 160 + 120 + 160 = 440 are needed without audio.
  EXPECT_EQ(sessionVideoManageListPickerWidth(200), 88);
  EXPECT_EQ(sessionVideoManageListPickerWidth(1000), 160);
  EXPECT_TRUE(sessionVideoManageListActionsInline(600, false, false));
  // At 390 px the picker is 117, so 117 + 120 + 160 = 397 are needed and the actions no longer
  // fit.
  EXPECT_FALSE(sessionVideoManageListActionsInline(390, false, false));
  // With audio and the clip sound: 40 + picker + 120 + 40 + 160; at 510 px the picker is 153, 513 are needed.
  EXPECT_TRUE(sessionVideoManageListActionsInline(600, true, true));
  EXPECT_FALSE(sessionVideoManageListActionsInline(510, true, true));
}

TEST(SessionVideoManageAudioTextTest, RangesReadAsSessionTimes) {
  EXPECT_EQ(sessionAudioRangeText({10'000, 25'000}), "00:10\u201300:25");
  // Range ends are milliseconds. From one hour on, an hour part appears without a leading zero:
  // 3,905,000 ms reads 1:05:05.
  EXPECT_EQ(sessionAudioRangeText({(65 * 60 + 5) * 1000, 66 * 60 * 1000}), "1:05:05\u20131:06:00");
  const std::vector<SessionAudioCoverageRange> four = {{0, 1000}, {2000, 3000}, {4000, 5000}, {6000, 7000}};
  // At most three ranges are written out and a fourth turns into an ellipsis; exactly three, as
  // checked next, get none.
  EXPECT_EQ(sessionAudioSilentRangesText(four), "00:00\u201300:01, 00:02\u201300:03, 00:04\u201300:05, \u2026");
  EXPECT_EQ(sessionAudioSilentRangesText({four.begin(), four.begin() + 3}),
            "00:00\u201300:01, 00:02\u201300:03, 00:04\u201300:05");
}

// Where two parts of a sentence land on a right-to-left line of it: the x of the cursor two characters into
// each (inside a run, where the cursor has one place).
std::pair<double, double> xOnRightToLeftLine(const QString& sentence, const QString& first, const QString& second) {
  QTextLayout layout(sentence);
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // Wide enough to keep the whole sentence on one line, so that the two x values can be compared.
  line.setLineWidth(4000);
  layout.endLayout();
  return {line.cursorToX(sentence.indexOf(first) + 2), line.cursorToX(sentence.indexOf(second) + 2)};
}

TEST(SessionVideoManageAudioTextTest, IsolatedRangesKeepTheirStartOnTheLeftInsideArabicSentences) {
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const std::vector<SessionAudioCoverageRange> gaps = {{10'000, 25'000}, {70'000, 95'000}};
  // U+2066 opens a left-to-right isolate and U+2069 closes it. Each range gets its own pair with
  // the comma outside, so times keep their order within a range while the ranges themselves follow
  // the sentence.
  EXPECT_EQ(sessionAudioRangeText(gaps[0], true), "\u206600:10\u201300:25\u2069");
  EXPECT_EQ(sessionAudioSilentRangesText(gaps, true),
            "\u206600:10\u201300:25\u2069, \u206601:10\u201301:35\u2069");
  const struct {
    const char* name;
    QString sentence;
  } cases[] = {
      {"the covered stretch", QString::fromStdString(arabic->sessionAudioCoverageRange(sessionAudioRangeText(gaps[0], true)))},
      {"the silent stretches",
       QString::fromStdString(arabic->sessionAudioCoverageSilent(sessionAudioSilentRangesText(gaps, true)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A smaller x is further left, so the start time must have the smaller one.
    const auto [start, end] = xOnRightToLeftLine(c.sentence, QStringLiteral("00:10"), QStringLiteral("00:25"));
    EXPECT_LT(start, end);  // "00:10–00:25" reads left to right, not "00:25–00:10"
  }
  // Without the isolate the two times swap places: what the isolate is for.
  const QString bare = QString::fromStdString(arabic->sessionAudioCoverageRange(sessionAudioRangeText(gaps[0])));
  const auto [start, end] = xOnRightToLeftLine(bare, QStringLiteral("00:10"), QStringLiteral("00:25"));
  EXPECT_GT(start, end);
  // A list of ranges follows the sentence: the first range stands to the right of the second.
  const QString list = QString::fromStdString(arabic->sessionAudioCoverageSilent(sessionAudioSilentRangesText(gaps, true)));
  const auto [first, second] = xOnRightToLeftLine(list, QStringLiteral("00:10"), QStringLiteral("01:10"));
  EXPECT_GT(first, second);
}

// Names are matched with case, so "Chirp" is not "chirp". A source outside the measured and manual
// names counts as estimated, and only a missing source counts as unsynced.
TEST(SessionVideoManageAudioTextTest, TrackSyncStatusMatchesSourcesExactly) {
  const std::vector<std::pair<std::optional<std::string>, SessionVideoClipSyncStatus>> cases = {
      {std::nullopt, SessionVideoClipSyncStatus::unsynced},
      {"chirp", SessionVideoClipSyncStatus::autoMeasured},
      {"goproGps", SessionVideoClipSyncStatus::autoMeasured},
      {"rpm", SessionVideoClipSyncStatus::autoMeasured},
      {"soundMatch", SessionVideoClipSyncStatus::autoMeasured},
      {"manual", SessionVideoClipSyncStatus::manual},
      {"Chirp", SessionVideoClipSyncStatus::estimated},
      {"recordingClock", SessionVideoClipSyncStatus::estimated},
  };
  for (const auto& [source, status] : cases) {
    EXPECT_EQ(sessionAudioTrackSyncStatus(source), status) << source.value_or("(none)");
  }
}

TEST(SessionVideoManageClipsTest, OneRowPerRecordingTakingItsFirstChapterInArrivalOrder) {
  auto chapter = [](std::string group, std::int64_t index, std::int64_t start) {
    SessionVideoSegment segment;
    segment.groupId = std::move(group);
    // Reads the group from the segment because the parameter has just been moved from.
    segment.localPath = "/v/" + segment.groupId + std::to_string(index) + ".mp4";
    segment.sessionStartMs = start;
    return segment;
  };
  const std::vector<SessionVideoSegment> segments = {chapter("b", 0, 0), chapter("a", 0, 0), chapter("a", 1, 100),
                                                     chapter("a", 2, 200)};
  // Rows follow the list of ids, so "a" comes first although the segments begin with "b". Of the
  // three chapters of "a", the first one in the segment list stands for the recording.
  const auto clips = sessionVideoLogicalClips({"a", "b"}, segments);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].localPath, "/v/a0.mp4");
  EXPECT_EQ(clips[1].groupId, "b");
  // Quarter turns wrap into 0 to 3 before becoming degrees: 5 becomes 1, or 90°, and -1 becomes 3,
  // or 270°. A plain C++ remainder would leave -1 negative.
  EXPECT_EQ(sessionVideoRotationDegrees(5), 90);
  EXPECT_EQ(sessionVideoRotationDegrees(-1), 270);
}

}  // namespace
}  // namespace quorvane::desktop
