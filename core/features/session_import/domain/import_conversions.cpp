#include "core/features/session_import/domain/import_conversions.h"

#include <algorithm>
#include <cmath>
#include <functional>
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

// Leaves out of `order` (the rows kept so far, as recorded, none timed before the start) every row from a step
// back of more than the slack until the clock passes the latest time kept before the step, and returns how
// many, noting each run in `stepsBack` when given. Sorted in, those rows would land on the times already
// driven and be merged into them.
std::int64_t dropRowsBehindTheClock(std::vector<std::uint32_t>& order, std::span<const std::int64_t> times,
                                    std::vector<ImportClockStepBack>* stepsBack) {
  std::int64_t latest = 0;
  std::optional<std::int64_t> resumeAfter;
  std::int64_t dropped = 0;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::int64_t time = times[order[k]];
    if (resumeAfter) {
      if (time <= *resumeAfter) {
        ++dropped;
        continue;
      }
      resumeAfter.reset();
      if (stepsBack != nullptr) {
        stepsBack->back().endRow = order[k];
        stepsBack->back().resumedAtMs = time;
      }
    }
    if (kept > 0 && isPastBy(latest, time, kOutOfOrderSlackMs)) {
      resumeAfter = latest;
      ++dropped;
      if (stepsBack != nullptr) {
        stepsBack->push_back({order[k], static_cast<std::uint32_t>(times.size()), std::nullopt});
      }
      continue;
    }
    // A lone row far ahead of the rows on both sides carries a stamp of its own: it is sorted to its time,
    // and the rows after it follow the clock before it.
    const bool lone = kept > 0 && k + 1 < order.size() && isPastBy(time, latest, kOutOfOrderSlackMs) &&
                      isPastBy(time, times[order[k + 1]], kOutOfOrderSlackMs);
    if (!lone) latest = std::max(latest, time);
    order[kept++] = order[k];
  }
  order.resize(kept);
  return dropped;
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

ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times, ImportRowOrder rowOrder) {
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
  if (rowOrder == ImportRowOrder::asRecorded) {
    result.behindDropped = dropRowsBehindTheClock(order, times, &result.stepsBack);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
  std::vector<std::uint32_t>& groupStarts = result.groupStarts;
  groupStarts.reserve(order.size() + 1);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || times[order[k]] != times[order[k - 1]]) groupStarts.push_back(static_cast<std::uint32_t>(k));
  }
  result.merged = static_cast<std::int64_t>(order.size() - groupStarts.size());
  groupStarts.push_back(static_cast<std::uint32_t>(order.size()));
  return result;
}

ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples, std::vector<ImportWarning>* warningsSink,
                                          ImportRowOrder rowOrder, std::vector<ImportClockStepBack>* stepsBack) {
  if (samples.empty()) return samples;
  ImportSampleOrder kept = finalizedSampleOrder(samples.elapsedMs(), rowOrder);
  if (stepsBack != nullptr) *stepsBack = std::move(kept.stepsBack);
  if (!kept.keepsEveryRow) samples.gather(kept.order, kept.groupStarts);
  if (warningsSink == nullptr) return samples;
  const auto count = [warningsSink](ImportWarningKind kind, std::int64_t rows) {
    if (rows > 0) warningsSink->push_back({kind, rows, std::nullopt});
  };
  count(ImportWarningKind::negativeTimestampsClamped, kept.negativeDropped);
  count(ImportWarningKind::farFutureSamplesDropped, kept.farPastDropped);
  count(ImportWarningKind::clockWentBack, kept.behindDropped);
  count(ImportWarningKind::overlappingSamplesMerged, kept.merged);
  // Kept, a jump of hours makes the session that long: the driver is told before it is stored.
  if (const std::int64_t jump = longestStepMs(samples.elapsedMs()); jump >= kClockJumpMs) {
    warningsSink->push_back({ImportWarningKind::clockJumpedAhead, jump / kClockJumpMs, std::nullopt});
  }
  return samples;
}

std::optional<std::vector<std::uint32_t>> readingsAheadOfTheClock(std::span<const std::int64_t> times) {
  if (std::adjacent_find(times.begin(), times.end(), std::greater<>()) == times.end()) return std::nullopt;
  std::vector<std::uint32_t> order(times.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  if (dropRowsBehindTheClock(order, times, nullptr) == 0) return std::nullopt;
  return order;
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
