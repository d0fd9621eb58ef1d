/*
 * Builds short clips by handing ffmpeg arguments to the shared clip folder, loads each with
 * MediaAsset::load, and checks the tracks, timing and transform that come back. For readable
 * clips, ffprobe's JSON for the same file is the main yardstick, with a few fixed numbers beside
 * it. The other tests feed in playlists, pictures, cut files and files with edited boxes, and
 * expect a MediaError, in places with its exact code. Where a refusal could be too broad, a
 * similar file that must still load is checked next to it.
 */
#include "exportkit/media/media_asset.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <fstream>

#include "tests/support/edited_mp4_clips.h"
#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::ffprobeJson;
using quorvane::testing::MediaClipsTest;

class MediaAssetTest : public MediaClipsTest {
 protected:
  // 0.5 s of 64x48 test picture at 30 frames a second, H.264, with `extra` arguments before the output.
  static std::filesystem::path clip(const std::string& name, QStringList extra, const QString& size = "64x48",
                                    const QString& rate = "30") {
    // The picture is input 0. Since `extra` follows it, a tone placed there becomes a further
    // input, and the encoder options after that apply to the output.
    QStringList arguments{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=0.5"};
    arguments += extra;
    // A caller that names its own video encoder, such as the libx265 clip, keeps it; otherwise a
    // second -c:v would come later on the command line and override the first.
    if (!extra.contains("-c:v")) arguments += QStringList{"-c:v", "libx264", "-preset", "ultrafast"};
    return clips().make(name, arguments);
  }
  // These are input arguments, so they must come before any output option in `extra`. Tones can be
  // joined: the first becomes input 1 and the second input 2, which is what the -map values of
  // two_audio.mp4 count on.
  static QStringList tone(const QString& seconds, const QString& frequency = "440") {
    return {"-f", "lavfi", "-i", "sine=frequency=" + frequency + ":sample_rate=48000:duration=" + seconds};
  }
};

// ffprobe's streams of a file, by their index.
QJsonArray probeStreams(const std::filesystem::path& file) { return ffprobeJson(file)["streams"].toArray(); }

// Turns ffprobe's fractions into numbers: "30000/1001" gives about 29.97. A zero denominator, as
// in "0/0", or a text without exactly one slash gives 0 instead of a division by zero.
double rationalValue(const QString& text) {
  const auto parts = text.split('/');
  return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble() : 0.0;
}

TEST_F(MediaAssetTest, TracksAndTimingAgreeWithFfprobe) {
  // The checks after the loop pick files by position (0, 2, 3, 4, 7 and 8), so a new clip belongs
  // at the end of this list.
  const std::vector<std::filesystem::path> files{
      clip("ntsc.mp4", {}, "64x48", "30000/1001"),
      clip("vfr.mp4", {"-vf", "select='lt(n,4)+not(mod(n,3))'", "-fps_mode", "vfr"}),
      clip("silent.mp4", {}),
      clip("two_audio.mp4", tone("0.5") + tone("0.5", "880") + QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a", "aac"}),
      clip("hevc10.mp4", {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1",
                          "-x265-params", "log-level=error"}),
      clip("full_range.mp4", {"-pix_fmt", "yuvj420p"}),
      clip("bt601.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m"}),
      clip("odd.mp4", {"-vf", "format=yuv444p,crop=65:49:0:0"}, "66x50"),
      clip("short_video.mp4", tone("1.5") + QStringList{"-c:a", "aac"}),
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const MediaAssetPtr asset = MediaAsset::load(file);
    const QJsonObject probe = ffprobeJson(file);
    EXPECT_NEAR(asset->duration().seconds(), probe["format"].toObject()["duration"].toString().toDouble(), 1e-3);
    const QJsonArray streams = probe["streams"].toArray();
    // The loop below looks up ffprobe's streams by each track's streamIndex, so a differing count
    // ends the test here.
    ASSERT_EQ(asset->tracks().size(), static_cast<std::size_t>(streams.size()));
    for (const AssetTrack& track : asset->tracks()) {
      const QJsonObject stream = streams[track.streamIndex].toObject();
      // Track ids count from 1 and stream indexes from 0 in these freshly written files.
      EXPECT_EQ(track.trackId, track.streamIndex + 1);
      EXPECT_EQ(track.codecName, stream["codec_name"].toString().toStdString());
      if (track.mediaType == MediaType::video) {
        EXPECT_EQ(stream["codec_type"].toString(), "video");
        EXPECT_EQ(track.width, stream["width"].toInt());
        EXPECT_EQ(track.height, stream["height"].toInt());
        // This is the average rate. vfr.mp4 keeps frames 0, 1, 2, 3, 6, 9 and 12 of its 15, so its
        // figure lies well below the 30 it was generated at.
        EXPECT_NEAR(track.nominalFrameRate, rationalValue(stream["avg_frame_rate"].toString()), 1e-3);
        EXPECT_NEAR(track.timeRange.duration.seconds(), stream["duration"].toString().toDouble(), 1e-3);
      } else {
        EXPECT_EQ(stream["codec_type"].toString(), "audio");
        EXPECT_EQ(track.sampleRate, stream["sample_rate"].toString().toInt());
        EXPECT_EQ(track.channels, stream["channels"].toInt());
      }
    }
  }
  EXPECT_NEAR(MediaAsset::load(files[0])->tracks()[0].nominalFrameRate, 29.97, 1e-3);
  EXPECT_TRUE(MediaAsset::load(files[2])->tracksOf(MediaType::audio).empty());
  EXPECT_EQ(MediaAsset::load(files[3])->tracksOf(MediaType::audio).size(), 2u);
  // Without -tag:v the muxer would choose the tag itself. MKTAG puts the first letter in the
  // lowest byte, the order FFmpeg uses for codec tags.
  EXPECT_EQ(MediaAsset::load(files[4])->tracks()[0].codecTag, MKTAG('h', 'v', 'c', '1'));
  // The crop takes 65 columns out of 66. It is done in 4:4:4, where chroma is as wide as luma, so
  // an odd width can be stored and must not be rounded to 64 or 66.
  EXPECT_EQ(MediaAsset::load(files[7])->tracks()[0].width, 65);
  const MediaAssetPtr shortVideo = MediaAsset::load(files[8]);
  // The picture lasts 0.5 s and the tone 1.5 s. Each track must keep its own end and not take over
  // the duration of the whole file.
  EXPECT_LT(shortVideo->tracksOf(MediaType::video)[0]->timeRange.end(), shortVideo->tracksOf(MediaType::audio)[0]->timeRange.end());
}

TEST_F(MediaAssetTest, ARotatedClipCarriesItsDisplayMatrixAsTheTransform) {
  // The rotation goes into the container's matrix on a stream copy.
  const auto stored = clip("stored.mp4", {});
  const auto rotated = clips().make("rotated.mp4", {"-i", QString::fromStdString(stored.string()), "-c", "copy",
                                                    "-metadata:s:v:0", "rotate=90"});
  const MediaAssetPtr asset = MediaAsset::load(rotated);
  const AssetTrack& track = asset->tracks()[0];
  // The turn is exact, with no translation: the one nonzero entry in each pair is 1 or -1.
  EXPECT_EQ(track.preferredTransform, (AffineTransform{0, -1, 1, 0, 0, 0}));
  const QJsonArray sideData = probeStreams(rotated)[0].toObject()["side_data_list"].toArray();
  ASSERT_FALSE(sideData.isEmpty());
  EXPECT_EQ(sideData[0].toObject()["rotation"].toInt(), 90);
  // A quarter turn swaps 64x48 to 48x64 and also flips one axis, so one side comes out negative.
  // The comparison therefore drops the signs.
  const MediaSize shown = appliedTo(track.preferredTransform, track.naturalSize());
  EXPECT_DOUBLE_EQ(std::abs(shown.width), 48);
  EXPECT_DOUBLE_EQ(std::abs(shown.height), 64);
  EXPECT_EQ(MediaAsset::load(clip("upright.mp4", {}))->tracks()[0].preferredTransform, AffineTransform{});
}

TEST_F(MediaAssetTest, RefusesWhatIsNotALocalMpeg4File) {
  const auto real = clip("real.mp4", {});
  const auto folder = clips().folder();
  // Both lists name real.mp4, which exists beside them and loads by itself, so a refusal is about
  // the list and not about a missing target.
  std::ofstream(folder / "list.m3u8") << "#EXTM3U\n#EXTINF:1,\nreal.mp4\n";
  std::ofstream(folder / "list.ffconcat") << "ffconcat version 1.0\nfile real.mp4\n";
  // This picture matches the frame%03d.png pattern below, so FFmpeg's image sequence reader would
  // find a frame to open there.
  clips().make("frame001.png", {"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"});
  for (const std::string path : {"concat:" + real.string() + "|" + real.string(), std::string("http://127.0.0.1:9/a.mp4"),
                                 (folder / "list.m3u8").string(), (folder / "list.ffconcat").string(),
                                 (folder / "frame%03d.png").string(), (folder / "frame001.png").string(),
                                 (folder / "missing.mp4").string(), folder.string()}) {
    EXPECT_THROW(MediaAsset::load(path), MediaError) << path;
  }
}

// FFmpeg allocates what a movie box's tables claim before it reads a sample: a size table rewritten to claim
// 8 M samples of one byte over a file of a few kilobytes is refused before FFmpeg sees it.
TEST_F(MediaAssetTest, AMovieBoxWhoseTablesCannotBeTrueNeverReachesFfmpeg) {
  const auto real = clip("bomb_source.mp4", {});
  std::ifstream in(real, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The clip has one video track and no sound, so the first "stsz" found is taken as the size
  // table of the picture.
  const auto at = bytes.find("stsz");
  ASSERT_NE(at, std::string::npos);
  const char claim[] = {0, 0, 0, 1, 0, 0x7A, 0x12, 0};  // size 1, 8 M (80 M cost FFmpeg some 2 GB)
  // From the box's type, 4 bytes of type and 4 of version and flags lead to the sample size and
  // the sample count, both big-endian. Eight bytes replace eight, so every other offset in the
  // file still holds. The explicit length is needed because the claim starts with a zero byte,
  // where a plain C string would end.
  bytes.replace(at + 8, 8, std::string(claim, 8));
  const auto bomb = clips().folder() / "bomb.mp4";
  // The unnamed stream closes at the end of the statement, so the whole file is on disk before it
  // is loaded.
  std::ofstream(bomb, std::ios::binary) << bytes;
  // 200,000 edits of the whole picture: 2.4 MB that cost the proxy 2 GB.
  const auto edits = quorvane::testing::clipWithRepeatingVideoEdits(clips(), "edit_bomb.mp4", 200'000);
  for (const auto& refused : {bomb, edits}) {
    // EXPECT_THROW would check the type alone; catching the error lets its code be compared too.
    try {
      MediaAsset::load(refused);
      ADD_FAILURE() << refused.filename() << " loaded";
    } catch (const MediaError& error) {
      EXPECT_EQ(error.error().code, AVERROR_INVALIDDATA) << error.what();
    }
  }
  EXPECT_NO_THROW(MediaAsset::load(real));
  // Two edits load where 200,000 do not, so repeated edits as such are no reason to refuse a file.
  EXPECT_NO_THROW(MediaAsset::load(quorvane::testing::clipWithRepeatingVideoEdits(clips(), "two_edits.mp4", 2)));
}

// A video track that lists no sample has no picture, whatever its header says of its length: FFmpeg gives its
// timescale (15,360) as its rate, and a 1 s proxy of it was 15,360 blank frames. Rates come from the samples
// and stay within what cameras record.
TEST_F(MediaAssetTest, AVideoTrackWithoutSamplesIsUnreadableAndRatesStayWithinWhatCamerasRecord) {
  try {
    MediaAsset::load(quorvane::testing::clipWithoutVideoSamples(clips(), "no_video_samples.mp4"));
    ADD_FAILURE() << "loaded";
  } catch (const MediaError& error) {
    EXPECT_EQ(error.error().code, AVERROR_INVALIDDATA) << error.what();
    // The same error must also turn into this wording, so changing either the code or the text
    // breaks the test.
    EXPECT_EQ(platformErrorInWords(error.error()), "this video's format cannot be read");
  }
  // The same clip as it was, and one whose samples come in fragments after an empty movie box, read.
  EXPECT_NEAR(MediaAsset::load(quorvane::testing::editablePlainClip(clips()))->tracks()[0].nominalFrameRate, 30, 1e-3);
  const auto fragmented = clip("fragmented.mp4", {"-movflags", "frag_keyframe+empty_moov"});
  EXPECT_NEAR(MediaAsset::load(fragmented)->tracksOf(MediaType::video)[0]->nominalFrameRate, 30, 1e-3);
  // A clip made at 480 frames a second reports exactly 240, the upper limit, rather than being
  // refused.
  EXPECT_EQ(MediaAsset::load(clip("rate480.mp4", {}, "64x48", "480"))->tracks()[0].nominalFrameRate, 240.0f);
}

TEST_F(MediaAssetTest, TruncatedFilesFailCleanlyOrReadWhatTheyHold) {
  const auto whole = clip("whole.mp4", {});
  // faststart moves the index to the front, so cutting the end of this file costs samples, while
  // cutting the end of the plain one costs the index.
  const auto faststart = clip("faststart.mp4", {"-movflags", "+faststart"});
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ifstream inFast(faststart, std::ios::binary);
  const std::string fastBytes((std::istreambuf_iterator<char>(inFast)), {});
  const auto cut = clips().folder() / "moov_at_end_cut.mp4";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_THROW(MediaAsset::load(cut), MediaError);  // the index at the end is gone

  const auto cutFast = clips().folder() / "moov_first_cut.mp4";
  std::ofstream(cutFast, std::ios::binary) << fastBytes.substr(0, fastBytes.size() * 3 / 4);
  // Both outcomes are accepted: an asset with its one video track, or a MediaError. An exception
  // of another type would still fail the test.
  try {
    const MediaAssetPtr asset = MediaAsset::load(cutFast);  // the index survives; the samples it names do not all
    EXPECT_EQ(asset->tracksOf(MediaType::video).size(), 1u);
  } catch (const MediaError&) {
  }
  const auto empty = clips().folder() / "empty.mp4";
  // Opening the stream creates the file with zero bytes, so this case differs from the missing
  // path tested above.
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_THROW(MediaAsset::load(empty), MediaError);
}

}  // namespace
}  // namespace quorvane::exportkit
