#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::video_sync {
namespace {

using testing::MediaClipsTest;

// A decoder whose windows fail at the listed starts (µs) and otherwise give a steady full-scale square wave.
class FailingDecoder final : public session_audio::SessionAudioDecoder {
 public:
  explicit FailingDecoder(std::set<std::int64_t> failing) : failing_(std::move(failing)) {}
  QCoro::Task<std::vector<session_audio::AudioStreamInfo>> probe(std::string) override { co_return {}; }
  QCoro::Task<session_audio::AudioPcmWindow> decode(session_audio::AudioDecodeRequest request) override {
    starts.push_back(request.startUs);
    if (failing_.count(request.startUs)) throw std::runtime_error("audio-decode-failed");
    const std::int64_t frames = (request.sampleRate * request.durationUs + 999'999) / 1'000'000;
    co_return session_audio::AudioPcmWindow{std::vector<float>(std::size_t(2 * frames), 1.0f), request.startUs,
                                            request.sampleRate};
  }
  QCoro::Task<void> encodeMix(std::string, std::string) override { co_return; }
  std::vector<std::int64_t> starts;

 private:
  std::set<std::int64_t> failing_;
};

std::optional<RecordingLoudnessEnvelope> build(session_audio::SessionAudioDecoder& decoder, std::int64_t durationUs,
                                               const std::string& path, bool* heardAny = nullptr) {
  return testing::await(buildRecordingLoudnessEnvelope(decoder, durationUs, {}, {}, path, 0, heardAny));
}

TEST(RecordingLoudnessEnvelopeTest, FileFormatIsExactAndStrict) {
  const RecordingLoudnessEnvelope envelope{100, {0.0f, -100.0f, -6.5f}};
  const auto bytes = envelope.encode();
  ASSERT_EQ(bytes.size(), 24u);
  const std::vector<std::uint8_t> head{0x4C, 0x53, 0x45, 0x56, 0x01, 0x00, 0x64, 0x00, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12), head);
  EXPECT_EQ(RecordingLoudnessEnvelope::decode(bytes), envelope);

  auto version2 = bytes;
  version2[4] = 2;
  auto longer = bytes;
  longer.push_back(0);
  auto zeroBin = bytes;
  zeroBin[6] = 0;
  auto hugeCount = bytes;
  hugeCount[11] = 0xFF;
  for (const auto& bad : {version2, longer, zeroBin, hugeCount, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 11)}) {
    EXPECT_FALSE(RecordingLoudnessEnvelope::decode(bad));
  }
}

TEST(RecordingLoudnessEnvelopeTest, StoreKeepsFourInMemoryAndSafeFilesOnDisk) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString() + "/audio_envelopes";
  RecordingEnvelopeStore store(folder);
  const RecordingLoudnessEnvelope a{100, {1.0f}};
  store.write("sha:ab/../c-0", a);
  EXPECT_TRUE(std::filesystem::exists(folder / "sha_ab_.._c-0.lsenv"));
  EXPECT_FALSE(std::filesystem::exists(folder / "sha_ab_.._c-0.lsenv.partial"));
  for (int i = 1; i <= 4; ++i) store.write("k" + std::to_string(i), {100, {float(i)}});

  // A fresh store reads from disk; a damaged file counts as absent and stays in place.
  RecordingEnvelopeStore reopened(folder);
  EXPECT_EQ(reopened.read("sha:ab/../c-0"), a);
  std::ofstream(folder / "k1.lsenv", std::ios::binary | std::ios::app) << 'x';
  EXPECT_FALSE(reopened.read("k1"));
  EXPECT_TRUE(std::filesystem::exists(folder / "k1.lsenv"));
  // The first store still holds k1 in memory (one of its four newest) but forgot the first key's memory copy.
  EXPECT_EQ(store.read("k1"), (RecordingLoudnessEnvelope{100, {1.0f}}));
  std::filesystem::remove(folder / "sha_ab_.._c-0.lsenv");
  EXPECT_FALSE(store.read("sha:ab/../c-0"));
  EXPECT_FALSE(store.read("never"));
}

TEST(RecordingLoudnessEnvelopeTest, DecoderPathBinsAndFailures) {
  FailingDecoder fine({});
  const auto short250 = build(fine, 250'000, "/x/a.m4a");
  ASSERT_TRUE(short250);
  ASSERT_EQ(short250->levelsDb.size(), 3u);
  EXPECT_NEAR(short250->levelsDb[0], 0.0f, 1e-4);
  EXPECT_FALSE(build(fine, 0, "/x/a.m4a"));

  FailingDecoder firstThree({0, 10'000'000, 20'000'000});
  EXPECT_FALSE(build(firstThree, 60'000'000, "/x/a.m4a"));
  EXPECT_EQ(firstThree.starts.size(), 3u);

  FailingDecoder laterThree({10'000'000, 20'000'000, 30'000'000});
  bool heard = false;
  const auto partial = build(laterThree, 40'000'000, "/x/a.m4a", &heard);
  ASSERT_TRUE(partial);
  EXPECT_TRUE(heard);
  EXPECT_NEAR(partial->levelsDb[99], 0.0f, 1e-4);
  EXPECT_EQ(partial->levelsDb[100], -100.0f);
  EXPECT_EQ(partial->levelsDb[399], -100.0f);

  // A recording that breaks off after its first window (its announced length kept): three failures in a row end
  // the reading, not one decoder call per remaining window; two in a row do not.
  std::set<std::int64_t> afterTheBreak;
  for (std::int64_t start = 10'000'000; start < 600'000'000; start += 10'000'000) afterTheBreak.insert(start);
  FailingDecoder brokenOff(afterTheBreak);
  const auto cut = build(brokenOff, 600'000'000, "/x/a.m4a", &heard);
  ASSERT_TRUE(cut);
  EXPECT_EQ(brokenOff.starts, (std::vector<std::int64_t>{0, 10'000'000, 20'000'000, 30'000'000}));
  ASSERT_EQ(cut->levelsDb.size(), 6'000u);
  EXPECT_NEAR(cut->levelsDb[99], 0.0f, 1e-4);
  EXPECT_EQ(cut->levelsDb[100], -100.0f);
  EXPECT_EQ(cut->levelsDb[5'999], -100.0f);
  FailingDecoder twoInARow({10'000'000, 20'000'000, 40'000'000, 50'000'000});
  const auto gapped = build(twoInARow, 70'000'000, "/x/a.m4a");
  ASSERT_TRUE(gapped);
  EXPECT_EQ(twoInARow.starts.size(), 7u);
  EXPECT_NEAR(gapped->levelsDb[300], 0.0f, 1e-4);
  EXPECT_NEAR(gapped->levelsDb[699], 0.0f, 1e-4);

  // A short recording whose every window failed: silent throughout, and not cached.
  FailingDecoder allFail({0, 10'000'000});
  QTemporaryDir dir;
  RecordingEnvelopeStore store(dir.path().toStdString());
  const auto silent = testing::await(cachedRecordingLoudnessEnvelope(store, "k", allFail, 15'000'000, {}, {}, "/x/a.m4a", 0));
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->levelsDb, std::vector<float>(150, -100.0f));
  EXPECT_FALSE(store.read("k"));
  // A recording longer than 48 hours is not sized at all.
  EXPECT_FALSE(build(fine, 49LL * 3600 * 1'000'000, "/x/a.m4a"));
}

class WavEnvelopeTest : public MediaClipsTest {};

TEST_F(WavEnvelopeTest, WavBinsLevelsAndProgress) {
  // 11,025 Hz: bins alternate 1,103 and 1,102 frames; a full-scale square wave (+/-1) is 0 dB in every bin.
  const auto square = clips().make("square11025.wav", {"-f", "lavfi", "-i", "aevalsrc='if(lt(mod(n,2),1),-1,1)':s=11025:d=1",
                                                       "-c:a", "pcm_s16le"});
  const auto info = readWavFileInfo(square);
  ASSERT_TRUE(info);
  std::atomic<bool> cancel{false};
  std::vector<double> fractions;
  const auto levels = wavEnvelopeLevels(square, *info, cancel, [&](double f) { fractions.push_back(f); });
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->size(), 10u);
  for (const float level : *levels) EXPECT_NEAR(level, 0.0f, 0.01f);
  ASSERT_FALSE(fractions.empty());
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

  // The bin boundaries: a loud first 1,103 frames then silence puts all loudness into bin 0.
  const auto step = clips().make("step11025.wav", {"-f", "lavfi", "-i", "aevalsrc='if(lt(n,1103),1,0)':s=11025:d=1",
                                                   "-c:a", "pcm_f32le"});
  const auto stepLevels = wavEnvelopeLevels(step, *readWavFileInfo(step), cancel);
  ASSERT_TRUE(stepLevels);
  EXPECT_NEAR((*stepLevels)[0], 0.0f, 1e-4);
  EXPECT_EQ((*stepLevels)[1], -100.0f);

  const auto silence = clips().make("silence24.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0.5",
                                                      "-c:a", "pcm_s24le"});
  const auto silent = testing::await(buildRecordingLoudnessEnvelope(*std::make_unique<FailingDecoder>(std::set<std::int64_t>{}),
                                                                    500'000, {}, {}, silence.string(), 0));
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->levelsDb, std::vector<float>(5, -100.0f));

  cancel = true;
  EXPECT_FALSE(wavEnvelopeLevels(square, *info, cancel));
  // Cancelled through the caller's callback: none.
  FailingDecoder decoder({});
  EXPECT_FALSE(testing::await(buildRecordingLoudnessEnvelope(decoder, 1'000'000, [] { return true; }, {}, square.string(), 0)));
  EXPECT_TRUE(decoder.starts.empty());
}

TEST(WavEnvelopeSamplesTest, SampleFormsAndNonFiniteChannels) {
  QTemporaryDir dir;
  auto write = [&](const std::string& name, std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                   const std::string& samples) {
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::uint16_t align = std::uint16_t(channels * bits / 8);
    const std::string fmt = "fmt " + le32(16) + le16(tag) + le16(channels) + le32(1000) + le32(1000 * align) + le16(align) + le16(bits);
    const std::string body = "WAVE" + fmt + "data" + le32(std::uint32_t(samples.size())) + samples;
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary) << "RIFF" << le32(std::uint32_t(body.size())) << body;
    return std::filesystem::path(path);
  };
  std::atomic<bool> cancel{false};
  auto levelOf = [&](const std::filesystem::path& file) { return (*wavEnvelopeLevels(file, *readWavFileInfo(file), cancel))[0]; };
  // 24-bit 00 00 80 is -1.0; 8-bit 0x80 is 0; 16-bit -32768 is full scale.
  EXPECT_NEAR(levelOf(write("a.wav", 1, 1, 24, std::string("\x00\x00\x80", 3))), 0.0f, 1e-5);
  EXPECT_EQ(levelOf(write("b.wav", 1, 1, 8, std::string(100, '\x80'))), -100.0f);
  EXPECT_NEAR(levelOf(write("c.wav", 1, 1, 16, std::string("\x00\x80", 2))), 0.0f, 1e-5);
  // Each encoding at half scale in one channel of several: its square (1/4) over the channel count.
  const double half64 = 0.5;
  const float half32 = 0.5f;
  const struct {
    const char* name;
    std::uint16_t tag, channels, bits;
    std::string firstSample;
  } halfScale[] = {
      {"u8.wav", 1, 2, 8, std::string("\xc0", 1)},
      {"s16.wav", 1, 3, 16, std::string("\x00\x40", 2)},
      {"s24.wav", 1, 2, 24, std::string("\x00\x00\x40", 3)},
      {"s32.wav", 1, 2, 32, std::string("\x00\x00\x00\xc0", 4)},  // -0.5
      {"f32.wav", 3, 4, 32, std::string(reinterpret_cast<const char*>(&half32), 4)},
      {"f64.wav", 3, 2, 64, std::string(reinterpret_cast<const char*>(&half64), 8)},
  };
  for (const auto& form : halfScale) {
    SCOPED_TRACE(form.name);
    const std::size_t bytes = form.bits / 8;
    // The other channels silent: zero bytes, and 0x80 for the unsigned 8-bit form.
    const std::string silent(bytes * (form.channels - 1u), form.bits == 8 ? '\x80' : '\0');
    EXPECT_NEAR(levelOf(write(form.name, form.tag, form.channels, form.bits, form.firstSample + silent)),
                10 * std::log10(0.25 / form.channels), 1e-4);
  }
  // 70,050 frames at 1 kHz, longer than one read: each 100-frame bin at its own level, the bin across the
  // first read's end included, and a last bin of 50 frames.
  {
    std::string samples;
    for (int frame = 0; frame < 70'050; ++frame) {
      const std::int16_t value = (frame / 100) % 2 == 1 ? 16384 : 8192;
      samples += std::string{char(value & 0xff), char(value >> 8)};
    }
    const auto file = write("long.wav", 1, 1, 16, samples);
    const auto levels = wavEnvelopeLevels(file, *readWavFileInfo(file), cancel);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 701u);
    for (std::size_t bin = 0; bin < levels->size(); ++bin) {
      ASSERT_NEAR((*levels)[bin], 20 * std::log10(bin % 2 == 1 ? 0.5 : 0.25), 1e-4) << "bin " << bin;
    }
  }
  // Stereo float with a NaN left channel: the right channel's square over two channels.
  const float frame[2] = {std::nanf(""), 1.0f};
  EXPECT_NEAR(levelOf(write("d.wav", 3, 2, 32, std::string(reinterpret_cast<const char*>(frame), 8))),
              10 * std::log10(0.5), 1e-4);
}

}  // namespace
}  // namespace quorvane::video_sync
