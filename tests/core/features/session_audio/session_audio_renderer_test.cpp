/*
 * Renders short mixes with SessionAudioRenderer and checks the WAV file it writes byte by byte. A
 * fake decoder plays one constant stereo frame per path, so the expected sample at any position
 * can be worked out by hand. Intervals are written one after another as 48 kHz stereo with 16-bit
 * samples, and the tests find a moment in the file by its frame number. The failure cases also
 * check that nothing new is left on disk.
 */
#include "core/features/session_audio/data/session_audio_renderer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

using testing::FakeSessionAudioDecoder;

SessionAudioTrack track(std::string id, std::int64_t durationUs, std::int64_t offsetUs = 0) {
  return SessionAudioTrack::checked({.id = std::move(id), .label = "", .fingerprint = "f", .durationUs = durationUs,
                                     .enabled = true, .mapping = {offsetUs}});
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a little-endian number starting with its highest byte. The cast to an unsigned byte
// matters because a plain char of 0x80 or more could be sign-extended and spoil the upper bits.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | std::uint8_t(bytes[at + i]);
  return value;
}

// The index counts single samples after the 44-byte header, not frames: frame n has its left
// sample at 2n and its right one at 2n + 1. Sample 1, for instance, is in bytes 46 and 47.
std::int16_t sampleAt(const std::string& bytes, std::size_t index) {
  return std::int16_t(std::uint16_t(std::uint8_t(bytes[44 + 2 * index])) |
                      std::uint16_t(std::uint8_t(bytes[45 + 2 * index])) << 8);
}

class SessionAudioRendererTest : public ::testing::Test {
 protected:
  std::filesystem::path render(std::vector<AudioRenderInterval> intervals, std::function<bool()> cancelled = {}) {
    return testing::await(renderer.render(std::move(intervals), std::move(cancelled), output));
  }

  // The failure a render ends with; the output and any partial file must be absent afterwards.
  SessionAudioFailure failureOf(std::vector<AudioRenderInterval> intervals, std::function<bool()> cancelled = {}) {
    // Usable only while no earlier mix lies at output, because a file found there counts as a
    // leftover.
    try {
      render(std::move(intervals), std::move(cancelled));
    } catch (const SessionAudioException& error) {
      EXPECT_FALSE(std::filesystem::exists(output));
      // A render refused early may not have created the folder, and is_empty would throw on a
      // missing one.
      if (std::filesystem::exists(output.parent_path())) {
        EXPECT_TRUE(std::filesystem::is_empty(output.parent_path()));
      }
      return error.failure();
    }
    ADD_FAILURE() << "the render succeeded";
    // No test here expects this value, so the caller's comparison fails as well.
    return SessionAudioFailure::unavailable;
  }

  // The output path is derived from dir and the renderer is given decoder, so both have to be
  // declared before their users.
  QTemporaryDir dir;
  std::filesystem::path output = std::filesystem::path(dir.path().toStdString()) / "mix" / "out.wav";
  std::shared_ptr<FakeSessionAudioDecoder> decoder = std::make_shared<FakeSessionAudioDecoder>();
  SessionAudioRenderer renderer{decoder};
};

TEST_F(SessionAudioRendererTest, WritesTwentySecondsInEightSecondChunksWithAHeaderSoxReads) {
  decoder->play("/a.m4a", {0.25f, -0.25f});
  render({{0, 20'000'000, {{track("a", 60'000'000), "/a.m4a"}}}});
  std::vector<std::int64_t> durations;
  for (const auto& request : decoder->requests) durations.push_back(request.durationUs);
  EXPECT_EQ(durations, (std::vector<std::int64_t>{8'000'000, 8'000'000, 4'000'000}));
  const std::string bytes = readAll(output);
  // 20 s at 48,000 frames of 4 bytes make 3,840,000 bytes. The size at offset 4 is 36 higher, as
  // it counts everything after the first 8 bytes.
  ASSERT_EQ(bytes.size(), 44u + 3'840'000u);
  EXPECT_EQ(u32At(bytes, 40), 3'840'000u);
  EXPECT_EQ(u32At(bytes, 4), 3'840'036u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(sampleAt(bytes, 0), 8192);  // round(0.25 × 32767)
  EXPECT_EQ(sampleAt(bytes, 1), -8192);

  QProcess sox;
  // A separate program reads the header too. It counts samples per channel, so 20 s appear as
  // 960,000.
  sox.start("sox", {"--i", QString::fromStdString(output.string())});
  ASSERT_TRUE(sox.waitForFinished(60'000));
  const QString info = QString::fromUtf8(sox.readAllStandardOutput());
  EXPECT_TRUE(info.contains("Channels       : 2")) << info.toStdString();
  EXPECT_TRUE(info.contains("Sample Rate    : 48000")) << info.toStdString();
  EXPECT_TRUE(info.contains("960000 samples")) << info.toStdString();
}

TEST_F(SessionAudioRendererTest, PlacesTracksByTheirMappingAndSumsWithClipping) {
  decoder->play("/late.wav", {0.5f, 0.5f});
  decoder->play("/full.wav", {1.0f, -1.0f});
  auto late = track("late", 1'000'000, -2'000'000);  // begins 2 s into the interval, lasts 1 s
  auto disabled = track("off", 9'000'000).copyWith({.enabled = false});
  render({{0, 4'000'000, {{late, "/late.wav"}, {disabled, "/off.wav"}}},
          {0, 1'000'000, {{track("x", 9'000'000), "/full.wav"}, {track("y", 9'000'000), "/full.wav"}}},
          {0, 500'000, {}}});
  // A disabled track isn't just muted; its file is never requested from the decoder.
  for (const auto& request : decoder->requests) EXPECT_NE(request.path, "/off.wav");
  const std::string bytes = readAll(output);
  // The intervals last 4, 1 and 0.5 s, together 5.5 s, written as 11 / 2 to stay in whole numbers.
  ASSERT_EQ(bytes.size(), 44u + 4u * 48'000 * 11 / 2);
  EXPECT_EQ(sampleAt(bytes, 2 * (2 * 48'000 - 1)), 0);       // before the late track
  EXPECT_EQ(sampleAt(bytes, 2 * (2 * 48'000)), 16384);       // its first frame
  EXPECT_EQ(sampleAt(bytes, 2 * (3 * 48'000 - 1)), 16384);   // its last frame
  EXPECT_EQ(sampleAt(bytes, 2 * (3 * 48'000)), 0);           // after it ended
  EXPECT_EQ(sampleAt(bytes, 2 * (4 * 48'000)), 32767);       // two full-scale tracks clip
  // The right channels add up to -2.0, which is limited to -1.0 and then scaled by 32767.
  EXPECT_EQ(sampleAt(bytes, 2 * (4 * 48'000) + 1), -32767);  // never −32768
  EXPECT_EQ(sampleAt(bytes, 2 * (5 * 48'000)), 0);           // the silent interval
}

TEST_F(SessionAudioRendererTest, BlendsChannelsAndAppliesTheTrackGain) {
  decoder->play("/s.wav", {0.5f, 0.1f});
  auto blended = track("b", 1'000'000).copyWith({.gainDb = -6.0205999, .blendChannels = true});
  render({{0, 100'000, {{blended, "/s.wav"}}}});
  const std::string bytes = readAll(output);
  // Blending averages 0.5 and 0.1 to 0.3, and -6.02 dB halves that to 0.15, giving 4915 in both
  // channels.
  EXPECT_EQ(sampleAt(bytes, 0), std::int16_t(std::lround(0.3 * 0.5 * 32767)));
  EXPECT_EQ(sampleAt(bytes, 1), sampleAt(bytes, 0));
}

TEST_F(SessionAudioRendererTest, RefusesAndCleansUp) {
  EXPECT_EQ(failureOf({}), SessionAudioFailure::invalidFile);
  EXPECT_EQ(failureOf({{0, 0, {}}}), SessionAudioFailure::invalidFile);
  // The RIFF size field holds the data size plus 36 in 32 bits, so 4,294,967,260 data bytes are
  // already one too many. Dividing by 4 and 48,000 turns that into about 22,369.6 s, and the extra
  // 1000 µs outweigh the rounding.
  EXPECT_EQ(failureOf({{0, 4'294'967'260LL / 4 * 1'000'000 / 48'000 + 1000, {}}}), SessionAudioFailure::invalidFile);
  EXPECT_FALSE(std::filesystem::exists(output.parent_path()));  // refused before any file was touched

  // The counter runs on from the first render into the second, which is why the second waits for 4
  // and not for 2.
  int asked = 0;
  EXPECT_EQ(failureOf({{0, 20'000'000, {}}}, [&] { return ++asked == 2; }), SessionAudioFailure::cancelled);
  EXPECT_EQ(failureOf({{0, 1'000'000, {}}}, [&] { return ++asked == 4; }), SessionAudioFailure::cancelled);

  decoder->play("/nan.wav", {0.1f, std::nanf("")});
  EXPECT_EQ(failureOf({{0, 1'000'000, {{track("n", 1'000'000), "/nan.wav"}}}}), SessionAudioFailure::invalidFile);
  // The decoder now answers at 44,100 Hz, which is refused and not resampled.
  decoder->answerRate = 44'100;
  EXPECT_EQ(failureOf({{0, 1'000'000, {{track("r", 1'000'000), "/a.wav"}}}}), SessionAudioFailure::invalidFile);

  // A failed render leaves a mix already at the path as it was.
  decoder->answerRate.reset();
  render({{0, 1'000, {}}});
  const std::string before = readAll(output);
  decoder->play("/nan.wav", {std::nanf(""), 0.0f});
  // failureOf can't be used here, since it insists that no file exists at output.
  EXPECT_THROW(render({{0, 1'000'000, {{track("n", 1'000'000), "/nan.wav"}}}}), SessionAudioException);
  EXPECT_EQ(readAll(output), before);
}

}  // namespace
}  // namespace quorvane::session_audio
