/*
 * Pins down how RaceChronoV3Parser recognises and reads RaceChrono CSV exports, from column names
 * and units to files that are cut short or unusable. Most tests build a small CSV in memory and
 * compare the parsed session with values worked out by hand, while one reads a fixture file and
 * also runs it through the registry of built-in parsers. Expected numbers are in the session's own
 * units: elapsed milliseconds, km/h and m/s². Each call makes a new parser, so the tests share no
 * state and can run in any order.
 */
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"

namespace quorvane::session_import {
namespace {

using ::testing::ElementsAre;
using testing::importFixtureFile;

// Wraps the text as a single file named rc.csv, the name that the warning checks below expect to
// see quoted.
ParsedImportSession parseText(std::string text) { return RaceChronoV3Parser().parse({{"rc.csv", std::move(text)}}); }

// Returns the message of an ImportParseException, or a fixed text when parsing succeeds, so a
// missing failure shows up as a plain string mismatch. An exception of another type is not caught
// here and fails the test.
std::string failureOf(const std::vector<ImportSourceFile>& files) {
  try {
    RaceChronoV3Parser().parse(files);
  } catch (const ImportParseException& error) {
    return error.message();
  }
  return "no failure";
}

TEST(RaceChronoV3ParserTest, Detection) {
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
    std::string reason;
  };
  // Puts 9000 line breaks ahead of a header that would otherwise score 0.85; detection is expected
  // not to find it that far into the file.
  const std::string filler(9000, '\n');
  // The banner matches in any letter case and outranks the column shape. Plain timestamp, latitude
  // and longitude are too common to count: it takes lap_number or the unit suffixes as well. Two
  // files score 0 even though each has the banner.
  const std::vector<Case> cases{
      {{{"a.csv", "exported from raceCHRONO\nnothing else"}}, 0.95, "RaceChrono banner"},
      {{{"a.csv", "x,y\nTimestamp (s),Latitude (deg),Longitude (deg)\n"}}, 0.85, "RaceChrono column shape"},
      {{{"a.csv", "timestamp,lap_number,latitude,longitude\n"}}, 0.85, "RaceChrono column shape"},
      {{{"a.csv", "timestamp,latitude,longitude\n"}}, 0, ""},
      {{{"a.csv", filler + "Timestamp (s),Latitude (deg),Longitude (deg)\n"}}, 0, ""},
      {{{"a.csv", "RaceChrono"}, {"b.csv", "RaceChrono"}}, 0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto detection = RaceChronoV3Parser().detect(cases[i].files);
    EXPECT_EQ(detection.confidence, cases[i].confidence);
    EXPECT_EQ(detection.reason, cases[i].reason);
  }
}

TEST(RaceChronoV3ParserTest, ReadsAnExportWithPreambleUnitAndSourceRows) {
  const auto file = importFixtureFile("racechrono/session_banner.csv");
  const auto session = RaceChronoV3Parser().parse({file});
  EXPECT_EQ(session.source, ImportSourceApp::raceChrono);
  // Stops the test on a wrong count, since the lines below index up to samples[3].
  ASSERT_EQ(session.samples.size(), 4u);
  EXPECT_EQ(session.samples[1].elapsedMs, 40);
  EXPECT_EQ(session.samples[3].elapsedMs, 120);
  // 20 m/s times 3.6 is 72 km/h.
  EXPECT_DOUBLE_EQ(*session.samples[0].speedKph, 72);  // bare speed with the unit m/s
  EXPECT_EQ(session.samples[0].heading, 10);
  // Half a g, 0.5 × 9.80665 = 4.903325 m/s², with its sign flipped.
  EXPECT_DOUBLE_EQ(*session.samples[0].accelY, -4.903325);  // RaceChrono's lateral axis points left
  // Flipping the sign of 0.0 gives -0.0, which compares equal to 0, so only the sign bit can show
  // that a zero stays positive.
  EXPECT_FALSE(std::signbit(*session.samples[2].accelY));
  EXPECT_DOUBLE_EQ(*session.samples[0].accelX, 0.980665);
  EXPECT_EQ(session.samples[0].satellites, 12);
  EXPECT_EQ(session.samples[0].rpm, 5000);
  EXPECT_THAT(session.lapBoundaries, ElementsAre(120));
  // Agrees with the sample times above: 40 ms apart is 25 per second.
  EXPECT_EQ(session.metadata.gpsRateHz, 25);
  EXPECT_EQ(session.metadata.startedAt, DateTime::fromEpochMilliseconds(1'700'000'000'000, true));
  EXPECT_EQ(session.metadata.title, "Morning, dry");
  EXPECT_EQ(session.metadata.trackName, "Brands Hatch");
  EXPECT_EQ(session.metadata.driver, "Alex");
  EXPECT_EQ(session.metadata.vehicle, "Civic EK9");
  EXPECT_EQ(session.metadata.utcOffsetMinutes, std::nullopt);
  EXPECT_THAT(session.metadata.fileNames, ElementsAre("session_banner.csv"));
  // Only columns fed by a device other than the GPS become extra channels; rpm is a sample field.
  ASSERT_EQ(session.extraChannels.size(), 1u);
  EXPECT_EQ(session.extraChannels[0].id, "oil_temp");
  EXPECT_EQ(session.extraChannels[0].unit, "°C");
  EXPECT_THAT(session.extraChannels[0].values, ElementsAre(90, 91, 92, 93));
  EXPECT_EQ(session.canonicalSourceNames, (std::map<std::string, std::string>{{"rpm", "rpm"}}));

  const auto matches = SessionImportParserRegistry(builtInSessionImportParsers()).detect({{file}});
  // Calling front() on an empty vector is undefined, so the test must stop here when nothing
  // matches.
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches.front().parser->source(), ImportSourceApp::raceChrono);
}

TEST(RaceChronoV3ParserTest, RelativeTimesTakeTheStartFromCreated) {
  const auto session = parseText("Created,18/05/2024 14:30\nTime,Latitude,Longitude\n0.0,1,2\n0.1,1,2\n");
  EXPECT_THAT(std::vector<std::int64_t>({session.samples[0].elapsedMs, session.samples[1].elapsedMs}),
              ElementsAre(0, 100));
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2024, 5, 18, 14, 30));
  // Without a Created line a time of 5 is only an offset, so the start stays empty instead of
  // becoming a moment in 1970.
  EXPECT_EQ(parseText("Time,Latitude,Longitude\n5,1,2\n").metadata.startedAt, std::nullopt);
}

// ISO text with a Z is read as UTC and without a zone as local time, whereas the day-first form
// gives UTC. A date with no time of day becomes noon, and a leading weekday is skipped. Empty or
// unreadable text gives no value.
TEST(RaceChronoV3ParserTest, ReadCreated) {
  EXPECT_EQ(RaceChronoV3Parser::readCreated("2024-05-18T14:30:00Z"), DateTime::utc(2024, 5, 18, 14, 30));
  EXPECT_EQ(RaceChronoV3Parser::readCreated("2024-05-18 14:30"), DateTime::local(2024, 5, 18, 14, 30));
  EXPECT_EQ(RaceChronoV3Parser::readCreated("Sat 18/05/2024"), DateTime::utc(2024, 5, 18, 12));
  EXPECT_EQ(RaceChronoV3Parser::readCreated("18/05/2024  9:05 pm"), DateTime::utc(2024, 5, 18, 9, 5));
  EXPECT_EQ(RaceChronoV3Parser::readCreated(""), std::nullopt);
  EXPECT_EQ(RaceChronoV3Parser::readCreated("yesterday"), std::nullopt);
}

TEST(RaceChronoV3ParserTest, SpeedColumnsAndBareSpeedUnits) {
  struct Case {
    std::string header;
    std::string unitRow;  // empty for none
    std::string cell;
    double kph;
  };
  // In a unit row such as "s,,,mph" the fourth cell lines up with the speed column. 60 mph ×
  // 1.609344 gives 96.56064 km/h; a bare speed with no unit row counts as m/s, so 10 becomes 36. A
  // unit in the header needs no unit row.
  const std::vector<Case> cases{
      {"speed", "s,,,mph", "60", 96.56064},
      {"speed", "", "10", 36},
      {"speed", "s,,,KM/H", "10", 10},
      {"speed", "s,,,kph", "10", 10},
      {"speed", "s,,,knots", "10", 36},
      {"Speed (km/h)", "", "10", 10},
      {"Speed (m/s)", "", "10", 36},
      {"Speed (mph)", "", "10", 16.09344},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " " + c.unitRow);
    // Adds the line break only when there is a unit row, so that the other cases have no blank
    // line between header and data.
    const std::string unitRow = c.unitRow.empty() ? "" : c.unitRow + "\n";
    const auto session = parseText("time,latitude,longitude," + c.header + "\n" + unitRow + "0,1,2," + c.cell + "\n");
    EXPECT_DOUBLE_EQ(*session.samples[0].speedKph, c.kph);
  }
}

TEST(RaceChronoV3ParserTest, FieldRules) {
  // The runs of commas keep each row at the header's twelve cells, leaving the unused fields
  // empty.
  const auto session = parseText(
      "time,latitude,longitude,gear,heading,lateral_acc,coolant_temp,throttle (%),brake_pos,accelerator_pos,"
      "engine_load,accuracy\n"
      "0,,,0,-90,0.5,88.5,10,20,30,40,5\n0.1,1,2,-1,,,,,,,,\n0.2,1,2,2.6,,,,,,,,\n");
  ASSERT_EQ(session.samples.size(), 3u);
  EXPECT_EQ(session.samples[0].latitude, std::nullopt);  // a row without a position still gives a sample
  // Gears 0 and -1 both give no gear, while 2.6 rounds to 3.
  EXPECT_EQ(session.samples[0].gear, std::nullopt);
  EXPECT_EQ(session.samples[1].gear, std::nullopt);
  EXPECT_EQ(session.samples[2].gear, 3);
  // A negative heading wraps into the circle: -90 + 360 = 270.
  EXPECT_EQ(session.samples[0].heading, 270);
  EXPECT_DOUBLE_EQ(*session.samples[0].accelY, 4.903325);  // not RaceChrono's own file: as logged
  // 88.5 is rounded up to a whole degree.
  EXPECT_EQ(session.samples[0].coolant, 89);
  EXPECT_EQ(session.samples[0].throttlePlate, 10);
  EXPECT_EQ(session.samples[0].brake, 20);
  EXPECT_EQ(session.samples[0].acceleratorPedal, 30);
  EXPECT_EQ(session.samples[0].engineLoad, 40);
  EXPECT_EQ(session.samples[0].accuracy, 5);
  EXPECT_TRUE(session.extraChannels.empty());  // no source row: no extra channels
  // The map goes from the session's field name to the column it was read from; at() throws if the
  // entry is missing, which fails the test.
  EXPECT_EQ(session.canonicalSourceNames.at("coolant"), "coolant_temp");

  // The device line of the preamble also marks RaceChrono's own files.
  const auto device = parseText("Device,RaceChrono Pro\ntime,latitude,longitude,lateral_acc\n0,1,2,0.5\n");
  EXPECT_DOUBLE_EQ(*device.samples[0].accelY, -4.903325);
}

TEST(RaceChronoV3ParserTest, GpsRateOnlyFromTheGpsDevice) {
  // The row under the header names the device behind each column. The first rate column belongs to
  // 200: obd and is ignored; the second holds 10 and 20, giving 15. The rows are 0.1 s apart, so a
  // rate taken from their spacing would be 10 instead.
  const auto session = parseText(
      "time,latitude,longitude,device_update_rate,device_update_rate\n"
      ",100: gps,100: gps,200: obd,100: gps\n"
      "0,1,2,50,10\n0.1,1,2,50,20\n");
  EXPECT_EQ(session.metadata.gpsRateHz, 15);
}

// A copy or upload that stopped leaves the last row without its line break and short of cells: that row is left
// out and the file said to end early. A last row with all its cells, or with its line break, is whole.
TEST(RaceChronoV3ParserTest, AFileCutInARowEndsEarly) {
  const std::string header = "time,latitude,longitude,speed (km/h)\n";
  // The header has four columns, so a last row with fewer cells and no line break counts as cut.
  // In the last case the trailing spaces are not a row at all and must not raise the warning.
  const struct {
    const char* name;
    std::string rows;
    std::size_t samples;
    bool endsEarly;
  } cases[] = {
      {"cut in a row", "0,1,2,10\n0.1,1.0001,2,11\n0.2,1.00", 2, true},
      {"cut in a row of CRLF lines", "0,1,2,10\r\n0.1,1.0001,2,11\r\n0.2,1.0002,2", 2, true},
      {"cut after a cell's comma", "0,1,2,10\n0.1,1.0001,2,11\n0.2,", 2, true},
      {"whole", "0,1,2,10\n0.1,1.0001,2,11\n0.2,1.0002,2,12\n", 3, false},
      {"last row whole without its line break", "0,1,2,10\n0.1,1.0001,2,11\n0.2,1.0002,2,12", 3, false},
      {"blank lines after the last row", "0,1,2,10\n0.1,1.0001,2,11\n\n  ", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = parseText(header + c.rows);
    EXPECT_EQ(session.samples.size(), c.samples);
    // Compares whole warnings, so the kind, the empty middle field and the file name must all
    // match; other warnings in the list do not matter.
    const bool warned = std::find(session.warnings.begin(), session.warnings.end(),
                                  ImportWarning{ImportWarningKind::fileEndsEarly, std::nullopt, "rc.csv"}) !=
                        session.warnings.end();
    EXPECT_EQ(warned, c.endsEarly);
  }
  EXPECT_EQ(englishTextOf({ImportWarningKind::fileEndsEarly, std::nullopt, "rc.csv"}),
            "rc.csv ends early: its last row is cut off and was left out.");
}

TEST(RaceChronoV3ParserTest, Failures) {
  // With no file there is no name to quote, so this message starts with the app's name instead.
  EXPECT_EQ(failureOf({}), "RaceChrono: no file provided");
  // The banner alone is not enough to parse: a header line must be recognised too, and "Time (s)"
  // beside bare Latitude and Longitude is not.
  EXPECT_EQ(failureOf({{"rc.csv", "RaceChrono\nTime (s),Latitude,Longitude\n0,1,2\n"}}),
            "rc.csv: no RaceChrono GPS header found");
  // Here the header is found, but neither the units row nor the blank line counts as data.
  EXPECT_EQ(failureOf({{"rc.csv", "time,latitude,longitude\nunits,deg,deg\n\n"}}), "rc.csv: no telemetry rows");
}

}  // namespace
}  // namespace quorvane::session_import
