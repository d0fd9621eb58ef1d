#include "core/features/session_import/domain/import_conversions.h"

#include <algorithm>
#include <ranges>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

#include "core/features/gps/domain/geodesy.h"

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

// The difference `later` − `earlier` of two times, `later` ≥ `earlier`, exactly (it may not fit 64 bits signed).
std::uint64_t distance(std::int64_t later, std::int64_t earlier) {
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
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

// Where two fixes neighbouring in time lie further apart than this and three times either's own step, they are
// no two points of one path: the stretches they come from are no one drive placed by its times.
constexpr double kOutOfPlaceMetres = 30.0;
// A time less than this before the one ahead of it is a fix stamped a little late (a receiver's jitter, several
// fixes sharing one whole second): sorted in where it belongs, it starts no stretch of its own.
constexpr std::int64_t kStampJitterMs = 500;

// Over a stretch of time two stretches of the file both cover, each with at least this share of the rows the file
// holds over as long a time beside it, and at least this many rows: each instant recorded twice, not one path
// whose fixes take turns (each would hold about half).
constexpr double kRecordedTwiceShare = 0.75;
constexpr double kRecordedTwiceRows = 3;
// Fixes of one instant this near each other are one fix written twice.
constexpr double kSamePlaceMetres = 0.01;
// Below this the travel of a step tells no speed to measure its time by (standing).
constexpr double kMovingMetresPerSecond = 1.0;
// A step forward whose time exceeds its travel at the car's speed by less than this is one driven.
constexpr double kUndrivenAtLeastMs = 1000;

// The times of the fixes, already sorted and grouped in `result`, at which stretches of the file lie among each
// other out of place. The file splits into stretches that each run forward in time (a new one where a time goes
// back); a time lies among another stretch where two stretches hold it between their first and last fixes, one
// of them strictly between (fixes of one instant from both, merged, included). Two stretches that only meet at
// one instant or follow each other in time in any order (tracks and segments written out of order) share no
// such time. Where they do, their fixes are one path placed right (a track split into two that take turns)
// unless two neighbours in time from different stretches lie far apart (a clock set back: the fixes of one
// instant from two places), or two stretches each cover that time as densely as the file covers the time beside
// it (a clock set back while the car stands: each instant recorded twice, at one place); without positions,
// wherever they do. A clock so set back that was put right later, or set ahead before it went back, leaves a
// step forward in the stretches on either side: the nearest one that runs on about a row's travel but holds
// about as much more time as the clock went back is given too, so that the lap across it is not timed either.
std::vector<std::int64_t> interleavedFixTimesOf(std::span<const std::int64_t> given, const ImportSampleOrder& result,
                                                const LoggerRowPlaces& places) {
  std::vector<std::uint32_t> stretchOf(given.size(), 0);
  std::vector<std::int64_t> firsts;
  std::vector<std::int64_t> lasts;
  std::vector<std::uint32_t> firstRows;  // each stretch's first row in the file
  // Each fix's own step: how far it lies from the fix before it in its stretch (the one after, for a first).
  const bool placed = places.latitudes.size() == given.size() && places.longitudes.size() == given.size();
  const auto metresBetween = [&](std::uint32_t a, std::uint32_t b) {
    return gps::haversineMetres(places.latitudes[a], places.longitudes[a], places.latitudes[b], places.longitudes[b]);
  };
  std::vector<double> ownStep(placed ? given.size() : 0, 0.0);
  std::uint32_t previous = 0;
  std::uint32_t stretchStart = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == kImportRowLeftOut) continue;
    const auto row = static_cast<std::uint32_t>(i);
    if (lasts.empty() || given[i] < lasts.back() - kStampJitterMs) {
      firsts.push_back(given[i]);
      lasts.push_back(given[i]);
      firstRows.push_back(row);
      stretchStart = row;
    } else if (placed) {
      ownStep[row] = metresBetween(previous, row);
      if (previous == stretchStart) ownStep[previous] = ownStep[row];
    }
    lasts.back() = std::max(lasts.back(), given[i]);
    stretchOf[i] = static_cast<std::uint32_t>(lasts.size() - 1);
    previous = row;
  }
  std::vector<std::int64_t> times;
  if (lasts.size() < 2) return times;
  std::vector<std::int64_t> sortedFirsts = firsts;
  std::vector<std::int64_t> sortedLasts = lasts;
  std::sort(sortedFirsts.begin(), sortedFirsts.end());
  std::sort(sortedLasts.begin(), sortedLasts.end());
  const std::vector<std::uint32_t>& order = result.order;
  const std::vector<std::uint32_t>& groupStarts = result.groupStarts;
  const std::size_t groups = groupStarts.empty() ? 0 : groupStarts.size() - 1;
  const auto groupTime = [&](std::size_t g) { return given[order[groupStarts[g]]]; };
  // Whether two stretches hold this time between their first and last fixes, one of them strictly between.
  const auto amongOthers = [&](std::size_t g) {
    const std::int64_t time = groupTime(g);
    const auto firstsBefore = [&](std::int64_t t, bool at) {
      return (at ? std::upper_bound(sortedFirsts.begin(), sortedFirsts.end(), t)
                 : std::lower_bound(sortedFirsts.begin(), sortedFirsts.end(), t)) -
             sortedFirsts.begin();
    };
    const auto lastsBefore = [&](std::int64_t t, bool at) {
      return (at ? std::upper_bound(sortedLasts.begin(), sortedLasts.end(), t)
                 : std::lower_bound(sortedLasts.begin(), sortedLasts.end(), t)) -
             sortedLasts.begin();
    };
    const std::ptrdiff_t holding = firstsBefore(time, true) - lastsBefore(time, false);
    if (holding < 2) return false;
    // Those strictly around it: begun before it and ended after it (a lone fix at it begins and ends at it).
    std::ptrdiff_t around = firstsBefore(time, false) - lastsBefore(time, true);
    for (std::uint32_t k = groupStarts[g]; k < groupStarts[g + 1]; ++k) {
      const std::uint32_t stretch = stretchOf[order[k]];
      // A stretch's own ties lie next to each other: the stretch is counted once.
      if (k > groupStarts[g] && stretchOf[order[k - 1]] == stretch) continue;
      if (firsts[stretch] == time && lasts[stretch] == time) ++around;
    }
    return around > 0;
  };
  // Two neighbours in time (or fixes of one instant) from different stretches, far apart.
  const auto outOfPlace = [&](std::uint32_t k) {
    const std::uint32_t a = order[k - 1];
    const std::uint32_t b = order[k];
    if (stretchOf[a] == stretchOf[b]) return false;
    return metresBetween(a, b) > 3 * std::max(ownStep[a], ownStep[b]) + kOutOfPlaceMetres;
  };
  // The rows from the first group at or after `from` to the first at or after `to`.
  const auto rowsFrom = [&](std::int64_t from, std::int64_t to) {
    const auto at = [&](std::int64_t t) {
      const auto all = std::views::iota(std::size_t{0}, groups);
      const auto group = std::ranges::partition_point(all, [&](std::size_t g) { return groupTime(g) < t; });
      return groupStarts[static_cast<std::size_t>(group - all.begin())];
    };
    return static_cast<std::int64_t>(at(to)) - static_cast<std::int64_t>(at(from));
  };
  // The stretches that only repeat fixes of others (a segment copied into the file: each of its fixes at the
  // instant and the place of a fix of another stretch) add nothing the other does not hold: merged, the copy
  // leaves one path, so it records no time twice.
  std::vector<bool> copied(lasts.size(), true);
  if (placed) {
    for (std::size_t g = 0; g < groups; ++g) {
      for (std::uint32_t k = groupStarts[g]; k < groupStarts[g + 1]; ++k) {
        bool twin = false;
        for (std::uint32_t m = groupStarts[g]; !twin && m < groupStarts[g + 1]; ++m) {
          twin = stretchOf[order[m]] != stretchOf[order[k]] && metresBetween(order[m], order[k]) < kSamePlaceMetres;
        }
        if (!twin) copied[stretchOf[order[k]]] = false;
      }
    }
  }
  // Whether two stretches each hold about as many of the rows of groups [g, end) as the file holds over as long a
  // time on either side of them (the denser side), neither a copy.
  const auto recordedTwice = [&](std::size_t g, std::size_t end) {
    const std::int64_t from = groupTime(g);
    const std::int64_t to = groupTime(end - 1);
    const std::int64_t span = to - from;
    if (span <= 0) return false;
    double rowsPerMs = 0;
    if (from - span >= groupTime(0)) rowsPerMs = static_cast<double>(rowsFrom(from - span, from)) / static_cast<double>(span);
    if (to + span <= groupTime(groups - 1)) {
      rowsPerMs = std::max(rowsPerMs, static_cast<double>(rowsFrom(to + 1, to + span + 1)) / static_cast<double>(span));
    }
    if (rowsPerMs <= 0) return false;
    // The rows each stretch holds there, counted over its rows sorted by stretch.
    std::vector<std::uint32_t> stretches;
    for (std::uint32_t k = groupStarts[g]; k < groupStarts[end]; ++k) stretches.push_back(stretchOf[order[k]]);
    std::sort(stretches.begin(), stretches.end());
    const double enough = std::max<double>(kRecordedTwiceRows, kRecordedTwiceShare * rowsPerMs * static_cast<double>(span));
    int dense = 0;
    for (std::size_t k = 0; k < stretches.size();) {
      const std::size_t next = std::upper_bound(stretches.begin() + k, stretches.end(), stretches[k]) - stretches.begin();
      if (static_cast<double>(next - k) >= enough && !copied[stretches[k]]) ++dense;
      k = next;
    }
    return dense >= 2;
  };
  for (std::size_t g = 0; g < groups;) {
    if (!amongOthers(g)) {
      ++g;
      continue;
    }
    std::size_t end = g + 1;
    while (end < groups && amongOthers(end)) ++end;
    // The fixes of the stretch of such times and their neighbours on either side.
    const std::uint32_t from = groupStarts[g] > 0 ? groupStarts[g] : 1;
    const std::uint32_t to = std::min<std::uint32_t>(groupStarts[end], static_cast<std::uint32_t>(order.size()) - 1);
    bool out = !placed;
    for (std::uint32_t k = from; !out && k <= to; ++k) out = outOfPlace(k);
    out = out || recordedTwice(g, end);
    for (std::size_t h = g; out && h < end; ++h) times.push_back(groupTime(h));
    g = end;
  }
  if (!placed || times.empty()) return times;

  // The rows of a stretch in file order.
  const auto rowsOfStretch = [&](std::size_t stretch) {
    std::vector<std::uint32_t> rows;
    const std::size_t end = stretch + 1 < firstRows.size() ? firstRows[stretch + 1] : given.size();
    for (std::size_t i = firstRows[stretch]; i < end; ++i) {
      if (given[i] != kImportRowLeftOut) rows.push_back(static_cast<std::uint32_t>(i));
    }
    return rows;
  };
  // The speed over the rows of `rows` from `at` on (`way` 1) or back (`way` -1), at least half a second on; none
  // where the stretch ends first.
  const auto speedFrom = [&](const std::vector<std::uint32_t>& rows, std::size_t at, int way) -> std::optional<double> {
    for (std::size_t k = at; way > 0 ? k + 1 < rows.size() : k > 0;) {
      k = way > 0 ? k + 1 : k - 1;
      const std::int64_t ms = std::abs(given[rows[k]] - given[rows[at]]);
      if (ms >= kStampJitterMs) return metresBetween(rows[at], rows[k]) / (static_cast<double>(ms) / 1000);
    }
    return std::nullopt;
  };
  // Whether the step from rows[k - 1] to rows[k] of a stretch is the clock put right (or set ahead) by about
  // `backMs`: a row's travel at the speed on either side, with about that much more time.
  const auto clockStep = [&](const std::vector<std::uint32_t>& rows, std::size_t k, std::int64_t backMs) {
    const std::uint32_t before = rows[k - 1];
    const std::uint32_t after = rows[k];
    const std::int64_t ms = given[after] - given[before];
    if (2 * ms < backMs) return false;
    const auto speedBefore = speedFrom(rows, k - 1, -1);
    const auto speedAfter = speedFrom(rows, k, 1);
    if (!speedBefore || !speedAfter) return false;
    const double speed = (*speedBefore + *speedAfter) / 2;
    if (speed < kMovingMetresPerSecond) return false;
    const double metres = metresBetween(before, after);
    const double neighbourStep = std::max(ownStep[before], k + 1 < rows.size() ? ownStep[rows[k + 1]] : 0.0);
    if (metres > 3 * neighbourStep + kOutOfPlaceMetres) return false;
    const double undrivenMs = static_cast<double>(ms) - metres / speed * 1000;
    return undrivenMs >= kUndrivenAtLeastMs && 2 * undrivenMs >= static_cast<double>(backMs) &&
           undrivenMs <= 2.0 * static_cast<double>(backMs) + kUndrivenAtLeastMs;
  };
  std::vector<std::int64_t> steps;
  for (std::size_t stretch = 0; stretch + 1 < lasts.size(); ++stretch) {
    // The step back into the next stretch, where some of the times it went back over were given.
    const std::int64_t backMs = lasts[stretch] - firsts[stretch + 1];
    const auto among = std::lower_bound(times.begin(), times.end(), firsts[stretch + 1]);
    if (among == times.end() || *among > lasts[stretch]) continue;
    // Both laps that meet within such a step: the one ending there and the one starting there.
    const auto give = [&](const std::vector<std::uint32_t>& rows, std::size_t k) {
      if (given[rows[k - 1]] < given[rows[k]]) steps.push_back(given[rows[k - 1]] + 1);
      steps.push_back(given[rows[k]]);
    };
    const std::vector<std::uint32_t> before = rowsOfStretch(stretch);
    for (std::size_t k = before.size(); k-- > 1;) {
      if (clockStep(before, k, backMs)) {
        give(before, k);
        break;
      }
    }
    const std::vector<std::uint32_t> after = rowsOfStretch(stretch + 1);
    for (std::size_t k = 1; k < after.size(); ++k) {
      if (clockStep(after, k, backMs)) {
        give(after, k);
        break;
      }
    }
  }
  times.insert(times.end(), steps.begin(), steps.end());
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// Position fixes placed by the satellites' own times: an isolated stamp far from the rows beside it in the file
// is left out (at either end, when the row beside it sits with its own neighbour), the rest counted from the
// earliest kept, sorted and grouped by time.
ImportSampleOrder satelliteTimedSampleOrder(std::span<const std::int64_t> times, const LoggerRowPlaces& places) {
  ImportSampleOrder result;
  const std::size_t count = times.size();
  if (count == 0) return result;
  const auto isolated = [&](std::size_t i) {
    if (i > 0 && i + 1 < count) return isFarFrom(times[i], times[i - 1]) && isFarFrom(times[i], times[i + 1]);
    if (count == 2) return i == 1 && isFarPast(times[1], times[0]);  // none but the other to tell by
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
  // No lap among fixes of different stretches of the file is timed: which of them were driven when, the
  // receiver's times do not tell.
  result.fixes.untimedStepsMs = interleavedFixTimesOf(given, result, places);
  result.fixesInterleaved = !result.fixes.untimedStepsMs.empty();
  result.fixes.rowTimes = std::move(given);
  return result;
}

// Whether some time lies before the one before it.
bool goesBack(std::span<const std::int64_t> times) {
  return std::adjacent_find(times.begin(), times.end(), [](std::int64_t a, std::int64_t b) { return b < a; }) !=
         times.end();
}

// The kept rows of `walk` ordered by the times it gave them, and their groups of one time.
void orderWalkedRows(const LoggerClockWalk& walk, ImportSampleOrder& result) {
  std::vector<std::uint32_t>& order = result.order;
  const std::vector<std::int64_t>& times = walk.times;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (times[i] != kImportRowLeftOut) order.push_back(static_cast<std::uint32_t>(i));
  }
  sortAndGroup(times, result);
}

// Whether rows as recorded with these times need the clock walk: some row is not past the one before it, or
// lies more than a few seconds past it, or less than half as far as from the row before to the one after it on
// either side (a clock set back by about an interval), or the first is before the start.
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
  }
  return false;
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
    // Rows left at their own stamps across a step back the stamps do not explain, as a GPS-timed file's.
    result.fixesInterleaved = walk.stepsKeptAtStamps > 0;
    result.fixes.startShiftMs = walk.startShiftMs;
    result.stepsAheadMs = std::move(walk.stepsAheadMs);
    const bool changed = walk.damaged + walk.beforeStart + walk.stepsBack + walk.stepsKeptAtStamps > 0 ||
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

std::vector<std::int64_t> interleavedFixTimes(std::span<const std::int64_t> times, const LoggerRowPlaces& places) {
  if (!goesBack(times)) return {};
  ImportSampleOrder sorted;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (times[i] != kImportRowLeftOut) sorted.order.push_back(static_cast<std::uint32_t>(i));
  }
  sortAndGroup(times, sorted);
  return interleavedFixTimesOf(times, sorted, places);
}

ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples, std::vector<ImportWarning>* warningsSink,
                                          ImportRowOrder rowOrder, ImportClockFixes* fixes) {
  if (fixes != nullptr) *fixes = {};
  if (samples.empty()) return samples;
  // Where every row was, when every row has a position and the clock is to be walked.
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  // Fixes by their own times whose times go back: where they lie among each other, their places tell whether
  // they are one path.
  const bool needsPlaces = rowOrder == ImportRowOrder::asRecorded
                               ? clockNeedsWalking(samples.elapsedMs())
                               : rowOrder == ImportRowOrder::satelliteTimed && goesBack(samples.elapsedMs());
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
    }
  }
  ImportSampleOrder kept =
      finalizedSampleOrder(samples.elapsedMs(), rowOrder, LoggerRowPlaces{latitudes, longitudes});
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
  if (kept.fixesInterleaved) warningsSink->push_back({ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt});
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
