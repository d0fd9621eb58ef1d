/*
 * Checks how Harry's LapTimer exports are recognised, parsed and rejected, using small inline CSV
 * texts and a pair of fixture files. Detection is tested apart from parsing: the first gives a
 * confidence and a reason, the second a session or an ImportParseException. Two tests also go
 * through the registry of built-in parsers, where this parser has to rank against the others. The
 * tests share only a constant log and a helper that turns a parse failure into its message.
 */
#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"

namespace quorvane::session_import {
namespace {

using ::testing::ElementsAre;
using testing::importFixtureFile;

// Lap changes from 1 to 2 at 0.1 s, so this log alone yields one lap boundary, at 100 ms.
const std::string kLog = "Time,Latitude,Longitude,Speed,Lap\n0,1,2,10,1\n0.1,1,2,10,2\n";

// Returns the exception's message so that a test can compare the exact text. Any other exception
// type escapes and fails the test.
std::string failureOf(const std::vector<ImportSourceFile>& files) {
  try {
    HarrysLapTimerParser().parse(files);
  } catch (const ImportParseException& error) {
    return error.message();
  }
  // A parse that wrongly succeeds gives this text, which matches none of the expected messages.
  return "no failure";
}

TEST(HarrysLapTimerParserTest, DetectionByFileNames) {
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
    std::string reason;
  };
  // Rows one and two show that letter case in names does not matter and that an unrelated file
  // does not block a match. The content signature counts for a lone file but not once a second
  // file is present.
  const std::vector<Case> cases{
      {{{"A LapTimerDB.csv", ""}, {"A LapTimerGPSRecDB.csv", ""}}, 0.95, "Harry's LapTimer file pair"},
      {{{"a laptimergpsrecdb.csv", ""}, {"notes.txt", ""}}, 0.85, "Harry's LapTimer sample log"},
      {{{"A LapTimerDB.csv", ""}}, 0.3, "Harry's LapTimer summary only"},
      {{{"run.csv", "exported by LapTimer"}}, 0.5, "Harry's LapTimer content signature"},
      {{{"run.csv", "LapTimer"}, {"b.csv", ""}}, 0, ""},
      {{{"run.csv", "Time,Latitude,Longitude"}}, 0, ""},
      {{}, 0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto detection = HarrysLapTimerParser().detect(cases[i].files);
    EXPECT_EQ(detection.confidence, cases[i].confidence);
    EXPECT_EQ(detection.reason, cases[i].reason);
  }
}

TEST(HarrysLapTimerParserTest, ReadsAPairWithItsSummaryAndIgnoresOtherFiles) {
  const auto summary = importFixtureFile("harrys_laptimer/Run 1 LapTimerDB.csv");
  const auto log = importFixtureFile("harrys_laptimer/Run 1 LapTimerGPSRecDB.csv");
  const ImportSourceFile photo{"photo.txt", "not a log"};
  const auto session = HarrysLapTimerParser().parse({summary, photo, log});
  EXPECT_EQ(session.source, ImportSourceApp::harrysLapTimer);
  // Stops the test here on a wrong count, since the lines below index up to samples[2].
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_THAT(std::vector<std::int64_t>({session.samples[1].elapsedMs, session.samples[2].elapsedMs}),
              ElementsAre(100, 200));
  EXPECT_DOUBLE_EQ(*session.samples[0].speedKph, 36);  // bare speed in m/s
  // Half of standard gravity: 0.5 * 9.80665 m/s².
  EXPECT_DOUBLE_EQ(*session.samples[0].accelY, 4.903325);
  EXPECT_THAT(session.lapBoundaries, ElementsAre(1, 2, 3));
  // The log's name comes first although the summary was passed first.
  EXPECT_THAT(session.metadata.fileNames, ElementsAre("Run 1 LapTimerGPSRecDB.csv", "Run 1 LapTimerDB.csv"));
  EXPECT_EQ(session.metadata.title, "Morning run");
  EXPECT_EQ(session.metadata.trackName, "Spa");
  EXPECT_THAT(session.warnings,
              ElementsAre(ImportWarning{ImportWarningKind::lapCountFromSummary, 2, "Run 1 LapTimerDB.csv"},
                          ImportWarning{ImportWarningKind::extraFilesIgnored, 1, "photo.txt"}));

  const auto matches = SessionImportParserRegistry(builtInSessionImportParsers()).detect({{summary, log}});
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches.front().parser->source(), ImportSourceApp::harrysLapTimer);
  EXPECT_EQ(matches.front().detection.confidence, 0.95);
}

TEST(HarrysLapTimerParserTest, ChoosesTheSampleLogAndSummaryByName) {
  // Without a marked sample log, the first file not naming the lap database is the log.
  const auto single = HarrysLapTimerParser().parse({{"Run LapTimerDB.csv", "Lap,Lap Time\n1,61.2\n"}, {"run.csv", kLog}});
  EXPECT_THAT(single.metadata.fileNames, ElementsAre("run.csv", "Run LapTimerDB.csv"));
  // With a one-lap summary the boundaries are 1 and 2, not the 100 that the log's own Lap column
  // gives below.
  EXPECT_THAT(single.lapBoundaries, ElementsAre(1, 2));

  // A second sample log is no summary ("LapTimerGPSRecDB" does not contain "LapTimerDB"): it is ignored.
  const auto twoLogs = HarrysLapTimerParser().parse({{"a LapTimerGPSRecDB.csv", kLog}, {"b LapTimerGPSRecDB.csv", kLog}});
  EXPECT_THAT(twoLogs.metadata.fileNames, ElementsAre("a LapTimerGPSRecDB.csv"));
  EXPECT_THAT(twoLogs.lapBoundaries, ElementsAre(100));
  EXPECT_THAT(twoLogs.warnings,
              ElementsAre(ImportWarning{ImportWarningKind::extraFilesIgnored, 1, "b LapTimerGPSRecDB.csv"}));

  // No offset is carried even when the name and an epoch column give one.
  const auto named = HarrysLapTimerParser().parse(
      {{"Log-20240601-130509 LapTimerGPSRecDB.csv", "UTC,Latitude,Longitude\n1717272309,1,2\n"}});
  // The epoch column sets the start: 1717272309 is 20:05:09 UTC, while the name says 13:05:09. The
  // gap would imply -420 minutes.
  EXPECT_EQ(named.metadata.startedAt, DateTime::utc(2024, 6, 1, 20, 5, 9));
  EXPECT_EQ(named.metadata.utcOffsetMinutes, std::nullopt);
}

TEST(HarrysLapTimerParserTest, Failures) {
  EXPECT_EQ(failureOf({}), "Harry's LapTimer: no file provided");
  // A lone summary is still detected, at 0.3, but cannot be parsed without samples.
  EXPECT_EQ(failureOf({{"A LapTimerDB.csv", "Lap,Lap Time\n1,61.2\n"}}),
            "Harry's LapTimer: no sample log (LapTimerGPSRecDB) provided");
  EXPECT_EQ(failureOf({{"x LapTimerGPSRecDB.csv", "Lap,Time\n"}}), "x LapTimerGPSRecDB.csv: no GPS column header found");
}

TEST(HarrysLapTimerParserTest, ABannerNamingRaceRenderMakesItATrackAddictLog) {
  const ImportSourceFile file{"Run LapTimerGPSRecDB.csv", "# RaceRender export\n" + kLog};
  const auto session = SessionImportParserRegistry(builtInSessionImportParsers()).parseBest({{file}});
  ASSERT_TRUE(session);
  EXPECT_EQ(session->source, ImportSourceApp::trackAddict);
  // The same bare speed of 10 is read here as mph: 10 * 1.609344 = 16.09344 km/h, against 36 when
  // taken as m/s.
  EXPECT_DOUBLE_EQ(*session->samples[0].speedKph, 16.09344);
}

}  // namespace
}  // namespace quorvane::session_import
