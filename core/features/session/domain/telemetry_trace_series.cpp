/*
 * Holds time-ordered points in shared read-only arrays, wraps them as chart series with a fixed
 * value range, and thins a window of them for drawing. A builder collects the points and hands its
 * arrays to `TracePoints`, which a series then keeps. Windows are views made from offsets into
 * those arrays, so cutting costs no copying of points. The lookups and cuts rest on binary search,
 * so times must be added in ascending order; nothing here sorts or checks them.
 */
#include "core/features/session/domain/telemetry_trace_series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvane {

namespace telemetry_trace_series {

// round(sum / count), halves away from zero, without going through a double.
std::int64_t roundedMean(std::int64_t sum, std::int64_t count) {
  // Needs a positive count. Division truncates toward zero and the remainder takes the sum's sign,
  // so the correction moves away from zero: 7 / 2 gives 3 remainder 1, then 4; −7 / 2 gives −3
  // remainder −1, then −4.
  const std::int64_t quotient = sum / count;
  const std::int64_t remainder = sum % count;
  if (2 * (remainder < 0 ? -remainder : remainder) >= count) return quotient + (sum < 0 ? -1 : 1);
  return quotient;
}

// The range must hold at least one point, or the count would be a zero divisor. One NaN value
// makes the whole mean NaN.
TelemetryTracePoint meanOf(const TracePoints& points, std::size_t start, std::size_t end) {
  std::int64_t timeSum = 0;
  double valueSum = 0;
  for (std::size_t i = start; i < end; ++i) {
    timeSum += points.timeAt(i);
    valueSum += points.valueAt(i);
  }
  const auto count = static_cast<std::int64_t>(end - start);
  return {roundedMean(timeSum, count), valueSum / static_cast<double>(count)};
}

// Keeps the first and last points as they are and replaces the points between them by bucket
// means, so the line still spans the whole range. Only n = 1 gives up the ends, for a single mean.
// The caller passes more points than n.
void averaged(const TracePoints& points, std::size_t start, std::size_t end, std::size_t n,
              std::vector<TelemetryTracePoint>& out) {
  const std::size_t m = end - start;
  if (n == 1) {
    out.push_back(meanOf(points, start, end));
    return;
  }
  out.push_back(points[start]);
  if (n > 2) {
    const std::size_t inner = m - 2;
    // Having no more buckets than inner points keeps each bucket non-empty, as `meanOf` needs.
    // With 12 points and n = 5, the 10 inner points fall into 3 buckets of 3, 3 and 4.
    const std::size_t buckets = std::min(n - 2, inner);
    for (std::size_t i = 0; i < buckets; ++i) {
      out.push_back(meanOf(points, start + 1 + inner * i / buckets, start + 1 + inner * (i + 1) / buckets));
    }
  }
  out.push_back(points[end - 1]);
}

// Splits the time span, not the point count, into equal buckets and keeps the lowest and highest
// point of each, so short spikes survive thinning.
void extrema(const TracePoints& points, std::size_t start, std::size_t end, std::size_t n,
             std::vector<TelemetryTracePoint>& out) {
  const std::int64_t* times = points.timeData();
  const double* values = points.valueData();
  const auto firstMs = times[start];
  const double span = static_cast<double>(times[end - 1] - firstMs);
  // All points share one millisecond, so there is no span to divide; the first and last stand for
  // them.
  if (span < 1) {
    out.push_back(points[start]);
    out.push_back(points[end - 1]);
    return;
  }
  // Each bucket can yield two points, hence half of n. For n = 1 the minimum of one bucket still
  // applies, so two points may come out.
  const std::size_t buckets = std::max<std::size_t>(n / 2, 1);
  std::size_t next = start;
  for (std::size_t j = 0; j < buckets && next < end; ++j) {
    // Times are whole milliseconds, so "at most the bucket's end" is "at most its floor".
    const double bucketEnd = static_cast<double>(firstMs) + span * static_cast<double>(j + 1) / static_cast<double>(buckets);
    // The last bucket ends at the exact last time, so rounding in the division cannot leave the
    // final points out. For times 0 to 100 and two buckets, the first takes times up to 50 and the
    // second the rest.
    const auto lastMs = j + 1 == buckets ? times[end - 1] : static_cast<std::int64_t>(std::floor(bucketEnd));
    std::size_t minIndex = next;
    std::size_t maxIndex = next;
    double minValue = values[next];
    double maxValue = values[next];
    std::size_t i = next;
    for (; i < end && times[i] <= lastMs; ++i) {
      // A comparison with NaN is false either way, so a NaN never replaces a candidate.
      const double value = values[i];
      if (value < minValue) {
        minValue = value;
        minIndex = i;
      }
      if (value > maxValue) {
        maxValue = value;
        maxIndex = i;
      }
    }
    if (i == next) continue;  // an empty bucket
    next = i;
    // A lone point or a flat bucket gives one point, not the same one twice. Otherwise the earlier
    // of the two goes first, which keeps the output in time order.
    if (minIndex == maxIndex) {
      out.push_back(points[minIndex]);
    } else if (times[minIndex] <= times[maxIndex]) {
      out.push_back(points[minIndex]);
      out.push_back(points[maxIndex]);
    } else {
      out.push_back(points[maxIndex]);
      out.push_back(points[minIndex]);
    }
  }
}

}  // namespace telemetry_trace_series

std::string_view nameOf(TelemetryTraceKind kind) {
  switch (kind) {
    case TelemetryTraceKind::speed: return "speed";
    case TelemetryTraceKind::throttle: return "throttle";
    case TelemetryTraceKind::brake: return "brake";
    case TelemetryTraceKind::rpm: return "rpm";
    case TelemetryTraceKind::heartRate: return "heartRate";
    case TelemetryTraceKind::delta: return "delta";
    case TelemetryTraceKind::custom: return "custom";
  }
  // Reached only for a value outside the enumerators.
  return "custom";
}

// --- TracePoints ---

TracePoints::TracePoints(std::vector<std::int64_t> times, std::vector<double> values) {
  // The longer array is cut to the shorter, so each index below the count has both a time and a
  // value.
  count_ = std::min(times.size(), values.size());
  times.resize(count_);
  values.resize(count_);
  times_ = std::make_shared<const std::vector<std::int64_t>>(std::move(times));
  values_ = std::make_shared<const std::vector<double>>(std::move(values));
}

std::size_t TracePoints::lowerBound(std::int64_t ms) const {
  // A default-constructed object has no arrays, so this must come before `times_` is dereferenced.
  if (count_ == 0) return 0;
  const auto begin = times_->begin() + static_cast<std::ptrdiff_t>(timeOffset_);
  return static_cast<std::size_t>(std::lower_bound(begin, begin + static_cast<std::ptrdiff_t>(count_), ms) - begin);
}

TracePoints TracePoints::range(std::size_t start, std::size_t end) const {
  // The end is clamped first and the start against it, so a range that is reversed or past the end
  // comes out empty instead of underflowing. Offsets add up, so a range of a range still points
  // into the original arrays.
  end = std::min(end, count_);
  start = std::min(start, end);
  if (start == end) return {};
  return TracePoints(times_, timeOffset_ + start, values_, valueOffset_ + start, end - start);
}

TracePoints TracePoints::shifted(std::int64_t deltaMs) const {
  if (count_ == 0) return *this;
  std::vector<std::int64_t> times(count_);
  for (std::size_t i = 0; i < count_; ++i) times[i] = timeAt(i) + deltaMs;
  // The new time array starts at 0 while the values keep their old offset; this is why the two
  // offsets are stored separately.
  return TracePoints(std::make_shared<const std::vector<std::int64_t>>(std::move(times)), 0, values_, valueOffset_,
                     count_);
}

std::vector<TelemetryTracePoint> TracePoints::toVector() const {
  std::vector<TelemetryTracePoint> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) out.push_back((*this)[i]);
  return out;
}

// Compares contents, not shared arrays or offsets. Two NaN values at the same index count as equal
// here, unlike in `TelemetryTracePoint`'s own comparison.
bool TracePoints::operator==(const TracePoints& other) const {
  if (count_ != other.count_) return false;
  for (std::size_t i = 0; i < count_; ++i) {
    if (timeAt(i) != other.timeAt(i)) return false;
    const double a = valueAt(i);
    const double b = other.valueAt(i);
    if (!(a == b || (std::isnan(a) && std::isnan(b)))) return false;
  }
  return true;
}

// --- TracePointsBuilder ---

TracePointsBuilder::TracePointsBuilder(std::size_t capacityHint) {
  // The vectors are sized to the capacity and `count_` marks how much is filled, so their size is
  // not the number of points. Starting at 16, growth goes to 40, then 76.
  const auto capacity = std::max<std::size_t>(capacityHint, 16);
  times_.resize(capacity);
  values_.resize(capacity);
}

void TracePointsBuilder::add(std::int64_t elapsedMs, double value) {
  if (count_ == times_.size()) {
    const auto grown = count_ + count_ / 2 + 16;
    times_.resize(grown);
    values_.resize(grown);
  }
  times_[count_] = elapsedMs;
  values_[count_] = value;
  ++count_;
}

TracePoints TracePointsBuilder::build() {
  // Cuts off the unfilled tail, which would otherwise become points at time 0. Afterwards the
  // arrays are empty and the count is 0, so the next `add` grows them afresh.
  times_.resize(count_);
  values_.resize(count_);
  times_.shrink_to_fit();
  values_.shrink_to_fit();
  count_ = 0;
  return TracePoints(std::exchange(times_, {}), std::exchange(values_, {}));
}

// --- TelemetryTraceSeries ---

TelemetryTraceSeries::TelemetryTraceSeries(bool estimated, TelemetryTraceKind kind, TracePoints points,
                                           TelemetryTraceSeriesOptions options)
    : kind_(kind),
      id_(options.id ? std::move(*options.id) : std::string(nameOf(kind))),
      customLabel_(std::move(options.customLabel)),
      customUnit_(std::move(options.customUnit)),
      downsampleStrategy_(options.downsampleStrategy),
      holdWindow_(options.holdWindow),
      stepped_(options.stepped),
      points_(std::move(points)),
      estimated_(estimated) {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  // The scan is skipped when both bounds are given. It must read `points_`, since the parameter
  // has already been moved from.
  if (!options.minValue || !options.maxValue) {
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const double value = points_.valueAt(i);
      if (std::isnan(value)) continue;
      smallest = std::min(smallest, value);
      largest = std::max(largest, value);
    }
  }
  const double minimum = options.minValue.value_or(smallest);
  const double maximum = options.maxValue.value_or(largest);
  // The infinite starting values survive when no usable value was seen, which gives the range 0 to
  // 1.
  minValue_ = std::isfinite(minimum) ? minimum : 0;
  maxValue_ = std::isfinite(maximum) ? maximum : 1;
}

double TelemetryTraceSeries::normalize(double value) const {
  const double range = maxValue_ - minValue_;
  // Also catches a reversed range, such as a given minimum of 0 over values that are all negative.
  if (!(range > 0)) return 0.5;
  return std::clamp((value - minValue_) / range, 0.0, 1.0);
}

std::optional<TelemetryTracePoint> TelemetryTraceSeries::pointAt(std::int64_t ms) const {
  if (points_.empty() || ms < points_.timeAt(0)) return std::nullopt;
  std::size_t lo = 0;
  std::size_t hi = points_.size() - 1;
  while (lo < hi) {
    // Rounding up is what ends the loop: with lo = 3 and hi = 4, rounding down would pick 3 again
    // and `lo = mid` would make no progress. The point at `lo` is at or before `ms` throughout,
    // and among equal times the last one wins.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (ms < points_.timeAt(mid)) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  return points_[lo];
}

// Copies everything but the points, including the range, so cut and shifted series keep the scale
// of the series they came from.
TelemetryTraceSeries TelemetryTraceSeries::withPoints(TracePoints points) const {
  TelemetryTraceSeries copy = *this;
  copy.points_ = std::move(points);
  return copy;
}

TelemetryTraceSeries TelemetryTraceSeries::shifted(std::int64_t deltaMs) const {
  if (deltaMs == 0) return *this;
  return withPoints(points_.shifted(deltaMs));
}

std::optional<TelemetryTraceSeries> TelemetryTraceSeries::windowed(std::int64_t startMs, std::int64_t endMs) const {
  const std::size_t lo = points_.lowerBound(startMs);
  const std::size_t hi = startMs < endMs ? points_.lowerBound(endMs) : lo;
  // Written as a sum because `hi - lo - 2` would wrap around for unsigned values. A reversed or
  // empty window has hi = lo and ends here too.
  if (hi < lo + 2) return std::nullopt;
  return withPoints(points_.range(lo, hi));
}

TelemetryTraceSeries TelemetryTraceSeries::cutForWindow(std::int64_t startMs, std::int64_t endMs) const {
  const std::size_t start = points_.lowerBound(startMs);
  const std::size_t lo = start > 0 ? start - 1 : 0;
  // Adding 1 takes in the first point at or after the end. For times 0, 10, 20, 30, 40 and the
  // window 15 to 25, this gives 10, 20 and 30. The outer maximum keeps a reversed window from
  // ending before it starts.
  const std::size_t hi = std::max(lo, std::min(points_.lowerBound(endMs) + 1, points_.size()));
  return withPoints(points_.range(lo, hi));
}

std::vector<TelemetryTracePoint> downsampleTracePoints(const TracePoints& points, std::int64_t startMs,
                                                       std::int64_t endMs, TraceDownsampleStrategy strategy,
                                                       int maxPoints) {
  std::vector<TelemetryTracePoint> out;
  if (points.empty() || startMs >= endMs || maxPoints < 1) return out;
  const std::size_t lo = points.lowerBound(startMs);
  // Points at exactly the window's end belong to it.
  const std::size_t hi = endMs == std::numeric_limits<std::int64_t>::max() ? points.size() : points.lowerBound(endMs + 1);
  // The extra neighbours let a line run to the window's edges, even when the window falls in a gap
  // between two points.
  const std::size_t start = lo > 0 ? lo - 1 : 0;
  const std::size_t end = std::min(hi + 1, points.size());
  if (start >= end) return out;
  const auto n = static_cast<std::size_t>(maxPoints);
  if (end - start <= n) {
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) out.push_back(points[i]);
    return out;
  }
  // Two is the floor because `extrema` may return two points for n = 1.
  out.reserve(std::max<std::size_t>(n, 2));
  if (strategy == TraceDownsampleStrategy::average) {
    telemetry_trace_series::averaged(points, start, end, n, out);
  } else {
    telemetry_trace_series::extrema(points, start, end, n, out);
  }
  return out;
}

}  // namespace quorvane
