#pragma once

#include <cstdint>
#include <string>

namespace quorvane::exportkit {

// A time of the export's media layer as a rational number of seconds (value / timescale). A timescale of 0
// is an invalid time; `indefinite` marks a time that has no numeric value (an open end).
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
  bool indefinite = false;

  static MediaTime milliseconds(std::int64_t ms) { return {ms, 1000}; }
  static MediaTime microseconds(std::int64_t us) { return {us, 1'000'000}; }
  static MediaTime zero() { return {0, 1}; }
  static MediaTime invalid() { return {}; }
  static MediaTime indefiniteTime() { return {0, 1, true}; }

  bool isNumeric() const { return timescale > 0 && !indefinite; }
  // NaN when the time is not numeric.
  double seconds() const;
  // The time in another timescale, rounded to the nearest unit (halves away from zero).
  MediaTime converted(std::int32_t newTimescale) const;
  // Whole milliseconds and microseconds, rounded to the nearest (halves away from zero); 0 when not numeric.
  std::int64_t roundedMs() const;
  std::int64_t roundedUs() const;
  // Whole milliseconds truncated toward zero; 0 when not numeric.
  std::int64_t truncatedMs() const;

  // Exact on a common timescale (the least common multiple when it fits, else microseconds). A sum with a
  // time that is not numeric is invalid.
  friend MediaTime operator+(MediaTime a, MediaTime b);
  friend MediaTime operator-(MediaTime a, MediaTime b);
  // Only numeric times are ordered among themselves; a time that is not numeric compares after all.
  friend bool operator<(const MediaTime& a, const MediaTime& b);
  friend bool operator==(const MediaTime& a, const MediaTime& b);
  friend bool operator<=(const MediaTime& a, const MediaTime& b) { return !(b < a); }
  friend bool operator>(const MediaTime& a, const MediaTime& b) { return b < a; }
  friend bool operator>=(const MediaTime& a, const MediaTime& b) { return !(a < b); }
};

MediaTime minTime(MediaTime a, MediaTime b);
MediaTime maxTime(MediaTime a, MediaTime b);

// A span of media time: its start and duration; the end is excluded.
struct MediaTimeRange {
  MediaTime start = MediaTime::zero();
  MediaTime duration = MediaTime::zero();

  MediaTime end() const { return start + duration; }
  bool containsTime(MediaTime time) const { return start <= time && time < end(); }
  bool isNumeric() const { return start.isNumeric() && duration.isNumeric(); }
  static MediaTimeRange fromMilliseconds(std::int64_t startMs, std::int64_t endMs) {
    return {MediaTime::milliseconds(startMs), MediaTime::milliseconds(endMs - startMs)};
  }
};

// "%.3f" of the time in milliseconds, or "?" when it is not numeric.
std::string millisecondsText(MediaTime time);

}  // namespace quorvane::exportkit

namespace quorvane::exportkit {

// How many frames of `frameDuration` cover `duration`: rounded up, at least 1; 1 when the duration is not
// finite or the frame duration not a positive finite number.
std::int64_t estimatedFrameCount(MediaTime duration, MediaTime frameDuration);

// One frame at a nominal rate: 1000 / (rate × 1000, rounded) s; 1/30 s when the rate is not a positive
// finite number.
MediaTime videoFrameDuration(float nominalFrameRate);

}  // namespace quorvane::exportkit
