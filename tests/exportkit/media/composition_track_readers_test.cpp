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
