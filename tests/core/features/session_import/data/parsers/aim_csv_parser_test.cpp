/*
 * Tests the AiM CSV parser from signature detection to the finished session. Most cases build a
 * small CSV text, pass it through parseText and check the samples, lap boundaries, extra channels
 * or warnings; one reads a fixture with metadata, units and beacon markers. Failures go through
 * parseError, which turns the exception into its message. Date and time parsing is also tested
 * directly with a table of inputs. Times in a session count from its first sample, which many
 * expected values depend on.
 */
#include "core/features/session_import/data/parsers/aim_csv_parser.h"

#include <gtest/gtest.h>


#include "core/features/session_import/domain/import_units.h"
#include "tests/core/features/session_import/data/parsers/import_fixture.h"

namespace quorvane::session_import {
namespace {

// Wraps the text as a single-file import. The name matters to callers because it appears in error
// messages.
ParsedImportSession parseText(const std::string& text, std::string name = "session.csv") {
  return AimCsvParser().parse({{std::move(name), text}});
}

// Catches only ImportParseException; another exception type escapes and fails the test. A parse
// that succeeds gives "no error", which matches no expected message.
std::string parseError(const std::string& text) {
  try {
    parseText(text, "run.csv");
  } catch (const ImportParseException& e) {
    return e.message();
  }
  return "no error";
}

// Four columns, so a row such as "0",1,2, has an empty speed. As a plain pointer it must become a
// std::string before a literal can be added to it.
constexpr const char* kHeader = "\"Time\",\"GPS Latitude\",\"GPS Longitude\",\"GPS Speed\"\n";

TEST(AimCsvParserTest, Detection) {
  struct Case {
    std::vector<ImportSourceFile> files;
    double confidence;
  };
  // The signature may stand below the first line and in another letter case, but both cells need
  // their quotes and no space may follow the comma. Two files give 0 even when both carry the
  // signature.
  const std::vector<Case> cases{
      {{{"a.csv", "\"Format\",\"AiM CSV File\"\n"}}, 0.95},
      {{{"a.csv", "junk\n\"FORMAT\",\"aim csv file\",\"x\"\n"}}, 0.95},
      {{{"a.csv", "\"Format\", \"AiM CSV File\"\n"}}, 0},
      {{{"a.csv", "Format,AiM CSV File\n"}}, 0},
      {{{"a.csv", "\"Format\",\"AiM CSV File\""}, {"b.csv", "\"Format\",\"AiM CSV File\""}}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    const ParserDetection detection = AimCsvParser().detect(c.files);
    // Prints the first file's text on failure; the empty list has no first file, hence the check.
    EXPECT_EQ(detection.confidence, c.confidence) << (c.files.empty() ? "" : c.files[0].text);
    EXPECT_EQ(detection.reason, c.confidence > 0 ? "AiM CSV signature" : "");
  }
}

TEST(AimCsvParserTest, DateAndTime) {
  struct Case {
    std::optional<std::string_view> date;
    std::optional<std::string_view> time;
    std::optional<DateTime> expected;
  };
  // 12 AM becomes hour 0 and 12 PM stays 12. A missing or unreadable time falls back to noon, but
  // a time with impossible seconds (75) gives no result at all, as does a date that can't be read.
  // Of the fraction .1234567, 123 ms and 456 µs are kept and the seventh digit is dropped. In "at
  // 123:45" the match is the 23:45 inside it.
  const std::vector<Case> cases{
      {"Saturday, March 15, 2025", "2:05 PM", DateTime::utc(2025, 3, 15, 14, 5)},
      {"Saturday, March 15, 2025", "12:10 AM", DateTime::utc(2025, 3, 15, 0, 10)},
      {"Saturday, March 15, 2025", "12:10 pm", DateTime::utc(2025, 3, 15, 12, 10)},
      {"Saturday, March 15, 2025", "14:05:33", DateTime::utc(2025, 3, 15, 14, 5, 33)},
      // Seconds (and a fraction) stand between the minutes and the half-day marker.
      {"Saturday, March 15, 2025", "11:58 PM", DateTime::utc(2025, 3, 15, 23, 58)},
      {"Saturday, March 15, 2025", "11:58:30 PM", DateTime::utc(2025, 3, 15, 23, 58, 30)},
      {"Saturday, March 15, 2025", "12:10:05 AM", DateTime::utc(2025, 3, 15, 0, 10, 5)},
      {"Saturday, March 15, 2025", "12:10:05am", DateTime::utc(2025, 3, 15, 0, 10, 5)},
      {"Saturday, March 15, 2025", "23:58:30", DateTime::utc(2025, 3, 15, 23, 58, 30)},
      {"Saturday, March 15, 2025", "11:58:30.250 PM", DateTime::utc(2025, 3, 15, 23, 58, 30, 250)},
      {"Saturday, March 15, 2025", "11:58:30.1234567 PM", DateTime::utc(2025, 3, 15, 23, 58, 30, 123, 456)},
      {"Saturday, March 15, 2025", "11:58:75 PM", std::nullopt},
      {"Saturday, March 15, 2025", std::nullopt, DateTime::utc(2025, 3, 15, 12)},
      {"Saturday, March 15, 2025", "soon", DateTime::utc(2025, 3, 15, 12)},
      {"march 5,2025", "at 123:45", DateTime::utc(2025, 3, 5, 23, 45)},
      {"15/03/2025", "2:05 PM", std::nullopt},
      {"Sat Mar 15, 2025", "2:05 PM", std::nullopt},  // an abbreviated month
      {"February 30, 2025", "2:05 PM", std::nullopt},
      {std::nullopt, "2:05 PM", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AimCsvParser::parseDateTime(c.date, c.time), c.expected)
        << c.date.value_or("-") << " / " << c.time.value_or("-");
  }
}

TEST(AimCsvParserTest, EveningStartWrittenWithSeconds) {
  // Here "Time" appears twice: first as a metadata line holding the start time, then as the first
  // column of the header. The metadata line must not be taken for the table header.
  const auto session = parseText("\"Format\",\"AiM CSV File\"\n\"Date\",\"Saturday, March 15, 2025\"\n"
                                 "\"Time\",\"11:58:30 PM\"\n" +
                                 std::string(kHeader) + "\"0\",1,2,60\n\"0.5\",1,2,61\n");
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2025, 3, 15, 23, 58, 30));
}

TEST(AimCsvParserTest, ExportWithMetadataUnitsAndBeacons) {
  const auto session = parseText(testing::importFixture("aim/club_session.csv"), "club_session.csv");
  EXPECT_EQ(session.source, ImportSourceApp::aim);
  // Stops the test here if rows are missing, as the lines below index up to sample 3.
  ASSERT_EQ(session.samples.size(), 4u);
  EXPECT_EQ(session.samples[3].elapsedMs, 1500);

  const auto& first = session.samples[0];
  EXPECT_DOUBLE_EQ(*first.latitude, 52.072);
  EXPECT_DOUBLE_EQ(*first.longitude, -1.017);
  // 60 mph in km/h: 60 × 1.609344 = 96.56064.
  EXPECT_NEAR(*first.speedKph, 96.56064, 1e-9);
  EXPECT_DOUBLE_EQ(*first.heading, 270);
  EXPECT_DOUBLE_EQ(*session.samples[1].heading, 10);
  // 1000 ft in metres: 1000 × 0.3048.
  EXPECT_NEAR(*first.altitude, 304.8, 1e-9);
  EXPECT_DOUBLE_EQ(*first.accuracy, 2.5);
  EXPECT_EQ(first.satellites, 9);
  // The session holds acceleration in m/s², so the expected g values are multiplied by the shared
  // constant.
  EXPECT_DOUBLE_EQ(*first.accelX, -0.2 * kMetresPerSecondSquaredPerG);
  EXPECT_DOUBLE_EQ(*first.accelY, 0.1 * kMetresPerSecondSquaredPerG);
  EXPECT_EQ(first.rpm, 4000);
  EXPECT_DOUBLE_EQ(*first.throttlePlate, 20.5);
  EXPECT_DOUBLE_EQ(*first.acceleratorPedal, 22.0);
  EXPECT_EQ(first.coolant, 90);
  EXPECT_FALSE(first.gear);  // 0.4 is below first gear
  EXPECT_EQ(session.samples[1].gear, 3);
  EXPECT_FALSE(first.fixType);
  EXPECT_FALSE(first.brake);

  // Duration 1.5: the marker at 1.5 closes the session and gives no boundary.
  EXPECT_EQ(session.lapBoundaries, (std::vector<std::int64_t>{300, 800}));

  // Title and track name are expected to hold the same text.
  EXPECT_EQ(session.metadata.title, "Club Circuit");
  EXPECT_EQ(session.metadata.trackName, "Club Circuit");
  EXPECT_EQ(session.metadata.driver, "Sam Driver");
  EXPECT_EQ(session.metadata.vehicle, "Hatchback 1.6");
  EXPECT_EQ(session.metadata.startedAt, DateTime::utc(2025, 3, 15, 14, 5));
  EXPECT_EQ(session.metadata.fileNames, std::vector<std::string>{"club_session.csv"});
  EXPECT_FALSE(session.metadata.utcOffsetMinutes);
  EXPECT_FALSE(session.metadata.gpsRateHz);

  ASSERT_EQ(session.extraChannels.size(), 3u);
  EXPECT_EQ(session.extraChannels[0].id, "oil_temp");
  EXPECT_EQ(session.extraChannels[0].unit, "C");
  // A channel has its own time axis: three entries here against four samples, with none at 1500
  // ms.
  EXPECT_EQ(session.extraChannels[0].elapsedMs, (std::vector<std::int64_t>{0, 500, 1000}));
  EXPECT_EQ(session.extraChannels[1].id, "brake_press");
  EXPECT_EQ(session.extraChannels[1].unit, "bar");
  EXPECT_EQ(session.extraChannels[2].id, "water_temp");
  EXPECT_EQ(session.extraChannels[2].unit, "");  // beyond the units row

  // Maps each canonical channel to the column it was taken from, so a user can see which of
  // several similar columns was used.
  EXPECT_EQ(session.canonicalSourceNames, (std::map<std::string, std::string>{{"accelerator_pedal", "ECU PPS"},
                                                                               {"coolant", "ECU ENG TMP"},
                                                                               {"gear", "CALC GEAR"},
                                                                               {"rpm", "RPM"},
                                                                               {"throttle_plate", "ECU TPS"}}));
  EXPECT_TRUE(session.warnings.empty());
}

TEST(AimCsvParserTest, LapBoundariesFollowTheFirstTime) {
  struct Case {
    std::string meta;
    std::string rows;
    std::vector<std::int64_t> boundaries;
  };
  // Both sets end at 600.5 s but start at 0 and 0.5 s. Markers are shifted by the first time: 95.3
  // s becomes 95'300 ms with the first set and 94'800 ms with the second. In the case without a
  // duration, the unreadable "x" is skipped, and the marker at 600.2 gives no boundary although
  // the length is 600.5, so a marker need not equal the end to be dropped.
  const std::string fromZero = "\"0\",1,2,\n\"300\",1,2,\n\"600.5\",1,2,\n";
  const std::string fromHalf = "\"0.5\",1,2,\n\"300\",1,2,\n\"600.5\",1,2,\n";
  const std::vector<Case> cases{
      {"\"Duration\",\"600.2\"\n\"Beacon Markers\",\"95.3\",\"190.1\",\"600.2\"\n", fromZero, {95'300, 190'100}},
      {"\"Duration\",\"600.2\"\n\"Beacon Markers\",\"95.3\",\"190.1\",\"600.2\"\n", fromHalf, {94'800, 189'600}},
      // Without a duration the last sample (600.5 s) is the length.
      {"\"Beacon Markers\",\"95.3\",\"x\",\"600.2\"\n", fromZero, {95'300}},
      // Markers before the first sample are held at the session start, once.
      {"\"Duration\",\"600\"\n\"Beacon Markers\",\"0.1\",\"0.2\",\"95.3\"\n", fromHalf, {0, 94'800}},
      // A marker past the data but inside the stated duration is held at the last sample.
      {"\"Duration\",\"2000\"\n\"Beacon Markers\",\"1000\"\n", fromZero, {600'500}},
      {"\"Beacon Markers\"\n", fromZero, {}},
  };
  for (const auto& c : cases) {
    const auto session = parseText(c.meta + kHeader + c.rows);
    EXPECT_EQ(session.lapBoundaries, c.boundaries) << c.meta << c.rows;
  }
}

TEST(AimCsvParserTest, RowsAndUnits) {
  // No units row: speed stays km/h and extra channels have no unit, even one named in the header.
  const auto plain = parseText(
      "\"Time\",\"GPS Latitude\",\"GPS Longitude\",\"GPS Speed\",\"Boost (psi)\",\"GPS Latitude\"\n"
      "\"0\",\"1\",\"2\",\"60\",\"7\",\"9\"\n");
  EXPECT_DOUBLE_EQ(*plain.samples[0].speedKph, 60);
  ASSERT_EQ(plain.extraChannels.size(), 2u);
  // The id is the column name in lower case with the other characters turned into underscores; the
  // bracketed unit stays part of the id.
  EXPECT_EQ(plain.extraChannels[0].id, "boost_psi");
  EXPECT_EQ(plain.extraChannels[0].unit, "");
  // The first of repeated names counts; the second is just another column.
  EXPECT_DOUBLE_EQ(*plain.samples[0].latitude, 1);
  EXPECT_EQ(plain.extraChannels[1].id, "gps_latitude");
  EXPECT_EQ(plain.extraChannels[1].values, std::vector<double>{9});

  struct SpeedCase {
    std::string unit;
    double kph;
  };
  // The same cell, 60, under each unit: mph gives 60 × 1.609344, m/s gives 60 × 3.6 = 216, and
  // km/h or an empty unit leaves it alone. Letter case doesn't matter.
  for (const auto& c : std::vector<SpeedCase>{{"mph", 96.56064}, {"MPH", 96.56064}, {"m/s", 216}, {"km/h", 60}, {"", 60}}) {
    const auto session = parseText(std::string(kHeader) + "\"\",\"\",\"\",\"" + c.unit + "\"\n\"0\",1,2,60\n");
    EXPECT_NEAR(*session.samples[0].speedKph, c.kph, 1e-9) << c.unit;
  }

  // A row earlier than the first one is left out with a warning; unreadable times are skipped.
  const auto early = parseText(std::string(kHeader) + "\"5\",1,2,10\n\"abc\",1,2,11\n\"4\",1,3,12\n\"6\",1,4,13\n");
  // Time 5 is the zero point, "abc" is skipped, 4 would be -1000 ms and is left out, and 6 becomes
  // 1000 ms.
  ASSERT_EQ(early.samples.size(), 2u);
  EXPECT_EQ(early.samples[1].elapsedMs, 1000);
  // Speed 10 and longitude 2 belong to the row at time 5; 12 and 3 would mean the earlier row had
  // replaced or joined it.
  EXPECT_DOUBLE_EQ(*early.samples[0].speedKph, 10);
  EXPECT_DOUBLE_EQ(*early.samples[0].longitude, 2);
  ASSERT_FALSE(early.warnings.empty());
  EXPECT_EQ(early.warnings[0].kind, ImportWarningKind::negativeTimestampsClamped);
}

TEST(AimCsvParserTest, Failures) {
  try {
    // With no file there is no name to put in front, so the message starts with the format
    // instead.
    AimCsvParser().parse({});
    FAIL();
  } catch (const ImportParseException& e) {
    EXPECT_EQ(e.message(), "AiM CSV: no file provided");
  }
  // Column names are matched by exact letter case, unlike the signature: "time" is not accepted
  // for "Time".
  EXPECT_EQ(parseError("\"time\",\"GPS Latitude\",\"GPS Longitude\"\n\"0\",1,2\n"),
            "run.csv: missing AiM CSV GPS header");
  EXPECT_EQ(parseError("\"Time\",\"GPS Latitude\",\"Lon\"\n\"0\",1,2\n"), "run.csv: missing AiM CSV GPS header");
  // The row after the header is taken as units, which leaves no data row.
  EXPECT_EQ(parseError(std::string(kHeader) + "\"s\",\"deg\",\"deg\",\"km/h\"\n"), "run.csv: no AiM CSV telemetry rows");
  EXPECT_EQ(parseError(""), "run.csv: missing AiM CSV GPS header");
}

}  // namespace
}  // namespace quorvane::session_import
