/*
 * Builds composited stages from the variant maps a host would send and checks what they accept,
 * how long and large they become, and what their frames show. The helpers at the top assemble such
 * maps; a stage is then made with a renderer choice, and a composition player pulls frames from
 * its item. Structural tests build without a renderer, while picture tests use the CPU or GLES
 * path and read frame numbers from a barcode clip. The stage's summary and captured log lines are
 * compared with what was played. The last tests drive the instruction, live state and compositor
 * directly.
 */
#include "exportkit/stage/track_composited_stage.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <future>
#include <regex>

#include "exportkit/render/track_video_overlay_compositor.h"
#include "tests/support/camera_barcode_clips.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/edited_mp4_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::CapturedDiagnostics;
using quorvane::testing::MediaClipsTest;
using quorvane::testing::readBarcode;

// Describes one stretch of footage: the part of the file from readStart to readEnd, shown from
// `at` on the stage's timeline, in milliseconds.
QVariantMap stageWindow(const std::filesystem::path& path, qint64 readStart, qint64 readEnd, qint64 at) {
  return {{"path", QString::fromStdString(path.string())},
          {"readStartMs", readStart},
          {"readEndMs", readEnd},
          {"compositionStartMs", at}};
}

QVariantMap tile(const QVariant& key, const QVariantList& windows) { return {{"key", key}, {"windows", windows}}; }

QVariantMap placement(const char* key, double x, double y, double width, double height) {
  return {{"key", key}, {"rect", QVariantMap{{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}

// An argument left at its default is an invalid variant and its key is left out of the map
// altogether, so tests can tell an absent entry from one with a wrong value.
QVariantMap arguments(const QVariantList& stage, const QVariant& tiles = {}, const QVariant& maxEdge = {},
                      const QVariant& placements = {}) {
  QVariantMap composition{{"stage", stage}};
  if (tiles.isValid()) composition.insert("tiles", tiles);
  QVariantMap map{{"composition", composition}};
  if (maxEdge.isValid()) map.insert("maxRenderEdge", maxEdge);
  if (placements.isValid()) map.insert("placements", placements);
  return map;
}

// The "[CompositedStage] built:" line of the last build.
std::string builtLine(CapturedDiagnostics& log) {
  std::string found;
  // The search runs on past a match, so with several builds in one log the last one wins. Without
  // a build the result is empty, which the malformed cases rely on.
  for (const std::string& line : log.lines()) {
    if (line.rfind("[CompositedStage] built:", 0) == 0) found = line;
  }
  return found;
}

// The stage's frame at `ms`, composed through a player of its item.
std::shared_ptr<const PixelBuffer> frameAt(TrackCompositedStage& stage, std::int64_t ms) {
  // The player lives just for this call; the shared pointer keeps the returned pixels alive after
  // it is gone.
  CompositionPlayer player(stage.item(), nullptr);
  return player.composeAt(MediaTime::milliseconds(ms));
}

class CompositedStageTest : public MediaClipsTest {
 protected:
  static std::filesystem::path barcode() { return quorvane::testing::barcodeClip(clips()); }
  static std::filesystem::path small() { return quorvane::testing::patternClip(clips(), "small.mp4", "320x180", "30", "3"); }
  static std::filesystem::path fullHd() {
    return quorvane::testing::patternClip(clips(), "fullhd.mp4", "1920x1080", "30", "0.5");
  }
  static std::filesystem::path tone() { return clips().stereoToneM4a(); }
};

TEST_F(CompositedStageTest, ADescriptionWithoutAValidStageIsMalformedAndBuildsNothing) {
  CapturedDiagnostics log;
  // A window that is complete except for its place on the timeline, used between two good ones to
  // show that a single bad window fails the whole description instead of being skipped.
  QVariantMap noCompositionStart = stageWindow(small(), 0, 1000, 0);
  noCompositionStart.remove("compositionStartMs");
  struct Case {
    const char* name;
    QVariantMap arguments;
  };
  const Case cases[] = {
      {"empty arguments", {}},
      {"no composition", {{"maxRenderEdge", 100}}},
      {"empty composition", {{"composition", QVariantMap{}}}},
      {"composition not a map", {{"composition", QVariantList{}}}},
      {"no stage", {{"composition", QVariantMap{{"tiles", QVariantList{}}}}}},
      {"empty stage", arguments({})},
      {"stage holding a string", arguments({"a.mp4"})},
      {"one of three windows invalid",
       arguments({stageWindow(small(), 0, 1000, 0), noCompositionStart, stageWindow(small(), 0, 1000, 2000)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // No renderer is needed, since the description has to be refused before a frame is asked
      // for.
      TrackCompositedStage::make(c.arguments, StageRendererChoice::none);
      ADD_FAILURE() << "built";
    } catch (const TrackCompositedStage::Failure& failure) {
      EXPECT_STREQ(failure.category(), "malformed");
    }
  }
  EXPECT_EQ(builtLine(log), "");
}

TEST_F(CompositedStageTest, StageFootageThatCannotBeUsedFailsTheBuildWhileATileOnlyLosesThatWindow) {
  const auto missing = clips().folder() / "missing.mp4";
  struct Case {
    const char* name;
    QVariantMap window;
  };
  // The windows are well formed, so they pass the description check and fail over the file itself.
  // The third reads from 5,000 ms of a file that lasts 3,000 ms.
  const Case cases[] = {
      {"missing file", stageWindow(missing, 0, 1000, 0)},
      {"no video track", stageWindow(tone(), 0, 1000, 0)},
      {"read range past the footage", stageWindow(small(), 5000, 10000, 0)},
      {"200,000 edits of its picture",
       stageWindow(quorvane::testing::clipWithRepeatingVideoEdits(clips(), "edit_bomb.mp4", 200'000), 0, 1000, 0)},
      {"a video track without samples",
       stageWindow(quorvane::testing::clipWithoutVideoSamples(clips(), "no_video_samples.mp4"), 0, 1000, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TrackCompositedStage::make(arguments({c.window}), StageRendererChoice::none);
      ADD_FAILURE() << "built";
    } catch (const TrackCompositedStage::Failure& failure) {
      EXPECT_STREQ(failure.category(), "stage_file");
    }
    // The same window now feeds a tile over good stage footage. The build goes through, and the
    // tile, left with no usable window, vanishes together with its track.
    const auto stage = TrackCompositedStage::make(
        arguments({stageWindow(small(), 0, 1000, 0)}, QVariantList{tile("cam", {c.window})}), StageRendererChoice::none);
    EXPECT_EQ(stage->tileCount(), 0);
    EXPECT_TRUE(stage->instruction().tileTracks.empty());
    EXPECT_EQ(stage->item()->asset()->tracksOf(MediaType::video).size(), 1u);
  }
}

TEST_F(CompositedStageTest, TheStageEndsWithItsFootageAndTilesNeverLengthenIt) {
  CapturedDiagnostics log;
  // 2,000–10,000 ms of a 3 s file gives 1 s of footage.
  const auto stage = TrackCompositedStage::make(
      arguments({stageWindow(small(), 2000, 10000, 500)}, QVariantList{tile("cam", {stageWindow(small(), 0, 3000, 0)})}),
      StageRendererChoice::none);
  // The window starts at 500 and adds 1,000 ms of footage, which gives 1,500. The 3 s tile does
  // reach the instruction's time range, checked below as 3,000, but not the stage's duration.
  EXPECT_EQ(stage->durationMs(), 1500);
  EXPECT_EQ(stage->chapterCount(), 1);
  EXPECT_EQ(stage->tileCount(), 1);
  EXPECT_EQ(stage->instruction().timeRange.duration, MediaTime::milliseconds(3000));
  EXPECT_EQ(stage->instruction().tileTracks.at("cam").footageEnd, MediaTime::milliseconds(3000));
  // The stage carries no sound of a silent file, so the picture alone decides the instruction's end.
  EXPECT_TRUE(stage->item()->asset()->tracksOf(MediaType::audio).empty());
  EXPECT_NE(builtLine(log).find(" durationMs=1500 soundTailMs=0"), std::string::npos) << builtLine(log);
}

TEST_F(CompositedStageTest, SoundLongerThanThePictureStretchesTheInstructionAndIsLoggedAsTheTail) {
  CapturedDiagnostics log;
  // The picture lasts 1.5 s and the sound 3 s, so 1,500 ms of sound remain after the last picture.
  const auto withTone = quorvane::testing::patternClip(clips(), "tone_tail.mp4", "320x180", "30", "1.5", "3");
  const auto stage =
      TrackCompositedStage::make(arguments({stageWindow(withTone, 0, 10000, 0)}), StageRendererChoice::none);
  EXPECT_EQ(stage->durationMs(), 1500);
  ASSERT_EQ(stage->item()->asset()->tracksOf(MediaType::audio).size(), 1u);
  std::smatch tail;
  const std::string line = builtLine(log);
  ASSERT_TRUE(std::regex_search(line, tail, std::regex("soundTailMs=(\\d+)$"))) << line;
  // The sound's length need not fall on a whole millisecond count of the request, so the tail is
  // compared within 30 ms. The stage's duration above is exact because the picture decides it.
  EXPECT_NEAR(std::stoi(tail[1]), 1500, 30) << line;
}

TEST_F(CompositedStageTest, TilesNeedAUniqueKeyAndWindowsAndAreCountedAgainstThoseGiven) {
  struct Case {
    const char* name;
    QVariant tiles;
    std::int64_t accepted;
    const char* logged;
  };
  const QVariantList windows{stageWindow(small(), 0, 1000, 0)};
  // The log gives accepted tiles over given ones. A value that is not a list, or a list entry that
  // is not a map, does not count as given, hence 0/0. Maps with an empty key, a repeated key or
  // unusable windows do count, so three maps with one good key read 1/3.
  const Case cases[] = {
      {"no tiles", QVariant(), 0, " tiles=0/0 "},
      {"a single map", tile("cam", windows), 0, " tiles=0/0 "},
      {"a list holding a string", QVariantList{"cam"}, 0, " tiles=0/0 "},
      {"empty and repeated keys", QVariantList{tile("cam", windows), tile("", windows), tile("cam", windows)}, 1,
       " tiles=1/3 "},
      {"windows not a list", QVariantList{tile("cam", windows), QVariantMap{{"key", "other"}, {"windows", "x"}}}, 1, " tiles=1/2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedDiagnostics log;
    const auto stage = TrackCompositedStage::make(arguments(windows, c.tiles), StageRendererChoice::none);
    EXPECT_EQ(stage->tileCount(), c.accepted);
    EXPECT_EQ(static_cast<std::int64_t>(stage->instruction().tileTracks.size()), c.accepted);
    EXPECT_NE(builtLine(log).find(c.logged), std::string::npos) << builtLine(log);
    // The stage's own track, and one for each accepted tile: a skipped tile leaves no track behind.
    EXPECT_EQ(static_cast<std::int64_t>(stage->item()->asset()->tracksOf(MediaType::video).size()), 1 + c.accepted);
  }
}

TEST_F(CompositedStageTest, TheFirstWindowsFootageDecidesTheRenderSizeAsDisplayedAndNeverEnlarged) {
  const auto rotated = quorvane::testing::rotatedCopy(clips(), "fullhd_rotated.mp4", fullHd());
  // x264 takes an odd width in 4:4:4 only.
  const auto odd = clips().make("odd.mp4", {"-f", "lavfi", "-i", "testsrc2=s=853x480:r=30:d=0.5,format=yuv444p",
                                            "-c:v", "libx264", "-preset", "ultrafast"});
  struct Case {
    const char* name;
    std::filesystem::path first;
    QVariant maxEdge;
    std::int64_t width, height;
  };
  // A bound of 1,280 scales 1920x1080 by two thirds to 1280x720. A bound of 0, one at or above the
  // long edge, or one sent as a string leaves the size alone. The quarter turn is measured as
  // displayed, 1080x1920: bounded to 1,000 its width becomes 562.5 and settles on the even 562.
  // The odd width of 853 becomes 854.
  const Case cases[] = {
      {"bounded", fullHd(), 1280, 1280, 720},
      {"no bound", fullHd(), 0, 1920, 1080},
      {"bound equal to the edge", fullHd(), 1920, 1920, 1080},
      {"bound above the edge", fullHd(), 4000, 1920, 1080},
      {"bound as a string", fullHd(), "1280", 1920, 1080},
      {"quarter turn", rotated, 1000, 562, 1000},
      {"odd width", odd, QVariant(), 854, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A later window of another size changes nothing.
    const auto stage = TrackCompositedStage::make(
        arguments({stageWindow(c.first, 0, 500, 0), stageWindow(small(), 0, 500, 500)}, {}, c.maxEdge),
        StageRendererChoice::none);
    EXPECT_EQ(stage->renderWidth(), c.width);
    EXPECT_EQ(stage->renderHeight(), c.height);
    const auto summary = stage->summary();
    EXPECT_EQ(summary.value("renderWidth").toLongLong(), c.width);
    EXPECT_EQ(summary.value("renderHeight").toLongLong(), c.height);
  }
}

TEST(CompositedStageRenderSizeTest, TheRenderSizeIsEvenNeverEnlargedAndBounded) {
  struct Case {
    double width, height, maxEdge;
    std::int64_t renderWidth, renderHeight;
  };
  // Two limits act together, one on the long edge and one on the pixel count. 8192x4608 passes
  // unchanged and has 37,748,736 pixels, exactly as many as the 6144x6144 that the huge square is
  // cut down to. Evenness may add a pixel to an edge, as 853 to 854 and 1 to 2 show; beyond that
  // the size does not grow.
  const Case cases[] = {
      {1920, 1080, 0, 1920, 1080},
      {1920, 1080, 1280, 1280, 720},
      {853, 480, 0, 854, 480},
      {7680, 4320, 0, 7680, 4320},
      {8192, 4608, 0, 8192, 4608},
      {65535, 65535, 0, 6144, 6144},     // a track of the largest size a header holds
      {65535, 65535, 1000, 1000, 1000},  // a bound below the cap still counts
      {16384, 1024, 0, 8192, 512},       // the long edge is capped
      {1, 1, 0, 2, 2},
  };
  for (const Case& c : cases) {
    const auto [width, height] = TrackCompositedStage::renderSize(c.width, c.height, c.maxEdge);
    EXPECT_EQ(width, c.renderWidth) << c.width << "x" << c.height << " bound " << c.maxEdge;
    EXPECT_EQ(height, c.renderHeight) << c.width << "x" << c.height << " bound " << c.maxEdge;
    // The limits are checked again for every row, so a wrong expectation in the table cannot hide
    // a size beyond them.
    EXPECT_LE(width, TrackCompositedStage::kMaxRenderEdge);
    EXPECT_LE(width * height, TrackCompositedStage::kMaxRenderPixels);
  }
}

// Blank time is drawn frame by frame: a stage may hold up to an hour of it besides its footage, no more.
TEST_F(CompositedStageTest, AStageLongerThanItsFootageByMoreThanAnHourIsRefused) {
  // Footage covers 0 to 1,000 and 3,601,000 to 3,602,000, which leaves exactly 3,600,000 ms blank.
  // This is the longest gap still accepted.
  const auto within = TrackCompositedStage::make(
      arguments({stageWindow(small(), 0, 1000, 0), stageWindow(small(), 1000, 2000, 3'601'000)}),
      StageRendererChoice::none);
  EXPECT_EQ(within->durationMs(), 3'602'000);
  // One millisecond more is already refused. The second value, about 31 years, checks that a very
  // distant window meets the same refusal.
  for (const qint64 at : {qint64{3'601'001}, qint64{1'000'000'000'000}}) {
    SCOPED_TRACE(at);
    try {
      TrackCompositedStage::make(arguments({stageWindow(small(), 0, 1000, 0), stageWindow(small(), 1000, 2000, at)}),
                                 StageRendererChoice::none);
      ADD_FAILURE() << "built";
    } catch (const TrackCompositedStage::Failure& failure) {
      EXPECT_STREQ(failure.category(), "too_long");
    }
  }
}

// Windows laid over one another cover their time once: 34 copies of 3 s stacked after an hour's gap do not
// pay for the gap.
TEST_F(CompositedStageTest, OverlappingWindowsCountTheirTimeOnceAgainstTheBlankBound) {
  const auto stacked = [&](qint64 at) {
    QVariantList windows{stageWindow(small(), 0, 1000, 0)};
    for (int i = 0; i < 34; ++i) windows.push_back(stageWindow(small(), 0, 3000, at));
    return arguments(windows);
  };
  // The windows cover 1,000 + 3,000 ms of a 3,604,000 ms stage, so the blank part is exactly an
  // hour. Counted one by one, the 34 copies would claim 102,000 ms and let the later start below
  // through as well.
  EXPECT_EQ(TrackCompositedStage::make(stacked(3'601'000), StageRendererChoice::none)->durationMs(), 3'604'000);
  try {
    TrackCompositedStage::make(stacked(3'601'001), StageRendererChoice::none);
    ADD_FAILURE() << "built";
  } catch (const TrackCompositedStage::Failure& failure) {
    EXPECT_STREQ(failure.category(), "too_long");
  }
}

// Every frame is composed, footage or blank: a stage of more than a day at 60 frames a second is refused
// even when footage covers it all.
TEST_F(CompositedStageTest, AStageOfMoreFramesThanADayAt60IsRefused) {
  // This clip has to come first, because the first window's footage sets the stage's frame rate.
  // It makes the whole stage run at 60 although the long clip has one picture in 40,000 s.
  const auto fast = quorvane::testing::patternClip(clips(), "fast_60.mp4", "160x90", "60", "1");
  // Three pictures of 40,000 s each: 33 h of footage in a few kilobytes.
  const auto slow = clips().make("slow_33h.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=1/40000", "-frames:v",
                                                  "3", "-c:v", "libx264", "-preset", "ultrafast"});
  const auto stage = [&](qint64 slowMs) {
    return TrackCompositedStage::make(arguments({stageWindow(fast, 0, 1000, 0), stageWindow(slow, 0, slowMs, 1000)}),
                                      StageRendererChoice::none);
  };
  // 80,001 s at 60: 4.8 M frames.
  EXPECT_EQ(stage(80'000'000)->durationMs(), 80'001'000);
  // 86,401 s at 60: one second past the day.
  try {
    // 86,401 s at 60 make 5,184,060 frames, 60 more than the 5,184,000 of a day. The footage runs
    // to 120,000 s and leaves no gap, so the refusal cannot come from the bound on blank time.
    stage(86'400'000);
    ADD_FAILURE() << "built";
  } catch (const TrackCompositedStage::Failure& failure) {
    EXPECT_STREQ(failure.category(), "too_long");
  }
}

TEST_F(CompositedStageTest, TheFrameRateIsTheFirstFootagesRoundedIntoOneTo240) {
  struct Case {
    const char* rate;
    std::int32_t fps;
  };
  // 30000/1001 is about 29.97 and rounds to 30, while 250 is cut to the upper limit of 240.
  for (const Case& c : {Case{"30000/1001", 30}, Case{"25", 25}, Case{"250", 240}}) {
    SCOPED_TRACE(c.rate);
    CapturedDiagnostics log;
    // The file is named after the expected whole rate, as the slash in 30000/1001 cannot be part
    // of a file name.
    const auto clip = quorvane::testing::patternClip(clips(), std::string("rate_") + std::to_string(c.fps) + ".mp4",
                                                     "160x90", c.rate, "1");
    const auto stage = TrackCompositedStage::make(arguments({stageWindow(clip, 0, 1000, 0)}), StageRendererChoice::none);
    // One frame lasts 1/fps of a second, held as a fraction so that no rounding builds up over a
    // long stage.
    EXPECT_EQ(stage->item()->videoComposition()->frameDuration, (MediaTime{1, c.fps}));
    EXPECT_NE(builtLine(log).find(" fps=" + std::to_string(c.fps) + " "), std::string::npos) << builtLine(log);
  }
}

TEST_F(CompositedStageTest, ANewStagesSummaryHasNineEntriesAtZero) {
  const auto stage = TrackCompositedStage::make(arguments({stageWindow(small(), 0, 1000, 0)}), StageRendererChoice::none);
  const QVariantMap summary = stage->summary();
  // The nine are the four counters in the loop, the two compose times, the chapters, and the
  // render width and height. Adding an entry to the summary means changing this number.
  EXPECT_EQ(summary.size(), 9);
  for (const char* key : {"composedFrames", "heldFrames", "blankFrames", "tiles"}) {
    EXPECT_EQ(summary.value(key).toLongLong(), 0) << key;
  }
  EXPECT_EQ(summary.value("composeMsMean").toDouble(), 0.0);
  EXPECT_EQ(summary.value("composeMsMax").toDouble(), 0.0);
  // Chapters is the number of stage windows and is known from the build on, unlike the counters
  // that start at 0.
  EXPECT_EQ(summary.value("chapters").toLongLong(), 1);
}

TEST_F(CompositedStageTest, TilesShowTheFrameTheirWindowsReadAtEveryStageTime) {
  // The stage reads the barcode from 1 s on; the tile, over the lower half, from the start.
  const auto stage = TrackCompositedStage::make(
      arguments({stageWindow(barcode(), 1000, 3000, 0)}, QVariantList{tile("cam", {stageWindow(barcode(), 0, 2000, 0)})},
                {}, QVariantList{placement("cam", 0, 0.5, 1, 0.5)}),
      StageRendererChoice::cpuOnly);
  ASSERT_EQ(stage->renderWidth(), 640);
  CompositionPlayer player(stage->item(), nullptr);
  // The times include both sides of the one-second mark, 29 and 30, and the last frame of the 2 s
  // windows, 59.
  for (int k : {0, 1, 7, 29, 30, 45, 59}) {
    SCOPED_TRACE(k);
    const auto frame = player.composeAt(MediaTime{k, 30});
    ASSERT_TRUE(frame);
    // The second argument picks where down the picture the barcode is read: 90 finds the stage and
    // 270 the tile in the lower half. The stage reads from 1,000 ms, which is frame 30, and so
    // runs 30 frames ahead of the tile: at k = 7 they show 37 and 7.
    EXPECT_EQ(readBarcode(*frame, 90), 30 + k);
    EXPECT_EQ(readBarcode(*frame, 270), k);
  }
  EXPECT_EQ(stage->summary().value("composedFrames").toLongLong(), 7);
}

TEST_F(CompositedStageTest, AGapHoldsTheLastStageFrameAndNothingToHoldIsBlank) {
  CapturedDiagnostics log;
  // Footage from 0.5 s to 1 s and from 2 s: nothing before 0.5 s, a gap between.
  const auto stage = TrackCompositedStage::make(
      arguments({stageWindow(barcode(), 0, 500, 500), stageWindow(barcode(), 1000, 2000, 2000)}),
      StageRendererChoice::cpuOnly);
  CompositionPlayer player(stage->item(), nullptr);
  // Frame 3 is at 100 ms, before the first footage. There is no earlier picture to repeat, so the
  // player still delivers a buffer, but one filled with zeros.
  const auto blank = player.composeAt(MediaTime{3, 30});
  ASSERT_TRUE(blank);
  EXPECT_TRUE(std::all_of(blank->bytes.begin(), blank->bytes.end(), [](std::uint8_t b) { return b == 0; }));
  // A second blank frame is drawn so that the single log line expected at the end shows that
  // repeats are not logged.
  player.composeAt(MediaTime{6, 30});
  const auto shown = player.composeAt(MediaTime{29, 30});
  // Frame 29 is 14 frames after the window's start at frame 15, so the file's frame 14 is shown.
  // It is the last stage frame before the gap and therefore the one the loop below expects to be
  // held.
  EXPECT_EQ(readBarcode(*shown, 180), 14);
  for (int k : {31, 45, 59}) {
    const auto held = player.composeAt(MediaTime{k, 30});
    EXPECT_EQ(readBarcode(*held, 180), 14) << k;
  }
  const auto after = player.composeAt(MediaTime{60, 30});
  // Frame 60 is 2,000 ms, where the second window begins to read at 1,000 ms, the file's frame 30.
  // Footage takes over from the held picture at once.
  EXPECT_EQ(readBarcode(*after, 180), 30);
  const QVariantMap summary = stage->summary();
  // The counts add up to the seven frames asked for: 3 and 6 blank, 31, 45 and 59 held, 29 and 60
  // composed.
  EXPECT_EQ(summary.value("blankFrames").toLongLong(), 2);
  EXPECT_EQ(summary.value("heldFrames").toLongLong(), 3);
  EXPECT_EQ(summary.value("composedFrames").toLongLong(), 2);
  EXPECT_EQ(log.countStartingWith("[CompositedStage] held the last stage frame"), 1);
  EXPECT_EQ(log.countStartingWith("[CompositedStage] drew a black frame"), 1);
}

TEST_F(CompositedStageTest, WithoutARendererEveryFrameIsBlankAndCounted) {
  const auto stage = TrackCompositedStage::make(arguments({stageWindow(barcode(), 0, 1000, 0)}), StageRendererChoice::none);
  CompositionPlayer player(stage->item(), nullptr);
  for (int k : {0, 1, 2}) {
    // A missing renderer must not starve the player: it gets a valid zeroed buffer, and the frame
    // is counted as blank although footage exists at this time.
    const auto frame = player.composeAt(MediaTime{k, 30});
    ASSERT_TRUE(frame);
    EXPECT_TRUE(std::all_of(frame->bytes.begin(), frame->bytes.end(), [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(stage->summary().value("blankFrames").toLongLong(), 3);
  EXPECT_EQ(stage->summary().value("composedFrames").toLongLong(), 0);
}

TEST_F(CompositedStageTest, NewPlacementsApplyFromTheNextFrameAndRecomposeRedrawsThePlayer) {
  // The placement for "nobody" names a key that no tile has. It is there to show that such an
  // entry disturbs neither the build nor the drawing of the other tile.
  const auto stage = TrackCompositedStage::make(
      arguments({stageWindow(barcode(), 1000, 3000, 0)}, QVariantList{tile("cam", {stageWindow(barcode(), 0, 2000, 0)})},
                {}, QVariantList{placement("cam", 0, 0.5, 1, 0.5), placement("nobody", 0, 0, 1, 0.5)}),
      StageRendererChoice::cpuOnly);
  // These three are declared before the player and so are destroyed after it, which keeps them
  // valid for as long as its callback can use them.
  std::mutex lock;
  std::condition_variable delivered;
  std::vector<std::shared_ptr<const PixelBuffer>> frames;
  CompositionPlayer player(stage->item(), [&](MediaTime, std::shared_ptr<const PixelBuffer> frame) {
    std::lock_guard guard(lock);
    frames.push_back(std::move(frame));
    delivered.notify_all();
  });
  const auto waitFor = [&](std::size_t count) {
    std::unique_lock guard(lock);
    // The condition looks at the number of frames and not at the signal alone, so a frame
    // delivered before the wait began is not missed. After 30 s the wait gives up and the
    // assertion fails instead of hanging the test.
    return delivered.wait_for(guard, std::chrono::seconds(30), [&] { return frames.size() >= count; });
  };
  player.seek(MediaTime{10, 30});
  ASSERT_TRUE(waitFor(1));
  // The seek goes to frame 10, where the tile shows 10 and the stage beneath it 40.
  EXPECT_EQ(readBarcode(*frames[0], 270), 10);

  // An empty list takes the tile away. The second argument decides whether the paused player
  // redraws now or the change waits for the next frame.
  stage->setTilePlacements(QVariantList{}, false);
  EXPECT_EQ(stage->summary().value("composedFrames").toLongLong(), 1);  // not redrawn
  stage->setTilePlacements(QVariantList{}, true);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(readBarcode(*frames[1], 270), 40);  // the stage shows through
  EXPECT_EQ(readBarcode(*frames[1], 90), 40);
}

TEST(CompositedStageInstructionTest, TheTransformStepsFromStretchToStretch) {
  using Timed = TrackCompositedStageInstruction::TimedTransform;
  // A half turn and a quarter turn, easy to tell apart and unequal to the default transform.
  const AffineTransform a{-1, 0, 0, -1, 0, 0}, b{0, 1, -1, 0, 0, 0};
  const std::vector<Timed> two{{MediaTimeRange::fromMilliseconds(0, 10'000), a},
                               {MediaTimeRange::fromMilliseconds(20'000, 30'000), b}};
  struct Case {
    std::int64_t ms;
    AffineTransform expected;
  };
  // 15,000 lies in the gap between the stretches and keeps the earlier transform, without blending
  // towards the next. Times before the first stretch take the first transform, and times after the
  // last keep the last one.
  for (const Case& c : {Case{5'000, a}, Case{15'000, a}, Case{25'000, b}, Case{40'000, b}, Case{-1'000, a}}) {
    EXPECT_EQ(TrackCompositedStageInstruction::transformAt(MediaTime::milliseconds(c.ms), two), c.expected) << c.ms;
  }
  // With no stretches there is nothing to step between, and the default transform comes back.
  EXPECT_EQ(TrackCompositedStageInstruction::transformAt(MediaTime::milliseconds(5), {}), AffineTransform{});
}

TEST(CompositedStageLiveStateTest, OnlyComposedFramesEnterTheTimesWhichAreMillisecondsWithTwoDecimals) {
  TrackCompositedStageLiveState live;
  using Outcome = TrackCompositedStageLiveState::FrameOutcome;
  // The time is given in nanoseconds: 2,345,678 is 2.345678 ms and is reported as 2.35.
  EXPECT_FALSE(live.record(Outcome::composed, 2'345'678));
  // The result is true for the first held frame and for the first blank one, each kind on its own,
  // and false for repeats and for composed frames. It fits the single log line per kind expected
  // in the gap test.
  EXPECT_TRUE(live.record(Outcome::held, 99'000'000));
  EXPECT_FALSE(live.record(Outcome::held, 99'000'000));
  EXPECT_TRUE(live.record(Outcome::blank, 99'000'000));
  EXPECT_FALSE(live.record(Outcome::blank, 0));
  QVariantMap summary = live.summary();
  // The held and blank frames brought times of 99 ms. Had they been counted, both the mean and the
  // maximum would be far above 2.35.
  EXPECT_EQ(summary.value("composeMsMean").toDouble(), 2.35);
  EXPECT_EQ(summary.value("composeMsMax").toDouble(), 2.35);
  EXPECT_EQ(summary.value("heldFrames").toLongLong(), 2);
  EXPECT_EQ(summary.value("blankFrames").toLongLong(), 2);
  live.record(Outcome::composed, 1'000'000);
  summary = live.summary();
  // The mean is taken over two composed frames: (2.345678 + 1) / 2 = 1.672839, reported as 1.67.
  // The faster second frame leaves the maximum as it was.
  EXPECT_EQ(summary.value("composeMsMean").toDouble(), 1.67);
  EXPECT_EQ(summary.value("composeMsMax").toDouble(), 2.35);
}

class CompositedStageCompositorTest : public MediaClipsTest {};

// The stage's compositor over a bare instruction with one stage track of id 1 and no tiles.
std::shared_ptr<TrackCompositedStageInstruction> bareInstruction(QSizeF size) {
  auto in = std::make_shared<TrackCompositedStageInstruction>();
  in->stageTrackID = 1;
  in->renderSize = size;
  in->timeRange = MediaTimeRange::fromMilliseconds(0, 10'000);
  in->live = std::make_shared<TrackCompositedStageLiveState>();
  return in;
}

TEST_F(CompositedStageCompositorTest, RequestsQueuedBeforeACancelFinishAsCancelledAndLaterOnesAreComposed) {
  auto in = bareInstruction({64, 36});
  // Without a renderer the compositor still hands out blank frames, so a null frame in this test
  // stands for a cancelled request and not for a failed drawing.
  TrackCompositedStageCompositor compositor(in, StageRendererChoice::none);
  const auto pool = PixelBufferPool::create(64, 36);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  std::promise<bool> first, second, third;
  compositor.startRequest({MediaTime::zero(), 0, {}, pool}, [&](std::shared_ptr<PixelBuffer> frame) {
    first.set_value(frame != nullptr);
    // This tells the test that the render thread is now inside the callback. Queuing the second
    // request earlier would leave it open whether it was rendered before the cancel.
    running.set_value();
    released.wait();  // holds the render thread until the others are queued
  });
  running.get_future().wait();
  compositor.startRequest({MediaTime::zero(), 1, {}, pool},
                          [&](std::shared_ptr<PixelBuffer> frame) { second.set_value(frame != nullptr); });
  // The second request is waiting at this point, while the first already has its frame. The third
  // is queued after the cancel, behind the cancelled one, and has to be composed all the same.
  compositor.cancelAllPendingRequests();
  compositor.startRequest({MediaTime::zero(), 2, {}, pool},
                          [&](std::shared_ptr<PixelBuffer> frame) { third.set_value(frame != nullptr); });
  // The render thread is let go once the order of request, cancel and request is fixed. The
  // futures below would otherwise wait for ever on it.
  release.set_value();
  EXPECT_TRUE(first.get_future().get());
  EXPECT_FALSE(second.get_future().get());
  EXPECT_TRUE(third.get_future().get());
  // A request without an output pool is left out too.
  EXPECT_EQ(compositor.compose({MediaTime::zero(), 3, {}, nullptr}), nullptr);
}

TEST_F(CompositedStageCompositorTest, TheGlesPathDrawsWhatTheCpuPathDrawsAwayFromEdges) {
  if (!makeGlesFrameRenderer()) GTEST_SKIP() << "no GLES 3 context here";
  const auto barcode = quorvane::testing::barcodeClip(clips());
  const QVariantList tiles{tile("cam", {stageWindow(barcode, 0, 2000, 0)})};
  QVariantMap turned = placement("cam", 0.55, 0.05, 0.4, 0.4);
  // The quarter turn, mirror, zoom and pan are combined in one placement, so a difference in the
  // order in which the two paths apply them shows up in the pixels.
  turned.insert("rotationQuarterTurns", 1);
  turned.insert("mirror", true);
  turned.insert("zoom", 1.5);
  turned.insert("panX", 0.2);
  // Both placements name the same tile, which is therefore drawn twice in one frame: once turned
  // at the upper right and once plain at the lower left.
  const QVariantList placements{turned, placement("cam", 0.1, 0.6, 0.3, 0.3)};
  const auto cpu = TrackCompositedStage::make(arguments({stageWindow(barcode, 500, 3000, 0)}, tiles, 320, placements),
                                              StageRendererChoice::cpuOnly);
  const auto gles = TrackCompositedStage::make(arguments({stageWindow(barcode, 500, 3000, 0)}, tiles, 320, placements),
                                               StageRendererChoice::automatic);
  // The automatic choice may settle on another renderer. Without this check the test could compare
  // the CPU path with itself and pass.
  ASSERT_EQ(std::dynamic_pointer_cast<TrackCompositedStageCompositor>(gles->item()->videoComposition()->compositor)
                ->rendererName(),
            "gles");
  // At 400 ms the stage reads 900 ms of the barcode clip, its frame 27, and the tile reads frame
  // 12.
  const auto expected = frameAt(*cpu, 400);
  const auto actual = frameAt(*gles, 400);
  ASSERT_TRUE(expected && actual);
  int worst = 0, compared = 0;
  // The outermost rows and columns are left out so that the eight neighbours of a compared pixel
  // lie inside the picture.
  for (int y = 1; y < expected->height - 1; ++y) {
    for (int x = 1; x < expected->width - 1; ++x) {
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          for (int c = 0; c < 4; ++c) {
            // A pixel counts as an edge if a channel differs by more than 12 from that of a
            // neighbour. The two paths may sample and blend such places differently, so they are
            // judged on flat areas, as found in the CPU picture.
            edge |= std::abs(expected->row(y)[4 * x + c] - expected->row(y + dy)[4 * (x + dx) + c]) > 12;
          }
        }
      }
      if (edge) continue;
      ++compared;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(actual->row(y)[4 * x + c] - expected->row(y)[4 * x + c]));
    }
  }
  // More than half the picture has to take part, or a picture full of edges would pass with hardly
  // a pixel compared.
  EXPECT_GT(compared, expected->width * expected->height / 2);
  // The worst difference in any channel, alpha included, may be 2 of 255 levels, which leaves room
  // for rounding but not for a shifted or wrongly coloured tile.
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace quorvane::exportkit
