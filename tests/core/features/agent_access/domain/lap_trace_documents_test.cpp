/*
 * Checks the JSON built from recorded laps: traces resampled at a fixed step, the sections a lap
 * is divided into, and the comparison of two laps over those sections. Most trace tests use an
 * artificial lap at a constant 20 m/s, so an expected time is simply the distance divided by 20.
 * The section and comparison tests use small JSON values written by hand, with only the members
 * those functions are given here. Where a test compares lists of keys, their order is part of what
 * is checked.
 */
#include "core/features/agent_access/domain/lap_trace_documents.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/json_keys.h"
#include "tests/support/session_lap.h"

namespace quorvane::agent_access {
namespace {

using testing::keysOf;
using testing::sessionLap;

// A lap of `length` metres driven at 20 m/s (72 km/h), one sample every `spacing` metres: the time at any
// distance d is d / 20 seconds.
corners::CoachingLapTrace steadyTrace(std::int64_t lap, double length, double spacing = 1.0) {
  corners::CoachingLapTrace trace;
  trace.lapNumber = lap;
  // The loop has no condition because the last sample must lie exactly at the end. A lap of 95 m
  // at 10 m would give 0, 10 and so on to 90, and then 95, since the distance is cut to the length
  // before it is stored. The spacing must be above zero, or the loop would not end.
  for (double d = 0;; d += spacing) {
    d = std::min(d, length);
    corners::CoachingTraceSample s;
    s.distanceMetres = d;
    // Rounded to whole microseconds: 2,005 m gives 100.25 s, which is 100,250,000.
    s.elapsed = std::chrono::microseconds(std::llround(d / 20.0 * 1e6));
    s.speedKph = 72;
    trace.samples.push_back(s);
    if (d >= length) break;
  }
  trace.lapDuration = trace.samples.back().elapsed;
  trace.quality = corners::CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
  return trace;
}

// Asks for all channels over the whole lap, with no range and no alignment. Tests change the
// fields they are about afterwards.
LapTraceRequest requestOf(std::vector<std::int64_t> laps, double step = 10.0) {
  LapTraceRequest request;
  request.laps = std::move(laps);
  request.stepMetres = step;
  request.channels = LapTraceRequest::allChannels();
  return request;
}

TEST(AgentLapTrace, PointsFollowTheStepTheRangeAndThePointCap) {
  struct Case {
    const char* name;
    double length;
    double step;
    std::optional<double> from;
    std::optional<double> to;
    std::size_t points;
    double first;
    double last;
    double stepUsed;
  };
  // The end of the range is always a point, even off the step: 2,005 m at 10 m gives 201 points up
  // to 2,000 and one more at 2,005. At 10 m the 20,000 m lap would need 2,001 points. It gets
  // 1,500, which leaves 1,499 gaps of 13.342 m, reported as 13.34.
  const Case cases[] = {
      {"2,005 m at 10 m", 2005, 10, {}, {}, 202, 0, 2005, 10},
      {"20,000 m is sampled more coarsely", 20000, 10, {}, {}, 1500, 0, 20000, 13.34},
      {"a range inside the lap", 2005, 10, 500, 600, 11, 500, 600, 10},
      {"a range past the lap ends at the lap's end", 2005, 10, 1990, 5000, 3, 1990, 2005, 10},
      {"a step longer than the lap", 50, 80, {}, {}, 2, 0, 50, 80},
  };
  for (const auto& c : cases) {
    auto request = requestOf({1}, c.step);
    request.fromM = c.from;
    request.toM = c.to;
    const Json entry = lapTraceJson(1, 100'000, steadyTrace(1, c.length, 5.0), request, nullptr, false);
    const auto& distances = entry["distance_m"];
    // Stops the test on a wrong size, since front() and back() may not be called on an empty list.
    ASSERT_EQ(distances.size(), c.points) << c.name;
    EXPECT_LE(distances.size(), 1501u) << c.name;
    EXPECT_EQ(distances.front(), c.first) << c.name;
    EXPECT_EQ(distances.back(), c.last) << c.name;
    EXPECT_EQ(entry["step_m"], c.stepUsed) << c.name;
    // The lists are read side by side by index, so each has to be as long as the list of
    // distances.
    EXPECT_EQ(entry["t_s"].size(), c.points) << c.name;
    EXPECT_EQ(entry["speed_kph"].size(), c.points) << c.name;
  }
  const Json twoThousand = lapTraceJson(1, 100'000, steadyTrace(1, 2005), requestOf({1}), nullptr, false);
  EXPECT_EQ(twoThousand["distance_m"][200], 2000.0);
  EXPECT_EQ(twoThousand["t_s"][201], 100.25);
  EXPECT_EQ(twoThousand["length_m"], 2005);

  // Starting beyond the lap gives empty lists.
  auto beyond = requestOf({1});
  beyond.fromM = 3000;
  const Json empty = lapTraceJson(1, 100'000, steadyTrace(1, 2005), beyond, nullptr, false);
  EXPECT_TRUE(empty["distance_m"].empty());
  EXPECT_TRUE(empty["t_s"].empty());
  // The distance and time lists stay, though empty, while a channel without any point is left out
  // altogether.
  EXPECT_FALSE(empty.contains("speed_kph"));
}

TEST(AgentLapTrace, AnAlignedLapIsSampledAtItsScaledDistanceOnTheReferenceAxis) {
  const auto reference = steadyTrace(2, 2000);
  const auto longer = steadyTrace(1, 2020);
  auto request = requestOf({1}, 100);
  request.alignToLap = 2;
  const Json entry = lapTraceJson(1, 101'000, longer, request, &reference, false);
  EXPECT_EQ(entry["distance_m"].back(), 2000.0);  // the axis distances
  EXPECT_EQ(entry["length_m"], 2020);             // the lap's own length
  // At axis 1,000 m the lap is at 1,010 m: 50.5 s in, 0.5 s behind the reference's 50 s.
  EXPECT_EQ(entry["distance_m"][10], 1000.0);
  EXPECT_EQ(entry["t_s"][10], 50.5);
  EXPECT_EQ(entry["delta_s"][10], 0.5);
  // Places the delta directly after t_s, which is at index 6, and before the channels.
  EXPECT_EQ(keysOf(entry)[7], "delta_s");
}

// The trace has a sample every 10 m and is read every 5 m, so every second point falls halfway
// between two samples.
TEST(AgentLapTrace, ChannelsAreWrittenWhenAskedForAndRecorded) {
  auto trace = steadyTrace(1, 100, 10);
  for (auto& s : trace.samples) {
    s.throttlePercent = 50;
    s.brakePercent = 10;
    s.brakeEstimated = true;
    s.gear = s.distanceMetres < 50 ? 3 : 4;
    // Minus one standard gravity, so long_g must come out as -1 with its sign kept. The lateral
    // value below is half of that and changes sign at 50 m, and the sign is dropped in lat_g.
    s.longitudinalAccelerationMetresPerSecondSquared = -9.80665;
    s.lateralAccelerationMetresPerSecondSquared = s.distanceMetres < 50 ? -4.903325 : 4.903325;
  }
  const Json all = lapTraceJson(1, 5'000, trace, requestOf({1}, 5), nullptr, true);
  EXPECT_EQ(keysOf(all), (std::vector<std::string>{"lap", "duration_ms", "length_m", "step_m", "usable_for_metrics",
                                                   "distance_m", "t_s", "speed_kph", "est_throttle_pct",
                                                   "est_brake_pct", "gear", "long_g", "lat_g"}));  // no rpm recorded
  EXPECT_EQ(all["long_g"][0], -1.0);
  EXPECT_EQ(all["lat_g"][0], 0.5);   // a magnitude
  EXPECT_EQ(all["gear"][8], 3);  // 40 m
  EXPECT_EQ(all["gear"][9], 4);  // 45 m, halfway between the 40 m and 50 m samples: the later one counts

  auto measured = trace;
  // This one flag decides the names of both pedals: with it set, throttle and brake get the est_
  // prefix, and without it neither does.
  for (auto& s : measured.samples) s.brakeEstimated = false;
  const Json named = lapTraceJson(1, 5'000, measured, requestOf({1}, 5), nullptr, false);
  EXPECT_TRUE(named.contains("throttle_pct"));
  EXPECT_TRUE(named.contains("brake_pct"));

  // Without channels the distances and times are still written, as they are the axis of the trace
  // and not a channel.
  auto none = requestOf({1}, 5);
  none.channels.clear();
  EXPECT_EQ(keysOf(lapTraceJson(1, 5'000, trace, none, nullptr, true)),
            (std::vector<std::string>{"lap", "duration_ms", "length_m", "step_m", "usable_for_metrics", "distance_m",
                                      "t_s"}));
}

// A bad distance costs the whole sample, a bad value only its own channel. Sample 5 is at 50 m;
// without it the time there comes from 2.0 s at 40 m and 3.0 s at 60 m. Sample 7 keeps its place
// at 70 m, and only its speed becomes null.
TEST(AgentLapTrace, SamplesWithoutAFiniteDistanceOrValueAreSkipped) {
  auto trace = steadyTrace(1, 100, 10);
  trace.samples[5].distanceMetres = std::nan("");
  trace.samples[7].speedKph = INFINITY;
  const Json entry = lapTraceJson(1, 5'000, trace, requestOf({1}, 10), nullptr, false);
  ASSERT_EQ(entry["distance_m"].size(), 11u);
  EXPECT_EQ(entry["t_s"][5], 2.5);  // interpolated across the dropped sample
  EXPECT_TRUE(entry["speed_kph"][7].is_null());
  EXPECT_EQ(entry["speed_kph"][6], 72.0);
}

TEST(AgentLapTraces, LapsThatAreNotTimedOrHaveNoTraceAreUnavailable) {
  corners::RecordedCoachingLapTraces traces;
  traces.traces = {steadyTrace(1, 500), steadyTrace(2, 510)};
  const std::vector<SessionLapSummary> laps = {sessionLap(0, 0, 30'000, SessionLapType::out), sessionLap(1, 30'000, 25'000),
                                               sessionLap(2, 55'000, 25'500), sessionLap(3, 80'500, 26'000)};
  // Lap 2 has a trace, 0 is the out lap, 9 is not in the session and 3 is timed but has no trace.
  // The answer has one entry for each number asked for, in the same order.
  auto request = requestOf({2, 0, 9, 3, 2});
  request.alignToLap = 1;
  const Json document = lapTracesDocument(traces, laps, request, Json::object(), false);
  EXPECT_EQ(keysOf(document), (std::vector<std::string>{"units", "channels", "aligned_to_lap", "laps"}));
  EXPECT_EQ(document["aligned_to_lap"], 1);
  const auto& entries = document["laps"];
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0]["duration_ms"], 25'500);
  for (int i : {1, 2, 3}) {
    // The entry is compared as a whole, so an unavailable lap may carry nothing but its number and
    // the mark.
    EXPECT_EQ(entries[i], Json::parse(R"({"lap":)" + std::to_string(request.laps[i]) + R"(,"unavailable":true})"));
  }
  EXPECT_EQ(entries[4], entries[0]);  // duplicates kept

  request.alignToLap = 0;  // the out lap has no trace
  // A lap that was asked for but cannot serve as the reference is reported as null. When no
  // alignment was asked for, the member is missing, so a reader can tell the two apart.
  EXPECT_TRUE(lapTracesDocument(traces, laps, request, Json::object(), false)["aligned_to_lap"].is_null());
  request.alignToLap.reset();
  EXPECT_FALSE(lapTracesDocument(traces, laps, request, Json::object(), false).contains("aligned_to_lap"));
}

// The name is written only when given, so both kinds of label can be tested: "corner 1" and
// "corner 2 (Hairpin)".
Json cornerEntry(int corner, double start, double end, const char* name = nullptr) {
  Json entry;
  entry["corner"] = corner;
  if (name) entry["corner_name"] = name;
  entry["window_start_m"] = start;
  entry["window_end_m"] = end;
  return entry;
}

TEST(AgentComparisonSections, CoverTheLapWithoutGaps) {
  using S = ComparisonSection;
  Json noCorners = Json::parse(R"({"available":false,"reason":"tooFewLaps"})");
  Json noSectors = Json::parse(R"({"available":false,"reason":"noGps"})");
  Json corners;
  // Deliberately awkward: corner 2 comes before corner 1, corner 3 starts where 2 ends, corner 4
  // lies inside 3, and corner 5 runs past the end of the lap. Expected are sorted sections, no
  // straight between 2 and 3, no section for 4, and 5 cut off at 1,000.
  corners["corners"] = Json::array({cornerEntry(2, 400, 600, "Hairpin"), cornerEntry(1, 100, 250),
                                    cornerEntry(3, 600, 700), cornerEntry(4, 650, 690), cornerEntry(5, 950, 1200)});
  Json sectors;
  // Sector 2 has no end and gets no section, so sector 3 starts at 700, where sector 1 ended.
  sectors["sectors"] = Json::parse(R"([{"sector":1,"end_m":700},{"sector":2,"end_m":null},{"sector":3,"end_m":1300}])");

  struct Case {
    const char* name;
    Json cornerMetrics;
    Json sectorsDocument;
    double end;
    std::vector<S> sections;
  };
  // Corners win when both are present, sectors are used when there are none, and with neither the
  // whole lap is one section. Each section starts where the last one ended, and a rest at the end
  // becomes a straight.
  const Case cases[] = {
      {"neither corners nor sectors", noCorners, noSectors, 1000, {{0, "lap", 1000}}},
      {"corners, touching windows without a straight between",
       corners,
       sectors,
       1000,
       {{0, "straight", 100},
        {100, "corner 1", 250},
        {250, "straight", 400},
        {400, "corner 2 (Hairpin)", 600},
        {600, "corner 3", 700},
        {700, "straight", 950},
        {950, "corner 5", 1000}}},
      {"sectors when there are no corners",
       noCorners,
       sectors,
       1000,
       {{0, "sector 1", 700}, {700, "sector 3", 1000}}},
      {"sectors ending before the lap", noCorners, sectors, 1500,
       {{0, "sector 1", 700}, {700, "sector 3", 1300}, {1300, "straight", 1500}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comparisonSections(c.cornerMetrics, c.sectorsDocument, c.end), c.sections) << c.name;
  }
}

// The times are JSON values rather than numbers so that a case can put null among them.
Json entryOf(std::int64_t durationMs, std::vector<double> distances, std::vector<Json> times) {
  Json entry;
  entry["lap"] = 1;
  entry["duration_ms"] = durationMs;
  entry["distance_m"] = distances;
  entry["t_s"] = times;
  return entry;
}

TEST(AgentLapComparison, TimesEachSectionOnBothLapsWithTheOtherScaledToItsLength) {
  // The other lap is 10 % longer, so its section from 0 to 500 is read from 0 to 550.
  const Json first = entryOf(100'000, {0, 500, 1000}, {0.0, 40.0, 100.0});
  const Json other = entryOf(101'500, {0, 550, 1100}, {0.0, 41.0, 101.5});
  const std::vector<ComparisonSection> sections = {{0, "corner 1", 500}, {500, "straight", 1000}};
  const Json comparison = compareLapTraces(first, other, sections);
  // The difference of the two durations, 101,500 less 100,000. The sections agree with it: 1,000
  // in the first and 500 in the second, where 60.5 s stand against 60 s.
  EXPECT_EQ(comparison["total_delta_ms"], 1500);
  ASSERT_EQ(comparison["sections"].size(), 2u);
  const Json& corner = comparison["sections"][0];
  EXPECT_EQ(keysOf(corner),
            (std::vector<std::string>{"section", "from_m", "to_m", "time_ms", "other_time_ms", "delta_ms"}));
  EXPECT_EQ(corner["time_ms"], 40'000);
  EXPECT_EQ(corner["other_time_ms"], 41'000);
  EXPECT_EQ(corner["delta_ms"], 1000);
  EXPECT_EQ(comparison["sections"][1]["delta_ms"], 500);

  // A missing time leaves its section's time and delta null.
  const Json gap = entryOf(101'500, {0, 550, 1100}, {0.0, nullptr, 101.5});
  const Json partial = compareLapTraces(first, gap, sections);
  EXPECT_TRUE(partial["sections"][0]["other_time_ms"].is_null());
  EXPECT_TRUE(partial["sections"][0]["delta_ms"].is_null());
  // The gap is in the other lap only, so this lap's own time is still given.
  EXPECT_EQ(partial["sections"][0]["time_ms"], 40'000);
}

}  // namespace
}  // namespace quorvane::agent_access
