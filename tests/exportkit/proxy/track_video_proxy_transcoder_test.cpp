#include "exportkit/proxy/track_video_proxy_transcoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "exportkit/media/media_asset.h"
#include "exportkit/media/media_export_session.h"
#include "tests/support/camera_barcode_clips.h"
#include "tests/support/edited_mp4_clips.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;
using Proxy = TrackVideoProxyTranscoder;
using quorvane::testing::MediaClipsTest;

// The progress values a call reported, in order.
struct Reported {
  std::mutex lock;
  std::vector<double> values;
  std::function<void(double)> callback() {
    return [this](double value) {
      std::lock_guard guard(lock);
      values.push_back(value);
    };
  }
};

Proxy::Request request(const fs::path& source, const fs::path& output, std::int64_t maxEdge = 640) {
  Proxy::Request r;
  r.sourcePath = source;
  r.outputPath = output;
  r.maxEdge = maxEdge;
  return r;
}

// The failure a call ends with, as "code: message".
std::string failureOf(const Proxy::Request& r) {
  try {
    Proxy::transcode(r);
  } catch (const Proxy::Failure& failure) {
    return failure.code + ": " + failure.message;
  }
  return "succeeded";
}

class ProxyTranscoderTest : public MediaClipsTest {
 protected:
  // 95 s of 320×180 at 59.94 frames a second.
  static fs::path long95() { return quorvane::testing::patternClip(clips(), "long95.mp4", "320x180", "60000/1001", "95"); }
  // 65 s of another pattern, same size and rate.
  static fs::path long65() {
    return clips().make("long65.mp4", {"-f", "lavfi", "-i", "smptebars=s=320x180:r=60000/1001:d=65", "-pix_fmt",
                                       "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
  }
  // 6 s of 64×48 at 30 frames a second, a key frame every second, and a tone.
  static fs::path six() { return quorvane::testing::patternClip(clips(), "proxy_six.mp4", "64x48", "30", "6", "6"); }
  // 10 s of 320×180 at 30 frames a second, a key frame every second.
  static fs::path ten() { return quorvane::testing::patternClip(clips(), "proxy_ten.mp4", "320x180", "30", "10"); }
  static fs::path fullHd() { return quorvane::testing::patternClip(clips(), "proxy_fullhd.mp4", "1920x1080", "30", "1"); }

  fs::path out(const std::string& name) {
    const fs::path folder = clips().folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    return folder / name;
  }
};

TEST(ProxyTranscoderPlanTest, PresetsFollowTheLongestEdgeAndShortTailsJoinTheChunkBefore) {
  struct Preset {
    std::int64_t maxEdge;
    const char* preset;
  };
  for (const Preset& c : {Preset{-5, export_presets::k640x480}, Preset{0, export_presets::k640x480},
                          Preset{640, export_presets::k640x480}, Preset{641, export_presets::k960x540},
                          Preset{960, export_presets::k960x540}, Preset{1280, export_presets::k1280x720},
                          Preset{1281, export_presets::k1920x1080}}) {
    EXPECT_STREQ(Proxy::presetFor(c.maxEdge), c.preset) << c.maxEdge;
  }
  struct Span {
    double seconds;
    int chunks;
  };
  for (const Span& c : {Span{0.5, 1}, Span{60, 1}, Span{85, 2}, Span{120, 2}, Span{120.1, 2}, Span{120.25, 3},
                        Span{60.2, 1}}) {
    EXPECT_EQ(Proxy::chunkCount(c.seconds), c.chunks) << c.seconds;
  }
  EXPECT_EQ(Proxy::workDirectory("/a/b/clip.mp4"), fs::path("/a/b/clip.mp4.proxywork"));
}

TEST_F(ProxyTranscoderTest, SourcesThatCannotBeProxiedFailBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    fs::path source;
    const char* failure;
  };
  const fs::path folder = out("refused");
  fs::create_directories(folder / "a-folder");
  { std::ofstream(folder / "junk.mp4") << "not a movie"; }
  const Case cases[] = {
      {"missing", folder / "missing.mp4", "source-missing: Source video is not on disk."},
      {"sound only", clips().stereoToneM4a(), "no-video-track: Source has no video track."},
      {"junk", folder / "junk.mp4", "source-unreadable: Source video could not be read."},
      {"a folder", folder / "a-folder", "source-unreadable: Source video could not be read."},
      // 2.4 MB of edits, each showing the whole picture again: 2 GB and 17 s of the proxy before.
      {"200,000 edits", quorvane::testing::clipWithRepeatingVideoEdits(clips(), "edit_bomb.mp4", 200'000),
       "source-unreadable: Source video could not be read."},
      // A second of blank frames at the timescale's rate (15,360 a second) before.
      {"a video track without samples", quorvane::testing::clipWithoutVideoSamples(clips(), "no_video_samples.mp4"),
       "source-unreadable: Source video could not be read."},
      // The same 200,000 edits straight in the video track, beside its edit box.
      {"200,000 edits outside the edit box",
       quorvane::testing::clipWithRepeatingVideoEdits(clips(), "edit_bomb_in_track.mp4", 200'000,
                                                      quorvane::testing::VideoEditsIn::track),
       "source-unreadable: Source video could not be read."},
      // Thousands of decoder errors and a second of black frames before.
      {"samples that do not decode", quorvane::testing::clipWithOneByteVideoSamples(clips(), "one_byte_samples.mp4", 6'000),
       "source-unreadable: Source video could not be decoded."},
      // Its first second decodes; five seconds of black after it, or of that second's last picture, are no proxy.
      {"a picture only in the first of six seconds",
       quorvane::testing::clipWithZeroedMedia(clips(), "zeroed_after_first_second.mp4", six(), 1.0 / 6, 1.0),
       "source-unreadable: Source video could not be decoded."},
      // Every sample still gives the decoder a picture, concealed from what it could not read: 270 of 300 frames
      // of flat grey passed for the footage before.
      {"nine of ten seconds concealed by the decoder",
       quorvane::testing::clipWithGarbledVideoSamples(clips(), "garbled_nine_of_ten.mp4", ten(), 0.9),
       "source-unreadable: Source video could not be decoded."},
      // Nothing decodes before the last second: its first picture stood in for the nine seconds before it.
      {"a picture only in the last of ten seconds",
       quorvane::testing::clipWithZeroedMedia(clips(), "zeroed_but_last_second.mp4", ten(), 0.0, 0.9),
       "source-unreadable: Source video could not be decoded."},
      // A file of a few megabytes whose thousand tracks cost FFmpeg a decoder each (3.6 GB at 720p before).
      {"a thousand tracks", quorvane::testing::clipWithCopiedFirstTrack(clips(), "thousand_tracks.mp4", ten(), 999),
       "source-unreadable: Source video could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = folder / "proxy.mp4";
    EXPECT_EQ(failureOf(request(c.source, output)), c.failure);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(Proxy::workDirectory(output)));
  }
}

TEST_F(ProxyTranscoderTest, ATrimmedLongSourceIsWrittenInTwoChunksResumedAfterACancel) {
  const fs::path output = out("proxy.mp4");
  const fs::path work = Proxy::workDirectory(output);
  Proxy::Request r = request(long95(), output);
  r.trimStartMs = 10'000;
  // Cancelled as soon as the first chunk is in place.
  r.isCancelled = [&] { return fs::exists(work / "chunk-000.mp4"); };
  EXPECT_EQ(failureOf(r), "cancelled: Cancelled between chunks.");
  EXPECT_TRUE(fs::exists(work / "chunk-000.mp4"));
  EXPECT_FALSE(fs::exists(work / "chunk-001.mp4"));

  Reported progress;
  r.isCancelled = [] { return false; };
  r.progress = progress.callback();
  const QVariantMap result = Proxy::transcode(r);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.front(), 0.5);
  EXPECT_EQ(progress.values.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  EXPECT_EQ(result.value("offsetMs").toLongLong(), 10'000);
  EXPECT_NEAR(result.value("durationMs").toDouble(), 85'000, 100);
  EXPECT_EQ(result.value("width").toLongLong(), 320);
  EXPECT_EQ(result.value("height").toLongLong(), 180);
  EXPECT_EQ(result.value("sizeBytes").toLongLong(), static_cast<qint64>(fs::file_size(output)));
  EXPECT_EQ(result.value("outputPath").toString().toStdString(), output.string());
  EXPECT_EQ(result.size(), 6);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(fs::exists(output.parent_path() / ".proxy.mp4.partial"));
}

TEST_F(ProxyTranscoderTest, ChunksOfAnotherSourceOrAnUnsignedFolderAreThrownAway) {
  const fs::path output = out("proxy.mp4");
  const fs::path work = Proxy::workDirectory(output);
  Proxy::Request first = request(long95(), output);
  first.trimEndMs = 65'000;
  first.isCancelled = [&] { return fs::exists(work / "chunk-000.mp4"); };
  EXPECT_EQ(failureOf(first), "cancelled: Cancelled between chunks.");
  ASSERT_TRUE(fs::exists(work / "window"));

  // Same window and settings, another file: the first file's chunk must not be joined in.
  Reported progress;
  Proxy::Request other = request(long65(), output);
  other.trimEndMs = 65'000;
  other.progress = progress.callback();
  other.isCancelled = [&] { return fs::exists(work / "chunk-001.mp4"); };
  EXPECT_EQ(failureOf(other), "cancelled: Cancelled before join.");
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.front(), 0.0);

  // Chunks beside no window file count as stale too.
  fs::remove(work / "window");
  Reported again;
  other.progress = again.callback();
  other.isCancelled = [&] { return fs::exists(work / "chunk-000.mp4"); };
  EXPECT_EQ(failureOf(other), "cancelled: Cancelled between chunks.");
  ASSERT_FALSE(again.values.empty());
  EXPECT_EQ(again.values.front(), 0.0);
}

TEST_F(ProxyTranscoderTest, ACutShortChunkIsReportedAndRemovedSoTheNextCallMakesItAgain) {
  const fs::path output = out("proxy.mp4");
  const fs::path work = Proxy::workDirectory(output);
  { std::ofstream(output) << "previous proxy"; }
  Proxy::Request r = request(long95(), output);
  r.trimStartMs = 30'000;
  r.isCancelled = [&] { return fs::exists(work / "chunk-000.mp4"); };
  EXPECT_EQ(failureOf(r), "cancelled: Cancelled between chunks.");
  fs::resize_file(work / "chunk-000.mp4", fs::file_size(work / "chunk-000.mp4") / 2);

  r.isCancelled = nullptr;
  EXPECT_EQ(failureOf(r), "export-failed: A proxy chunk could not be read.");
  EXPECT_FALSE(fs::exists(work / "chunk-000.mp4"));
  EXPECT_TRUE(fs::exists(work / "chunk-001.mp4"));
  // The old output is untouched by a failed call.
  std::ifstream previous(output);
  std::string text;
  std::getline(previous, text);
  EXPECT_EQ(text, "previous proxy");

  const QVariantMap result = Proxy::transcode(r);
  EXPECT_NEAR(result.value("durationMs").toDouble(), 65'000, 100);
  EXPECT_EQ(result.value("offsetMs").toLongLong(), 30'000);
}

// A chunk in place counts through the count beside it. Without one (a chunk an older build left, or a count lost),
// the chunk is made again: left out of the count, the chunk of a source that plays as grey let the proxy pass.
TEST_F(ProxyTranscoderTest, AResumedChunkWithoutItsPictureCountIsMadeAgainAndCounted) {
  // 61 s at 10 frames a second whose media is zeroed from about its third second to its fifty-fifth: two chunks,
  // the first mostly without pictures, the second whole.
  const fs::path source = quorvane::testing::clipWithZeroedMedia(
      clips(), "zeroed_sixty_one.mp4", quorvane::testing::patternClip(clips(), "proxy_sixty_one.mp4", "320x180", "10", "61"),
      0.05, 0.9);
  struct Case {
    const char* name;
    std::optional<std::string> count;  // what lies beside the first chunk; none: no file
  };
  // An older build's count, of frames and pictured frames only, cannot say whether the pictures changed.
  const Case cases[] = {
      {"no count", std::nullopt}, {"a count that does not read", "grey"}, {"an older build's count", "600 600"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = out("proxy.mp4");
    const fs::path work = Proxy::workDirectory(output);
    Proxy::Request r = request(source, output);
    r.isCancelled = [&] { return fs::exists(work / "chunk-000.mp4"); };
    ASSERT_EQ(failureOf(r), "cancelled: Cancelled between chunks.");
    ASSERT_TRUE(fs::exists(work / "chunk-000.pictures"));
    fs::remove(work / "chunk-000.pictures");
    if (c.count) std::ofstream(work / "chunk-000.pictures") << *c.count;

    r.isCancelled = nullptr;
    EXPECT_EQ(failureOf(r), "source-unreadable: Source video could not be decoded.");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(work));
  }
}

// Footage damaged in places still gives most of its pictures, and a clip of a few frames all of its own: both keep
// their proxies, of their whole length.
TEST_F(ProxyTranscoderTest, AClipDamagedInPlacesOrOfAFewFramesIsProxied) {
  struct Case {
    const char* name;
    fs::path source;
    double durationMs;
  };
  const Case cases[] = {
      {"a tenth of the media zeroed mid-way", quorvane::testing::clipWithZeroedMedia(clips(), "zeroed_mid_way.mp4", six(), 0.4, 0.5),
       6'000},
      // Its first second conceals every picture; the key frame after it decodes again.
      {"the first of ten seconds concealed",
       quorvane::testing::clipWithGarbledVideoSamples(clips(), "garbled_first_second.mp4", ten(), 0.1), 10'000},
      // Its samples garbled whole past their first four bytes for five, or five and a half, of ten seconds: the
      // footage after them still decodes, a picture of its own for each frame.
      {"five of ten seconds garbled whole",
       quorvane::testing::clipWithGarbledVideoSamples(clips(), "garbled_whole_five_of_ten.mp4", ten(), 0.5, 0,
                                                      quorvane::testing::GarbledFrom::sampleStart),
       10'000},
      {"five and a half of ten seconds garbled whole",
       quorvane::testing::clipWithGarbledVideoSamples(clips(), "garbled_whole_five_and_a_half_of_ten.mp4", ten(), 0.55,
                                                      0, quorvane::testing::GarbledFrom::sampleStart),
       10'000},
      {"five frames", quorvane::testing::patternClip(clips(), "proxy_five_frames.mp4", "64x48", "25", "0.2"), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = out("proxy.mp4");
    const QVariantMap result = Proxy::transcode(request(c.source, output));
    EXPECT_NEAR(result.value("durationMs").toDouble(), c.durationMs, 100);
    EXPECT_FALSE(fs::exists(Proxy::workDirectory(output)));
  }
}

// A clip whose pictures never change but decode (one flat colour; black with a sound track, as a lens cap films)
// is footage: it makes a still proxy of its whole length. Both were refused as undecodable before.
TEST_F(ProxyTranscoderTest, AStillClipThatDecodesMakesAStillProxy) {
  struct Case {
    const char* name;
    fs::path source;
  };
  const Case cases[] = {
      {"ten seconds of one flat grey picture",
       clips().make("flat_grey_ten.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=320x180:r=30:d=10", "-pix_fmt",
                                          "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30"})},
      {"ten seconds of black with a sound track",
       clips().make("lens_cap_ten.mp4", {"-f", "lavfi", "-i", "color=c=black:s=320x180:r=30:d=10", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=10", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                         "-preset", "ultrafast", "-g", "30", "-c:a", "aac", "-shortest"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = out("proxy.mp4");
    const QVariantMap result = Proxy::transcode(request(c.source, output));
    EXPECT_NEAR(result.value("durationMs").toDouble(), 10'000, 100);
    EXPECT_EQ(result.value("width").toLongLong(), 320);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(Proxy::workDirectory(output)));
  }
}

// A copy of a camera file that stops part-way keeps its header (index first), which still gives the whole
// length: a window reaching past the cut is refused before anything is written, one inside what is there
// is made as usual.
TEST_F(ProxyTranscoderTest, ASourceCutShortIsRefusedForAWindowPastTheCut) {
  const fs::path whole = clips().make("proxy_faststart10.mp4",
                                      {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=10", "-pix_fmt", "yuv420p",
                                       "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-movflags", "+faststart"});
  const fs::path folder = out("cut");
  fs::create_directories(folder);
  const fs::path cut = folder / "cut.mp4";
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) * 2 / 5);
  ASSERT_NEAR(MediaAsset::load(cut)->duration().seconds(), 10.0, 0.1) << "the header still says 10 s";

  const fs::path output = folder / "proxy.mp4";
  for (const std::optional<std::int64_t> end : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{9'000}}) {
    Proxy::Request r = request(cut, output);
    r.trimEndMs = end;
    EXPECT_EQ(failureOf(r), "source-cut-short: Source video is cut short: it holds less picture than its header lists.");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(Proxy::workDirectory(output)));
  }

  Proxy::Request inside = request(cut, output);
  inside.trimEndMs = 1'500;
  const QVariantMap result = Proxy::transcode(inside);
  EXPECT_NEAR(result.value("durationMs").toDouble(), 1'500, 100);
  EXPECT_EQ(result.value("offsetMs").toLongLong(), 0);
}

TEST_F(ProxyTranscoderTest, TheFrameRateIsCappedOnlyAboveTheCapAndShortWindowsMeanTheWholeSource) {
  struct Case {
    const char* name;
    std::int64_t maxFrameRate;
    std::optional<std::int64_t> trimStart, trimEnd;
    int frames;            // ±1
    std::int64_t offsetMs;
  };
  // A 3 s window of the 59.94 fps source, or a 1.5 s window.
  const Case cases[] = {
      {"capped at 30", 30, 20'000, 23'000, 90, 20'000},
      {"no cap", 0, 20'000, 23'000, 180, 20'000},
      {"cap above the rate", 60, 20'000, 21'500, 90, 20'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = out(std::string(c.name) + ".mp4");
    Proxy::Request r = request(long95(), output);
    r.maxFrameRate = c.maxFrameRate;
    r.trimStartMs = c.trimStart;
    r.trimEndMs = c.trimEnd;
    const QVariantMap result = Proxy::transcode(r);
    EXPECT_EQ(result.value("offsetMs").toLongLong(), c.offsetMs);
    EXPECT_NEAR(quorvane::testing::ffprobeDecodedFrameCount(output), c.frames, 1);
  }
}

TEST_F(ProxyTranscoderTest, WindowsUnderASecondOrOutsideTheSourceGiveTheWholeSource) {
  const fs::path source = quorvane::testing::patternClip(clips(), "short3.mp4", "320x180", "30", "3");
  struct Case {
    const char* name;
    std::optional<std::int64_t> trimStart, trimEnd;
  };
  const Case cases[] = {
      {"under a second", 1'000, 1'500},
      {"start past the end", 5'000, std::nullopt},
      {"end at zero", std::nullopt, 0},
      {"inverted", 2'500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proxy::Request r = request(source, out("whole.mp4"));
    r.trimStartMs = c.trimStart;
    r.trimEndMs = c.trimEnd;
    const QVariantMap result = Proxy::transcode(r);
    EXPECT_EQ(result.value("offsetMs").toLongLong(), 0);
    EXPECT_NEAR(result.value("durationMs").toDouble(), 3'000, 40);
  }
}

// A movie header that claims ten hours over a 3 s track: the window is the track's own.
TEST_F(ProxyTranscoderTest, AMovieHeaderLongerThanItsTrackGivesTheTracksWindow) {
  const fs::path honest = quorvane::testing::patternClip(clips(), "short3_for_long_header.mp4", "320x180", "30", "3");
  std::ifstream in(honest, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = bytes.find("mvhd");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes[at + 4], '\0') << "a version 0 movie header";
  const auto be32At = [&](std::size_t i) {
    return (std::uint32_t(std::uint8_t(bytes[i])) << 24) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[i + 3]));
  };
  const std::uint32_t timescale = be32At(at + 16);
  const std::uint32_t tenHours = timescale * 36'000;
  for (int i = 0; i < 4; ++i) bytes[at + 20 + i] = static_cast<char>(tenHours >> (24 - 8 * i));
  const fs::path source = clips().folder() / "long_header.mp4";
  std::ofstream(source, std::ios::binary) << bytes;
  ASSERT_GT(MediaAsset::load(source)->duration().seconds(), 3'600.0);

  const QVariantMap result = Proxy::transcode(request(source, out("long_header_proxy.mp4")));
  EXPECT_EQ(result.value("offsetMs").toLongLong(), 0);
  EXPECT_NEAR(result.value("durationMs").toDouble(), 3'000, 40);
}

// Failures read as words a driver understands, never as the library's number.
TEST(ProxyTranscoderWordsTest, PlatformErrorsAreSaidInWords) {
  struct Case {
    PlatformError error;
    const char* words;
  };
  const Case cases[] = {
      {PlatformError::posix(ENOSPC), "the disk is full"},
      {PlatformError::posix(EDQUOT), "the disk is full"},
      {{PlatformError::kMediaDomain, kMediaDiskFull, "", nullptr}, "the disk is full"},
      {PlatformError::posix(EACCES), "the folder cannot be written to"},
      {{PlatformError::kMediaDomain, AVERROR_DECODER_NOT_FOUND, "", nullptr}, "this video's format cannot be read"},
      {{PlatformError::kMediaDomain, -1'128'613'112, "", nullptr}, "this video's format cannot be read"},
      {{PlatformError::kMediaDomain, AVERROR_INVALIDDATA, "", nullptr}, "this video's format cannot be read"},
      {{PlatformError::kMediaDomain, AVERROR_ENCODER_NOT_FOUND, "", nullptr}, "this computer cannot write the video's format"},
      {{PlatformError::kMediaDomain, AVERROR_UNKNOWN, "", nullptr}, "the video could not be written"},
      {{"Other", 7, "", std::make_shared<const PlatformError>(PlatformError::posix(ENOSPC))}, "the disk is full"},
  };
  for (const Case& c : cases) EXPECT_EQ(platformErrorInWords(c.error), c.words) << c.error.domain << " " << c.error.code;
}

TEST_F(ProxyTranscoderTest, ThePictureIsFittedIntoThePresetAndKeepsItsDisplayTurn) {
  const fs::path rotated = quorvane::testing::rotatedCopy(clips(), "proxy_fullhd_rotated.mp4", fullHd());
  struct Case {
    const char* name;
    fs::path source;
    std::int64_t maxEdge;
    std::int64_t width, height;
  };
  const Case cases[] = {
      {"960 preset", fullHd(), 960, 960, 540},
      {"640 preset", fullHd(), 640, 640, 360},
      {"never enlarged", quorvane::testing::patternClip(clips(), "proxy_small.mp4", "320x180", "30", "1"), 1920, 320, 180},
      {"turned", rotated, 1280, 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = out(std::string(c.name) + ".mp4");
    const QVariantMap result = Proxy::transcode(request(c.source, output, c.maxEdge));
    EXPECT_EQ(result.value("width").toLongLong(), c.width);
    EXPECT_EQ(result.value("height").toLongLong(), c.height);
    const auto source = MediaAsset::load(c.source);
    const auto proxy = MediaAsset::load(output);
    EXPECT_EQ(proxy->tracksOf(MediaType::video).front()->preferredTransform,
              source->tracksOf(MediaType::video).front()->preferredTransform);
    EXPECT_TRUE(proxy->tracksOf(MediaType::audio).empty());
  }
}

TEST_F(ProxyTranscoderTest, ACancelDuringAnExportIsSeenByTheWatchdogAndLeavesNoPartial) {
  const fs::path output = out("proxy.mp4");
  const fs::path work = Proxy::workDirectory(output);
  std::atomic<bool> cancel{false};
  Proxy::Request r = request(long95(), output);
  r.trimEndMs = 50'000;
  r.isCancelled = [&] { return cancel.load(); };
  // Cancelled once the export has reported some progress of its own.
  r.progress = [&](double value) {
    if (value > 0.0 && value < 1.0) cancel = true;
  };
  EXPECT_EQ(failureOf(r), "cancelled: Cancelled during export.");
  EXPECT_FALSE(fs::exists(work / ".chunk-000.partial"));
  EXPECT_FALSE(fs::exists(work / "chunk-000.mp4"));
  EXPECT_TRUE(fs::exists(work / "window"));
}

}  // namespace
}  // namespace quorvane::exportkit
