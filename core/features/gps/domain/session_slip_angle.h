#pragma once

// The slip angle of every GPS row: the angle between where the car points (the
// device gyro, calibrated against the GPS course whatever its mounting) and where
// it travels (the GPS course), with the gyro's slow drift removed on straights.
// Degrees, positive when the heading lies clockwise of the course.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/sample_double_column.h"

namespace quorvane::gps {

// yaw rate = cx × X + cy × Y + cz × Z + offset, all in °/s.
struct GyroYawCalibration {
  double cx = 0;
  double cy = 0;
  double cz = 0;
  double offset = 0;
  double correlation = 0;  // of the fitted yaw rate with the GPS course rate
  int fittedRows = 0;

  // None without a finite Z; a missing or non-finite X or Y counts as 0.
  std::optional<double> yawRate(std::optional<double> x, std::optional<double> y, std::optional<double> z) const;
  bool operator==(const GyroYawCalibration&) const = default;
};

class SessionSlipAngle {
 public:
  static constexpr std::size_t kMinimumRows = 250;

  SessionSlipAngle(GyroYawCalibration calibration, samples::SampleDoubleColumn::Ptr slipColumn, std::size_t rowCount,
                   std::vector<std::int64_t> playbackMs);

  // None when the session has no gyro that tracks its GPS course.
  static std::optional<SessionSlipAngle> resolve(const samples::GpsSampleListPtr& rows);

  const GyroYawCalibration& calibration() const { return calibration_; }
  // Null when no row has a slip angle.
  const samples::SampleDoubleColumn::Ptr& slipColumn() const { return slipColumn_; }
  std::size_t rowCount() const { return rowCount_; }
  const std::vector<std::int64_t>& playbackMs() const { return *playbackMs_; }

  // Interpolated between rows; none outside the first … last row's time.
  std::optional<double> at(std::chrono::microseconds time) const;
  // Rows start … end − 1; std::out_of_range unless 0 ≤ start ≤ end ≤ row count.
  SessionSlipAngle slice(std::size_t start, std::size_t end) const;

 private:
  GyroYawCalibration calibration_;
  samples::SampleDoubleColumn::Ptr slipColumn_;
  std::size_t rowCount_ = 0;
  std::shared_ptr<const std::vector<std::int64_t>> playbackMs_;
};

// The steps of SessionSlipAngle::resolve over flat per-row arrays (NaN where a
// value is missing), open so that each can be checked on its own.
namespace slip_angle {

// Rows on which the rotation rates X, Y and Z are present.
struct GyroAxisCounts {
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t z = 0;
};

struct GyroRates {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> z;
  std::optional<double> yawRateAt(const GyroYawCalibration& calibration, std::size_t row) const;
};

// The heading of rows moving at 15 km/h or more, unwrapped into one continuous course.
std::vector<double> unwrappedCourse(const std::vector<double>& headingDegrees, const std::vector<double>& speedKph);
// Central difference over ±2 rows, within 1 s.
std::vector<double> courseRate(const std::vector<double>& course, const std::vector<std::int64_t>& playbackMs);

// Gauss–Jordan with partial pivoting on N extended by b; none when singular.
std::optional<std::array<double, 4>> solve(std::array<std::array<double, 4>, 4> normal, std::array<double, 4> rhs);

// Least-squares gyro fit against the course rate, corrected between straights.
std::optional<GyroYawCalibration> calibrate(const GyroAxisCounts& counts, const GyroRates& rates,
                                            const std::vector<double>& speedKph,
                                            const std::vector<std::int64_t>& playbackMs,
                                            const std::vector<double>& course, const std::vector<double>& rate);

// (scale, shift °/s) of the calibrated gyro between straights; none when the pairs
// are too few, turn too little or fit implausibly.
std::optional<std::pair<double, double>> straightToStraightScale(const GyroRates& rates,
                                                                 const std::vector<double>& speedKph,
                                                                 const std::vector<std::int64_t>& playbackMs,
                                                                 const std::vector<double>& course,
                                                                 const std::vector<double>& rate,
                                                                 const GyroYawCalibration& calibration);

struct SlipTrace {
  std::vector<double> slip;              // degrees, NaN where unmeasured
  std::vector<std::int32_t> segment;     // −1 where no segment
};

SlipTrace slip(const GyroRates& rates, const std::vector<double>& speedKph,
               const std::vector<std::int64_t>& playbackMs, const std::vector<double>& course,
               const std::vector<double>& rate, const GyroYawCalibration& calibration);

}  // namespace slip_angle

}  // namespace quorvane::gps
