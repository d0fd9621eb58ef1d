#include "core/features/session_import/domain/satellite_timed_fixes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ranges>
#include <utility>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane::session_import {

namespace {

// The difference `later` − `earlier` of two times, `later` ≥ `earlier`, exactly (it may not fit 64 bits signed).
std::uint64_t distance(std::int64_t later, std::int64_t earlier) {
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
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
// A step forward putting a clock right holds, beyond its travel, the time the clock went back to within this share
// of it (and at least kUndrivenAtLeastMs).
constexpr double kPutRightShare = 1.0 / 6;
// A step back of more than this in a drive going on joins another recording to the file (the later written
// first, or an hour apart), no clock set back within one.
constexpr std::int64_t kWentOnBackAtMostMs = 60'000;
// Faster than this the car is well above walking pace.
constexpr double kWellDrivingMetresPerSecond = 5.0;
// The longest time a dropout the car drove on through may hold by its travel.
constexpr double kLongestDrivenDropoutMs = 30'000;
// The cosine of the widest turn (45°) between the car's heading beside a step and the line across it for the path
// to run straight through it.
constexpr double kStraightThroughCosine = 0.7071067811865476;
constexpr double kFixRadiansPerDegree = 3.141592653589793 / 180;
// How far apart two fixes of one place may lie.
constexpr double kFixNoiseMetres = 3.0;
// The steps on either side of a step forward that tell the rhythm it is judged by.
constexpr std::size_t kStepsBeside = 4;
// The hardest a car brakes and the hardest it pulls away (m/s²): a car that stands within a step travels at least
// the way braking to a stand from its speed before and pulling away to its speed after take at these rates.
constexpr double kFixHardestBrakingMetresPerSecond2 = 10.0;
constexpr double kFixHardestPullAwayMetresPerSecond2 = 5.0;
// Speeds over two steps in a row this near each other (a share of the faster) are the car's steady speed there.
constexpr double kSteadySpeedShare = 0.1;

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
  std::vector<std::int64_t> ownMs(placed ? given.size() : 0, 0);  // the time of that step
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
      ownMs[row] = given[i] - given[previous];
      if (previous == stretchStart) {
        ownStep[previous] = ownStep[row];
        ownMs[previous] = ownMs[row];
      }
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
    const double metres = metresBetween(a, b);
    if (metres > 3 * std::max(ownStep[a], ownStep[b]) + kOutOfPlaceMetres) return true;
    // Nearer in time than either's own step: further apart than thrice the car's speed at either covers.
    const auto speedAt = [&](std::uint32_t row) {
      return ownStep[row] / (static_cast<double>(std::max<std::int64_t>(ownMs[row], kStampJitterMs)) / 1000);
    };
    const double seconds = static_cast<double>(std::abs(given[b] - given[a])) / 1000;
    if (metres > 3 * std::max(speedAt(a), speedAt(b)) * seconds + kOutOfPlaceMetres) return true;
    // A fix lying in time within a step of another stretch lies on that step's path only as far from its two ends,
    // together, as the car drives over the whole step: further than twice that and the fixes' noise, it is no point
    // of that path.
    const auto offTheStep = [&](std::uint32_t from, std::uint32_t to, std::uint32_t fix) {
      const double stepSeconds = static_cast<double>(given[to] - given[from]) / 1000;
      const double reach = std::max(speedAt(from), speedAt(to)) * stepSeconds;
      return metresBetween(from, fix) + metresBetween(fix, to) > 2 * reach + 2 * kFixNoiseMetres;
    };
    const auto neighbourInStretch = [&](std::uint32_t row, int way) -> std::optional<std::uint32_t> {
      for (std::int64_t i = static_cast<std::int64_t>(row) + way; i >= 0 && i < static_cast<std::int64_t>(given.size());
           i += way) {
        if (given[i] == kImportRowLeftOut) continue;
        if (stretchOf[i] != stretchOf[row]) return std::nullopt;
        return static_cast<std::uint32_t>(i);
      }
      return std::nullopt;
    };
    const auto next = neighbourInStretch(a, 1);
    if (next && given[*next] > given[b] && given[b] > given[a] && offTheStep(a, *next, b)) return true;
    const auto back = neighbourInStretch(b, -1);
    return back && given[*back] < given[a] && given[a] < given[b] && offTheStep(*back, b, a);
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
    // The rows each stretch holds there, counted over its rows sorted by stretch (and time). A dropout of its own
    // there (a step of more than twice the file's row interval beside) takes its time out of the span the stretch
    // must cover: over the time it did record, it recorded every instant as well.
    std::vector<std::pair<std::uint32_t, std::int64_t>> stretches;
    for (std::uint32_t k = groupStarts[g]; k < groupStarts[end]; ++k) {
      stretches.emplace_back(stretchOf[order[k]], given[order[k]]);
    }
    std::sort(stretches.begin(), stretches.end());
    const double rowMs = 1 / rowsPerMs;
    int dense = 0;
    for (std::size_t k = 0; k < stretches.size();) {
      std::size_t next = k + 1;
      double lostMs = 0;
      for (; next < stretches.size() && stretches[next].first == stretches[k].first; ++next) {
        const auto step = static_cast<double>(stretches[next].second - stretches[next - 1].second);
        if (step > 2 * rowMs) lostMs += step - rowMs;
      }
      const double covered = std::max(0.0, static_cast<double>(span) - lostMs);
      const double enough = std::max<double>(kRecordedTwiceRows, kRecordedTwiceShare * rowsPerMs * covered);
      if (static_cast<double>(next - k) >= enough && !copied[stretches[k].first]) ++dense;
      k = next;
    }
    return dense >= 2;
  };
  // The steps into and out of such times that join fixes of two stretches far apart: a line crossed between them
  // is crossed at no time the fixes tell, so the laps that meet within such a step are not timed either.
  std::vector<std::int64_t> edges;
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
    if (out && placed && g > 0 && outOfPlace(groupStarts[g])) edges.push_back(groupTime(g - 1) + 1);
    if (out && placed && end < groups && outOfPlace(groupStarts[end])) edges.push_back(groupTime(end));
    g = end;
  }
  if (!placed) return times;

  // The rows of each stretch in file order.
  std::vector<std::vector<std::uint32_t>> stretchRows(firstRows.size());
  for (std::size_t stretch = 0; stretch < firstRows.size(); ++stretch) {
    const std::size_t end = stretch + 1 < firstRows.size() ? firstRows[stretch + 1] : given.size();
    for (std::size_t i = firstRows[stretch]; i < end; ++i) {
      if (given[i] != kImportRowLeftOut) stretchRows[stretch].push_back(static_cast<std::uint32_t>(i));
    }
  }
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
  // The shortest and the longest of the steps of a stretch beside the step into rows[k] (up to kStepsBeside on
  // either side, that step left out; with `onlyAfter`, those after it alone); the step itself where there are none.
  const auto stepsBeside = [&](const std::vector<std::uint32_t>& rows, std::size_t k, bool onlyAfter = false) {
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t longest = 0;
    const std::size_t first = onlyAfter ? k + 1 : k > kStepsBeside ? k - kStepsBeside : 1;
    const std::size_t last = std::min(rows.size() - 1, k + kStepsBeside);
    for (std::size_t m = first; m <= last; ++m) {
      if (m == k) continue;
      const std::int64_t step = given[rows[m]] - given[rows[m - 1]];
      shortest = std::min(shortest, step);
      longest = std::max(longest, step);
    }
    if (longest == 0) shortest = longest = given[rows[k]] - given[rows[k - 1]];
    return std::pair{shortest, longest};
  };
  // Whether the path runs straight through the step into rows[k]: the steps on either side of it turn from the line
  // across it by no more than kStraightThroughCosine.
  const auto runsStraightThrough = [&](const std::vector<std::uint32_t>& rows, std::size_t k) {
    if (k < 2 || k + 1 >= rows.size()) return false;
    const auto heading = [&](std::uint32_t a, std::uint32_t b) {
      const double east =
          (places.longitudes[b] - places.longitudes[a]) * std::cos(places.latitudes[a] * kFixRadiansPerDegree);
      const double north = places.latitudes[b] - places.latitudes[a];
      const double length = std::hypot(east, north);
      return length > 0 ? std::optional(std::pair{east / length, north / length}) : std::nullopt;
    };
    const auto across = heading(rows[k - 1], rows[k]);
    const auto before = heading(rows[k - 2], rows[k - 1]);
    const auto after = heading(rows[k], rows[k + 1]);
    if (!across || !before || !after) return false;
    const auto cosine = [](const auto& u, const auto& v) { return u.first * v.first + u.second * v.second; };
    return cosine(*across, *before) >= kStraightThroughCosine && cosine(*across, *after) >= kStraightThroughCosine;
  };
  // Whether the step from rows[k - 1] to rows[k] of a stretch is the clock put right (or set ahead) by about
  // `backMs`: a row's travel at the speed on either side, with about that much more time. `backTravelMs` is the
  // time the travel across that step back took at the car's speed on either side of it (0 where none is told).
  const auto clockStep = [&](const std::vector<std::uint32_t>& rows, std::size_t k, std::int64_t backMs,
                             double backTravelMs) -> std::optional<double> {
    const std::uint32_t before = rows[k - 1];
    const std::uint32_t after = rows[k];
    const std::int64_t ms = given[after] - given[before];
    if (2 * ms < backMs) return std::nullopt;
    const auto speedBefore = speedFrom(rows, k - 1, -1);
    const auto speedAfter = speedFrom(rows, k, 1);
    // A stretch's last row (a run ahead ending where the clock went back) is told by the speed before it alone.
    if (!speedBefore || (!speedAfter && k + 1 < rows.size())) return std::nullopt;
    const double speed = speedAfter ? (*speedBefore + *speedAfter) / 2 : *speedBefore;
    if (speed < kMovingMetresPerSecond) return std::nullopt;
    const double metres = metresBetween(before, after);
    const double neighbourStep = std::max(ownStep[before], k + 1 < rows.size() ? ownStep[rows[k + 1]] : 0.0);
    // On an uneven rhythm a row's travel is as well the longest step's beside it (up to kStepsBeside on either
    // side), where the step's travel takes the car no longer than twice that: a 3 s dropout among 1 s steps.
    const double longestBeside = static_cast<double>(stepsBeside(rows, k).second);
    const double rhythmStep = metres / speed * 1000 <= 2 * longestBeside ? speed * longestBeside / 1000 : 0.0;
    const double travelMs = metres / speed * 1000;
    // Further than a row's travel, the step is a dropout the car drove on through only where it was well above
    // walking pace on both sides and the path runs straight through it: its travel then tells the time it held.
    if (metres > 3 * std::max(neighbourStep, rhythmStep) + kOutOfPlaceMetres &&
        !(speedAfter && std::min(*speedBefore, *speedAfter) >= kWellDrivingMetresPerSecond &&
          travelMs <= kLongestDrivenDropoutMs && runsStraightThrough(rows, k))) {
      return std::nullopt;
    }
    const double undrivenMs = static_cast<double>(ms) - travelMs;
    // At most twice the clock's step: the step back and the time its travel took (a dropout at the run's end).
    if (undrivenMs < kUndrivenAtLeastMs || 2 * undrivenMs < static_cast<double>(backMs) ||
        undrivenMs > 2.0 * (static_cast<double>(backMs) + backTravelMs) + kUndrivenAtLeastMs) {
      return std::nullopt;
    }
    // The step less the step back holds the steps the car drove: this one's, of the rhythm beside it or the time
    // its travel took (up to twice the least, across a bend), with the step back's own, within the spread of the
    // steps beside it. A step that only holds more time than its travel (a corner, braking and
    // pulling away) is no clock put right.
    const auto [shortestStep, longestStep] = stepsBeside(rows, k);
    const auto shortest = static_cast<double>(shortestStep);
    const auto longest = static_cast<double>(longestStep);
    const double spread = longest - shortest;
    const double rest = static_cast<double>(ms - backMs);
    // No longer than the shortest step beside it, the step holds no time beyond the rhythm's (a fix repeated).
    if (ms <= shortestStep) return std::nullopt;
    // The step back's own time: a step of the rhythm, or, where its travel took longer than the rhythm's steps
    // (a dropout ending at it), that time to an eighth.
    const bool acrossADropout = backTravelMs > longest + spread;
    const double backLeast = acrossADropout ? backTravelMs - backTravelMs / 8 : shortest / 2;
    const double backMost = std::max(longest, 2 * backTravelMs);
    const double travelLeast = travelMs - travelMs / 8;
    const bool ofTheRhythm = rest + spread >= shortest / 2 + backLeast && rest <= longest + backMost + spread;
    const bool ofTheTravel = rest + spread >= travelLeast + backLeast && rest <= 2 * travelMs + backMost + spread;
    // Or this step's own alone (the step back's time within the spread).
    const bool oneStep =
        rest + spread >= std::min(shortest / 2, travelLeast) && rest <= std::max(longest, 2 * travelMs) + spread;
    if (!ofTheRhythm && !ofTheTravel && !oneStep) return std::nullopt;
    return undrivenMs;
  };
  // A step back into a stretch whose first fix lies on from the last fix before it along the way the car went
  // (further than the fixes' noise allows, within a few of those fixes' own steps, heading on within 45°, the car at
  // walking pace or more before it, back by a minute at most): the car went on while the time went back, so the
  // clock went back there, however near the two stretches' fixes lie to each other (a sport watch at 3 m/s set back
  // 8 s at a 7 s step, 21 m on and stamped 1 s behind). The times the two stretches both cover are no one path placed by its times,
  // and the laps that meet among them are not timed.
  std::vector<std::int64_t> wentOnBack;
  for (std::size_t stretch = 0; stretch + 1 < lasts.size(); ++stretch) {
    const std::vector<std::uint32_t>& before = stretchRows[stretch];
    const std::vector<std::uint32_t>& after = stretchRows[stretch + 1];
    if (before.size() < 2 || after.empty() || lasts[stretch] - firsts[stretch + 1] > kWentOnBackAtMostMs) continue;
    const std::uint32_t last = before.back();
    const std::uint32_t first = after.front();
    const std::uint32_t previousRow = before[before.size() - 2];
    const double metres = metresBetween(last, first);
    if (metres <= 2 * kFixNoiseMetres || metres > 3 * std::max(ownStep[last], ownStep[first])) continue;
    const auto speedBefore = speedFrom(before, before.size() - 1, -1);
    if (!speedBefore || *speedBefore < kMovingMetresPerSecond) continue;
    const auto eastNorth = [&](std::uint32_t a, std::uint32_t b) {
      return std::pair{(places.longitudes[b] - places.longitudes[a]) * std::cos(places.latitudes[a] * kFixRadiansPerDegree),
                       places.latitudes[b] - places.latitudes[a]};
    };
    const auto [wayEast, wayNorth] = eastNorth(previousRow, last);
    const auto [onEast, onNorth] = eastNorth(last, first);
    const double lengths = std::hypot(wayEast, wayNorth) * std::hypot(onEast, onNorth);
    if (!(lengths > 0) || (wayEast * onEast + wayNorth * onNorth) / lengths < kStraightThroughCosine) continue;
    for (std::size_t g = 0; g < groups; ++g) {
      if (groupTime(g) >= firsts[stretch + 1] && groupTime(g) <= lasts[stretch]) wentOnBack.push_back(groupTime(g));
    }
  }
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
    const std::vector<std::uint32_t>& before = stretchRows[stretch];
    const std::vector<std::uint32_t>& after = stretchRows[stretch + 1];
    double backTravelMs = 0;
    if (!before.empty() && !after.empty()) {
      const auto speedBefore = speedFrom(before, before.size() - 1, -1);
      const auto speedAfter = speedFrom(after, 0, 1);
      if (speedBefore && speedAfter && *speedBefore + *speedAfter >= 2 * kMovingMetresPerSecond) {
        backTravelMs = metresBetween(before.back(), after.front()) / ((*speedBefore + *speedAfter) / 2) * 1000;
      }
    }
    // One step undoes the step back: the clock set ahead before it went back (the nearest such step before it),
    // else put right after it (the nearest after). A step after only holds that the clock went back for a while
    // where its time beyond its travel is about the clock's step (the step back and the time the travel across it
    // took); it is taken before one before it only where that one's is not.
    const auto departs = [&](const std::vector<std::uint32_t>& rows, std::size_t k, bool onlyAfter = false) {
      const auto [shortest, longest] = stepsBeside(rows, k, onlyAfter);
      return given[rows[k]] - given[rows[k - 1]] - longest > longest - shortest;
    };
    const double clockMs = static_cast<double>(backMs) + backTravelMs;
    const auto aboutTheClock = [&](double undrivenMs) {
      return std::abs(undrivenMs - clockMs) <= std::max(kUndrivenAtLeastMs, clockMs * kPutRightShare);
    };
    // Where the car's speed changes across a step (pulling away through a dropout), the time its travel took lies
    // between its length at the faster and at the slower of its speeds on either side: the step is about the
    // clock's where the clock's step lies between the times beyond those.
    const auto aboutTheClockAtEitherSpeed = [&](const std::vector<std::uint32_t>& rows, std::size_t k) {
      const auto speedBefore = speedFrom(rows, k - 1, -1);
      const auto speedAfter = speedFrom(rows, k, 1);
      if (!speedBefore || !speedAfter || std::min(*speedBefore, *speedAfter) < kMovingMetresPerSecond) return false;
      const double metres = metresBetween(rows[k - 1], rows[k]);
      const auto ms = static_cast<double>(given[rows[k]] - given[rows[k - 1]]);
      const double most = ms - metres / std::max(*speedBefore, *speedAfter) * 1000;
      const double least = ms - metres / std::min(*speedBefore, *speedAfter) * 1000;
      const double slack = std::max(kUndrivenAtLeastMs, clockMs * kPutRightShare);
      return clockMs <= most + slack && clockMs + slack >= least;
    };
    std::optional<std::size_t> ahead;
    bool aheadAboutTheClock = false;
    for (std::size_t k = before.size(); !ahead && k-- > 1;) {
      if (const auto undriven = clockStep(before, k, backMs, backTravelMs)) {
        ahead = k;
        aheadAboutTheClock = aboutTheClock(*undriven) || aboutTheClockAtEitherSpeed(before, k);
      }
    }
    // A nearer step that holds only some time beyond its travel (a stand's uneven steps) hides no step into a run
    // stamped ahead further back that is plainly the clock's: about the clock's step and departing from the run's
    // own steps after it or from those on either side (a dropout just before the run lies among the latter).
    const auto plainlyAhead = [&](std::size_t k) {
      const auto undriven = clockStep(before, k, backMs, backTravelMs);
      return undriven && aboutTheClock(*undriven) && (departs(before, k) || departs(before, k, true));
    };
    for (std::size_t k = ahead && !aheadAboutTheClock ? *ahead : 0; k-- > 1;) {
      if (plainlyAhead(k)) {
        ahead = k;
        aheadAboutTheClock = true;
        break;
      }
    }
    std::optional<std::size_t> putRight;
    for (std::size_t k = 1; !putRight && k < after.size(); ++k) {
      const auto undriven = clockStep(after, k, backMs, backTravelMs);
      if (undriven && aboutTheClock(*undriven) && departs(after, k)) putRight = k;
    }
    // Where neither is found, the nearest step before that the car stood still through (no further than the fixes'
    // noise, below walking pace on either side) and that holds, beyond a step of the rhythm beside it, about the
    // clock's step, departing from those steps: no travel tells its time, so whether the clock went ahead there or
    // the car stood that long without fixes is not known, and the laps that meet there are not timed either.
    if (!ahead && !putRight) {
      for (std::size_t k = before.size(); k-- > 1;) {
        const auto speedBefore = speedFrom(before, k - 1, -1);
        const auto speedAfter = speedFrom(before, k, 1);
        if (!speedBefore || !speedAfter || std::max(*speedBefore, *speedAfter) >= kMovingMetresPerSecond ||
            metresBetween(before[k - 1], before[k]) > kFixNoiseMetres || !departs(before, k)) {
          continue;
        }
        const auto beyondARow =
            static_cast<double>(given[before[k]] - given[before[k - 1]] - stepsBeside(before, k).first);
        if (aboutTheClock(beyondARow)) give(before, k);
        break;
      }
    }
    // Whether a step plainly holds no stand: the car's speed steady on either side of it (neither braking into it
    // nor pulling away out of it), and its travel shorter than braking to a stand and pulling away again take.
    const auto holdsNoStand = [&](const std::vector<std::uint32_t>& rows, std::size_t k) {
      if (k < 2 || k + 1 >= rows.size()) return false;
      const auto speedBefore = speedFrom(rows, k - 1, -1);
      const auto speedAfter = speedFrom(rows, k, 1);
      const auto speedFurtherBefore = speedFrom(rows, k - 2, -1);
      const auto speedFurtherAfter = speedFrom(rows, k + 1, 1);
      if (!speedBefore || !speedAfter || !speedFurtherBefore || !speedFurtherAfter) return false;
      const auto steady = [](double a, double b) { return std::abs(a - b) <= kSteadySpeedShare * std::max(a, b); };
      if (!steady(*speedBefore, *speedFurtherBefore) || !steady(*speedAfter, *speedFurtherAfter)) return false;
      const double standing = *speedBefore * *speedBefore / (2 * kFixHardestBrakingMetresPerSecond2) +
                              *speedAfter * *speedAfter / (2 * kFixHardestPullAwayMetresPerSecond2);
      return metresBetween(rows[k - 1], rows[k]) < standing;
    };
    // Where both a step before and a step after are about the clock's step, a step after that holds no stand is
    // the clock put right, and a step before that may hold one is the car standing: the run before it is read at
    // its own stamps.
    if (ahead && aheadAboutTheClock && putRight && holdsNoStand(after, *putRight) && !holdsNoStand(before, *ahead)) {
      ahead.reset();
    }
    // A step before whose time beyond its travel is not about the clock's step does not agree with the step back
    // as the two ends of a run stamped ahead (a stop without fixes minutes before the clock set back for good): it
    // is given with none.
    if (ahead && aheadAboutTheClock) {
      give(before, *ahead);
      // The run stamped ahead, where that step is plainly the clock's: its laps lie at times they were not driven.
      // The run's own steps after it tell its rhythm as well as those on either side (a stand just before it).
      if (aheadAboutTheClock && (departs(before, *ahead) || departs(before, *ahead, true))) {
        for (std::size_t k = *ahead + 1; k < before.size(); ++k) steps.push_back(given[before[k]]);
      }
    } else if (putRight) {
      give(after, *putRight);
    }
  }
  // A step back between two fixes of one place while the car stands holds no travel to tell how far the clock went
  // back: the fix after it, the only one of its stretch among the stretch before (no two stretches taking turns),
  // may be one written late, sorted in where it belongs, or the clock set back by more than the step shows (the
  // stand read shorter than it was). Where that fix fills no gap of the stretch it lies among (the step it is
  // sorted into is one of the rhythm beside it), which of the two it is is not known, and the laps that meet among
  // the times the clock went back over are not timed.
  std::vector<std::int64_t> standingBack;
  for (std::size_t stretch = 0; stretch + 1 < lasts.size(); ++stretch) {
    const std::vector<std::uint32_t>& before = stretchRows[stretch];
    const std::vector<std::uint32_t>& after = stretchRows[stretch + 1];
    if (before.size() < 2 || after.empty() || metresBetween(before.back(), after.front()) > kFixNoiseMetres) continue;
    const auto speedBefore = speedFrom(before, before.size() - 1, -1);
    const auto speedAfter = speedFrom(after, 0, 1);
    if (!speedBefore || !speedAfter || std::max(*speedBefore, *speedAfter) >= kMovingMetresPerSecond) continue;
    const std::int64_t back = given[after.front()];
    if (after.size() > 1 && given[after[1]] <= lasts[stretch]) continue;
    std::size_t into = 1;
    while (into < before.size() && given[before[into]] <= back) ++into;
    if (into == before.size() || given[before[into - 1]] >= back) continue;
    const auto [shortest, longest] = stepsBeside(before, into);
    if (given[before[into]] - given[before[into - 1]] - longest > longest - shortest) continue;
    for (std::size_t g = 0; g < groups; ++g) {
      if (groupTime(g) >= back && groupTime(g) <= lasts[stretch]) standingBack.push_back(groupTime(g));
    }
  }
  // A fix far off the path between its neighbours in its stretch, the car well above walking pace on either side
  // (further from the two, together, than twice what the car covers over the steps into and out of it at its speed
  // before and after them, or than twice the line between them, and 30 m: a fix 500 m off its place), places no
  // line crossed in those steps at any time the fixes tell: the laps that meet there, and so every lap holding it,
  // are not timed.
  std::vector<std::int64_t> offThePath;
  for (std::size_t stretch = 0; stretch < lasts.size(); ++stretch) {
    const std::vector<std::uint32_t>& rows = stretchRows[stretch];
    for (std::size_t k = 1; k + 1 < rows.size(); ++k) {
      const auto speedBefore = speedFrom(rows, k - 1, -1);
      const auto speedAfter = speedFrom(rows, k + 1, 1);
      if (!speedBefore || !speedAfter || std::min(*speedBefore, *speedAfter) < kWellDrivingMetresPerSecond) continue;
      const double seconds = static_cast<double>(given[rows[k + 1]] - given[rows[k - 1]]) / 1000;
      const double reach =
          std::max(std::max(*speedBefore, *speedAfter) * seconds, metresBetween(rows[k - 1], rows[k + 1]));
      if (metresBetween(rows[k - 1], rows[k]) + metresBetween(rows[k], rows[k + 1]) <= 2 * reach + kOutOfPlaceMetres) {
        continue;
      }
      if (given[rows[k - 1]] < given[rows[k]]) offThePath.push_back(given[rows[k - 1]] + 1);
      offThePath.push_back(given[rows[k]]);
      offThePath.push_back(given[rows[k + 1]]);
    }
  }
  times.insert(times.end(), steps.begin(), steps.end());
  times.insert(times.end(), edges.begin(), edges.end());
  times.insert(times.end(), standingBack.begin(), standingBack.end());
  times.insert(times.end(), offThePath.begin(), offThePath.end());
  times.insert(times.end(), wentOnBack.begin(), wentOnBack.end());
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

}  // namespace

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
  sortAndGroupByTime(given, result);
  // No lap among fixes of different stretches of the file is timed: which of them were driven when, the
  // receiver's times do not tell.
  result.fixes.untimedStepsMs = interleavedFixTimesOf(given, result, places);
  result.fixesInterleaved = !result.fixes.untimedStepsMs.empty();
  result.fixes.rowTimes = std::move(given);
  return result;
}

bool fixTimesGoBack(std::span<const std::int64_t> times) {
  return std::adjacent_find(times.begin(), times.end(), [](std::int64_t a, std::int64_t b) { return b < a; }) !=
         times.end();
}

std::vector<std::int64_t> interleavedFixTimes(std::span<const std::int64_t> times, const LoggerRowPlaces& places) {
  if (!fixTimesGoBack(times)) return {};
  ImportSampleOrder sorted;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (times[i] != kImportRowLeftOut) sorted.order.push_back(static_cast<std::uint32_t>(i));
  }
  sortAndGroupByTime(times, sorted);
  return interleavedFixTimesOf(times, sorted, places);
}

}  // namespace quorvane::session_import
