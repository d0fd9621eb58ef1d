/*
 * Checks what is read from a movie box: duration, creation time, display frame, firmware and, for
 * GoPro clips, the true start time. The first tests hand hand-built movie payloads straight to the
 * parsing functions. The fixture tests write whole files, sparse, encoded by ffmpeg or laid out
 * like a GoPro's, and run the probes on them. They also count the log records, which pile up over
 * a test, so the order of the probes within a test matters to the expected counts.
 */
#include "core/features/session_video/data/mp4_display_frame_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "tests/support/media_clips.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using namespace testing::mp4;

// Takes the movie box's payload, that is its child boxes one after another, without the moov
// header itself.
Mp4BufferedAtom moovOf(const std::string& payload) { return Mp4BufferedAtom({payload.begin(), payload.end()}); }

// The stream is flushed and closed on return, so a caller can open the file again or measure it at
// once.
void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Writes `head`, then a moov header of `payload` bytes at `moovAt`, leaving the rest a hole.
void writeSparse(const fs::path& file, const std::string& head, std::uint64_t moovAt, std::uint64_t payload) {
  // Creates the file and truncates an older one, so the descriptor opened next needs no create
  // flag.
  writeFile(file, head);
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string header = be32(static_cast<std::uint32_t>(payload + 8)) + "moov";
  ASSERT_EQ(::pwrite(fd, header.data(), header.size(), static_cast<off_t>(moovAt)), 8);
  // Stretches the file to exactly the end of the declared moov; one byte less and the box would no
  // longer fit the file. The added range reads as zeros.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(moovAt + 8 + payload)), 0);
  ::close(fd);
}

TEST(Mp4MovieHeaderTest, DurationAndCreationFollowTheHeaderVersion) {
  struct Case {
    const char* name;
    std::string mvhd;
    // In microseconds, cut down and not rounded: 1201 / 600 s is 2.0016666... s and gives
    // 2,001,666.
    std::optional<std::int64_t> durationUs;
    // In milliseconds since 1970, though the header counts its seconds from 1904. A date before
    // 2000 or beyond what can be expressed gives nothing, while the duration beside it is still
    // read.
    std::optional<std::int64_t> createdMs;
  };
  constexpr std::int64_t k2024 = 1'714'557'600;  // 2024-05-01T10:00:00Z
  const Case cases[] = {
      {"version 0", mvhd(mp4Seconds(k2024), 600, 1'201), 2'001'666, k2024 * 1000},
      {"version 1", mvhd(mp4Seconds(k2024), 90'000, 180'000, 1), 2'000'000, k2024 * 1000},
      {"duration all ones", mvhd(0, 1000, ~0ull, 1), std::nullopt, std::nullopt},
      {"timescale 0", mvhd(0, 0, 1000), std::nullopt, std::nullopt},
      {"large duration needs 128 bits", mvhd(0, 1, 1ull << 60, 1), std::nullopt, std::nullopt},
      {"1999-12-31T23:59:59Z", mvhd(mp4Seconds(946'684'799), 1, 1), 1'000'000, std::nullopt},
      {"2000-01-01T00:00:00Z", mvhd(mp4Seconds(946'684'800), 1, 1), 1'000'000, 946'684'800'000},
      {"past any date", mvhd(0x7FFFFFFFFFFFFFFFull, 1, 1, 1), 1'000'000, std::nullopt},
      {"payload too short", box("mvhd", std::string(11, '\0')), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto moov = moovOf(c.mvhd);
    // 2^60 seconds in microseconds is about 1.15e24, past the 9.2e18 a signed 64-bit number holds,
    // so that case must give nothing and not a wrapped value.
    EXPECT_EQ(mp4DurationUs(moov), c.durationUs) << c.name;
    const auto created = mp4CreationTime(moov);
    EXPECT_EQ(created ? std::optional(created->millisecondsSinceEpoch()) : std::nullopt, c.createdMs) << c.name;
    if (created) EXPECT_TRUE(created->isUtc()) << c.name;
  }
}

TEST(Mp4MovieHeaderTest, TracksGiveTheirDisplayFrameAndTheLargestWins) {
  struct Case {
    const char* name;
    std::string traks;
    // The matrix values are 16.16 fixed point, so 65536 is 1.0. A quarter turn has 0 on the
    // diagonal and swaps the sides; a half turn leaves them as they are.
    std::optional<Mp4DisplayFrame> frame;
  };
  const Case cases[] = {
      {"quarter turn", trak(tkhd(1920, 1080, 0, 65536)), Mp4DisplayFrame{1080, 1920}},
      {"other quarter turn", trak(tkhd(1920, 1080, 0, -65536)), Mp4DisplayFrame{1080, 1920}},
      {"half turn", trak(tkhd(1920, 1080, -65536, 0)), Mp4DisplayFrame{1920, 1080}},
      {"version 1", trak(tkhd(640, 480, 65536, 0, 1)), Mp4DisplayFrame{640, 480}},
      {"larger second", trak(tkhd(1920, 1080)) + trak(tkhd(3840, 2160)), Mp4DisplayFrame{3840, 2160}},
      {"equal area keeps the first", trak(tkhd(1920, 1080)) + trak(tkhd(1080, 1920)), Mp4DisplayFrame{1920, 1080}},
      {"audio track without size", trak(tkhd(0, 0)) + trak(tkhd(320, 240)), Mp4DisplayFrame{320, 240}},
      {"short tkhd", trak(fullBox("tkhd", 0, std::string(60, '\0'))), std::nullopt},
  };
  for (const auto& c : cases) {
    // Tracks are compared by area, 8,294,400 against 2,073,600 in the larger case, and a later one
    // has to be strictly larger to win. The 0 x 0 track does not hide the real one after it.
    EXPECT_EQ(mp4LargestTrackFrame(moovOf(c.traks)), c.frame) << c.name;
  }
  EXPECT_EQ(Mp4DisplayFrame(1920, 1080).text(), "1920x1080");
}

TEST(Mp4MovieHeaderTest, FirmwareKeepsPrintableTextUpTo64Bytes) {
  // Wraps the text in the udta and FIRM boxes, the path on which the firmware is looked up.
  const auto firmwareOf = [](const std::string& payload) { return mp4Firmware(moovOf(box("udta", box("FIRM", payload)))); };
  EXPECT_EQ(firmwareOf("HD7.01.01.90.00X" + std::string(2, '\0')), "HD7.01.01.90.00X");
  EXPECT_EQ(firmwareOf("  H21.01.01.10.00 "), "H21.01.01.10.00");
  // One byte too many drops the text altogether; it is not shortened to 64.
  EXPECT_EQ(firmwareOf(std::string(65, 'A')), std::nullopt);
  EXPECT_EQ(firmwareOf(std::string(64, 'A')), std::string(64, 'A'));
  EXPECT_EQ(firmwareOf(""), std::nullopt);
  EXPECT_EQ(firmwareOf("\x01\x02 "), std::nullopt);
}

// GoogleTest builds a new fixture for each test, so the folder starts out empty and the record
// counts start at zero. The log capture is declared ahead of the probe, so it is in place before
// the probe exists and goes away after it.
class Mp4ProbeFileTest : public testing::MediaClipsTest {
 protected:
  fs::path path(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  std::size_t records(const char* message) { return logging_.recordsOf("mp4_probe", message).size(); }

  QTemporaryDir dir_;
  testing::ScopedAppLogging logging_;
  Mp4DisplayFrameProbe probe_;
};

TEST_F(Mp4ProbeFileTest, EmptyShortMissingAndOversizedFilesGiveNoFacts) {
  writeFile(path("empty.mp4"), "");
  writeFile(path("short.mp4"), "ftyp12");
  EXPECT_FALSE(probe_.probe(path("empty.mp4")));
  // An empty file gives no facts and no such record; the 6-byte file below, too short for one box
  // header, does give one.
  EXPECT_EQ(records("No moov box; frame unknown"), 0u);
  EXPECT_FALSE(probe_.probe(path("short.mp4")));
  EXPECT_EQ(records("No moov box; frame unknown"), 1u);
  EXPECT_FALSE(probe_.probe(path("missing.mp4")));
  const auto failed = logging_.recordsOf("mp4_probe", "Could not read video header");
  ASSERT_EQ(failed.size(), 1u);
  // The record carries the system's error number, so a missing file can be told from one that has
  // no moov.
  EXPECT_EQ(*failed[0].fields->find("error"), LogValue(std::int64_t{ENOENT}));

  // The moov limit is inclusive: 64 MiB of payload (the most the footage checks let through) is read, one byte
  // more is not.
  const std::string head = box("ftyp", "isom") + be32(1) + "mdat" + be64(1024 + 16);
  // The moov starts where the mdat ends: 28 - 16 + 1040 = 1052. The 1024 bytes of mdat payload are
  // left as a hole.
  const std::uint64_t moovAt = head.size() - 16 + 1024 + 16;
  writeSparse(path("limit.mp4"), head, moovAt, Mp4DisplayFrameProbe::kMoovLimit);
  writeSparse(path("over.mp4"), head, moovAt, Mp4DisplayFrameProbe::kMoovLimit + 1);
  // The payload is all zeros and holds no facts, so the test asks just whether the box was read.
  EXPECT_TRUE(probe_.readMoov(path("limit.mp4")));
  EXPECT_EQ(records("Video header index too large to read; frame unknown"), 0u);
  const auto metadata = Mp4VideoMetadataProbe().probe(path("over.mp4").string());
  EXPECT_FALSE(metadata.durationUs);
  // The size comes from the file and not from the moov, so it is known even when the index is
  // refused: 1052 + 8 + 67,108,865 = 67,109,925.
  EXPECT_EQ(metadata.sizeBytes, static_cast<std::int64_t>(moovAt + 8 + Mp4DisplayFrameProbe::kMoovLimit + 1));
  const auto oversized = logging_.recordsOf("mp4_probe", "Video header index too large to read; frame unknown");
  ASSERT_EQ(oversized.size(), 1u);
  EXPECT_EQ(*oversized[0].fields->find("moovBytes"), LogValue(std::int64_t{67'108'865}));
  // One of the two is from short.mp4 above; the files probed since may have added just one more.
  EXPECT_EQ(records("No moov box; frame unknown"), 2u);

  // A missing file still gives metadata, with nothing known.
  const auto missing = Mp4VideoMetadataProbe().probe(path("missing.mp4").string());
  EXPECT_FALSE(missing.sizeBytes);
  EXPECT_FALSE(missing.format());
}

TEST_F(Mp4ProbeFileTest, AnFfmpegClipMatchesWhatItWasMadeWith) {
  const auto encoded = clips().make(
      "upright.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=2", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p"});
  // The rotation and the creation time go into the container on a second pass that copies the stream.
  const auto clip = clips().make(
      "rotated.mp4", {"-i", QString::fromStdString(encoded.string()), "-c", "copy", "-metadata",
                      "creation_time=2024-05-01T10:00:00Z", "-metadata:s:v:0", "rotate=90"});
  // ffmpeg writes the moov after the media unless asked otherwise.
  const auto moov = probe_.readMoov(clip);
  ASSERT_TRUE(moov);
  // The buffer holds the movie box alone: more than 1000 bytes of the file, the media among them,
  // lie outside it.
  EXPECT_GT(fs::file_size(clip), moov->bytes().size() + 1000);

  const auto metadata = Mp4VideoMetadataProbe().probe(clip.string());
  // The stream is 1920 x 1080; the quarter turn stored in the container makes it upright.
  EXPECT_EQ(metadata.format(), (VideoMediaFormat{.displayWidth = 1080, .displayHeight = 1920}));
  ASSERT_TRUE(metadata.durationUs);
  EXPECT_NEAR(static_cast<double>(*metadata.durationUs), 2'000'000.0, 50'000.0);
  EXPECT_EQ(metadata.creationTime, DateTime::utc(2024, 5, 1, 10));
  EXPECT_EQ(metadata.sizeBytes, static_cast<std::int64_t>(fs::file_size(clip)));
  const auto logged = logging_.recordsOf("mp4_probe", "Probed video metadata from the container");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(*logged[0].fields->find("frame"), LogValue("1080x1920"));
  EXPECT_EQ(*logged[0].fields->find("hasCreationTime"), LogValue(true));
  EXPECT_FALSE(logged[0].fields->contains("goProFamily"));
}

TEST_F(Mp4ProbeFileTest, AGoProFirstChapterIsCheckedAgainstItsGps) {
  // The header says 12:00 on the camera's clock; the GPS locks at 10:00:01 UTC one second in.
  const std::int64_t headerUnix = 1'714'564'800;  // 2024-05-01T12:00:00 read as UTC
  const auto goPro = [&](const std::vector<std::string>& payloads) {
    const std::string ftyp = box("ftyp", "mp41" + be32(0));
    std::string data;
    GpmdTrackTables tables{.timescale = 1000, .sampleDuration = 1000};
    for (const auto& p : payloads) {
      // Chunk offsets count from the start of the file: 16 bytes of ftyp and 8 of mdat header put
      // the first payload at 24. The moov has to stay behind the mdat, or its own length would
      // shift these offsets.
      tables.chunkOffsets.push_back(ftyp.size() + 8 + data.size());
      tables.sizes.push_back(static_cast<std::uint32_t>(p.size()));
      data += p;
    }
    return ftyp + box("mdat", data) +
           box("moov", mvhd(mp4Seconds(headerUnix), 1000, 60'000) + trak(tkhd(1920, 1080)) + gpmdTrak(tables) +
                           box("udta", box("FIRM", "HD7.01.01.90.00")));
  };
  writeFile(path("GX010001.MP4"), goPro({gpsPayload("240501100000.000", 0), gpsPayload("240501100001.000", 3)}));
  writeFile(path("GX010002.MP4"), goPro({gpsPayload("240501100000.000", 0)}));
  // This payload has a lock too, so it is the chapter number 02 in the name that keeps the GPS out
  // of the result.
  writeFile(path("GX020001.MP4"), goPro({gpsPayload("240501100001.000", 3)}));

  const auto locked = probe_.probeMediaResolvingClock(path("GX010001.MP4"));
  // The unlocked first payload is passed over. The second reads 10:00:01 and starts one second in,
  // so the clip began at 10:00:00.
  EXPECT_EQ(locked.time.createdAt, DateTime::utc(2024, 5, 1, 10));
  // The header's 12:00 less the GPS's 10:00 is 120 minutes; HD7 is the firmware text up to its
  // first dot.
  EXPECT_EQ(locked.time.goProCheck, (GoProHeaderClockCheck{"HD7", 120}));
  EXPECT_EQ(locked.durationUs, 60'000'000);
  EXPECT_EQ(locked.frame, (Mp4DisplayFrame{1920, 1080}));

  // No locked fix: the header clock stays the camera's, and the check has no offset.
  const auto unlocked = probe_.probeMediaResolvingClock(path("GX010002.MP4"));
  EXPECT_EQ(unlocked.time.cameraClockStartedAt, DateTime::utc(2024, 5, 1, 12));
  EXPECT_FALSE(unlocked.time.createdAt);
  // A check without an offset says that the GPS was looked at and gave no time, unlike the later
  // chapter below, which has no check at all.
  EXPECT_EQ(unlocked.time.goProCheck, (GoProHeaderClockCheck{"HD7", std::nullopt}));
  const auto metadata = Mp4VideoMetadataProbe().probe(path("GX010002.MP4").string());
  // With no GPS time to go by, the metadata falls back on the header's clock reading.
  EXPECT_EQ(metadata.creationTime, DateTime::utc(2024, 5, 1, 12));

  // A later chapter never reads the GPS.
  const auto later = probe_.probeMediaResolvingClock(path("GX020001.MP4"));
  EXPECT_EQ(later.time.cameraClockStartedAt, DateTime::utc(2024, 5, 1, 12));
  EXPECT_FALSE(later.time.goProCheck);
}

}  // namespace
}  // namespace quorvane::session_video
