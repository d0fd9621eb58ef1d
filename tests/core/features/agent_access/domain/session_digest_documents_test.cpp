/*
 * Checks the JSON that describes a session to agents: the list entry, the laps, sectors and
 * corners documents, and the rounding of numbers. The tests build plain structs in memory, pass
 * them to the document functions and compare the result with literals, often including the exact
 * order of the keys. Small helpers prepare the input: one turns lap summaries into a report, two
 * others fill a sector and a corner analysis by hand. Many inputs sit exactly on a limit or one
 * unit past it, so a changed number can leave a test passing without testing its limit.
 */
#include "core/features/agent_access/domain/session_digest_documents.h"

#include <gtest/gtest.h>

#include "core/features/session/data/session_stream_store.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/json_keys.h"
#include "tests/support/session_lap.h"

namespace quorvane::agent_access {
namespace {

using namespace std::chrono_literals;
using testing::keysOf;
using testing::sessionLap;

// The GPS, heart rate and OBD rows are all empty, so the figures in the lap tests can come only
// from the lap summaries passed in.
session::SessionAnalysisReport reportOf(const std::vector<SessionLapSummary>& laps) {
  return session::SessionAnalysisReport::build(*session::emptyGpsRows(), *session::emptyHeartRateRows(), laps,
                                               *session::emptyObdRows());
}

TEST(AgentSessionDay, IsTheCalendarDayOfTheRecordedOffsetWhateverTheZone) {
  struct Case {
    const char* name;
    DateTime startedAt;
    std::optional<int> offsetMinutes;
    // The year is written without padding, so the year 812 gives "812-03-04" and not "0812-03-04".
    const char* day;
  };
  // The wall-clock reading at the venue is stored with its offset; 20:00Z at UTC+10 is 06:00 the next day.
  const Case cases[] = {
      {"UTC+10 after 14:00Z", DateTime::local(2026, 10, 31, 6, 0), 600, "2026-10-31"},
      {"a UTC start moved by UTC+10", DateTime::utc(2026, 10, 30, 20, 0), 600, "2026-10-31"},
      {"UTC-7 before 07:00Z", DateTime::utc(2026, 1, 1, 6, 59), -420, "2025-12-31"},
      {"year end at UTC+14", DateTime::utc(2026, 12, 31, 10, 0), 840, "2027-01-01"},
      {"a year below 1000", DateTime::utc(812, 3, 4, 12, 0), 0, "812-03-04"},
  };
  // The expected day is the same in every zone, which shows that a recorded offset keeps the
  // computer's zone out of the result. POSIX zone strings count westwards, so "<+1245>-12:45" is
  // 12 h 45 min ahead of UTC.
  for (const char* zone : {"UTC0", "PST8PDT,M3.2.0,M11.1.0", "<+1245>-12:45"}) {
    testing::ScopedTimeZone tz(zone);
    // A UTC start is moved by the offset before its date is taken: 06:59Z less 420 minutes is
    // 23:59 on 31 December 2025, and 10:00Z plus 840 minutes is 00:00 on 1 January 2027.
    for (const auto& c : cases) {
      SessionRecordingSummary session;
      session.startedAt = c.startedAt;
      session.stoppedAt = c.startedAt;
      session.recordedUtcOffsetMinutes = c.offsetMinutes;
      EXPECT_EQ(sessionDay(session), c.day) << c.name << " in " << zone;
    }
  }
  // Without an offset the start is read in this computer's zone.
  testing::ScopedTimeZone tz("PST8PDT,M3.2.0,M11.1.0");
  SessionRecordingSummary session;
  // The zone's daylight time runs from March to November, so July is at UTC-7 and 03:00Z reads as
  // 20:00 on 30 June.
  session.startedAt = DateTime::utc(2026, 7, 1, 3, 0);
  EXPECT_EQ(sessionDay(session), "2026-06-30");
}

TEST(AgentSessionListEntry, WritesEveryKeyInOrderWithItsUnits) {
  SessionRecordingSummary s;
  s.id = "cloud-id";
  s.localKey = "local-key";
  s.trackName = "Hillside";
  s.carName = "GT86";
  s.vehicleType = VehicleType::kart;
  s.weatherCondition = "Light RAIN";
  // The last argument is microseconds. The local 10:00 less the 120 minutes of offset becomes
  // 08:00Z in started_at, and the 250 microseconds must survive as ".000250".
  s.startedAt = DateTime::local(2026, 5, 2, 10, 0, 0, 0, 250);
  s.stoppedAt = DateTime::local(2026, 5, 2, 10, 30, 59, 999);
  s.recordedUtcOffsetMinutes = 120;
  s.importSource = "aim";
  // The out lap of 60,000 ms is shorter than both real timed laps, so the best lap of 91,500 ms
  // also shows that out laps are not considered for it.
  s.laps = {sessionLap(0, 0, 60'000, SessionLapType::out), sessionLap(1, 60'000, 92'000),
            sessionLap(2, 152'000, 0), sessionLap(3, 152'000, 91'500)};
  s.laps[2].missedSectorIndexes = std::vector<std::int64_t>{2};

  const Json entry = sessionListEntry(s);
  // The keys are compared as a sequence, so moving a key in the document fails here just as adding
  // or dropping one does.
  EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"session_id", "started_at", "day", "duration_s", "track",
                                                      "layout", "car", "vehicle_type", "weather", "timed_laps",
                                                      "best_lap_ms", "best_eligible_lap_ms", "imported_from",
                                                      "telemetry_on_this_computer"}));
  // With both identifiers set, the local key is the one agents get, not the id.
  EXPECT_EQ(entry["session_id"], "local-key");
  EXPECT_EQ(entry["started_at"], "2026-05-02T08:00:00.000250Z");
  EXPECT_EQ(entry["day"], "2026-05-02");
  EXPECT_EQ(entry["duration_s"], 1859);  // 30 min 59.999 s, truncated
  // The layout was never set. Its key is still written, with null as the value.
  EXPECT_TRUE(entry["layout"].is_null());
  EXPECT_EQ(entry["vehicle_type"], "kart");
  EXPECT_EQ(entry["weather"], "light rain");
  EXPECT_EQ(entry["timed_laps"], 2);  // the lap of 0 ms is not counted
  EXPECT_EQ(entry["best_lap_ms"], 91'500);
  EXPECT_EQ(entry["imported_from"], "aim");
  EXPECT_EQ(entry["telemetry_on_this_computer"], true);
}

TEST(AgentDocumentDump, ReplacesInvalidUtf8InsteadOfFailing) {
  SessionRecordingSummary s;
  s.id = "s";
  // The bytes ff and fe can occur nowhere in UTF-8. The car's c3 is a different fault: it opens a
  // two-byte character that the end of the string cuts off.
  s.trackName = std::string("Circuit \xff\xfe");
  s.carName = std::string("Car \xc3");
  std::string text;
  ASSERT_NO_THROW(text = dumpAgentDocument(sessionListEntry(s)));
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The readable text before the
  // bad bytes has to stay as it was.
  EXPECT_NE(text.find("Circuit \xEF\xBF\xBD"), std::string::npos);
  EXPECT_NO_THROW((void)Json::parse(text));
}

TEST(AgentLapsDocument, MarksOffPaceLapsAboveSevenPercentAndCountsTheRestAsClean) {
  // Fastest 100,000 ms: 107,000 is exactly 1.07 times it and still clean; one millisecond more is off pace.
  const auto laps = std::vector<SessionLapSummary>{
      sessionLap(0, 0, 50'000, SessionLapType::out),  sessionLap(1, 50'000, 100'000, SessionLapType::timed, true),
      sessionLap(2, 150'000, 107'000),                sessionLap(3, 257'000, 107'001),
      sessionLap(4, 364'000, 103'000),                sessionLap(5, 467'000, 40'000, SessionLapType::inLap)};
  const Json laps_ = lapsJson(reportOf(laps));
  EXPECT_EQ(keysOf(laps_), (std::vector<std::string>{"best_lap", "timed_lap_count", "average_lap_ms",
                                                      "consistency_ms", "outlier_laps_excluded", "clean_lap_count",
                                                      "clean_average_ms", "clean_consistency_ms", "rows"}));
  std::vector<bool> offPace;
  for (const auto& row : laps_["rows"]) offPace.push_back(row["off_pace"].get<bool>());
  // One entry per row, in lap order. The out lap and the in lap are shorter than the best lap, yet
  // they neither become the reference nor count as off pace.
  EXPECT_EQ(offPace, (std::vector<bool>{false, false, false, true, false, false}));
  EXPECT_EQ(laps_["clean_lap_count"], 3);
  EXPECT_EQ(laps_["clean_average_ms"], 103'333);  // 310,000 / 3
  // The deviations from the mean are about -3,333, 3,667 and -333. Their squares average about
  // 8,222,222, whose root is 2,867; dividing by two laps instead of three would give 3,512.
  EXPECT_EQ(laps_["clean_consistency_ms"], 2867);  // population spread of 100,000, 107,000 and 103,000
  // This is the lap's number, not its position in rows; the two happen to agree here.
  EXPECT_EQ(laps_["best_lap"], 1);
  const Json& row = laps_["rows"][1];
  EXPECT_EQ(keysOf(row), (std::vector<std::string>{"lap", "type", "duration_ms", "delta_to_best_ms", "is_best",
                                                    "is_outlier", "off_pace", "top_speed_kph", "max_heart_rate_bpm",
                                                    "has_gps_coverage", "sector_eligible"}));
  EXPECT_EQ(laps_["rows"][5]["type"], "inLap");
}

// Agents know three lap kinds: a lap the logger's clock left untimed is an out lap with its reason, as the
// session documents write it, and counts in no lap statistic.
TEST(AgentLapsDocument, ALapTheClockLeftUntimedIsAnOutLapWithItsReason) {
  const auto laps = std::vector<SessionLapSummary>{
      sessionLap(0, 0, 50'000, SessionLapType::out), sessionLap(1, 50'000, 100'000, SessionLapType::timed, true),
      sessionLap(0, 150'000, 52'000, SessionLapType::clockFault), sessionLap(2, 202'000, 101'000),
      sessionLap(0, 303'000, 40'000, SessionLapType::inLap)};
  const Json document = lapsJson(reportOf(laps));
  std::vector<std::string> types;
  std::vector<Json> reasons;
  for (const auto& row : document["rows"]) {
    types.push_back(row["type"].get<std::string>());
    // The key is looked for before it is read, because indexing a const object does not add a
    // missing key. A row without a reason is recorded as null so that both lists keep one entry
    // per row.
    reasons.push_back(row.contains("untimed_reason") ? row["untimed_reason"] : Json());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"out", "timed", "out", "timed", "inLap"}));
  EXPECT_EQ(reasons, (std::vector<Json>{nullptr, nullptr, "clock", nullptr, nullptr}));
  // The untimed lap took 52,000 ms, so it would be the best lap if it were counted.
  EXPECT_EQ(document["best_lap"], 1);
  EXPECT_EQ(document["clean_lap_count"], 2);
  EXPECT_EQ(document["rows"][2]["off_pace"], false);
}

TEST(AgentLapsDocument, CleanStatisticsNeedCleanLaps) {
  struct Case {
    const char* name;
    std::vector<SessionLapSummary> laps;
    // Held as Json so that a case can expect either a number or null.
    Json average;
    Json spread;
  };
  // Two laps are the fewest that give a spread. For 95,000 and 96,001 the mean is 95,500.5 and the
  // spread half of 1,001, or 500.5; both halves round up, to 95,501 and 501.
  const Case cases[] = {
      {"no timed lap", {sessionLap(0, 0, 60'000, SessionLapType::out)}, nullptr, nullptr},
      {"one clean lap", {sessionLap(1, 0, 95'500)}, 95'500, nullptr},
      {"two clean laps", {sessionLap(1, 0, 95'000), sessionLap(2, 95'000, 96'001)}, 95'501, 501},
  };
  for (const auto& c : cases) {
    const Json laps = lapsJson(reportOf(c.laps));
    EXPECT_EQ(laps["clean_average_ms"], c.average) << c.name;
    EXPECT_EQ(laps["clean_consistency_ms"], c.spread) << c.name;
  }
  const Json none = lapsJson(reportOf(cases[0].laps));
  EXPECT_TRUE(none["best_lap"].is_null());
  EXPECT_EQ(none["clean_lap_count"], 0);
  EXPECT_EQ(none["rows"][0]["off_pace"], false);
}

// The analysis is filled in by hand, with gaps on purpose: sector 2 has a fastest time but no lap
// for it, and sector 3 has no fastest time at all.
lap_timing::SessionOptimalLapAnalysis threeSectorAnalysis() {
  lap_timing::SessionOptimalLapAnalysis a;
  a.available = true;
  a.bestLapNumber = 4;
  a.bestLapDuration = 90'000'400us;
  a.optimalDuration = 89'000'000us;
  // Just below 1.0005, so rounding to thousandths gives 1.0 and not 1.001.
  a.potentialGainSeconds = 1.0004999;
  a.sections = {{1, 30'000'000us, 29'000'000us, 2, 1.0},
                {2, 30'000'000us, 30'000'000us, std::nullopt, 0.0},
                {3, 30'000'000us, std::nullopt, std::nullopt, 0.0}};
  a.sectorCuts = {{1000.4, 2}};  // the cut that starts sector 3 is not known
  a.sectionTimesByLap = {{4, {30'000'000us, 33'000'000us, std::nullopt}}, {2, {29'000'000us, 33'000'001us, 1us}}};
  // Lap 4 comes before lap 2, so a document that sorted its laps by number would fail the order
  // check.
  a.usableLapOrder = {4, 2};
  a.usableLapCount = 2;
  return a;
}

TEST(AgentSectorsDocument, BoundariesFastestLapsAndOffPaceSectors) {
  const Json sectors = sectorsJson(threeSectorAnalysis(), std::nullopt);
  EXPECT_EQ(sectors["potential_gain_s"], 1.0);
  EXPECT_EQ(sectors["best_lap_ms"], 90'000);
  const auto& list = sectors["sectors"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(keysOf(list[0]), (std::vector<std::string>{"sector", "start_m", "end_m", "best_lap_time_ms",
                                                        "fastest_time_ms", "fastest_on_lap", "gain_s"}));
  EXPECT_EQ(list[0]["start_m"], 0);
  // The one cut, at 1000.4 m, both ends sector 1 and starts sector 2, so the two values must agree
  // after rounding.
  EXPECT_EQ(list[0]["end_m"], 1000);
  EXPECT_EQ(list[1]["start_m"], 1000);
  EXPECT_TRUE(list[1]["end_m"].is_null());  // no next boundary and no best lap trace
  EXPECT_TRUE(list[2]["start_m"].is_null());
  EXPECT_EQ(list[0]["fastest_on_lap"], 2);
  EXPECT_EQ(list[1]["fastest_on_lap"], 4);  // a fastest time without a lap named: the best lap's
  EXPECT_TRUE(list[2]["fastest_on_lap"].is_null());

  const auto& laps = sectors["laps"];
  ASSERT_EQ(laps.size(), 2u);
  EXPECT_EQ(laps[0]["lap"], 4);  // the analysis's order
  EXPECT_EQ(keysOf(laps[0]), (std::vector<std::string>{"lap", "s1_ms", "s2_ms", "s3_ms", "off_pace_sectors"}));
  // 33,000 ms is exactly 1.1 times sector 2's fastest: not off pace; a microsecond more is.
  EXPECT_EQ(laps[0]["off_pace_sectors"], Json::array());
  // Sector numbers count from 1. Lap 2's 33,000.001 ms would round to the same 33,000 ms as lap
  // 4's time, so the comparison has to use the unrounded times. Sector 3 is not listed, as it has
  // no fastest time to compare with.
  EXPECT_EQ(laps[1]["off_pace_sectors"], Json::array({2}));
  EXPECT_TRUE(laps[0]["s3_ms"].is_null());
  // One microsecond rounds to 0 but is a measured time, so it must not turn into null like lap 4's
  // missing one.
  EXPECT_EQ(laps[1]["s3_ms"], 0);

  // Given the length of the best lap's trace, a sector with no next boundary ends there: 2990.6 m
  // is written as 2991.
  EXPECT_EQ(sectorsJson(threeSectorAnalysis(), 2990.6)["sectors"][1]["end_m"], 2991);
}

TEST(AgentSectorsDocument, UnavailableAnalysesNameTheirReason) {
  lap_timing::SessionOptimalLapAnalysis a;
  a.reason = lap_timing::OptimalLapUnavailableReason::noCornerModel;
  EXPECT_EQ(sectorsJson(a, 100.0), Json::parse(R"({"available":false,"reason":"noCornerModel"})"));
  // Without a reason the key stays, with null. The whole object is compared, so an unavailable
  // analysis carries no other keys.
  a.reason.reset();
  EXPECT_EQ(sectorsJson(a, 100.0), Json::parse(R"({"available":false,"reason":null})"));
}

corners::SessionCornerAnalysis twoCornerAnalysis() {
  corners::ModelCorner first;
  first.index = 1;
  first.direction = corners::CornerDirection::right;
  first.entryDistance = 100.5;
  first.apexDistance = 140;
  first.exitDistance = 180;
  first.apexSpeedKph = 71.25;
  // The second corner starts as a copy, so it has the same distances and differs only in index,
  // direction and its missing apex speed.
  corners::ModelCorner second = first;
  second.index = 2;
  second.direction = corners::CornerDirection::left;
  second.apexSpeedKph.reset();
  corners::SessionCornerAnalysis a;
  a.model = corners::TrackCornerModel({first, second}, {}, 3);
  a.cornerNames = {{2, "Hairpin"}};
  a.usableLapCount = 3;
  corners::SessionCornerOpportunity measured;
  measured.cornerIndex = 2;
  measured.phase = corners::SessionCornerPhase::cornerSpeed;
  measured.estimatedGainSeconds = 0.2;
  measured.referenceLapNumber = 3;
  measured.delta.followingStraightDeltaMs = -50;  // the reference gave back a quarter of the gain
  measured.delta.followingStraightMetres = 250.4;
  // Its delta is left untouched, and that is what the test expects to see as nulls.
  corners::SessionCornerOpportunity unmeasured;
  unmeasured.cornerIndex = 1;
  unmeasured.estimatedGainSeconds = 0.12345;
  a.opportunities = {measured, unmeasured};
  return a;
}

TEST(AgentCornersDocument, NamesOnlyNamedCornersAndLeavesUnmeasuredStraightsNull) {
  const Json corners = cornersJson(twoCornerAnalysis());
  ASSERT_EQ(corners["corners"].size(), 2u);
  // An unnamed corner has no corner_name key at all, whereas an unknown speed keeps its key with
  // null.
  EXPECT_FALSE(corners["corners"][0].contains("corner_name"));
  EXPECT_EQ(corners["corners"][1]["corner_name"], "Hairpin");
  EXPECT_EQ(corners["corners"][0]["entry_distance_m"], 101);
  EXPECT_EQ(corners["corners"][0]["typical_apex_speed_kph"], 71.3);
  EXPECT_TRUE(corners["corners"][1]["typical_apex_speed_kph"].is_null());

  const Json& measured = corners["opportunities"][0];
  EXPECT_EQ(keysOf(measured),
            (std::vector<std::string>{"corner", "corner_name", "phase", "estimated_gain_s",
                                      "following_straight_delta_ms", "following_straight_m", "net_gain_s",
                                      "gain_given_back", "reference_lap", "laps_lost_on", "min_speed_delta_kph",
                                      "exit_speed_delta_kph", "brake_start_delta_m", "apex_gear",
                                      "reference_apex_gear"}));
  EXPECT_EQ(measured["phase"], "cornerSpeed");
  // The 0.2 s gain less the 50 ms lost on the following straight leaves 0.15 s.
  EXPECT_EQ(measured["net_gain_s"], 0.15);
  EXPECT_EQ(measured["gain_given_back"], true);
  EXPECT_EQ(measured["following_straight_m"], 250);

  const Json& unmeasured = corners["opportunities"][1];
  EXPECT_FALSE(unmeasured.contains("corner_name"));
  EXPECT_EQ(unmeasured["estimated_gain_s"], 0.123);
  for (const char* key : {"following_straight_delta_ms", "following_straight_m", "net_gain_s", "gain_given_back",
                          "min_speed_delta_kph", "apex_gear"}) {
    // Null keeps "not measured" apart from 0, which would say that nothing was gained or lost.
    EXPECT_TRUE(unmeasured[key].is_null()) << key;
  }
}

TEST(AgentCornersDocument, WithoutACornerModelBothCornerDocumentsSayWhy) {
  corners::SessionCornerAnalysis a;
  a.limit = corners::SessionCornerAnalysisLimit::sparseGps;
  const Json expected = Json::parse(R"({"available":false,"reason":"sparseGps"})");
  EXPECT_EQ(cornersJson(a), expected);
  EXPECT_EQ(cornerMetricsJson(a, {}, VehicleType::car), expected);
}

TEST(AgentRounding, HalvesGoAwayFromZeroAndNonFiniteValuesAreNull) {
  // 2.25 is exact in binary, so this is a true half: rounding to even would give 2.2.
  EXPECT_EQ(roundedJson(2.25, 1), 2.3);
  EXPECT_EQ(roundedJson(-2.25, 1), -2.3);
  EXPECT_EQ(roundedJson(0.0005, 3), 0.001);
  // JSON has no spelling for NaN or infinity, so these values share null with a missing one.
  EXPECT_TRUE(roundedJson(std::nan(""), 2).is_null());
  EXPECT_TRUE(roundedJson(std::nullopt, 2).is_null());
  // Adding 0.5 and rounding down would give 0 here; negative halves must move away from zero too.
  EXPECT_EQ(wholeMetresJson(-0.5), -1);
  EXPECT_TRUE(wholeMetresJson(INFINITY).is_null());
}

}  // namespace
}  // namespace quorvane::agent_access
