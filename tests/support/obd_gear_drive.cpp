/*
 * Simulates a car that idles, accelerates up its gears and brakes back to rest, lap after lap,
 * until sampleCount rows exist. The loop in generateObdGearDrive decides speed and gear, and
 * DriveWriter turns each step into a row with rpm, time and settled flag. obdRowsOf keeps only
 * time, speed and rpm of such a drive. The noise is seeded from the options, so equal options
 * repeat the same drive.
 */
#include "tests/support/obd_gear_drive.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::testing {

namespace {

constexpr int kClutchRows = 4;
constexpr int kConfirmRows = 3;
constexpr int kIdleRows = 60;
constexpr double kAccelerationPerRow = 0.4;
constexpr double kBrakingPerRow = 0.8;

class DriveWriter {
 public:
  DriveWriter(const ObdGearDriveOptions& options)
      : options_(options), random_(options.seed), noise_(-0.015, 0.015) {}

  bool full() const { return rows_.size() >= options_.sampleCount; }

  // The ratio multiplies the rounded speed, so rpm and the stored speedKph agree to within the
  // noise: ratio 85 at 49.6 km/h is stored as 50 km/h and about 4250 rpm. Rows past sampleCount
  // are dropped, so a drive may end in the middle of a shift.
  void add(double speed, double ratio, int gear, bool settled) {
    if (full()) return;
    const auto speedKph = static_cast<std::int64_t>(std::lround(speed));
    const auto rpm = gear == 0 ? 900 : static_cast<std::int64_t>(std::lround(ratio * speedKph * (1 + noise_(random_))));
    rows_.push_back({static_cast<std::int64_t>(rows_.size()) * 50, speedKph, std::max<std::int64_t>(rpm, 0), gear,
                     settled && unsettledRows_ == 0});
    // Counted down after the row is stored and only by rows passed as settled, so the slip rows
    // don't use up the confirmation.
    if (unsettledRows_ > 0 && settled) --unsettledRows_;
  }

  void shift(double speed, int from, int to) {
    const double fromRatio = options_.ladder[from - 1];
    const double toRatio = options_.ladder[to - 1];
    for (int i = 1; i <= kClutchRows; ++i) {
      // Dividing by five keeps both end ratios out of the slip: from 130 to 85 the rows use 121,
      // 112, 103 and 94. The new gear is already recorded on them.
      add(speed, fromRatio + (toRatio - fromRatio) * i / (kClutchRows + 1), to, false);
    }
    unsettledRows_ = kConfirmRows;
  }

  std::vector<DrivenObdSample> take() { return std::move(rows_); }

 private:
  const ObdGearDriveOptions& options_;
  std::mt19937 random_;
  std::uniform_real_distribution<double> noise_;
  std::vector<DrivenObdSample> rows_;
  int unsettledRows_ = 0;
};

}  // namespace

std::vector<DrivenObdSample> generateObdGearDrive(const ObdGearDriveOptions& options) {
  DriveWriter writer(options);
  const int top = static_cast<int>(options.ladder.size());
  while (!writer.full()) {
    for (int i = 0; i < kIdleRows; ++i) writer.add(0, 0, 0, true);
    double speed = 0;
    int gear = 1;
    // Stays 5 % below the speed where top gear would reach shiftRpm: 6500 / 33 * 0.95 is about 187
    // km/h. The ladder needs at least one ratio.
    const double topSpeed = options.shiftRpm / options.ladder[top - 1] * 0.95;
    while (speed < topSpeed && !writer.full()) {
      speed += kAccelerationPerRow;
      if (gear < top && options.ladder[gear - 1] * speed >= options.shiftRpm) {
        writer.shift(speed, gear, gear + 1);
        ++gear;
      }
      writer.add(speed, options.ladder[gear - 1], gear, true);
    }
    while (speed > 0 && !writer.full()) {
      speed = std::max(0.0, speed - kBrakingPerRow);
      if (gear > 1 && options.ladder[gear - 1] * speed < options.downshiftRpm) {
        writer.shift(speed, gear, gear - 1);
        --gear;
      }
      writer.add(speed, options.ladder[gear - 1], speed > 0 ? gear : 0, true);
    }
  }
  return writer.take();
}

samples::TelemetrySampleListPtr obdRowsOf(const std::vector<DrivenObdSample>& drive) {
  samples::ObdSampleTableBuilder builder(drive.size());
  for (const auto& row : drive) {
    builder.add({.elapsedMs = row.elapsedMs,
                 .timestamp = DateTime::fromEpochMicroseconds(1'700'000'000'000'000 + row.elapsedMs * 1000, true),
                 .speedKph = row.speedKph,
                 .rpm = row.rpm});
  }
  return builder.build()->rows();
}

SessionRecordingSummary summaryWithYoungLadder(const std::vector<double>& ratios, int forwardGearCount) {
  SessionRecordingSummary summary;
  summary.forwardGearCount = forwardGearCount;
  summary.carMaxRpm = 7500;
  SyntheticGearProfile::GearMap<double> byGear;
  SyntheticGearProfile::GearMap<std::int64_t> samples;
  SyntheticGearProfile::GearMap<std::int64_t> sessions;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    // Gears count from 1, and ratios may cover fewer gears than forwardGearCount.
    const int gear = static_cast<int>(i) + 1;
    byGear.emplace_back(gear, ratios[i]);
    samples.emplace_back(gear, 10);
    sessions.emplace_back(gear, 1);
  }
  summary.syntheticGearProfile = SyntheticGearProfile(std::move(byGear), std::move(samples), std::move(sessions));
  return summary;
}

}  // namespace quorvane::testing
