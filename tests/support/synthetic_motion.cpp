/*
 * Turns a generated circuit session into the readings of a device mounted askew in the car,
 * together with the truth behind them. A first pass over the session's rows collects speed, course
 * and longitudinal acceleration; a second derives course rate and lateral acceleration from
 * neighbouring rows; a third smooths the slip. The last pass mixes these into accelerometer and
 * gyro values, so it needs all three before it.
 */
#include "tests/support/synthetic_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::testing {
namespace synthetic_motion {

// Brings an angle into −180 up to but not including 180, so a course change across north stays
// small: from 355° to 5° is −350, which gives fmod(190, 360) − 180 = 10. The added turn covers
// inputs below −540, where fmod is negative.
double wrapTurn(double degrees) {
  double wrapped = std::fmod(degrees + 540.0, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  return wrapped - 180.0;
}

}  // namespace synthetic_motion

SyntheticMotion generateSyntheticMotion(const SyntheticMotionOptions& options) {
  using synthetic_motion::wrapTurn;
  const SyntheticTrack track = SyntheticTrack::circuit();
  const SyntheticSession session = generateSyntheticSession(track, options.session);
  const samples::GpsSampleTable& base = *session.table;
  const std::size_t n = base.rowCount();
  constexpr double kRad = std::numbers::pi / 180.0;

  SyntheticMotion out;
  std::vector<double> course(n), courseRate(n), target(n), speed(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto t = static_cast<double>(base.elapsedMsAt(i));
    const double v = session.speedAtMs(t);
    const double d = session.sessionDistanceAtMs(t);
    out.elapsedMs.push_back(base.elapsedMsAt(i));
    out.speedKph.push_back(base.speedKphAt(i).value_or(0.0));
    // The speeds 10 ms either side are 0.02 s apart, hence the divisor.
    out.longitudinal.push_back((session.speedAtMs(t + 10) - session.speedAtMs(t - 10)) / 0.02);
    course[i] = track.pointAt(d).headingDegrees;
    speed[i] = v;
  }
  // Rates as central differences over the rows: integrated by the trapezoid rule they
  // give back the course change exactly, also across the corners' sudden curvature.
  for (std::size_t i = 0; i < n; ++i) {
    // The first and last row have one neighbour only and use a one-sided difference; a single row
    // has no span and gets rate 0.
    const std::size_t a = i == 0 ? 0 : i - 1;
    const std::size_t b = i + 1 < n ? i + 1 : i;
    const double span = static_cast<double>(out.elapsedMs[b] - out.elapsedMs[a]) / 1000.0;
    courseRate[i] = span > 0 ? wrapTurn(course[b] - course[a]) / span : 0.0;
    // Speed times turn rate in radians: 20 m/s at 30°/s gives about 10.5 m/s².
    out.lateral.push_back(speed[i] * courseRate[i] * kRad);
    target[i] = options.slipDegreesPerLateral * out.lateral.back();
  }
  // The slip follows the lateral load averaged over five rows, so it never jumps
  // and is back at zero two rows after a corner ends.
  out.slipDegrees.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // At the ends the window shrinks and the divisor with it: row 0 averages rows 0 to 2.
    const std::size_t a = i < 2 ? 0 : i - 2;
    const std::size_t b = std::min(n - 1, i + 2);
    double sum = 0;
    for (std::size_t j = a; j <= b; ++j) sum += target[j];
    out.slipDegrees[i] = sum / static_cast<double>(b - a + 1);
  }

  const auto& m = options.mountVertical;
  const double norm = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  const double leak = options.accelerometerLeak;
  samples::GpsSampleTableBuilder builder;
  for (std::size_t i = 0; i < n; ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = out.elapsedMs[i];
    row.timestamp = base.rows()->operator[](i).timestamp();
    row.latitude = base.latitudeAt(i);
    row.longitude = base.longitudeAt(i);
    row.speedKph = out.speedKph[i];
    row.headingDegrees = course[i];
    if (options.withAccelerometer) {
      // With the defaults, 2 m/s² of pure longitudinal acceleration reads −0.954 × 2 + 0.4, about
      // −1.51. The leak has to stay within −1 to 1 for the root to exist.
      row.accelerationXMetresPerSecondSquared = options.accelerometerAxisSign * std::sqrt(1 - leak * leak) *
                                                    out.longitudinal[i] +
                                                leak * out.lateral[i] + options.accelerometerOffset;
    }
    if (options.withGyro) {
      const std::size_t a = i == 0 ? 0 : i - 1;
      const std::size_t b = i + 1 < n ? i + 1 : i;
      const double span = static_cast<double>(out.elapsedMs[b] - out.elapsedMs[a]) / 1000.0;
      // Uses the same neighbours as the course rate, so the yaw rate belongs to course plus slip
      // at the same rows.
      const double slipRate = span > 0 ? (out.slipDegrees[b] - out.slipDegrees[a]) / span : 0.0;
      const double yaw = courseRate[i] + slipRate;
      row.rotationRateXDegreesPerSecond = yaw * m[0] / norm;
      row.rotationRateYDegreesPerSecond = yaw * m[1] / norm;
      row.rotationRateZDegreesPerSecond = yaw * m[2] / norm;
    }
    builder.add(row);
  }
  out.table = builder.build();
  return out;
}

}  // namespace quorvane::testing
