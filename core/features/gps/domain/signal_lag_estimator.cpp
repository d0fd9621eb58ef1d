/*
 * Measures how late one sampled series follows another by comparing their changes, not their
 * levels. Both inputs are resampled onto one shared grid, flagged where the source has holes, and
 * band-passed, so that a grid index means the same instant in every array. Overlapping windows
 * then walk the grid; each clean, active window slides the signal against the reference and
 * refines the best shift to a fraction of a step. The median of the window lags is the result, and
 * at least two windows have to contribute before a lag is reported.
 */
#include "core/features/gps/domain/signal_lag_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvane::gps {
namespace {

constexpr double kGridStepMs = 20.0;
constexpr std::int64_t kMaxGridSamples = 1080000;  // 6 h
constexpr std::int64_t kMinOverlapSamples = 3000;  // 60 s
// A source interval of exactly 500 ms still counts as continuous; only a longer one is flagged.
constexpr double kSourceGapMs = 500.0;
// Matches the reach of the long smoothing: width 150 averages 75 samples to each side, and two
// passes reach 150. With a smaller guard, values interpolated across a gap would leak into samples
// that count as usable.
constexpr std::int64_t kGapGuardSamples = 150;
constexpr int kShortSmoothingWidth = 10;
constexpr int kLongSmoothingWidth = 150;
// Shifts are in grid steps, so −5 … 20 tries lags from −100 ms to 400 ms.
constexpr int kMinShift = -5;
constexpr int kMaxShift = 20;
constexpr std::int64_t kWindowLength = 3000;
constexpr std::int64_t kWindowHop = 1500;
constexpr double kMinActiveMean = 30.0;
constexpr double kMinActiveVariance = 64.0;
constexpr double kMinPeakCorrelation = 0.97;

// Parallel arrays with one entry per grid sample; a sample inside a long source interval keeps its
// interpolated value but has its gap flag set.
struct GridSeries {
  std::vector<std::uint8_t> gaps;
  std::vector<double> values;
};

// Needs at least two source points, which the caller checks. Grid times only grow, so the cursor
// moves forward through the source once instead of searching for each sample.
GridSeries resample(std::span<const double> times, std::span<const double> values,
                    std::int64_t count, double startMs) {
  GridSeries out;
  out.gaps.assign(static_cast<std::size_t>(count), 0);
  out.values.assign(static_cast<std::size_t>(count), 0.0);
  const std::size_t n = times.size();
  std::size_t cursor = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const double t = startMs + kGridStepMs * static_cast<double>(i);
    while (cursor + 2 < n && times[cursor + 1] < t) ++cursor;
    // The cursor stops at n − 2 at the latest, so the point after it exists even for the last grid
    // sample.
    const double t0 = times[cursor];
    const double t1 = times[cursor + 1];
    const double span = t1 - t0;
    if (span > kSourceGapMs) out.gaps[i] = 1;
    if (span > 0) {
      const double fraction = std::clamp((t - t0) / span, 0.0, 1.0);
      out.values[i] = values[cursor] + (values[cursor + 1] - values[cursor]) * fraction;
    } else {
      // Two source points with the same time leave no span to divide by, so the later value is
      // taken.
      out.values[i] = values[cursor + 1];
    }
  }
  return out;
}

// Unusable samples: flagged in either series, within the guard of a flagged one, or
// within the guard of either end of the grid. Returned as count + 1 running totals.
std::vector<std::int64_t> unusablePrefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                         std::int64_t guard, std::vector<std::uint8_t>& unusable) {
  const std::size_t n = a.size();
  std::vector<std::int64_t> forward(n);
  std::int64_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Counts the clear samples ending here, this one included; the backward pass below does the
    // same from the other side.
    run = (a[i] || b[i]) ? 0 : run + 1;
    forward[i] = run;
  }
  unusable.assign(n, 0);
  std::vector<std::int64_t> prefix(n + 1, 0);
  run = 0;
  for (std::size_t k = n; k-- > 0;) {
    run = (a[k] || b[k]) ? 0 : run + 1;
    // Because the run includes the sample itself, a usable one needs a run of 151: itself plus 150
    // clear neighbours on each side. The grid ends limit the runs too, so samples 0 … 149 are
    // unusable even without a gap.
    unusable[k] = std::min(forward[k], run) <= guard ? 1 : 0;
  }
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + unusable[i];
  return prefix;
}

// Mean of the inputs from max(0, i - h) up to but excluding min(n, i + h + 1), with
// h = max(width, 1) / 2, kept as a running sum over the sliding range.
void movingAverage(const std::vector<double>& values, int width, std::vector<double>& out) {
  // `out` has to be a different vector from `values`, since inputs leaving the range are
  // subtracted after their positions in `out` have been written. Halving makes the range
  // symmetric: width 10 gives h = 5 and averages 11 samples.
  const std::size_t n = values.size();
  const std::size_t h = static_cast<std::size_t>(std::max(width, 1) / 2);
  out.resize(n);
  double sum = 0;
  std::size_t to = std::min(n, h + 1);
  for (std::size_t k = 0; k < to; ++k) sum += values[k];
  std::size_t from = 0;
  std::size_t i = 0;
  // Where the range is clipped at either end its length varies; in between both
  // ends slide together.
  auto clipped = [&] {
    // The average is stored before the range moves on, so `sum` has to hold exactly the inputs
    // from `from` up to `to` on entry.
    out[i] = sum / static_cast<double>(to - from);
    if (to < n) sum += values[to++];
    if (i >= h) sum -= values[from++];
    ++i;
  };
  while (i < n && (i < h || to >= n)) clipped();
  // Reached with i = h, from = 0 and to = 2h + 1, so the range has its full length until `to`
  // meets the end.
  const double full = static_cast<double>(2 * h + 1);
  while (i < n && to < n) {
    out[i] = sum / full;
    sum += values[to++];
    sum -= values[from++];
    ++i;
  }
  while (i < n) clipped();
}

// Two passes of the moving average; `scratch` holds the first.
void smoothTwice(const std::vector<double>& values, int width, std::vector<double>& scratch,
                 std::vector<double>& out) {
  movingAverage(values, width, scratch);
  movingAverage(scratch, width, out);
}

// The short smoothing minus the long one, sample by sample. The two work buffers
// are reused between series, as grids can hold a million samples.
std::vector<double> bandPass(const std::vector<double>& values, std::vector<double>& scratch,
                             std::vector<double>& slow) {
  // Subtracting the slow curve removes the level and gradual drift, while the short smoothing
  // damps jitter. Both averages are centred, so neither moves a change in time, which would
  // distort the lag.
  std::vector<double> out;
  smoothTwice(values, kShortSmoothingWidth, scratch, out);
  smoothTwice(values, kLongSmoothingWidth, scratch, slow);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] -= slow[i];
  return out;
}

// Pearson correlation of x (already centred, with its sum of squares) against y.
double correlationExact(const double* xCentred, double sxx, const double* y, std::int64_t n) {
  double sum = 0;
  for (std::int64_t k = 0; k < n; ++k) sum += y[k];
  const double mean = sum / static_cast<double>(n);
  double sxy = 0;
  double syy = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const double d = y[k] - mean;
    sxy += xCentred[k] * d;
    syy += d * d;
  }
  // A constant series has no correlation; −1 keeps it from ever passing the peak threshold.
  if (sxx <= 0 || syy <= 0) return -1.0;
  return sxy / std::sqrt(sxx * syy);
}

// The same from running sums of y and y squared, so each shift costs one pass of
// products. When y is nearly constant the sums lose their precision, and the exact
// form decides.
struct RunningSums {
  // Entry i totals the first i values, so any range is the difference of two entries.
  std::vector<double> sum;
  std::vector<double> squares;

  explicit RunningSums(const std::vector<double>& y) : sum(y.size() + 1, 0.0), squares(y.size() + 1, 0.0) {
    for (std::size_t i = 0; i < y.size(); ++i) {
      sum[i + 1] = sum[i] + y[i];
      squares[i + 1] = squares[i] + y[i] * y[i];
    }
  }
};

double correlation(const double* xCentred, double sxx, const std::vector<double>& y, const RunningSums& sums,
                   std::int64_t from, std::int64_t n) {
  const double total = sums.sum[from + n] - sums.sum[from];
  const double totalSquares = sums.squares[from + n] - sums.squares[from];
  // Sum of squared deviations as Σy² − (Σy)² / n, a small difference of large numbers when y
  // barely varies.
  const double syy = totalSquares - total * total / static_cast<double>(n);
  // The limit scales with the size of the squares, and the added 1 keeps it above zero for a y of
  // all zeros. Written as a negation, the test also sends NaN to the exact form.
  if (!(syy > 1e-9 * (totalSquares + 1.0))) return correlationExact(xCentred, sxx, y.data() + from, n);
  // x is centred, so the products with y need no mean of y. Four partial sums
  // keep the multiply-adds independent.
  double partial[4] = {0, 0, 0, 0};
  const double* yy = y.data() + from;
  const std::int64_t blocked = n - n % 4;
  std::int64_t k = 0;
  for (; k < blocked; k += 4) {
    partial[0] += xCentred[k] * yy[k];
    partial[1] += xCentred[k + 1] * yy[k + 1];
    partial[2] += xCentred[k + 2] * yy[k + 2];
    partial[3] += xCentred[k + 3] * yy[k + 3];
  }
  for (; k < n; ++k) partial[0] += xCentred[k] * yy[k];
  const double sxy = (partial[0] + partial[1]) + (partial[2] + partial[3]);
  if (sxx <= 0) return -1.0;
  return sxy / std::sqrt(sxx * syy);
}

}  // namespace

const char* signalLagStatusName(SignalLagStatus status) {
  switch (status) {
    case SignalLagStatus::measured: return "measured";
    case SignalLagStatus::tooLittleOverlap: return "tooLittleOverlap";
    case SignalLagStatus::tooFewActiveWindows: return "tooFewActiveWindows";
  }
  return "";
}

// The default-constructed estimate already carries this status and no lag, so one shared instance
// serves each call.
const SignalLagEstimate& SignalLagEstimate::tooLittleOverlap() {
  static const SignalLagEstimate value{};
  return value;
}

SignalLagEstimate estimateSignalLag(std::span<const double> referenceTimesMs,
                                    std::span<const double> referenceValues,
                                    std::span<const double> signalTimesMs,
                                    std::span<const double> signalValues) {
  if (referenceTimesMs.size() <= 1 || signalTimesMs.size() <= 1) {
    return SignalLagEstimate::tooLittleOverlap();
  }
  // Only the time span covered by both series is put on the grid, so neither is extrapolated.
  const double start = std::max(referenceTimesMs.front(), signalTimesMs.front());
  const double end = std::min(referenceTimesMs.back(), signalTimesMs.back());
  std::int64_t count =
      start < end ? static_cast<std::int64_t>(std::trunc((end - start) / kGridStepMs)) + 1 : 0;
  // An overlap beyond six hours is cut, and only its beginning is measured.
  count = std::min(count, kMaxGridSamples);
  if (count < kMinOverlapSamples) return SignalLagEstimate::tooLittleOverlap();

  GridSeries reference = resample(referenceTimesMs, referenceValues, count, start);
  GridSeries signal = resample(signalTimesMs, signalValues, count, start);
  std::vector<std::uint8_t> unusable;
  const std::vector<std::int64_t> unusableTotals =
      unusablePrefix(reference.gaps, signal.gaps, kGapGuardSamples, unusable);
  std::vector<double> scratch;
  std::vector<double> slow;
  const std::vector<double> referenceBand = bandPass(reference.values, scratch, slow);
  const std::vector<double> signalBand = bandPass(signal.values, scratch, slow);
  scratch = {};
  slow = {};
  reference.values = {};
  const RunningSums signalSums(signalBand);

  std::vector<SignalLagWindow> found;
  std::vector<double> centred(static_cast<std::size_t>(kWindowLength));
  constexpr int kShiftCount = kMaxShift - kMinShift + 1;
  // The first start at which the lowest shift still reads index 0.
  std::int64_t i = -kMinShift;
  while (i + kMaxShift + kWindowLength <= count) {
    const std::int64_t from = i + kMinShift;
    const std::int64_t to = i + kWindowLength + kMaxShift;
    // The test spans the window at all shifts at once, so each shift is compared on the same
    // number of clean samples.
    if (unusableTotals[to] - unusableTotals[from] > 0) {
      std::int64_t last = to - 1;
      while (!unusable[last]) --last;
      // Restarts where the lowest shift reads just past the last unusable sample: with last = 149,
      // i becomes 155 and the range begins at 150. This moves i forward by at least one, so the
      // loop ends.
      i = last + 1 - kMinShift;
      continue;
    }

    double sum = 0;
    // Activity is judged on the resampled signal before band-passing, as that step removes the
    // mean tested here.
    for (std::int64_t k = i; k < i + kWindowLength; ++k) sum += signal.values[k];
    const double mean = sum / static_cast<double>(kWindowLength);
    double squares = 0;
    for (std::int64_t k = i; k < i + kWindowLength; ++k) {
      const double d = signal.values[k] - mean;
      squares += d * d;
    }
    const double variance = squares / static_cast<double>(kWindowLength);

    if (mean >= kMinActiveMean && variance >= kMinActiveVariance) {
      double referenceSum = 0;
      for (std::int64_t k = 0; k < kWindowLength; ++k) referenceSum += referenceBand[i + k];
      const double referenceMean = referenceSum / static_cast<double>(kWindowLength);
      double sxx = 0;
      for (std::int64_t k = 0; k < kWindowLength; ++k) {
        // Centring is done per window because correlation() leaves out the mean of y and is only
        // right when x sums to zero.
        centred[k] = referenceBand[i + k] - referenceMean;
        sxx += centred[k] * centred[k];
      }
      double r[kShiftCount];
      int peak = 0;
      for (int s = 0; s < kShiftCount; ++s) {
        // Shifting the signal forward while the reference stays put makes a positive shift mean a
        // later signal.
        r[s] = correlation(centred.data(), sxx, signalBand, signalSums, i + s + kMinShift, kWindowLength);
        if (r[s] > r[peak]) peak = s;
      }
      // A peak at the first or last shift lacks a neighbour for the interpolation below, and the
      // true maximum may lie outside the range tried.
      if (peak != 0 && peak != kShiftCount - 1 && r[peak] >= kMinPeakCorrelation) {
        const double rm = r[peak - 1];
        const double r0 = r[peak];
        const double rp = r[peak + 1];
        // Vertex of the parabola through the peak and its neighbours. For 0.97, 0.99 and 0.98 the
        // denominator is −0.03 and the offset about 0.17 steps; at shift 3 that gives a lag of
        // about 63 ms.
        const double denominator = rm - 2 * r0 + rp;
        const double offset = denominator == 0 ? 0.0 : (rm - rp) * 0.5 / denominator;
        found.push_back({static_cast<double>(i + kWindowLength / 2) * kGridStepMs + start,
                         (peak + kMinShift + offset) * kGridStepMs});
      }
    }
    // Half a window, so neighbouring windows share 30 s of data.
    i += kWindowHop;
  }

  SignalLagEstimate estimate;
  estimate.windows = static_cast<int>(found.size());
  // The count is kept but the lag stays empty. As the guard also trims both ends, two windows need
  // at least 4825 grid samples, about 96 s, even without gaps.
  if (found.size() < 2) {
    estimate.status = SignalLagStatus::tooFewActiveWindows;
    return estimate;
  }
  // Sorted as a copy so that `found` stays in time order for the result.
  std::vector<double> lags;
  lags.reserve(found.size());
  for (const auto& w : found) lags.push_back(w.lagMs);
  std::sort(lags.begin(), lags.end());
  const std::size_t m = lags.size();
  estimate.status = SignalLagStatus::measured;
  // The median resists a stray window: lags of 60, 62, 66 and 300 ms give 64, where the mean would
  // be 122.
  estimate.lagMs = m % 2 == 1 ? lags[m / 2] : (lags[m / 2 - 1] + lags[m / 2]) / 2;
  estimate.windowMinMs = lags.front();
  estimate.windowMaxMs = lags.back();
  double mean = 0;
  for (double v : lags) mean += v;
  mean /= static_cast<double>(m);
  double squares = 0;
  for (double v : lags) squares += (v - mean) * (v - mean);
  // Population standard deviation, dividing by m and not m − 1.
  estimate.windowSpreadMs = std::sqrt(squares / static_cast<double>(m));
  estimate.lagWindows = std::move(found);
  return estimate;
}

}  // namespace quorvane::gps
