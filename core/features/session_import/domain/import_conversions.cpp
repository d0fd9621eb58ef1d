#include "core/features/session_import/domain/import_conversions.h"

#include <algorithm>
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

ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times, ImportRowOrder rowOrder) {
  ImportSampleOrder result;
  if (rowOrder == ImportRowOrder::asRecorded) {
    // Most logs are in order with no pause of note: nothing to walk, sort or merge.
    if (!clockNeedsWalking(times)) return result;
    ClockWalk walk = walkTheClock(times);
    result.negativeDropped = walk.negative;
    result.farPastDropped = walk.glitches;
    result.behindDropped = walk.behind;
    result.stepsBack = walk.stepsBack;
    const bool changed = walk.negative + walk.glitches + walk.behind + walk.stepsBack > 0;
    const bool increasing = std::adjacent_find(walk.times.begin(), walk.times.end(), [](std::int64_t a, std::int64_t b) {
                              return a != kImportRowLeftOut && b != kImportRowLeftOut && b <= a;
                            }) == walk.times.end();
    if (!changed && increasing) return result;  // pauses only: every row stays where it is
    result.keepsEveryRow = false;
    orderWalkedRows(walk, result);
    result.fixes.untimedStepsMs = std::move(walk.untimedStepsMs);
    if (changed) result.fixes.rowTimes = std::move(walk.times);
    return result;
  }
  return gatheredSampleOrder(times);
}

ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples, std::vector<ImportWarning>* warningsSink,
                                          ImportRowOrder rowOrder, ImportClockFixes* fixes) {
  if (fixes != nullptr) *fixes = {};
  if (samples.empty()) return samples;
  ImportSampleOrder kept = finalizedSampleOrder(samples.elapsedMs(), rowOrder);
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
