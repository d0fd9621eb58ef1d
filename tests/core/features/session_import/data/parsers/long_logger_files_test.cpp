// One hour at 25 Hz in each supported format: every row arrives, in time, with its laps.
#include <gtest/gtest.h>

#include <functional>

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

constexpr int kOneHourRows = 3'600 * 25;

TEST(LongLoggerFilesTest, AnHourAtTwentyFiveHertzInEachFormat) {
  struct Case {
    ImportSourceApp source;
    std::string name;
    std::function<std::string(int)> generate;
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
    ASSERT_EQ(session->samples.size(), static_cast<size_t>(kOneHourRows));
    EXPECT_EQ(session->samples.back().elapsedMs, (kOneHourRows - 1) * 40);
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

}  // namespace
}  // namespace quorvane::session_import
