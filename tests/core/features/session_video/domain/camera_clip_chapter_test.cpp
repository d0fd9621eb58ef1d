/*
 * Checks how a camera file name yields a recording key and chapter number, how the chapters of one
 * recording are laid out in time, and when a chapter may be joined to a recording. Chapters that
 * share a key belong together, so the key must come out the same whatever the letter case or
 * chapter digits of the name. The last test covers which DJI names are accepted at all.
 */
#include "core/features/session_video/domain/camera_clip_chapter.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_time_zone.h"

namespace quorvane::session_video {
namespace {

TEST(CameraClipChapterTest, FileNamesGiveTheirRecordingAndChapter) {
  const std::optional<std::string> folder = "100GOPRO";
  struct Case {
    const char* name;
    std::optional<std::string> folder;
    CameraClipChapter expected;
  };
  // The key is the folder, a slash, and the upper-case name without its chapter digits. In GP
  // names the digits run one behind, so GP020042 is chapter 3 of GOPR0042, while GX and GH names
  // hold the chapter itself, so gx030042 is chapter 3. GP000042 still gives chapter 1, and a
  // missing folder is written as "null".
  const Case cases[] = {
      {"gopr0042.MOV", folder, {"100GOPRO/GOPR0042", 1}},
      {"GP020042.MP4", folder, {"100GOPRO/GOPR0042", 3}},
      {"GP000042.mp4", folder, {"100GOPRO/GOPR0042", 1}},
      {"gx030042.mp4", folder, {"100GOPRO/GX0042", 3}},
      {"GH010123.MOV", folder, {"100GOPRO/GH0123", 1}},
      {"DJI_0007_002.MOV", folder, {"100GOPRO/DJI_0007", 2}},
      {"dji_0007_010.mp4", folder, {"100GOPRO/DJI_0007", 10}},
      {"GX010042.MP4", std::nullopt, {"null/GX0042", 1}},
      // No camera pattern: the fallback key, chapter 1.
      {"IMG_0001.MOV", folder, {"F", 1}},
      {"GX010042.mp4.part", folder, {"F", 1}},
      {"GX010042.mkv", folder, {"F", 1}},
      {"GX0100042.MP4", folder, {"F", 1}},
      {"G1010042.MP4", folder, {"F", 1}},
      {"GOPR042.MP4", folder, {"F", 1}},
      {"DJI_20240229120000_0001_D.MP4", folder, {"F", 1}},
      {".mp4", folder, {"F", 1}},
      {"", folder, {"F", 1}},
      {"Éé010042.MP4", folder, {"F", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cameraClipChapterFor("F", c.name, c.folder), c.expected);
  }
  // A name of half a million characters must come back with a result and not exhaust the matcher.
  EXPECT_NO_THROW(cameraClipChapterFor("F", std::string(500'000, 'x') + ".mp4", folder));
}

TEST(CameraClipChapterTest, ChaptersAreLaidEndToEndAndLastAtLeastOneMillisecond) {
  std::vector<std::pair<std::size_t, std::int64_t>> fallbackCalls;
  // The fallback is asked only where the stored duration is missing or not positive, here chapters
  // 1 and 2, and it receives the time reached so far. Its answer of 0 is raised to 1 ms, so
  // chapter 1 runs from 61,000 to 61,001.
  const auto ranges = chapterRangesForRecording(1'000, {60'000, std::nullopt, 0}, [&](std::size_t index, std::int64_t cursor) {
    fallbackCalls.emplace_back(index, cursor);
    return std::int64_t{0};
  });
  EXPECT_EQ(ranges, (std::vector<ChapterRange>{{1'000, 61'000}, {61'000, 61'001}, {61'001, 61'002}}));
  EXPECT_EQ(fallbackCalls, (std::vector<std::pair<std::size_t, std::int64_t>>{{1, 61'000}, {2, 61'001}}));

  // A negative duration also goes to the fallback: 500 ms replace the -5, and the next chapter
  // runs from 500 to 510.
  const auto fallbackLength = chapterRangesForRecording(0, {-5, 10}, [](std::size_t, std::int64_t) { return 500; });
  EXPECT_EQ(fallbackLength, (std::vector<ChapterRange>{{0, 500}, {500, 510}}));
  EXPECT_TRUE(chapterRangesForRecording(0, {}, [](std::size_t, std::int64_t) { return 1; }).empty());

  // Stored durations beyond any real recording stop at the largest time instead of wrapping.
  const auto huge = chapterRangesForRecording(1, {std::numeric_limits<std::int64_t>::max(), 10},
                                              [](std::size_t, std::int64_t) { return 1; });
  EXPECT_EQ(huge.back().endMs, std::numeric_limits<std::int64_t>::max());
}

TEST(CameraClipChapterTest, AChapterContinuesARecordingWithinTwoMinutesOfItsCapture) {
  const DateTime start = DateTime::utc(2024, 5, 1, 10);
  const DateTime end = DateTime::utc(2024, 5, 1, 10, 10);
  struct Case {
    const char* name;
    std::optional<DateTime> chapterStart;
    std::optional<DateTime> recordingEnd;
    std::optional<DateTime> recordingStart;
    bool continues;
  };
  // With a recording from 10:00 to 10:10, a chapter may start from 09:58 to 10:12, both limits
  // included. A time that is unknown cannot rule a chapter out, so the limit that depends on it is
  // not applied.
  const Case cases[] = {
      {"no chapter start", std::nullopt, end, start, true},
      {"right at the end", end, end, start, true},
      {"120 s after the end", end.plusMilliseconds(120'000), end, start, true},
      {"120.001 s after the end", end.plusMilliseconds(120'001), end, start, false},
      {"120 s before the start", start.plusMilliseconds(-120'000), end, start, true},
      {"120.001 s before the start", start.plusMilliseconds(-120'001), end, start, false},
      {"long after, end unknown", end.plusMilliseconds(3'600'000), std::nullopt, start, true},
      {"long before, start unknown", start.plusMilliseconds(-3'600'000), end, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chapterContinuesRecording(c.chapterStart, c.recordingEnd, c.recordingStart), c.continues);
  }
}

TEST(CameraClipChapterTest, DjiNamesAreDatedOrChaptered) {
  // Dated names are checked as local times, so a fixed zone keeps the result independent of the
  // machine.
  testing::ScopedTimeZone utc("UTC0");
  EXPECT_TRUE(isDjiClipFileName("DJI_20240229120000_0001_D.MP4"));
  EXPECT_TRUE(isDjiClipFileName("dji_0007_002.mov"));
  // The chapter part needs three digits, and in the next name the date must exist in the calendar.
  EXPECT_FALSE(isDjiClipFileName("DJI_0007_02.MOV"));
  EXPECT_FALSE(isDjiClipFileName("DJI_20240230120000_0001_D.MP4"));
  EXPECT_FALSE(isDjiClipFileName("GX010042.MP4"));
}

}  // namespace
}  // namespace quorvane::session_video
