/*
 * Checks how session channels are resolved from GPS rows, OBD samples and heart rate times: what
 * counts as measured or estimated, and when a channel exists at all. The OBD tests pass no GPS
 * rows, while the slip angle tests use generated GPS rows and no OBD samples. Captured log records
 * show whether and how often the slip angle was worked out. The last test covers reading one
 * recorded channel from a single OBD or GPS sample.
 */
#include "core/features/session/domain/session_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/domain/recorded_lap_channel.h"
#include "core/platform/text/number_text.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_motion.h"
#include "tests/support/synthetic_track.h"

namespace quorvane {
namespace {

using samples::TelemetrySampleFields;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

samples::TelemetrySampleListPtr obdTable(std::vector<TelemetrySampleFields> rows) {
  samples::ObdSampleTableBuilder builder(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Times are assigned here at 50 ms spacing and replace whatever the rows held.
    rows[i].elapsedMs = static_cast<std::int64_t>(i) * 50;
    builder.add(rows[i]);
  }
  return builder.build()->rows();
}

// Gives the same rows as a plain stored list, so a test can run both forms of OBD input. Unlike
// the table helper, it leaves the times as they are.
samples::TelemetrySampleListPtr obdStored(std::vector<TelemetrySampleFields> rows) {
  std::vector<samples::SessionTelemetrySample> samples;
  for (auto& row : rows) samples.emplace_back(row);
  return std::make_shared<samples::StoredSampleList<samples::SessionTelemetrySample>>(std::move(samples));
}

SessionChannels resolveObd(samples::TelemetrySampleListPtr obd, std::vector<std::int64_t> heartRateMs = {}) {
  return SessionChannels::resolve([](const samples::SessionGpsSample& row, std::size_t) { return row.elapsedMs(); },
                                  CoastProfile::empty(), nullptr, std::move(obd), VehicleType::car,
                                  std::move(heartRateMs));
}

// The throttle plate alone does not count as a measured throttle, so rows like this leave the
// throttle estimated.
TelemetrySampleFields plateOnly(double plate) { return {.throttlePositionPercent = plate, .engineLoadPercent = 40.0}; }

TEST(SessionChannelsTest, ThrottleAndBrakeAreMeasuredOnlyWhenASampleSaysSo) {
  struct Case {
    const char* name;
    std::vector<TelemetrySampleFields> rows;
    bool throttleIsEstimated;
    bool brakeIsMeasured;
  };
  std::vector<TelemetrySampleFields> platesOnly(50, plateOnly(30));
  auto onePedal = platesOnly;
  // One reading in the middle of 50 rows must be enough, so looking only at the first or last row
  // would fail this case.
  onePedal[37].acceleratorPedalPositionPercent = 20.0;
  auto oneRelative = platesOnly;
  oneRelative[3].relativeThrottlePositionPercent = 15.0;
  auto nanBrakes = platesOnly;
  // NaN is a present value but not a reading, so a check for presence alone would wrongly call the
  // brake measured.
  for (auto& row : nanBrakes) row.brakePositionPercent = kNaN;
  auto oneBrake = nanBrakes;
  // The only finite brake reading is in the last row, behind 49 NaN values, so the search has to
  // run to the end.
  oneBrake[49].brakePositionPercent = 12.0;
  const Case cases[] = {
      {"no OBD samples", {}, true, false},
      {"throttle plate only", platesOnly, true, false},
      {"one pedal reading", onePedal, false, false},
      {"one relative throttle reading", oneRelative, false, false},
      {"brake readings all NaN", nanBrakes, true, false},
      {"one finite brake reading", oneBrake, true, true},
  };
  for (const auto& c : cases) {
    for (bool stored : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (stored ? " (stored list)" : " (table)"));
      const auto channels = resolveObd(stored ? obdStored(c.rows) : obdTable(c.rows));
      EXPECT_EQ(channels.throttleIsEstimated(), c.throttleIsEstimated);
      EXPECT_EQ(channels.brakeIsMeasured(), c.brakeIsMeasured);
      EXPECT_FALSE(channels.gearIsSynthetic());
      EXPECT_EQ(channels.obdSamples()->size(), c.rows.size());
    }
  }
}

TEST(SessionChannelsTest, HeartRateChannelOnlyWithSamples) {
  // A missing OBD list is accepted as well as an empty one.
  const auto without = resolveObd(nullptr);
  EXPECT_FALSE(without.heartRate());
  EXPECT_EQ(without.heartRateHoldWindow(), std::nullopt);
  std::vector<std::int64_t> times;
  for (int i = 0; i < 120; ++i) times.push_back(i * 1000);
  const auto with = resolveObd(nullptr, times);
  ASSERT_TRUE(with.heartRate());
  // The hold window must equal the one a heart rate channel works out directly from the same
  // times.
  EXPECT_EQ(with.heartRateHoldWindow(), HeartRateChannel::fromSamples(times).holdWindow());
}

TEST(SessionChannelsTest, AWindowKeepsItsSessionsCalibrationAndNeverMeasuresTheSlipAngle) {
  testing::ScopedAppLogging logging;
  // These values are handed in rather than found from the samples. The one row passed below has
  // only a plate reading, which by itself would give an estimated throttle, so an equal
  // calibration shows that nothing was worked out anew.
  const ResolvedChannelCalibration calibration{.brakeIsMeasured = true,
                                               .gearIsSynthetic = false,
                                               .idleThrottleFloorPercent = 14.0,
                                               .throttleIsEstimated = false,
                                               .wideOpenThrottleCeilingPercent = 84.0};
  const auto session = testing::generateSyntheticSession(testing::SyntheticTrack::circuit());
  const auto window = SessionChannels::ofSessionWindow({}, session.rows(), {}, calibration, std::nullopt,
                                                       obdTable({plateOnly(30)}));
  EXPECT_EQ(window.calibration(), calibration);
  EXPECT_EQ(window.slipAngle(), std::nullopt);
  // No record of a failed attempt may exist either: a window without a slip angle must not even
  // try to measure one.
  EXPECT_TRUE(logging.recordsOf("session_channels", "Slip angle unavailable: no gyro that tracks the course.").empty());
  // The calibration decides the demand: the plate reading is rescaled between floor and ceiling.
  const auto demand = window.driverDemandFor((*window.obdSamples())[0]);
  ASSERT_TRUE(demand);
  // The session's throttle is not estimated, yet a demand taken from a row with only the plate is
  // still marked as estimated.
  EXPECT_TRUE(demand->estimated);
}

TEST(SessionChannelsTest, SlipAngleIsMeasuredOnceAndSharedByCopies) {
  testing::ScopedAppLogging logging;
  const auto session = testing::generateSyntheticSession(testing::SyntheticTrack::circuit());
  const auto channels = SessionChannels::resolve(
      [](const samples::SessionGpsSample& row, std::size_t) { return row.elapsedMs(); }, CoastProfile::empty(),
      session.rows(), nullptr, VehicleType::car);
  // The copy is made before the slip angle is first asked for, so sharing must work for a result
  // that does not exist yet.
  const auto copy = channels;
  EXPECT_EQ(channels.slipAngle(), std::nullopt);  // the generated rows carry no gyro
  EXPECT_EQ(copy.slipAngle(), std::nullopt);
  const auto records = logging.recordsOf("session_channels", "Slip angle unavailable: no gyro that tracks the course.");
  // Two objects were asked and one record was written, so the failed attempt is remembered as well
  // and not repeated by the copy.
  ASSERT_EQ(records.size(), 1u);
  // The estimated brake series has one entry for each GPS row.
  EXPECT_EQ(channels.estimatedBrakeSeries().count(), session.rows()->size());
}

TEST(SessionChannelsTest, SlipAngleFromAGyroIsLoggedWithItsCalibration) {
  testing::ScopedAppLogging logging;
  const auto motion = testing::generateSyntheticMotion();
  const auto channels = SessionChannels::resolve(
      [](const samples::SessionGpsSample& row, std::size_t) { return row.elapsedMs(); }, CoastProfile::empty(),
      motion.table->rows(), nullptr, VehicleType::car);
  // Asking for the slip angle is what brings about the log record, so this must come before the
  // records are read.
  const auto& slip = channels.slipAngle();
  ASSERT_TRUE(slip);
  const auto records = logging.recordsOf("session_channels", "Slip angle measured from the gyro.");
  ASSERT_EQ(records.size(), 1u);
  const auto& fields = *records[0].fields;
  const auto& c = slip->calibration();
  EXPECT_EQ(*fields.find("gpsRows"), LogValue(static_cast<std::int64_t>(motion.table->rowCount())));
  // The correlation and scale are logged as text with three decimals, so the expected values go
  // through the same formatting, while the row counts are compared as integers.
  EXPECT_EQ(*fields.find("correlation"), LogValue(fixedDecimalText(c.correlation, 3)));
  EXPECT_EQ(*fields.find("fittedRows"), LogValue(c.fittedRows));
  EXPECT_EQ(*fields.find("yawScale"), LogValue(fixedDecimalText(std::sqrt(c.cx * c.cx + c.cy * c.cy + c.cz * c.cz), 3)));
}

TEST(RecordedLapChannelReadTest, ReadsOneChannelOfASample) {
  // The reported relative pressure of 450 disagrees with the other two pressures on purpose.
  // Absolute minus barometric pressure, 150 - 101 = 49, has to win over it.
  const samples::SessionTelemetrySample sample(TelemetrySampleFields{.oilTemperatureCelsius = 104,
                                                                     .manifoldAbsolutePressureKpa = 150,
                                                                     .reportedManifoldRelativePressureKpa = 450.0,
                                                                     .barometricPressureKpa = 101.0,
                                                                     .tyrePressureRlKpa = 210.5});
  EXPECT_EQ(read(RecordedLapChannel::manifoldRelativePressure, sample), 49.0);
  EXPECT_EQ(SessionChannels::manifoldRelativePressureKpaFor(sample), 49.0);
  EXPECT_EQ(read(RecordedLapChannel::oilTemperature, sample), 104.0);
  EXPECT_EQ(read(RecordedLapChannel::manifoldPressure, sample), 150.0);
  EXPECT_EQ(read(RecordedLapChannel::tyrePressureRl, sample), 210.5);
  EXPECT_EQ(read(RecordedLapChannel::fuelRate, sample), std::nullopt);
  // Altitude is read from GPS samples, so an OBD sample gives nothing for it. The oil temperature
  // check on the GPS sample below is the reverse case.
  EXPECT_EQ(read(RecordedLapChannel::altitude, sample), std::nullopt);

  const samples::SessionGpsSample gps(samples::GpsSampleFields{.altitudeMetres = 212.0, .headingDegrees = 87.5,
                                                               .rotationRateZDegreesPerSecond = -12.0});
  EXPECT_EQ(readGps(RecordedLapChannel::altitude, gps), 212.0);
  EXPECT_EQ(readGps(RecordedLapChannel::heading, gps), 87.5);
  EXPECT_EQ(readGps(RecordedLapChannel::yawRate, gps), -12.0);
  EXPECT_EQ(readGps(RecordedLapChannel::oilTemperature, gps), std::nullopt);
  EXPECT_EQ(recordedTraceSeriesId(RecordedLapChannel::oilTemperature), "recorded.oilTemperature");
}

}  // namespace
}  // namespace quorvane
