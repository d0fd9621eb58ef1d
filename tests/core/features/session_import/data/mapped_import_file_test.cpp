/*
 * Checks that an import file parses the same whether it is memory-mapped or read into a buffer,
 * and that a mapping whose file shrinks ends in a reported error. Each test writes its file into a
 * temporary home, loads it with readImportFile and moves the result into parseFiles. The first
 * test loads each file both ways and compares bytes and sessions; the second cuts the file between
 * mapping and parsing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/temp_home.h"

namespace quorvane::session_import {
namespace {

// A small GPX track of 25 Hz points, written here.
std::string smallGpx(int points) {
  std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><name>Club day</name><trkseg>\n";
  for (int i = 0; i < points; ++i) {
    // One point each 40 ms, so 1000 points end at 39.96 s. The minute is fixed at 10:00, which
    // keeps times valid up to 1500 points.
    const int ms = i * 40;
    // Adding 1000 and dropping the first digit pads the milliseconds: point 26 is at 1040 ms,
    // giving "01" and "040".
    text += "<trkpt lat=\"52." + std::to_string(100000 + i) + "\" lon=\"4." + std::to_string(200000 + i) +
            "\"><ele>12.5</ele><time>2024-06-01T10:00:" + (ms / 1000 < 10 ? "0" : "") +
            std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z</time></trkpt>\n";
  }
  return text + "</trkseg></trk></gpx>\n";
}

TEST(ReadImportFileTest, AMappedFileParsesAsTheSameFileRead) {
  quorvane::testing::TempHome home;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"run.csv", testing::generatedRaceChronoCsv(60'000)},  // past a step of pages handed back
      {"marked.csv", "\xEF\xBB\xBF" + testing::generatedRaceChronoCsv(200)},
      {"drive.nmea", testing::generatedNmea(2'000)},
      {"run.vbo", testing::generatedVbo(2'000)},
      {"track.gpx", smallGpx(1'000)},
      // Not UTF-8: read as Latin-1 either way.
      {"latin.csv", testing::generatedTrackAddictCsv(500) + "# caf\xE9\n"},
  };
  const auto source = SessionImportFileSource::withBuiltInParsers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = std::filesystem::path(home.path()) / c.name;
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before it is loaded.
    std::ofstream(path, std::ios::binary) << c.text;
    PickedImportBytes read = readImportFile(path);
    PickedImportBytes mapped = readImportFile(path, kMaxImportFileBytes, 0);
    // Without these two checks both loads could take the same route and the comparison would prove
    // nothing.
    ASSERT_FALSE(read.mapped);
    ASSERT_TRUE(mapped.mapped);
    EXPECT_EQ(mapped.content(), read.bytes);
    std::vector<PickedImportBytes> readFiles;
    readFiles.push_back(std::move(read));
    std::vector<PickedImportBytes> mappedFiles;
    mappedFiles.push_back(std::move(mapped));
    const auto fromRead = source.parseFiles(std::move(readFiles));
    const auto fromMap = source.parseFiles(std::move(mappedFiles));
    ASSERT_TRUE(fromRead);
    EXPECT_FALSE(fromRead->samples.empty());
    EXPECT_EQ(fromMap, fromRead);
  }
}

TEST(ReadImportFileTest, AMappedFileCutShortWhileParsedFailsTheRead) {
  quorvane::testing::TempHome home;
  const auto path = std::filesystem::path(home.path()) / "run.csv";
  std::ofstream(path, std::ios::binary) << testing::generatedRaceChronoCsv(3'000);
  std::vector<PickedImportBytes> files;
  files.push_back(readImportFile(path, kMaxImportFileBytes, 0));
  ASSERT_TRUE(files.front().mapped);
  // The cut must come after the mapping; done earlier, it would just give a shorter file to load.
  std::filesystem::resize_file(path, 4096);
  try {
    (void)SessionImportFileSource::withBuiltInParsers().parseFiles(std::move(files));
    FAIL() << "expected the read to fail";
  } catch (const ImportFileReadError& error) {
    EXPECT_EQ(error.code(), ImportFileReadError::Code::unreadable);
    EXPECT_EQ(std::string(error.what()), "run.csv: the file changed while it was read");
  }
}

}  // namespace
}  // namespace quorvane::session_import
