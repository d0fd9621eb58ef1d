#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorvane::session {

// A forward-moving position in a sorted time array. Queries in rising order cost amortised constant time;
// a query below the previous one finds its place again by bisection.
class TimeCursor {
 public:
  explicit TimeCursor(std::span<const int64_t> times) : times_(times) {}

  // How many times are at or before t.
  size_t countAtOrBefore(int64_t t) {
    if (t < lastQuery_) {
      position_ = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), t) - times_.begin());
    }
    while (position_ < times_.size() && times_[position_] <= t) ++position_;
    lastQuery_ = t;
    return position_;
  }

 private:
  std::span<const int64_t> times_;
  size_t position_ = 0;
  int64_t lastQuery_ = std::numeric_limits<int64_t>::min();
};

// One channel's readings sorted by time, read at arbitrary times: interpolated between neighbouring
// readings (or stepped, for gear), held for a second past the last reading before a gap, none before the
// first reading.
class ObdRawChannelTimeline {
 public:
  static constexpr int64_t kHoldMs = 1000;
  static constexpr int64_t kMinGapLimitMs = 1000;
  static constexpr int64_t kMaxGapLimitMs = 60000;

  ObdRawChannelTimeline() = default;
  // The cursor points into the readings, so a timeline is moved, never copied.
  ObdRawChannelTimeline(const ObdRawChannelTimeline&) = delete;
  ObdRawChannelTimeline& operator=(const ObdRawChannelTimeline&) = delete;
  ObdRawChannelTimeline(ObdRawChannelTimeline&&) = default;
  ObdRawChannelTimeline& operator=(ObdRawChannelTimeline&&) = default;

  // Appends a reading; one at the same time as the previous replaces it, so for equal times the later wins.
  void append(int64_t timeMs, double value) {
    if (!times_.empty() && times_.back() == timeMs) {
      values_.back() = value;
      return;
    }
    times_.push_back(timeMs);
    values_.push_back(value);
  }

  // Fixes the readings: trims storage and works out the gap limit (three median intervals, clamped to
  // 1 … 60 s; 1 s when fewer than five positive intervals exist).
  void finish(bool step) {
    times_.shrink_to_fit();
    values_.shrink_to_fit();
    step_ = step;
    gapLimitMs_ = gapLimitFor(times_);
    cursor_ = TimeCursor(times_);
  }

  int64_t gapLimitMs() const { return gapLimitMs_; }
  size_t readingCount() const { return times_.size(); }

  std::optional<double> valueAt(int64_t t) {
    const size_t n = cursor_.countAtOrBefore(t);
    if (n == 0) return std::nullopt;
    const int64_t t0 = times_[n - 1];
    const double p0 = values_[n - 1];
    if (t == t0) return p0;
    if (n == times_.size() || times_[n] - t0 > gapLimitMs_) {
      if (t - t0 <= kHoldMs) return p0;
      return std::nullopt;
    }
    if (step_) return p0;
    const int64_t t1 = times_[n];
    const double p1 = values_[n];
    return p0 + (p1 - p0) * static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
  }

  static int64_t gapLimitFor(std::span<const int64_t> times) {
    std::vector<int64_t> intervals;
    for (size_t i = 1; i < times.size(); ++i) {
      if (times[i] > times[i - 1]) intervals.push_back(times[i] - times[i - 1]);
    }
    if (intervals.size() < 5) return kMinGapLimitMs;
    const size_t middle = intervals.size() / 2;
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(middle), intervals.end());
    return std::clamp<int64_t>(3 * intervals[middle], kMinGapLimitMs, kMaxGapLimitMs);
  }

 private:
  std::vector<int64_t> times_;
  std::vector<double> values_;
  TimeCursor cursor_{std::span<const int64_t>()};
  bool step_ = false;
  int64_t gapLimitMs_ = kMinGapLimitMs;
};

}  // namespace quorvane::session
