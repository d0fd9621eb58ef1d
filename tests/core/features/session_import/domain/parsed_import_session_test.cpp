/*
 * Checks the value types an import passes on: the ids of the source apps, sample rows, extra
 * channels, the values a session derives from them, warning texts and unit conversion. Each test
 * builds its own input and shares no state with the others, so they run in any order. Most work on
 * edges: range limits, absent values, equal times and names with characters that need replacing.
 */
#include "core/features/session_import/domain/parsed_import_session.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/session_import/domain/import_units.h"

namespace quorvane::session_import {
namespace {

using Channel = ParsedImportExtraChannel;

TEST(ImportSourceAppTest, IdsLabelsAndLookup) {
  EXPECT_EQ(idOf(ImportSourceApp::harrysLapTimer), "harrys_laptimer");
  EXPECT_EQ(labelOf(ImportSourceApp::aim), "AiM CSV");
  EXPECT_EQ(labelOf(ImportSourceApp::harrysLapTimer), "Harry's LapTimer");
  for (auto app : {ImportSourceApp::raceChrono, ImportSourceApp::trackAddict, ImportSourceApp::harrysLapTimer,
                   ImportSourceApp::gpx, ImportSourceApp::vbo, ImportSourceApp::nmea, ImportSourceApp::aim,
                   ImportSourceApp::unknown}) {
    EXPECT_EQ(importSourceAppFromId(idOf(app)), app);
  }
  // An id that matches no app gives unknown instead of failing, so callers need no separate error
  // path.
  EXPECT_EQ(importSourceAppFromId("RaceChrono"), ImportSourceApp::unknown);
  EXPECT_EQ(importSourceAppFromId(""), ImportSourceApp::unknown);
}

TEST(ParsedImportSampleTest, HasGpsNeedsAPlausibleNonZeroPosition) {
  struct Case {
    std::optional<double> lat;
    std::optional<double> lon;
    bool hasGps;
  };
  // The limits themselves count as positions (90.0, -180.0), a step beyond does not (90.0001,
  // 180.0001). Only both coordinates at zero are refused: 0.0 with 0.0001 passes.
  const Case cases[] = {
      {0.0, 0.0, false},       {0.0, 0.0001, true},          {90.0, 10.0, true},        {90.0001, 10.0, false},
      {-90.0, -180.0, true},   {10.0, 180.0001, false},      {std::nan(""), 1.0, false}, {std::nullopt, 1.0, false},
      {1.0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ParsedImportSample sample;
    sample.latitude = c.lat;
    sample.longitude = c.lon;
    EXPECT_EQ(sample.hasGps(), c.hasGps) << c.lat.value_or(-999) << "," << c.lon.value_or(-999);
  }
}

TEST(ParsedImportSampleTest, WithObdChannelsReplacesAllSevenAndKeepsTheRest) {
  ParsedImportSample sample{.elapsedMs = 5, .latitude = 1, .speedKph = 80, .rpm = 3000, .brake = 10, .gear = 3};
  // The argument replaces the channels as a set, it is not merged in: rpm, brake and gear are not
  // named here, so the copy holds them as absent. Speed is none of them and stays at 80.
  const ParsedImportSample copy = sample.withObdChannels({.throttlePlate = 40.0, .coolant = 90});
  EXPECT_EQ(copy.elapsedMs, 5);
  EXPECT_EQ(copy.latitude, 1.0);
  EXPECT_EQ(copy.speedKph, 80.0);
  EXPECT_EQ(copy.obdValues(), (ParsedImportObdValues{.throttlePlate = 40.0, .coolant = 90}));
}

TEST(ParsedImportExtraChannelTest, TimeOrderedKeepsPairsSortedByTime) {
  // Times and values are paired by index before sorting, so the fifth time, 50, has no value and
  // is dropped; 40 keeps its 4 and moves to the end.
  const Channel unequal = Channel::timeOrdered("x", {40, 10, 30, 20, 50}, "", {4, 1, 3, 2});
  EXPECT_EQ(unequal.elapsedMs, (std::vector<std::int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(unequal.values, (std::vector<double>{1, 2, 3, 4}));

  // Sorting is stable: the two values at 5 stay in input order, 2 then 3.
  const Channel ties = Channel::timeOrdered("x", {10, 5, 5}, "u", {1, 2, 3});
  EXPECT_EQ(ties.elapsedMs, (std::vector<std::int64_t>{5, 5, 10}));
  EXPECT_EQ(ties.values, (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(ties.unit, "u");

  const Channel ordered = Channel::timeOrdered("x", {1, 1, 2}, "", {3, 2, 1});
  EXPECT_EQ(ordered.values, (std::vector<double>{3, 2, 1}));
}

TEST(ParsedImportExtraChannelTest, SlugAndColumnToken) {
  // The literal is split because a hex escape takes in every hex digit after it, and the C would
  // become part of it. Each run of other characters turns into one underscore, with none left at
  // the ends.
  EXPECT_EQ(Channel::slugify("Oil Temp (\xC2\xB0" "C)"), "oil_temp_c");
  EXPECT_EQ(Channel::slugify("__A--b__"), "a_b");
  EXPECT_EQ(Channel::slugify("(\xC2\xB0)"), "");
  // The unit loses its own parentheses, so the token holds a single pair around it.
  EXPECT_EQ((Channel{"Oil Temp", "deg (C)", {}, {}}.columnToken()), "oil_temp(deg C)");
  EXPECT_EQ((Channel{"Oil Temp", "", {}, {}}.columnToken()), "oil_temp");
  EXPECT_EQ((Channel{"boost", " (,) ", {}, {}}.columnToken()), "boost");
  // The comma and line break together become one space, which keeps the token within one cell of a
  // header row.
  EXPECT_EQ((Channel{"v", "a,\r\nb", {}, {}}.columnToken()), "v(a b)");
}

TEST(ParsedImportSessionTest, DerivedValues) {
  ParsedImportSession empty;
  EXPECT_EQ(empty.durationMs(), 0);
  EXPECT_FALSE(empty.hasGps());
  EXPECT_FALSE(empty.hasObd());

  ParsedImportSession session;
  session.samples = {{.elapsedMs = 0}, {.elapsedMs = 1500, .latitude = 50, .longitude = 6}};
  // Two series share a key and the first is empty: the lookup must pass over it and return the one
  // with data.
  session.canonicalSeries = {Channel{"heart_rate", "bpm", {}, {}}, Channel{"heart_rate", "bpm", {5}, {120}},
                             Channel{"oil_temperature", "\xC2\xB0" "C", {}, {}}};
  EXPECT_EQ(session.durationMs(), 1500);
  EXPECT_TRUE(session.hasGps());
  // Heart rate and empty series are no OBD data.
  EXPECT_FALSE(session.hasObd());
  ASSERT_NE(session.canonicalSeriesFor("heart_rate"), nullptr);
  EXPECT_EQ(session.canonicalSeriesFor("heart_rate")->values, (std::vector<double>{120}));
  EXPECT_EQ(session.canonicalSeriesFor("oil_temperature"), nullptr);

  session.canonicalSeries[2].values = {100};
  session.canonicalSeries[2].elapsedMs = {0};
  EXPECT_TRUE(session.hasObd());
  // With the oil series gone, the gear of a single row has to be enough on its own.
  session.canonicalSeries.pop_back();
  session.samples[0].gear = 2;
  EXPECT_TRUE(session.hasObd());
}

TEST(ImportWarningTest, EnglishTexts) {
  EXPECT_EQ(englishTextOf({ImportWarningKind::unrecognisedFile, std::nullopt, "a.csv, b.csv"}),
            "Unrecognised file: a.csv, b.csv");
  // A count of 1 picks the singular wording, 3 the plural; a missing count reads as 0.
  EXPECT_EQ(englishTextOf({ImportWarningKind::extraChannelsDropped, 1, std::nullopt}),
            "1 extra channel in the file was not imported.");
  EXPECT_EQ(englishTextOf({ImportWarningKind::mappedValuesOutOfRange, 3, std::nullopt}),
            "3 readings outside the plausible range for their channel were skipped.");
  EXPECT_EQ(englishTextOf({ImportWarningKind::lapCountFromSummary, std::nullopt, "s.csv"}), "Laps read from s.csv: 0");
  EXPECT_EQ(messageKeyOf(ImportWarningKind::accelAxesInverted), "sessionImportWarningAccelInverted");
}

TEST(ImportUnitsTest, SpeedsAndRangeCheckedRounding) {
  EXPECT_DOUBLE_EQ(speedToKph(AssumedSpeedUnit::mph, 100), 160.9344);
  EXPECT_DOUBLE_EQ(speedToKph(AssumedSpeedUnit::metresPerSecond, 10), 36);
  EXPECT_DOUBLE_EQ(speedToKph(AssumedSpeedUnit::kph, 10), 10);
  EXPECT_EQ(roundedToInt(2.5), 3);
  EXPECT_EQ(roundedToInt(-2.5), -3);
  EXPECT_EQ(roundedToInt(1e300), std::nullopt);
  EXPECT_EQ(roundedToInt(std::nan("")), std::nullopt);
  // The range is checked on the rounded value: .4 rounds down to the largest 32-bit int, .6 rounds
  // up to one past it.
  EXPECT_EQ(roundedToInt(2147483647.4), 2147483647);
  EXPECT_EQ(roundedToInt(2147483647.6), std::nullopt);
  EXPECT_EQ(roundedToInt64(-9.3e18), std::nullopt);
  EXPECT_EQ(roundedToInt64(1e15 + 0.5), 1000000000000001);
}

}  // namespace
}  // namespace quorvane::session_import
