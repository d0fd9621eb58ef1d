// The agent documents over a generated GPS-only drive (positions and speed, no accelerometer, no OBD) with one
// pit lap among its timed laps: what the corner model says of the laps, and which channels the lap traces carry.

#include "core/features/agent_access/data/agent_session_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::agent_access {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPitLap = 4;

struct GpsOnlyDrive {
  SessionRecordingSummary session;
  session::LoadedSession loaded;
};

// Six timed laps; the fourth at a third of the pace, as a lap through the pits would be.
GpsOnlyDrive gpsOnlyDrive() {
  const auto track = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {{1.0}, {1.03}, {1.02}, {0.35}, {1.05}, {1.04}};
  const auto drive = testing::generateSyntheticSession(track, options);
  GpsOnlyDrive generated;
  generated.session.id = "generated-1";
  generated.session.laps = lap_timing::recomputeRecordedLaps(drive.rows(), track.startFinishLine(), 0us);
  generated.loaded.gpsRows = drive.rows();
  return generated;
}

std::vector<double> numbersOf(const Json& list) {
  std::vector<double> values;
  for (const auto& value : list) {
    if (value.is_number()) values.push_back(value.get<double>());
  }
  return values;
}

TEST(AgentGpsOnlyDrive, TypicalApexSpeedsSitAmongTheLapsDrivenAtPace) {
  const auto drive = gpsOnlyDrive();
  const Json digest = sessionDigest({}, drive.session, drive.loaded);
  const Json& rows = digest["laps"]["rows"];
  ASSERT_TRUE(std::ranges::any_of(rows, [](const Json& row) { return row["lap"] == kPitLap && row["is_outlier"] == true; }));
  const Json& corners = digest["corners"]["corners"];
  ASSERT_GE(corners.size(), 4u) << digest["corners"].dump();
  for (const auto& corner : corners) {
    SCOPED_TRACE("corner " + corner["corner"].dump());
    const auto measured = std::ranges::find_if(digest["corner_metrics"]["corners"],
                                               [&](const Json& entry) { return entry["corner"] == corner["corner"]; });
    ASSERT_NE(measured, digest["corner_metrics"]["corners"].end());
    std::vector<double> atPace;
    for (const auto& lap : (*measured)["laps"]) {
      if (lap["lap"] != kPitLap && lap["apex_speed_kph"].is_number()) atPace.push_back(lap["apex_speed_kph"].get<double>());
    }
    ASSERT_EQ(atPace.size(), 5u);
    const double typical = corner["typical_apex_speed_kph"].get<double>();
    // Each lap's own apex is smoothed over a few samples, so the typical one may sit a little outside them.
    EXPECT_GE(typical, std::ranges::min(atPace) - 1.0);
    EXPECT_LE(typical, std::ranges::max(atPace) + 1.0);
  }
}

TEST(AgentGpsOnlyDrive, LapTracesCarryEveryChannelThePositionsGiveUnderTheEstimatedNames) {
  const auto drive = gpsOnlyDrive();
  LapTraceRequest request;
  request.laps = {2, 3};
  request.channels = LapTraceRequest::allChannels();
  const Json document = lapTraces(request, drive.session, drive.loaded);
  EXPECT_EQ(document["channels"]["brake_is_estimated"], true);
  EXPECT_EQ(document["channels"]["has_obd"], false);
  for (const auto& lap : document["laps"]) {
    SCOPED_TRACE("lap " + lap["lap"].dump());
    ASSERT_FALSE(lap.contains("unavailable"));
    const std::size_t points = lap["distance_m"].size();
    for (const char* key : {"speed_kph", "est_brake_pct", "long_g", "lat_g"}) {
      ASSERT_TRUE(lap.contains(key)) << key;
      EXPECT_EQ(lap[key].size(), points) << key;
    }
    for (const char* key : {"brake_pct", "throttle_pct", "rpm", "gear"}) EXPECT_FALSE(lap.contains(key)) << key;
    // The circuit's corners: hard braking before them, a car braking at 9 m/s² and cornering at 12 m/s².
    const auto brake = numbersOf(lap["est_brake_pct"]);
    const auto longitudinal = numbersOf(lap["long_g"]);
    const auto lateral = numbersOf(lap["lat_g"]);
    EXPECT_GT(std::ranges::max(brake), 30.0);
    EXPECT_EQ(std::ranges::min(brake), 0.0);
    EXPECT_LT(std::ranges::min(longitudinal), -0.5);
    EXPECT_GT(std::ranges::max(longitudinal), 0.2);
    EXPECT_GT(std::ranges::max(lateral), 0.8);
    EXPECT_LT(std::ranges::max(lateral), 1.6);
    EXPECT_GE(std::ranges::min(lateral), 0.0);
  }
}

// OBD rows over the whole drive, every 100 ms, each made by `row` from its index.
samples::TelemetrySampleListPtr obdOver(const GpsOnlyDrive& drive,
                                         const std::function<samples::TelemetrySampleFields(std::size_t)>& row) {
  const std::int64_t endMs = drive.session.laps.back().endedAtMs;
  const auto count = static_cast<std::size_t>(endMs / 100 + 1);
  samples::ObdSampleTableBuilder builder(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto fields = row(i);
    fields.elapsedMs = static_cast<std::int64_t>(i) * 100;
    builder.add(fields);
  }
  return builder.build()->rows();
}

// Each channel goes by the name of what gave it: measured names only for what a sensor read, the estimated
// names for what the session's channels work out, and nothing for what no channel gives.
TEST(AgentGpsOnlyDrive, LapTraceChannelNamesFollowWhatTheSessionsChannelsGive) {
  struct Case {
    const char* name;
    std::function<samples::TelemetrySampleFields(std::size_t)> obd;  // none: GPS alone
    std::vector<const char*> present, absent;
    bool throttleIsEstimated;
  };
  const auto plate = [](std::size_t i) {
    return samples::TelemetrySampleFields{.rpm = 3000 + static_cast<std::int64_t>(i % 40) * 50,
                                          .throttlePositionPercent = 20.0 + static_cast<double>(i % 60)};
  };
  const auto pedalAndBrake = [](std::size_t i) {
    return samples::TelemetrySampleFields{.acceleratorPedalPositionPercent = static_cast<double>(i % 100),
                                          .brakePositionPercent = static_cast<double>((i + 50) % 100)};
  };
  const std::vector<Case> cases{
      {"GPS alone", nullptr, {"speed_kph", "est_brake_pct", "long_g", "lat_g"},
       {"throttle_pct", "est_throttle_pct", "brake_pct", "rpm", "gear"}, true},
      {"OBD with the throttle plate only", plate, {"est_throttle_pct", "est_brake_pct", "rpm", "long_g"},
       {"throttle_pct", "brake_pct"}, true},
      {"OBD with pedal and brake", pedalAndBrake, {"throttle_pct", "brake_pct", "lat_g"},
       {"est_throttle_pct", "est_brake_pct"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto drive = gpsOnlyDrive();
    if (c.obd) drive.loaded.obdSamples = obdOver(drive, c.obd);
    LapTraceRequest request;
    request.laps = {2};
    request.channels = LapTraceRequest::allChannels();
    const Json document = lapTraces(request, drive.session, drive.loaded);
    ASSERT_EQ(document["laps"].size(), 1u);
    const Json& lap = document["laps"][0];
    ASSERT_FALSE(lap.contains("unavailable"));
    for (const char* key : c.present) {
      ASSERT_TRUE(lap.contains(key)) << key;
      EXPECT_EQ(lap[key].size(), lap["distance_m"].size()) << key;
      EXPECT_FALSE(numbersOf(lap[key]).empty()) << key;
    }
    for (const char* key : c.absent) EXPECT_FALSE(lap.contains(key)) << key;
    EXPECT_EQ(document["channels"]["throttle_is_estimated"], c.throttleIsEstimated);
  }
}

}  // namespace
}  // namespace quorvane::agent_access
