/*
 * Runs audio files through SessionAudioPcm and checks what comes out: the tracks probe() lists,
 * the interleaved stereo floats decode() returns for a time window, and the M4A encode() writes.
 * The inputs come from clips(), partly by tone recipes in the fixture, and rms() turns decoded
 * samples into a level that can be compared with a known one. Failure tests cover refused
 * arguments, a missing stream, unreadable files and encodes that cannot finish. Window lengths are
 * exact, while levels and container durations carry tolerances, as lossy codecs do not give them
 * back exactly.
 */
#include "exportkit/audio/session_audio_pcm.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>

#include "exportkit/media/demuxer_cache.h"
#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

class SessionAudioPcmTest : public quorvane::testing::MediaClipsTest {
 protected:
  // The 6-channel stream is mapped first, so it is audio stream 0 and the stereo one is stream 1;
  // the probe test and the stream index test both depend on that order.
  static std::filesystem::path sixAndStereo() {
    return clips().make("six_and_stereo.mp4",
                       {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=600:sample_rate=48000:duration=2", "-map", "0:a", "-map", "1:a", "-ac:a:0",
                        "6", "-ac:a:1", "2", "-c:a", "aac"});
  }
  static std::filesystem::path monoAac44k() {
    return clips().make("mono44k.m4a", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=3",
                                       "-ac", "1", "-c:a", "aac", "-b:a", "128k"});
  }
  static std::filesystem::path mp3() {
    return clips().make("tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=44100:duration=3", "-ac",
                                    "2", "-c:a", "libmp3lame", "-b:a", "192k"});
  }
  static std::filesystem::path rawAac() {
    return clips().make("tone.aac", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=3", "-ac",
                                    "2", "-c:a", "aac", "-f", "adts"});
  }
};

// Root mean square over samples [from, to), both channels together. The end is cut to the vector's
// size, so the default reaches the last sample; from must stay below it, or the division is by
// zero or by a wrapped unsigned difference.
double rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, samples.size());
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

SessionAudioDecodeRequest request(std::filesystem::path path, std::int64_t startUs, std::int64_t durationUs,
                                  std::int64_t rate, std::int64_t stream = 0) {
  return {std::move(path), stream, startUs, durationUs, rate};
}

TEST_F(SessionAudioPcmTest, ProbeListsUsableStreamsInContainerOrder) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::vector<AudioTrackEntry> expected;  // durations are compared within 60 ms
  };
  const Case cases[] = {
      {"stereo AAC", clips().stereoToneM4a(), {{0, 3'000'000, 2, 48'000}}},
      {"6 channels, then stereo", sixAndStereo(), {{1, 2'000'000, 2, 48'000}}},
      {"mono 44.1 kHz AAC", monoAac44k(), {{0, 3'000'000, 1, 44'100}}},
      {"MP3", mp3(), {{0, 3'000'000, 2, 44'100}}},
      {"raw AAC", rawAac(), {{0, 3'000'000, 2, 48'000}}},
      {"WAV", clips().toneWav44k(), {{0, 3'000'000, 2, 44'100}}},
      {"video without audio", clips().videoWithoutAudio(), {}},
  };
  for (const auto& c : cases) {
    const auto tracks = SessionAudioPcm::probe(c.path);
    // Leaves the test on a wrong count, since the loop below indexes c.expected by positions in
    // tracks.
    ASSERT_EQ(tracks.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i].index, c.expected[i].index) << c.name;
      EXPECT_EQ(tracks[i].channels, c.expected[i].channels) << c.name;
      EXPECT_EQ(tracks[i].sampleRate, c.expected[i].sampleRate) << c.name;
      EXPECT_NEAR(double(tracks[i].durationUs), double(c.expected[i].durationUs), 60'000.0) << c.name;
    }
  }
}

TEST_F(SessionAudioPcmTest, ArgumentsOutOfRangeFailBeforeTheFileIsOpened) {
  const std::filesystem::path missing = clips().folder() / "does-not-exist.m4a";
  // Each request breaks one limit by the smallest step: 0 and 10,000,001 µs, 7,999 and 48,001 Hz,
  // start -1, stream -1. The file does not exist, so getting invalidArguments rather than an error
  // about opening shows the order of the checks.
  const SessionAudioDecodeRequest refused[] = {
      request(missing, 0, 0, 48'000),          request(missing, 0, 10'000'001, 48'000),
      request(missing, 0, 1'000, 7'999),       request(missing, 0, 1'000, 48'001),
      request(missing, -1, 1'000, 48'000),     request(missing, 0, 1'000, 48'000, -1),
  };
  for (const auto& r : refused) {
    try {
      SessionAudioPcm::decode(r);
      ADD_FAILURE() << "accepted " << r.startUs << " " << r.durationUs << " " << r.sampleRate << " " << r.streamIndex;
    } catch (const SessionAudioPcmError& error) {
      EXPECT_EQ(error.kind(), AudioError::invalidArguments);
    }
  }
  // The bounds themselves are accepted.
  EXPECT_EQ(SessionAudioPcm::decode(request(clips().stereoToneM4a(), 0, 10'000'000, 8'000)).size(), 160'000u);
  // 1,000 µs is 48 frames of two floats; the line above is 80,000 frames, doubled in the same way.
  EXPECT_EQ(SessionAudioPcm::decode(request(clips().stereoToneM4a(), 0, 1'000, 48'000)).size(), 96u);
}

TEST_F(SessionAudioPcmTest, WindowsHoldExactlyTheRequestedFrames) {
  // One microsecond is rounded up to a whole frame, which is two 4-byte floats.
  EXPECT_EQ(SessionAudioPcm::decode(request(clips().stereoToneM4a(), 0, 1, 8'000)).size() * sizeof(float), 8u);
  EXPECT_EQ(SessionAudioPcm::decode(request(clips().toneWav44k(), 0, 1'000'000, 44'100)).size() * sizeof(float),
            352'800u);
}

TEST_F(SessionAudioPcmTest, WindowsPastTheEndAreSilentAndFullLength) {
  const auto after = SessionAudioPcm::decode(request(clips().stereoToneM4a(), 5'000'000, 1'000'000, 48'000));
  ASSERT_EQ(after.size(), 96'000u);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));

  // From 2.5 s for 1 s of a 3 s tone: sound for the first half, silence after the end.
  const auto across = SessionAudioPcm::decode(request(clips().stereoToneM4a(), 2'500'000, 1'000'000, 48'000));
  ASSERT_EQ(across.size(), 96'000u);
  // The tone ends 0.5 s in, at frame 24,000. The first 40,000 samples are 20,000 frames and lie
  // wholly inside it; the silence check begins at frame 26,000, which leaves 2,000 frames for what
  // the codec gives past the nominal end.
  EXPECT_GT(rms(across, 0, 40'000), 0.05);
  EXPECT_EQ(rms(across, 2 * 26'000), 0.0);
}

TEST_F(SessionAudioPcmTest, ToneLevelMatchesSoxWithinATenthOfADecibel) {
  const double reference = quorvane::testing::soxRmsAmplitude(clips().toneWav44k());
  // The 44.1 kHz PCM resampled to 48 kHz, and the 48 kHz AAC made from the same kind of tone.
  for (const auto& path : {clips().toneWav44k(), clips().stereoToneM4a()}) {
    const auto window = SessionAudioPcm::decode(request(path, 1'000'000, 1'000'000, 48'000));
    // 20·log10 of an amplitude ratio, so 0.1 dB allows a difference of about 1.2 percent. The
    // window runs from 1 s to 2 s of a 3 s tone, so neither edge of the file lowers the level.
    const double differenceDb = 20 * std::log10(rms(window) / reference);
    EXPECT_LT(std::abs(differenceDb), 0.1) << path << ": " << differenceDb << " dB";
  }
}

TEST_F(SessionAudioPcmTest, MonoIsHeardOnBothSidesAtFullLevel) {
  const auto window = SessionAudioPcm::decode(request(monoAac44k(), 1'000'000, 500'000, 48'000));
  double worst = 0;
  std::vector<float> left;
  // Samples alternate left and right, so i steps by two and window[i + 1] is the right sample of
  // the same frame. The difference must be exactly 0, as both sides carry the one mono channel.
  for (std::size_t i = 0; i + 1 < window.size(); i += 2) {
    worst = std::max(worst, double(std::abs(window[i] - window[i + 1])));
    left.push_back(window[i]);
  }
  EXPECT_EQ(worst, 0.0);
  // A sine's RMS is its amplitude over √2, here about 0.088. A mono channel spread at -3 dB would
  // give about 0.0625 and fail.
  EXPECT_NEAR(rms(left), 0.125 / std::sqrt(2.0), 0.004);  // lavfi's sine has amplitude 1/8
}

// A window decoded on its own must equal the same span decoded as part of a longer window: chunks are placed by
// time, the decoder is warmed up before the window, and the resampler's delay is accounted for.
TEST_F(SessionAudioPcmTest, AdjacentWindowsLineUpWithALongerOne) {
  for (const auto& path : {clips().stereoToneM4a(), mp3(), rawAac(), clips().toneWav44k()}) {
    const auto whole = SessionAudioPcm::decode(request(path, 500'000, 2'000'000, 48'000));
    const auto second = SessionAudioPcm::decode(request(path, 1'500'000, 1'000'000, 48'000));
    // whole spans 0.5 s to 2.5 s and second 1.5 s to 2.5 s, so second[i] has its twin at
    // whole[second.size() + i], 96,000 samples further on.
    ASSERT_EQ(second.size() * 2, whole.size());
    double worst = 0;
    for (std::size_t i = 0; i < second.size(); ++i) {
      worst = std::max(worst, double(std::abs(second[i] - whole[second.size() + i])));
    }
    EXPECT_LT(worst, 0.01) << path;
    int best = 0; double bestD = 1e9;
    for (int lag = -60; lag <= 60; ++lag) {
      double d = 0;
      for (std::size_t i = 4000; i < 20000; i += 2) d += std::abs(second[i] - whole[second.size() + i + 2 * lag]);
      if (d < bestD) { bestD = d; best = lag; }
    }
  }
}

TEST_F(SessionAudioPcmTest, StreamIndexCountsEveryAudioStream) {
  // The 6-channel stream is left out of the probe but still decodes, mixed down.
  EXPECT_GT(rms(SessionAudioPcm::decode(request(sixAndStereo(), 0, 500'000, 48'000, 0))), 0.01);
  EXPECT_GT(rms(SessionAudioPcm::decode(request(sixAndStereo(), 0, 500'000, 48'000, 1))), 0.01);
  try {
    SessionAudioPcm::decode(request(sixAndStereo(), 0, 500'000, 48'000, 2));
    ADD_FAILURE() << "a third stream decoded";
  } catch (const SessionAudioPcmError& error) {
    EXPECT_EQ(error.kind(), AudioError::missingStream);
  }
  // With no audio stream in the file, even the default index 0 has nothing to decode.
  EXPECT_THROW(SessionAudioPcm::decode(request(clips().videoWithoutAudio(), 0, 1'000, 48'000)), SessionAudioPcmError);
}

TEST_F(SessionAudioPcmTest, HostileAndBrokenFilesFailWithoutACrash) {
  const auto folder = clips().folder();
  // The stream is a temporary that closes at the end of its statement, so the text is in the file
  // before the path is handed back.
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return folder / name;
  };
  // Half of a real file; a text file dressed as video; a playlist and a concat list naming a real file.
  std::ifstream whole(clips().stereoToneM4a(), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  const std::string target = clips().stereoToneM4a().string();
  const std::filesystem::path hostile[] = {
      write("not_video.mp4", "this is not a video"),
      write("list.m3u8", "#EXTM3U\n#EXTINF:3,\n" + target + "\n"),
      write("list.ffconcat", "ffconcat version 1.0\nfile '" + target + "'\n"),
      write("empty.m4a", ""),
      "/dev/zero",
      folder,
  };
  for (const auto& path : hostile) {
    EXPECT_ANY_THROW(SessionAudioPcm::probe(path)) << path;
    EXPECT_ANY_THROW(SessionAudioPcm::decode(request(path, 0, 1'000'000, 48'000))) << path;
  }
  // A truncated file either fails or gives what it holds; it never crashes.
  const auto truncated = write("truncated.m4a", bytes.substr(0, bytes.size() / 2));
  try {
    const auto window = SessionAudioPcm::decode(request(truncated, 0, 3'000'000, 48'000));
    // 3 s of 48,000 frames with two samples each: a decode that succeeds returns the full length
    // even though the file holds less.
    EXPECT_EQ(window.size(), 288'000u);
  } catch (const std::exception&) {
  }
}

TEST_F(SessionAudioPcmTest, EncodeWritesA48kStereoM4a) {
  const auto output = clips().folder() / "mix.m4a";
  SessionAudioPcm::encode(clips().toneWav44k(), output);
  // A successful encode leaves only the final name; the .partial one beside it must be gone by the
  // time encode() returns.
  EXPECT_FALSE(std::filesystem::exists(clips().folder() / "mix.m4a.partial"));
  const auto tracks = SessionAudioPcm::probe(output);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].channels, 2);
  EXPECT_EQ(tracks[0].sampleRate, 48'000);
  EXPECT_NEAR(double(tracks[0].durationUs), 3'000'000.0, 60'000.0);
  const auto window = SessionAudioPcm::decode(request(output, 1'000'000, 500'000, 48'000));
  // The WAV is both the source and the reference, so this bounds the level change over resampling,
  // AAC encoding and decoding together.
  EXPECT_LT(std::abs(20 * std::log10(rms(window) / quorvane::testing::soxRmsAmplitude(clips().toneWav44k()))), 0.1);
}

TEST_F(SessionAudioPcmTest, AFailedEncodeLeavesNoFileBehind) {
  const auto folder = clips().folder();
  struct Case {
    const char* name;
    std::filesystem::path source, output;
  };
  const Case cases[] = {
      {"missing source", folder / "no-such.wav", folder / "out1.m4a"},
      {"source without audio", clips().videoWithoutAudio(), folder / "out2.m4a"},
      {"output folder missing", clips().toneWav44k(), folder / "no-such-folder" / "out3.m4a"},
  };
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(SessionAudioPcm::encode(c.source, c.output)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(c.output)) << c.name;
    auto partial = c.output;
    // += appends to the file name itself, giving out1.m4a.partial; /= would name an entry inside
    // it.
    partial += ".partial";
    EXPECT_FALSE(std::filesystem::exists(partial)) << c.name;
  }
}

TEST_F(SessionAudioPcmTest, ARewrittenFileIsOpenedAnew) {
  const auto path = clips().folder() / "rewritten.m4a";
  std::filesystem::copy_file(clips().stereoToneM4a(), path, std::filesystem::copy_options::overwrite_existing);
  // This decode has to come before the swap: it is what gives a cache the old file to hold on to.
  EXPECT_GT(rms(SessionAudioPcm::decode(request(path, 500'000, 100'000, 48'000))), 0.05);
  // The same name now holds silence; a cached demuxer of the old file must not answer for it.
  std::filesystem::remove(path);
  clips().make("rewritten.m4a", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "1", "-c:a", "aac"});
  EXPECT_LT(rms(SessionAudioPcm::decode(request(path, 500'000, 100'000, 48'000))), 1e-4);
}

}  // namespace
}  // namespace quorvane::exportkit
