#pragma once

// The vehicle's longitudinal acceleration from a stream of GPS/IMU samples: the
// device accelerometer's X axis once its mount has been learned from the data
// (standstill offset, axis direction, the share of cornering load leaking into
// it), else the trend of the GPS speed. One estimator serves one pass over one
// session, one call per sample in time order; it shares nothing and never throws.

#include <cstdint>
#include <deque>
#include <optional>

namespace quorvane::gps {

struct VehicleMotionAcceleration {
  // m/s², positive while speeding up; none when neither source gives a value.
  std::optional<double> longitudinalMetresPerSecondSquared;
  // m/s², positive in right-hand bends: the speed times the yaw rate (the gyro once its sign is learned,
  // else the GPS heading rate from walking pace up); 0 at a standstill, none without either.
  std::optional<double> lateralMetresPerSecondSquared;

  bool operator==(const VehicleMotionAcceleration&) const = default;
};

class VehicleMotionEstimator {
 public:
  static constexpr std::int64_t kHeadingWindowMs = 400;
  static constexpr std::int64_t kHeadingMinimumSpanMs = 200;
  static constexpr std::int64_t kAccelerationWindowMs = 400;
  static constexpr std::int64_t kAccelerationMinimumSpanMs = 200;
  static constexpr std::int64_t kMaximumGapMs = 1000;

  VehicleMotionEstimator() = default;

  // Heading in degrees, accelerometer X in m/s², gyro Z in °/s, speed in km/h.
  // Non-finite inputs count as absent.
  VehicleMotionAcceleration estimate(std::optional<double> headingDegrees,
                                     std::optional<double> accelerationXMetresPerSecondSquared,
                                     std::optional<double> rotationRateZDegreesPerSecond,
                                     std::optional<double> speedKph,
                                     std::int64_t timestampMs);

  // What has been learned so far about the mount.
  std::optional<double> stationaryOffset() const { return stationaryOffset_; }
  int yawSign() const { return yawSign_; }
  int axisSign() const { return axisSign_; }
  std::optional<double> leakCoefficient() const { return leakCoefficient_; }
  bool accelerometerDistrusted() const { return distrusted_; }
  // The GPS heading rate of the latest sample, °/s; none until 200 ms of headings.
  std::optional<double> headingRate() const { return headingRate_; }

  // Into (−180, 180].
  static double wrapDegrees(double degrees);
  // The accelerometer value after the leak and axis corrections; exposed so the
  // correction can be checked on its own.
  static std::optional<double> correctedLongitudinal(std::optional<double> lateral, std::optional<double> longitudinal,
                                                     std::optional<double> leakCoefficient, int axisSign,
                                                     bool distrusted);

 private:
  struct Entry {
    std::int64_t timestampMs = 0;
    double value = 0;
  };
  using History = std::deque<Entry>;

  // Appends to a windowed history after the gap rule; the span it now covers.
  static std::int64_t push(History& history, std::int64_t timestampMs, double value, std::int64_t windowMs);
  std::optional<double> updateHeadingRate(std::optional<double> heading, std::int64_t timestampMs);
  std::optional<double> updateSpeedTrend(std::optional<double> speedKph, std::int64_t timestampMs);
  void updateYawSignCalibration(std::optional<double> headingRate, std::optional<double> gyroZ,
                                std::optional<double> speedKph);
  void accumulateCalibration(double reading);
  std::optional<double> lateralMetresPerSecondSquared(std::optional<double> headingRate, std::optional<double> gyroZ,
                                                      std::optional<double> speedKph) const;
  static std::optional<double> windowedMean(History& window, std::int64_t timestampMs, std::optional<double> value);
  void updateAxisLeakCalibration(std::optional<double> lateralMean, std::optional<double> speedTrend,
                                 std::optional<double> longitudinalMean);

  History headingHistory_;
  History speedHistory_;
  History longitudinalWindow_;
  History lateralWindow_;

  std::optional<double> stationaryOffset_;
  double stationaryRunSum_ = 0;
  int stationaryRunCount_ = 0;
  double yawSignSum_ = 0;
  int yawSignSamples_ = 0;
  int yawSign_ = 0;
  double axisSignProductSum_ = 0;
  double axisSignTrendSquareSum_ = 0;
  int axisSignSamples_ = 0;
  int axisSign_ = 0;
  double leakProductSum_ = 0;
  double leakLateralSquareSum_ = 0;
  int leakSamples_ = 0;
  std::optional<double> leakCoefficient_;
  bool distrusted_ = false;
  std::optional<double> headingRate_;
  std::optional<std::int64_t> lastTimestampMs_;
  std::optional<VehicleMotionAcceleration> lastResult_;
};

}  // namespace quorvane::gps
