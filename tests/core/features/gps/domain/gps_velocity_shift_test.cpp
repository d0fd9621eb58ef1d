/*
 * Tests moving a receiver's late speed and heading onto the position fixes they belong to. A
 * synthetic drive has a speed that trails its positions by a known lag; the tests either let the
 * shift measure that lag or hand it a ready measurement, then compare the moved columns and the
 * report. Device clock times, the lag steadied over time windows, the earlier acceleration and the
 * report's log fields are checked by themselves on small hand-written inputs.
 */
#include "core/features/gps/domain/gps_velocity_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/gps/domain/gps_device_clock.h"
#include "core/features/gps/domain/gps_lag_over_time.h"

namespace quorvane::gps {
namespace {

using OptD = std::optional<double>;
using OptI = std::optional<std::int64_t>;

// The four waves add up to at most 54, so the speed stays between 56 and 164 km/h and the drive
// never stops. Their periods share no short common multiple; a curve that soon repeated itself
// would fit several lags equally well.
double trueSpeedKph(double tMs) {
  const double t = tMs / 1000.0;
  const double twoPi = 2 * std::numbers::pi;
  return 110 + 35 * std::sin(twoPi * t / 45.0) + 9 * std::sin(twoPi * t / 2.9) +
         6 * std::sin(twoPi * t / 4.3 + 1.0) + 4 * std::sin(twoPi * t / 5.7 + 2.0);
}

// A synthetic stream: positions integrated from the true speed along a slowly turning
// course, and a receiver speed that lags the truth by `lagMs`.
struct Track {
  std::vector<OptI> weekTime;
  std::vector<OptD> latitude, longitude, speed, heading;
  std::vector<std::uint8_t> fix;

  // The order must match the fields of GpsVelocityColumns. Latitude, longitude, speed and heading
  // have one type, so swapping two of them would still compile.
  GpsVelocityColumns columns() const { return {weekTime, latitude, longitude, speed, heading, fix}; }
};

// The default start lies near the middle of the 604800000 ms week, so even the 600 s drives below
// do not reach the week wrap.
Track drive(int rows, double stepMs, double lagMs, std::int64_t weekStart = 300000000) {
  Track track;
  GeoPoint here{47.0, 8.0};
  for (int k = 0; k < rows; ++k) {
    const double t = k * stepMs;
    // Turning 3 degrees per second closes a circle every 120 s, so long drives also pass through
    // north, where the heading jumps from almost 360 to 0.
    const double course = std::fmod(30 + t / 1000.0 * 3.0, 360.0);
    // Each step covers the distance at the speed of its midpoint.
    if (k > 0) {
      // Dividing by 3.6 turns km/h into m/s: at 108 km/h a 40 ms step covers 30 * 0.04 = 1.2 m.
      const double metres = trueSpeedKph(t - stepMs / 2) / 3.6 * stepMs / 1000.0;
      here = destinationPoint(here.latitude, here.longitude, course, metres);
    }
    track.weekTime.push_back(weekStart + static_cast<std::int64_t>(std::llround(t)));
    track.latitude.push_back(here.latitude);
    track.longitude.push_back(here.longitude);
    // A row at t carries the speed that was true lagMs earlier, so its proper speed is found lagMs
    // later in the column. The heading gets no such lag.
    track.speed.push_back(trueSpeedKph(t - lagMs));
    track.heading.push_back(course);
    track.fix.push_back(1);
  }
  return track;
}

// Fills in status and lag directly, so tracks of a few rows can be shifted without being long
// enough to measure.
GpsSpeedLagMeasurement givenLag(double lagMs) {
  GpsSpeedLagMeasurement m;
  m.status = GpsSpeedLagStatus::measured;
  m.lagMs = lagMs;
  return m;
}

TEST(GpsVelocityShiftTest, MeasuresAndRemovesAKnownSpeedLag) {
  for (double lag : {60.0, 120.0, 210.0}) {
    const Track track = drive(25 * 600, 40, lag);
    // Passing nullopt makes the shift measure the lag itself; the tests with givenLag pass a
    // measurement instead.
    const GpsVelocityShift shift = shiftGpsVelocityToPosition(track.columns(), std::nullopt);
    const GpsSpeedLagMeasurement& m = shift.report.measurement;
    ASSERT_EQ(m.status, GpsSpeedLagStatus::measured) << lag;
    EXPECT_NEAR(*m.lagMs, lag, 20.0);
    EXPECT_DOUBLE_EQ(*m.fixIntervalMs, 40.0);
    ASSERT_EQ(shift.report.outcome, GpsSpeedAlignmentOutcome::applied);
    EXPECT_EQ(shift.report.appliedShiftMs, static_cast<int>(std::round(*m.lagMs)));
    EXPECT_EQ(shift.report.shiftedRows, 25 * 600);
    EXPECT_NEAR(shift.report.appliedShiftMinMs, lag, 25.0);
    EXPECT_NEAR(shift.report.appliedShiftMaxMs, lag, 25.0);
    // Away from the very end the moved speed is back on the true speed.
    double worst = 0;
    // Leaves out the first 4 s and the last 10 s. The speed changes by up to about 37 km/h per
    // second, so even the 60 ms lag, if left in, would cost up to about 2.2 km/h, more than the
    // limit of 1.5.
    for (int k = 100; k < 25 * 590; ++k) worst = std::max(worst, std::fabs(*shift.speedKph[k] - trueSpeedKph(k * 40.0)));
    EXPECT_LT(worst, 1.5) << lag;
  }
}

TEST(GpsVelocityShiftTest, MeasurementStatuses) {
  Track noClock = drive(400, 40, 100);
  for (auto& w : noClock.weekTime) w.reset();
  const std::vector<double> none = gpsWorkingTimesMs(noClock.weekTime);
  EXPECT_EQ(measureGpsSpeedLag(noClock.columns(), none).status, GpsSpeedLagStatus::noDeviceClock);

  // 199 fixes are too few, whereas the drives of 400 below get past this check. The fix interval
  // stays empty at this stage, so it must be tested before it is read.
  const Track few = drive(199, 40, 100);
  const auto tooFew = measureGpsSpeedLag(few.columns(), gpsWorkingTimesMs(few.weekTime));
  EXPECT_EQ(tooFew.status, GpsSpeedLagStatus::tooFewFixes);
  EXPECT_FALSE(tooFew.fixIntervalMs.has_value());

  // A clock but no usable fix (no speed) is too few as well.
  Track noSpeed = drive(300, 40, 100);
  for (auto& s : noSpeed.speed) s.reset();
  EXPECT_EQ(measureGpsSpeedLag(noSpeed.columns(), gpsWorkingTimesMs(noSpeed.weekTime)).status,
            GpsSpeedLagStatus::tooFewFixes);

  // An interval of 110 ms is accepted and 111 ms is not. Both drives last about 44 s, too short to
  // correlate, yet the slower one reports its fix rate, so the rate is judged before the amount of
  // driving.
  const Track at110 = drive(400, 110, 100);
  const auto ok = measureGpsSpeedLag(at110.columns(), gpsWorkingTimesMs(at110.weekTime));
  EXPECT_EQ(ok.status, GpsSpeedLagStatus::tooLittleDriving);  // too short to correlate
  EXPECT_DOUBLE_EQ(*ok.fixIntervalMs, 110.0);
  const Track at111 = drive(400, 111, 100);
  const auto slow = measureGpsSpeedLag(at111.columns(), gpsWorkingTimesMs(at111.weekTime));
  EXPECT_EQ(slow.status, GpsSpeedLagStatus::fixRateTooLow);
  EXPECT_DOUBLE_EQ(*slow.fixIntervalMs, 111.0);

  // At 10 Hz the speed from positions spans one fix either side; still measured.
  const Track tenHz = drive(10 * 600, 100, 150);
  const auto measured = measureGpsSpeedLag(tenHz.columns(), gpsWorkingTimesMs(tenHz.weekTime));
  ASSERT_EQ(measured.status, GpsSpeedLagStatus::measured);
  EXPECT_NEAR(*measured.lagMs, 150, 20);
}

TEST(GpsVelocityShiftTest, OutcomesWithoutAUsableLag) {
  // 50 rows are too few to measure, so these outcomes rest on the measurement handed in.
  const Track track = drive(50, 40, 0);
  GpsSpeedLagMeasurement driving;
  driving.status = GpsSpeedLagStatus::tooLittleDriving;
  const GpsVelocityShift notMeasured = shiftGpsVelocityToPosition(track.columns(), driving);
  EXPECT_EQ(notMeasured.report.outcome, GpsSpeedAlignmentOutcome::notMeasured);
  EXPECT_EQ(notMeasured.report.measurement.status, GpsSpeedLagStatus::tooLittleDriving);
  // Without an applied shift the speed column is empty, not a copy of the input, so the outcome
  // has to be checked before indexing.
  EXPECT_TRUE(notMeasured.speedKph.empty());

  EXPECT_EQ(shiftGpsVelocityToPosition(track.columns(), givenLag(14.4)).report.outcome,
            GpsSpeedAlignmentOutcome::lagTooSmall);
  // 14.5 rounds up to 15 and is applied, while 14.4 would round to 14 and is refused.
  const GpsVelocityShift applied = shiftGpsVelocityToPosition(track.columns(), givenLag(14.5));
  EXPECT_EQ(applied.report.outcome, GpsSpeedAlignmentOutcome::applied);
  EXPECT_EQ(applied.report.appliedShiftMs, 15);
}

TEST(GpsVelocityShiftTest, HeadingTakesTheShorterArcAndGapsHoldTheValueBefore) {
  Track t;
  // Steps of 40, 40, 1500 and 40 ms make two runs of rows with a gap after row 2.
  t.weekTime = {1000, 1040, 1080, 2580, 2620};
  t.latitude = {1.0, 1.0, 1.0, 1.0, 1.0};
  t.longitude = {2.0, 2.0, 2.0, 2.0, 2.0};
  t.speed = {10.0, 20.0, 30.0, 90.0, 100.0};
  t.heading = {350.0, 10.0, OptD{}, 40.0, 50.0};
  t.fix = {1, 1, 1, 1, 1};
  // A lag of 20 ms is half a step, so a moved value is the mean of a row and its successor: 10 and
  // 20 give 15. From 350 to 10 degrees the short way is 20 degrees through north, so the middle is
  // 0 and not 180.
  const GpsVelocityShift shift = shiftGpsVelocityToPosition(t.columns(), givenLag(20));
  ASSERT_EQ(shift.report.outcome, GpsSpeedAlignmentOutcome::applied);
  EXPECT_DOUBLE_EQ(*shift.speedKph[0], 15.0);
  EXPECT_NEAR(*shift.headingDegrees[0], 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(*shift.speedKph[1], 25.0);
  EXPECT_DOUBLE_EQ(*shift.headingDegrees[1], 10.0);  // next heading missing: own heading stays
  EXPECT_DOUBLE_EQ(*shift.speedKph[2], 30.0);        // next fix is 1.5 s away: value before the gap
  EXPECT_FALSE(shift.headingDegrees[2].has_value());
  EXPECT_DOUBLE_EQ(*shift.speedKph[3], 95.0);
  EXPECT_DOUBLE_EQ(*shift.headingDegrees[3], 45.0);
  EXPECT_DOUBLE_EQ(*shift.speedKph[4], 100.0);       // the last row keeps its own values
  // Rows 2 and 4 count as shifted although their speeds stay the same.
  EXPECT_EQ(shift.report.shiftedRows, 5);
  EXPECT_EQ(shift.report.appliedShiftMinMs, 20);
  EXPECT_EQ(shift.report.appliedShiftMaxMs, 20);
}

TEST(GpsVelocityShiftTest, RowsWithoutClockOrSpeedKeepTheirValues) {
  Track t;
  t.weekTime = {1000, OptI{}, 1080, 1120};
  t.latitude = {1.0, 1.0, 1.0, 1.0};
  t.longitude = {2.0, 2.0, 2.0, 2.0};
  t.speed = {10.0, 77.0, OptD{}, 40.0};
  t.heading = {1.0, 2.0, 3.0, 4.0};
  t.fix = {1, 1, 1, 1};
  const GpsVelocityShift shift = shiftGpsVelocityToPosition(t.columns(), givenLag(40));
  // Row 1 lacks a clock and row 2 a speed, so neither is moved nor used as a source. Row 0 then
  // reads between rows 0 and 3: 10 + (40 - 10) * 40 / 120 = 20.
  EXPECT_EQ(shift.report.shiftedRows, 2);
  EXPECT_DOUBLE_EQ(*shift.speedKph[1], 77.0);
  EXPECT_FALSE(shift.speedKph[2].has_value());
  // Row 0's target (40 ms later) lies between shifted rows at 0 and 120 ms.
  EXPECT_DOUBLE_EQ(*shift.speedKph[0], 20.0);
}

TEST(GpsVelocityShiftTest, DeviceClockTreatsJumpsAsTenSeconds) {
  // A missing entry gives NaN and is stepped over, so 580 is measured from 540. From 25000 to
  // 604799980 is more than half a week forward and is read as 25020 ms backwards, hence 10000.
  // From 604799980 to 20 is 40 ms once a week of 604800000 is added.
  const std::vector<OptI> week{500, 540, OptI{}, 580, 100, 25000, 604799980, 20};
  const std::vector<double> times = gpsWorkingTimesMs(week);
  EXPECT_EQ(times[0], 0);
  EXPECT_EQ(times[1], 40);
  EXPECT_TRUE(std::isnan(times[2]));
  EXPECT_EQ(times[3], 80);
  EXPECT_EQ(times[4], 10080);  // backwards
  EXPECT_EQ(times[5], 20080);  // 24.9 s forward
  EXPECT_EQ(times[6], 30080);  // a huge step backwards across the half week
  EXPECT_EQ(times[7], 30120);  // week wrap is a 40 ms step
}

TEST(GpsVelocityShiftTest, LagOverTimeSteadiesAndInterpolates) {
  // The outlier 400 gives way to 60, the median of 40, 400 and 60, and the end windows keep their
  // own lags. Between windows the lag is interpolated, so 1500 gives (40 + 60) / 2 = 50; outside
  // them the nearest end holds.
  std::vector<SignalLagWindow> windows{{1000, 40}, {2000, 400}, {3000, 60}, {4000, 50}};
  GpsLagOverTime lag(windows, 99);
  EXPECT_EQ(lag.steadiedLags(), (std::vector<double>{40, 60, 60, 50}));
  EXPECT_EQ(lag.at(0), 40);
  EXPECT_EQ(lag.at(1500), 50);
  EXPECT_EQ(lag.at(2500), 60);
  EXPECT_EQ(lag.at(3500), 55);
  EXPECT_EQ(lag.at(9000), 50);

  // A negative lag is raised to 0. The second constructor argument counts only when there are no
  // windows, as in the 37.5 case.
  std::vector<SignalLagWindow> single{{1000, -20}};
  EXPECT_EQ(GpsLagOverTime(single, 5).steadiedLags(), (std::vector<double>{0}));
  EXPECT_EQ(GpsLagOverTime({}, 37.5).at(100), 37.5);
}

TEST(GpsVelocityShiftTest, AccelerationMovesEarlierByAFixedLag) {
  const std::vector<double> times{0, 40, 80, 120, std::nan("")};
  const std::vector<OptD> ax{1.0, 2.0, OptD{}, 4.0, 9.0};
  EXPECT_FALSE(shiftAccelerationEarlier(times, ax, 0).has_value());
  EXPECT_FALSE(shiftAccelerationEarlier(times, ax, -10).has_value());
  const std::vector<OptD> noAx(5);
  EXPECT_FALSE(shiftAccelerationEarlier(times, noAx, 50).has_value());

  // Rows 0, 1 and 3 have both a time and a value and serve as sources. Row 0 aims at 50 ms,
  // between rows 1 and 3, and gets 2.25; row 1 aims at 90 ms and gets 3.25.
  const auto shifted = shiftAccelerationEarlier(times, ax, 50);
  ASSERT_TRUE(shifted.has_value());
  EXPECT_DOUBLE_EQ(*shifted->accelerationX[0], 2.0 + (4.0 - 2.0) * (10.0 / 80.0));
  EXPECT_DOUBLE_EQ(*shifted->accelerationX[1], 2.0 + (4.0 - 2.0) * (50.0 / 80.0));
  EXPECT_FALSE(shifted->accelerationX[2].has_value());
  EXPECT_DOUBLE_EQ(*shifted->accelerationX[3], 4.0);  // target past the last candidate: its value
  EXPECT_DOUBLE_EQ(*shifted->accelerationX[4], 9.0);  // no working time: untouched
  // Row 3 is listed although its value did not change; rows 2 and 4 are not.
  EXPECT_EQ(shifted->shiftedRows, (std::vector<std::size_t>{0, 1, 3}));
}

TEST(GpsSpeedAlignmentReportTest, LogFieldsAndNotice) {
  GpsSpeedAlignmentReport notMeasured;
  const Json fields = notMeasured.toLogFields();
  std::vector<std::string> keys;
  for (const auto& [key, value] : fields.items()) keys.push_back(key);
  // The expected order is not alphabetical, so this also relies on Json keeping its keys as
  // inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"outcome", "measurement", "lag_ms", "applied_shift_ms",
                                            "applied_shift_min_ms", "applied_shift_max_ms", "windows",
                                            "window_min_ms", "window_max_ms", "window_spread_ms",
                                            "fix_interval_ms", "shifted_rows"}));
  EXPECT_EQ(fields["outcome"], "notMeasured");
  EXPECT_TRUE(fields["lag_ms"].is_null());
  EXPECT_EQ(fields["applied_shift_ms"], 0);
  EXPECT_EQ(fields["shifted_rows"], 0);
  EXPECT_FALSE(notMeasured.memberNotice().has_value());

  GpsSpeedAlignmentReport applied;
  applied.measurement = givenLag(82.5);
  applied.measurement.windowSpreadMs = 3.49;
  applied.outcome = GpsSpeedAlignmentOutcome::applied;
  applied.appliedShiftMs = 83;
  applied.appliedShiftMinMs = 60;
  applied.appliedShiftMaxMs = 110;
  const Json f = applied.toLogFields();
  // Lag and spread are logged as rounded text, 82.5 as 83 and 3.49 as 3, while applied_shift_ms is
  // a number.
  EXPECT_EQ(f["lag_ms"], "83");
  EXPECT_EQ(f["window_spread_ms"], "3");
  EXPECT_EQ(f["measurement"], "measured");
  // The notice carries the range of shifts over the rows, not the single value 83.
  EXPECT_EQ(applied.memberNotice(), (GpsSpeedMovedNotice{60, 110}));
}

}  // namespace
}  // namespace quorvane::gps
