/*
 * Runs chunked video exports from planning to the joined file, and then the direct render that
 * picks between chunks and one pass. The chunked renderer takes the function that renders one
 * pass, so tests can hand in one that records, fails or adds overlays, and use the real encoder
 * where the resulting video is probed or decoded. Finished chunks and the preset checkpoint lie in
 * a folder beside the output, and this is what a stopped job resumes from. Tests that leave such a
 * folder behind discard it or finish the job.
 */
#include "exportkit/render/track_video_chunked_export.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <fstream>
#include <mutex>

#include "core/platform/power/export_activity.h"
#include "exportkit/media/media_input.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/render/track_video_chunk_concatenation.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_export_presets.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/export_overlay_fixtures.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/open_entries.h"
#include "tests/support/scoped_umask.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;
using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using quorvane::testing::CapturedDiagnostics;
using quorvane::testing::ffprobeDecodedFrameCount;
using quorvane::testing::ffprobeJson;
using quorvane::testing::MediaClipsTest;

// The source end is derived, so a piece has the same length in the source as on the timeline,
// which plan validation demands. A piece at 25'000 to 45'000 with source start 0 ends at 20'000 in
// its source.
ChannelMap primarySource(const fs::path& path, std::int64_t timelineStart, std::int64_t timelineEnd,
                         std::int64_t sourceStart) {
  return {{"path", path.string()},
          {"timelineStartMs", timelineStart},
          {"timelineEndMs", timelineEnd},
          {"sourceStartMs", sourceStart},
          {"sourceEndMs", sourceStart + timelineEnd - timelineStart}};
}

class ChunkedExportTest : public MediaClipsTest {
 protected:
  // At 30 frames a second the length fixes the frame count that later checks rely on: 25 seconds
  // give 750 frames.
  static fs::path grey(const std::string& name, int seconds) {
    return clips().make(name, {"-f", "lavfi", "-i", QString("color=c=gray:s=160x90:r=30:d=%1").arg(seconds), "-c:v",
                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }
  // 35 s of 320x180 at 30 frames a second whose frames show their index in blocks of 8 px in rows 70…95
  // from the left edge (eleven blocks, white for 1, bit 0 on the left), grey elsewhere.
  static fs::path barcode() {
    // Eleven bits reach 2047, enough for the 1050 frames of this clip. Frame 5, for example, has
    // blocks 0 and 2 white and the other nine black.
    return clips().make("barcode35.mp4",
                        {"-f", "lavfi", "-i",
                         "color=c=black:s=320x180:r=30:d=35,format=gray,"
                         "geq=lum='if(lt(X\\,88)*between(Y\\,70\\,95)\\,"
                         "if(bitand(floor(N/pow(2\\,floor(X/8)))\\,1)\\,235\\,16)\\,128)'",
                         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30"});
  }
  // As long as the barcode clip, so the joined file can be checked against one duration.
  static fs::path mix() {
    return clips().make("mix35.m4a", {"-f", "lavfi", "-i", "sine=frequency=330:duration=35", "-c:a", "aac"});
  }
  static fs::path camera() {
    return clips().make("camera35.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=35", "-c:v", "libx264",
                                         "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }
  // Each output name gets a folder of its own. The chunks folder is named without regard to the
  // output file, so two exports in one folder would find each other's chunks.
  static ChannelMap argumentsOf(const fs::path& source, const std::string& outputName, std::int64_t clipStartMs = 0) {
    const fs::path output = clips().folder() / outputName / (outputName + ".mp4");
    fs::create_directories(output.parent_path());
    return {{"sourceVideoPath", source.string()},
            {"outputPath", output.string()},
            {"outputFileName", outputName + ".mp4"},
            {"clipStartMs", clipStartMs},
            {"operationId", "op"}};
  }
};

// ---- Planning ----

TEST_F(ChunkedExportTest, ThePlanTakesItsEndFromTheMainVideoPlanOrTheSourceAndRefusesBadRanges) {
  const fs::path source = grey("grey25.mp4", 25);
  struct Case {
    const char* name;
    std::int64_t clipStartMs;
    std::optional<std::int64_t> clipEndMs;
    bool primary;
    // Also guards the failing rows: a plan that came back with ranges instead of throwing would
    // not match the empty list.
    std::vector<std::int64_t> lengths;  // of the ranges; empty: the failure below
    std::string failure;
  };
  // The source lasts 25'000 ms. A clip from 3'000 to 90'000 is therefore cut to 22'000, giving
  // 10'000, 10'000 and 2'000. The main video plan runs to 45'000, past both the file's length and
  // the clip end of 20'000, and its pieces of 25'000 and 20'000 are cut separately into five
  // chunks.
  const Case cases[] = {
      {"the whole source", 0, std::nullopt, false, {10'000, 10'000, 5'000}, ""},
      {"a shorter clip end", 0, 20'000, false, {10'000, 10'000}, ""},
      {"a clip end past the source", 3'000, 90'000, false, {10'000, 10'000, 2'000}, ""},
      {"the main video plan's end wins over the clip end", 0, 20'000, true, {10'000, 10'000, 5'000, 10'000, 10'000}, ""},
      {"a start past the source", 70'000, std::nullopt, false, {}, "Video export source range is unavailable."},
      {"an empty range", 5'000, 5'000, false, {}, "Video export range is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelMap arguments = argumentsOf(source, "plan", c.clipStartMs);
    if (c.clipEndMs) arguments.set("clipEndMs", *c.clipEndMs);
    if (c.primary) {
      arguments.set("primaryVideoSources", ChannelList{ChannelValue(primarySource(source, 0, 25'000, 0)),
                                                       ChannelValue(primarySource(source, 25'000, 45'000, 0))});
    }
    try {
      const TrackVideoExportPlan plan = planChunkedExport(arguments, 10'000, 7.0);
      std::vector<std::int64_t> lengths;
      for (const PrimaryChunkRange& range : plan.ranges) {
        lengths.push_back(range.timelineEndMs - range.timelineStartMs);
        EXPECT_EQ(range.sourceEndMs - range.sourceStartMs, lengths.back());
        // Without a main video plan the timeline is the source's own, so a clip that starts at
        // 3'000 has its first range start at 3'000 in both.
        if (!c.primary) EXPECT_EQ(range.sourceStartMs, range.timelineStartMs);
      }
      EXPECT_EQ(lengths, c.lengths);
      EXPECT_EQ(plan.runStartedAt, 7.0);
      EXPECT_EQ(plan.resumeFraction, 0.0);
    } catch (const TrackVideoExportFailure& failure) {
      // A row that should have planned has an empty failure text, so an unexpected refusal fails
      // here too.
      EXPECT_EQ(failure.message(), c.failure);
    }
  }
}

TEST_F(ChunkedExportTest, TheResumeFractionCountsFinishedChunksFromTheFirstUpToAGap) {
  const fs::path source = grey("grey25.mp4", 25);
  ChannelMap arguments = argumentsOf(source, "resume");
  arguments.set("primaryVideoSources", ChannelList{ChannelValue(primarySource(source, 0, 25'000, 0)),
                                                   ChannelValue(primarySource(source, 25'000, 45'000, 0))});
  const fs::path chunks = chunksDirectory(*arguments.find("outputPath")->asString());
  fs::create_directories(chunks);
  std::ofstream(chunks / finalizedChunkFileName(0)) << "0";
  std::ofstream(chunks / finalizedChunkFileName(2)) << "2";
  // The plan has five chunks, three from the first piece and two from the second. With chunks 0
  // and 2 on disk only chunk 0 counts, giving 1/5 * 0.95 = 0.19; once chunk 1 fills the gap it is
  // 3/5 * 0.95 = 0.57. Finished chunks thus never take the fraction above 0.95.
  EXPECT_DOUBLE_EQ(planChunkedExport(arguments, 10'000, 0).resumeFraction, 1.0 / 5 * 0.95);
  std::ofstream(chunks / finalizedChunkFileName(1)) << "1";
  EXPECT_DOUBLE_EQ(planChunkedExport(arguments, 10'000, 0).resumeFraction, 3.0 / 5 * 0.95);
  // Removes the stubs, which a later export to this path would otherwise count as finished chunks.
  discardChunks(chunks);
}

// ---- One pass ----

struct RecordedPass {
  // Holds copies, because the renderer passes references and the tests look at the values after
  // the call has returned.
  TrackVideoExportRequest request;
  SinglePassOptions options;
};

// Nine seconds fit into one chunk of 10'000 ms, so there is nothing to join and no chunks folder
// is made. The caller still hears of one finished chunk out of one, and gets back the very map
// that the pass returned.
TEST_F(ChunkedExportTest, AShortExportWithoutAMixRendersInOnePassStraightIntoTheOutput) {
  const ChannelMap arguments = argumentsOf(grey("grey9.mp4", 9), "short");
  std::vector<RecordedPass> passes;
  FfmpegTrackVideoChunkedRenderer renderer([&](const TrackVideoExportRequest& request, const ChannelMap&,
                                               const SinglePassOptions& options) {
    passes.push_back({request, options});
    return ChannelMap{{"rendered", true}};
  });
  std::vector<std::pair<int, int>> finalized;
  TrackVideoChunkedRenderCallbacks callbacks;
  callbacks.onChunkFinalized = [&](int done, int count) { finalized.emplace_back(done, count); };
  EXPECT_EQ(renderer.renderChunked(arguments, 10'000, callbacks), (ChannelMap{{"rendered", true}}));
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].request.outputPath, *arguments.find("outputPath")->asString());
  // The arguments carry no clip end; the pass receives the one taken from the source's length.
  EXPECT_EQ(passes[0].request.clipEndMs, 9'000);
  EXPECT_TRUE(passes[0].options.includeAudio);
  EXPECT_TRUE(passes[0].options.optimizeForNetworkUse);
  EXPECT_EQ(finalized, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_FALSE(fs::exists(chunksDirectory(passes[0].request.outputPath)));
}

TEST_F(ChunkedExportTest, AFailedSinglePassIsRetriedOnceOnlyForAFailureWithAnUnderlyingError) {
  // Builds a failure that has a platform error attached, which is what makes a single pass worth a
  // second try. The code decides how much the retry gives up.
  const auto withUnderlying = [](std::int64_t code) {
    return TrackVideoExportFailure(TrackVideoExportFailure::kFailed, "The export failed.",
                                   std::make_shared<PlatformError>(PlatformError{PlatformError::kMediaDomain, code, "x", nullptr}));
  };
  struct Case {
    const char* name;
    TrackVideoExportFailure first;
    int passes;
    std::string warningEnd;  // empty: no retry
    bool frameTimingOnRetry;
  };
  // A retry always drops fast start, and drops the background's frame timing as well if the
  // timestamps were refused. A failure without a platform error is final, and so is a full disk
  // even though it has one, because another pass would need the same space.
  const Case cases[] = {
      {"a failure with an underlying error", withUnderlying(-5), 2, "; retrying once without fast start.", true},
      {"refused timestamps", withUnderlying(kMediaTimestampsRefused), 2,
       "; retrying once without fast start or frame timing.", false},
      {"no underlying error", TrackVideoExportFailure::exportSessionFailed(), 1, "", true},
      {"a full disk",
       TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kStorageFull, PlatformError::posix(28)), 1, "",
       true},
  };
  const ChannelMap arguments = argumentsOf(grey("grey9.mp4", 9), "retry");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordedPass> passes;
    FfmpegTrackVideoChunkedRenderer renderer(
        [&](const TrackVideoExportRequest& request, const ChannelMap&, const SinglePassOptions& options) {
          passes.push_back({request, options});
          // Only the first pass fails, so the number of recorded passes tells whether a retry took
          // place.
          if (passes.size() == 1) throw c.first;
          return ChannelMap{{"rendered", true}};
        });
    CapturedDiagnostics log;
    try {
      renderer.renderChunked(arguments, 10'000, {});
      // Reached only when the render returned, which takes a second pass.
      EXPECT_EQ(c.passes, 2);
    } catch (const TrackVideoExportFailure& failure) {
      // Without a retry the first failure has to come out with its own code.
      EXPECT_EQ(failure.code(), c.first.code());
    }
    ASSERT_EQ(static_cast<int>(passes.size()), c.passes);
    const std::string prefix = "[Quorvane VideoExport] Single-pass export failed (";
    EXPECT_EQ(log.countStartingWith(prefix), c.warningEnd.empty() ? 0 : 1);
    if (c.passes == 2) {
      const auto lines = log.lines();
      // The middle of the warning holds the error's text, so only its fixed start and its ending
      // are compared.
      const auto warning = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
      ASSERT_NE(warning, lines.end());
      EXPECT_TRUE(warning->ends_with(c.warningEnd)) << *warning;
      EXPECT_FALSE(passes[1].options.optimizeForNetworkUse);
      EXPECT_EQ(passes[1].options.frameTimingFromBackground, c.frameTimingOnRetry);
      EXPECT_TRUE(log.contains("[Quorvane VideoExport] Single-pass retry succeeded."));
    }
  }
}

TEST_F(ChunkedExportTest, ACancelWinsOverAPauseWhateverTheRenderThrew) {
  ChannelMap arguments = argumentsOf(grey("grey25.mp4", 25), "interrupted");
  // The pass throws a plain error, neither a cancel nor a pause, yet the caller must see a cancel.
  // The return type is written out because a lambda that only throws would be deduced to return
  // void.
  FfmpegTrackVideoChunkedRenderer renderer([&](const TrackVideoExportRequest&, const ChannelMap&,
                                               const SinglePassOptions&) -> ChannelMap { throw std::runtime_error("x"); });
  TrackVideoChunkedRenderCallbacks callbacks;
  callbacks.isCancelled = [] { return true; };
  callbacks.isPauseRequested = [] { return true; };
  // Both routes have to agree: 9'000 ms goes through one pass and 25'000 ms through the chunk
  // loop.
  for (const std::int64_t clipEnd : {9'000, 25'000}) {  // one pass, chunks
    arguments.set("clipEndMs", clipEnd);
    try {
      renderer.renderChunked(arguments, 10'000, callbacks);
      ADD_FAILURE() << "rendered";
    } catch (const TrackVideoExportFailure& failure) {
      EXPECT_EQ(failure.code(), TrackVideoExportFailure::kCancelled) << clipEnd;
    }
  }
  discardChunks(chunksDirectory(*arguments.find("outputPath")->asString()));
}

// ---- Chunks, resume and join ----

struct Barcode {
  std::vector<int> values;  // per decoded frame
};

// Reads the frame number back from each decoded picture. This needs a picture of the clip's
// original size with nothing drawn over the blocks.
Barcode decodeBarcodes(const fs::path& file) {
  FormatInput format = openMediaInput(file);
  const int stream = nthStreamOfType(*format, AVMEDIA_TYPE_VIDEO, 0);
  CodecContext decoder = openStreamDecoder(*format->streams[stream]);
  Barcode out;
  decodeStreamFrames(*format, stream, *decoder, [&](AVFrame& frame) {
    int value = 0;
    for (int bit = 0; bit < 11; ++bit) {
      // Row 82 lies well inside the band of rows 70 to 95, and the offset of 4 hits the middle of
      // each block of 8 px, so blurring by the encoder at the block edges does not flip a bit. The
      // luma plane holds about 16 for black and 235 for white, with 128 between them.
      if (frame.data[0][82 * frame.linesize[0] + bit * 8 + 4] > 128) value |= 1 << bit;
    }
    out.values.push_back(value);
    return true;
  });
  return out;
}

TEST_F(ChunkedExportTest, AJobStoppedAfterTwoChunksResumesWithItsPresetAndJoinsFourChunksWithTheMix) {
  const fs::path source = barcode();
  ChannelMap arguments = argumentsOf(source, "lap");
  // The pieces of 20 and 15 seconds give four chunks, starting at 0, 10, 20 and 30 seconds. Since
  // the second piece continues the first one's source time, output frame i must show number i
  // throughout.
  arguments.set("primaryVideoSources", ChannelList{ChannelValue(primarySource(source, 0, 20'000, 0)),
                                                   ChannelValue(primarySource(source, 20'000, 35'000, 20'000))});
  // The transition starts where the second piece does and takes its outgoing picture from the same
  // file and the same source time. Both sides show identical frames, so the barcode stays readable
  // during that second.
  arguments.set("joinTransitions", ChannelList{ChannelValue(ChannelMap{{"outputStartMs", std::int64_t{20'000}},
                                                                        {"durationMs", std::int64_t{1'000}},
                                                                        {"fromPath", source.string()},
                                                                        {"fromSourceStartMs", std::int64_t{20'000}}})});
  arguments.set("audioMixPath", mix().string());
  const fs::path output = *arguments.find("outputPath")->asString();
  const fs::path chunks = chunksDirectory(output);

  // Each pass draws the overlay and a camera tile; the third chunk reports itself halfway first.
  auto tile = quorvane::testing::exportWidget(TrackVideoOverlayWidgetType::camera, {{0.7, 0.35, 0.25, 0.25}}, 2);
  tile.cameraConfig.sourceId = "cam";
  std::vector<TrackVideoOverlayFrame> frames;
  // One overlay frame every 100 ms, 350 in all, covers the whole 35 seconds.
  for (int i = 0; i < 350; ++i) frames.push_back(quorvane::testing::exportFrame(i * 100, i));
  const TrackVideoOverlayFrames overlayFrames = quorvane::testing::exportFrames(std::move(frames));
  // Wraps the real pass and adds a layout, a camera source and overlay frames. The request and
  // options arrive as constants, so the additions go into copies.
  const auto withOverlay = [&](const TrackVideoExportRequest& request, const ChannelMap& operation,
                               const SinglePassOptions& options) {
    TrackVideoExportRequest r = request;
    r.layout = quorvane::testing::defaultExportLayout();
    r.layout->widgets.push_back(tile);
    r.videoSources = {TrackVideoExportSource{"cam", camera().string()}};
    r.frames = r.framesByVideoMs = overlayFrames;
    SinglePassOptions o = options;
    o.gpuRenderer = nullptr;
    // The overlay start of 20'000 identifies the third chunk. This report is sent before its
    // rendering begins, so the second run is sure to contain a known halfway value.
    if (r.overlayStartMs == 20'000 && o.progress) o.progress({{"operationId", "op"}, {"fraction", 0.5}});
    return renderSinglePass(r, operation, o);
  };
  FfmpegTrackVideoChunkedRenderer renderer(withOverlay);

  // First run: stopped once two chunks are finished.
  auto firstFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  TrackVideoChunkedRenderCallbacks first;
  first.cancellationFlag = firstFlag;
  first.onChunkFinalized = [&](int done, int) {
    // Cancelling inside the callback stops the job between chunks: the second one is already
    // finished and the third has not begun.
    if (done == 2) firstFlag->cancel();
  };
  try {
    renderer.renderChunked(arguments, kExportChunkDurationMs, first);
    ADD_FAILURE() << "finished";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), TrackVideoExportFailure::kCancelled);
  }
  // A cancelled job keeps its finished chunks, because the next run builds on them.
  EXPECT_TRUE(fs::exists(chunks / "chunk-000.mp4"));
  EXPECT_TRUE(fs::exists(chunks / "chunk-001.mp4"));
  EXPECT_FALSE(fs::exists(chunks / "chunk-002.mp4"));
  // The preset is stored as plain text beside the chunks, so a resumed job can encode the rest in
  // the same way as those already made.
  std::ifstream presetFile(chunks / "preset");
  const std::string preset((std::istreambuf_iterator<char>(presetFile)), {});
  EXPECT_EQ(preset, export_presets::kHighestQuality);

  // Second run: the two finished chunks count at once, the rest render and everything is joined.
  std::mutex lock;
  std::vector<std::pair<int, int>> finalized;
  std::vector<ChannelMap> payloads;
  TrackVideoChunkedRenderCallbacks second;
  // The first flag stays cancelled and would stop this run at once, so the run gets a new one.
  second.cancellationFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  second.onChunkFinalized = [&](int done, int count) { finalized.emplace_back(done, count); };
  second.progress = [&](ChannelMap payload) {
    // Reports may come from a rendering thread, so the list is guarded.
    std::lock_guard guard(lock);
    payloads.push_back(std::move(payload));
  };
  CapturedDiagnostics log;
  const ChannelMap result = renderer.renderChunked(arguments, kExportChunkDurationMs, second);

  // The two chunks found on disk are reported like rendered ones, so a caller counting finished
  // chunks sees the full series after a resume.
  EXPECT_EQ(finalized, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_TRUE(log.contains("[Quorvane VideoExport] codec: resumed=libx264/veryfast/crf18 (from chunk checkpoint)"));
  // Found chunks first: chunk 1 of 4 finished shows 0.475 and the chunk after it.
  ASSERT_GE(payloads.size(), 3u);
  // The second report follows the second found chunk: 2/4 * 0.95 = 0.475. The chunk index counts
  // from one and names the chunk to come, hence 3.
  EXPECT_DOUBLE_EQ(*payloads[1].find("fraction")->getIf<double>(), 0.475);
  EXPECT_EQ(*payloads[1].find("chunkIndex"), ChannelValue(std::int64_t{3}));
  // Half of the third chunk makes (2 + 0.5) / 4 * 0.95 = 0.59375. The report is searched for and
  // not taken by position, because the real pass may send its own reports around it.
  const auto halfway = std::find_if(payloads.begin(), payloads.end(), [](const ChannelMap& p) {
    const double* fraction = p.find("fraction")->getIf<double>();
    return fraction != nullptr && std::abs(*fraction - 0.59375) < 1e-9;
  });
  ASSERT_NE(halfway, payloads.end());
  EXPECT_EQ(*halfway->find("chunkIndex"), ChannelValue(std::int64_t{3}));
  EXPECT_EQ(*halfway->find("phase"), ChannelValue("rendering"));
  // Only the join brings the fraction to 1.0; rendering alone ends at 0.95.
  EXPECT_EQ(*payloads.back().find("phase"), ChannelValue("concatenating"));
  EXPECT_EQ(*payloads.back().find("fraction"), ChannelValue(1.0));
  EXPECT_EQ(result, TrackVideoExportRequest::parse(arguments).response(
                        static_cast<std::int64_t>(fs::file_size(output)), false));
  // Success removes both the chunks and the temporary file of the join, leaving nothing for a
  // later run to resume from.
  EXPECT_FALSE(fs::exists(chunks));
  EXPECT_FALSE(fs::exists(concatenationTemporaryPath(output)));

  const QJsonObject probe = ffprobeJson(output);
  // The joined length may differ from 35 seconds by one frame at most. The two streams are the
  // video and the audio mix.
  EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 35.0, 1.0 / 30);
  EXPECT_EQ(probe["streams"].toArray().size(), 2);
  const Barcode shown = decodeBarcodes(output);
  // 35 seconds at 30 frames a second. A frame lost or doubled at a joint would change this count
  // or shift the numbers after it.
  ASSERT_EQ(shown.values.size(), 1050u);
  int wrong = 0;
  // Mismatches are added up, so a shift gives one failure with a total instead of up to a
  // thousand.
  for (int i = 0; i < 1050; ++i) wrong += shown.values[static_cast<std::size_t>(i)] != i;
  EXPECT_EQ(wrong, 0);
}

TEST_F(ChunkedExportTest, AFailedChunkIsRetriedOnceAndTheFirstRetryTurnsFastStartOffForTheRest) {
  const ChannelMap arguments = argumentsOf(grey("grey25.mp4", 25), "retried-chunks");
  std::mutex lock;
  std::vector<RecordedPass> passes;
  FfmpegTrackVideoChunkedRenderer renderer(
      [&](const TrackVideoExportRequest& request, const ChannelMap& operation, const SinglePassOptions& options) {
        bool fail = false;
        {
          // The lock covers only the record and the count, and is released before the slow render
          // or the throw.
          std::lock_guard guard(lock);
          passes.push_back({request, options});
          // The current pass is already in the list, so a count of 1 means the chunk's first
          // attempt. A chunk is recognised by its clip start.
          const auto attempts = std::count_if(passes.begin(), passes.end(), [&](const RecordedPass& pass) {
            return pass.request.clipStartMs == request.clipStartMs;
          });
          fail = request.clipStartMs < 20'000 && attempts == 1;  // chunks 0 and 1 fail once
        }
        if (fail) {
          // The attached platform error makes the failure one that may be retried.
          throw TrackVideoExportFailure(TrackVideoExportFailure::kFailed, "The export failed.",
                                        std::make_shared<PlatformError>(PlatformError::posix(5)));
        }
        return renderSinglePass(request, operation, options);
      });
  CapturedDiagnostics log;
  const ChannelMap result = renderer.renderChunked(arguments, kExportChunkDurationMs, {});
  // Chunks 0 and 1 take two passes each and chunk 2 takes one.
  ASSERT_EQ(passes.size(), 5u);
  const std::vector<bool> fastStart = {passes[0].options.optimizeForNetworkUse, passes[1].options.optimizeForNetworkUse,
                                       passes[2].options.optimizeForNetworkUse, passes[3].options.optimizeForNetworkUse,
                                       passes[4].options.optimizeForNetworkUse};
  // Only the very first pass uses fast start. Chunk 1 begins without it and is still retried after
  // its own failure. Comparing by position works because the chunks render one after another here.
  EXPECT_EQ(fastStart, (std::vector<bool>{true, false, false, false, false}));
  for (const RecordedPass& pass : passes) {
    // What holds for all chunks alike, retries included: no audio, one preset and one frame
    // duration, so that the pieces fit together when joined.
    EXPECT_FALSE(pass.options.includeAudio);
    EXPECT_EQ(pass.options.presetOverride, std::optional<std::string>(export_presets::kHighestQuality));
    // Every chunk is spaced at the job's one rate, its source's 30 frames a second.
    EXPECT_EQ(pass.options.frameDuration, std::optional<MediaTime>(videoFrameDuration(30.0f)));
    // Both passes of chunk 0 log diagnostics and the later chunks stay quiet, so a job does not
    // repeat them for each chunk.
    EXPECT_EQ(pass.options.logDiagnostics, pass.request.clipStartMs == 0);
    EXPECT_TRUE(pass.request.outputPath.ends_with(".partial.mp4"));
  }
  const std::string prefix = "[Quorvane VideoExport] Chunk ";
  int firstWarnings = 0, laterWarnings = 0;
  for (const std::string& line : log.lines()) {
    // The message about a successful retry starts with the same prefix, so the warnings are told
    // apart by the failure text. Their two endings differ, so no line is counted twice.
    if (line.rfind(prefix, 0) != 0 || line.find(" failed (") == std::string::npos) continue;
    if (line.ends_with("; retrying once without fast start, and rendering the rest of the job without it.")) ++firstWarnings;
    if (line.ends_with("; retrying once without fast start.")) ++laterWarnings;
  }
  EXPECT_EQ(firstWarnings, 1);
  EXPECT_EQ(laterWarnings, 1);
  // Messages count chunks from one, so this is the chunk with index 1.
  EXPECT_TRUE(log.contains("[Quorvane VideoExport] Chunk 2/3 retry without fast start succeeded."));
  EXPECT_EQ(ffprobeDecodedFrameCount(*arguments.find("outputPath")->asString()), 750);
  // The entry is left out of the result when chunks render one at a time.
  EXPECT_EQ(result.find("concurrentChunks"), nullptr);
}

TEST_F(ChunkedExportTest, AFullDiskStopsTheJobAtOnceAndKeepsTheFinishedChunks) {
  const ChannelMap arguments = argumentsOf(grey("grey25.mp4", 25), "full-disk");
  int passes = 0;
  FfmpegTrackVideoChunkedRenderer renderer(
      [&](const TrackVideoExportRequest& request, const ChannelMap& operation, const SinglePassOptions& options) {
        ++passes;
        // The second chunk hits the full disk. The total of two passes shows that it was not
        // retried and that the third chunk never started.
        if (request.clipStartMs == 10'000) {
          throw TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kStorageFull, PlatformError::posix(28));
        }
        return renderSinglePass(request, operation, options);
      });
  try {
    renderer.renderChunked(arguments, kExportChunkDurationMs, {});
    ADD_FAILURE() << "rendered";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), TrackVideoExportFailure::kStorageFull);
  }
  EXPECT_EQ(passes, 2);
  const fs::path chunks = chunksDirectory(*arguments.find("outputPath")->asString());
  // The finished chunk stays for a resume once there is space again, and the failed one must not
  // appear under a finished name.
  EXPECT_TRUE(fs::exists(chunks / "chunk-000.mp4"));
  EXPECT_FALSE(fs::exists(chunks / "chunk-001.mp4"));
  discardChunks(chunks);
}

// The video rendered into the data folder, the chunks folder beside it and what it holds (the chunks, the preset
// checkpoint) are the owner's alone, under the usual umask that would leave them readable to every user.
TEST_F(ChunkedExportTest, TheVideoItsChunksAndTheirCheckpointAreTheOwnersAlone) {
  // Set before anything is created, because the umask decides the permissions of a file at the
  // moment it is made.
  const quorvane::testing::ScopedUmask loose;
  const ChannelMap arguments = argumentsOf(grey("grey25.mp4", 25), "private");
  const fs::path output = *arguments.find("outputPath")->asString();
  // The job's folder, as the application makes it.
  fs::permissions(output.parent_path(), fs::perms(0700));
  FfmpegTrackVideoChunkedRenderer renderer;

  TrackVideoChunkedRenderCallbacks first;
  first.cancellationFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  // The run stops after one chunk because a completed job deletes its chunks folder, and the chunk
  // and checkpoint have to be there to be looked at. The lambda holds its own shared pointer to
  // the flag.
  first.onChunkFinalized = [flag = first.cancellationFlag](int done, int) {
    if (done == 1) flag->cancel();
  };
  EXPECT_THROW(renderer.renderChunked(arguments, kExportChunkDurationMs, first), TrackVideoExportFailure);
  ASSERT_TRUE(fs::exists(chunksDirectory(output) / "chunk-000.mp4"));
  ASSERT_TRUE(fs::exists(chunksDirectory(output) / "preset"));
  // Comparing with an empty list, instead of asking whether it is empty, makes a failure print the
  // offending entries.
  EXPECT_EQ(quorvane::testing::entriesOpenToOthers(output.parent_path()), std::vector<std::string>{});

  // Resumes the stopped job and finishes it, so the joined video is checked as well as the chunks.
  renderer.renderChunked(arguments, kExportChunkDurationMs, {});
  ASSERT_TRUE(fs::exists(output));
  EXPECT_EQ(quorvane::testing::entriesOpenToOthers(output.parent_path()), std::vector<std::string>{});
}

TEST_F(ChunkedExportTest, WithTwoEncodersChunksRenderTwoAtATimeAndTheResultSaysSo) {
  ::setenv("QUORVANE_EXPORT_ENCODERS", "2", 1);
  const ChannelMap arguments = argumentsOf(grey("grey25.mp4", 25), "concurrent");
  FfmpegTrackVideoChunkedRenderer renderer;
  // With two chunks rendering at once, reports can arrive from two threads.
  std::mutex lock;
  std::vector<ChannelMap> payloads;
  TrackVideoChunkedRenderCallbacks callbacks;
  callbacks.progress = [&](ChannelMap payload) {
    std::lock_guard guard(lock);
    payloads.push_back(std::move(payload));
  };
  const ChannelMap result = renderer.renderChunked(arguments, kExportChunkDurationMs, callbacks);
  ::unsetenv("QUORVANE_EXPORT_ENCODERS");
  EXPECT_EQ(*result.find("concurrentChunks"), ChannelValue(std::int64_t{2}));
  // Chunks may finish in either order here, yet the joined file must still hold all 25 * 30 = 750
  // frames.
  EXPECT_EQ(ffprobeDecodedFrameCount(*arguments.find("outputPath")->asString()), 750);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(*payloads.back().find("concurrentChunks"), ChannelValue(std::int64_t{2}));
  EXPECT_EQ(*payloads.back().find("fraction"), ChannelValue(1.0));
}

// ---- The direct render ----

class RecordingChunkedRenderer final : public TrackVideoChunkedRenderer {
 public:
  ChannelMap renderChunked(const ChannelMap&, std::int64_t chunkDurationMs,
                           const TrackVideoChunkedRenderCallbacks& callbacks) override {
    // A callback converts to true when it holds a function, so this records whether the caller
    // passed one for pausing, without calling it.
    calls.push_back({chunkDurationMs, static_cast<bool>(callbacks.isPauseRequested)});
    return {{"chunked", true}};
  }
  ChannelMap saveToPhotos(const ChannelMap&) override { return {}; }
  std::vector<std::pair<std::int64_t, bool>> calls;
};

class CountedActivity final : public ExportActivityToken {
 public:
  // The count rises in the destructor, so it shows when the token is given up whether the render
  // returned or threw. The counter is held by reference and must outlive the token.
  explicit CountedActivity(int& ended) : ended_(ended) {}
  ~CountedActivity() override { ++ended_; }

 private:
  int& ended_;
};

TEST(DirectRenderTest, AMainVideoPlanRendersChunkedAnyOtherRequestInOnePassUnderTheActivity) {
  int begun = 0, ended = 0;
  // The starter stays installed beyond this call and refers to local counters, so it has to be
  // replaced before the test ends.
  setExportActivityStarter([&]() -> ExportActivity {
    ++begun;
    return std::make_unique<CountedActivity>(ended);
  });
  auto chunked = std::make_shared<RecordingChunkedRenderer>();
  int passes = 0;
  DirectTrackVideoExportRenderer renderer(chunked, [&](const TrackVideoExportRequest&, const ChannelMap&,
                                                       const SinglePassOptions& options) {
    ++passes;
    // A direct pass starts with all three options on, as no earlier failure has given a reason to
    // drop one.
    EXPECT_TRUE(options.includeAudio && options.optimizeForNetworkUse && options.frameTimingFromBackground);
    return ChannelMap{{"single", true}};
  });
  const ChannelMap base{{"sourceVideoPath", "/videos/a.mp4"}, {"outputPath", "/exports/a.mp4"},
                        {"outputFileName", "a.mp4"}, {"clipStartMs", std::int64_t{0}}};
  struct Case {
    const char* name;
    std::optional<ChannelValue> primary;
    ChannelMap result;
  };
  // A main video plan with a single piece is enough for the chunked route, while an empty list is
  // treated like no plan.
  const Case cases[] = {
      {"one main video source", ChannelValue(ChannelList{ChannelValue(ChannelMap{{"path", "/videos/a.mp4"}})}),
       {{"chunked", true}}},
      {"an empty plan", ChannelValue(ChannelList{}), {{"single", true}}},
      {"no plan", std::nullopt, {{"single", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelMap arguments = base;
    if (c.primary) arguments.set("primaryVideoSources", *c.primary);
    EXPECT_EQ(renderer.renderNow(arguments, {}), c.result);
  }
  // The one chunked call gets chunks of 10'000 ms and no pause callback. The other two requests
  // went through one pass, and all three began and ended an activity.
  EXPECT_EQ(chunked->calls, (std::vector<std::pair<std::int64_t, bool>>{{10'000, false}}));
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(begun, 3);
  EXPECT_EQ(ended, 3);

  ChannelMap noOutput = base;
  noOutput.erase("outputPath");
  try {
    // The missing path is refused only after the activity has begun, so this shows that a failing
    // render ends its activity too: both counts go from 3 to 4.
    quorvane::testing::await(renderer.render(noOutput, {}));
    ADD_FAILURE() << "rendered";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.message(), "outputPath is required.");
  }
  EXPECT_EQ(begun, 4);
  EXPECT_EQ(ended, 4);
  // Drops the starter, whose references would dangle once the counters are gone.
  setExportActivityStarter({});
}

// A caller may hold no token, so ending one must accept null.
TEST(ExportActivityTest, EndingNoActivityDoesNothing) { endExportActivity(nullptr); }

}  // namespace
}  // namespace quorvane::exportkit
