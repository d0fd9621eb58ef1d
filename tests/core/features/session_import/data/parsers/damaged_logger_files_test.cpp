// Every supported logger format, cut short and with bytes changed: a damaged file is either read or refused
// with the parser's own error. A crash, a hang, undefined behaviour or any other exception is a fault (run this
// under the sanitizers too). The copies come from a fixed seed, so a failure names one that can be rebuilt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/damaged_bytes.h"
#include "tests/support/zip_test_archive.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::damagedCopies;
using quorvane::testing::ZipTestMember;
using quorvane::testing::zipTestArchive;

constexpr int kRows = 30;

// What every import promises of a session it gives back.
void expectSoundSession(const ParsedImportSession& session) {
  std::int64_t previous = -1;
  for (const auto& sample : session.samples) {
    ASSERT_GT(sample.elapsedMs, previous);
    previous = sample.elapsedMs;
  }
}

// The file as the import pipeline takes it (decoded, detected on its head, parsed by the most confident
// parser), and straight to the parser of its own format, so that a copy no detector accepts still reaches it.
void expectReadOrRefused(const SessionImportFileSource& source, const SessionImportParser& own,
                         const std::vector<PickedImportBytes>& files) {
  try {
    if (const auto session = source.parseFiles(files)) expectSoundSession(*session);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "import pipeline threw: " << error.what();
  }
  std::vector<ImportSourceFile> texts;
  for (const auto& file : files) texts.push_back({file.name, file.bytes});
  for (const auto& parser : builtInSessionImportParsers()) {
    try {
      (void)parser->detect(texts);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "detection of " << idOf(parser->source()) << " threw: " << error.what();
    }
  }
  try {
    expectSoundSession(own.parse(texts));
  } catch (const ImportParseException&) {
    // Refused with the parser's own error: what a damaged file may get.
  } catch (const std::exception& error) {
    ADD_FAILURE() << "parser threw something other than its own error: " << error.what();
  }
}

struct LoggerFile {
  ImportSourceApp format;
  std::vector<PickedImportBytes> files;  // the first one is damaged, the others go along intact
};

std::vector<LoggerFile> intactLoggerFiles() {
  using namespace testing;
  return {
      {ImportSourceApp::raceChrono, {{"session.csv", generatedRaceChronoCsv(kRows)}}},
      {ImportSourceApp::raceChrono, {{"banner.csv", importFixture("racechrono/session_banner.csv")}}},
      {ImportSourceApp::trackAddict, {{"Log-20240601-130509.csv", generatedTrackAddictCsv(kRows)}}},
      {ImportSourceApp::trackAddict, {{"Log-20240601-130509.csv", importFixture("trackaddict/Log-20240601-130509.csv")}}},
      {ImportSourceApp::harrysLapTimer, {{"Run LapTimerGPSRecDB.csv", generatedHarrysLog(kRows)}}},
      {ImportSourceApp::harrysLapTimer,
       {{"Run 1 LapTimerGPSRecDB.csv", importFixture("harrys_laptimer/Run 1 LapTimerGPSRecDB.csv")},
        {"Run 1 LapTimerDB.csv", importFixture("harrys_laptimer/Run 1 LapTimerDB.csv")}}},
      {ImportSourceApp::harrysLapTimer,
       {{"Run 1 LapTimerDB.csv", importFixture("harrys_laptimer/Run 1 LapTimerDB.csv")},
        {"Run 1 LapTimerGPSRecDB.csv", importFixture("harrys_laptimer/Run 1 LapTimerGPSRecDB.csv")}}},
      {ImportSourceApp::vbo, {{"session.vbo", generatedVbo(kRows)}}},
      {ImportSourceApp::vbo, {{"session.vbo", importFixture("vbox/session.vbo")}}},
      {ImportSourceApp::gpx, {{"drive.gpx", importFixture("gpx/gpsbabel_midnight_drive.gpx")}}},
      {ImportSourceApp::gpx, {{"track.gpx", importFixture("gpx/track_1_1_extensions.gpx")}}},
      {ImportSourceApp::aim, {{"club_session.csv", importFixture("aim/club_session.csv")}}},
      {ImportSourceApp::nmea, {{"drive.nmea", importFixture("nmea/midnight_drive.nmea")}}},
  };
}

TEST(DamagedLoggerFilesTest, EveryFormatCutShortOrChangedIsReadOrRefusedWithItsOwnError) {
  const auto source = SessionImportFileSource::withBuiltInParsers();
  const auto parsers = builtInSessionImportParsers();
  std::uint32_t seed = 20261216;
  for (const auto& logger : intactLoggerFiles()) {
    const std::string& name = logger.files.front().name;
    SCOPED_TRACE(std::string(idOf(logger.format)) + " " + name);
    const SessionImportParser* own = nullptr;
    for (const auto& parser : parsers) {
      if (parser->source() == logger.format) own = parser.get();
    }
    ASSERT_NE(own, nullptr);
    // The intact file is one of its format, or the damaged copies would prove nothing.
    const auto intact = source.parseFiles(logger.files);
    ASSERT_TRUE(intact);
    ASSERT_EQ(intact->source, logger.format);
    ASSERT_FALSE(intact->samples.empty());

    for (const auto& copy : damagedCopies(logger.files.front().bytes, ++seed)) {
      SCOPED_TRACE(copy.label);
      auto files = logger.files;
      files.front().bytes = copy.bytes;
      expectReadOrRefused(source, *own, files);
    }
  }
}

// A small session archive: a description with laps, a GPS stream, heart rate and an engine stream.
std::vector<ZipTestMember> sessionArchiveMembers() {
  constexpr std::int64_t kStartMs = 1'700'000'000'000;
  const auto bytesOf = [](const auto& values) {
    std::string bytes(values.size() * sizeof(values.front()), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
  };
  std::vector<std::int64_t> times;
  std::vector<std::int32_t> positions;
  std::vector<std::int32_t> heartRate;
  std::vector<double> rpm;
  for (int i = 0; i < kRows; ++i) {
    times.push_back(kStartMs + i * 200);
    positions.push_back(306'000'000 + i * 50);
    positions.push_back(15'000'000 + i * 70);
    heartRate.push_back(120'000 + i * 100);
    rpm.push_back(3000 + i * 25);
  }
  const std::string description = R"({"title":"Club day","trackName":"Spa","laps":[{"finishTimestamp":)" +
                                  std::to_string(kStartMs + 2000) + R"(},{"finishTimestamp":)" +
                                  std::to_string(kStartMs + 4000) + "}]}";
  return {{"session.json", description},
          {"sessionfragment.json", R"({"primaryGpsDeviceIndex":0})"},
          {"channel_1_0_0_1_1", bytesOf(times)},
          {"channel_1_0_0_3_1", bytesOf(positions)},
          {"channel_1_0_0_41_0", bytesOf(heartRate)},
          {"channel_4_0_0_1_1", bytesOf(times)},
          {"channel2_4_0_0_10024_3", bytesOf(rpm)}};
}

void expectArchiveReadOrNone(const SessionImportFileSource& source, const std::string& bytes) {
  try {
    if (const auto session = RaceChronoSessionArchive::parse(bytes, "day.rcz")) expectSoundSession(*session);
    if (const auto session = source.parseFiles({{"day.rcz", bytes}})) expectSoundSession(*session);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "archive reader threw: " << error.what();
  }
}

TEST(DamagedLoggerFilesTest, SessionArchiveDamagedAsAWholeOrMemberByMemberIsReadOrRefused) {
  const auto source = SessionImportFileSource::withBuiltInParsers();
  const auto members = sessionArchiveMembers();
  const std::string intact = zipTestArchive(members);
  ASSERT_FALSE(intact.empty());
  ASSERT_TRUE(RaceChronoSessionArchive::parse(intact, "day.rcz"));

  // The archive's own bytes: directory, headers and deflated streams.
  for (const auto& copy : damagedCopies(intact, 7)) {
    SCOPED_TRACE("archive " + copy.label);
    expectArchiveReadOrNone(source, copy.bytes);
  }
  // One member damaged inside a well-formed archive, so that the damage reaches the member's reader.
  for (std::size_t m = 0; m < members.size(); ++m) {
    for (const auto& copy : damagedCopies(members[m].bytes, 100 + static_cast<std::uint32_t>(m), 20, 40)) {
      SCOPED_TRACE(members[m].path + " " + copy.label);
      auto damaged = members;
      damaged[m].bytes = copy.bytes;
      expectArchiveReadOrNone(source, zipTestArchive(damaged));
    }
  }
}

}  // namespace
}  // namespace quorvane::session_import
