// Every supported logger format, cut short and with bytes changed: a damaged file is either read or refused
// with the parser's own error. A crash, a hang, undefined behaviour or any other exception is a fault (run this
// under the sanitizers too). The copies come from a fixed seed, so a failure names one that can be rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/features/session_import/data/parsers/aim_csv_parser.h"
#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"
#include "core/features/session_import/data/parsers/nmea_parser.h"
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"
#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "core/features/session_import/data/parsers/track_addict_parser.h"
#include "core/features/session_import/data/parsers/vbo_parser.h"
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

// How much of the last line a cut keeps.
using LastLineCut = std::function<size_t(std::string_view line)>;

// Up to and with the `n`-th `separator` of the line, and `more` bytes after it.
LastLineCut afterSeparator(char separator, int n, size_t more = 0) {
  return [=](std::string_view line) {
    size_t at = 0;
    for (int seen = 0; seen < n; ++seen) at = line.find(separator, at) + 1;
    return at + more;
  };
}

// All of the line but its last `bytes`.
LastLineCut withoutLast(size_t bytes) {
  return [=](std::string_view line) { return line.size() - bytes; };
}

struct Cut {
  const char* name;
  LastLineCut kept;
  bool endsEarly;
  std::string tail = {};  // what the cut keeps of the line end
};

struct Reader {
  const char* name;
  std::string fileName;
  std::string text;  // every line ended; the last one is the row the cuts fall in
  std::function<ParsedImportSession(const ImportSourceFile&)> parse;
  size_t rowsBeforeLastLine;
  std::vector<Cut> cuts;
};

// The cuts every format shares: at the line end before the last row, and the last row whole without its line
// break (a writer that leaves out the final line break).
std::vector<Cut> withLineEndCuts(std::vector<Cut> cuts) {
  cuts.push_back({"at the line end before the last row", [](std::string_view) { return size_t{0}; }, false});
  cuts.push_back({"last row whole without its line break", withoutLast(0), false});
  return cuts;
}

template <typename Parser>
std::function<ParsedImportSession(const ImportSourceFile&)> parserOf() {
  return [](const ImportSourceFile& file) { return Parser().parse({file}); };
}

// A log without checksums, as some loggers write it.
std::string uncheckedNmea() {
  return "$GPRMC,100000.00,A,5121.360,N,00015.720,E,40.5,90.0,010624,,\n"
         "$GPRMC,100000.20,A,5121.361,N,00015.725,E,41.5,91.0,010624,,\n"
         "$GPRMC,100000.40,A,5121.362,N,00015.730,E,42.5,92.0,010624,,\n";
}

// A checksummed log ending in the RMC sentence of its last fix.
std::string checkedNmeaEndingInRmc() {
  std::string text = testing::generatedNmea(kRows);
  text.resize(text.rfind("$GPGGA"));
  return text;
}

std::vector<Reader> readers() {
  return {
      {"AiM",
       "club_session.csv",
       testing::importFixture("aim/club_session.csv"),
       parserOf<AimCsvParser>(),
       3,
       withLineEndCuts({
           {"inside a quoted longitude", afterSeparator(',', 9, 3), true},
           {"after a comma", afterSeparator(',', 9), true},
           {"inside the last quoted cell", withoutLast(2), true},
           {"between the last row's CR and LF", withoutLast(0), false, "\r"},
       })},
      {"RaceChrono",
       "session.csv",
       testing::generatedRaceChronoCsv(kRows),
       parserOf<RaceChronoV3Parser>(),
       kRows - 1,
       withLineEndCuts({
           {"inside a number", afterSeparator(',', 2, 4), true},
           {"after a comma", afterSeparator(',', 3), true},
       })},
      {"TrackAddict",
       "Log-20240601-130509.csv",
       testing::generatedTrackAddictCsv(kRows),
       parserOf<TrackAddictParser>(),
       kRows - 1,
       withLineEndCuts({
           {"inside a number", afterSeparator(',', 5, 4), true},
           {"after a comma", afterSeparator(',', 6), true},
       })},
      {"Harry's LapTimer",
       "Run LapTimerGPSRecDB.csv",
       testing::generatedHarrysLog(kRows),
       parserOf<HarrysLapTimerParser>(),
       kRows - 1,
       withLineEndCuts({
           {"inside a number", afterSeparator(',', 2, 4), true},
           {"after a comma", afterSeparator(',', 3), true},
       })},
      {"VBO",
       "session.vbo",
       testing::generatedVbo(kRows),
       parserOf<VboParser>(),
       kRows - 1,
       withLineEndCuts({
           {"inside a number", afterSeparator(' ', 3, 4), true},
           {"after a separator", afterSeparator(' ', 4), true},
       })},
      {"NMEA with checksums",
       "drive.nmea",
       checkedNmeaEndingInRmc(),
       parserOf<NmeaParser>(),
       kRows - 1,
       withLineEndCuts({
           {"inside a number", afterSeparator(',', 7, 2), true},
           {"after a comma", afterSeparator(',', 8), true},
           {"before the checksum", [](std::string_view line) { return line.rfind('*'); }, true},
           {"between the last sentence's CR and LF", withoutLast(0), false, "\r"},
       })},
      {"NMEA without checksums",
       "drive.nmea",
       uncheckedNmea(),
       parserOf<NmeaParser>(),
       2,
       withLineEndCuts({
           {"inside a number", afterSeparator(',', 7, 2), true},
           {"after a comma", afterSeparator(',', 8), true},
       })},
  };
}

bool endsEarlyWarned(const ParsedImportSession& session, const std::string& fileName) {
  const ImportWarning warning{ImportWarningKind::fileEndsEarly, std::nullopt, fileName};
  return std::find(session.warnings.begin(), session.warnings.end(), warning) != session.warnings.end();
}

// Cut off inside its last row, as a copy, upload or logger that stopped part way leaves a file: every line-based
// reader leaves the cut row out, so that no half-written value becomes a stored fix, and says the file ends
// early. A file cut at a line end, or whose last row is whole without its line break, keeps every row and gives
// no such warning.
TEST(DamagedLoggerFilesTest, ACutOffLastRowIsLeftOutAndTheFileSaidToEndEarly) {
  for (const auto& reader : readers()) {
    SCOPED_TRACE(reader.name);
    // The last line, without its line end ("\r\n" or "\n"), and the text before it.
    std::string_view whole = reader.text;
    ASSERT_TRUE(whole.ends_with('\n'));
    whole.remove_suffix(whole.ends_with("\r\n") ? 2 : 1);
    const size_t lastLineAt = whole.rfind('\n') + 1;
    const std::string_view lastLine = whole.substr(lastLineAt);
    const std::string before(whole.substr(0, lastLineAt));

    const ParsedImportSession full = reader.parse({reader.fileName, reader.text});
    const ParsedImportSession withoutLastRow = reader.parse({reader.fileName, before});
    ASSERT_EQ(withoutLastRow.samples.size(), reader.rowsBeforeLastLine);
    ASSERT_GT(full.samples.size(), reader.rowsBeforeLastLine);
    ASSERT_FALSE(endsEarlyWarned(full, reader.fileName));

    for (const auto& cut : reader.cuts) {
      SCOPED_TRACE(cut.name);
      const std::string text = before + std::string(lastLine.substr(0, cut.kept(lastLine))) + cut.tail;
      const ParsedImportSession session = reader.parse({reader.fileName, text});
      EXPECT_EQ(endsEarlyWarned(session, reader.fileName), cut.endsEarly);
      if (cut.endsEarly || cut.kept(lastLine) == 0) {
        // Nothing of the cut row is stored: the session is the one of the rows before it.
        EXPECT_EQ(session.samples.size(), reader.rowsBeforeLastLine);
        EXPECT_TRUE(session.samples == withoutLastRow.samples);
      } else {
        EXPECT_TRUE(session.samples == full.samples);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::session_import
