/*
 * Checks the way from an MP4 index to the UTC time at which a GoPro clip began. The sample tables
 * are expanded into lists, the gpmd track joins them into samples with an offset and a time,
 * GpmfReader finds a locked GPS time in a sample's payload, and the extractor takes the sample's
 * own time off it and picks among the estimates. Each stage is tested alone before the whole runs
 * on files in memory. Declared counts and sizes are held against caps and against the bytes really
 * there.
 */
#include "core/features/session_video/data/mp4_gopro_gps_extractor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/session_video/data/gpmf_reader.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

using namespace testing::mp4;

// Borrows the bytes without copying them, so a reader built on the view needs the string to stay
// alive.
Mp4Bytes view(const std::string& bytes) { return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}; }

// A table box inside a throwaway buffer; the buffer lives as long as the returned atom's holder.
struct TableBox {
  explicit TableBox(const std::string& bytes) : moov(Mp4BufferedAtom({bytes.begin(), bytes.end()})) {}
  // Points into this object's own buffer, so the holder has to outlive the pointer. The bytes must
  // hold at least one box, as front() on an empty list is undefined.
  const Mp4Atom* atom() const { return &moov.children().front(); }
  Mp4BufferedAtom moov;
};

TEST(Mp4SampleTablesTest, TablesAreReadUpToTheirCapAndTheirBox) {
  // A size other than 0 holds for all samples and no list follows. The declared 250,000 would each
  // get an entry, so the cap of 100,000 is what bounds the memory.
  const TableBox capped(fullBox("stsz", 0, be32(1024) + be32(250'000)));
  const auto sizes = mp4SampleSizes(capped.atom());
  EXPECT_EQ(sizes.size(), 100'000u);
  EXPECT_EQ(sizes.back(), 1024u);
  // A declared count larger than the box gives what the box holds.
  const TableBox listed(fullBox("stsz", 0, be32(0) + be32(1'000'000) + be32(7) + be32(9)));
  EXPECT_EQ(mp4SampleSizes(listed.atom()), (std::vector<std::uint32_t>{7, 9}));

  // Runs of count and duration, written out one entry per sample: 10 of 1001, then 5 of 1000, so
  // indexes 9 and 10 lie on either side of the change.
  const TableBox stts(fullBox("stts", 0, be32(2) + be32(10) + be32(1001) + be32(5) + be32(1000)));
  const auto durations = mp4TimeToSamples(stts.atom());
  ASSERT_EQ(durations.size(), 15u);
  EXPECT_EQ(durations[9], 1001u);
  EXPECT_EQ(durations[10], 1000u);
  // A single run can claim over four billion samples in 8 bytes, so the box's length is no bound
  // here and the cap has to stop it.
  const TableBox huge(fullBox("stts", 0, be32(1) + be32(0xFFFFFFFF) + be32(1)));
  EXPECT_EQ(mp4TimeToSamples(huge.atom()).size(), 100'000u);

  const TableBox stco(fullBox("stco", 0, be32(2) + be32(100) + be32(200)));
  // These offsets do not fit in 32 bits; read with the stco width, each would fall apart into two
  // wrong ones.
  const TableBox co64(fullBox("co64", 0, be32(2) + be64(5'000'000'000ull) + be64(6'000'000'000ull)));
  EXPECT_EQ(mp4ChunkOffsets(stco.atom()), (std::vector<std::uint64_t>{100, 200}));
  EXPECT_EQ(mp4ChunkOffsets(co64.atom()), (std::vector<std::uint64_t>{5'000'000'000ull, 6'000'000'000ull}));
  // A missing table is passed as null and reads as empty, the same as one cut off before its
  // count.
  EXPECT_TRUE(mp4ChunkOffsets(nullptr).empty());
  EXPECT_TRUE(mp4SampleSizes(TableBox(fullBox("stsz", 0, be32(0))).atom()).empty());
}

TEST(Mp4SampleTablesTest, SamplesAreLaidOutChunkByChunk) {
  GpmdTrack track;
  track.timescale = 1000;
  // Each pair is a first chunk, counted from 1, and the samples per chunk from there on. Chunks 1
  // and 2 hold three each, chunks 3 and 4 one each, which makes the 8 samples.
  track.sampleToChunk = {{1, 3}, {3, 1}};
  track.chunkOffsets = {1000, 2000, 3000, 4000};
  track.sizes = {10, 20, 30, 40, 50, 60, 70, 80};
  track.durations = {100, 200};  // shorter than the sample list: the last one repeats
  const auto samples = track.samples();
  ASSERT_EQ(samples.size(), 8u);
  // Offsets add up the sizes within a chunk and start again at the next: 1000, 1000 + 10, 1010 +
  // 20, then 2000, 2000 + 40, 2040 + 50.
  const std::uint64_t offsets[] = {1000, 1010, 1030, 2000, 2040, 2090, 3000, 4000};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(samples[i].offset, offsets[i]) << i;
  EXPECT_EQ(samples[1].decodeTime, 100u);
  // Decode times add up the durations before a sample: 100 + 200 for the third.
  EXPECT_EQ(samples[2].decodeTime, 300u);
  EXPECT_EQ(samples[7].duration, 200u);
}

TEST(Mp4SampleTablesTest, TheGpmdTrackIsFoundByItsSampleEntryAndTimescale) {
  struct Case {
    const char* name;
    GpmdTrackTables tables;
    std::optional<std::uint32_t> timescale;
  };
  const Case cases[] = {
      {"media header version 0", {.timescale = 1000, .sizes = {8}, .chunkOffsets = {0}}, 1000},
      {"media header version 1", {.timescale = 90'000, .mdhdVersion = 1, .sizes = {8}, .chunkOffsets = {0}}, 90'000},
      {"gpmd as the second entry", {.timescale = 600, .sizes = {8}, .chunkOffsets = {0}, .gpmdSecond = true}, 600},
      {"timescale 0", {.timescale = 0, .sizes = {8}, .chunkOffsets = {0}}, std::nullopt},
      {"no samples", {.timescale = 1000}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A video track comes first, so taking the first track there is would not do.
    const std::string moov = trak(tkhd(1920, 1080)) + gpmdTrak(c.tables);
    const auto track = findGpmdTrack(Mp4BufferedAtom({moov.begin(), moov.end()}));
    EXPECT_EQ(track ? std::optional(track->timescale) : std::nullopt, c.timescale) << c.name;
  }
  // A 15-byte media header gives timescale 0: the track is passed over.
  const std::string shortHeader =
      trak(box("mdia", fullBox("mdhd", 0, std::string(11, '\0')) +
                           box("minf", box("stbl", fullBox("stsd", 0, be32(1) + box("gpmd", std::string(8, '\0')))))));
  EXPECT_FALSE(findGpmdTrack(Mp4BufferedAtom({shortHeader.begin(), shortHeader.end()})));
}

TEST(GpmfReaderTest, RecordsArePaddedToFourBytesAndStopAtTheirLevel) {
  // The last header declares 16 x 10 = 160 bytes with none behind it, so that record is dropped
  // and the two before it stay.
  const std::string bytes = klv("ABCD", 'B', 3, 1, "xyz") + klv("EFGH", 'L', 4, 3, std::string(12, '\1')) +
                            "IJKL" + std::string(1, 'B') + std::string(1, '\x10') + be16(10);
  const GpmfReader reader(view(bytes));
  const auto records = reader.entries(0, bytes.size());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].start, 8u);
  // The end leaves out the padding: 3 bytes of data end at 11, though the next record starts at
  // 12.
  EXPECT_EQ(records[0].end, 11u);
  EXPECT_EQ(records[1].start, 12u + 8u);  // next record 4 bytes after the first one's data start
  EXPECT_EQ(records[1].end, 20u + 12u);
  // The explicit length keeps the zero byte inside the string. Decoding drops that byte and turns
  // the one above 127 into the replacement character.
  EXPECT_EQ(asciiDecode(view(std::string("GP\0S\xC3", 5))), "GPS\xEF\xBF\xBD");
}

TEST(GpmfReaderTest, NumbersFollowTheirTypeCharacter) {
  struct Case {
    char type;
    std::string data;
    double value;
  };
  // Values are big-endian. The q and Q types are fixed point with half their bits after the point:
  // 0x18000 / 65536 is 1.5, and so is 0x180000000 / 2^32.
  const Case cases[] = {
      {'b', "\xFF", -1},         {'B', "\xFF", 255},
      {'s', be16(0xFFFE), -2},   {'S', be16(0xFFFE), 65534},
      {'l', be32(0xFFFFFFFF), -1}, {'L', be32(0xFFFFFFFF), 4294967295.0},
      {'f', be32(0x3FC00000), 1.5}, {'q', be32(0x00018000), 1.5},
      {'j', be64(~0ull), -1},    {'J', be64(~0ull), -1},
      {'d', be64(0x3FF8000000000000ull), 1.5}, {'Q', be64(0x0000000180000000ull), 1.5},
  };
  for (const auto& c : cases) {
    const std::string bytes = klv("TEST", c.type, static_cast<std::uint8_t>(c.data.size()), 1, c.data);
    const GpmfReader reader(view(bytes));
    const auto numbers = reader.decodeFlatNumbers(reader.entries(0, bytes.size()).at(0));
    ASSERT_EQ(numbers.size(), 1u) << c.type;
    EXPECT_EQ(numbers[0], c.value) << c.type;
  }
  // The structure size does not limit flat reading; characters read as NaN; unknown types give nothing.
  const std::string structured = klv("GPS5", 'l', 8, 2, be32(1) + be32(2) + be32(3) + be32(4));
  const GpmfReader reader(view(structured));
  EXPECT_EQ(reader.decodeFlatNumbers(reader.entries(0, structured.size()).at(0)), (std::vector<double>{1, 2, 3, 4}));
  const std::string text = klv("TYPE", 'c', 2, 1, "ab") + klv("UNKN", 'Z', 4, 1, be32(1));
  const GpmfReader texts(view(text));
  const auto records = texts.entries(0, text.size());
  // The letters keep their places in the list as NaN, so reading index 1 also shows that there are
  // two entries.
  EXPECT_TRUE(std::isnan(texts.decodeFlatNumbers(records.at(0)).at(1)));
  EXPECT_TRUE(texts.decodeFlatNumbers(records.at(1)).empty());
}

TEST(GpmfReaderTest, GpsTimeTextsAreCheckedCalendarDates) {
  struct Case {
    const char* text;
    std::optional<DateTime> time;
  };
  // The text is yymmddhhmmss with an optional fraction, where .5 means 500 ms. Leading space and
  // anything after the digits are ignored, but 31 April, month 13, hour 24, minute 60 or missing
  // digits give nothing; they are not carried over into a later date.
  const Case cases[] = {
      {"230415123456.5", DateTime::utc(2023, 4, 15, 12, 34, 56, 500)},
      {" 230415123456.123xyz", DateTime::utc(2023, 4, 15, 12, 34, 56, 123)},
      {"230415123456", DateTime::utc(2023, 4, 15, 12, 34, 56)},
      {"230431120000", std::nullopt},
      {"231301120000", std::nullopt},
      {"230415240000", std::nullopt},
      {"230415126000", std::nullopt},
      {"2304151234", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GpmfReader::gpsu(c.text), c.time) << c.text;
}

TEST(GpmfReaderTest, OnlyALockedFixGivesTheTime) {
  struct Case {
    const char* name;
    std::string payload;
    bool locked;
  };
  // The second argument is the fix value, and -1 leaves its record out. Without a record the time
  // counts as unlocked, just like 0 and 1.
  const Case cases[] = {
      {"fix 0", gpsPayload("230415123456.5", 0), false},
      {"fix 1", gpsPayload("230415123456.5", 1), false},
      {"no fix record", gpsPayload("230415123456.5", -1), false},
      {"2D fix", gpsPayload("230415123456.5", 2), true},
      {"3D fix", gpsPayload("230415123456.5", 3), true},
  };
  for (const auto& c : cases) {
    const GpmfReader reader(view(c.payload));
    EXPECT_EQ(reader.fixedUtcIn(0, c.payload.size()).has_value(), c.locked) << c.name;
  }
  // Nesting deeper than the reader follows is passed over, not walked to the bottom.
  std::string deep = gpsPayload("230415123456.5", 3);
  // The innermost payload has a 3D lock and would give a time by itself, so the 40 levels around
  // it are what must stop the search.
  for (int i = 0; i < 40; ++i) deep = nested("DEVC", deep);
  EXPECT_FALSE(GpmfReader(view(deep)).fixedUtcIn(0, deep.size()));
}

TEST(Mp4GoProGpsExtractorTest, TheStartIsTheUpperMedianOfTheFirstLockedPayloads) {
  // Samples one second apart; their GPS times give starts 10:00:00.000, .400 and .900.
  const std::string file = goProFile({gpsPayload("230415100000.000", 3), gpsPayload("230415100001.400", 3),
                                      gpsPayload("230415100000.000", 0), gpsPayload("230415100003.900", 2)},
                                     1000, 1000);
  const MemoryRandomAccessFile memory(file);
  const Mp4GoProGpsExtractor extractor;
  EXPECT_TRUE(extractor.hasEmbeddedGps(memory));
  // Each start is the GPS time less the sample's own time: 1.400 - 1 and 3.900 - 3. The unlocked
  // third sample gives no estimate but still takes up its second. Of the three in order, the
  // middle one is .400.
  EXPECT_EQ(extractor.firstFixUtcAtStart(memory), DateTime::utc(2023, 4, 15, 10, 0, 0, 400));

  // Two estimates: the later one. 64-bit chunk offsets read alike.
  const std::string two = goProFile({gpsPayload("230415100000.000", 3), gpsPayload("230415100001.400", 3)}, 1000,
                                    1000, true);
  EXPECT_EQ(extractor.firstFixUtcAtStart(MemoryRandomAccessFile(two)), DateTime::utc(2023, 4, 15, 10, 0, 0, 400));
}

TEST(Mp4GoProGpsExtractorTest, DamagedPayloadsLoseOnlyThemselves) {
  // The first payload's record declares more data than it holds; the second is sound.
  std::string broken = gpsPayload("230415100000.000", 3);
  // Byte 6 is the high byte of the record's repeat count, after four of key, one of type and one
  // of size. 0x7F makes the count at least 32,512, far more than the payload holds.
  broken[6] = '\x7F';
  const std::string file = goProFile({broken, gpsPayload("230415100001.000", 3)}, 1000, 1000);
  // The second payload alone gives the start: 10:00:01 less its one second.
  EXPECT_EQ(Mp4GoProGpsExtractor().firstFixUtcAtStart(MemoryRandomAccessFile(file)), DateTime::utc(2023, 4, 15, 10));

  // A sample ending one byte past the file is passed over, not read.
  std::string shortened = goProFile({gpsPayload("230415100000.000", 3)}, 1000, 1000);
  // The search finds the type field, and the box begins 4 bytes earlier with its size; that is
  // also where the mdat ends.
  const auto payloadEnd = shortened.find("moov") - 4;
  std::string truncated = shortened.substr(0, payloadEnd - 1);
  // The movie box is handed in, as the probe does, so only the sample lies past the end.
  const auto moov = readTopLevelMp4Atom(MemoryRandomAccessFile(shortened), shortened.size(), 1 << 20);
  ASSERT_TRUE(moov);
  // The offsets in this moov still describe the uncut file, so the sample now reaches one byte
  // past the end.
  EXPECT_FALSE(Mp4GoProGpsExtractor().firstFixUtcAtStart(MemoryRandomAccessFile(truncated), &*moov));
  // The same moov with the whole file gives a time, which shows that the missing byte alone made
  // the difference above.
  EXPECT_TRUE(Mp4GoProGpsExtractor().firstFixUtcAtStart(MemoryRandomAccessFile(shortened), &*moov));
}

TEST(Mp4GoProGpsExtractorTest, AnOversizedIndexIsSkipped) {
  testing::ScopedAppLogging logging;
  // The size field counts its 8-byte header, so kMoovLimit + 9 declares a payload one byte over
  // the limit.
  const std::string file = box("ftyp", "mp41") + be32(static_cast<std::uint32_t>(Mp4GoProGpsExtractor::kMoovLimit + 9)) + "moov";
  // The declared moov must fit the file for the size to be weighed: pad the memory file to its length.
  std::string padded = file;
  // The file ends exactly where the moov does: 12 bytes of ftyp and then the declared size.
  padded.resize(file.size() - 8 + Mp4GoProGpsExtractor::kMoovLimit + 9, '\0');
  const MemoryRandomAccessFile memory(padded);
  EXPECT_FALSE(Mp4GoProGpsExtractor().hasEmbeddedGps(memory));
  const auto warned = logging.recordsOf("gopro_gps", "Embedded GoPro GPS extraction skipped an oversized MP4 index");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(*warned[0].fields->find("moovBytes"), LogValue(std::int64_t{67'108'865}));
  EXPECT_FALSE(Mp4GoProGpsExtractor().firstFixUtcAtStart(memory));
  // Both calls above met the same oversized index, yet the visible log holds a single entry. The
  // call below comes after this count and so has no part in it.
  EXPECT_EQ(logging.log().visibleEntriesSnapshot().size(), 1u);
  // A path that cannot be opened counts as having no GPS; the caller gets a plain no.
  EXPECT_FALSE(Mp4GoProGpsExtractor().hasEmbeddedGps(std::filesystem::path("/nonexistent/clip.mp4")));
}

}  // namespace
}  // namespace quorvane::session_video
