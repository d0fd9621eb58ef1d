/*
 * Checks the rules that tie video segments to camera files, groups and the session. File names are
 * reduced to comparable ids, and those ids decide whether a summary calibrates a segment. Other
 * functions pick a segment from a list for the background or as reference, and return pointers
 * into that list. The remaining tests derive a group's sync origin, add up chapter lengths and
 * recognise phone recordings by group or by the time in the file name.
 */
#include "core/features/session_video/domain/session_video_footage.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

// Every segment spans 0 to 1,000 ms of the session, so tests built on it differ only in group,
// source, path and chapter unless they set more fields.
SessionVideoSegment clip(std::string group, std::string source, std::string path, std::int64_t chapter = 1) {
  return SessionVideoSegment{.localPath = std::move(path), .sourceId = std::move(source), .groupId = std::move(group),
                             .chapterIndex = chapter, .sessionStartMs = 0, .sessionEndMs = 1'000};
}

SessionVideoSegment named(std::optional<std::string> sourceFileName) {
  auto segment = clip("g", "gopro", "/v/a.mp4");
  segment.sourceFileName = std::move(sourceFileName);
  return segment;
}

// Ids are trimmed and lower-cased, accented letters included. The copy suffix is removed only from
// names of the phone form, camera then timestamp; "GX010042 (1).MP4" keeps its "(1)" and so stays
// a different file from "GX010042.MP4".
TEST(SessionVideoFootageTest, FootageIdsNameTheCameraFileWhateverItsCopySuffixOrCase) {
  struct Case {
    const char* name;
    const char* footageId;
  };
  const Case cases[] = {
      {"phoneRear-1700000000000.mov", "phonerear-1700000000000.mov"},
      {"  phoneRear-1700000000000 (1).MOV ", "phonerear-1700000000000.mov"},
      {"PHONEREAR-1700000000000_copy.Mov", "phonerear-1700000000000.mov"},
      {"GX010042.MP4", "gx010042.mp4"},
      {" GX010042 (1).MP4", "gx010042 (1).mp4"},
      {"ÉTÉ.MOV", "été.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonicalSessionVideoFootageId(c.name), c.footageId);
    // The id must be the same whether it comes from a raw name or from a segment carrying that
    // name.
    EXPECT_EQ(sessionVideoFootageId(named(c.name)), c.footageId);
  }
  // Without its " (2)" this name has the same stem as the segment's, so the extension alone makes
  // the difference.
  EXPECT_FALSE(sessionVideoFootageIdNames(named("phoneRear-1700000000000.mov"), "phoneRear-1700000000000 (2).MP4"))
      << "the extension is part of the footage";
  EXPECT_TRUE(sessionVideoFootageIdNames(named("phoneRear-1700000000000.mov"), "PHONEREAR-1700000000000-1.MOV"));
}

TEST(SessionVideoFootageTest, ASegmentWithoutAFileNameHasNoFootageId) {
  // A name of blanks trims to nothing and counts as no name. It must not match a blank id either,
  // or all unnamed segments would pass as the same footage.
  for (const auto& name : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
    const auto segment = named(name);
    EXPECT_EQ(sessionVideoFootageId(segment), std::nullopt);
    EXPECT_FALSE(sessionVideoFootageIdNames(segment, "   "));
    EXPECT_TRUE(sessionVideoSummaryCalibrates(segment, "gx010042.mp4"));
  }
  const auto gopro = named("GX010042.MP4");
  // Calibration is refused only when both names are known and differ; a missing name on either
  // side lets the summary apply.
  EXPECT_TRUE(sessionVideoSummaryCalibrates(gopro, std::nullopt));
  EXPECT_TRUE(sessionVideoSummaryCalibrates(gopro, " gx010042.mp4"));
  EXPECT_FALSE(sessionVideoSummaryCalibrates(gopro, "GX020042.MP4"));
}

TEST(SessionVideoFootageTest, ChoosingSegments) {
  // The first and last segments have no file path. The checks compare addresses, so results must
  // point into this vector, and a copied segment would fail.
  const std::vector<SessionVideoSegment> segments = {
      clip("noFile", "gopro", ""),          clip("g1", "gopro", "/v/g1.mp4"), clip("g2", "gopro", "/v/g2.mp4"),
      clip("p", "phoneRear", "/v/p.mov"),  clip("d", "dji", ""),
  };
  // The key may be a group id or a source id. Without a match the result is null, unlike the
  // background lookup below, which falls back to the first segment.
  EXPECT_EQ(sessionVideoSegmentMatchingSource(segments, "g2"), &segments[2]);
  EXPECT_EQ(sessionVideoSegmentMatchingSource(segments, "phoneRear"), &segments[3]);
  EXPECT_EQ(sessionVideoSegmentMatchingSource(segments, "insta360"), nullptr);

  // The group, else the camera, each with a file; else the first segment, file or not.
  EXPECT_EQ(sessionVideoSegmentForBackgroundKey("g2", segments), &segments[2]);
  EXPECT_EQ(sessionVideoSegmentForBackgroundKey("gopro", segments), &segments[1]);
  // The only segment for this key has no file, so the lookup ends at the first segment, which has
  // none either. Callers can therefore get a segment without a path.
  EXPECT_EQ(sessionVideoSegmentForBackgroundKey("dji", segments), &segments[0]);
  EXPECT_EQ(sessionVideoSegmentForBackgroundKey("nothing", segments), &segments[0]);
  EXPECT_EQ(sessionVideoSegmentForBackgroundKey(std::nullopt, segments), &segments[0]);
  EXPECT_EQ(sessionVideoSegmentForBackgroundKey("g1", {}), nullptr);

  // Unpinned with stints: the camera while its first recording plays, the group afterwards.
  EXPECT_EQ(sessionVideoBackgroundKey(&segments[0], true, false, segments), "gopro");
  // This segment is a later recording of the same camera, so the camera key would lead back to g1;
  // the group key is needed to stay on g2.
  EXPECT_EQ(sessionVideoBackgroundKey(&segments[2], true, false, segments), "g2");
  EXPECT_EQ(sessionVideoBackgroundKey(&segments[0], true, true, segments), "noFile");
  EXPECT_EQ(sessionVideoBackgroundKey(&segments[0], false, false, segments), "noFile");
  EXPECT_EQ(sessionVideoBackgroundKey(nullptr, true, false, segments), std::nullopt);

  // The set names groups to pass over. With false as first argument only segments with a file
  // qualify, so excluding g1, g2 and p leaves nothing. With true the first segment is returned
  // even without a file.
  EXPECT_EQ(resolveSessionVideoReferenceSegment(false, segments, {}, "g2"), &segments[2]);
  EXPECT_EQ(resolveSessionVideoReferenceSegment(false, segments, {}, "d"), &segments[1])
      << "a background group without a file falls through";
  EXPECT_EQ(resolveSessionVideoReferenceSegment(false, segments, {"g1", "g2"}), &segments[3]);
  EXPECT_EQ(resolveSessionVideoReferenceSegment(false, segments, {"g1", "g2", "p"}), nullptr);
  EXPECT_EQ(resolveSessionVideoReferenceSegment(true, segments, {"g1", "g2", "p"}), &segments[0]);
  EXPECT_EQ(resolveSessionVideoReferenceSegment(true, {}, {}), nullptr);
}

TEST(SessionVideoFootageTest, GroupSyncProvenance) {
  auto first = clip("g", "gopro", "/v/1.mp4", 1);
  auto second = clip("g", "gopro", "/v/2.mp4", 2);
  auto third = clip("g", "gopro", "/v/3.mp4", 3);

  // The first sync source; the measured pair when no segment keeps an automatic pair.
  second.syncSource = "manual";
  second.syncOffsetMs = 900;
  third.syncSource = "rpm";
  third.syncOffsetMs = 400;
  // The source and the offset come from different segments. "manual" is the first source found, in
  // chapter 2, but its 900 is not restorable because it was not measured; the 400 and "rpm" come
  // from chapter 3.
  auto provenance = resolveSessionVideoGroupSyncProvenance({first, second, third});
  EXPECT_EQ(provenance, (SessionVideoGroupSyncProvenance{"manual", 400, "rpm"}));
  EXPECT_EQ(provenance.clipSyncStatusForSource("gopro"), SessionVideoClipSyncStatus::manual);

  // A measured source without its own offset takes the saved one.
  third.syncOffsetMs = std::nullopt;
  // The saved value fills in for the measured chapter's missing offset; the manual 900 is still
  // not used.
  EXPECT_EQ(resolveSessionVideoGroupSyncProvenance({first, second, third}, 1'234).restorableOffsetMs, 1'234);

  // A kept automatic pair wins over the measured one.
  first.autoSyncOffsetMs = 77;
  first.autoSyncSource = "chirp";
  EXPECT_EQ(resolveSessionVideoGroupSyncProvenance({first, second, third}),
            (SessionVideoGroupSyncProvenance{"manual", 77, "chirp"}));

  EXPECT_EQ((SessionVideoGroupSyncProvenance{"soundMatch", 10, "rpm"}).clipSyncStatusForSource("gopro"),
            SessionVideoClipSyncStatus::autoMeasured);
  const auto unsynced = resolveSessionVideoGroupSyncProvenance({clip("h", "gopro", "/v/h.mp4")});
  EXPECT_EQ(unsynced, SessionVideoGroupSyncProvenance{});
  EXPECT_EQ(unsynced.clipSyncStatusForSource("gopro"), SessionVideoClipSyncStatus::unsynced);
  // The same empty provenance reads differently per source: a phone camera needs no sync to count
  // as aligned.
  EXPECT_EQ(unsynced.clipSyncStatusForSource("phoneFront"), SessionVideoClipSyncStatus::nativelyAligned);
}

TEST(SessionVideoFootageTest, RecordingLengthAddsUpTheGroupsChapters) {
  auto withDuration = [](std::string group, std::optional<std::int64_t> duration) {
    auto segment = clip(std::move(group), "gopro", "/v/x.mp4");
    segment.durationMs = duration;
    return segment;
  };
  const std::vector<SessionVideoSegment> full = {withDuration("g", 60'000), withDuration("other", 5),
                                                 withDuration("g", 60'000), withDuration("g", 12'345)};
  // 60,000 + 60,000 + 12,345 = 132,345; the 5 ms segment belongs to another group and is left out.
  EXPECT_EQ(sessionVideoRecordingDurationMs(full[0], full), 132'345);
  const std::vector<SessionVideoSegment> gap = {withDuration("g", 60'000), withDuration("g", std::nullopt),
                                                withDuration("g", 12'345)};
  // One chapter of unknown length makes the sum meaningless, so the segment's own length is
  // returned, or nothing when that is the unknown one.
  EXPECT_EQ(sessionVideoRecordingDurationMs(gap[2], gap), 12'345);
  EXPECT_EQ(sessionVideoRecordingDurationMs(gap[1], gap), std::nullopt);
  EXPECT_EQ(sessionVideoRecordingDurationMs(withDuration("alone", 9), full), 9);
}

TEST(SessionVideoFootageTest, PhoneRecordingsOfTheSession) {
  const DateTime sessionStart = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  EXPECT_EQ(recordedPhoneClipGroupId("phoneRear"), "phone-phoneRear");

  struct Case {
    const char* name;
    SessionVideoSegment segment;
    bool recorded;
    bool sessionRecording;
  };
  auto byName = [](std::optional<std::string> fileName, std::string path) {
    // Uses a source and group that are not a phone's, so only the file name can identify these
    // segments.
    auto segment = clip("imported-1", "imported", std::move(path));
    segment.sourceFileName = std::move(fileName);
    return segment;
  };
  // A recorded clip needs a phone camera as source and the group id built from that same camera.
  // Otherwise the timestamp in the name decides: 10 s after the session start and 4 s before it
  // are accepted, 100 s after is not. The path supplies the name only when the source name is
  // absent; an empty one still takes precedence.
  const Case cases[] = {
      {"recorded group", clip("phone-phoneFront", "phoneFront", "/v/x.mov"), true, true},
      {"group of another camera", clip("phone-phoneRear", "phoneFront", "/v/x.mov"), false, false},
      {"gopro in a phone group", clip("phone-gopro", "gopro", "/v/x.mov"), false, false},
      {"named like a clip of this session", byName("phoneRear-1700000010000.mov", "/v/x.mov"), false, true},
      {"a clip of another session", byName("phoneRear-1700000100000.mov", "/v/x.mov"), false, false},
      {"the name from the path", byName(std::nullopt, "C:\\clips\\phoneFront-1699999996000 (1).MP4"), false, true},
      {"an empty source name hides the path", byName("", "/v/phoneRear-1700000000000.mov"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isRecordedPhoneClip(c.segment), c.recorded);
    EXPECT_EQ(isSessionPhoneRecording(c.segment, sessionStart), c.sessionRecording);
  }
}

}  // namespace
}  // namespace quorvane::session_video
