#include "core/features/session_import/domain/import_conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

namespace quorvane::session_import {

namespace {

// Further than this past both neighbours no logger's pause explains a sample's time.
constexpr std::int64_t kFarPastNeighboursMs = 86'400'000;

// Whether `time` lies more than `margin` past `neighbour`.
bool isPastBy(std::int64_t time, std::int64_t neighbour, std::int64_t margin) {
  // The difference of two 64-bit times always fits an unsigned 64-bit value once the later is known.
  return time > neighbour &&
         static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(neighbour) > static_cast<std::uint64_t>(margin);
}

bool isFarPast(std::int64_t time, std::int64_t neighbour) { return isPastBy(time, neighbour, kFarPastNeighboursMs); }

// Rows a logger writes a little out of order (a late fix, two streams interleaved) lie within this of the
// latest time before them. A clock further back than that was reset, or the file joins two recordings.
constexpr std::int64_t kOutOfOrderSlackMs = 5'000;
// A step this long between two samples is no pause in a drive: the clock was set or jumped.
constexpr std::int64_t kClockJumpMs = 3'600'000;

// A run of at most this many rows stamped off the clock, after which the clock goes on from before them, is a
// damaged stamp rather than the clock being set.
constexpr std::size_t kGlitchRunRows = 50;

// The difference `later` − `earlier` of two times, `later` ≥ `earlier`, exactly (it may not fit 64 bits signed).
std::uint64_t distance(std::int64_t later, std::int64_t earlier) {
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

// The file's row interval: the median of the steps forward between neighbouring rows (a pause or a jump is
// one step among many); 1 ms when there is none.
std::int64_t rowIntervalMs(std::span<const std::int64_t> times) {
  std::vector<std::int64_t> steps;
  steps.reserve(times.size());
  for (std::size_t i = 1; i < times.size(); ++i) {
    // Steps of more than a day are damaged stamps or clocks set, whose size may not fit the difference.
    if (times[i] > times[i - 1] && !isFarPast(times[i], times[i - 1])) steps.push_back(times[i] - times[i - 1]);
  }
  if (steps.empty()) return 1;
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return std::max<std::int64_t>(*middle, 1);
}

// Whether the rows on both sides of row `at` (a step back) follow one another at the file's interval, so the
// row after the step can be timed one interval after the row before it: up to two steps each side, at least
// one.
bool steadyAround(std::span<const std::int64_t> times, std::size_t at, std::int64_t interval) {
  const std::int64_t tolerance = std::max<std::int64_t>(2, interval / 5);
  const auto steady = [&](std::size_t i) {  // the step from row i − 1 to row i
    return times[i] > times[i - 1] && times[i] - times[i - 1] >= interval - tolerance &&
           distance(times[i], times[i - 1]) <= static_cast<std::uint64_t>(interval + tolerance);
  };
  if (at < 2 || at + 1 >= times.size()) return false;
  if (!steady(at - 1) || (at >= 3 && !steady(at - 2))) return false;
  return steady(at + 1) && (at + 2 >= times.size() || steady(at + 2));
}

// The clock of rows as recorded, walked in file order (see finalizeSampleColumns): the time each row keeps or
// is given, or kImportRowLeftOut, and what was done.
struct ClockWalk {
  std::vector<std::int64_t> times;
  std::int64_t negative = 0;
  std::int64_t glitches = 0;
  std::int64_t behind = 0;
  std::int64_t stepsBack = 0;
  std::vector<std::int64_t> untimedStepsMs;
  std::int64_t startShiftMs = 0;
  // Each step of the clock set ahead for good whose gap is under kClockJumpMs (a longer one is clockJumpedAhead's):
  // its size, the step's time less the time its travel took.
  std::vector<std::int64_t> stepsAheadMs;
};

ClockWalk walkTheClock(std::span<const std::int64_t> raw) {
  const std::size_t count = raw.size();
  ClockWalk walk;
  walk.times.assign(count, kImportRowLeftOut);
  std::optional<std::int64_t> interval;  // worked out at the first row off the clock
  __int128 shift = 0;                     // added to every row from the latest step back on
  std::optional<std::int64_t> latest;     // the latest time kept
  const auto shifted = [&](std::size_t i) -> std::optional<std::int64_t> {
    const __int128 time = raw[i] + shift;
    if (time <= std::numeric_limits<std::int64_t>::min() || time > std::numeric_limits<std::int64_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(time);
  };
  std::size_t i = 0;
  while (i < count) {
    const std::optional<std::int64_t> time = shifted(i);
    if (!time) {
      ++walk.glitches;  // re-timed past the end of the clock: nothing to place it by
      ++i;
      continue;
    }
    if (!latest) {
      if (*time < 0) {
        ++walk.negative;
      } else {
        walk.times[i] = *time;
        latest = time;
      }
      ++i;
      continue;
    }
    if (isPastBy(*time, *latest, kOutOfOrderSlackMs)) {
      // Ahead of the clock: a short run after which the rows are back on the clock as it was before the run (a
      // few seconds behind the run, within the rows' own time of the latest time) is a damaged stamp; a
      // pause or a clock set ahead runs on from the run.
      if (!interval) interval = rowIntervalMs(raw);
      std::size_t end = i + 1;
      std::optional<std::int64_t> backOn;
      for (; end < count && end - i <= kGlitchRunRows; ++end) {
        const auto next = shifted(end);
        if (next && isPastBy(*time, *next, kOutOfOrderSlackMs)) {
          backOn = next;
          break;
        }
      }
      const __int128 clockAfterRun =
          static_cast<__int128>(*latest) + kOutOfOrderSlackMs + static_cast<__int128>(end - i + 1) * *interval;
      const bool glitch = backOn && *backOn <= clockAfterRun;
      if (glitch || (i + 1 == count && isFarPast(*time, *latest))) {
        walk.glitches += static_cast<std::int64_t>(glitch ? end - i : 1);
        i = glitch ? end : count;
        continue;
      }
    }
    if (*time >= *latest) {
      walk.times[i] = *time;
      latest = time;
      ++i;
      continue;
    }
    // Behind the clock. A row late by up to one interval is sorted in. A clock set back runs on from the earlier
    // time at the row rate and passes the latest time a row interval after it; rows stamped back for a moment
    // end in a jump up to the clock as it was.
    if (!interval) interval = rowIntervalMs(raw);
    if (distance(*latest, *time) <= static_cast<std::uint64_t>(*interval)) {
      if (*time >= 0) {
        walk.times[i] = *time;
      } else {
        ++walk.negative;
      }
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    std::optional<std::int64_t> before = time;  // the row before `end`
    std::optional<std::int64_t> resumedAt;
    for (; end < count && end - i <= kGlitchRunRows; ++end) {
      const auto next = shifted(end);
      if (next && *next > *latest) {
        resumedAt = next;
        break;
      }
      if (next) before = next;
    }
    const bool jumpedUp =
        resumedAt && distance(*resumedAt, *before) > static_cast<std::uint64_t>(*interval + *interval / 2);
    if (jumpedUp) {
      for (std::size_t k = i; k < end; ++k) {
        const auto late = shifted(k);
        if (late && *late >= 0 && !isPastBy(*latest, *late, kOutOfOrderSlackMs)) {
          walk.times[k] = *late;
        } else {
          ++walk.behind;
        }
      }
      i = end;
      continue;
    }
    // A step back: the rows from here on go on one interval after the latest row kept.
    const __int128 resumed = static_cast<__int128>(*latest) + *interval;
    shift += resumed - *time;
    ++walk.stepsBack;
    if (!steadyAround(raw, i, *interval) && resumed <= std::numeric_limits<std::int64_t>::max()) {
      walk.untimedStepsMs.push_back(static_cast<std::int64_t>(resumed));
    }
  }
  return walk;
}

// The clock of rows as recorded judged by where the car was (see finalizeSampleColumns).

constexpr double kMetresPerDegree = 111'320.0;
// Slower than this (metres per millisecond: 3 m/s) a row's travel is lost in the fixes' noise, and faster than
// this (150 m/s) no car drove: neither says anything of the clock.
constexpr double kMovingMetresPerMs = 0.003;
constexpr double kFastestMetresPerMs = 0.15;
// How far two fixes of one place may lie apart.
constexpr double kNoiseMetres = 1.0;
// Rows left out that leave a hole longer than this between the rows kept break the lap across them.
constexpr std::int64_t kUntimedHoleMs = 1'000;

double metresBetween(std::span<const double> latitudes, std::span<const double> longitudes, std::size_t a,
                     std::size_t b) {
  const double north = (latitudes[b] - latitudes[a]) * kMetresPerDegree;
  const double east = (longitudes[b] - longitudes[a]) * kMetresPerDegree *
                      std::cos((latitudes[a] + latitudes[b]) / 2 * std::numbers::pi / 180);
  return std::hypot(north, east);
}

// A step in time that disagrees with the travel across it: its time minus the time the travel took.
struct ClockFault {
  std::size_t row;  // the row after the step
  __int128 deltaMs;
  __int128 toleranceMs;
};

__int128 magnitude(__int128 value) { return value < 0 ? -value : value; }

std::optional<ClockWalk> walkTheClockByPlace(std::span<const std::int64_t> raw, const ImportRowPlaces& places) {
  const std::size_t count = raw.size();
  // Pieces the file marks are placed by their own times however few rows there are to judge the path by.
  const bool marked = std::any_of(places.pieceStarts.begin(), places.pieceStarts.end(),
                                  [count](std::uint32_t start) { return start > 0 && start < count; });
  if (count < 2 || (count < 3 && !marked)) return std::nullopt;
  const auto interval = static_cast<double>(rowIntervalMs(raw));
  // Of the step from row i − 1 to row i, worked out as asked (a long log holds millions of rows): its travel,
  // its time, and its speed when it is one of driving (a step of a few intervals at most, at a car's speed).
  const auto travelTo = [&](std::size_t i) { return metresBetween(places.latitudes, places.longitudes, i - 1, i); };
  const auto stepTo = [&](std::size_t i) { return static_cast<double>(raw[i]) - static_cast<double>(raw[i - 1]); };
  const auto speedTo = [&](std::size_t i) -> std::optional<double> {
    const double time = stepTo(i);
    if (!(time > 0 && time <= 4 * interval)) return std::nullopt;
    const double metresPerMs = travelTo(i) / time;
    if (metresPerMs > kFastestMetresPerMs) return std::nullopt;
    return metresPerMs;
  };
  // The speed around the step to row i: that of the nearest steps on either side that took about one row
  // interval (a step of its own fault, or one beside it, does not set it); of any steps near when none did.
  const auto steadyStep = [&](std::size_t i) { return std::abs(stepTo(i) - interval) <= interval / 2; };
  const auto speedAround = [&](std::size_t i) -> std::optional<double> {
    for (const bool steadyOnly : {true, false}) {
      for (std::size_t reach = 1; reach <= 3; ++reach) {
        double sum = 0;
        int found = 0;
        for (const std::size_t at : {i - reach, i + reach}) {
          if (at == 0 || at >= count || (steadyOnly && !steadyStep(at))) continue;
          const auto speed = speedTo(at);
          if (!speed) continue;
          sum += *speed;
          ++found;
        }
        if (found > 0) return sum / found;
      }
    }
    return std::nullopt;
  };
  std::vector<bool> beginsPiece(count, false);
  for (const std::uint32_t start : places.pieceStarts) {
    if (start > 0 && start < count) beginsPiece[start] = true;
  }
  std::vector<ClockFault> faults;
  std::vector<double> faultSpeeds;
  std::size_t judged = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (beginsPiece[i]) continue;
    const double travel = travelTo(i);
    const double step = stepTo(i);
    const auto around = speedAround(i);
    if (!around || *around < kMovingMetresPerMs) {
      // Standing, a step back says nothing of which rows are right: each keeps its own time.
      if (step < 0) beginsPiece[i] = true;
      continue;
    }
    ++judged;
    const double oneRow = *around * interval;
    if (travel > 3 * oneRow + 30 && travel > 1.5 * *around * std::max(step, 0.0) + 30) {
      // The path jumps: another piece when the time goes back too, a stretch not recorded otherwise.
      if (step <= 0) beginsPiece[i] = true;
      continue;
    }
    // A stretch not recorded: its travel is no straight line to time it by.
    if (travel > 2.5 * oneRow && step > 0) continue;
    // Much less than a row's travel: the car slowing, stopping, or the same fix twice. Forward, the time is as
    // good as any; back, each row keeps its own.
    if (travel < oneRow / 2) {
      if (step < 0) beginsPiece[i] = true;
      continue;
    }
    double expected = travel / *around;
    const double rows = expected / interval;
    if (std::abs(rows - std::round(rows)) < 0.25) expected = std::round(rows) * interval;
    const double tolerance = std::max(interval / 2, kNoiseMetres / *around);
    if (std::abs(step - expected) <= tolerance) continue;
    const __int128 exactStep = static_cast<__int128>(raw[i]) - raw[i - 1];
    faults.push_back({i, exactStep - std::llround(expected), static_cast<__int128>(std::llround(tolerance))});
    faultSpeeds.push_back(*around);
  }
  // Too few rows moving to tell a path: the times alone decide.
  if (2 * judged < count - 1 && !marked) return std::nullopt;

  if (!faults.empty()) {
    // A row whose time fits the path of the rows next to it in time was only written out of order (a late fix,
    // two streams interleaved): sorted in, it is no fault.
    std::vector<std::uint32_t> byTime(count);
    for (std::size_t i = 0; i < count; ++i) byTime[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(byTime.begin(), byTime.end(), [&](std::uint32_t a, std::uint32_t b) { return raw[a] < raw[b]; });
    std::vector<std::uint32_t> rank(count);
    for (std::size_t k = 0; k < count; ++k) rank[byTime[k]] = static_cast<std::uint32_t>(k);
    const auto fitsTimeNeighbours = [&](std::size_t row, double metresPerMs, double toleranceMs) {
      const std::size_t at = rank[row];
      for (const std::size_t k : {at - 1, at + 1}) {
        if (k >= count) {
          // None before the first in time (at − 1 wraps) or after the last: a row is only there by right when it
          // is first or last in the file too.
          if ((k == count && row + 1 != count) || (k != count && row != 0)) return false;
          continue;
        }
        const std::size_t other = byTime[k];
        const double apart = std::abs(static_cast<double>(raw[other]) - static_cast<double>(raw[row]));
        const double metres = metresBetween(places.latitudes, places.longitudes, row, other);
        if (std::abs(metres - metresPerMs * apart) > std::max(metresPerMs * toleranceMs, kNoiseMetres)) return false;
      }
      return true;
    };
    std::size_t kept = 0;
    for (std::size_t f = 0; f < faults.size(); ++f) {
      const ClockFault& fault = faults[f];
      const auto tolerance = static_cast<double>(fault.toleranceMs);
      if (fitsTimeNeighbours(fault.row - 1, faultSpeeds[f], tolerance) &&
          fitsTimeNeighbours(fault.row, faultSpeeds[f], tolerance)) {
        continue;
      }
      faults[kept++] = fault;
    }
    faults.resize(kept);
  }

  ClockWalk walk;
  walk.times.assign(count, kImportRowLeftOut);  // each row's time given, then counted from the earliest
  std::vector<std::pair<std::size_t, std::size_t>> untimedAcross;  // the rows either side of a step not timed across
  struct StepAhead {
    std::size_t row;  // the row after the step
    __int128 deltaMs;
  };
  std::vector<StepAhead> stepsAhead;  // the clock set ahead for good
  std::size_t nextFault = 0;
  for (std::size_t pieceStart = 0; pieceStart < count;) {
    std::size_t pieceEnd = pieceStart + 1;
    while (pieceEnd < count && !beginsPiece[pieceEnd]) ++pieceEnd;
    const std::size_t firstFault = nextFault;
    while (nextFault < faults.size() && faults[nextFault].row < pieceEnd) ++nextFault;
    __int128 shift = 0;  // taken off the time of every row from the latest step back on
    std::size_t row = pieceStart;
    const auto giveUpTo = [&](std::size_t end) {
      for (; row < end; ++row) {
        const __int128 time = raw[row] - shift;
        if (time > std::numeric_limits<std::int64_t>::min() && time <= std::numeric_limits<std::int64_t>::max()) {
          walk.times[row] = static_cast<std::int64_t>(time);
        } else {
          ++walk.glitches;  // timed on past the end of the clock: nothing to place it by
        }
      }
    };
    const auto leaveOut = [&](std::size_t from, std::size_t to) {
      walk.glitches += static_cast<std::int64_t>(to - from);
      row = to;
    };
    std::size_t f = firstFault;
    // The piece's first rows stamped further ahead of the rows after them than they last: damaged stamps (the
    // first row's clock not yet set), the rows after them on the clock.
    if (f < nextFault && faults[f].deltaMs < 0 &&
        static_cast<__int128>(raw[faults[f].row - 1]) - raw[pieceStart] < -faults[f].deltaMs) {
      leaveOut(pieceStart, faults[f].row);
      ++f;
    }
    for (; f < nextFault; ++f) {
      const ClockFault& fault = faults[f];
      const std::size_t at = fault.row;
      giveUpTo(at);
      if (fault.deltaMs > 0) {
        if (shift < 0 && magnitude(shift + fault.deltaMs) <= fault.toleranceMs) {
          // A step back undone: the rows from here on are at their own times again.
          shift = 0;
          untimedAcross.emplace_back(at - 1, at);
          continue;
        }
        if (f + 1 < nextFault && faults[f + 1].deltaMs < 0 &&
            magnitude(fault.deltaMs + faults[f + 1].deltaMs) <=
                std::max(fault.toleranceMs, faults[f + 1].toleranceMs)) {
          // A run stamped ahead, after which the clock goes on as it was: damaged stamps.
          const std::size_t backOn = faults[f + 1].row;
          leaveOut(at, backOn);
          if (static_cast<__int128>(raw[backOn]) - raw[at - 1] > kUntimedHoleMs) untimedAcross.emplace_back(at - 1, backOn);
          ++f;
          continue;
        }
        if (at + 1 == count && fault.deltaMs > kFarPastNeighboursMs) {
          leaveOut(at, count);
          continue;
        }
        // The clock set ahead: the rows after keep the gap.
        untimedAcross.emplace_back(at - 1, at);
        stepsAhead.push_back({at, fault.deltaMs});
        continue;
      }
      // The clock set back: the rows after are timed on from the row before, as far as the travel took.
      shift += fault.deltaMs;
      ++walk.stepsBack;
      untimedAcross.emplace_back(at - 1, at);
    }
    giveUpTo(pieceEnd);
    pieceStart = pieceEnd;
  }

  // Counted from the earliest row kept when one lies before the first row's time.
  const auto leftOut = [&](std::size_t i) { return walk.times[i] == kImportRowLeftOut; };
  std::int64_t origin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!leftOut(i)) origin = std::min(origin, walk.times[i]);
  }
  for (std::size_t i = 0; origin < 0 && i < count; ++i) {
    if (leftOut(i)) continue;
    const __int128 time = static_cast<__int128>(walk.times[i]) - origin;
    if (time > std::numeric_limits<std::int64_t>::max()) {
      ++walk.glitches;  // beyond the end of the clock: nothing to place it by
      walk.times[i] = kImportRowLeftOut;
      continue;
    }
    walk.times[i] = static_cast<std::int64_t>(time);
  }
  walk.startShiftMs = origin;
  for (auto [before, after] : untimedAcross) {
    while (before > 0 && leftOut(before)) --before;
    while (after < count && leftOut(after)) ++after;
    if (leftOut(before) || after >= count) continue;
    const std::int64_t from = walk.times[before];
    const std::int64_t to = walk.times[after];
    // Both laps that meet between the two rows: the one ending there and the one starting there.
    if (from < to) walk.untimedStepsMs.push_back(from + 1);
    walk.untimedStepsMs.push_back(to);
  }
  std::sort(walk.untimedStepsMs.begin(), walk.untimedStepsMs.end());
  walk.untimedStepsMs.erase(std::unique(walk.untimedStepsMs.begin(), walk.untimedStepsMs.end()),
                            walk.untimedStepsMs.end());
  // A step ahead is told once, by its size: by clockJumpedAhead when the gap it leaves between the rows kept on
  // either side is an hour or more (finishing names the longest such step).
  for (const StepAhead& step : stepsAhead) {
    std::size_t before = step.row - 1;
    std::size_t after = step.row;
    while (before > 0 && leftOut(before)) --before;
    while (after < count && leftOut(after)) ++after;
    if (leftOut(before) || after >= count) continue;
    const __int128 gap = static_cast<__int128>(walk.times[after]) - walk.times[before];
    if (gap >= kClockJumpMs || step.deltaMs <= 0) continue;
    walk.stepsAheadMs.push_back(static_cast<std::int64_t>(step.deltaMs));
  }
  return walk;
}

// The longest step between two neighbouring times, 0 with fewer than two.
std::int64_t longestStepMs(std::span<const std::int64_t> times) {
  std::int64_t longest = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    // Finished times are ordered and never negative, so the step cannot overflow.
    longest = std::max(longest, times[i] - times[i - 1]);
  }
  return longest;
}

constexpr double kMinimumGpsAcceleration = 1.0;  // m/s²; weaker windows say nothing about the axis sign
constexpr double kCorrelationThreshold = 0.35;
constexpr size_t kMinimumPairs = 10;
constexpr std::int64_t kWindowMs = 1000;

struct Pairs {
  std::vector<double> gps;
  std::vector<double> file;
};

std::optional<double> pearson(const Pairs& pairs) {
  const size_t n = pairs.gps.size();
  if (n < kMinimumPairs) return std::nullopt;
  double meanG = 0;
  double meanA = 0;
  for (size_t i = 0; i < n; ++i) {
    meanG += pairs.gps[i];
    meanA += pairs.file[i];
  }
  meanG /= static_cast<double>(n);
  meanA /= static_cast<double>(n);
  double sumGA = 0;
  double sumGG = 0;
  double sumAA = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dg = pairs.gps[i] - meanG;
    const double da = pairs.file[i] - meanA;
    sumGA += dg * da;
    sumGG += dg * dg;
    sumAA += da * da;
  }
  if (sumGG == 0 || sumAA == 0) return std::nullopt;
  return sumGA / (std::sqrt(sumGG) * std::sqrt(sumAA));
}

enum class AxisVerdict { keep, invert, drop };

AxisVerdict verdictFor(std::optional<double> correlation, double invertBelow, bool dropUncorrelated) {
  if (!correlation || *correlation >= kCorrelationThreshold) return AxisVerdict::keep;
  if (*correlation <= invertBelow) return AxisVerdict::invert;
  return dropUncorrelated ? AxisVerdict::drop : AxisVerdict::keep;
}

// Changes the axis's present values by the verdict.
void applyVerdict(ParsedImportSamples& samples, ImportReading ParsedImportSample::*axis, AxisVerdict verdict) {
  if (!samples.column(axis).isHeld()) return;
  if (verdict == AxisVerdict::drop) samples.clearColumn(axis);
  if (verdict != AxisVerdict::invert) return;
  for (auto& value : samples.heldColumn(axis)) {
    if (value) value = -*value;
  }
}

}  // namespace

double normalizeHeading(double degrees) {
  if (std::isnan(degrees)) return degrees;
  double result = std::fmod(degrees, 360.0);
  if (result < 0) result += 360.0;
  // fmod of a tiny negative value plus 360 can round up to 360 itself.
  if (result >= 360.0) result = 0.0;
  return result;
}

namespace {

// Sorts `result.order` by `times` (rows of one time keep their file order) and marks its groups of one time.
void sortAndGroup(std::span<const std::int64_t> times, ImportSampleOrder& result) {
  std::vector<std::uint32_t>& order = result.order;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
  std::vector<std::uint32_t>& groupStarts = result.groupStarts;
  groupStarts.reserve(order.size() + 1);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || times[order[k]] != times[order[k - 1]]) groupStarts.push_back(static_cast<std::uint32_t>(k));
  }
  result.merged = static_cast<std::int64_t>(order.size() - groupStarts.size());
  groupStarts.push_back(static_cast<std::uint32_t>(order.size()));
}

// Rows in any order: those before the start and the isolated ones far past their neighbours are left out,
// the rest sorted and grouped by time.
ImportSampleOrder gatheredSampleOrder(std::span<const std::int64_t> times) {
  ImportSampleOrder result;
  const std::size_t count = times.size();
  if (count == 0) return result;
  // A sample stamped far past the one before it and the one after it (or with none after it) carries a
  // damaged time stamp (a year 2100 in a drive of today): kept, it would stretch the session to its time.
  // It is left out and counted, as samples before the start are.
  std::vector<std::uint32_t>& order = result.order;  // the rows kept, in their order; none: all of them
  std::int64_t farPastCount = 0;
  bool increasing = true;  // noted in the same walk: a long log's rows are walked once when all is in order
  for (std::size_t i = 1; i < count; ++i) {
    increasing = increasing && times[i] > times[i - 1];
    const bool isolated =
        isFarPast(times[i], times[i - 1]) && (i + 1 == count || isFarPast(times[i], times[i + 1]));
    if (!isolated) continue;
    if (farPastCount == 0) {
      order.reserve(count);
      for (std::size_t j = 0; j < i; ++j) order.push_back(static_cast<std::uint32_t>(j));
    }
    ++farPastCount;
  }
  if (farPastCount > 0) {
    // Walked again to list every kept row after the first one left out.
    for (std::size_t i = order.size() + 1; i < count; ++i) {
      const bool isolated =
          isFarPast(times[i], times[i - 1]) && (i + 1 == count || isFarPast(times[i], times[i + 1]));
      if (!isolated) order.push_back(static_cast<std::uint32_t>(i));
    }
  }
  result.farPastDropped = farPastCount;
  // Most logs are already in order with distinct, non-negative times: nothing to clamp, sort or merge.
  bool alreadyFinal = times[0] >= 0 && (farPastCount > 0 || increasing);
  for (std::size_t k = 1; alreadyFinal && farPastCount > 0 && k < order.size(); ++k) {
    alreadyFinal = times[order[k]] > times[order[k - 1]];
  }
  if (alreadyFinal) {
    result.keepsEveryRow = farPastCount == 0;
    return result;
  }
  result.keepsEveryRow = false;
  if (farPastCount == 0) {
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) order.push_back(static_cast<std::uint32_t>(i));
  }
  // A sample timed before the start (a logger restart, two recordings joined, a clock glitch) is left out and
  // counted: moved to the start, it would overwrite the sample that really has that time with values from
  // another instant.
  result.negativeDropped = static_cast<std::int64_t>(
      std::erase_if(order, [&](std::uint32_t index) { return times[index] < 0; }));
  sortAndGroup(times, result);
  return result;
}

// Whether two times lie more than a day apart, either way.
bool isFarFrom(std::int64_t time, std::int64_t other) { return isFarPast(time, other) || isFarPast(other, time); }

// Position fixes placed by the satellites' own times: an isolated stamp far from the rows beside it in the file
// is left out (at either end, when the row beside it sits with its own neighbour), the rest counted from the
// earliest kept, sorted and grouped by time.
ImportSampleOrder satelliteTimedSampleOrder(std::span<const std::int64_t> times) {
  ImportSampleOrder result;
  const std::size_t count = times.size();
  if (count == 0) return result;
  const auto isolated = [&](std::size_t i) {
    if (i > 0 && i + 1 < count) return isFarFrom(times[i], times[i - 1]) && isFarFrom(times[i], times[i + 1]);
    if (count < 2) return false;
    if (i + 1 == count && isFarPast(times[i], times[i - 1])) return true;  // none after it to tell by
    if (count < 3) return false;
    const std::size_t beside = i == 0 ? 1 : i - 1;
    const std::size_t further = i == 0 ? 2 : i - 2;
    return isFarFrom(times[i], times[beside]) && !isFarFrom(times[beside], times[further]);
  };
  std::vector<std::int64_t> given(times.begin(), times.end());
  std::optional<std::int64_t> origin;
  bool increasing = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (isolated(i)) {
      given[i] = kImportRowLeftOut;
      ++result.farPastDropped;
      continue;
    }
    if (origin) increasing = increasing && times[i] > given[i - 1] && given[i - 1] != kImportRowLeftOut;
    origin = origin ? std::min(*origin, times[i]) : times[i];
  }
  if (!origin) return result;  // never: a row beside an isolated one is kept
  // Most logs are in order with distinct times from their first fix: nothing to count anew, sort or merge.
  if (result.farPastDropped == 0 && increasing && *origin == 0) return result;
  for (std::size_t i = 0; i < count; ++i) {
    if (given[i] == kImportRowLeftOut) continue;
    if (distance(given[i], *origin) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      given[i] = kImportRowLeftOut;  // beyond the end of the clock: nothing to place it by
      ++result.farPastDropped;
      continue;
    }
    given[i] = static_cast<std::int64_t>(distance(given[i], *origin));
    result.order.push_back(static_cast<std::uint32_t>(i));
  }
  result.keepsEveryRow = false;
  result.fixes.startShiftMs = *origin;
  sortAndGroup(given, result);
  result.fixes.rowTimes = std::move(given);
  return result;
}

// The kept rows of `walk` ordered by the times it gave them, and their groups of one time.
void orderWalkedRows(const ClockWalk& walk, ImportSampleOrder& result) {
  std::vector<std::uint32_t>& order = result.order;
  const std::vector<std::int64_t>& times = walk.times;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (times[i] != kImportRowLeftOut) order.push_back(static_cast<std::uint32_t>(i));
  }
  sortAndGroup(times, result);
}

// Whether rows as recorded with these times need the clock walk: some row is not past the one before it, or
// lies more than a few seconds past it, or the first is before the start.
bool clockNeedsWalking(std::span<const std::int64_t> times) {
  if (times.empty()) return false;
  if (times[0] < 0) return true;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1] || isPastBy(times[i], times[i - 1], kOutOfOrderSlackMs)) return true;
  }
  return false;
}

}  // namespace

ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times, ImportRowOrder rowOrder,
                                       const ImportRowPlaces& places) {
  ImportSampleOrder result;
  if (rowOrder == ImportRowOrder::asRecorded) {
    // Most logs are in order with no pause of note: nothing to walk, sort or merge.
    if (!clockNeedsWalking(times)) return result;
    std::optional<ClockWalk> byPlace;
    if (!places.latitudes.empty() && places.latitudes.size() == times.size() &&
        places.longitudes.size() == times.size()) {
      byPlace = walkTheClockByPlace(times, places);
    }
    ClockWalk walk = byPlace ? std::move(*byPlace) : walkTheClock(times);
    result.negativeDropped = walk.negative;
    result.farPastDropped = walk.glitches;
    result.behindDropped = walk.behind;
    result.stepsBack = walk.stepsBack;
    result.fixes.startShiftMs = walk.startShiftMs;
    result.stepsAheadMs = std::move(walk.stepsAheadMs);
    const bool changed =
        walk.negative + walk.glitches + walk.behind + walk.stepsBack > 0 || walk.startShiftMs != 0;
    const bool increasing = std::adjacent_find(walk.times.begin(), walk.times.end(), [](std::int64_t a, std::int64_t b) {
                              return a != kImportRowLeftOut && b != kImportRowLeftOut && b <= a;
                            }) == walk.times.end();
    if (!changed && increasing && walk.untimedStepsMs.empty()) return result;  // pauses only: every row stays where it is
    result.keepsEveryRow = false;
    orderWalkedRows(walk, result);
    result.fixes.untimedStepsMs = std::move(walk.untimedStepsMs);
    if (changed) result.fixes.rowTimes = std::move(walk.times);
    return result;
  }
  if (rowOrder == ImportRowOrder::satelliteTimed) return satelliteTimedSampleOrder(times);
  return gatheredSampleOrder(times);
}

ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples, std::vector<ImportWarning>* warningsSink,
                                          ImportRowOrder rowOrder, ImportClockFixes* fixes,
                                          std::span<const std::uint32_t> pieceStarts) {
  if (fixes != nullptr) *fixes = {};
  if (samples.empty()) return samples;
  // Where every row was, when every row has a position and the clock is to be walked.
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  if (rowOrder == ImportRowOrder::asRecorded && clockNeedsWalking(samples.elapsedMs())) {
    const auto& latitudeColumn = samples.column(&ParsedImportSample::latitude);
    const auto& longitudeColumn = samples.column(&ParsedImportSample::longitude);
    bool everyRow = latitudeColumn.isHeld() && longitudeColumn.isHeld();
    for (std::size_t i = 0; everyRow && i < samples.size(); ++i) everyRow = samples.hasGps(i);
    if (everyRow) {
      latitudes.reserve(samples.size());
      longitudes.reserve(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) {
        latitudes.push_back(*latitudeColumn.at(i));
        longitudes.push_back(*longitudeColumn.at(i));
      }
    }
  }
  ImportSampleOrder kept =
      finalizedSampleOrder(samples.elapsedMs(), rowOrder, ImportRowPlaces{latitudes, longitudes, pieceStarts});
  if (!kept.fixes.rowTimes.empty()) {
    const std::span<std::int64_t> times = samples.elapsedMs();
    for (const std::uint32_t row : kept.order) times[row] = kept.fixes.rowTimes[row];
  }
  if (fixes != nullptr) *fixes = std::move(kept.fixes);
  if (!kept.keepsEveryRow) samples.gather(kept.order, kept.groupStarts);
  if (warningsSink == nullptr) return samples;
  const auto count = [warningsSink](ImportWarningKind kind, std::int64_t rows) {
    if (rows > 0) warningsSink->push_back({kind, rows, std::nullopt});
  };
  count(ImportWarningKind::negativeTimestampsClamped, kept.negativeDropped);
  count(ImportWarningKind::farFutureSamplesDropped, kept.farPastDropped);
  count(ImportWarningKind::clockWentBack, kept.behindDropped);
  count(ImportWarningKind::clockSteppedBack, kept.stepsBack);
  // Each step of the clock set ahead for good, by its size in whole seconds, rounded (a step of under half a
  // second, judged when another fault has the clock walked, still says a second).
  for (const std::int64_t aheadMs : kept.stepsAheadMs) {
    warningsSink->push_back({ImportWarningKind::clockSetAhead, std::max<std::int64_t>(1, (aheadMs + 500) / 1'000),
                             std::nullopt});
  }
  count(ImportWarningKind::overlappingSamplesMerged, kept.merged);
  // Kept, a jump of hours makes the session that long: the driver is told before it is stored.
  if (const std::int64_t jump = longestStepMs(samples.elapsedMs()); jump >= kClockJumpMs) {
    warningsSink->push_back({ImportWarningKind::clockJumpedAhead, jump / kClockJumpMs, std::nullopt});
  }
  return samples;
}

std::optional<std::int64_t> fixedRowTime(const ImportClockFixes& fixes, std::uint32_t row, std::int64_t elapsedMs) {
  if (fixes.rowTimes.empty()) return elapsedMs < 0 ? std::nullopt : std::optional<std::int64_t>(elapsedMs);
  if (row >= fixes.rowTimes.size() || fixes.rowTimes[row] == kImportRowLeftOut) return std::nullopt;
  return fixes.rowTimes[row];
}

std::optional<DateTime> shiftedStart(const std::optional<DateTime>& startedAt, const ImportClockFixes& fixes) {
  if (!startedAt || fixes.startShiftMs == 0) return startedAt;
  return startedAt->plusMilliseconds(fixes.startShiftMs);
}

std::vector<ParsedImportSample> finalizeSamples(const std::vector<ParsedImportSample>& samples,
                                                std::vector<ImportWarning>* warningsSink) {
  return finalizeSampleColumns(ParsedImportSamples(samples), warningsSink).rows();
}

ParsedImportSamples calibrateImportedAccelAxes(ParsedImportSamples samples, std::vector<ImportWarning>& warnings,
                                               bool dropUncorrelated, std::optional<double> lateralFlipCorrelation) {
  const auto times = samples.elapsedMs();
  const auto& speeds = samples.column(&ParsedImportSample::speedKph);
  const auto& headings = samples.column(&ParsedImportSample::heading);
  const auto& accelXs = samples.column(&ParsedImportSample::accelX);
  const auto& accelYs = samples.column(&ParsedImportSample::accelY);
  // Without either axis there is nothing to judge.
  if (!accelXs.isHeld() && !accelYs.isHeld()) return samples;
  Pairs longitudinal;
  Pairs lateral;
  const std::size_t count = times.size();
  size_t start = 0;
  while (start < count) {
    size_t end = start + 1;
    while (end < count && times[end] - times[start] < kWindowMs) ++end;
    if (end >= count) break;  // the last window never completed
    const double dt = static_cast<double>(times[end] - times[start]) / 1000.0;
    double sumX = 0;
    double sumY = 0;
    size_t countX = 0;
    size_t countY = 0;
    for (size_t i = start; i <= end; ++i) {
      if (const ImportReading x = accelXs.at(i)) {
        sumX += *x;
        ++countX;
      }
      if (const ImportReading y = accelYs.at(i)) {
        sumY += *y;
        ++countY;
      }
    }
    const ImportReading startSpeed = speeds.at(start);
    const ImportReading endSpeed = speeds.at(end);
    const ImportReading startHeading = headings.at(start);
    const ImportReading endHeading = headings.at(end);
    if (startSpeed && endSpeed && countX > 0) {
      const double gpsAccel = (*endSpeed - *startSpeed) / 3.6 / dt;
      if (std::fabs(gpsAccel) >= kMinimumGpsAcceleration) {
        longitudinal.gps.push_back(gpsAccel);
        longitudinal.file.push_back(sumX / static_cast<double>(countX));
      }
    }
    if (startHeading && endHeading && startSpeed && endSpeed && countY > 0) {
      double dh = *endHeading - *startHeading;
      if (dh > 180) dh -= 360;
      if (dh < -180) dh += 360;
      const double speed = (*startSpeed + *endSpeed) / 2.0 / 3.6;
      const double gpsLateral = speed * (dh * std::numbers::pi / 180.0 / dt);
      if (std::fabs(gpsLateral) >= kMinimumGpsAcceleration) {
        lateral.gps.push_back(gpsLateral);
        lateral.file.push_back(sumY / static_cast<double>(countY));
      }
    }
    start = end;
  }

  const AxisVerdict longitudinalVerdict = verdictFor(pearson(longitudinal), -kCorrelationThreshold, dropUncorrelated);
  const AxisVerdict lateralVerdict =
      verdictFor(pearson(lateral), -lateralFlipCorrelation.value_or(kCorrelationThreshold), dropUncorrelated);
  if (longitudinalVerdict == AxisVerdict::keep && lateralVerdict == AxisVerdict::keep) return samples;

  if (longitudinalVerdict == AxisVerdict::invert || lateralVerdict == AxisVerdict::invert) {
    warnings.push_back({ImportWarningKind::accelAxesInverted, std::nullopt, std::nullopt});
  }
  if (longitudinalVerdict == AxisVerdict::drop || lateralVerdict == AxisVerdict::drop) {
    warnings.push_back({ImportWarningKind::accelChannelsDropped, std::nullopt, std::nullopt});
  }
  applyVerdict(samples, &ParsedImportSample::accelX, longitudinalVerdict);
  applyVerdict(samples, &ParsedImportSample::accelY, lateralVerdict);
  return samples;
}

std::vector<ParsedImportSample> calibrateImportedAccelAxes(const std::vector<ParsedImportSample>& samples,
                                                           std::vector<ImportWarning>& warnings,
                                                           bool dropUncorrelated,
                                                           std::optional<double> lateralFlipCorrelation) {
  return calibrateImportedAccelAxes(ParsedImportSamples(samples), warnings, dropUncorrelated, lateralFlipCorrelation)
      .rows();
}

}  // namespace quorvane::session_import
