// One hour at 25 Hz in each supported format: every row arrives, in time, with its laps.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"
#include "core/features/session_import/data/parsers/track_addict_parser.h"
#include "core/features/session_import/data/parsers/vbo_parser.h"
#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

namespace quorvane::session_import {
namespace {

using namespace testing;

// 90,000 rows, which make exactly 40 laps.
constexpr int kOneHourRows = 3'600 * 25;

// Goes through the registry with all built-in parsers, so picking the right parser is tested along
// with reading. Times count from the first row, so the VBO file has to run on through midnight at
// row 45,000.
TEST(LongLoggerFilesTest, AnHourAtTwentyFiveHertzInEachFormat) {
  struct Case {
    ImportSourceApp source;
    std::string name;
    std::function<std::string(int)> generate;
    // In degrees; it has to cover the rounding of the written text, such as seven decimals in the
    // CSV files and five decimals of a minute in the VBO file.
    double coordinateTolerance;
  };
  const std::vector<Case> cases{
      {ImportSourceApp::raceChrono, "session.csv", generatedRaceChronoCsv, 1e-7},
      {ImportSourceApp::trackAddict, "drive.csv", generatedTrackAddictCsv, 1e-7},
      {ImportSourceApp::harrysLapTimer, "Run LapTimerGPSRecDB.csv", generatedHarrysLog, 1e-7},
      {ImportSourceApp::vbo, "run.vbo", generatedVbo, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportCandidate candidate{{{c.name, c.generate(kOneHourRows)}}};
    const auto session = SessionImportParserRegistry(builtInSessionImportParsers()).parseBest(candidate);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->source, c.source);
    // Asserted before the samples are indexed below. A failed assertion ends the whole test, so
    // the formats after it are not run.
    ASSERT_EQ(session->samples.size(), static_cast<size_t>(kOneHourRows));
    EXPECT_EQ(session->samples.back().elapsedMs, (kOneHourRows - 1) * 40);
    // 40 laps have 39 boundaries between them, the first at 2,250 * 40 = 90,000 ms.
    ASSERT_EQ(session->lapBoundaries.size(), static_cast<size_t>(kOneHourRows / kGeneratedRowsPerLap - 1));
    EXPECT_EQ(session->lapBoundaries.front(), kGeneratedRowsPerLap * 40);
    for (int index : {0, 12'345, kOneHourRows - 1}) {
      const auto expected = generatedRow(index);
      const auto& sample = session->samples[static_cast<size_t>(index)];
      EXPECT_EQ(sample.elapsedMs, index * 40);
      EXPECT_NEAR(*sample.latitude, expected.latitude, c.coordinateTolerance);
      EXPECT_NEAR(*sample.longitude, expected.longitude, c.coordinateTolerance);
      EXPECT_NEAR(*sample.speedKph, expected.speedKph, 0.01);
    }
  }
}

// The reading in a child process whose address space may grow by at most `headroom`; the child's exit
// code: 0 when `parse` gave true, 1 when it gave false, 2 when it threw (out of memory, say).
int exitCodeUnderAddressSpaceCap(std::uint64_t headroom, const std::function<bool()>& parse) {
  std::uint64_t sizeKib = 0;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      // VmSize is given in KiB; stoull skips the blanks before the number and stops at the unit.
      if (line.rfind("VmSize:", 0) == 0) sizeKib = std::stoull(line.substr(7));
    }
  }
  // The limit is set in a child so that the test process keeps its own. The child starts with a
  // copy of the parent's memory, so `parse` can use what the caller has already built.
  const pid_t child = fork();
  if (child == 0) {
    // RLIMIT_AS bounds the whole address space, not its growth, so the size already in use is
    // added to the headroom.
    const rlimit cap{sizeKib * 1024 + headroom, sizeKib * 1024 + headroom};
    setrlimit(RLIMIT_AS, &cap);
    int code = 2;
    try {
      code = parse() ? 0 : 1;
    } catch (...) {
    }
    // Ends the child here without exit handlers or flushing inherited buffers; returning instead
    // would run the rest of the tests a second time.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A valid file followed by millions of empty lines: the rows are read and the empty lines cost no memory
// per line (no per-line reservation, no list of lines).
TEST(LongLoggerFilesTest, EmptyLinePaddingNeedsNoMemoryPerLine) {
  struct Case {
    std::string name;
    std::function<std::string(int)> generate;
    std::string padding;
  };
  const std::vector<Case> cases{
      {"session.csv", generatedRaceChronoCsv, "\n"},
      {"drive.csv", generatedTrackAddictCsv, "\r\n"},
  };
  constexpr int kRows = 250;
  // Against the 512 MiB of headroom this leaves about 67 bytes for each empty line, so a larger
  // cost per line makes an allocation fail.
  constexpr size_t kEmptyLines = 8'000'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.generate(kRows);
    // The padded text is built before the fork, so it counts towards the starting size and not the
    // headroom.
    text.reserve(text.size() + kEmptyLines * c.padding.size());
    for (size_t i = 0; i < kEmptyLines; ++i) text += c.padding;
    const ImportCandidate candidate{{{c.name, std::move(text)}}};
    // The session exists only in the child, so the sample count is checked there and comes back as
    // the exit code.
    const int code = exitCodeUnderAddressSpaceCap(512ull << 20, [&] {
      const auto session = SessionImportParserRegistry(builtInSessionImportParsers()).parseBest(candidate);
      return session && session->samples.size() == static_cast<size_t>(kRows);
    });
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
}  // namespace quorvane::session_import
