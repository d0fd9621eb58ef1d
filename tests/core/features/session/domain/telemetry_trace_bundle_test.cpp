/*
 * Builds a trace bundle from one generated session and checks which series come out, in which
 * order, with which units and at which times. The session's GPS rows carry a delivery lag, and the
 * bundle has to put OBD, heart rate and CAN readings on the same playback axis by moving them by
 * that lag. Further cases drop the GPS speed, pass null lists and cut the bundle to a time window.
 * The helpers generated() and bundleOf() supply the session and the bundle for most of the checks.
 */
#include "core/features/session/domain/telemetry_trace_bundle.h"

#include <gtest/gtest.h>

#include <set>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/heart_rate/domain/heart_rate_channel.h"
#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/synthetic_track.h"

namespace quorvane {
namespace {

// The lag is no argument of TelemetryTraceBundle::build; it reaches the bundle through the GPS
// rows that carry it.
constexpr std::int64_t kLagMs = 120;

// A generated drive round the circuit: 10 Hz GPS delivered 120 ms late, 20 Hz OBD without a brake
// sensor, a 1 Hz heart rate and two CAN channels, one of them with more values than times.
struct GeneratedSession {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  samples::HeartRateSampleListPtr heartRate;
  session::SessionCanBusChannelData can;
  gps::SmoothedBrakeEstimateSeries brake;
};

// Pass false to get GPS rows without a speed, which makes the bundle look for it elsewhere.
GeneratedSession generated(bool gpsReportsSpeed = true) {
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {{}};
  options.reportSpeed = gpsReportsSpeed;
  const auto drive = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
  GeneratedSession s;
  // The lag has to be on the rows before the brake estimate is derived from them further down, so
  // that estimate and rows share one time axis.
  s.gps = gps::withGpsDeliveryLag(drive.rows(), kLagMs);

  samples::ObdSampleTableBuilder obd;
  for (std::int64_t t = 0; t <= drive.durationMs(); t += 50) {
    // The values follow the true speed of the drive, so 20 m/s gives 72 km/h, 3600 rpm and 40
    // percent throttle. The tyre pressure is set only on full seconds, i.e. on every twentieth
    // row.
    const double speedMps = drive.speedAtMs(static_cast<double>(t));
    obd.add({.elapsedMs = t,
             .speedKph = static_cast<std::int64_t>(speedMps * 3.6),
             .rpm = 2000 + static_cast<std::int64_t>(speedMps * 80),
             .throttlePositionPercent = 20 + speedMps,
             .engineLoadPercent = 50.0,
             .tyrePressureFlKpa = t % 1000 == 0 ? std::optional(205.0) : std::nullopt});
  }
  s.obd = obd.build()->rows();

  samples::HeartRateSampleTableBuilder heartRate;
  for (std::int64_t t = 0; t <= drive.durationMs(); t += 1000) heartRate.add({.elapsedMs = t, .heartRateBpm = 150});
  s.heartRate = heartRate.build()->rows();

  // "silent" is a declared channel with a time but no value, and so must not become a series.
  s.can.channelKeys = {"oil_pressure", "boost", "silent"};
  for (std::int64_t t = 0; t <= drive.durationMs(); t += 100) {
    s.can.elapsedMsByKey["oil_pressure"].push_back(t);
    s.can.valuesByKey["oil_pressure"].push_back(3.5);
  }
  s.can.unitsByKey["oil_pressure"] = "bar";
  s.can.elapsedMsByKey["boost"] = {1000, 2000};
  // The third value has no time to go with it and must be dropped.
  s.can.valuesByKey["boost"] = {0.4, 0.9, 1.2};
  s.can.elapsedMsByKey["silent"] = {1000};
  s.can.valuesByKey["silent"] = {};

  // The rows carry no accelerometer: the estimate reads the motion estimator's speed trend.
  s.brake = gps::deriveSessionGpsBrakeEstimate(CoastProfile::empty(), s.gps, VehicleType::car).series();
  return s;
}

// Builds the way a full session would, with every source present; the tests for missing sources
// call build themselves.
TelemetryTraceBundle bundleOf(const GeneratedSession& s) {
  return TelemetryTraceBundle::build(s.can, CoastProfile::empty(), s.brake, s.gps, s.heartRate, s.obd,
                                     VehicleType::car);
}

TEST(TelemetryTraceBundleTest, SeriesOfAGeneratedSessionOnThePlaybackAxis) {
  const auto s = generated();
  const auto bundle = bundleOf(s);
  std::vector<std::string> ids;
  for (const auto& series : bundle.series()) ids.push_back(series.id());
  // The order is part of the contract, since the checks below go by index. Engine load is fed in
  // but gets no series of its own, and "silent" is absent.
  EXPECT_EQ(ids, (std::vector<std::string>{"speed", "throttle", "brake", "rpm", "heartRate", "tyre_pressure_fl_kpa",
                                           "oil_pressure", "boost"}));
  const auto& series = bundle.series();
  using Kind = TelemetryTraceKind;
  EXPECT_EQ(series[0].kind(), Kind::speed);
  EXPECT_EQ(series[4].kind(), Kind::heartRate);
  EXPECT_EQ(series[5].kind(), Kind::custom);
  EXPECT_EQ(series[5].customUnit(), "kPa");
  EXPECT_EQ(series[6].customLabel(), "oil_pressure");
  EXPECT_EQ(series[6].customUnit(), "bar");
  // "boost" has no entry in unitsByKey, which gives no unit rather than an empty text.
  EXPECT_EQ(series[7].customUnit(), std::nullopt);

  // GPS speed at the rows' playback times; OBD, heart rate and CAN moved by the lag.
  EXPECT_EQ(series[0].points().size(), s.gps->size());
  EXPECT_EQ(series[0].points().front().elapsedMs, gps::routeRowPlaybackMs(s.gps, 0));
  // The range starts at 0 whatever the slowest speed is, and the throttle range below ends at 100
  // although the generated values need not reach it.
  EXPECT_EQ(series[0].minValue(), 0);
  // The first OBD row is at 0 ms, so its point lands at 0 + 120 = 120 ms.
  EXPECT_EQ(series[1].points().front().elapsedMs, kLagMs);
  EXPECT_TRUE(series[1].estimated());  // throttle plate only
  EXPECT_EQ(series[1].maxValue(), 100);
  EXPECT_EQ(series[3].points().size(), s.obd->size());
  EXPECT_EQ(series[3].points()[1].elapsedMs, kLagMs + 50);
  EXPECT_EQ(series[4].points().front(), (TelemetryTracePoint{kLagMs, 150}));
  // Rows without a pressure give no point: the second point is a full second after the first, not
  // 50 ms.
  EXPECT_EQ(series[5].points()[1].elapsedMs, kLagMs + 1000);
  EXPECT_EQ(series[6].points().front().elapsedMs, kLagMs);
  // Only readings with both a time and a value.
  EXPECT_EQ(series[7].points().toVector(),
            (std::vector<TelemetryTracePoint>{{kLagMs + 1000, 0.4}, {kLagMs + 2000, 0.9}}));

  // No brake sensor: the GPS estimate at each row's playback time.
  const auto& brake = series[2];
  EXPECT_TRUE(brake.estimated());
  std::set<std::int64_t> playbackTimes;
  for (std::size_t i = 0; i < s.gps->size(); ++i) playbackTimes.insert(gps::routeRowPlaybackMs(s.gps, i));
  ASSERT_FALSE(brake.points().empty());
  for (std::size_t i = 0; i < brake.points().size(); ++i) {
    const auto point = brake.points()[i];
    // A brake point at any other time would mean that the estimate was sampled on another axis,
    // for instance without the lag.
    ASSERT_TRUE(playbackTimes.contains(point.elapsedMs));
    // Compared exactly, because the value must be taken from the estimate unchanged.
    ASSERT_EQ(s.brake.percentAt(std::chrono::milliseconds(point.elapsedMs)), point.value);
  }

  // These are the times before the shift. Moving a series does not change the gaps between its
  // points, so the hold window must match.
  std::vector<std::int64_t> heartRateTimes;
  for (const auto& sample : *s.heartRate) heartRateTimes.push_back(sample.elapsedMs());
  EXPECT_EQ(series[4].holdWindow(), HeartRateChannel::fromSamples(heartRateTimes).holdWindow());
}

// GPS rows are still there and still bring the lag; only their speed is missing. The series then
// has one point per OBD row and starts at 120 ms.
TEST(TelemetryTraceBundleTest, SpeedFromObdWhenGpsRowsLackIt) {
  const auto s = generated(false);
  const auto bundle = bundleOf(s);
  const auto& speed = bundle.series().front();
  EXPECT_EQ(speed.kind(), TelemetryTraceKind::speed);
  EXPECT_EQ(speed.points().size(), s.obd->size());
  EXPECT_EQ(speed.points().front().elapsedMs, kLagMs);
}

TEST(TelemetryTraceBundleTest, EmptyAndPartialSessions) {
  const session::SessionCanBusChannelData noCan;
  // Null lists stand for sources that were not recorded and must give no series instead of
  // failing.
  const auto empty = TelemetryTraceBundle::build(noCan, CoastProfile::empty(), {}, nullptr, nullptr, nullptr,
                                                 VehicleType::car);
  EXPECT_TRUE(empty.series().empty());

  // OBD without brake and without GPS rows: nothing to estimate the brake from.
  const auto s = generated();
  const auto obdOnly = TelemetryTraceBundle::build(noCan, CoastProfile::empty(), {}, nullptr, nullptr, s.obd,
                                                   VehicleType::kart);
  for (const auto& series : obdOnly.series()) EXPECT_NE(series.kind(), TelemetryTraceKind::brake);

  // Cutting keeps every series and the order.
  const auto cut = bundleOf(s).cutForWindow(10'000, 20'000);
  ASSERT_EQ(cut.series().size(), 8u);
  EXPECT_EQ(cut.series()[0].id(), "speed");
  // The cut keeps one neighbour on each side, so the first point may lie before the window and the
  // last one after it; a line drawn through them covers the window to both edges.
  EXPECT_LE(cut.series()[0].points().front().elapsedMs, 10'000);
  EXPECT_GE(cut.series()[0].points().back().elapsedMs, 20'000);
  // A series that ends before the window keeps its last point as the neighbour.
  EXPECT_EQ(cut.series()[7].points().toVector(), (std::vector<TelemetryTracePoint>{{kLagMs + 2000, 0.9}}));
}

}  // namespace
}  // namespace quorvane
