/*
 * Joins small generated chunk files with concatenate() and checks the packet times, stream lengths
 * and diagnostics that come out, then the ways a join is refused or fails. The fixture makes grey
 * video chunks and a 24 s tone, and joinOf() ties them into a request that each test adjusts
 * before running it. Results are read back from the written file and from the captured log lines,
 * so the log wording is part of what is tested. The last test needs no media: it only asks which
 * audio a request would use.
 */
#include "exportkit/render/track_video_chunk_concatenation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <algorithm>
#include <fstream>

#include "exportkit/media/media_input.h"
#include "exportkit/models/track_video_export_failure.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::CapturedDiagnostics;
using quorvane::testing::ffprobeJson;
using quorvane::testing::MediaClipsTest;

class ChunkConcatenationTest : public MediaClipsTest {
 protected:
  // `frames` frames of grey as a chunk file, at 299 frames in 9967 ms on a millisecond timescale (so 300 frames
  // last 10000 ms and 120 frames 4000 ms).
  static fs::path chunk(const std::string& name, int frames, const QString& encoder = "libx264",
                        const QString& size = "160x90") {
    // The colour source ends after 20 s, about 600 frames at this rate, so a larger frame count
    // would give a shorter chunk than asked for. The 1000 timescale keeps frame times on whole
    // milliseconds, which lets the tests compare within 1 ms.
    return clips().make(name, {"-f", "lavfi", "-i", "color=c=gray:s=" + size + ":r=299000/9967:d=20", "-frames:v",
                               QString::number(frames), "-c:v", encoder, "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                               "-video_track_timescale", "1000", "-x265-params", "log-level=error"});
  }
  // 24 s of a 440 Hz tone.
  static fs::path tone() {
    return clips().make("tone24.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=24", "-c:a", "aac"});
  }
  // The nominal spans stay empty here; a test that needs them sets one per chunk. All outputs
  // share one folder, so each test passes a file name of its own, or a check that no output exists
  // could meet another test's file.
  static ChunkConcatenation joinOf(std::vector<fs::path> chunks, const std::string& output) {
    ChunkConcatenation join;
    join.videoChunks = std::move(chunks);
    join.audioSource = tone();
    join.clipStartMs = 0;
    join.clipEndMs = 24'000;
    join.output = clips().folder() / "joined" / output;
    fs::create_directories(join.output.parent_path());
    return join;
  }
};

// The presentation times of the file's video packets in milliseconds, in order.
std::vector<double> videoTimesMs(const fs::path& file) {
  FormatInput format = openMediaInput(file);
  const int stream = nthStreamOfType(*format, AVMEDIA_TYPE_VIDEO, 0);
  const AVRational base = format->streams[stream]->time_base;
  std::vector<double> times;
  Packet packet = allocPacket();
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    // Packets of other streams, such as the joined audio, are skipped. Times are scaled by the
    // stream's own time base, so the result does not depend on the timescale the join wrote.
    if (packet->stream_index == stream) times.push_back(packet->pts * av_q2d(base) * 1000);
    // The same packet is reused for each read, so its data must be released before the next one.
    av_packet_unref(packet.get());
  }
  // Packets arrive in decoding order, which can differ from presentation order when frames are
  // reordered.
  std::sort(times.begin(), times.end());
  return times;
}

// Gives the first match, or an empty string when there is none; a search inside that empty result
// also fails, so a missing line cannot pass.
std::string lineStartingWith(CapturedDiagnostics& log, const std::string& prefix) {
  for (const std::string& line : log.lines()) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return {};
}

TEST_F(ChunkConcatenationTest, ChunksAreLaidEndToEndAtTheirMeasuredLengthWithTheSourcesAudio) {
  ChunkConcatenation join =
      joinOf({chunk("c10000.mp4", 300), chunk("c9967.mp4", 299), chunk("c4000.mp4", 120)}, "lap.mp4");
  // The second chunk has 299 frames and lasts 9967 ms, 33 ms less than the span given for it.
  join.chunkNominalSpansMs = {10'000, 10'000, 4'000};
  CapturedDiagnostics log;
  concatenate(join);

  const std::vector<double> times = videoTimesMs(join.output);
  ASSERT_EQ(times.size(), 719u);  // every packet kept
  EXPECT_NEAR(times[0], 0, 1);
  EXPECT_NEAR(times[300], 10'000, 1);
  // The last frame of the second chunk: 10000 + 298 frames of about 33.3 ms is 19933, and the
  // third chunk's first frame, index 599, follows at 10000 + 9967 = 19967, not at the nominal
  // 20000.
  EXPECT_NEAR(times[599], 19'967, 1);
  EXPECT_NEAR(times[718], 19'967 + 3'967, 1);
  EXPECT_NE(lineStartingWith(log, "[VideoExport] concat chunk 2/3 nominal=10000.0ms measured=9967.0ms delta=-33.00ms"),
            "");
  // The third chunk matches its own span, yet the 33 ms lost in the second stays in the running
  // sum.
  EXPECT_NE(lineStartingWith(log, "[VideoExport] concat chunk 3/3 nominal=4000.0ms measured=4000.0ms delta=0.00ms "
                                  "cumulative=-33.00ms"),
            "");
  EXPECT_EQ(log.countStartingWith("[Quorvane VideoExport] Concatenation failed"), 0);
  EXPECT_NE(lineStartingWith(log, "[VideoExport] concat A/V summary: chunks=3 sourceFps=0.000 videoTotal=23967.0ms "
                                  "audioSpan=24000.0ms residual=33.00ms maxUndershoot=33.00ms"),
            "");

  const QJsonArray streams = ffprobeJson(join.output)["streams"].toArray();
  ASSERT_EQ(streams.size(), 2);
  EXPECT_EQ(streams[1].toObject()["codec_name"].toString(), "aac");
  // The audio keeps the full 24 s although the video ends at 23.967 s; the difference is the
  // residual logged above.
  EXPECT_NEAR(streams[1].toObject()["duration"].toString().toDouble(), 24.0, 0.05);
  EXPECT_FALSE(fs::exists(concatenationTemporaryPath(join.output)));
}

TEST_F(ChunkConcatenationTest, AnOverLongChunkIsCutToItsSpanWithoutLosingAPacket) {
  // 29.97 frames a second make a 10 s chunk 10 ms too long: its last frame is shortened, not dropped.
  ChunkConcatenation join = joinOf({chunk("c10000.mp4", 300), chunk("c4000.mp4", 120)}, "cut.mp4");
  join.chunkNominalSpansMs = {9'990, 4'000};
  CapturedDiagnostics log;
  concatenate(join);
  const std::vector<double> times = videoTimesMs(join.output);
  ASSERT_EQ(times.size(), 420u);
  EXPECT_NEAR(times[299], 9'967, 1);
  // The second chunk starts at the 9990 span, so the frame at 9967 lasts 23 ms instead of 33. The
  // total is 9990 + 4000 = 13990 ms.
  EXPECT_NEAR(times[300], 9'990, 1);
  const QJsonObject video = ffprobeJson(join.output)["streams"].toArray()[0].toObject();
  EXPECT_NEAR(video["duration"].toString().toDouble(), 13.990, 0.002);
  // A chunk longer than its span does not count as an undershoot.
  EXPECT_NE(lineStartingWith(log, "[VideoExport] concat A/V summary: chunks=2").find("maxUndershoot=0.00ms"),
            std::string::npos);
}

TEST_F(ChunkConcatenationTest, ChunkSetsThatCannotBeJoinedAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::vector<fs::path> chunks;
    std::vector<std::int64_t> spans;
    std::string message;
  };
  // In the first two cases the odd chunk is not the first, and the message must name that file. A
  // different frame size is reported with the same codec mismatch wording.
  const Case cases[] = {
      {"an HEVC chunk among H.264",
       {chunk("c4000.mp4", 120), chunk("hevc.mp4", 120, "libx265"), chunk("c4000.mp4", 120)},
       {},
       "Video chunk codec mismatch in hevc.mp4: refusing to join a mixed-codec chunk set."},
      {"a chunk of another frame size",
       {chunk("c4000.mp4", 120), chunk("wide.mp4", 120, "libx264", "320x90")},
       {},
       "Video chunk codec mismatch in wide.mp4: refusing to join a mixed-codec chunk set."},
      {"three spans for four chunks",
       {chunk("c4000.mp4", 120), chunk("c4000.mp4", 120), chunk("c4000.mp4", 120), chunk("c4000.mp4", 120)},
       {4'000, 4'000, 4'000},
       "chunkNominalSpansMs (3) must be empty or match video chunk count (4)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkConcatenation join = joinOf(c.chunks, "refused.mp4");
    join.chunkNominalSpansMs = c.spans;
    try {
      concatenate(join);
      // Reached only if the join returned normally; it records the failure without throwing, so
      // the file checks below still run.
      ADD_FAILURE() << "joined";
    } catch (const TrackVideoExportFailure& failure) {
      EXPECT_EQ(failure.code(), TrackVideoExportFailure::kFailed);
      EXPECT_EQ(failure.message(), c.message);
    }
    EXPECT_FALSE(fs::exists(join.output));
    // A refused set keeps its chunks, unlike a chunk that cannot be read, which the join deletes.
    for (const fs::path& file : c.chunks) EXPECT_TRUE(fs::exists(file));
  }
}

TEST_F(ChunkConcatenationTest, AChunkTheJoinCannotReadIsDeletedSoTheNextRunRendersItAgain) {
  const fs::path broken = clips().folder() / "broken-chunk.mp4";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // join opens the file.
  std::ofstream(broken) << "not a movie at all";
  ChunkConcatenation join = joinOf({chunk("c4000.mp4", 120), broken}, "broken.mp4");
  EXPECT_ANY_THROW(concatenate(join));
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_TRUE(fs::exists(join.videoChunks[0]));
  EXPECT_FALSE(fs::exists(join.output));
}

TEST_F(ChunkConcatenationTest, AFullDiskFailsAtOnceWithoutARetry) {
  ChunkConcatenation join = joinOf({chunk("c4000.mp4", 120)}, "full.mp4");
  // Simulates the full disk by failing writes past 2000 bytes.
  join.faults.failWritesAfterBytes = 2'000;
  CapturedDiagnostics log;
  try {
    concatenate(join);
    ADD_FAILURE() << "joined";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), TrackVideoExportFailure::kStorageFull);
  }
  // No logged failed attempt is the sign that the join gave up at once.
  EXPECT_EQ(log.countStartingWith("[Quorvane VideoExport] Concatenation failed"), 0);
  EXPECT_FALSE(fs::exists(join.output));
}

TEST(ConcatenationAudioPlanTest, TheMixWinsOverTheMainVideoPlanWhichWinsOverTheSource) {
  ChunkConcatenation join;
  join.audioSource = "/videos/source.mp4";
  join.clipStartMs = 5'000;
  join.clipEndMs = 35'000;
  // The two entries meet at 20000 and together cover the clip from 5000 to 35000.
  const TrackVideoPrimarySource first{"/videos/a.mp4", 5'000, 20'000, 0, 15'000, std::nullopt};
  const TrackVideoPrimarySource second{"/videos/b.mp4", 20'000, 35'000, 2'000, 17'000, std::nullopt};
  EXPECT_EQ(concatenationAudioPlan(join),
            (std::vector<TrackVideoPrimarySource>{{"/videos/source.mp4", 5'000, 35'000, 5'000, 35'000, std::nullopt}}));
  // Earlier fields stay set as each new one is added, so every step shows the new one taking
  // precedence over those already there.
  join.primaryVideoSources = {first, second};
  EXPECT_EQ(concatenationAudioPlan(join), join.primaryVideoSources);
  // The source is used from 5000 to 35000 in its own time, but the mix from 0 to 30000, the clip's
  // length, because it begins where the clip does.
  join.mixedAudioPath = "/videos/mix.m4a";
  EXPECT_EQ(concatenationAudioPlan(join),
            (std::vector<TrackVideoPrimarySource>{{"/videos/mix.m4a", 5'000, 35'000, 0, 30'000, std::nullopt}}));
}

}  // namespace
}  // namespace quorvane::exportkit
