/*
 * Runs the whole chain applied to GPS rows on loading, then two of its steps alone. The chain
 * repairs rows that repeat an instant, aligns speed and acceleration, and measures the delivery
 * lag and attaches it to the rows, leaving their times as they are. Each step hands back the list
 * it was given when it has nothing to change, so pointer comparisons show whether any work was
 * done. Synthetic streams with known lags supply the expected figures.
 */
#include "core/features/gps/domain/gps_load_chain.h"

#include <gtest/gtest.h>

#include "core/features/gps/domain/gps_rows_sharing_one_instant.h"
#include "tests/support/synthetic_gps_stream.h"

namespace quorvane::gps {
namespace {

using samples::GpsSampleListPtr;
using samples::SessionGpsSample;
using testing::syntheticGpsStream;
using testing::SyntheticGpsStreamOptions;

// No leap second count and no session start are given, so the chain has to manage without them.
GpsTimePlacementInput placement(std::int64_t accelerometerLagMs = 0) {
  GpsTimeCalibration calibration;
  calibration.source = GpsTimeCalibrationSource::phoneGnss;
  calibration.uncertaintyMs = 20;
  GpsTimePlacementInput input;
  input.accelerometerLagMs = accelerometerLagMs;
  input.calibration = calibration;
  return input;
}

TEST(GpsLoadChainTest, RepairsAlignsAndAttachesTheDeliveryLag) {
  SyntheticGpsStreamOptions options;
  options.repeatEvery = 10;
  // The time of week runs 18 s ahead and no leap count is known. A first reading gives 90 - 18000
  // = -17910 ms, which is implausible; reading it again with the default 18 s gives the 90 ms
  // expected below.
  options.gpsAheadOfUtcMs = 18000;
  const auto table = syntheticGpsStream(options);
  const GpsLoadChainResult result = runGpsLoadChain(table->rows(), placement(50));

  // 600 s at 25 fixes a second is 15,000 fixes, with one repeat for every tenth: 1,500 repaired
  // rows.
  EXPECT_EQ(result.repairedRowCount, static_cast<std::size_t>(600 * 25 / 10));
  EXPECT_EQ(result.speedAlignment.outcome, GpsSpeedAlignmentOutcome::applied);
  // This lag is estimated from the shape of the signals, hence the tolerance. The delivery lag
  // comes from clock readings and is compared exactly.
  EXPECT_NEAR(*result.speedAlignment.measurement.lagMs, 120, 20);
  EXPECT_EQ(result.deliveryLag.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(result.deliveryLag.lagMs, 90);
  EXPECT_EQ(result.deliveryLag.fixes, 600 * 25);

  ASSERT_NE(result.rows.get(), table->rows().get());
  EXPECT_EQ(result.rows->size(), table->rowCount());
  EXPECT_EQ(phoneClockLagMsOf(*result.rows), 90);
  EXPECT_EQ((*result.rows)[123].deliveryLagMs(), 90);
  // Times stay where they were.
  EXPECT_EQ((*result.rows)[123].elapsedMs(), table->elapsedMsAt(123));
  EXPECT_EQ((*result.rows)[123].timestamp(), table->timestampAt(123));
  // A repeat now carries its opener's (then 50 ms earlier) acceleration, not the inflated one.
  const samples::SessionGpsSample opener = (*result.rows)[0];
  const samples::SessionGpsSample repeat = (*result.rows)[1];
  // Makes sure row 1 really is a repeat; otherwise the comparison below would say nothing about
  // the repair.
  ASSERT_EQ(repeat.isFreshPositionFix(), false);
  EXPECT_EQ(repeat.accelerationYMetresPerSecondSquared(), opener.accelerationYMetresPerSecondSquared());
}

TEST(GpsLoadChainTest, StoredRowListsTakeTheSameChain) {
  SyntheticGpsStreamOptions options;
  options.durationSeconds = 180;
  const auto table = syntheticGpsStream(options);
  std::vector<samples::SessionGpsSample> samples;
  for (const samples::SessionGpsSample& row : *table->rows()) samples.push_back(row.stored());
  const samples::GpsSampleListPtr stored = samples::StoredSampleList<samples::SessionGpsSample>::of(samples);

  const GpsLoadChainResult fromTable = runGpsLoadChain(table->rows(), placement(50));
  const GpsLoadChainResult fromStored = runGpsLoadChain(stored, placement(50));
  EXPECT_EQ(fromStored.speedAlignment.appliedShiftMs, fromTable.speedAlignment.appliedShiftMs);
  EXPECT_EQ(fromStored.deliveryLag, fromTable.deliveryLag);
  // 180 s at 25 rows a second gives 4,500 rows, so these are the first row, one from the middle
  // and the last.
  for (std::size_t i : {0u, 1000u, 4499u}) {
    const samples::SessionGpsSample a = (*fromTable.rows)[i];
    const samples::SessionGpsSample b = (*fromStored.rows)[i];
    EXPECT_NEAR(*a.speedKph(), *b.speedKph(), 1e-6);
    EXPECT_NEAR(*a.headingDegrees(), *b.headingDegrees(), 1e-6);
    EXPECT_NEAR(*a.accelerationXMetresPerSecondSquared(), *b.accelerationXMetresPerSecondSquared(), 1e-6);
    EXPECT_EQ(b.deliveryLagMs(), 90);
  }
}

TEST(GpsLoadChainTest, NothingToDoKeepsTheVeryRows) {
  SyntheticGpsStreamOptions options;
  // A delivery lag needs at least 100 fixes.
  options.durationSeconds = 2;  // 50 fixes: too few for any measurement
  options.deliveryLagMs = 0;
  const auto table = syntheticGpsStream(options);
  const samples::GpsSampleListPtr rows = table->rows();
  const GpsLoadChainResult result = runGpsLoadChain(rows, placement(0));
  // Every step has to decline for this to hold: no repeats to repair, no speed shift, an
  // accelerometer lag of 0 and an applied delivery lag of 0.
  EXPECT_EQ(result.rows.get(), rows.get());
  EXPECT_EQ(result.speedAlignment.measurement.status, GpsSpeedLagStatus::tooFewFixes);
  EXPECT_EQ(result.deliveryLag.status, GpsDeliveryLagStatus::tooFewFixes);
  EXPECT_EQ(result.deliveryLag.appliedLagMs(), 0);
}

TEST(GpsLoadChainTest, AccelerationAlignmentRemovesAKnownAccelerometerLag) {
  SyntheticGpsStreamOptions options;
  options.durationSeconds = 60;
  options.accelerationLagMs = 50;
  const auto table = syntheticGpsStream(options);
  const samples::GpsSampleListPtr rows = table->rows();
  // A lag of zero or below means there is nothing to remove, and the list comes back as it is.
  EXPECT_EQ(alignGpsAccelerationToEpoch(rows, 0).get(), rows.get());
  EXPECT_EQ(alignGpsAccelerationToEpoch(rows, -5).get(), rows.get());

  const samples::GpsSampleListPtr aligned = alignGpsAccelerationToEpoch(rows, 50);
  ASSERT_NE(aligned.get(), rows.get());
  double before = 0;
  double after = 0;
  // The value that belongs to row k was recorded 50 ms later, a quarter of the way from row k + 1
  // (40 ms on) to row k + 2 (80 ms on). The last two rows lack those neighbours and are left out.
  for (std::size_t k = 0; k + 2 < aligned->size(); ++k) {
    const double truth = testing::syntheticLongitudinal(40.0 * static_cast<double>(k));
    before = std::max(before, std::fabs(*(*rows)[k].accelerationXMetresPerSecondSquared() - truth));
    after = std::max(after, std::fabs(*(*aligned)[k].accelerationXMetresPerSecondSquared() - truth));
    // Lateral acceleration and everything else stay as recorded.
    EXPECT_EQ((*aligned)[k].accelerationYMetresPerSecondSquared(), (*rows)[k].accelerationYMetresPerSecondSquared());
  }
  // Shows that the lag really distorts the recorded values; without this, the small error after
  // alignment would prove nothing.
  EXPECT_GT(before, 0.5);
  EXPECT_LT(after, 0.05);
}

TEST(GpsRowsSharingOneInstantTest, OnlyStreamsWithDerivedAccelerationAreRepaired) {
  SyntheticGpsStreamOptions options;
  options.durationSeconds = 20;
  options.repeatEvery = 5;
  const auto plain = syntheticGpsStream(options);
  const RepairedGpsRows repaired = repairGpsRowsSharingOneInstant(plain->rows());
  // 500 fixes with one repeat for every fifth.
  EXPECT_EQ(repaired.repairedRowCount, 100u);
  EXPECT_NE(repaired.rows.get(), plain->rows().get());

  // Rotation rates mark a stream whose acceleration is measured and not derived from the fixes, so
  // its repeats are left alone.
  options.withRotationRates = true;
  const auto inertial = syntheticGpsStream(options);
  const RepairedGpsRows untouched = repairGpsRowsSharingOneInstant(inertial->rows());
  EXPECT_EQ(untouched.repairedRowCount, 0u);
  EXPECT_EQ(untouched.rows.get(), inertial->rows().get());

  // This has to be switched off again, or the next stream would go unrepaired because of its
  // rotation rates and not because of the small gain.
  options.withRotationRates = false;
  options.repeatAccelerationGain = 1.04;
  const auto mild = syntheticGpsStream(options);
  // Repeats whose acceleration is only 4 % too high do not count as inflated, so none are
  // repaired.
  EXPECT_EQ(repairGpsRowsSharingOneInstant(mild->rows()).repairedRowCount, 0u);

  options.durationSeconds = 0.04;  // a single row
  // Repeats are turned off so that the stream holds exactly one row, which has no neighbour to be
  // compared with.
  options.repeatEvery = 0;
  const auto single = syntheticGpsStream(options);
  ASSERT_EQ(single->rowCount(), 1u);
  EXPECT_EQ(repairGpsRowsSharingOneInstant(single->rows()).repairedRowCount, 0u);
}

}  // namespace
}  // namespace quorvane::gps
