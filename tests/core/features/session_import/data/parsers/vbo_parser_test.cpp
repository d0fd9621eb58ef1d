#include "core/features/session_import/data/parsers/vbo_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"

namespace quorvane::session_import {
namespace {

using ::testing::ElementsAre;
using testing::importFixtureFile;

ParsedImportSession parseText(std::string text, std::string name = "run.vbo") {
  return VboParser().parse({{std::move(name), std::move(text)}});
}

std::vector<std::int64_t> elapsedOf(const ParsedImportSession& session) {
  std::vector<std::int64_t> times;
  for (const auto& sample : session.samples) times.push_back(sample.elapsedMs);
  return times;
}

std::string failureOf(const std::vector<ImportSourceFile>& files) {
  try {
    VboParser().parse(files);
  } catch (const ImportParseException& error) {
    return error.message();
  }
  return "no failure";
}

TEST(VboParserTest, Detection) {
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
    std::string reason;
  };
  const std::vector<Case> cases{
      {{{"a.txt", "VBOX II\n[HEADER]\ntime\n[data]\n"}}, 0.95, "VBOX file"},
      {{{"a.txt", "[header]\ntime\n[data]\n"}}, 0.85, "VBO sections"},
      {{{"a.txt", "[header]\ntime\n"}}, 0.35, "VBO signature"},
      {{{"RUN.VBO", "nothing"}}, 0.35, "VBO signature"},
      {{{"a.txt", "[data]\n"}}, 0, ""},
      {{{"a.vbo", "[header]"}, {"b.vbo", "[header]"}}, 0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto detection = VboParser().detect(cases[i].files);
    EXPECT_EQ(detection.confidence, cases[i].confidence);
    EXPECT_EQ(detection.reason, cases[i].reason);
  }
}

TEST(VboParserTest, ReadsAFileWithSectionsUnitsAndComments) {
  const auto file = importFixtureFile("vbox/session.vbo");
  const auto session = VboParser().parse({file});
  EXPECT_EQ(session.source, ImportSourceApp::vbo);
  ASSERT_EQ(session.samples.size(), 2u);  // the row without a latitude is skipped
  const auto& s = session.samples[0];
  EXPECT_NEAR(*s.latitude, 50.408333, 1e-6);
  EXPECT_NEAR(*s.longitude, -1.02, 1e-9);
  EXPECT_EQ(s.satellites, 9);
  EXPECT_EQ(s.differential, true);
  EXPECT_EQ(session.samples[1].differential, false);
  EXPECT_EQ(s.speedKph, 50);
  EXPECT_EQ(session.samples[1].heading, 270);
  EXPECT_EQ(s.altitude, 10);
  EXPECT_DOUBLE_EQ(*s.accelX, 0.980665);  // from longacc, which has readings
  EXPECT_DOUBLE_EQ(*s.accelY, -4.903325);
  EXPECT_FALSE(std::signbit(*session.samples[1].accelY));
  EXPECT_EQ(session.samples[1].elapsedMs, 100);
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 3));
  EXPECT_EQ(session.metadata.utcOffsetMinutes, std::nullopt);
  EXPECT_EQ(session.metadata.timeOfDayMs, (14 * 3600 + 3 * 60) * 1000);
  EXPECT_THAT(session.metadata.fileNames, ElementsAre("session.vbo"));
  ASSERT_EQ(session.extraChannels.size(), 3u);
  EXPECT_EQ(session.extraChannels[0].id, "longacc_calc");
  EXPECT_EQ(session.extraChannels[1].id, "oil_temp_c");
  EXPECT_EQ(session.extraChannels[1].unit, "°C");
  EXPECT_THAT(session.extraChannels[1].values, ElementsAre(90, 91));
  EXPECT_EQ(session.extraChannels[2].id, "avisynctime");

  const auto matches = SessionImportParserRegistry(builtInSessionImportParsers()).detect({{file}});
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches.front().parser->source(), ImportSourceApp::vbo);
}

TEST(VboParserTest, ClockTimes) {
  EXPECT_NEAR(VboParser::timeOfDaySeconds(123456.78), 45296.78, 1e-6);
  EXPECT_TRUE(VboParser::isClockReading(235959.99));
  EXPECT_FALSE(VboParser::isClockReading(240000));
  EXPECT_FALSE(VboParser::isClockReading(126000));
  EXPECT_FALSE(VboParser::isClockReading(125960));
  EXPECT_FALSE(VboParser::isClockReading(-1));

  const std::string header = "[column names]\ntime lat long\n[data]\n";
  EXPECT_THAT(elapsedOf(parseText(header + "235959.90 1 1\n000000.10 1 1\n")), ElementsAre(0, 200));
  // A small step back is a glitch, not a new day: it lies before the start and is left out.
  const auto glitch = parseText(header + "120000.50 1 1\n120000.40 1 1\n120000.60 1 1\n");
  EXPECT_THAT(elapsedOf(glitch), ElementsAre(0, 100));
  EXPECT_EQ(glitch.warnings.front().kind, ImportWarningKind::negativeTimestampsClamped);
}

// A log paused across midnight for longer than the hour either side that a plain midnight needs: the clock falls
// by more than half a day, so the day still passes. A lone stamp half a day back, the row after it climbing back,
// passes no day.
TEST(VboParserTest, APauseAcrossMidnightStillPassesTheDay) {
  const std::string header = "[column names]\ntime lat long\n[data]\n";
  struct Case {
    std::string name;
    std::string rows;
    std::vector<std::int64_t> elapsed;
    bool stepNamed;  // the damaged stamp timed on, named as a step of the clock
  };
  const std::vector<Case> cases{
      {"paused 75 minutes across midnight", "233000.00 1 1\n233000.10 1 1\n233000.20 1 1\n004500.20 1 1\n004500.30 1 1\n",
       {0, 100, 200, 4'500'200, 4'500'300}, false},
      {"a lone row 13 hours back", "233000.00 1 1\n233000.10 1 1\n103000.20 1 1\n233000.30 1 1\n233000.40 1 1\n",
       {0, 100, 200, 300, 400}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = parseText(header + c.rows);
    EXPECT_EQ(elapsedOf(session), c.elapsed);
    // Read past midnight, the lone row's time of day lies hours ahead of the rows beside it: the clock ran ahead.
    const bool named = std::any_of(session.warnings.begin(), session.warnings.end(), [](const ImportWarning& w) {
      return w.kind == ImportWarningKind::clockSteppedBack || w.kind == ImportWarningKind::clockRanAhead;
    });
    EXPECT_EQ(named, c.stepNamed);
  }
}

TEST(VboParserTest, WithoutTimesRowsAreTenthsOfASecondApart) {
  const auto session = parseText("[header]\nlat\nlong\nlap\n[data]\n1 1 1\nx 1 1\n1 1 2\n1 1 2\n");
  EXPECT_THAT(elapsedOf(session), ElementsAre(0, 100, 200));
  EXPECT_THAT(session.lapBoundaries, ElementsAre(100));
  EXPECT_EQ(session.metadata.timeOfDayMs, std::nullopt);
  EXPECT_EQ(session.metadata.startedAt, std::nullopt);
}

TEST(VboParserTest, AccelerationColumnsWithReadingsWin) {
  const auto zeros = parseText("[column names]\ntime lat long longacc longacc-calc\n[data]\n"
                               "1 1 1 0 0.5\n2 1 1 0.0 0.5\n");
  EXPECT_DOUBLE_EQ(*zeros.samples[0].accelX, 4.903325);
  EXPECT_TRUE(zeros.extraChannels.empty());  // the exact longacc column never becomes a channel

  const auto lateral = parseText("[column names]\ntime lat long lat_acc\n[data]\n1 1 1 0\n2 1 1 0\n");
  EXPECT_EQ(lateral.samples[0].accelY, std::nullopt);  // no column with a reading: none chosen
}

TEST(VboParserTest, ChannelUnits) {
  const std::vector<std::string> six{"a", "b", "c", "d", "e", "AVISyncTime"};
  EXPECT_EQ(VboParser::channelUnits(six, {"bar", "kPa"}), (std::map<int, std::string>{{3, "bar"}, {4, "kPa"}}));
  const std::vector<std::string> plain{"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(VboParser::channelUnits(plain, {"bar", "kPa"}), (std::map<int, std::string>{{4, "bar"}, {5, "kPa"}}));
  EXPECT_EQ(VboParser::channelUnits(plain, {"(null)", " "}), (std::map<int, std::string>{}));
  EXPECT_EQ(VboParser::channelUnits({"a", "Boost(bar)"}, {"x", "psi"}), (std::map<int, std::string>{}));
  EXPECT_EQ(VboParser::channelUnits({"a", "Oil(°C)"}, {"x", "c"}), (std::map<int, std::string>{{0, "x"}, {1, "c"}}));
  EXPECT_EQ(VboParser::channelUnits({"a"}, {"x", "y"}), (std::map<int, std::string>{}));
  EXPECT_EQ(VboParser::channelUnits({"a"}, {}), (std::map<int, std::string>{}));
}

TEST(VboParserTest, StartTimes) {
  using std::string_view;
  EXPECT_EQ(VboParser::creationStamp("File created on 05/03/2024 at 14:03"), DateTime::utc(2024, 3, 5, 14, 3));
  EXPECT_EQ(VboParser::creationStamp("file  CREATED on 05/03/2024 @9:03:07"), DateTime::utc(2024, 3, 5, 9, 3, 7));
  EXPECT_EQ(VboParser::creationStamp("File created on 20240305-140307"), DateTime::utc(2024, 3, 5, 14, 3, 7));
  EXPECT_EQ(VboParser::creationStamp("File created on 2024-03-05"), std::nullopt);
  EXPECT_EQ(VboParser::utcDateStarted("note: utc date started : 05/03/2024 14:03:09 end"),
            DateTime::utc(2024, 3, 5, 14, 3, 9));
  EXPECT_EQ(VboParser::utcDateStarted("UTC Date Started 05/03/2024 14:03"), std::nullopt);

  const std::string body = "[column names]\ntime lat long\n[data]\n";
  // The comments' UTC start wins over the creation stamp and the file name.
  const auto utc = parseText("File created on 01/01/2020 at 10:00\n[comments]\nUTC Date Started: 05/03/2024 14:03\n" +
                                 body + "140300.00 1 1\n",
                             "Log-20240305-150300.vbo");
  EXPECT_EQ(utc.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 3));
  EXPECT_EQ(utc.metadata.utcOffsetMinutes, std::nullopt);

  // A file-name clock with a UTC time of day gives the instant and the offset.
  const auto named = parseText(body + "140300.00 1 1\n", "Log-20240305-150300.vbo");
  EXPECT_EQ(named.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 3));
  EXPECT_EQ(named.metadata.utcOffsetMinutes, 60);

  // An export note makes the creation stamp the export's date: no start without a file-name clock.
  const auto exported =
      parseText("File created on 05/03/2024 at 14:05\n[comments]\nExported by a converter\n" + body + "140300.00 1 1\n");
  EXPECT_EQ(exported.metadata.startedAt, std::nullopt);

  // Not clock-timed (first time 0.0): no time of day, and the creation stamp is the start as it reads.
  const auto relative = parseText("File created on 05/03/2024 at 14:05\n" + body + "0.0 1 1\n0.1 1 1\n");
  EXPECT_EQ(relative.metadata.timeOfDayMs, std::nullopt);
  EXPECT_EQ(relative.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 5));

  // With a time of day, the local stamp and the UTC time resolve to an instant an hour apart; a stamp two
  // minutes off any whole zone does not resolve and stands as it reads.
  const auto resolved = parseText("File created on 05/03/2024 at 15:03\n" + body + "140300.00 1 1\n");
  EXPECT_EQ(resolved.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 3));
  EXPECT_EQ(resolved.metadata.utcOffsetMinutes, std::nullopt);
  const auto unresolved = parseText("File created on 05/03/2024 at 14:05\n" + body + "140300.00 1 1\n");
  EXPECT_EQ(unresolved.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 5));
}

TEST(VboParserTest, Failures) {
  EXPECT_EQ(failureOf({}), "VBO: no file provided");
  EXPECT_EQ(failureOf({{"r.vbo", "[header]\ntime\nlat\nlong\n"}}), "r.vbo: no VBO columns/data");
  EXPECT_EQ(failureOf({{"r.vbo", "[data]\n1 2 3\n"}}), "r.vbo: no VBO columns/data");
  EXPECT_EQ(failureOf({{"r.vbo", "[column names]\ntime latitude\n[data]\n1 2\n"}}), "r.vbo: VBO missing lat/long columns");
  EXPECT_EQ(failureOf({{"r.vbo", "[column names]\ntime lat long\n[data]\n1 x 2\n1 2\n"}}), "r.vbo: no VBO data rows");
}

}  // namespace
}  // namespace quorvane::session_import
