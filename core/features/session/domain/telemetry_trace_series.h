#pragma once

// The series lap-analysis charts draw: time-ordered points of one quantity on the session's
// playback axis (ms). Series are immutable and shared freely; every operation returns a new one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class TelemetryTraceKind { speed, throttle, brake, rpm, heartRate, delta, custom };

// "speed", "throttle", …: the kind's name, also a series' default id.
std::string_view nameOf(TelemetryTraceKind kind);

// How a chart thins a window of points: keep each bucket's extremes, or replace buckets by means.
enum class TraceDownsampleStrategy { preserveExtrema, average };

struct TelemetryTracePoint {
  std::int64_t elapsedMs = 0;
  double value = 0;

  bool operator==(const TelemetryTracePoint&) const = default;
};

// Points packed as two parallel arrays (16 bytes a point, no object per point). Read-only: points
// are read by value, and there is nothing to change them with. A window of a series shares the
// arrays; a shifted series gets a new time array and shares the values.
class TracePoints {
 public:
  TracePoints() = default;
  TracePoints(std::vector<std::int64_t> times, std::vector<double> values);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  TelemetryTracePoint operator[](std::size_t index) const { return {timeAt(index), valueAt(index)}; }
  std::int64_t timeAt(std::size_t index) const { return (*times_)[timeOffset_ + index]; }
  double valueAt(std::size_t index) const { return (*values_)[valueOffset_ + index]; }
  // The packed arrays, size() entries from here; for loops over many points.
  const std::int64_t* timeData() const { return times_ ? times_->data() + timeOffset_ : nullptr; }
  const double* valueData() const { return values_ ? values_->data() + valueOffset_ : nullptr; }
  TelemetryTracePoint front() const { return (*this)[0]; }
  TelemetryTracePoint back() const { return (*this)[count_ - 1]; }

  // The first index whose time is at least `ms`; the size when there is none.
  std::size_t lowerBound(std::int64_t ms) const;
  // Points start … end − 1, sharing the arrays.
  TracePoints range(std::size_t start, std::size_t end) const;
  // Every time moved by `deltaMs`; the values are shared.
  TracePoints shifted(std::int64_t deltaMs) const;

  std::vector<TelemetryTracePoint> toVector() const;
  bool operator==(const TracePoints& other) const;

 private:
  TracePoints(std::shared_ptr<const std::vector<std::int64_t>> times, std::size_t timeOffset,
              std::shared_ptr<const std::vector<double>> values, std::size_t valueOffset, std::size_t count)
      : times_(std::move(times)),
        values_(std::move(values)),
        timeOffset_(timeOffset),
        valueOffset_(valueOffset),
        count_(count) {}

  std::shared_ptr<const std::vector<std::int64_t>> times_;
  std::shared_ptr<const std::vector<double>> values_;
  std::size_t timeOffset_ = 0;
  std::size_t valueOffset_ = 0;
  std::size_t count_ = 0;
};

// Collects points in time order. Grows by half its size and 16 more, so that a session's hundreds
// of thousands of rows cost a handful of copies.
class TracePointsBuilder {
 public:
  explicit TracePointsBuilder(std::size_t capacityHint = 0);

  void add(std::int64_t elapsedMs, double value);
  std::size_t size() const { return count_; }
  // Exactly the points added; the builder is left empty.
  TracePoints build();

 private:
  std::vector<std::int64_t> times_;
  std::vector<double> values_;
  std::size_t count_ = 0;
};

struct TelemetryTraceSeriesOptions {
  std::optional<std::string> id{};           // the kind's name when absent
  std::optional<std::string> customLabel{};  // a custom series' display label (CAN: the channel name)
  std::optional<std::string> customUnit{};
  TraceDownsampleStrategy downsampleStrategy = TraceDownsampleStrategy::preserveExtrema;
  std::optional<std::chrono::milliseconds> holdWindow{};  // how long a value stays valid after its point
  bool stepped = false;
  std::optional<double> minValue{};  // the points' smallest value when absent
  std::optional<double> maxValue{};  // the points' largest value when absent
};

class TelemetryTraceSeries {
 public:
  // The range defaults to the smallest and largest value, NaN ignored; a minimum that comes out
  // infinite (no points, only NaN, or an infinite value) is 0, such a maximum 1.
  TelemetryTraceSeries(bool estimated, TelemetryTraceKind kind, TracePoints points,
                       TelemetryTraceSeriesOptions options = {});

  TelemetryTraceKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  const std::optional<std::string>& customLabel() const { return customLabel_; }
  const std::optional<std::string>& customUnit() const { return customUnit_; }
  TraceDownsampleStrategy downsampleStrategy() const { return downsampleStrategy_; }
  std::optional<std::chrono::milliseconds> holdWindow() const { return holdWindow_; }
  bool stepped() const { return stepped_; }
  const TracePoints& points() const { return points_; }
  bool estimated() const { return estimated_; }
  double minValue() const { return minValue_; }
  double maxValue() const { return maxValue_; }

  // The value's place in the range, clamped to 0 … 1; 0.5 when the range is empty.
  double normalize(double value) const;
  // The last point at or before `ms`; none before the first point or without points.
  std::optional<TelemetryTracePoint> pointAt(std::int64_t ms) const;
  // Every point moved by `deltaMs`, everything else (the range too) unchanged.
  TelemetryTraceSeries shifted(std::int64_t deltaMs) const;
  // The points in [start, end); none when fewer than two. The range is kept, not recomputed.
  std::optional<TelemetryTraceSeries> windowed(std::int64_t startMs, std::int64_t endMs) const;
  // The points of the window with one neighbour on each side where there is one.
  TelemetryTraceSeries cutForWindow(std::int64_t startMs, std::int64_t endMs) const;

 private:
  TelemetryTraceSeries withPoints(TracePoints points) const;

  TelemetryTraceKind kind_;
  std::string id_;
  std::optional<std::string> customLabel_;
  std::optional<std::string> customUnit_;
  TraceDownsampleStrategy downsampleStrategy_;
  std::optional<std::chrono::milliseconds> holdWindow_;
  bool stepped_;
  TracePoints points_;
  bool estimated_;
  double minValue_;
  double maxValue_;
};

// The points of a chart window reduced to at most max(n, 2): the points in [start, end] with one
// neighbour on each side, returned whole when they are few enough, else thinned by the strategy.
// Empty without points, for start ≥ end, or for n < 1.
std::vector<TelemetryTracePoint> downsampleTracePoints(const TracePoints& points, std::int64_t startMs,
                                                       std::int64_t endMs, TraceDownsampleStrategy strategy,
                                                       int maxPoints);

}  // namespace quorvane
