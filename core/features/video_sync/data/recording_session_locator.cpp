/*
 * Finds where a session lies inside a long recording by sliding its activity curve along the
 * loudness curve and correlating the two at each lag. A first scan on a 2 s grid yields a few well
 * separated peaks, and each is then scored again near its lag on a 500 ms grid with slow trends
 * removed. Both curves are brought to the same bin width before they are compared, and bins
 * without activity stay NaN so that they drop out of the sums. The final ranking uses the refined
 * score alone.
 */
#include "core/features/video_sync/data/recording_session_locator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/features/video_sync/data/auto_sync_workers.h"

namespace quorvane::video_sync {

namespace {

constexpr std::int64_t kLocatorCoarseBinMs = 2'000;
constexpr std::int64_t kLocatorFineBinMs = 500;
constexpr int kLocatorMinPairs = 10;
// Counted in coarse bins, so accepted lags lie more than 44 s apart.
constexpr int kLocatorSeparationBins = 22;
// Counted in fine bins: the search reaches 4 s to either side of a coarse peak, so two accepted
// peaks cannot refine to the same lag.
constexpr int kLocatorFineReach = 8;
constexpr int kLocatorDetrendBins = 60;
const double kLocatorNaN = std::numeric_limits<double>::quiet_NaN();

// Averages power rather than decibels: bins of -10 and -30 dB give (0.1 + 0.001) / 2, about -13
// dB, not -20. From 100 ms to 2 s, k is 20; a tail shorter than k bins is dropped. The 1e-10 test
// keeps log10 away from zero and agrees with the -100 floor.
std::vector<double> locatorResampleLevels(const std::vector<float>& levels, std::int64_t binMs, std::int64_t outMs) {
  const std::size_t k = static_cast<std::size_t>(std::max<std::int64_t>(1, binMs > 0 ? outMs / binMs : 1));
  std::vector<double> out(levels.size() / k);
  for (std::size_t i = 0; i < out.size(); ++i) {
    double mean = 0;
    for (std::size_t j = 0; j < k; ++j) mean += std::pow(10.0, levels[i * k + j] / 10.0);
    mean /= static_cast<double>(k);
    out[i] = mean > 1e-10 ? 10.0 * std::log10(mean) : -100.0;
  }
  return out;
}

// An empty bin repeats the last mean for at most four bins, 8 s on the coarse grid but 2 s on the
// fine one. Later bins, and those before the first value, stay NaN.
std::vector<double> locatorResampleActivity(const RecordingLocatorRequest& r, std::int64_t outMs) {
  const auto bins = static_cast<std::size_t>((r.sessionDurationMs + outMs - 1) / outMs);
  std::vector<double> sum(bins, 0), out(bins, kLocatorNaN);
  std::vector<int> count(bins, 0);
  const std::size_t n = std::min(r.activityMs.size(), r.activityValues.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t bin = r.activityMs[i] / outMs;
    if (bin < 0 || bin >= static_cast<std::int64_t>(bins) || !std::isfinite(r.activityValues[i])) continue;
    sum[bin] += r.activityValues[i];
    ++count[bin];
  }
  std::optional<double> last;
  int sinceLast = 0;
  for (std::size_t i = 0; i < bins; ++i) {
    if (count[i] > 0) {
      out[i] = sum[i] / count[i];
      last = out[i];
      sinceLast = 0;
    } else if (last && ++sinceLast <= 4) {
      out[i] = *last;
    }
  }
  return out;
}

// Subtracts a centred moving mean, taken from prefix sums so that the cost does not grow with the
// window. The window shrinks at both ends and leaves NaN values out; its count is at least 1
// because values[i] itself is finite and inside it.
std::vector<double> locatorDetrended(const std::vector<double>& values, int window) {
  const std::ptrdiff_t half = std::max(1, window / 2);
  const auto n = static_cast<std::ptrdiff_t>(values.size());
  std::vector<double> prefix(values.size() + 1, 0);
  std::vector<int> counts(values.size() + 1, 0);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const bool finite = std::isfinite(values[i]);
    prefix[i + 1] = prefix[i] + (finite ? values[i] : 0);
    counts[i + 1] = counts[i] + (finite ? 1 : 0);
  }
  std::vector<double> out(values.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) {
      out[i] = values[i];
      continue;
    }
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - half), to = std::min(n, i + half + 1);
    out[i] = values[i] - (prefix[to] - prefix[from]) / (counts[to] - counts[from]);
  }
  return out;
}

// Pairs x[i] with y[i + lag], so a negative lag skips the first -lag entries of x. NaN is looked
// for in x only, since gaps occur in the activity. The result is NaN for too few pairs or a flat
// curve, and callers must test for that.
double locatorPearson(const std::vector<double>& x, const std::vector<double>& y, std::ptrdiff_t lag, std::ptrdiff_t minPairs) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  std::ptrdiff_t n = 0;
  const auto nx = static_cast<std::ptrdiff_t>(x.size()), ny = static_cast<std::ptrdiff_t>(y.size());
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, -lag); i < nx && i + lag < ny; ++i) {
    const double a = x[i];
    if (std::isnan(a)) continue;
    const double b = y[i + lag];
    sx += a;
    sy += b;
    sxx += a * a;
    syy += b * b;
    sxy += a * b;
    ++n;
  }
  if (n < minPairs) return kLocatorNaN;
  const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
  if (vx <= 1e-9 || vy <= 1e-9) return kLocatorNaN;
  return (sxy - sx * sy / n) / std::sqrt(vx * vy);
}

RecordingLocatorCandidate locatorRefine(const std::vector<double>& activity, const std::vector<double>& levels,
                                 std::int64_t offsetMs, double coarse) {
  const auto minPairs = std::max<std::ptrdiff_t>(kLocatorMinPairs, static_cast<std::ptrdiff_t>(std::ceil(activity.size() * 0.6)));
  // The division is exact because coarse offsets are multiples of 2,000 ms, negative ones
  // included.
  const std::int64_t centre = offsetMs / kLocatorFineBinMs;
  std::optional<std::int64_t> bestLag;
  double best = kLocatorNaN;
  for (std::int64_t lag = centre - kLocatorFineReach; lag <= centre + kLocatorFineReach; ++lag) {
    const double r = locatorPearson(activity, levels, lag, minPairs);
    if (std::isnan(r)) continue;
    if (!bestLag || r > best) {
      bestLag = lag;
      best = r;
    }
  }
  if (!bestLag) return {offsetMs, coarse, -1};
  return {*bestLag * kLocatorFineBinMs, coarse, best};
}

}  // namespace

// With a single candidate the margin equals its refined score, so the 0.25 limit decides. An
// uncomputable refinement of -1 fails here.
bool RecordingLocatorResult::confident() const {
  return !candidates.empty() && candidates[0].coarse >= 0.3 && candidates[0].refined >= 0.25 && margin >= 0.1;
}

// A session of 5,000 ms has three buckets, the last one partial; times 100, 1,900 and 4,500 mark
// two of them and give 2/3.
double activityCoverage(const std::vector<std::int32_t>& activityMs, std::int64_t sessionDurationMs) {
  if (sessionDurationMs < 1) return 0;
  const std::int64_t buckets = (sessionDurationMs + kLocatorCoarseBinMs - 1) / kLocatorCoarseBinMs;
  std::vector<bool> marked(static_cast<std::size_t>(buckets), false);
  for (const auto t : activityMs) {
    const std::int64_t bucket = t / kLocatorCoarseBinMs;
    if (bucket >= 0 && bucket < buckets) marked[bucket] = true;
  }
  return static_cast<double>(std::count(marked.begin(), marked.end(), true)) / static_cast<double>(buckets);
}

RecordingLocatorResult locateSessionInRecording(const RecordingLocatorRequest& request) {
  if (request.levels.empty() || request.activityMs.size() < kLocatorMinPairs || request.sessionDurationMs <= 0 ||
      request.sessionDurationMs > kMaxSizedDurationMs) {
    return {};
  }
  const auto levels = locatorResampleLevels(request.levels, request.binMs, kLocatorCoarseBinMs);
  const auto activity = locatorResampleActivity(request, kLocatorCoarseBinMs);
  const auto L = static_cast<std::ptrdiff_t>(levels.size()), A = static_cast<std::ptrdiff_t>(activity.size());
  // The least number of overlapping bins also sets the lag range. With L = 100, A = 50 and an
  // overlap of 0.6, m is 30 and lags run from -20 to 70; a negative lag means the session began
  // before the recording.
  const std::ptrdiff_t m = std::max<std::ptrdiff_t>(kLocatorMinPairs, static_cast<std::ptrdiff_t>(std::ceil(A * request.minOverlap)));
  const std::ptrdiff_t firstLag = m - A, lastLag = L - m;
  if (lastLag < firstLag) return {};
  std::vector<float> correlations(static_cast<std::size_t>(lastLag - firstLag + 1));
  for (std::ptrdiff_t lag = firstLag; lag <= lastLag; ++lag) {
    correlations[lag - firstLag] = static_cast<float>(locatorPearson(activity, levels, lag, m));
  }
  std::vector<std::size_t> order;
  // NaN has to go before sorting, as it would break the ordering the comparison must provide.
  for (std::size_t i = 0; i < correlations.size(); ++i) {
    if (!std::isnan(correlations[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return correlations[a] > correlations[b]; });
  std::vector<std::size_t> accepted;
  // Takes peaks from the strongest down and skips lags close to one already taken, otherwise the
  // neighbours of a single peak would fill the list.
  for (const auto index : order) {
    const bool apart = std::all_of(accepted.begin(), accepted.end(), [&](auto other) {
      return std::llabs(static_cast<long long>(index) - static_cast<long long>(other)) > kLocatorSeparationBins;
    });
    if (!apart) continue;
    accepted.push_back(index);
    if (static_cast<int>(accepted.size()) >= request.maxCandidates) break;
  }
  if (accepted.empty()) return {};
  const auto fineLevels = locatorDetrended(locatorResampleLevels(request.levels, request.binMs, kLocatorFineBinMs), kLocatorDetrendBins);
  const auto fineActivity = locatorDetrended(locatorResampleActivity(request, kLocatorFineBinMs), kLocatorDetrendBins);
  RecordingLocatorResult result;
  for (const auto index : accepted) {
    const std::int64_t offsetMs = (firstLag + static_cast<std::ptrdiff_t>(index)) * kLocatorCoarseBinMs;
    result.candidates.push_back(locatorRefine(fineActivity, fineLevels, offsetMs, correlations[index]));
  }
  // Refinement can change the coarse order, so the margin may be taken only after this sort.
  std::stable_sort(result.candidates.begin(), result.candidates.end(),
                   [](const auto& a, const auto& b) { return a.refined > b.refined; });
  result.margin = result.candidates.size() >= 2 ? result.candidates[0].refined - result.candidates[1].refined
                                                : result.candidates[0].refined;
  return result;
}

}  // namespace quorvane::video_sync
