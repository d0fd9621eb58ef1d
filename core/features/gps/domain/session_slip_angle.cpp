/*
 * Derives a slip angle per GPS row by comparing a heading integrated from the gyro with the course
 * over ground. The steps build on one another: the course is unwrapped, its rate is taken, the
 * gyro axes are fitted to that rate, the fit is refined between straights, and the drift of the
 * integrated heading is measured against straights. They pass arrays aligned by row in which NaN
 * marks a missing value, so each array must keep the row count. The finished object answers
 * queries by playback time and can be cut to a row range.
 */
#include "core/features/gps/domain/session_slip_angle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/vehicle_motion_estimator.h"
#include "core/features/samples/domain/sample_double_column_builder.h"

namespace quorvane::gps {
namespace session_slip_angle {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Slower rows get no course, which also interrupts the gyro integration there.
constexpr double kCourseMinimumKph = 15;
constexpr std::int64_t kCourseRateMaximumSpanMs = 1000;
constexpr double kFitMaximumRate = 120;
constexpr double kFitMinimumKph = 40;
constexpr double kMinimumCorrelation = 0.95;
constexpr double kStraightMinimumKph = 60;
constexpr double kStraightMaximumRate = 1.0;
constexpr std::int64_t kPairMinimumSpanMs = 2000;
constexpr std::int64_t kIntegrationMaximumStepMs = 500;
constexpr int kMinimumPairs = 8;
// Summed over the absolute turns of all pairs, so left and right turns do not cancel.
constexpr double kMinimumPairTurn = 360;

bool isNumber(double value) { return std::isfinite(value); }

std::optional<double> present(double value) {
  if (isNumber(value)) return value;
  return std::nullopt;
}

std::vector<double> flat(const std::vector<std::optional<double>>& values) {
  std::vector<double> out(values.size(), kNaN);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] && std::isfinite(*values[i])) out[i] = *values[i];
  }
  return out;
}

// An absent speed counts as standing still.
bool isStraight(double course, double speedKph, double rate) {
  // The slip step passes drift in place of the course; that argument is only tested for being a
  // number, so its size does not matter.
  return isNumber(course) && (isNumber(speedKph) ? speedKph : 0.0) >= kStraightMinimumKph && isNumber(rate) &&
         std::abs(rate) <= kStraightMaximumRate;
}

}  // namespace session_slip_angle

namespace slip_steps = session_slip_angle;

std::optional<double> GyroYawCalibration::yawRate(std::optional<double> x, std::optional<double> y,
                                                  std::optional<double> z) const {
  // Z is required, while an absent X or Y counts as zero and just drops its term.
  if (!z || !std::isfinite(*z)) return std::nullopt;
  const double xv = x && std::isfinite(*x) ? *x : 0.0;
  const double yv = y && std::isfinite(*y) ? *y : 0.0;
  return cx * xv + cy * yv + cz * *z + offset;
}

namespace slip_angle {

std::optional<double> GyroRates::yawRateAt(const GyroYawCalibration& calibration, std::size_t row) const {
  return calibration.yawRate(slip_steps::present(x[row]), slip_steps::present(y[row]), slip_steps::present(z[row]));
}

// Adds each wrapped heading change to the course so far, so a turn through north continues instead
// of jumping: headings 350 and 10 become 350 and 370. Full laps therefore add up, which the later
// integration needs.
std::vector<double> unwrappedCourse(const std::vector<double>& headingDegrees, const std::vector<double>& speedKph) {
  std::vector<double> course(headingDegrees.size(), slip_steps::kNaN);
  std::optional<std::size_t> previous;
  for (std::size_t i = 0; i < headingDegrees.size(); ++i) {
    if (!slip_steps::isNumber(headingDegrees[i]) || !slip_steps::isNumber(speedKph[i]) ||
        speedKph[i] < slip_steps::kCourseMinimumKph) {
      continue;
    }
    // The change is taken from the last usable row, not the last row, so the course carries on
    // across slow or missing stretches.
    course[i] = previous ? course[*previous] +
                               VehicleMotionEstimator::wrapDegrees(headingDegrees[i] - headingDegrees[*previous])
                         : headingDegrees[i];
    previous = i;
  }
  return course;
}

// Takes the slope from two rows before to two rows after: a course going from 10 to 14 over 400 ms
// gives 10 degrees per second. The first two and last two rows stay NaN.
std::vector<double> courseRate(const std::vector<double>& course, const std::vector<std::int64_t>& playbackMs) {
  const std::size_t n = course.size();
  std::vector<double> rate(n, slip_steps::kNaN);
  // Written as i + 2 < n because n - 2 would wrap for fewer than two rows.
  for (std::size_t i = 2; i + 2 < n; ++i) {
    if (!slip_steps::isNumber(course[i - 2]) || !slip_steps::isNumber(course[i + 2])) continue;
    const std::int64_t dt = playbackMs[i + 2] - playbackMs[i - 2];
    if (dt <= 0 || dt > slip_steps::kCourseRateMaximumSpanMs) continue;
    rate[i] = (course[i + 2] - course[i - 2]) / (static_cast<double>(dt) / 1000.0);
  }
  return rate;
}

// Gauss-Jordan elimination on the 4 × 4 system with the right-hand side as a fifth column.
std::optional<std::array<double, 4>> solve(std::array<std::array<double, 4>, 4> normal, std::array<double, 4> rhs) {
  std::array<std::array<double, 5>, 4> m{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) m[r][c] = normal[r][c];
    m[r][4] = rhs[r];
  }
  for (std::size_t i = 0; i < 4; ++i) {
    // Swapping in the largest remaining entry of the column limits rounding error and avoids
    // dividing by a zero on the diagonal.
    std::size_t pivot = i;
    for (std::size_t j = i + 1; j < 4; ++j) {
      if (std::abs(m[j][i]) > std::abs(m[pivot][i])) pivot = j;
    }
    // The negated comparison also rejects a NaN pivot, which a plain less-than would let through.
    if (!(std::abs(m[pivot][i]) >= 1e-12)) return std::nullopt;
    std::swap(m[i], m[pivot]);
    for (std::size_t j = 0; j < 4; ++j) {
      // Rows above the pivot are cleared as well as those below, so each unknown can be read off
      // at the end without back substitution.
      if (j == i) continue;
      const double factor = m[j][i] / m[i][i];
      for (std::size_t c = i; c < 5; ++c) m[j][c] -= factor * m[i][c];
    }
  }
  std::array<double, 4> solution{};
  for (std::size_t j = 0; j < 4; ++j) solution[j] = m[j][4] / m[j][j];
  return solution;
}

// Refines the calibration over long stretches. From one straight to the next the vehicle should
// turn as much as its course does, so the integrated yaw is fitted to the course change d as scale
// · integral + shift · t. Without a result the caller keeps its first fit.
std::optional<std::pair<double, double>> straightToStraightScale(const GyroRates& rates,
                                                                 const std::vector<double>& speedKph,
                                                                 const std::vector<std::int64_t>& playbackMs,
                                                                 const std::vector<double>& course,
                                                                 const std::vector<double>& rate,
                                                                 const GyroYawCalibration& calibration) {
  const std::size_t n = course.size();
  std::optional<std::size_t> anchor;
  int pairs = 0;
  double sumAbsD = 0, sumGG = 0, sumGT = 0, sumTT = 0, sumGD = 0, sumTD = 0;
  for (std::size_t e = 0; e < n; ++e) {
    if (!slip_steps::isStraight(course[e], speedKph[e], rate[e])) continue;
    if (!anchor) {
      anchor = e;
      continue;
    }
    // Too soon after the anchor: the anchor stays, so a later straight row can still pair with it.
    if (playbackMs[e] - playbackMs[*anchor] < slip_steps::kPairMinimumSpanMs) continue;
    double integral = 0;
    bool ok = true;
    std::optional<double> previousYaw = rates.yawRateAt(calibration, *anchor);
    if (!previousYaw) ok = false;
    for (std::size_t j = *anchor + 1; ok && j <= e; ++j) {
      const std::optional<double> yaw = rates.yawRateAt(calibration, j);
      const std::int64_t step = playbackMs[j] - playbackMs[j - 1];
      // One missing value, backward step or long gap spoils the whole integral, so the pair is
      // dropped and not bridged.
      if (!yaw || !slip_steps::isNumber(course[j]) || step < 0 || step > slip_steps::kIntegrationMaximumStepMs) {
        ok = false;
        break;
      }
      // Trapezoid rule: rates of 10 and 20 degrees per second over 100 ms add 1.5 degrees.
      integral += (*previousYaw + *yaw) / 2.0 * static_cast<double>(step) / 1000.0;
      previousYaw = yaw;
    }
    if (ok) {
      const double d = course[e] - course[*anchor];
      const double t = static_cast<double>(playbackMs[e] - playbackMs[*anchor]) / 1000.0;
      ++pairs;
      sumAbsD += std::abs(d);
      sumGG += integral * integral;
      sumGT += integral * t;
      sumTT += t * t;
      sumGD += integral * d;
      sumTD += t * d;
    }
    // Moves on even when the pair failed, so a gap costs only the pair that spans it and
    // successive pairs do not overlap.
    anchor = e;
  }
  if (pairs < slip_steps::kMinimumPairs || sumAbsD < slip_steps::kMinimumPairTurn) return std::nullopt;
  const double det = sumGG * sumTT - sumGT * sumGT;
  // A determinant near zero means that turn and time rise in proportion over all pairs, so scale
  // and shift cannot be told apart.
  if (!(std::abs(det) >= 1e-9)) return std::nullopt;
  const double scale = (sumTT * sumGD - sumGT * sumTD) / det;
  const double shift = (sumGG * sumTD - sumGT * sumGD) / det;
  // A correction beyond this range is discarded, not clamped.
  if (!std::isfinite(scale) || !std::isfinite(shift) || scale < 0.8 || scale > 1.25) return std::nullopt;
  return std::pair{scale, shift};
}

// Fits the course rate as a weighted sum of the gyro axes plus an offset by least squares, accepts
// the fit only if it correlates well, then lets straightToStraightScale correct it.
std::optional<GyroYawCalibration> calibrate(const GyroAxisCounts& counts, const GyroRates& rates,
                                            const std::vector<double>& speedKph,
                                            const std::vector<std::int64_t>& playbackMs,
                                            const std::vector<double>& course, const std::vector<double>& rate) {
  // An axis joins the fit when it has at least nine tenths as many values as Z: 900 against 1000
  // is enough, 899 is not. Integer products avoid rounding at the limit.
  const bool useX = counts.x * 10 >= counts.z * 9;
  const bool useY = counts.y * 10 >= counts.z * 9;
  const std::size_t n = course.size();
  std::array<std::array<double, 4>, 4> normal{};
  std::array<double, 4> rhs{};
  std::vector<double> features;  // four per fitting row
  std::vector<double> targets;
  for (std::size_t i = 0; i < n; ++i) {
    if (!slip_steps::isNumber(rate[i]) || std::abs(rate[i]) > slip_steps::kFitMaximumRate) continue;
    if (!slip_steps::isNumber(speedKph[i]) || speedKph[i] < slip_steps::kFitMinimumKph ||
        !slip_steps::isNumber(rates.z[i])) {
      continue;
    }
    // Only the axes in use must be present, so an unused axis does not cost any rows.
    if ((useX && !slip_steps::isNumber(rates.x[i])) || (useY && !slip_steps::isNumber(rates.y[i]))) continue;
    const std::array<double, 4> f{useX ? rates.x[i] : 0.0, useY ? rates.y[i] : 0.0, rates.z[i], 1.0};
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t c = 0; c < 4; ++c) normal[r][c] += f[r] * f[c];
      rhs[r] += f[r] * rate[i];
    }
    // Kept for the second pass, which needs the solved coefficients before it can compare
    // predictions with targets.
    features.insert(features.end(), f.begin(), f.end());
    targets.push_back(rate[i]);
  }
  const std::size_t fitted = targets.size();
  if (fitted < SessionSlipAngle::kMinimumRows) return std::nullopt;
  // Pins an unused axis to a coefficient of zero: its own equation becomes 1 · c = 0 and it drops
  // out of the others.
  for (std::size_t k = 0; k < 2; ++k) {
    if ((k == 0 && useX) || (k == 1 && useY)) continue;
    for (std::size_t j = 0; j < 4; ++j) normal[k][j] = normal[j][k] = 0;
    normal[k][k] = 1;
    rhs[k] = 0;
  }
  // A tiny ridge scaled to the size of the data keeps the system solvable when axes nearly repeat
  // each other. The offset, at index 3, is left out of it.
  const double lambda = std::clamp((normal[0][0] + normal[1][1] + normal[2][2]) / 3.0, 1e-9, 1e18);
  for (std::size_t k = 0; k < 3; ++k) normal[k][k] += lambda * 1e-6;
  const std::optional<std::array<double, 4>> c = solve(normal, rhs);
  if (!c) return std::nullopt;

  double sp = 0, sy = 0, spp = 0, syy = 0, spy = 0;
  for (std::size_t row = 0; row < fitted; ++row) {
    const double* f = &features[row * 4];
    const double p = f[0] * (*c)[0] + f[1] * (*c)[1] + f[2] * (*c)[2] + f[3] * (*c)[3];
    const double y = targets[row];
    sp += p;
    sy += y;
    spp += p * p;
    syy += y * y;
    spy += p * y;
  }
  const double count = static_cast<double>(fitted);
  const double varianceP = spp - sp * sp / count;
  const double varianceY = syy - sy * sy / count;
  // A constant prediction or target has no correlation and would cause a division by zero below.
  if (!(varianceP > 0) || !(varianceY > 0)) return std::nullopt;
  const double correlation = (spy - sp * sy / count) / std::sqrt(varianceP * varianceY);
  // The sign counts: a strong negative correlation is refused too.
  if (!std::isfinite(correlation) || correlation < slip_steps::kMinimumCorrelation) return std::nullopt;

  GyroYawCalibration calibration{(*c)[0], (*c)[1], (*c)[2], (*c)[3], correlation, static_cast<int>(fitted)};
  const auto scaled = straightToStraightScale(rates, speedKph, playbackMs, course, rate, calibration);
  if (!scaled) return calibration;
  const auto [scale, shift] = *scaled;
  // The corrected rate is scale · rate + shift, so the old offset is scaled before the shift is
  // added: an offset of 0.5 with scale 1.1 and shift 0.2 becomes 0.75.
  return GyroYawCalibration{calibration.cx * scale, calibration.cy * scale,       calibration.cz * scale,
                            calibration.offset * scale + shift, correlation, static_cast<int>(fitted)};
}

// Works in two passes. The first integrates yaw into a heading, segment by segment, and stores its
// drift from the course; the second subtracts the drift expected from the straights, leaving the
// slip. Gyro bias and the arbitrary starting heading go out with that baseline.
SlipTrace slip(const GyroRates& rates, const std::vector<double>& speedKph,
               const std::vector<std::int64_t>& playbackMs, const std::vector<double>& course,
               const std::vector<double>& rate, const GyroYawCalibration& calibration) {
  const std::size_t n = course.size();
  // A segment of -1 marks a row outside any segment; its slip stays NaN.
  SlipTrace trace{std::vector<double>(n, slip_steps::kNaN), std::vector<std::int32_t>(n, -1)};
  std::vector<double> drift(n, slip_steps::kNaN);
  std::vector<double> yaw(n, slip_steps::kNaN);
  std::optional<std::size_t> last;
  std::int32_t segment = -1;
  double heading = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<double> yawRate = rates.yawRateAt(calibration, i);
    if (!slip_steps::isNumber(course[i]) || !yawRate) {
      // Forgetting the last row forces a new segment at the next usable one, so nothing is
      // integrated across a hole.
      last.reset();
      continue;
    }
    yaw[i] = *yawRate;
    // The -1 is only a filler for a missing predecessor; the test below checks last before using
    // it.
    const std::int64_t dt = last ? playbackMs[i] - playbackMs[*last] : -1;
    if (last && dt >= 0 && dt <= slip_steps::kIntegrationMaximumStepMs) {
      heading += (yaw[*last] + yaw[i]) / 2.0 * static_cast<double>(dt) / 1000.0;
    } else {
      ++segment;
      // Each segment starts from the course, so its first drift is zero. Drifts of different
      // segments therefore have no common reference and must not be mixed.
      heading = course[i];
    }
    drift[i] = heading - course[i];
    trace.segment[i] = segment;
    last = i;
  }

  std::vector<std::size_t> anchors;
  // The header has no step: each pass moves start on by itself, past one empty row or past a whole
  // segment.
  for (std::size_t start = 0; start < n;) {
    if (trace.segment[start] < 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < n && trace.segment[end] == trace.segment[start]) ++end;
    anchors.clear();
    for (std::size_t j = start; j < end; ++j) {
      // Drift on straights serves as the zero-slip reference.
      if (slip_steps::isStraight(drift[j], speedKph[j], rate[j])) anchors.push_back(j);
    }
    // A segment without a straight has no reference, so its slip stays NaN.
    if (!anchors.empty()) {
      std::size_t next = 0;  // first anchor at or after j
      for (std::size_t j = start; j < end; ++j) {
        while (next < anchors.size() && anchors[next] < j) ++next;
        double baseline;
        // Up to the first straight, and after the last one, the nearest straight's drift is held
        // instead of extrapolated.
        if (next == 0) {
          baseline = drift[anchors.front()];
        } else if (next == anchors.size()) {
          baseline = drift[anchors.back()];
        } else {
          const std::size_t before = anchors[next - 1];
          const std::size_t after = anchors[next];
          const auto span = static_cast<double>(playbackMs[after] - playbackMs[before]);
          const double fraction = span == 0 ? 0.0 : static_cast<double>(playbackMs[j] - playbackMs[before]) / span;
          // With straights at 0 and 2000 ms drifting by 1 and 3 degrees, the baseline at 500 ms is
          // 1.5, so a drift of 4 there means a slip of 2.5.
          baseline = drift[before] + (drift[after] - drift[before]) * fraction;
        }
        trace.slip[j] = drift[j] - baseline;
      }
    }
    start = end;
  }
  return trace;
}

}  // namespace slip_angle

SessionSlipAngle::SessionSlipAngle(GyroYawCalibration calibration, samples::SampleDoubleColumn::Ptr slipColumn,
                                   std::size_t rowCount, std::vector<std::int64_t> playbackMs)
    : calibration_(calibration),
      slipColumn_(std::move(slipColumn)),
      rowCount_(rowCount),
      playbackMs_(std::make_shared<const std::vector<std::int64_t>>(std::move(playbackMs))) {}

// Returns nothing as soon as a precondition fails: too few rows, no Z rotation, too few Z values
// or no acceptable calibration. The cheap checks come before the timeline and the fit.
std::optional<SessionSlipAngle> SessionSlipAngle::resolve(const samples::GpsSampleListPtr& rows) {
  if (!rows || rows->size() < kMinimumRows) return std::nullopt;
  const std::size_t n = rows->size();
  const GpsRowColumns columns(*rows);
  if (columns.table() && !columns.table()->hasRotationRateZ()) return std::nullopt;
  using samples::GpsDoubleChannel;
  const auto rawX = columns.doubles(GpsDoubleChannel::rotationRateXDegreesPerSecond);
  const auto rawY = columns.doubles(GpsDoubleChannel::rotationRateYDegreesPerSecond);
  const auto rawZ = columns.doubles(GpsDoubleChannel::rotationRateZDegreesPerSecond);
  // A present but non-finite rate still counts for its axis; only the fit skips it.
  const auto presentCount = [](const std::vector<std::optional<double>>& values) {
    return static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }));
  };
  const slip_angle::GyroAxisCounts counts{presentCount(rawX), presentCount(rawY), presentCount(rawZ)};
  if (counts.z < kMinimumRows) return std::nullopt;
  const slip_angle::GyroRates rates{slip_steps::flat(rawX), slip_steps::flat(rawY), slip_steps::flat(rawZ)};

  const GpsFixPlaybackTimeline::Ptr timeline = gpsFixPlaybackTimeline(rows);
  std::vector<std::int64_t> playbackMs(n);
  for (std::size_t i = 0; i < n; ++i) playbackMs[i] = timeline->playbackMsForRow(*rows, i);
  const std::vector<double> speed = slip_steps::flat(columns.doubles(samples::GpsDoubleChannel::speedKph));
  const std::vector<double> heading = slip_steps::flat(columns.doubles(samples::GpsDoubleChannel::headingDegrees));
  const std::vector<double> course = slip_angle::unwrappedCourse(heading, speed);
  const std::vector<double> rate = slip_angle::courseRate(course, playbackMs);
  const std::optional<GyroYawCalibration> calibration =
      slip_angle::calibrate(counts, rates, speed, playbackMs, course, rate);
  if (!calibration) return std::nullopt;
  const slip_angle::SlipTrace trace = slip_angle::slip(rates, speed, playbackMs, course, rate, *calibration);
  samples::SampleDoubleColumnBuilder builder(std::max<std::size_t>(n, 16));
  for (const double value : trace.slip) builder.add(slip_steps::present(value));
  // The playback times are given away only here, after the course rate, calibration and slip steps
  // have read them.
  return SessionSlipAngle(*calibration, builder.build(), n, std::move(playbackMs));
}

// Finds the two rows around the time by bisection and interpolates between them. Playback times
// must be ascending; a time outside the first and last row gives nothing.
std::optional<double> SessionSlipAngle::at(std::chrono::microseconds time) const {
  const std::vector<std::int64_t>& ms = *playbackMs_;
  if (ms.empty()) return std::nullopt;
  // Microseconds are cut to whole milliseconds, so 1999 µs is looked up as 1 ms.
  const std::int64_t t = time.count() / 1000;
  if (t < ms.front() || t > ms.back()) return std::nullopt;
  std::size_t lo = 0;
  std::size_t hi = ms.size() - 1;
  // Keeps ms[lo] <= t <= ms[hi] while closing in on neighbouring rows.
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (t < ms[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const std::optional<double> a = slipColumn_ ? (*slipColumn_)[lo] : std::nullopt;
  const std::optional<double> b = slipColumn_ ? (*slipColumn_)[hi] : std::nullopt;
  // With one neighbour missing the other is used alone; if both are missing the result is empty.
  if (!a) return b;
  if (!b) return a;
  // Covers a single row, where lo equals hi, and rows sharing one time; both would divide by zero
  // below.
  if (ms[hi] - ms[lo] < 1) return a;
  return *a + (*b - *a) * static_cast<double>(t - ms[lo]) / static_cast<double>(ms[hi] - ms[lo]);
}

// Takes rows start to end - 1. The calibration of the whole session is carried over and not fitted
// again, so a slice may be shorter than resolve would accept. An empty range is allowed, and at
// then finds nothing.
SessionSlipAngle SessionSlipAngle::slice(std::size_t start, std::size_t end) const {
  if (start > end || end > rowCount_) {
    throw std::out_of_range("The rows " + std::to_string(start) + " … " + std::to_string(end) +
                            " lie outside a slip angle of " + std::to_string(rowCount_) + " rows.");
  }
  const std::vector<std::int64_t>& ms = *playbackMs_;
  return SessionSlipAngle(calibration_, slipColumn_ ? slipColumn_->slice(start, end) : nullptr, end - start,
                          std::vector<std::int64_t>(ms.begin() + static_cast<std::ptrdiff_t>(start),
                                                    ms.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace quorvane::gps
