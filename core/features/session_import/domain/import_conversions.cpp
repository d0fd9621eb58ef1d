#include "core/features/session_import/domain/import_conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

#include "core/features/session_import/domain/satellite_timed_fixes.h"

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

// Rows a logger writes a little out of order (a late fix, two streams interleaved) lie within this of the
// latest time before them. A clock further back than that was reset, or the file joins two recordings.
constexpr std::int64_t kOutOfOrderSlackMs = 5'000;
// A step this long between two samples is no pause in a drive: the clock was set or jumped.
constexpr std::int64_t kClockJumpMs = 3'600'000;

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

bool isFarPast(std::int64_t time, std::int64_t neighbour) { return isPastBy(time, neighbour, kFarPastNeighboursMs); }

void sortAndGroupByTime(std::span<const std::int64_t> times, ImportSampleOrder& result) {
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

namespace {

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
  sortAndGroupByTime(times, result);
  return result;
}

// The kept rows of `walk` ordered by the times it gave them, and their groups of one time.
void orderWalkedRows(const LoggerClockWalk& walk, ImportSampleOrder& result) {
  std::vector<std::uint32_t>& order = result.order;
  const std::vector<std::int64_t>& times = walk.times;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (times[i] != kImportRowLeftOut) order.push_back(static_cast<std::uint32_t>(i));
  }
  sortAndGroupByTime(times, result);
}

// Whether rows as recorded with these times need the clock walk: some row is not past the one before it, or
// lies more than a few seconds past it, or less than half as far as from the row before to the one after it on
// either side (a clock set back by about an interval), or more than half again as far on both sides (a dropout),
// or stamped off its slot among steady steps (a fix the walk may time at its slot), or the first is before the
// start.
bool clockNeedsWalking(std::span<const std::int64_t> times) {
  if (times.empty()) return false;
  if (times[0] < 0) return true;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1] || isPastBy(times[i], times[i - 1], kOutOfOrderSlackMs)) return true;
    const std::int64_t step = times[i] - times[i - 1];
    const bool shortOfBefore = i >= 2 && 2 * step < times[i - 1] - times[i - 2];
    const bool shortOfAfter = i + 1 < times.size() && times[i + 1] > times[i] &&
                              !isPastBy(times[i + 1], times[i], kOutOfOrderSlackMs) &&
                              2 * step < times[i + 1] - times[i];
    if (shortOfBefore && shortOfAfter) return true;
    // A dropout (a step more than half again as long as the steps either side): a clock set back within it leaves
    // the stamps going forward, and only the travel across it shows it.
    const bool longOfBefore = i >= 2 && 2 * step > 3 * (times[i - 1] - times[i - 2]);
    const bool longOfAfter =
        i + 1 < times.size() && times[i + 1] > times[i] && 2 * step > 3 * (times[i + 1] - times[i]);
    if (longOfBefore && longOfAfter) return true;
    // A row stamped off its slot among steady steps: the step into it under three quarters of the step before,
    // the row after it two such steps after the row before (within a twentieth of a step).
    if (i >= 2 && i + 1 < times.size()) {
      const std::int64_t before = times[i - 1] - times[i - 2];
      const std::int64_t across = times[i + 1] - times[i - 1];
      if (before > 0 && 4 * step < 3 * before && 20 * std::abs(across - 2 * before) <= before) return true;
    }
  }
  return false;
}

// Below this a car stands: the lap timer counts no time of a stand as driving.
constexpr double kStandingKph = 5;

// A first row left out (stamped far off): the start lies before the first row kept, and how the car left it is
// the row left out's. Where the car stood at that row (its own speed says so), the start was a standing one,
// whatever pace the rows kept open at, and how long the car stood before it drove off no row tells: the start
// is marked at the first row kept, so that no lap is timed on a flying start the rows kept would make of it
// (leaveOutLapsAcrossClockSteps, import_lap_preview.h). So too a fix by its own time left out with a place but
// no speed (a GPX point): its time unknown, its travel to the first fix kept fits a stand there, pulled away from,
// as well as a pass at speed (a cycling computer's fix of a stand, 2 s not recorded, then 38 m on at 33 m/s reads
// as a flying start a row before), and the lap timer makes a flying start of the fixes kept alone.
void markAFirstRowLeftOutAtAStand(const ParsedImportSamples& samples, ImportRowOrder rowOrder, ImportClockFixes& fixes) {
  const std::vector<std::int64_t>& times = fixes.rowTimes;
  if (times.size() < 2 || times[0] != kImportRowLeftOut) return;
  const ImportReading speed = samples.column(&ParsedImportSample::speedKph).at(0);
  const bool placedFixWithoutSpeed = !speed && rowOrder == ImportRowOrder::satelliteTimed && samples.hasGps(0);
  if (!placedFixWithoutSpeed && (!speed || !std::isfinite(*speed) || *speed >= kStandingKph)) return;
  std::optional<std::int64_t> firstKept;
  for (const std::int64_t time : times) {
    if (time != kImportRowLeftOut) firstKept = std::min(firstKept.value_or(time), time);
  }
  if (!firstKept) return;
  fixes.untimedStepsMs.insert(std::upper_bound(fixes.untimedStepsMs.begin(), fixes.untimedStepsMs.end(), *firstKept),
                              *firstKept);
}

}  // namespace

ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times, ImportRowOrder rowOrder,
                                       const LoggerRowPlaces& places) {
  ImportSampleOrder result;
  if (rowOrder == ImportRowOrder::asRecorded) {
    // Most logs are in order with no pause of note: nothing to walk, sort or merge.
    if (!clockNeedsWalking(times)) return result;
    LoggerClockWalk walk = walkLoggerClock(times, places);
    result.negativeDropped = walk.beforeStart;
    result.farPastDropped = walk.damaged;
    result.stepsBack = walk.stepsBack;
    result.runsAhead = walk.runsAhead;
    // Rows left at their own stamps across a step back the stamps do not explain, as a GPS-timed file's; where the
    // step back undoes a step ahead, named as the clock going back or running ahead for a while before it.
    result.fixesInterleaved = walk.stepsKeptAtStamps > walk.keptAcrossAStepAhead;
    result.keptAcrossAStepAhead = walk.keptAcrossAStepAhead > 0;
    result.fixes.startShiftMs = walk.startShiftMs;
    result.stepsAheadMs = std::move(walk.stepsAheadMs);
    const bool changed = walk.damaged + walk.beforeStart + walk.stepsBack + walk.runsAhead + walk.stepsKeptAtStamps +
                                 walk.straysAtTheirSlots >
                             0 ||
                         walk.startShiftMs != 0;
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
  if (rowOrder == ImportRowOrder::satelliteTimed) return satelliteTimedSampleOrder(times, places);
  return gatheredSampleOrder(times);
}

ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples, std::vector<ImportWarning>* warningsSink,
                                          ImportRowOrder rowOrder, ImportClockFixes* fixes) {
  if (fixes != nullptr) *fixes = {};
  if (samples.empty()) return samples;
  // Where every row was, when every row has a position and the clock is to be walked.
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  std::vector<double> speedsKph;
  // Fixes by their own times whose times go back: where they lie among each other, their places tell whether
  // they are one path.
  const bool needsPlaces = rowOrder == ImportRowOrder::asRecorded
                               ? clockNeedsWalking(samples.elapsedMs())
                               : rowOrder == ImportRowOrder::satelliteTimed && fixTimesGoBack(samples.elapsedMs());
  if (needsPlaces) {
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
      // The speed the file gives at every row, where every row gives one.
      const auto& speedColumn = samples.column(&ParsedImportSample::speedKph);
      bool everySpeed = speedColumn.isHeld();
      for (std::size_t i = 0; everySpeed && i < samples.size(); ++i) everySpeed = speedColumn.at(i).has_value();
      if (everySpeed) {
        speedsKph.reserve(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) speedsKph.push_back(*speedColumn.at(i));
      }
    }
  }
  ImportSampleOrder kept =
      finalizedSampleOrder(samples.elapsedMs(), rowOrder, LoggerRowPlaces{latitudes, longitudes, speedsKph});
  markAFirstRowLeftOutAtAStand(samples, rowOrder, kept.fixes);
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
  count(ImportWarningKind::clockSteppedBack, kept.stepsBack);
  count(ImportWarningKind::clockRanAhead, kept.runsAhead);
  if (kept.fixesInterleaved) warningsSink->push_back({ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt});
  if (kept.keptAcrossAStepAhead) {
    warningsSink->push_back({ImportWarningKind::clockAheadOrBack, std::nullopt, std::nullopt});
  }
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
