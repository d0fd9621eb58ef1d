/*
 * Feeds short CSV logs, written inline, to the RaceRender-style log parser and checks the samples,
 * lap boundaries, metadata and warnings that come back. A log passes from header search to row
 * times, then to column values with their units, and each group of tests holds one of those steps
 * fixed while varying its input. The helpers at the top supply a default file name and speed unit
 * and turn a parse error into comparable text. Clock text, row dates and lap columns are also
 * tested through their own functions, without a whole log around them.
 */
#include "core/features/session_import/data/parsers/race_render_style_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/features/session_import/domain/import_clock.h"

namespace quorvane::session_import {
namespace {

using ::testing::ElementsAre;

// The defaults suit logs with no special needs: a bare speed column is read as metres per second.
// Callers that pass {} for the unit to reach a later argument get the enumerator of value zero
// instead of this default, which does not matter as long as their logs have no speed column.
RaceRenderParseResult parseLog(std::string text, AssumedSpeedUnit unit = AssumedSpeedUnit::metresPerSecond,
                               RaceRenderLogOptions options = {}, std::string name = "log.csv") {
  return parseRaceRenderStyleLog({std::move(name), std::move(text)}, unit, options);
}

// Gives the parse error's message, or "no failure" when the text parses, so a comparison shows
// what happened in both cases. Other exception types are not caught and fail the test by
// themselves.
std::string failureOf(std::string text) {
  try {
    parseLog(std::move(text));
  } catch (const ImportParseException& error) {
    return error.message();
  }
  return "no failure";
}

std::vector<std::int64_t> elapsedOf(const RaceRenderParseResult& result) {
  std::vector<std::int64_t> times;
  for (const auto& sample : result.samples) times.push_back(sample.elapsedMs);
  return times;
}

TEST(RaceRenderStyleLogTest, FindsTheHeaderByItsCoordinateColumns) {
  // The comment and the prose line are passed over until a line names both coordinates, here in
  // the short forms Lat and Lng.
  const auto result = parseLog("# comment\nsome preamble\nTime,Lat,Lng\n0,1.5,2.5\n");
  ASSERT_EQ(result.samples.size(), 1u);
  EXPECT_EQ(result.samples[0].latitude, 1.5);
  EXPECT_EQ(result.samples[0].longitude, 2.5);

  // Latitude alone does not make a header. An empty file gives the same message, while a header
  // followed only by comments and blank lines gets the one about missing rows.
  EXPECT_EQ(failureOf("Time,Latitude,Speed\n0,1,2\n"), "log.csv: no GPS column header found");
  EXPECT_EQ(failureOf(""), "log.csv: no GPS column header found");
  EXPECT_EQ(failureOf("Time,Latitude,Longitude\n# nothing\n\n"), "log.csv: no telemetry rows");
}

TEST(ClockTextToSecondsTest, FoldsUpToThreeParts) {
  // 1 × 3600 + 2 × 60 + 3.5 = 3723.5. Fewer parts count from the right, so "05:30" is 5 × 60 + 30
  // = 330 and a single part is plain seconds.
  EXPECT_EQ(clockTextToSeconds("1:02:03.5"), 3723.5);
  EXPECT_EQ(clockTextToSeconds(" 05:30 "), 330);
  EXPECT_EQ(clockTextToSeconds("12.5"), 12.5);
  // Four parts, an empty part, empty text or a part that is no number make the whole text
  // unreadable. No partial value is returned.
  EXPECT_EQ(clockTextToSeconds("1:2:3:4"), std::nullopt);
  EXPECT_EQ(clockTextToSeconds("1::3"), std::nullopt);
  EXPECT_EQ(clockTextToSeconds(""), std::nullopt);
  EXPECT_EQ(clockTextToSeconds("ab:10"), std::nullopt);
}

TEST(RaceRenderStyleLogTest, ClockTimesPassMidnightButASmallStepBackIsNoNewDay) {
  // The clock falls from 86399.5 s to 0.5 s. With a day added the second row is at 86400.5 s,
  // which is 1000 ms after the first.
  EXPECT_THAT(elapsedOf(parseLog("Time,Latitude,Longitude\n23:59:59.5,1,2\n00:00:00.5,1,2\n")), ElementsAre(0, 1000));
  // A glitch a tenth of a second before the first time stays before the start and is left out, not moved a
  // day on.
  const auto glitch = parseLog("Time,Latitude,Longitude\n10.0,1,2\n9.9,1,3\n10.2,1,4\n");
  EXPECT_THAT(elapsedOf(glitch), ElementsAre(0, 200));
  ASSERT_FALSE(glitch.warnings.empty());
  // The kind speaks of clamping, but the row is left out of the samples, as the two remaining
  // times show.
  EXPECT_EQ(glitch.warnings[0].kind, ImportWarningKind::negativeTimestampsClamped);
}

TEST(RaceRenderStyleLogTest, AnEpochUtcColumnGivesTimesAndTheStart) {
  const auto result = parseLog("UTC,Latitude,Longitude\n999,1,2\n1700000000.5,1,2\n1700000001.0,1,2\n");
  // The first UTC value met, 999, is the time base, but a first stamp decades off the rows after it is damaged:
  // it is left out, and the session starts a row interval before the next row, where it was driven; the first
  // epoch-sized value dates the rows.
  EXPECT_THAT(elapsedOf(result), ElementsAre(500, 1000));
  EXPECT_EQ(result.metadata.startedAt, DateTime::fromEpochMilliseconds(1700000000000, true));
  EXPECT_EQ(result.warnings, (std::vector<ImportWarning>{{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}));
  // UTC alone says nothing about the logger's local clock, so no offset can be worked out.
  EXPECT_EQ(result.metadata.utcOffsetMinutes, std::nullopt);

  // Without a damaged first stamp the first UTC value is itself the start, and 0.25 s becomes 250
  // ms.
  const auto fromUtc = parseLog("UTC,Latitude,Longitude\n1700000000.0,1,2\n1700000000.25,1,2\n");
  EXPECT_THAT(elapsedOf(fromUtc), ElementsAre(0, 250));
}

TEST(RaceRenderStyleLogTest, RowsWithoutAnyTimeAreDropped) {
  // The first row has both time cells empty, and the second has a four-part clock, which cannot be
  // read. Neither has a UTC value to fall back on, so both are dropped.
  const auto result = parseLog("Time,UTC,Latitude,Longitude\n,,1,2\n1:2:3:4,,1,2\n0.5,,1,2\n,1000.0,1,2\n,1000.1,1,3\n");
  EXPECT_THAT(elapsedOf(result), ElementsAre(0, 100));
  // When no row has a readable time, the failure is the same as for a log without rows.
  EXPECT_EQ(failureOf("Time,UTC,Latitude,Longitude\n,,1,2\nx,y,1,2\n"), "log.csv: no telemetry rows");
}

TEST(RaceRenderStyleLogTest, GpsUpdateGateEmptiesOnlyThePositionFields) {
  // The rows differ only in time and gate. A gate of 0 clears what the GPS supplied, such as
  // position, altitude and satellites, but speed and acceleration stay. An empty gate cell counts
  // as an update, just as 1 does.
  const auto result = parseLog(
      "Time,GPS_Update,Latitude,Longitude,Altitude,Heading,Satellites,Speed (km/h),Accel X\n"
      "0,0,1,2,100,90,8,50,0.1\n"
      "0.1,,1,2,100,90,8,50,0.1\n"
      "0.2,1,1,2,100,90,8,50,0.1\n");
  ASSERT_EQ(result.samples.size(), 3u);
  EXPECT_EQ(result.samples[0].latitude, std::nullopt);
  EXPECT_EQ(result.samples[0].altitude, std::nullopt);
  EXPECT_EQ(result.samples[0].satellites, std::nullopt);
  EXPECT_EQ(result.samples[0].speedKph, 50);
  // Acceleration is logged in g and stored in m/s²: 0.1 × 9.80665 = 0.980665.
  EXPECT_DOUBLE_EQ(*result.samples[0].accelX, 0.980665);
  EXPECT_EQ(result.samples[1].latitude, 1);
  EXPECT_EQ(result.samples[2].heading, 90);
}

TEST(RaceRenderStyleLogTest, ColumnValuesAndUnits) {
  struct Case {
    std::string header;
    std::string cell;
    std::function<void(const ParsedImportSample&)> check;
  };
  // Fix types shift up by one, 1 to 2 and 2 to 3, and a 3 is not accepted. Differential is true
  // only for 2, and an empty cell there means false rather than unknown. Gear is rounded, so 0.4
  // becomes 0 and is left empty like 0, while 2.6 becomes 3. Headings wrap into one turn: -90 +
  // 360 = 270, and 720 becomes 0. Feet are multiplied by 0.3048, mph by 1.609344 and m/s by 3.6.
  // Text that is no number leaves the field empty.
  const std::vector<Case> cases{
      {"GPSFix", "1", [](const auto& s) { EXPECT_EQ(s.fixType, 2); }},
      {"Fix", "2", [](const auto& s) { EXPECT_EQ(s.fixType, 3); }},
      {"GPSFix", "3", [](const auto& s) { EXPECT_EQ(s.fixType, std::nullopt); }},
      {"GPSDifferential", "2", [](const auto& s) { EXPECT_EQ(s.differential, true); }},
      {"Differential", "1", [](const auto& s) { EXPECT_EQ(s.differential, false); }},
      {"Differential", "", [](const auto& s) { EXPECT_EQ(s.differential, false); }},
      {"HDOP", "1.2", [](const auto& s) { EXPECT_EQ(s.dilutionOfPrecision, 1.2); }},
      {"Gear", "0", [](const auto& s) { EXPECT_EQ(s.gear, std::nullopt); }},
      {"Gear", "0.4", [](const auto& s) { EXPECT_EQ(s.gear, std::nullopt); }},
      {"Gear", "2.6", [](const auto& s) { EXPECT_EQ(s.gear, 3); }},
      {"Altitude (ft)", "100", [](const auto& s) { EXPECT_DOUBLE_EQ(*s.altitude, 30.48); }},
      {"Accuracy (ft)", "10", [](const auto& s) { EXPECT_DOUBLE_EQ(*s.accuracy, 3.048); }},
      {"Accuracy", "4", [](const auto& s) { EXPECT_EQ(s.accuracy, 4); }},
      {"Bearing", "-90", [](const auto& s) { EXPECT_EQ(s.heading, 270); }},
      {"Direction", "720", [](const auto& s) { EXPECT_EQ(s.heading, 0); }},
      {"Speed (MPH)", "10", [](const auto& s) { EXPECT_DOUBLE_EQ(*s.speedKph, 16.09344); }},
      {"Speed (m/s)", "10", [](const auto& s) { EXPECT_DOUBLE_EQ(*s.speedKph, 36); }},
      {"Speed (KPH)", "10", [](const auto& s) { EXPECT_EQ(s.speedKph, 10); }},
      {"Vertical G", "1", [](const auto& s) { EXPECT_DOUBLE_EQ(*s.accelZ, 9.80665); }},
      {"Linear G", "-0.5", [](const auto& s) { EXPECT_DOUBLE_EQ(*s.accelX, -4.903325); }},
      {"RPM", "4000.4", [](const auto& s) { EXPECT_EQ(s.rpm, 4000); }},
      {"Throttle Position (%)", "55.5", [](const auto& s) { EXPECT_EQ(s.throttlePlate, 55.5); }},
      {"Accelerator Pedal", "40", [](const auto& s) { EXPECT_EQ(s.acceleratorPedal, 40); }},
      {"Brake (%)", "12", [](const auto& s) { EXPECT_EQ(s.brake, 12); }},
      {"Engine Load", "70", [](const auto& s) { EXPECT_EQ(s.engineLoad, 70); }},
      {"Coolant Temp", "88.6", [](const auto& s) { EXPECT_EQ(s.coolant, 89); }},
      {"Satellites", "not a number", [](const auto& s) { EXPECT_EQ(s.satellites, std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " = " + c.cell);
    // Adds the column under test after time and position, giving a log of one row whose other
    // cells are the same in every case.
    const auto result = parseLog("Time,Latitude,Longitude," + c.header + "\n0,1,2," + c.cell + "\n");
    ASSERT_EQ(result.samples.size(), 1u);
    c.check(result.samples[0]);
  }
}

TEST(RaceRenderStyleLogTest, AltitudePrefersMetresThenBareThenFeet) {
  // The choice is made for each row, not once for the file. In the first row the metre cell is
  // empty, so the bare 50 wins over 1000 ft. In the second only feet are left: 10 × 0.3048 =
  // 3.048.
  const auto result = parseLog("Time,Latitude,Longitude,Altitude (m),Height,Height (ft)\n0,1,2,,50,1000\n0.1,1,2,,,10\n");
  EXPECT_EQ(result.samples[0].altitude, 50);
  EXPECT_DOUBLE_EQ(*result.samples[1].altitude, 3.048);
}

TEST(RaceRenderStyleLogTest, BareSpeedTakesTheAssumedUnitAndNamedUnitsWin) {
  // The same cell gives 16.09344, 36 or 10 km/h depending only on the unit the caller assumes.
  EXPECT_DOUBLE_EQ(*parseLog("Time,Latitude,Longitude,Speed\n0,1,2,10\n", AssumedSpeedUnit::mph).samples[0].speedKph,
                   16.09344);
  EXPECT_DOUBLE_EQ(*parseLog("Time,Latitude,Longitude,Speed\n0,1,2,10\n").samples[0].speedKph, 36);
  EXPECT_EQ(parseLog("Time,Latitude,Longitude,Speed\n0,1,2,10\n", AssumedSpeedUnit::kph).samples[0].speedKph, 10);
  // km/h before mph before m/s before bare; an empty cell falls through to the next.
  const auto result = parseLog("Time,Latitude,Longitude,Speed,Speed (m/s),Speed (mph),Speed (km/h)\n"
                               "0,1,2,1,2,3,4\n0.1,1,2,1,2,3,\n0.2,1,2,1,2,,\n0.3,1,2,1,,,\n");
  EXPECT_EQ(result.samples[0].speedKph, 4);
  EXPECT_DOUBLE_EQ(*result.samples[1].speedKph, 3 * 1.609344);
  EXPECT_DOUBLE_EQ(*result.samples[2].speedKph, 7.2);
  EXPECT_DOUBLE_EQ(*result.samples[3].speedKph, 3.6);
}

TEST(RaceRenderStyleLogTest, LeftPointingLateralAxisNegatesOnlyTheNamedAxis) {
  const RaceRenderLogOptions left{.accelYPositiveLeft = true};
  const auto named = parseLog("Time,Latitude,Longitude,Accel Y\n0,1,2,0.5\n0.1,1,2,0\n", {}, left);
  // 0.5 g is 4.903325 m/s², with its sign turned by the option.
  EXPECT_DOUBLE_EQ(*named.samples[0].accelY, -4.903325);
  // Negating zero gives -0.0, which compares equal to 0, so only the sign bit can show that the
  // parser returns a plain zero.
  EXPECT_FALSE(std::signbit(*named.samples[1].accelY));
  // A column named Lateral G keeps its sign even with the option set; the option applies to Accel
  // Y.
  const auto lateral = parseLog("Time,Latitude,Longitude,Lateral G\n0,1,2,0.5\n", {}, left);
  EXPECT_DOUBLE_EQ(*lateral.samples[0].accelY, 4.903325);
  const auto asLogged = parseLog("Time,Latitude,Longitude,Accel Y\n0,1,2,0.5\n");
  EXPECT_DOUBLE_EQ(*asLogged.samples[0].accelY, 4.903325);
}

TEST(RaceRenderStyleLogTest, LapBoundariesFromTheLapColumn) {
  // The empty lap cell at 80 ms neither ends lap 1 nor starts another. The number changes at 120
  // and 200 ms, and the first lap gives no boundary.
  const auto result = parseLog("Time,Latitude,Longitude,Lap\n0,1,2,1\n0.04,1,2,1\n0.08,1,2,\n0.12,1,2,2\n0.16,1,2,2\n"
                               "0.2,1,2,3\n");
  EXPECT_THAT(result.lapBoundaries, ElementsAre(120, 200));
  // The first number met, 4 at 10, has no lap before it and so makes no boundary. After the gap at
  // 20 the lap is still 4, which leaves only the change to 5 at 40.
  EXPECT_THAT(lapBoundariesFromColumn({{0, std::nullopt}, {10, 4}, {20, std::nullopt}, {30, 4}, {40, 5}}),
              ElementsAre(40));
}

// Rows that finishing left out (a clock that went back for a moment, a damaged stamp) give no lap boundary of
// their own; a lap they began goes on where the kept rows resume. Rows finishing re-timed carry their
// boundaries to their new times.
TEST(RaceRenderStyleLogTest, LapBoundariesFollowTheRowsFinishingKept) {
  // A half-open run of row indexes: {2, 4} leaves out rows 2 and 3.
  struct LeftOut {
    std::size_t firstRow;
    std::size_t endRow;
  };
  struct Case {
    const char* name;
    std::vector<std::optional<int>> laps;  // one row each, 1 s apart
    std::vector<LeftOut> leftOut;
    std::vector<std::int64_t> boundaries;
  };
  // In the second case lap 2 begins at row 2, which is left out, so its boundary moves to row 4,
  // the first kept row, at 4000. In the third the kept rows go from lap 1 to lap 1, so lap 2
  // leaves no trace. Where the resuming row has no lap number, the lap begun among the dropped
  // rows still counts, at 3000. With two runs, lap 2 moves from row 1 to row 2, and laps 3 and 4
  // share the single boundary at 5000.
  const std::vector<Case> cases{
      {"none left out", {1, 1, 2, 2, 3}, {}, {2'000, 4'000}},
      {"a lap begun among them goes on", {1, 1, 2, 2, 2}, {{2, 4}}, {4'000}},
      {"a lap of their own only", {1, 1, 2, 2, 1}, {{2, 4}}, {}},
      {"the resuming row's own change", {1, 1, 2, 2, 3}, {{2, 4}}, {4'000}},
      {"the same lap throughout", {1, 1, 1, 1, 2}, {{1, 3}}, {4'000}},
      {"to the end of the file", {1, 1, 2, 2, 3}, {{2, 5}}, {}},
      {"rows without a lap among them", {1, std::nullopt, 2, std::nullopt, std::nullopt}, {{1, 3}}, {3'000}},
      {"two runs left out", {1, 2, 2, 3, 3, 4}, {{1, 2}, {3, 5}}, {2'000, 5'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LapColumnBoundaries boundaries;
    ImportClockFixes fixes;
    for (std::size_t i = 0; i < c.laps.size(); ++i) {
      boundaries.add(static_cast<std::int64_t>(i) * 1'000, c.laps[i]);
      // An empty list of row times means that finishing changed nothing, which is how the first
      // case is run. Otherwise there has to be one entry for every row added.
      if (!c.leftOut.empty()) fixes.rowTimes.push_back(static_cast<std::int64_t>(i) * 1'000);
    }
    for (const auto& run : c.leftOut) {
      // Overwrites the time of each dropped row with the marker, so the indexes of the kept rows
      // do not shift.
      for (std::size_t row = run.firstRow; row < run.endRow; ++row) fixes.rowTimes[row] = kImportRowLeftOut;
    }
    EXPECT_EQ(boundaries.take(fixes), c.boundaries);
  }
  // Rows re-timed after a step back (read at 0, 1, 0, 1 s): the boundary goes with its row.
  LapColumnBoundaries stepped;
  for (int i = 0; i < 4; ++i) stepped.add(i < 2 ? i * 1'000 : (i - 2) * 1'000, i < 2 ? 1 : 2);
  // Row 2 starts lap 2 but was read at 0, the same as row 0. Its new time is 2000, so boundaries
  // have to be matched by row and not by the time read.
  EXPECT_EQ(stepped.take({{0, 1'000, 2'000, 3'000}, {}}), (std::vector<std::int64_t>{2'000}));
}

TEST(RaceRenderStyleLogTest, LapBoundariesFromASummaryGiveACountWithoutTimes) {
  std::string summaryText = "# laps\nLap,Lap Time\n";
  // Twelve laps from 1:31.5 on. The remainder keeps the seconds at two digits, so lap 10 has
  // 1:30.5.
  for (int lap = 1; lap <= 12; ++lap) summaryText += std::to_string(lap) + ",1:3" + std::to_string(lap % 10) + ".5\n";
  // An empty time and a text entry do not count as laps, so the total stays at 12.
  summaryText += "13,\n14,DNF\n";
  const ImportSourceFile summary{"laps LapTimerDB.csv", summaryText};
  // The option holds a pointer, so the summary has to outlive the call.
  const auto result = parseLog("Time,Latitude,Longitude,Lap\n0,1,2,1\n0.1,1,2,2\n", {}, {.lapSummaryFile = &summary});
  // Twelve laps need thirteen boundaries. The values are only a running count, not times, and they
  // replace the boundary that the log's own Lap column would give at 100.
  EXPECT_THAT(result.lapBoundaries, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13));
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], (ImportWarning{ImportWarningKind::lapCountFromSummary, 12, "laps LapTimerDB.csv"}));

  // None of these gives a lap with a readable time, for want of a time column, of readable cells
  // or of any content. The parser then falls back to the Lap column without a warning.
  for (const std::string text : {"Lap,Sector\n1,2\n", "Lap,Duration\n1,\n2,x\n", ""}) {
    SCOPED_TRACE(text);
    const ImportSourceFile useless{"s.csv", text};
    const auto fallback = parseLog("Time,Latitude,Longitude,Lap\n0,1,2,1\n0.1,1,2,2\n", {}, {.lapSummaryFile = &useless});
    EXPECT_THAT(fallback.lapBoundaries, ElementsAre(100));
    EXPECT_TRUE(fallback.warnings.empty());
  }
}

TEST(RaceRenderRowDateTimeTest, ReadsDayMonthNameAndYear) {
  using std::string_view;
  // The fraction .25 becomes 250 ms.
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("05-Mar-24"), string_view("14:03:07.25")),
            DateTime::utc(2024, 3, 5, 14, 3, 7, 250));
  // Slashes, a one-digit day and a lower-case month are accepted too, and a time of "0" is
  // midnight.
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("5/mar/2024"), string_view("0")), DateTime::utc(2024, 3, 5));
  // A year of four digits is taken as written. With two digits, 69 becomes 2069 and 70 becomes
  // 1970, so these lines fix the turning point between the centuries.
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("05-MAR-1969"), string_view("0")), DateTime::utc(1969, 3, 5));
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("05-Mar-69"), string_view("0")), DateTime::utc(2069, 3, 5));
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("05-Mar-70"), string_view("0")), DateTime::utc(1970, 3, 5));
  // In order: a month given as a number, a full month name, a three-digit day, dots as separators,
  // a three-digit year, and a stray character in front.
  for (const char* bad : {"2024-03-05", "05-March-24", "105-Mar-24", "05.Mar.24", "05-Mar-243", "x05-Mar-24"}) {
    EXPECT_EQ(raceRenderRowDateTimeUtc(string_view(bad), string_view("0")), std::nullopt) << bad;
  }
  // A date is not enough without a readable time of day. The result is empty rather than midnight.
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("05-Mar-24"), std::nullopt), std::nullopt);
  EXPECT_EQ(raceRenderRowDateTimeUtc(string_view("05-Mar-24"), string_view("1:2:3:4")), std::nullopt);
}

TEST(RaceRenderStyleLogTest, StartTimeFromEpochThenRowDateThenFileName) {
  // The first row has no date, so the start comes from the second, the first row whose date and
  // time can both be read.
  const auto fromDate = parseLog("Date,Time,Latitude,Longitude\n,0,1,2\n05-Mar-24,14:03:07.25,1,2\n");
  EXPECT_EQ(fromDate.metadata.startedAt, DateTime::utc(2024, 3, 5, 14, 3, 7, 250));

  const auto fromName = parseLog("Time,Latitude,Longitude\n0,1,2\n", {}, {}, "Log-20240601-130509.csv");
  // The name holds a local clock reading with no zone, so the expected value goes through the same
  // device conversion and the test does not depend on the zone it runs in.
  EXPECT_EQ(fromName.metadata.startedAt, clockReadingOnThisDevice(*trackAddictFileNameClock("Log-20240601-130509.csv")));
  EXPECT_EQ(fromName.metadata.utcOffsetMinutes, std::nullopt);

  // 13:05:09 on the logger's clock at 20:05:09 UTC: seven hours west.
  const auto both = parseLog("Time,UTC,Latitude,Longitude\n0,1717272309,1,2\n", {}, {}, "Log-20240601-130509.csv");
  // UTC from the rows decides the start, and the file name's clock serves only to find the offset:
  // 13:05:09 minus 20:05:09 is -7 h, or -420 minutes.
  EXPECT_EQ(both.metadata.startedAt, DateTime::utc(2024, 6, 1, 20, 5, 9));
  EXPECT_EQ(both.metadata.utcOffsetMinutes, -420);

  EXPECT_EQ(parseLog("Time,Latitude,Longitude\n0,1,2\n").metadata.startedAt, std::nullopt);
}

TEST(RaceRenderStyleLogTest, MetadataFromTheFirstMatchingComment) {
  // Track wins over Venue because it comes first. A comment with an empty key is ignored, and
  // "Title:" without a value does not block the later Session Title. Keys match whatever their
  // case, as "car" shows. The Driver line below the header does not replace Sam.
  const auto result = parseLog("# Track: Laguna Seca\n# Venue: Sonoma\n# :Session: no key\n# Title:\n"
                               "# Session Title: Morning\n# Driver Name: Sam\n# car: Miata\n"
                               "Time,Latitude,Longitude\n0,1,2\n# Driver: after the header\n");
  EXPECT_EQ(result.metadata.trackName, "Laguna Seca");
  EXPECT_EQ(result.metadata.title, "Morning");
  EXPECT_EQ(result.metadata.driver, "Sam");
  EXPECT_EQ(result.metadata.vehicle, "Miata");
  EXPECT_THAT(result.metadata.fileNames, ElementsAre("log.csv"));
  EXPECT_EQ(result.metadata.gpsRateHz, std::nullopt);
}

TEST(RaceRenderStyleLogTest, UnknownColumnsBecomeExtraChannelsAndVehicleColumnsAreNamed) {
  // Boost and Oil Temp match no sample field, so they become extra channels, with ids made from
  // the header and the unit taken from the brackets. Oil Temp is empty in the first row, so that
  // channel holds a single reading, at 100 ms.
  const auto result = parseLog("Time,Lap,Latitude,Longitude,Engine Speed (RPM),Gear,Boost (psi),Oil Temp\n"
                               "0,1,1,2,4000,3,5.5,\n0.1,1,1,2,4100,3,6,90\n");
  ASSERT_EQ(result.extraChannels.size(), 2u);
  EXPECT_EQ(result.extraChannels[0].id, "boost_psi");
  EXPECT_EQ(result.extraChannels[0].unit, "psi");
  EXPECT_THAT(result.extraChannels[0].values, ElementsAre(5.5, 6));
  EXPECT_EQ(result.extraChannels[1].id, "oil_temp");
  EXPECT_THAT(result.extraChannels[1].elapsedMs, ElementsAre(100));
  // Only the vehicle columns that filled a sample field are listed, under the header text as it
  // was logged. Time, lap and coordinates are not.
  EXPECT_EQ(result.canonicalSourceNames,
            (std::map<std::string, std::string>{{"rpm", "Engine Speed (RPM)"}, {"gear", "Gear"}}));
}

}  // namespace
}  // namespace quorvane::session_import
