/*
 * Checks the arithmetic and folder bookkeeping behind chunked exports: cutting a timeline into
 * chunks, refusing source plans that do not tile the export range, counting finished chunks on
 * disk and noticing a source video that is gone. Times are whole milliseconds and ranges include
 * their start but not their end. The planning tests work on plain values, while the last two tests
 * use a temporary directory with one-byte stub files, because names and existence are enough for
 * them. Refusals arrive as TrackVideoExportFailure and are compared by code and exact message.
 */
#include "exportkit/render/track_video_chunk_plan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {
namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A clip of 25'000 ms cut at 10'000 leaves a last chunk of 5'000, while 20'000 divides evenly and
// must not add an empty third one. A chunk length of zero or below gives no ranges, so a caller
// has to expect an empty list.
TEST(ChunkRanges, CutsTheClipIntoWholeChunksAndAShortLastOne) {
  EXPECT_EQ(chunkRanges(0, 25'000, 10'000), (Ranges{{0, 10'000}, {10'000, 20'000}, {20'000, 25'000}}));
  EXPECT_EQ(chunkRanges(0, 20'000, 10'000), (Ranges{{0, 10'000}, {10'000, 20'000}}));
  EXPECT_EQ(chunkRanges(5, 7, 10'000), (Ranges{{5, 7}}));
  EXPECT_TRUE(chunkRanges(5'000, 5'000, 10'000).empty());
  EXPECT_TRUE(chunkRanges(0, 25'000, 0).empty());
  EXPECT_TRUE(chunkRanges(0, 25'000, -1).empty());
}

// Chunk lengths restart with each source piece: the first piece leaves a chunk of only 2'000 ms,
// and the second begins its own at 12'000 instead of filling that one up. Source times keep their
// offset, so a piece starting at 3'000 continues at 13'000 after one full chunk.
TEST(PrimaryChunkRanges, EveryCutIsAChunkBoundaryAndSourceTimesRunWithTheTimeline) {
  const TrackVideoCutPicture turned{1, true};
  const std::vector<TrackVideoPrimarySource> plan{{"/a.mp4", 0, 12'000, 3'000, 15'000, std::nullopt},
                                                  {"/b.mp4", 12'000, 20'000, 500, 8'500, turned}};
  const std::vector<PrimaryChunkRange> expected{{"/a.mp4", 0, 10'000, 3'000, 13'000, std::nullopt},
                                                {"/a.mp4", 10'000, 12'000, 13'000, 15'000, std::nullopt},
                                                {"/b.mp4", 12'000, 20'000, 500, 8'500, turned}};
  EXPECT_EQ(primaryChunkRanges(plan, 10'000), expected);
  EXPECT_TRUE(primaryChunkRanges(plan, 0).empty());
  EXPECT_TRUE(primaryChunkRanges({{"/empty.mp4", 4'000, 4'000, 0, 0, std::nullopt}}, 10'000).empty());
}

TEST(ValidatePrimaryVideoSources, RefusesPlansThatDoNotTileTheRange) {
  // Turns both outcomes into a string, so one table can hold accepted and refused plans. An
  // exception of another type is not caught here and fails the test.
  const auto messageFor = [](const std::vector<TrackVideoPrimarySource>& plan) {
    try {
      validatePrimaryVideoSources(plan, 0, 20'000);
    } catch (const TrackVideoExportFailure& failure) {
      EXPECT_EQ(failure.code(), "video-export-failed");
      return failure.message();
    }
    return std::string("fits");
  };
  // The first message is for an empty plan or one whose outer ends miss 0 and 20'000; the second
  // is for faults between those ends.
  const std::string mismatch = "Primary video source plan does not match the export range.";
  const std::string broken = "Primary video source plan contains a gap, overlap, or invalid range.";
  const TrackVideoPrimarySource first{"/a.mp4", 0, 12'000, 0, 12'000, std::nullopt};
  struct Case {
    std::vector<TrackVideoPrimarySource> plan;
    std::string message;
  };
  // Each refused row with pieces breaks one rule and keeps the others. In the gap row, for
  // instance, the source length is 7'999 to match 20'000 - 12'001, so only the missing millisecond
  // can be the cause.
  const std::vector<Case> cases{
      {{first, {"/b.mp4", 12'000, 20'000, 0, 8'000, std::nullopt}}, "fits"},
      {{}, mismatch},
      {{{"/a.mp4", 1, 12'000, 0, 11'999, std::nullopt}, {"/b.mp4", 12'000, 20'000, 0, 8'000, std::nullopt}}, mismatch},
      {{first, {"/b.mp4", 12'000, 19'999, 0, 7'999, std::nullopt}}, mismatch},
      {{first, {"/b.mp4", 12'001, 20'000, 0, 7'999, std::nullopt}}, broken},             // gap
      {{first, {"/b.mp4", 11'999, 20'000, 0, 8'001, std::nullopt}}, broken},             // overlap
      {{first, {"/b.mp4", 12'000, 20'000, 0, 8'001, std::nullopt}}, broken},             // source 1 ms longer
      {{first, {"/b.mp4", 12'000, 20'000, -1, 7'999, std::nullopt}}, broken},            // before the file
      {{first, {"/c.mp4", 12'000, 12'000, 0, 0, std::nullopt}, {"/b.mp4", 12'000, 20'000, 0, 8'000, std::nullopt}},
       broken},  // an empty piece
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(messageFor(cases[i].plan), cases[i].message) << i;
}

TEST(FinalizedChunks, CountFromChunkZeroUpToTheFirstGapAndIgnorePartialFiles) {
  QTemporaryDir dir;
  const std::filesystem::path output = std::filesystem::path(dir.path().toStdString()) / "export.mp4";
  EXPECT_FALSE(hasFinalizedChunk(output));  // no folder at all
  EXPECT_EQ(finalizedChunkCount(output), 0);

  const std::filesystem::path folder = chunksDirectory(output);
  EXPECT_EQ(folder, output.parent_path() / "chunks");
  std::filesystem::create_directories(folder);
  // None of these may count as finished: one is partial, one has no number, one has a letter
  // before its digit and one is no chunk at all.
  for (const char* name : {"chunk-003.partial.mp4", "chunk-.mp4", "chunk-x1.mp4", "preset"}) std::ofstream(folder / name) << "x";
  EXPECT_FALSE(hasFinalizedChunk(output));
  EXPECT_EQ(finalizedChunkCount(output), 0);

  // Chunk 2 exists but lies behind the gap at 1, so the count stays at 1. Writing chunk 1 closes
  // the gap and the count jumps to 3.
  for (const int index : {0, 2}) std::ofstream(folder / finalizedChunkFileName(index)) << "x";
  EXPECT_TRUE(hasFinalizedChunk(output));
  EXPECT_EQ(finalizedChunkCount(output), 1);
  std::ofstream(folder / finalizedChunkFileName(1)) << "x";
  EXPECT_EQ(finalizedChunkCount(output), 3);
  // Numbers are padded to three digits but not cut to them, so index 1000 keeps all four.
  EXPECT_EQ(finalizedChunkFileName(1000), "chunk-1000.mp4");
  EXPECT_EQ(partialChunkFileName(7), "chunk-007.partial.mp4");
}

TEST(ThrowIfSourceVideoMissing, ChecksTheSourceAndEveryPlanPiece) {
  QTemporaryDir dir;
  const std::string present = dir.filePath("present.mp4").toStdString();
  std::ofstream(present) << "x";
  TrackVideoExportRequest request;
  request.sourceVideoPath = present;
  EXPECT_NO_THROW(throwIfSourceVideoMissing(request));
  // The main source still exists here, so the failure can only come from the plan piece.
  request.primaryVideoSources.push_back({dir.filePath("gone.mp4").toStdString(), 0, 1, 0, 1, std::nullopt});
  try {
    throwIfSourceVideoMissing(request);
    FAIL() << "a missing plan piece passed";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), "video-export-source-missing");
    EXPECT_EQ(failure.message(), "Video export source video no longer exists.");
  }
}

}  // namespace
}  // namespace quorvane::exportkit
