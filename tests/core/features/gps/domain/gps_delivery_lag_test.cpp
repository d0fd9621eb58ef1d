/*
 * Exercises the delivery lag from measurement to use: measuring it over a list of rows, turning
 * the result into log fields, writing it into rows, and remembering it per list and per session.
 * The last test derives the calibration, accelerometer lag and session start from a recording
 * summary. Row lists come in two kinds, one backed by a table and one holding stored rows, so the
 * helpers build small tables and copy them into the second kind. Several checks compare list
 * pointers, because returning the same list is how the functions signal that nothing had to
 * change.
 */
#include "core/features/gps/domain/gps_delivery_lag.h"

#include <gtest/gtest.h>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/session/domain/session_gps_time_placement.h"
#include "tests/support/synthetic_gps_stream.h"

namespace quorvane::gps {
namespace {

using samples::GpsSampleListPtr;
using samples::SessionGpsSample;
using session::effectiveGpsTimeCalibration;
using session::gpsAccelerometerLagMsOf;
using session::gpsTimePlacementInputFor;

// Rows stand 40 ms apart, starting at 0, and carry neither a position nor a GPS time of week. They
// suit tests of the lag column, but a measurement over them finds no device clock.
samples::GpsSampleListPtr rowsWithLags(const std::vector<std::int64_t>& lags) {
  samples::GpsSampleTableBuilder builder;
  std::int64_t t = 0;
  for (std::int64_t lag : lags) {
    samples::GpsSampleFields row;
    row.elapsedMs = t;
    row.timestamp = DateTime::fromEpochMicroseconds(t * 1000, true);
    row.deliveryLagMs = lag;
    builder.add(row);
    t += 40;
  }
  return builder.build()->rows();
}

// The result has equal values but is a new list object, which matters wherever something is looked
// up by list identity.
samples::GpsSampleListPtr stored(const samples::GpsSampleListPtr& rows) {
  std::vector<samples::SessionGpsSample> samples;
  for (const samples::SessionGpsSample& row : *rows) samples.push_back(row.stored());
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(samples));
}

// The clock offset of 12 ms is deliberately not zero, so a test that measures a lag has to clear
// it first or the offset enters the result.
GpsTimeCalibration calibration() {
  GpsTimeCalibration c;
  c.source = GpsTimeCalibrationSource::networkTime;
  c.startedAtAheadOfUtcMs = 12;
  c.uncertaintyMs = 30;
  c.sampleCount = 5;
  c.gpsMinusUtcSeconds = 18;
  return c;
}

TEST(GpsDeliveryLagTest, MeasuresPositionFixesOfARowList) {
  testing::SyntheticGpsStreamOptions options;
  options.durationSeconds = 20;
  options.repeatEvery = 4;
  options.deliveryLagMs = 75;
  const auto table = testing::syntheticGpsStream(options);
  GpsTimeCalibration c = calibration();
  c.startedAtAheadOfUtcMs = 0;
  const GpsDeliveryLagMeasurement m = measureGpsDeliveryLag(*table->rows(), c, std::nullopt);
  EXPECT_EQ(m.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(m.lagMs, 75);
  // 20 s at one fix every 40 ms gives 500. The repeats, one for every fourth fix, come on top of
  // that as extra rows.
  EXPECT_EQ(m.fixes, 500);  // repeats are not position fixes
  EXPECT_EQ(m.appliedLagMs(), 75);
  EXPECT_EQ(m.calibration, c);
  EXPECT_EQ(measureGpsDeliveryLag(*stored(table->rows()), c, std::nullopt), m);

  const GpsDeliveryLagMeasurement none = measureGpsDeliveryLag(*table->rows(), std::nullopt, std::nullopt);
  EXPECT_EQ(none.status, GpsDeliveryLagStatus::noCalibration);
  EXPECT_FALSE(none.calibration.has_value());
  EXPECT_EQ(none.appliedLagMs(), 0);
  // These rows have no time of week, so the missing device clock is reported even though a
  // calibration is given.
  EXPECT_EQ(measureGpsDeliveryLag(*rowsWithLags({0, 0}), c, {}), GpsDeliveryLagMeasurement::noDeviceClock());
}

TEST(GpsDeliveryLagTest, LogFields) {
  GpsDeliveryLagMeasurement m;
  m.status = GpsDeliveryLagStatus::applied;
  m.calibration = calibration();
  m.lagMs = 64;
  m.lagSpreadMs = 12;
  m.lagDriftMs = -3;
  m.fixes = 900;
  const Json fields = m.toLogFields();
  std::vector<std::string> keys;
  for (const auto& [key, value] : fields.items()) keys.push_back(key);
  // The order of the keys is checked as well as their names. A Json type that sorted its keys
  // would put applied_lag_ms first and fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"delivery_lag_status", "applied_lag_ms", "measured_lag_ms", "lag_spread_ms",
                                            "lag_drift_ms", "fixes", "calibration_source", "calibration_inferred",
                                            "started_at_ahead_of_utc_ms", "calibration_uncertainty_ms",
                                            "calibration_samples"}));
  EXPECT_EQ(fields["delivery_lag_status"], "applied");
  EXPECT_EQ(fields["applied_lag_ms"], 64);
  EXPECT_EQ(fields["calibration_source"], "networkTime");

  const Json bare = GpsDeliveryLagMeasurement::noDeviceClock().toLogFields();
  // Values that were not measured are left out instead of being written as null, while the applied
  // lag and the fix count are written even when they are 0.
  EXPECT_EQ(bare.dump(), R"({"delivery_lag_status":"noDeviceClock","applied_lag_ms":0,"fixes":0})");
  // Only the status changes and lagMs is still 64, so the applied lag follows the status and drops
  // to 0 when the measured value is not accepted.
  m.status = GpsDeliveryLagStatus::implausible;
  EXPECT_EQ(m.toLogFields()["applied_lag_ms"], 0);
}

TEST(GpsDeliveryLagTest, WithGpsDeliveryLagReplacesWhateverTheRowsCarried) {
  const samples::GpsSampleListPtr uniform = rowsWithLags({0, 0, 0});
  // All rows already carry the wanted lag, so the very same list comes back and anything attached
  // to that list object stays valid.
  EXPECT_EQ(withGpsDeliveryLag(uniform, 0).get(), uniform.get());
  const samples::GpsSampleListPtr lagged = withGpsDeliveryLag(uniform, 40);
  EXPECT_NE(lagged.get(), uniform.get());
  EXPECT_EQ((*lagged)[2].deliveryLagMs(), 40);
  // The lag is recorded beside the times and does not move them.
  EXPECT_EQ((*lagged)[2].timestamp(), (*uniform)[2].timestamp());

  // The first two rows already match 40 and only the last one differs. Looking at the first row
  // alone would wrongly hand back this list unchanged.
  const samples::GpsSampleListPtr perRow = rowsWithLags({40, 40, 55});
  const samples::GpsSampleListPtr flattened = withGpsDeliveryLag(perRow, 40);
  EXPECT_NE(flattened.get(), perRow.get());
  EXPECT_EQ((*flattened)[2].deliveryLagMs(), 40);

  const samples::GpsSampleListPtr storedRows = stored(uniform);
  EXPECT_EQ(withGpsDeliveryLag(storedRows, 0).get(), storedRows.get());
  const samples::GpsSampleListPtr storedLagged = withGpsDeliveryLag(storedRows, 25);
  EXPECT_NE(storedLagged.get(), storedRows.get());
  EXPECT_EQ((*storedLagged)[0].deliveryLagMs(), 25);
}

TEST(GpsDeliveryLagTest, PhoneClockLagOfRows) {
  // The answer is 35, neither the first row's 0 nor the last row's 20, so reading just one end of
  // the list is not enough.
  EXPECT_EQ(phoneClockLagMsOf(*stored(rowsWithLags({0, 0, 35, 20}))), 35);
  EXPECT_EQ(phoneClockLagMsOf(*rowsWithLags({0, 0, 35, 20})), 35);  // per-row column
  EXPECT_EQ(phoneClockLagMsOf(*rowsWithLags({60, 60})), 60);        // one lag for the table
  EXPECT_EQ(phoneClockLagMsOf(*rowsWithLags({})), 0);
  EXPECT_EQ(phoneClockLagMsOf(*samples::StoredSampleList<samples::SessionGpsSample>::of({})), 0);
}

TEST(GpsDeliveryLagTest, MemoriesLiveWithTheirListsAndSessions) {
  GpsDeliveryLagMeasurement m;
  m.status = GpsDeliveryLagStatus::noDelay;
  m.fixes = 120;
  const samples::GpsSampleListPtr rows = rowsWithLags({0, 0});
  EXPECT_FALSE(rememberedGpsDeliveryLag(rows).has_value());
  rememberGpsDeliveryLag(rows, m);
  EXPECT_EQ(rememberedGpsDeliveryLag(rows), m);
  // The memory belongs to the list object and not to its contents: a copy with equal rows finds
  // nothing.
  EXPECT_FALSE(rememberedGpsDeliveryLag(stored(rows)).has_value());

  const samples::GpsSampleListPtr empty = rowsWithLags({});
  // Remembering a measurement for an empty list has no effect.
  rememberGpsDeliveryLag(empty, m);
  EXPECT_FALSE(rememberedGpsDeliveryLag(empty).has_value());

  // An unknown session answers 0, the same as a session with no lag, so a caller cannot tell the
  // two apart.
  EXPECT_EQ(sessionPhoneClockLagMs("never-loaded"), 0);
  rememberSessionPhoneClockLag("s-1", 85);
  EXPECT_EQ(sessionPhoneClockLagMs("s-1"), 85);
  // A later 0 must replace the 85. Skipping zero values would leave the old lag in force.
  rememberSessionPhoneClockLag("s-1", 0);
  EXPECT_EQ(sessionPhoneClockLagMs("s-1"), 0);
}

TEST(GpsTimePlacementTest, EffectiveCalibrationAndPlacementInput) {
  SessionRecordingSummary summary;
  summary.gpsRemoteId = "DUAL|XGPS160";
  EXPECT_EQ(effectiveGpsTimeCalibration(summary), GpsTimeCalibration::inferredDefault());
  EXPECT_EQ(GpsTimeCalibration::inferredDefault().uncertaintyMs, 40);
  summary.gpsRemoteId = "0A1B2C3D-4E5F-6789-ABCD-ef0123456789";
  EXPECT_EQ(effectiveGpsTimeCalibration(summary), GpsTimeCalibration::inferredDefault());
  // The last group has 11 characters here instead of 12, so the id no longer has the full shape
  // and no calibration is inferred.
  summary.gpsRemoteId = "0A1B2C3D-4E5F-6789-ABCD-ef012345678";
  EXPECT_FALSE(effectiveGpsTimeCalibration(summary).has_value());
  summary.gpsRemoteId = "0A1B2C3D-4E5F-6789-ABCD-ef0123456789";
  // The id is complete again, so it is the import source alone that stops the inference.
  summary.importSource = "racechrono";
  EXPECT_FALSE(effectiveGpsTimeCalibration(summary).has_value());

  SessionTelemetryStreamSummary gps;
  gps.streamId = "gps";
  gps.deviceType = "gps";
  gps.format = "csv";
  gps.gpsTimeCalibration = calibration();
  summary.telemetryStreams = {gps};
  // The import source is still set, yet the calibration stored with the gps stream is used: the
  // import only rules out an inferred one.
  EXPECT_EQ(effectiveGpsTimeCalibration(summary), calibration());

  EXPECT_EQ(gpsAccelerometerLagMsOf(summary), 0);  // imported
  summary.importSource.reset();
  summary.gpsName = "RaceBox Mini S 1234";
  EXPECT_EQ(gpsAccelerometerLagMsOf(summary), 50);
  summary.gpsName = "XGPS160";
  EXPECT_EQ(gpsAccelerometerLagMsOf(summary), 0);

  summary.gpsName = "RaceBox Micro";
  summary.startedAt = DateTime::local(2024, 3, 13, 14, 0, 0, 250, 999);
  // A local wall-clock time does not name an instant by itself, so the session start stays empty
  // until the UTC offset is known.
  EXPECT_FALSE(gpsTimePlacementInputFor(summary).sessionStartMs.has_value());
  summary.recordedUtcOffsetMinutes = 120;
  const GpsTimePlacementInput input = gpsTimePlacementInputFor(summary);
  EXPECT_EQ(input.accelerometerLagMs, 50);
  EXPECT_EQ(input.calibration, calibration());
  // 14:00 less 120 minutes is 12:00 UTC, or 1710331200000, plus 250 ms. The expected number is
  // fixed, so the recorded offset has to decide and not the time zone of the machine running the
  // test.
  EXPECT_EQ(input.sessionStartMs, 1710331200250);  // 12:00:00.250 UTC, microseconds floored
}

}  // namespace
}  // namespace quorvane::gps
