/*
 * Checks how the TrackAddict parser scores a pick of files, reads one log into a session and words
 * its refusals. Detection runs on small in-memory texts and is held to an exact confidence and
 * reason, while the reading test compares units, clock and channels with a stored fixture. That
 * fixture also goes through the registry of built-in parsers, so the test depends on how the other
 * parsers score the same file.
 */
#include "core/features/session_import/data/parsers/track_addict_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"

namespace quorvane::session_import {
namespace {

using ::testing::ElementsAre;
using testing::importFixtureFile;

TEST(TrackAddictParserTest, Detection) {
  const TrackAddictParser parser;
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
    std::string reason;
  };
  // 9000 blank lines push what follows deep into the text. A banner in front of them still scores
  // 0.9, but a column header behind them scores 0, so the column shape counts only near the start
  // of a file.
  const std::string filler(9000, '\n');
  const std::vector<Case> cases{
      {{{"a.csv", "# RaceRender Data\n" + filler + "Time,Latitude,Longitude\n"}}, 0.9, "RaceRender/TrackAddict banner"},
      {{{"a.csv", "made by TRACKADDICT\n"}}, 0.9, "RaceRender/TrackAddict banner"},
      {{{"a.csv", "Time,Latitude,Longitude,Speed (km/h)\n0,1,2,3\n"}}, 0.6, "TrackAddict column shape"},
      {{{"a.csv", "x\nTime,Latitude,Longitude,Speed (MPH)\n"}}, 0.6, "TrackAddict column shape"},
      {{{"a.csv", "Time (s),Latitude,Longitude,Speed (km/h)\n"}}, 0, ""},
      {{{"a.csv", "Time,Latitude,Longitude,Speed\n"}}, 0, ""},
      {{{"a.csv", filler + "Time,Latitude,Longitude,Speed (km/h)\n"}}, 0, ""},
      {{{"a.csv", "# RaceRender"}, {"b.csv", "# RaceRender"}}, 0, ""},
      {{}, 0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto detection = parser.detect(cases[i].files);
    EXPECT_EQ(detection.confidence, cases[i].confidence);
    EXPECT_EQ(detection.reason, cases[i].reason);
  }
}

TEST(TrackAddictParserTest, ReadsALogWithItsFileNameClockAndOffset) {
  const auto file = importFixtureFile("trackaddict/Log-20240601-130509.csv");
  const auto session = TrackAddictParser().parse({file});
  EXPECT_EQ(session.source, ImportSourceApp::trackAddict);
  // The count includes the middle row, which has no position: a row without a GPS update still
  // becomes a sample.
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_EQ(session.samples[1].elapsedMs, 40);
  // Speeds come out in km/h, so 60 mph reads as about 96.56, and accelerations in m/s², where half
  // a g is 4.903325.
  EXPECT_DOUBLE_EQ(*session.samples[0].speedKph, 60 * 1.609344);
  EXPECT_DOUBLE_EQ(*session.samples[0].accelY, -4.903325);  // the log's lateral axis points left
  EXPECT_EQ(session.samples[1].latitude, std::nullopt);     // no GPS update in that row
  EXPECT_EQ(session.samples[2].heading, 90);
  EXPECT_THAT(session.lapBoundaries, ElementsAre(80));
  EXPECT_EQ(session.metadata.trackName, "Laguna Seca");
  EXPECT_EQ(session.metadata.driver, "Sam Rivera");
  EXPECT_EQ(session.metadata.vehicle, "Miata NA");
  // The clock in the file name is local time: 13:05:09 at an offset of -420 minutes is seven hours
  // later in UTC, 20:05:09.
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 6, 1, 20, 5, 9));
  EXPECT_EQ(session.metadata.utcOffsetMinutes, -420);
  EXPECT_THAT(session.metadata.fileNames, ElementsAre("Log-20240601-130509.csv"));
  ASSERT_EQ(session.extraChannels.size(), 1u);
  EXPECT_EQ(session.extraChannels[0].id, "boost_psi");
  EXPECT_EQ(session.canonicalSourceNames.at("rpm"), "Engine Speed (RPM) *OBD");
  EXPECT_TRUE(session.canonicalSeries.empty());

  // The front match is the one that wins, so the file must rank first for this parser among all
  // the built-in ones.
  EXPECT_EQ(SessionImportParserRegistry(builtInSessionImportParsers()).detect({{file}}).front().parser->source(), ImportSourceApp::trackAddict);
}

TEST(TrackAddictParserTest, Failures) {
  const TrackAddictParser parser;
  // A parse that succeeds yields "no failure", which shows up as a plain text mismatch; an
  // exception of another type is not caught here and fails the test itself.
  const auto failureOf = [&](const std::vector<ImportSourceFile>& files) -> std::string {
    try {
      parser.parse(files);
    } catch (const ImportParseException& error) {
      return error.message();
    }
    return "no failure";
  };
  EXPECT_EQ(failureOf({}), "TrackAddict: no file provided");
  EXPECT_EQ(failureOf({{"t.csv", "# TrackAddict\nTime,Speed\n"}}), "t.csv: no GPS column header found");
  EXPECT_EQ(failureOf({{"t.csv", "Time,Latitude,Longitude\n"}}), "t.csv: no telemetry rows");
}

}  // namespace
}  // namespace quorvane::session_import
