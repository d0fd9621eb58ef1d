#include "exportkit/media/composition_track_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::MediaClipsTest;

class CompositionTrackReadersTest : public MediaClipsTest {
 protected:
  static std::filesystem::path picture(const std::string& name, const QStringList& extra) {
    return clips().make(name, QStringList{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=0.5"} + extra);
  }
  // A composition track showing all of the file's first track of the type from `atMs` on.
  static CompositionTrack& trackOf(MediaComposition& composition, const std::filesystem::path& file, MediaType type,
                                   std::int64_t atMs = 0) {
    const MediaAssetPtr asset = MediaAsset::load(file);
    const AssetTrack& source = *asset->tracksOf(type).front();
    CompositionTrack& track = *composition.addTrack(type);
    composition.insertTimeRange(track, source.timeRange, asset, source.trackId, MediaTime::milliseconds(atMs));
    return track;
  }
};

TEST_F(CompositionTrackReadersTest, SourceFramesCarryTheirRangeAndMatrixAsNv12) {
  struct Case {
    std::string name;
    QStringList arguments;
    bool fullRange, bt709;
    const char* code;
  };
  const std::vector<Case> cases{
      {"full.mp4", {"-c:v", "libx264", "-pix_fmt", "yuvj420p"}, true, false, "420f"},
      {"bt601.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m"}, false, false, "420v"},
      {"bt709.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709"}, false, true, "420v"},
      {"hevc10.mp4",
       {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-colorspace", "bt709", "-x265-params",
        "log-level=error"},
       false, true, "420v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaComposition composition;
    VideoTrackReader reader(trackOf(composition, picture(c.name, c.arguments), MediaType::video));
    const auto frame = reader.frameAt(MediaTime::milliseconds(100));
    ASSERT_TRUE(frame);
    ASSERT_NE(frame->nv12Picture(), nullptr);
    EXPECT_EQ(frame->nv12Picture()->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->fullRange, c.fullRange);
    EXPECT_EQ(frame->bt709, c.bt709);
    EXPECT_STREQ(frame->pixelFormatCode(), c.code);
  }
}

// A video-range 4:2:0 picture reaches the compositor as decoded; its NV12 form, made once when asked for,
// holds the same samples (odd sides included: the last chroma column and row stand for one pixel).
TEST_F(CompositionTrackReadersTest, PlanarPicturesAreKeptAsDecodedAndTheirNv12FormHoldsTheSameSamples) {
  const auto samplesMatch = [](const AVFrame& planar, const AVFrame& nv12) {
    if (nv12.format != AV_PIX_FMT_NV12 || nv12.width != planar.width || nv12.height != planar.height) return false;
    for (int y = 0; y < planar.height; ++y) {
      for (int x = 0; x < planar.width; ++x) {
        if (nv12.data[0][y * nv12.linesize[0] + x] != planar.data[0][y * planar.linesize[0] + x]) return false;
      }
    }
    for (int y = 0; y < (planar.height + 1) / 2; ++y) {
      for (int x = 0; x < (planar.width + 1) / 2; ++x) {
        const std::uint8_t* pair = nv12.data[1] + y * nv12.linesize[1] + 2 * x;
        if (pair[0] != planar.data[1][y * planar.linesize[1] + x] || pair[1] != planar.data[2][y * planar.linesize[2] + x]) {
          return false;
        }
      }
    }
    return true;
  };
  MediaComposition composition;
  VideoTrackReader reader(trackOf(composition, picture("planar.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
                                  MediaType::video));
  const auto decoded = reader.frameAt(MediaTime::milliseconds(200));
  ASSERT_TRUE(decoded && decoded->planar);
  EXPECT_EQ(decoded->planar->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(decoded->width(), 64);
  EXPECT_EQ(decoded->height(), 48);
  const AVFrame* nv12 = decoded->nv12Picture();
  ASSERT_NE(nv12, nullptr);
  EXPECT_TRUE(samplesMatch(*decoded->planar, *nv12));
  EXPECT_EQ(decoded->nv12Picture(), nv12);

  CompositorSourceFrame odd;
  odd.planar = allocFrame();
  odd.planar->format = AV_PIX_FMT_YUV420P;
  odd.planar->width = 5;
  odd.planar->height = 3;
  ASSERT_GE(av_frame_get_buffer(odd.planar.get(), 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    for (int y = 0; y < (plane == 0 ? 3 : 2); ++y) {
      for (int x = 0; x < (plane == 0 ? 5 : 3); ++x) {
        odd.planar->data[plane][y * odd.planar->linesize[plane] + x] = static_cast<std::uint8_t>(plane * 60 + y * 7 + x);
      }
    }
  }
  ASSERT_NE(odd.nv12Picture(), nullptr);
  EXPECT_TRUE(samplesMatch(*odd.planar, *odd.nv12Picture()));
  EXPECT_EQ(CompositorSourceFrame{}.nv12Picture(), nullptr);
}

// Two chunks of one file, the second starting between key frames: with a hand-over its reader reads on from
// where the first stopped and shows the very frames a reader seeking anew shows; a chunk starting before that
// point, or far beyond it, seeks anew.
TEST_F(CompositionTrackReadersTest, AChunkStartingWhereTheLastStoppedReadsOnWithTheSameFrames) {
  const auto file = clips().make("chunks.mp4", QStringList{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=3",
                                                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "45"});
  const MediaAssetPtr asset = MediaAsset::load(file);
  const AssetTrack& source = *asset->tracksOf(MediaType::video).front();
  // The composition of the chunk [fromMs, toMs) of the file.
  const auto chunk = [&](MediaComposition& composition, std::int64_t fromMs, std::int64_t toMs) -> CompositionTrack& {
    CompositionTrack& track = *composition.addTrack(MediaType::video);
    composition.insertTimeRange(track, MediaTimeRange::fromMilliseconds(fromMs, toMs), asset, source.trackId,
                                MediaTime::zero());
    return track;
  };
  const auto lumaOf = [](const CompositorSourceFrame& frame) {
    const AVFrame& picture = *frame.nv12Picture();
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < picture.height; ++y) {
      bytes.insert(bytes.end(), picture.data[0] + y * picture.linesize[0], picture.data[0] + y * picture.linesize[0] + picture.width);
    }
    return std::pair{frame.presentationTime.roundedMs(), bytes};
  };
  // Every frame of the chunk [fromMs, toMs) as its reader shows it, 30 a second.
  const auto read = [&](std::int64_t fromMs, std::int64_t toMs, const std::shared_ptr<VideoDecoderHandOver>& handOver) {
    MediaComposition composition;
    VideoTrackReader reader(chunk(composition, fromMs, toMs), handOver);
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> frames;
    for (std::int64_t i = 0; i * 1000 / 30 < toMs - fromMs; ++i) {
      const auto frame = reader.frameAt(MediaTime{i, 30});
      if (!frame) ADD_FAILURE() << "no frame at " << i;
      if (!frame) break;
      frames.push_back(lumaOf(*frame));
    }
    return frames;
  };
  const auto handOver = std::make_shared<VideoDecoderHandOver>();
  read(0, 1'000, handOver);
  const auto readOn = read(1'000, 2'000, handOver);
  EXPECT_EQ(handOver->readOnCount(), 1u);
  const auto seeking = read(1'000, 2'000, nullptr);
  ASSERT_EQ(readOn.size(), 30u);
  EXPECT_EQ(readOn.front().first, 1'000);
  EXPECT_EQ(readOn, seeking);

  // Before where the last reader stopped: a seek; then after it, within reach of the reader just left.
  EXPECT_EQ(read(500, 1'500, handOver), read(500, 1'500, nullptr));
  EXPECT_EQ(handOver->readOnCount(), 1u);
  EXPECT_EQ(read(1'600, 2'600, handOver), read(1'600, 2'600, nullptr));
  EXPECT_EQ(handOver->readOnCount(), 2u);
  read(0, 500, handOver);
  EXPECT_EQ(handOver->readOnCount(), 2u);
}

TEST_F(CompositionTrackReadersTest, TheFrameInForceHoldsUntilTheNextOneEvenWithVariableTiming) {
  // Frames at 0, 1, 2, 3, 6, 9 and 12 thirtieths.
  const auto vfr = picture("vfr.mp4", {"-vf", "select='lt(n,4)+not(mod(n,3))'", "-fps_mode", "vfr", "-c:v", "libx264",
                                       "-preset", "ultrafast"});
  MediaComposition composition;
  VideoTrackReader reader(trackOf(composition, vfr, MediaType::video, 200));
  const auto shownAt = [&](MediaTime time) {
    const auto frame = reader.frameAt(time);
    return frame ? std::lround(frame->presentationTime.seconds() * 30) : -1L;
  };
  const MediaTime start = MediaTime::milliseconds(200);
  EXPECT_EQ(shownAt(MediaTime::milliseconds(100)), -1);  // the gap before the footage
  EXPECT_EQ(shownAt(start), 0);
  EXPECT_EQ(shownAt(start + MediaTime{5, 30}), 3);
  EXPECT_EQ(shownAt(start + MediaTime{6, 30}), 6);
  EXPECT_EQ(shownAt(start + MediaTime{11, 30}), 9);
  EXPECT_EQ(shownAt(start + MediaTime{1, 30}), 1);  // back again: read anew
  EXPECT_EQ(shownAt(start + MediaTime{25, 60}), 12);  // the last frame, up to the track's end at 13
  EXPECT_EQ(shownAt(MediaTime::milliseconds(5'000)), -1);  // past the end
}

// A chapter cut by stream copy whose picture starts 21 ms into its file and whose sound starts at 0: its picture is
// read from the file's 0, where its first picture stands in (the range was refused as lying outside the track);
// the sound keeps its own range.
TEST_F(CompositionTrackReadersTest, APictureStartingAfterItsFileIsReadFromTheFilesStartByItsFirstPicture) {
  const auto whole = clips().make("whole-av.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-f",
                                                   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                                   "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
  const QString source = QString::fromStdString(whole.string());
  const auto late = clips().make("late-picture.mp4", {"-itsoffset", "0.021", "-i", source, "-i", source, "-map", "0:v",
                                                      "-map", "1:a", "-c", "copy"});
  const MediaAssetPtr asset = MediaAsset::load(late);
  const AssetTrack& video = *asset->tracksOf(MediaType::video).front();
  const AssetTrack& audio = *asset->tracksOf(MediaType::audio).front();
  ASSERT_NEAR(video.timeRange.start.seconds(), 0.021, 0.002);
  ASSERT_LE(audio.timeRange.start.seconds(), 0.0);

  MediaComposition composition;
  CompositionTrack& track = *composition.addTrack(MediaType::video);
  const MediaTimeRange fromZero{MediaTime::zero(), video.timeRange.end()};
  ASSERT_NO_THROW(composition.insertTimeRange(track, fromZero, asset, video.trackId, MediaTime::zero()));
  VideoTrackReader reader(track);
  const auto first = reader.frameAt(MediaTime::zero());
  ASSERT_TRUE(first) << "no picture at the file's start";
  EXPECT_NEAR(first->presentationTime.seconds(), video.timeRange.start.seconds(), 0.001);
  const auto later = reader.frameAt(MediaTime::milliseconds(500));
  ASSERT_TRUE(later);
  EXPECT_NEAR(later->presentationTime.seconds(), 0.5, 1.0 / 30 + 0.022);

  // Past the track's end, and a sound read from before its own start, are still refused.
  CompositionTrack& beyond = *composition.addTrack(MediaType::video);
  EXPECT_THROW(composition.insertTimeRange(beyond, {MediaTime::zero(), video.timeRange.end() + MediaTime::milliseconds(100)},
                                           asset, video.trackId, MediaTime::zero()),
               MediaError);
  CompositionTrack& sound = *composition.addTrack(MediaType::audio);
  EXPECT_THROW(composition.insertTimeRange(sound, {audio.timeRange.start - MediaTime::milliseconds(50),
                                                   MediaTime::milliseconds(200)},
                                           asset, audio.trackId, MediaTime::zero()),
               MediaError);
}

TEST_F(CompositionTrackReadersTest, AudioIsSilentOutsideItsSegmentsAndTracksAddUp) {
  const auto tone = clips().make("tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5",
                                              "-c:a", "aac"});
  MediaComposition composition;
  AudioTrackReader late(trackOf(composition, tone, MediaType::audio, 250));
  constexpr int kCount = 24'000;  // 0.5 s
  std::vector<float> left(kCount), right(kCount);
  late.mixInto(left.data(), right.data(), 0, kCount);
  const auto rms = [&](int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) sum += left[i] * left[i];
    return std::sqrt(sum / (to - from));
  };
  EXPECT_EQ(rms(0, 11'900), 0.0);
  EXPECT_GT(rms(12'500, kCount), 0.03);  // lavfi's sine is at 1/8 of full scale
  const double alone = rms(12'500, kCount);

  MediaComposition twice;
  AudioTrackReader first(trackOf(twice, tone, MediaType::audio));
  AudioTrackReader second(trackOf(twice, tone, MediaType::audio));
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  for (int at = 0; at < kCount; at += 1024) {
    const int count = std::min(1024, kCount - at);
    first.mixInto(left.data() + at, right.data() + at, at, count);
    second.mixInto(left.data() + at, right.data() + at, at, count);
  }
  EXPECT_NEAR(rms(2'000, 10'000), 2 * alone, 0.1 * alone);
}

TEST_F(CompositionTrackReadersTest, AudioReadAfterAJumpIsTheSoundOfTheNewTime) {
  // A lossless stereo ramp whose level is a quarter of its time in seconds, so a sample tells where it was read.
  const auto ramp =
      clips().make("ramp.m4a", {"-f", "lavfi", "-i", "aevalsrc=exprs='t/4|t/4':s=48000:d=3", "-c:a", "alac"});
  MediaComposition composition;
  AudioTrackReader reader(trackOf(composition, ramp, MediaType::audio, 500));
  const auto levelAt = [&](double seconds) {
    std::vector<float> left(480), right(480);
    reader.mixInto(left.data(), right.data(), std::llround(seconds * AudioTrackReader::kSampleRate), 480);
    return left.front();
  };
  struct Case {
    double at;         // composition seconds, in the order read
    double sourceAt;  // the source's own time there
  };
  // On from the end of the last read, far ahead in the same stretch, back, into the gap before it, and on again.
  for (const Case& c : {Case{1.0, 0.5}, Case{1.01, 0.51}, Case{3.0, 2.5}, Case{0.7, 0.2}, Case{0.2, -1}, Case{2.0, 1.5}}) {
    SCOPED_TRACE(c.at);
    EXPECT_NEAR(levelAt(c.at), c.sourceAt < 0 ? 0.0 : c.sourceAt / 4, 0.002);
  }
}

}  // namespace
}  // namespace quorvane::exportkit
