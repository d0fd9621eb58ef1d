#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/features/video_sync/data/recording_chunk_clock.h"
#include "core/features/video_sync/data/wav_file_info.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::video_sync {
namespace {

using testing::MediaClipsTest;

std::string le16(std::uint16_t v) { return {char(v), char(v >> 8)}; }
std::string le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }
std::string chunk(const std::string& id, const std::string& payload, std::optional<std::uint32_t> size = {}) {
  std::string out = id + le32(size.value_or(std::uint32_t(payload.size()))) + payload;
  if (payload.size() % 2) out.push_back('\0');
  return out;
}
std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const std::uint16_t align = std::uint16_t(channels * bits / 8);
  return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}
std::string wave(const std::string& chunks, const std::string& container = "RIFF") {
  return container + le32(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}
// A bext payload of 602 bytes with the origination date and time and the time reference.
std::string bext(const std::string& date, const std::string& time, std::uint64_t reference) {
  std::string b(602, '\0');
  std::memcpy(b.data() + 320, date.data(), std::min<std::size_t>(date.size(), 10));
  std::memcpy(b.data() + 330, time.data(), std::min<std::size_t>(time.size(), 8));
  const std::string ref = le64(reference);
  std::memcpy(b.data() + 338, ref.data(), 8);
  return chunk("bext", b);
}
std::optional<WavFileInfo> parse(const std::string& bytes, std::optional<std::uint64_t> size = {}) {
  return parseWavHead({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, size.value_or(bytes.size()));
}

TEST(WavFileInfoTest, HeaderWalkEdgeCases) {
  const std::string pcm16 = fmt(1, 2, 48'000, 16);
  EXPECT_FALSE(parse(std::string(43, '\0')));
  const std::string minimal = wave(pcm16 + chunk("data", ""));
  ASSERT_EQ(minimal.size(), 44u);
  const auto empty = parse(minimal);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dataSize, 0u);
  EXPECT_EQ(empty->durationUs(), 0);
  EXPECT_EQ(empty->dataOffset, 44u);

  // A size field of 0 or one past the end spans the rest of the file; 1001 bytes at block align 4 keep 1000.
  const std::string samples(1001, '\x01');
  EXPECT_EQ(parse(wave(pcm16 + chunk("data", samples, 0)))->dataSize, 1000u);
  EXPECT_EQ(parse(wave(pcm16 + chunk("data", samples, 5'000'000)))->dataSize, 1000u);
  EXPECT_EQ(parse(wave(pcm16 + chunk("data", samples)))->dataSize, 1000u);

  // RF64: the 64-bit size of ds64 replaces 0xFFFFFFFF, bounded by the file's real length; RIFF ignores ds64.
  const std::string ds64 = chunk("ds64", le64(0) + le64(400) + le64(0) + le32(0));
  const auto rf64 = parse(wave(ds64 + pcm16 + chunk("data", std::string(800, '\0'), 0xFFFFFFFFu), "RF64"));
  ASSERT_TRUE(rf64);
  EXPECT_EQ(rf64->dataSize, 400u);
  EXPECT_EQ(parse(wave(ds64 + pcm16 + chunk("data", std::string(800, '\0'), 0xFFFFFFFFu)))->dataSize, 800u);
  const auto fromHead = parse(wave(ds64 + pcm16 + chunk("data", std::string(8, '\0'), 0xFFFFFFFFu), "BW64"), 1u << 30);
  ASSERT_TRUE(fromHead);
  EXPECT_EQ(fromHead->dataSize, 400u);

  // An odd chunk is followed by its pad byte; the walk still finds fmt after it.
  EXPECT_TRUE(parse(wave(chunk("junk", "abc") + pcm16 + chunk("data", std::string(4, '\0')))));

  // Extensible with the float sub-format reads as float; other tags, zero fields, short fmt are refused.
  const std::string extensible = chunk("fmt ", le16(0xFFFE) + le16(1) + le32(8000) + le32(32000) + le16(4) + le16(32) +
                                                    le16(22) + le16(32) + le32(0) + le16(3) + std::string(14, '\0'));
  const auto ext = parse(wave(extensible + chunk("data", std::string(8, '\0'))));
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->encoding, WavSampleEncoding::ieeeFloat);
  EXPECT_TRUE(ext->isDecodable());
  EXPECT_FALSE(parse(wave(fmt(2, 1, 8000, 16) + chunk("data", std::string(8, '\0')))));
  EXPECT_FALSE(parse(wave(fmt(1, 0, 8000, 16) + chunk("data", std::string(8, '\0')))));
  EXPECT_FALSE(parse(wave(chunk("fmt ", std::string(14, '\0')) + chunk("data", std::string(30, '\0')))));
  EXPECT_FALSE(parse(wave(pcm16 + chunk("junk", std::string(30, '\0')))));
  EXPECT_FALSE(parse("RIFX" + wave(pcm16 + chunk("data", "")).substr(4)));
  // 12-bit integer samples read, but not for the envelope reader.
  EXPECT_FALSE(parse(wave(fmt(1, 1, 8000, 12) + chunk("data", std::string(30, '\0'))))->isDecodable());
}

TEST(WavFileInfoTest, RecorderClocks) {
  const std::string pcm = fmt(1, 1, 48'000, 16);
  const std::string data = chunk("data", std::string(96'000, '\0'));
  auto clockOf = [&](const std::string& extra) { return parse(wave(pcm + extra + data))->clock; };

  // bext time reference in samples at the fmt rate; precise, with the bext date.
  auto clock = clockOf(bext("2024-06-01", "14:03:27", 48'000ull * 3600));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->source, "bext");
  EXPECT_TRUE(clock->precise);
  EXPECT_EQ(clock->timeOfDayUs, 3'600'000'000);
  EXPECT_EQ(clock->year, 2024);

  // Zero reference: the written time, not precise; a blank date and no iXML date give no clock.
  clock = clockOf(bext("2024-06-01", "14:03:27", 0));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->source, "bextOrigination");
  EXPECT_FALSE(clock->precise);
  EXPECT_EQ(clock->timeOfDayUs, (14 * 3600 + 3 * 60 + 27) * 1'000'000LL);
  EXPECT_EQ(clock->month, 6);
  EXPECT_FALSE(clockOf(bext("", "14:03:27", 0)));
  EXPECT_EQ(clockOf(bext("2024:6:1", "14:03:27", 0))->day, 1);
  EXPECT_FALSE(clockOf(bext("1989-12-31", "14:03:27", 0)));
  EXPECT_FALSE(clockOf(bext("2024-13-01", "14:03:27", 0)));

  // iXML after a zero bext reference: LO without HI counts HI as 0; the iXML rate counts unless it is 0.
  const auto ixml = [](const std::string& body) { return chunk("iXML", "<BWFXML>" + body + "</BWFXML>"); };
  clock = clockOf(bext("2024-06-01", "", 0) +
                  ixml("<BWF_TIME_REFERENCE_LOW>96000</BWF_TIME_REFERENCE_LOW>"
                       "<timestamp_samples_since_midnight_lo> 4800 </timestamp_samples_since_midnight_lo>"
                       "<TIMESTAMP_SAMPLE_RATE>96000</TIMESTAMP_SAMPLE_RATE>"));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->source, "ixml");
  EXPECT_EQ(clock->timeOfDayUs, 50'000);
  EXPECT_EQ(clock->year, 2024);
  clock = clockOf(ixml("<BWF_TIME_REFERENCE_HIGH>1</BWF_TIME_REFERENCE_HIGH><BWF_TIME_REFERENCE_LOW>0</BWF_TIME_REFERENCE_LOW>"
                       "<TIMESTAMP_SAMPLE_RATE>0</TIMESTAMP_SAMPLE_RATE>"));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->timeOfDayUs, 4294967296LL * 1'000'000 / 48'000);
  EXPECT_FALSE(clock->hasDate());
  // A hostile sample count does not wrap into a plausible time of day.
  clock = clockOf(ixml("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>2000000000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                       "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                       "<TIMESTAMP_SAMPLE_RATE>1</TIMESTAMP_SAMPLE_RATE>"));
  EXPECT_TRUE(!clock || !recordingClockStartNear(*clock, DateTime::utc(2024, 6, 1)));
  // Halves that do not fit 64 signed bits together are no sample count: a high half of 2^32 + 1 would wrap to
  // 2^32 samples, a plausible time, and a low half past 32 bits or below zero is not a half.
  const auto halves = [&](const char* high, const char* low) {
    return clockOf(ixml(std::string("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>") + high + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" +
                        "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" + low + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"));
  };
  for (const auto& [high, low] : std::vector<std::pair<const char*, const char*>>{{"4294967297", "48000"},
                                                                                   {"2147483648", "48000"},
                                                                                   {"9223372036854775807", "1"},
                                                                                   {"-1", "48000"},
                                                                                   {"0", "4294967296"},
                                                                                   {"0", "-48000"}}) {
    EXPECT_FALSE(halves(high, low)) << high << " " << low;
  }
  clock = halves("1", "4294967295");  // both halves at their widest still count
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->timeOfDayUs, (4294967296LL + 4294967295LL) * 1'000'000 / 48'000);
  // A megabyte of iXML without any element is read and found empty.
  EXPECT_FALSE(clockOf(ixml(std::string(1'000'000, 'x'))));
}

TEST(WavFileInfoTest, ClockInstantsOnTheLocalCalendar) {
  testing::ScopedTimeZone zone("CET-1");
  WavRecordingClock clock{"bext", (23 * 60 + 50) * 60'000'000LL, true};
  // A dateless 23:50 clock, 20 minutes long, against a session from 00:05 to 00:30 local: the day before wins.
  const auto sessionStart = DateTime::utc(2024, 6, 1, 23, 5);  // 00:05 on 2 June local
  const auto start = recordingStartUtc(clock, 20 * 60'000'000LL, sessionStart, sessionStart.plusMilliseconds(25 * 60'000));
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, DateTime::utc(2024, 6, 1, 22, 50));
  EXPECT_FALSE(recordingStartUtc(clock, 60'000'000LL, sessionStart, sessionStart.plusMilliseconds(60'000)));

  // Near an instant: the nearest of today, yesterday and tomorrow.
  EXPECT_EQ(recordingClockStartNear(clock, DateTime::utc(2024, 6, 2, 0, 30)), DateTime::utc(2024, 6, 1, 22, 50));
  EXPECT_FALSE(recordingClockStartNear(clock, std::nullopt));
  // With its own date the clock ignores the reference; 24:00:00 is no time of day.
  clock.year = 2024;
  clock.month = 3;
  clock.day = 31;
  EXPECT_EQ(recordingClockStartNear(clock, std::nullopt), DateTime::utc(2024, 3, 31, 22, 50));
  clock.timeOfDayUs = 86'400'000'000LL;
  EXPECT_FALSE(recordingClockStartNear(clock, DateTime::utc(2024, 6, 1)));
}

class WavFilesTest : public MediaClipsTest {};

TEST_F(WavFilesTest, FfmpegFormatsReadWithTheirLayoutAndTiming) {
  const struct {
    const char* codec;
    const char* extra;
    WavSampleEncoding encoding;
    int bits;
  } cases[] = {{"pcm_u8", "", WavSampleEncoding::pcmInteger, 8},   {"pcm_s16le", "", WavSampleEncoding::pcmInteger, 16},
               {"pcm_s24le", "", WavSampleEncoding::pcmInteger, 24}, {"pcm_s32le", "", WavSampleEncoding::pcmInteger, 32},
               {"pcm_f32le", "", WavSampleEncoding::ieeeFloat, 32},  {"pcm_f64le", "", WavSampleEncoding::ieeeFloat, 64},
               {"pcm_s16le", "rf64", WavSampleEncoding::pcmInteger, 16}};
  for (const auto& c : cases) {
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025:duration=2", "-ac", "2", "-c:a", c.codec};
    if (std::string(c.extra) == "rf64") args << "-rf64" << "always";
    const auto file = clips().make(std::string(c.codec) + c.extra + ".wav", args);
    const auto info = readWavFileInfo(file);
    ASSERT_TRUE(info) << c.codec << c.extra;
    EXPECT_EQ(info->encoding, c.encoding) << c.codec;
    EXPECT_EQ(info->bitsPerSample, c.bits) << c.codec;
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->sampleRate, 11'025u);
    EXPECT_EQ(info->durationUs(), 2'000'000) << c.codec << c.extra;
    EXPECT_TRUE(info->isDecodable());
    EXPECT_EQ(readRecordingFileTiming(file).durationMs, 2'000);
  }
  // A bext chunk written by ffmpeg with a time reference: the clock reads from the file.
  const auto bwf = clips().make("bext.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "1", "-write_bext", "1",
                                             "-metadata", "time_reference=172800000", "-metadata", "origination_date=2024-06-01",
                                             "-metadata", "origination_time=01:00:00", "-c:a", "pcm_s16le"});
  const auto info = readWavFileInfo(bwf);
  ASSERT_TRUE(info && info->clock);
  EXPECT_EQ(info->clock->source, "bext");
  EXPECT_EQ(info->clock->timeOfDayUs, 3'600'000'000LL);
  EXPECT_FALSE(readWavFileInfo(clips().folder() / "missing.wav"));
  EXPECT_EQ(readRecordingFileTiming(clips().folder() / "missing.mp3"), RecordingFileTiming{});
}

}  // namespace
}  // namespace quorvane::video_sync
