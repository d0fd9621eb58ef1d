#include "core/features/session_import/domain/logger_clock_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "core/features/session_import/domain/import_conversions.h"

namespace quorvane::session_import {

namespace {

// Wide enough for any stamp shifted by the distance between any two others.
using Time = __int128;

constexpr Time kDayMs = 86'400'000;
constexpr Time kHourMs = 3'600'000;
// A lone row at most this before the first row, the row after it back on the clock, is a glitch before the start;
// a run at most this ahead that the path places among the rows of its own times is fixes written late.
constexpr Time kLateRowMs = 5'000;
// A run of rows stamped at most this far off the clock, and spanning no longer, is rows written late or early
// (or stamped alike): sorted in by their own stamps. A run further off, or longer, is timed on.
constexpr Time kLateStampMs = 1'000;
// A run off the clock ends at the first of at most this many opposite steps after it that brings the clock back.
constexpr std::size_t kRunEndCandidates = 64;
// The file's rhythm at a step is told by up to this many steps forward on either side of it.
constexpr std::size_t kRhythmSteps = 16;
// A step ahead of at most this, or of under ten row intervals, is a pause whatever the path says; so is a first
// or last row that lies no further off the row beside it.
constexpr Time kFarOffMs = 5'000;
constexpr Time kFarOffRows = 10;
// A record stamped on a grid of whole row intervals tells a clock set back by a part of one by its rows alone,
// judged over the steps around the fault (kGridStepsAround each side) on intervals of at least a tenth of a second.
constexpr Time kGridUnitLeastMs = 100;
constexpr std::size_t kGridStepsAround = 5;
// Rows left out that leave a hole longer than this between the rows kept break the lap across them.
constexpr Time kUntimedHoleMs = 1'000;

constexpr double kMetresPerDegree = 111'320.0;
// How far apart two fixes of one place may lie, and how far a path must jump to be no drive at all.
constexpr double kNoiseMetres = 3.0;
// At and above this the car drives: below it, it stands (the lap timer counts no time of a stand as driving).
constexpr double kDrivenKph = 5;
// Below this at both of two rows the car pulls away, as off a grid or out of the pits, no flying start.
constexpr double kPullingAwayKph = 50;
constexpr double kJumpMetres = 30.0;
// Faster than this (metres per millisecond: 5 m/s) the car is well above walking pace.
constexpr double kDrivingMetresPerMs = 0.005;
// The hardest a car brakes (10 m/s², in metres per square millisecond): a car that stands within a step travels
// at least the way braking to a stand and pulling away again take at this rate.
constexpr double kHardestBrakingMetresPerMs2 = 10.0 / 1'000'000;

// The least way a car at `from` (metres per millisecond) travels braking to a stand and pulling away to `to`.
double metresToStandAndPullAway(double from, double to) {
  return (from * from + to * to) / (2 * kHardestBrakingMetresPerMs2);
}
// The car's speed beside a step is measured over this much of the steady rows right next to it: long enough that
// the fixes' noise does not make a standing car look driven, short enough that braking into the pits or pulling
// away does not pass for speed.
constexpr Time kSpeedSpanMs = 1'000;
// The speed on one side of a stretch with no rows of its own (before a first row, after a last one, across a gap)
// is measured over this much: a car braking to its stop at the end of a drive is still driven over it, and the
// fixes' noise takes little off the speed a gap's length is read from.
constexpr Time kEdgeSpeedSpanMs = 3'000;
constexpr std::size_t kSpeedRows = 100;
constexpr std::size_t kFewestSpeedSteps = 3;
// How near the travel across a gap must come to the gap's length at the speed beside it to prove that length.
constexpr double kGapTravelShare = 0.1;
// The cosine of the widest turn (45°) between the car's heading beside a gap and the straight line across it for
// the path to run straight through the gap: across a bend that turns no more than that at either end, the
// straight line falls short of the drive by less than the tenth above.
constexpr double kStraightTurnCosine = std::numbers::sqrt2 / 2;
// The cosine of the widest turn (80°) between the car's heading beside a gap and the line across it for the car
// to have gone on the way it went: a path that jumps back across a gap is no drive on.
constexpr double kOnwardTurnCosine = 0.17;
// The longest time a gap the car drove on through may hold by its travel: longer, the rows after it are another
// recording, no drive on from the rows before.
constexpr Time kLongestDropoutMs = 30'000;

Time magnitude(Time value) { return value < 0 ? -value : value; }

// The file's row interval and the spread of its steady steps around it.
struct SteadySteps {
  Time interval = 1;
  Time spread = 2;
  Time tieLimit = 0;  // in a file that stamps several rows alike, its near-ties' reach: no row interval
  Time tieReach = 0;  // how far its near-ties lie apart: none where they are exact
  // The time one row takes: the interval, or in a file that stamps several rows alike, its share of it.
  Time rowInterval = 1;
  std::size_t rowsPerStamp = 1;
};

// The interval is the lower median of the steps forward of up to a day (a pause or a fault is one step among
// many); the spread is well past the 90th percentile of how far the steps of half an interval to two lie off it
// (shorter ones are stamps repeated or near alike, no steady step), and at least a twentieth of the interval
// (stamps rounded to the millisecond or the centisecond).
SteadySteps steadyStepsOf(std::span<const std::int64_t> times) {
  std::vector<Time> steps;
  std::vector<Time> all;  // every step of up to a day either way
  steps.reserve(times.size());
  all.reserve(times.size());
  for (std::size_t i = 1; i < times.size(); ++i) {
    const Time step = static_cast<Time>(times[i]) - times[i - 1];
    if (step > 0 && step <= kDayMs) steps.push_back(step);
    if (magnitude(step) <= kDayMs) all.push_back(step);
  }
  SteadySteps steady;
  if (steps.empty()) return steady;
  // A file that stamps several rows alike (whole seconds, say), jittered or not: most of its steps are near-ties,
  // under a fifth of its long steps either way. Its interval is that of the stamps' own steps, and the near-ties
  // lie within its spread: rows of one stamp, sorted in, never steps of the clock. A step of a whole fifth is a
  // row's of a faster rate (a logger at 1 Hz that goes on at 5 s steps), no tie.
  Time tieReach = 0;
  {
    std::vector<Time> sorted = steps;
    const auto high = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) * 9 / 10);
    std::nth_element(sorted.begin(), high, sorted.end());
    const Time tieLimit = (*high - 1) / 5;
    std::vector<Time> near;
    for (const Time step : all) {
      if (magnitude(step) <= tieLimit) near.push_back(magnitude(step));
    }
    // Rows stamped alike lie about on one another: most of the near-ties well within the reach, exact or
    // jittered. Steps of about a second on a record whose long steps run to 8 s or more are its fastest rate's
    // (a track logger at 1 Hz that writes less often while the car stands), every row a stamp of its own.
    const bool tiedMostly = [&] {
      if (near.empty()) return false;
      std::vector<Time> middle = near;
      const auto at = middle.begin() + static_cast<std::ptrdiff_t>((middle.size() - 1) / 2);
      std::nth_element(middle.begin(), at, middle.end());
      return 2 * *at < tieLimit;
    }();
    if (tieLimit > 0 && 2 * near.size() >= all.size() && tiedMostly) {
      steady.tieLimit = tieLimit;
      std::erase_if(steps, [&](Time step) { return step <= tieLimit; });
      if (!steps.empty()) steady.rowsPerStamp = std::max<std::size_t>(1, (all.size() + steps.size() / 2) / steps.size());
      const auto at = near.begin() + static_cast<std::ptrdiff_t>((near.size() - 1) * 9 / 10);
      std::nth_element(near.begin(), at, near.end());
      tieReach = *at;
    }
  }
  if (steps.empty()) return steady;
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  steady.interval = std::max<Time>(*middle, 1);
  std::vector<Time> offsets;
  offsets.reserve(steps.size());
  for (const Time step : steps) {
    if (2 * step >= steady.interval && step <= 2 * steady.interval) offsets.push_back(magnitude(step - steady.interval));
  }
  Time typical = 0;
  if (!offsets.empty()) {
    const auto at = offsets.begin() + static_cast<std::ptrdiff_t>((offsets.size() - 1) * 9 / 10);
    std::nth_element(offsets.begin(), at, offsets.end());
    typical = *at;
  }
  steady.spread = std::max({Time{2}, steady.interval / 20, typical * 8 / 5, tieReach * 8 / 5});
  steady.rowInterval = std::max<Time>(1, steady.interval / static_cast<Time>(steady.rowsPerStamp));
  steady.tieReach = tieReach;
  return steady;
}

// Where the car was, row by row, for telling which fault the time column proved.
class DrivenPath {
 public:
  DrivenPath(const LoggerRowPlaces& places, std::span<const std::int64_t> times, const SteadySteps& steady)
      : places_(places),
        times_(times),
        interval_(steady.rowInterval),
        stampInterval_(steady.interval),
        spread_(steady.spread),
        ties_(steady.rowsPerStamp > 1) {}

  bool known() const { return !places_.latitudes.empty(); }

  // The speed over ground the file gives at row `row` (metres per millisecond); none where the file gives none.
  std::optional<double> givenSpeedAt(std::size_t row) const {
    if (row >= places_.speedsKph.size() || !std::isfinite(places_.speedsKph[row]) || places_.speedsKph[row] < 0) {
      return std::nullopt;
    }
    return places_.speedsKph[row] / 3'600;
  }

  double metresBetween(std::size_t a, std::size_t b) const {
    const Offset offset = offsetBetween(a, b);
    return std::hypot(offset.north, offset.east);
  }

  // The speed (metres per millisecond) over the steady rows that end at row `last` (going back) or begin at
  // row `first` (going on); none when no steady step lies there.
  std::optional<double> speedEndingAt(std::size_t last, Time span = kSpeedSpanMs) const {
    return speedOver(last, -1, span);
  }
  std::optional<double> speedBeginningAt(std::size_t first, Time span = kSpeedSpanMs) const {
    return speedOver(first, +1, span);
  }

  // The most the car's speed may have been over the steady rows that begin at row `first` (a second of them),
  // the fixes' noise added to their travel; none where no steady step lies there.
  std::optional<double> fastestBeginningAt(std::size_t first) const {
    const auto spanned = spanFrom(first, +1, kSpeedSpanMs);
    if (!spanned) return std::nullopt;
    return (metresBetween(first, spanned->row) + kNoiseMetres) / static_cast<double>(spanned->ms);
  }

  // Across the step from row i − 1 to row i, by the speed on either side: the path jumps far (no drive
  // covers it in about a row's time), or runs on by about one row's travel.
  bool jumpsAt(std::size_t i) const { return metresBetween(i - 1, i) > 3 * oneRowAt(i) + kJumpMetres; }
  // `interval`: the time one row takes there, where the file's rate changes.
  bool runsOnAt(std::size_t i) const { return runsOnAt(i, interval_); }
  bool runsOnAt(std::size_t i, Time interval) const {
    return metresBetween(i - 1, i) <= 2 * oneRowAt(i, interval) + kNoiseMetres;
  }
  // Driven on through the step from row i − 1 to row i by about one row's travel (a step back of one interval, or
  // a step ahead the car drove through): the car well above walking pace at the rows right next to the step on
  // both sides, the travel across it at least half a row's at that speed and at most about two, and along the
  // car's heading on either side (`cosine`: of the widest turn allowed at either end, 45° unless told).
  bool rowOnAt(std::size_t i, double cosine = kStraightTurnCosine) const {
    const auto before = speedEndingAt(i - 1);
    const auto after = speedBeginningAt(i);
    if (!before || !after || !drivingAtBothSides(i)) return false;
    const double travel = metresBetween(i - 1, i);
    if (travel < std::min(*before, *after) * static_cast<double>(interval_) / 2 || !runsOnAt(i)) return false;
    // A travel within the fixes' noise has no heading of its own: then the speed beside it is told by several
    // rows on either side (a fast logger's), never by one noisy step.
    if (travel < 2 * kNoiseMetres) return rowsBeside(i - 1, -1) >= kFewestSpeedSteps && rowsBeside(i, +1) >= kFewestSpeedSteps;
    return runsStraightAcross(i, kSpeedSpanMs, cosine);
  }

  // Driven on through the step from row i − 1 to row i by the speeds the file gives: well above walking pace at
  // the two rows of the step and at the row beyond each, the travel across it at least half of what the slower of
  // the two rows' speeds covers in `shortest` and at most what the faster covers in two `interval`s, and the path
  // going on the way it went at either end (within 80°), each of the three steps clear of the fixes' noise. Where
  // the fixes' own steps are too uneven, or too noisy, to tell the speed beside the step, the file's speeds still
  // tell a car that never stood.
  bool givenSpeedsRunOnAt(std::size_t i, Time shortest, Time interval) const {
    if (i < 2 || i + 1 >= times_.size()) return false;
    double slowest = std::numeric_limits<double>::infinity();
    double fastest = 0;
    for (const std::size_t row : {i - 2, i - 1, i, i + 1}) {
      const auto speed = givenSpeedAt(row);
      if (!speed || *speed < kDrivingMetresPerMs) return false;
      if (row == i - 1 || row == i) {
        slowest = std::min(slowest, *speed);
        fastest = std::max(fastest, *speed);
      }
    }
    const double travel = metresBetween(i - 1, i);
    if (travel < slowest * static_cast<double>(shortest) / 2 ||
        travel > fastest * static_cast<double>(2 * interval) + kNoiseMetres) {
      return false;
    }
    const Offset before = offsetBetween(i - 2, i - 1);
    const Offset across = offsetBetween(i - 1, i);
    const Offset after = offsetBetween(i, i + 1);
    const auto clear = [](Offset o) { return std::hypot(o.north, o.east) > 2 * kNoiseMetres; };
    return clear(before) && clear(across) && clear(after) && turnsLittle(before, across, kOnwardTurnCosine) &&
           turnsLittle(across, after, kOnwardTurnCosine);
  }

  // Whether the car was well above walking pace at both rows of the step from row i − 1 to row i, its speed
  // there carried on from the second of rows beside the step by how it changed from the second beyond: a car
  // braking into a stop or pulling away from one averages more over that second than it had at the row.
  // So too over 3 s on either side, where the fixes' noise takes little off: a car at walking pace, its fixes
  // wandering by metres, may look driven over a second. `pastAHeldFix`: a fix held over right next to the step
  // (heldFixAt) is no stand there.
  bool drivingAtBothSides(std::size_t i, bool pastAHeldFix = false) const {
    return speedAtRow(i - 1, -1, pastAHeldFix).value_or(0) >= kDrivingMetresPerMs &&
           speedAtRow(i, +1, pastAHeldFix).value_or(0) >= kDrivingMetresPerMs &&
           speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0) >= kDrivingMetresPerMs &&
           speedBeginningAt(i, kEdgeSpeedSpanMs).value_or(0) >= kDrivingMetresPerMs;
  }

  // The time the step from row i − 1 to row i held by the car's travel, where the car drove on through it: well
  // above walking pace at both rows, at the mean of its speeds over 3 s either side. `straight`: only where the
  // path runs straight through the step (its heading on either side within 45° of the line across), so that the
  // time is the gap's to a tenth; otherwise, across a bend (the car going on the way it went, within 80° at
  // either end), the least time it may have held. None where the car did not drive on, or where that time would
  // be longer than any dropout (the rows after are no drive on from the rows before). `pastAHeldFix`: as for
  // drivingAtBothSides.
  std::optional<Time> heldAcross(std::size_t i, bool straight = true, bool pastAHeldFix = false) const {
    if (!drivingAtBothSides(i, pastAHeldFix) ||
        !runsStraightAcross(i, kEdgeSpeedSpanMs, straight ? kStraightTurnCosine : kOnwardTurnCosine)) {
      return std::nullopt;
    }
    // The straight travel over 3 s of rows tells a driving car's speed well enough without taking the fixes'
    // noise off it.
    const auto before = spanFrom(i - 1, -1, kEdgeSpeedSpanMs);
    const auto after = spanFrom(i, +1, kEdgeSpeedSpanMs);
    if (!before || !after) return std::nullopt;
    const double speed = (metresBetween(before->row, i - 1) / static_cast<double>(before->ms) +
                          metresBetween(i, after->row) / static_cast<double>(after->ms)) / 2;
    if (speed <= 0) return std::nullopt;
    const double held = metresBetween(i - 1, i) / speed;
    if (held > static_cast<double>(kLongestDropoutMs)) return std::nullopt;
    return static_cast<Time>(std::llround(held));
  }

  // The time (ms) the travel across the step from row i − 1 to row i takes at the pace of the steady rows beside it
  // (their straight travel over 3 s on either side, the fixes' noise left in: at walking pace it is most of the
  // way); none where no such rows lie beside it, or they did not move.
  std::optional<double> timeAtThePaceBeside(std::size_t i) const {
    double metres = 0;
    double ms = 0;
    if (const auto before = spanFrom(i - 1, -1, kEdgeSpeedSpanMs)) {
      metres += metresBetween(before->row, i - 1);
      ms += static_cast<double>(before->ms);
    }
    if (const auto after = spanFrom(i, +1, kEdgeSpeedSpanMs)) {
      metres += metresBetween(i, after->row);
      ms += static_cast<double>(after->ms);
    }
    if (metres <= 0 || ms <= 0) return std::nullopt;
    return metresBetween(i - 1, i) * ms / metres;
  }

  // So too where no steady rows lie beside the step (a logger that writes every few seconds at a crawl): at the pace
  // of the two steps right beside it, each forward and no longer than `longest`; none where either is missing or
  // the car did not move over them.
  std::optional<double> timeAtTheStepsBeside(std::size_t i, Time longest) const {
    if (i < 2 || i + 1 >= times_.size()) return std::nullopt;
    const Time before = static_cast<Time>(times_[i - 1]) - times_[i - 2];
    const Time after = static_cast<Time>(times_[i + 1]) - times_[i];
    if (before <= 0 || after <= 0 || before > longest || after > longest) return std::nullopt;
    const double metres = metresBetween(i - 2, i - 1) + metresBetween(i, i + 1);
    if (metres <= 0) return std::nullopt;
    return metresBetween(i - 1, i) * static_cast<double>(before + after) / metres;
  }

  // The time (ms) the travel across the step from row i − 1 to row i takes at the pace the car kept along the
  // steady rows beside it: their way step by step over 3 s on either side (a car crawling wanders, so the straight
  // line across those rows falls short of its way), none where that way on either side is within the fixes' noise,
  // or on both within four times it (a car standing keeps no pace).
  std::optional<double> timeAlongThePaceBeside(std::size_t i) const {
    const auto before = spanFrom(i - 1, -1, kEdgeSpeedSpanMs);
    const auto after = spanFrom(i, +1, kEdgeSpeedSpanMs);
    if (!before || !after) return std::nullopt;
    const double wayBefore = wayAlong(before->row, i - 1);
    const double wayAfter = wayAlong(i, after->row);
    if (wayBefore <= kNoiseMetres || wayAfter <= kNoiseMetres || wayBefore + wayAfter <= 4 * kNoiseMetres) {
      return std::nullopt;
    }
    return metresBetween(i - 1, i) * static_cast<double>(before->ms + after->ms) / (wayBefore + wayAfter);
  }

  // Whether the car may have stood within the step from row i − 1 to row i: its travel across the step is no
  // shorter than braking to a stand from its speed before it and pulling away to its speed after it would take at
  // the hardest braking (pulling away takes longer still). Shorter, the car drove on through the step at speed.
  bool mayStandWithin(std::size_t i) const {
    const auto before = speedEndingAt(i - 1);
    const auto after = speedBeginningAt(i);
    if (!before || !after) return true;
    const double stopping = metresToStandAndPullAway(*before, *after);
    return metresBetween(i - 1, i) >= stopping;
  }

  // The car drove through the `stepMs` from row i − 1 to row i: well above walking pace beside it, the travel
  // across it at least half of what that speed covers in that time (a gap of a sparse file, a dropout).
  bool drivesThrough(std::size_t i, Time stepMs) const {
    const double speed = std::max(speedEndingAt(i - 1).value_or(0), speedBeginningAt(i).value_or(0));
    return speed >= kDrivingMetresPerMs && metresBetween(i - 1, i) >= speed * static_cast<double>(stepMs) / 2;
  }

  // Whether the travel across the step from row i − 1 to row i is further than the car covers in `ms` at `share`
  // times its speed beside the step (the most of its speeds over a second and over 3 s on either side), and 30 m.
  bool outrunAcross(std::size_t i, Time ms, double share) const {
    if (!known()) return false;
    const double speed = std::max({speedEndingAt(i - 1).value_or(0), speedBeginningAt(i).value_or(0),
                                   speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0),
                                   speedBeginningAt(i, kEdgeSpeedSpanMs).value_or(0)});
    return metresBetween(i - 1, i) > share * speed * static_cast<double>(std::max<Time>(ms, 0)) + kJumpMetres;
  }

  // The least time (ms) the step from row i − 1 to row i held by the travel across it, less the fixes' noise, at
  // `share` times the fastest the car went beside it (over a second and over 3 s on either side), and never less
  // than walking pace: a car crawling or standing beside the step may have pulled away and stopped within it.
  double leastTimeAcross(std::size_t i, double share) const {
    if (!known()) return 0;
    const double speed = std::max({kDrivingMetresPerMs, speedEndingAt(i - 1).value_or(0),
                                   speedBeginningAt(i).value_or(0), speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0),
                                   speedBeginningAt(i, kEdgeSpeedSpanMs).value_or(0)});
    return std::max(0.0, metresBetween(i - 1, i) - kNoiseMetres) / (share * speed);
  }

  // Whether the path runs straight through the step from row i − 1 to row i: the car's heading over `span` of
  // the steady rows right before it and right after it each turns no more than 45° from the straight line
  // across it. Only then does the travel across a gap tell its length: where the path bends through it (a
  // hairpin while the logger was paused), the straight line across falls short of the drive by any amount.
  // `cosine`: of the widest turn allowed at either end.
  bool runsStraightAcross(std::size_t i, Time span, double cosine = kStraightTurnCosine) const {
    const auto before = spanFrom(i - 1, -1, span);
    const auto after = spanFrom(i, +1, span);
    if (!before || !after) return false;
    const Offset across = offsetBetween(i - 1, i);
    return turnsLittle(offsetBetween(before->row, i - 1), across, cosine) &&
           turnsLittle(across, offsetBetween(i, after->row), cosine);
  }

  // Where the car was at `atMs` between rows `a` and `b` (by time), and how far row `row` lies from there.
  double metresFromBetween(std::size_t row, std::size_t a, std::size_t b, double atMs) const {
    const double from = static_cast<double>(times_[a]);
    const double to = static_cast<double>(times_[b]);
    const double share = to > from ? std::clamp((atMs - from) / (to - from), 0.0, 1.0) : 0.0;
    const double latitude = places_.latitudes[a] + share * (places_.latitudes[b] - places_.latitudes[a]);
    const double longitude = places_.longitudes[a] + share * (places_.longitudes[b] - places_.longitudes[a]);
    const double north = (places_.latitudes[row] - latitude) * kMetresPerDegree;
    const double east = (places_.longitudes[row] - longitude) * kMetresPerDegree *
                        std::cos(latitude * std::numbers::pi / 180);
    return std::hypot(north, east);
  }

 private:
  // From row `a` to row `b`, in metres east and north.
  struct Offset {
    double east = 0;
    double north = 0;
  };
  Offset offsetBetween(std::size_t a, std::size_t b) const {
    return {(places_.longitudes[b] - places_.longitudes[a]) * kMetresPerDegree *
                std::cos((places_.latitudes[a] + places_.latitudes[b]) / 2 * std::numbers::pi / 180),
            (places_.latitudes[b] - places_.latitudes[a]) * kMetresPerDegree};
  }
  static bool turnsLittle(Offset from, Offset to, double cosine) {
    const double lengths = std::hypot(from.east, from.north) * std::hypot(to.east, to.north);
    return lengths > 0 && from.east * to.east + from.north * to.north >= cosine * lengths;
  }

  // How many steady rows the speed over a second from row `row` on (`direction` +1) or back (−1) is told by.
  std::size_t rowsBeside(std::size_t row, int direction) const {
    const auto spanned = spanFrom(row, direction, kSpeedSpanMs);
    return spanned ? (spanned->row > row ? spanned->row - row : row - spanned->row) : 0;
  }

  // The speed at row `row` itself, seen from the side `direction` (+1 the rows after it, −1 those before): the
  // speed over the second of steady rows next to it, less half its change from the second beyond, when the car
  // slows towards the row (never more than the second next to it says). `pastAHeldFix`: where the row next to it
  // is a fix held over (heldFixAt), the speed over the second beyond that.
  std::optional<double> speedAtRow(std::size_t row, int direction, bool pastAHeldFix = false) const {
    const auto near = spanFrom(row, direction, kSpeedSpanMs);
    if (!near) return std::nullopt;
    const double nearSpeed = speedOf(row, *near);
    const auto far = spanFrom(near->row, direction, kSpeedSpanMs);
    if (!far) return nearSpeed;
    const double farSpeed = speedOf(near->row, *far);
    if (pastAHeldFix && heldFixAt(row, near->row, direction)) return farSpeed;
    const double middles = static_cast<double>(near->ms + far->ms) / 2;
    const double change = (nearSpeed - farSpeed) / middles * static_cast<double>(std::min(near->ms, kSpeedSpanMs)) / 2;
    return std::max(0.0, nearSpeed + std::min(0.0, change));
  }

  // Whether row `next`, the row right after row `row` going `direction`, is a fix held over: written where row
  // `row` lay (within the fixes' noise), while the step beyond it travels further than pulling away from a stand
  // at the hardest rate covers in its time. No car stood there.
  bool heldFixAt(std::size_t row, std::size_t next, int direction) const {
    if (next == row || metresBetween(row, next) > kNoiseMetres) return false;
    if (direction < 0 ? next == 0 : next + 1 >= times_.size()) return false;
    const std::size_t beyond = direction < 0 ? next - 1 : next + 1;
    const double ms = static_cast<double>(magnitude(static_cast<Time>(times_[beyond]) - times_[next]));
    if (ms <= 0 || ms > static_cast<double>(2 * stampInterval_ + spread_)) return false;
    return metresBetween(next, beyond) > kHardestBrakingMetresPerMs2 * ms * ms / 2 + kNoiseMetres;
  }

  double oneRowAt(std::size_t i, Time interval) const {
    const double speed = std::max(speedEndingAt(i - 1).value_or(0), speedBeginningAt(i).value_or(0));
    return speed * static_cast<double>(interval);
  }
  double oneRowAt(std::size_t i) const { return oneRowAt(i, interval_); }

  // Over rows that follow one another by up to two intervals (and the spread), as far as `span` or kSpeedRows
  // reach, the straight travel less the fixes' noise; none over less than half that span.
  std::optional<double> speedOver(std::size_t from, int direction, Time span) const {
    const auto spanned = spanFrom(from, direction, span);
    if (!spanned) return std::nullopt;
    return speedOf(from, *spanned);
  }

  // The steady rows from row `from` on (`direction` +1) or back (−1) that tell the car's speed and heading there:
  // the row they reach and the time they span.
  struct Span {
    std::size_t row = 0;
    Time ms = 0;
  };
  double speedOf(std::size_t from, const Span& spanned) const {
    return std::max(0.0, metresBetween(from, spanned.row) - kNoiseMetres) / static_cast<double>(spanned.ms);
  }
  std::optional<Span> spanFrom(std::size_t from, int direction, Time span) const {
    const std::size_t count = times_.size();
    std::size_t to = from;
    Time spanned = 0;
    std::size_t rows = 0;
    for (; rows < kSpeedRows && spanned < span; ++rows) {
      if (direction < 0 ? to == 0 : to + 1 >= count) break;
      const std::size_t next = direction < 0 ? to - 1 : to + 1;
      const Time step = magnitude(static_cast<Time>(times_[next]) - times_[to]);
      if (step > 2 * stampInterval_ + spread_) break;
      // Rows stamped alike: a row's share of the interval each; a tie among jittered rows counts nothing.
      spanned += ties_ ? interval_ : step;
      to = next;
    }
    // Three steady steps at least tell the speed, where a dropout lies nearer than half the span.
    if (spanned <= 0 || (2 * spanned < std::min<Time>(span, kSpeedRows * interval_) && rows < kFewestSpeedSteps)) {
      return std::nullopt;
    }
    return Span{to, spanned};
  }

  // The way from row `from` to row `to` (from ≤ to) along the fixes of every row between.
  double wayAlong(std::size_t from, std::size_t to) const {
    double way = 0;
    for (std::size_t k = from; k < to; ++k) way += metresBetween(k, k + 1);
    return way;
  }

  LoggerRowPlaces places_;
  std::span<const std::int64_t> times_;
  Time interval_;        // the time one row takes
  Time stampInterval_;   // the interval between the stamps
  Time spread_;
  bool ties_;            // several rows stamped alike
};

// Whether the rows on both sides of row `at` (a step back) follow one another at the file's interval, so the
// row after the step is timed exactly one interval after the row before it: up to two steps each side, at
// least one.
bool steadyAround(std::span<const std::int64_t> times, std::size_t at, Time interval) {
  const Time tolerance = std::max<Time>(2, interval / 5);
  const auto steady = [&](std::size_t i) {  // the step from row i − 1 to row i
    return magnitude(static_cast<Time>(times[i]) - times[i - 1] - interval) <= tolerance;
  };
  if (at < 2 || at + 1 >= times.size()) return false;
  if (!steady(at - 1) || (at >= 3 && !steady(at - 2))) return false;
  return steady(at + 1) && (at + 2 >= times.size() || steady(at + 2));
}

// Whether a speed the rows tell is below driving pace (none told: not).
bool belowDrivingPace(std::optional<double> speed) { return speed && *speed < kDrivingMetresPerMs; }

// Whether a speed is below driving pace or not told at all (a side without rows fits any pace).
bool untoldOrBelowDrivingPace(std::optional<double> speed) { return !speed || *speed < kDrivingMetresPerMs; }

// The walk itself, row by row in file order: each step of the clock is judged once, by the steps named below.
class ClockWalker {
 public:
  ClockWalker(std::span<const std::int64_t> raw, const LoggerRowPlaces& places)
      : raw_(raw),
        count_(raw.size()),
        steady_(steadyStepsOf(raw)),
        path_(places, raw, steady_),
        given_(raw.size()),
        kept_(raw.size(), false) {
    std::size_t nearTies = 0;
    for (std::size_t i = 1; i < count_; ++i) {
      const Time step = rawAt(i) - rawAt(i - 1);
      // A step back is the clock's, never the rhythm's (a record of uneven steps spreads them forward): on a
      // record of 1–10 s steps, a run stamped 10 s ahead that ends before a 3 s dropout steps back by under its
      // spread, and still ends the run. Past two late stamps' reach in a file of one row a stamp.
      if (step < -steady_.spread || (steady_.rowsPerStamp == 1 && step < -2 * kLateStampMs)) backSteps_.push_back(i);
      if (step - steady_.interval > steady_.spread) aheadSteps_.push_back(i);
      if (magnitude(step) <= steady_.spread) ++nearTies;
    }
    repeatsStamps_ = nearTies > 1;
    for (std::size_t i = 1; i < count_; ++i) {
      if (magnitude(stepAt(i)) <= steady_.interval / 20) ++stampsShared_;
    }
  }

  LoggerClockWalk walk() {
    if (count_ == 0) return {};
    std::size_t i = 0;
    if (leaveOutAFirstRowFarOff()) {
      leaveOut(0, 1);
      i = 1;
    }
    keep(i, rawAt(i));
    latest_ = given_[i];
    firstTime_ = given_[i];
    for (++i; i < count_;) i = judgeRow(i);
    return finish();
  }

 private:
  Time rawAt(std::size_t i) const { return raw_[i]; }
  Time stepAt(std::size_t i) const { return rawAt(i) - rawAt(i - 1); }
  Time farOff() const { return std::max(kFarOffMs, kFarOffRows * steady_.interval); }

  void keep(std::size_t i, Time time) {
    given_[i] = time;
    kept_[i] = true;
  }
  // Kept at `time`, the clock's latest time moving on to it when it lies past.
  void keepOnTheClock(std::size_t i, Time time) {
    keep(i, time);
    latest_ = std::max(latest_, time);
  }
  void leaveOut(std::size_t from, std::size_t to) { damaged_ += static_cast<std::int64_t>(to - from); }

  // The first row stamped far off the row after it, while the path runs on (or, for a row ahead, with no path
  // to say otherwise): a damaged stamp, left out. The rows after it hold their clock. Not where the third row
  // lies on the first row's clock: then the second row is the one off, a run of its own.
  bool leaveOutAFirstRowFarOff() const {
    if (count_ < 3) return false;
    const Time step = rawAt(1) - rawAt(0);
    if (rawAt(2) < rawAt(1) - steady_.spread) return false;  // the row after does not hold the clock either
    if (magnitude(rawAt(2) - rawAt(0) - 2 * steady_.interval) <= steady_.spread + steady_.interval) return false;
    // A day and more off the row after it, either way, while that row holds the clock: a lone damaged stamp, as a
    // row between two others is, wherever its fix lies.
    const bool isolated = magnitude(step) > kDayMs && rawAt(2) - rawAt(1) <= kDayMs;
    if (step < -steady_.spread) return isolated || (-step >= farOff() && !(path_.known() && path_.jumpsAt(1)));
    const bool drivenOn = path_.known() && path_.speedBeginningAt(1, kEdgeSpeedSpanMs).value_or(0) >= kDrivingMetresPerMs &&
                          path_.runsOnAt(1);
    // A first row far before the second while the car stands where it stood (no jump between them): the logger
    // writes its rows at its rate from its first, so the first row's stamp is the one off.
    // Not where the record holds a stand as slow and as long of its own: the first row may be written at its start.
    const bool standsOn = path_.known() && !path_.jumpsAt(1) && path_.runsOnAt(1, steady_.rowInterval) &&
                          !writtenOnlyWhileMovingBeside(1, 2, step);
    return isolated || (step >= farOff() && (drivenOn || standsOn)) || firstStepNoneOfTheFilesOwn(step) ||
           firstStepDrivenOnThrough(step);
  }

  // A first step, `step` ahead, of ten row intervals and more than a few seconds and departing from the rhythm
  // of the steps after it, that the car drove on through without standing, by the speeds the file gives at both
  // its rows: well above walking pace at each, the travel across the step at least half a row's at the slower of
  // them and shorter than braking to a stand from the first and pulling away to the second take at the hardest
  // braking. A car that never stands spends no longer slowing from one speed and pulling away to the other than
  // the two speeds take at that rate; a step more than twice that long holds a time the car never spent there,
  // so the first row's stamp is the one off. A pause at the start (the car standing or creeping at either row,
  // or driving on through a dropout, its travel as long as the time) leaves the first row where its stamp puts it,
  // whatever the file's other steps hold.
  bool firstStepDrivenOnThrough(Time step) const {
    if (!path_.known() || step < farOff() || step > kDayMs || !departsFromTheRhythm(1, step)) return false;
    const auto first = path_.givenSpeedAt(0);
    const auto second = path_.givenSpeedAt(1);
    if (!first || !second || std::min(*first, *second) < kDrivingMetresPerMs) return false;
    const double travel = path_.metresBetween(0, 1);
    const double standing = metresToStandAndPullAway(*first, *second);
    const double slowingAndPullingAway = (*first + *second) / kHardestBrakingMetresPerMs2;
    return travel >= std::min(*first, *second) * static_cast<double>(steady_.rowInterval) / 2 && travel < standing &&
           static_cast<double>(step) > 2 * slowingAndPullingAway;
  }

  // A first step, `step` ahead, longer than a pause of a few seconds and departing from the rhythm of the steps
  // after it, where every other step of the file at least half as long (up to a day) holds more travel than the
  // first step's pace covers in it: the logger writes no step near that long at that pace, standing or crawling
  // (a watch that pauses only where it lost its fixes on the move, a logger that never pauses at all), so the
  // first row's stamp is the one off. A step of the file's own as slow and at least half as long (a logger that
  // paused 25 s while the car crept 9 m, that stood 15 s without a row, that lost one row in a 5 s stretch at
  // walking pace) leaves the first row where its stamp puts it.
  bool firstStepNoneOfTheFilesOwn(Time step) const {
    if (!path_.known() || step <= kFarOffMs || step > kDayMs || !departsFromTheRhythm(1, step)) return false;
    return !aStepOfTheFilesOwnAsSlow(1, step);
  }

  // Whether the edge step into row `edge` (the first or the last), `step` long, may be a stand without rows of a
  // logger that writes only while the car moves: the step beside it, into row `next` (the second row's after the
  // first, the last row's before), moves further than the fixes' noise (no rows written standing there at the
  // rhythm), and the record holds a stand as slow and as long of its own (aStepOfTheFilesOwnAsSlow).
  bool writtenOnlyWhileMovingBeside(std::size_t edge, std::size_t next, Time step) const {
    if (!path_.known() || count_ < 3 || next < 1) return false;
    return path_.metresBetween(next - 1, next) > kNoiseMetres && aStepOfTheFilesOwnAsSlow(edge, step);
  }

  // Whether a step of the file other than the edge step into row `edge` (the first or the last) is at least half as
  // long as `step` (up to a day) and holds no more travel than the edge step's pace covers in it: a stand or crawl
  // of the record's own as slow, so the edge step may be one too.
  bool aStepOfTheFilesOwnAsSlow(std::size_t edge, Time step) const {
    return aStepOfTheFilesOwnAsSlow(edge, step, static_cast<double>(step) / 2);
  }

  // The same, counting only the steps at least `atLeast` long.
  bool aStepOfTheFilesOwnAsSlow(std::size_t edge, Time step, double atLeast) const {
    if (!path_.known()) return false;
    const double pace = path_.metresBetween(edge - 1, edge) / static_cast<double>(step);
    for (std::size_t j = 1; j < count_; ++j) {
      const Time other = stepAt(j);
      if (j == edge || static_cast<double>(other) < atLeast || other > kDayMs) continue;
      if (path_.metresBetween(j - 1, j) <= pace * static_cast<double>(other) + kNoiseMetres) return true;
    }
    return false;
  }

  // How far off the steps of its own recording a step into row i lies far off: where a step of more than a day
  // before it joins a later recording to the file (the logger set to another rate days on), ten of that
  // recording's own median steps where that is further than the file's reach; the file's reach elsewhere. A
  // recording of 3–8 s steps does not write its 21 s step as a stray of a 1 s one.
  Time farOffInItsRecording(std::size_t i) const {
    std::size_t from = i;
    while (from > 1 && magnitude(stepAt(from - 1)) <= kDayMs) --from;
    if (from <= 1) return farOff();
    std::vector<Time> own;
    for (std::size_t k = from; k < i; ++k) {
      if (stepAt(k) > 0) own.push_back(stepAt(k));
    }
    if (own.empty()) return farOff();
    const auto middle = own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2);
    std::nth_element(own.begin(), middle, own.end());
    return std::max(farOff(), kFarOffRows * *middle);
  }

  // A row between two others stamped more than a day off both of them: a lone damaged stamp, left out as the
  // sort and merge of every parser leaves it out.
  bool loneFarOff(std::size_t i) const {
    if (i + 1 >= count_) return false;
    return magnitude(stepAt(i)) > kDayMs && magnitude(stepAt(i + 1)) > kDayMs;
  }

  // One row, judged by where its time lies from the latest time kept on the clock; returns the next row to
  // judge.
  std::size_t judgeRow(std::size_t i) {
    if (loneFarOff(i)) {
      leaveOut(i, i + 1);
      if (path_.known() && rawAt(i + 1) - rawAt(i - 1) > kUntimedHoleMs) untimedAcross_.emplace_back(i - 1, i + 1);
      return i + 1;
    }
    const Time time = rawAt(i) + shift_;
    const Time step = time - latest_;
    if (step < -steady_.spread) return stepBack(i, time);
    if (step < 0 && (setBackWithinTheSpread(i, step) || setBackByTheTravelAtThePace(i, step) ||
                     setBackCrawlingOnWithinTheSpread(i, step))) {
      return stepBack(i, time, true);
    }
    if (step < 0 && travelOutrunsTheTwoSteps(i)) {
      keepAcrossAnUntimedStepBack(i, time);
      return i + 1;
    }
    if (clockWentBackWithinTheSpread(i, step)) return stepBackWithinTheSpread(i, time);
    if (step <= steady_.spread && steppedBackOneInterval(i, step)) {
      timeOnFrom(i, time);
      return i + 1;
    }
    if (const auto held = setBackInsideTheStep(i, step)) {
      timeOnFrom(i, time, latest_ + *held);
      return i + 1;
    }
    if (step - steady_.interval > steady_.spread) return stepAhead(i, time);
    if (strayFixStampedOffItsSlot(i, step)) {
      keepOnTheClock(i, latest_ + (rawAt(i + 1) + shift_ - latest_) / 2);
      ++straysAtTheirSlots_;
      return i + 1;
    }
    keepOnTheClock(i, time);  // on the clock, or written out of order within its spread: sorted in
    return i + 1;
  }

  // Whether row i, `step` after the latest row, is a fix off the path stamped off its slot on a steady record (its
  // spread under a tenth of its interval, one row a stamp): the step into it short of the interval by more than
  // the spread, the row after it back on the slots (two intervals after the row before, within the spread), the
  // steps beside those at the interval, and the fix lying far off the path at both of its steps (each further
  // than 30 m and three times the way the rows either side lie apart), those rows a path of their own. Its place
  // tells nothing of its time, and its stamp lies off the logger's rate: it was taken at its slot, half-way
  // between the rows either side, where the path's own rows put the laps across it. A fix on the path keeps its stamp,
  // however far off its slot: there the path tells the time it was taken.
  bool strayFixStampedOffItsSlot(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 10 * steady_.spread >= steady_.interval) return false;
    if (i < 2 || i + 2 >= count_ || !kept_[i - 1] || given_[i - 1] != latest_) return false;
    const Time interval = steady_.interval;
    const auto atTheInterval = [&](std::size_t k) { return magnitude(stepAt(k) - interval) <= steady_.spread; };
    if (interval - step <= steady_.spread || !atTheInterval(i - 1) || !atTheInterval(i + 2) ||
        magnitude(rawAt(i + 1) - rawAt(i - 1) - 2 * interval) > steady_.spread) {
      return false;
    }
    const double across = path_.metresBetween(i - 1, i + 1);
    const double off = std::min(path_.metresBetween(i - 1, i), path_.metresBetween(i, i + 1));
    return off > 3 * across + kJumpMetres;
  }

  // Whether the clock went back at row i by less than the spread of the file's steps forward, `step` behind the
  // latest time: further back than a row written late lies, in a file that stamps one row a stamp, where the car
  // stands still through the step (no further apart than the fixes' noise, below walking pace over 3 s either
  // side). A record of uneven steps (a watch's 1–16 s) spreads its steps forward by seconds, but never steps back:
  // rows at one place, whose path cannot order them, stamped seconds behind the row before are the clock set back
  // while standing.
  bool clockWentBackWithinTheSpread(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || step >= -kLateStampMs) return false;
    return standsStillThrough(i);
  }

  // The clock set back at row i by less than the spread, the car standing still (clockWentBackWithinTheSpread).
  // Where the step back undoes an earlier step ahead that is a step of the file's own rhythm there (no departure
  // from the steps around it), two rows or more before it, that step began no run stamped ahead (only a departing
  // step does), so the rows between are no such run: the step back is the clock's, timed on from the latest row.
  // Not where a lone row lies between the two: that is as well one row stamped ahead, the rows after it on their
  // own clock. Otherwise it is judged as any step back is.
  std::size_t stepBackWithinTheSpread(std::size_t i, Time time) {
    if (const auto opening = openingOf(i);
        opening && *opening >= mendedUpTo_ && i - *opening > 1 && !departsFromTheRhythm(*opening, stepAt(*opening))) {
      timeOnFrom(i, time);
      return i + 1;
    }
    return stepBack(i, time);
  }

  // A row at about the latest time, a row's travel on from the row before while the car drives on, and the
  // rows after it holding its clock: the clock set back by one interval. Only where the interval stands clear
  // of the spread, and never in a file that repeats its stamps (ties are merged, not steps).
  bool steppedBackOneInterval(std::size_t i, Time step) const {
    if (!path_.known() || repeatsStamps_ || steady_.interval <= 3 * steady_.spread || step < -steady_.spread) {
      return false;
    }
    if (i + 1 >= count_ || magnitude(rawAt(i + 1) - rawAt(i) - steady_.interval) > steady_.spread) return false;
    return path_.rowOnAt(i);
  }

  // Whether the step back at row i, `step` (no further back than the spread of the file's steps), is the clock
  // set back by the car's travel: the car drove on straight through it, well above walking pace on both sides,
  // for a time that puts row i after the row before by more than the spread, so that the clock went back by more
  // than a row written late lies off (and the spread). Sorted in by its stamp, row i would lie before the row
  // before it, the car driving back along its path. Not in a file that stamps several rows alike, whose ties are
  // no steps, nor right after a step ahead past the spread unless the travel across both steps proves the row
  // between at its instant: the row before may be one stamped ahead, the step back its end (stepBack judges such
  // steps beyond the spread).
  bool setBackWithinTheSpread(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return false;
    const auto held = path_.heldAcross(i);
    // So too where the row's fix lies far on from where the path was at its stamp (fixLiesPastItsStampsPlace).
    if (!std::binary_search(aheadSteps_.begin(), aheadSteps_.end(), i - 1) && fixLiesPastItsStampsPlace(i, step)) {
      return true;
    }
    if (!held || *held <= steady_.spread || *held - step <= kLateStampMs + steady_.spread) return false;
    if (!std::binary_search(aheadSteps_.begin(), aheadSteps_.end(), i - 1)) return true;
    // After a step ahead past the spread, only where the travel across both steps, timed at the car's speed over
    // 3 s before the step ahead and after the step back (well above walking pace on both sides; across a bend it
    // tells less), puts row i after row i − 2 by more than the two steps' stamps, a late stamp and the spread: a row
    // stamped ahead between them leaves that span as driven, so the clock went back there.
    if (i < 2) return false;
    const auto before = path_.speedEndingAt(i - 2, kEdgeSpeedSpanMs);
    const auto after = path_.speedBeginningAt(i, kEdgeSpeedSpanMs);
    if (!before || !after || *before < kDrivingMetresPerMs || *after < kDrivingMetresPerMs) return false;
    return bothStepsOutrunTheirStamps(i);
  }

  // Whether the step back at row i, `step` (no further back than the spread of the file's steps), is the clock set
  // back by the travel across it at the pace of the rows beside it, below driving pace on either side
  // (setBackWithinTheSpread asks the car well above walking pace on both): the path runs on by about a row's travel, row
  // i on the way to the row after it, and that travel, the fixes' noise at both rows taken off, takes longer at
  // the pace beside it than the stamps' step leaves it by more than a row written late lies off and the spread.
  // Sorted in by its stamp, row i would put the car back along its path (a
  // sport watch's 1–16 s record at 3 m/s, its clock set back 8 s at a 7 s step of 21 m: stamped 1 s behind the row
  // before; a running watch pulling away from 3.5 m/s to 7 m/s, its clock set back 4.2 s at a 4 s step of 27 m:
  // stamped 0.2 s behind the row before). Right after a step ahead past the spread, only where the travel across
  // both steps outruns their stamps (bothStepsOutrunTheirStamps): else the row before may be one stamped ahead, the
  // step back its end.
  bool setBackByTheTravelAtThePace(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || i + 1 >= count_ || !crawlsOnEitherSide(i) ||
        !path_.runsOnAt(i)) {
      return false;
    }
    if (std::binary_search(aheadSteps_.begin(), aheadSteps_.end(), i - 1) && !bothStepsOutrunTheirStamps(i)) return false;
    const double travel = path_.metresBetween(i - 1, i);
    // On the way from the row before to the row after (no fix left behind where the car was at its stamp).
    if (travel + path_.metresBetween(i, i + 1) > 1.5 * path_.metresBetween(i - 1, i + 1) + 2 * kNoiseMetres) {
      return false;
    }
    const double clear = travel - 2 * kNoiseMetres;
    const auto took = path_.timeAtThePaceBeside(i);
    if (clear <= 0 || !took) return false;
    return *took * clear / travel - static_cast<double>(step) > static_cast<double>(kLateStampMs + steady_.spread);
  }

  // Whether the step ahead into row k and the step back at row i, on a steady record (its spread under a tenth of
  // its interval) where the car was below driving pace beside both, hold less than two of its steps together (but
  // for the spread, endsShortOfTwoSteps): such a logger writes its rows at its interval, standing or crawling, so
  // each end of a run stamped ahead holds a step of its own, and the rows between are no such run (a track logger's
  // 5 s rows, a 7 s step the car stood through, and the clock set back 8 s at a 5 s step thirteen rows later as the
  // car crawls on 24 m: the two steps hold 4 s). The step back is the clock's.
  bool steadyEndsShortOfTwoRows(std::size_t k, std::size_t i) const {
    if (10 * steady_.spread >= steady_.interval || !crawlsBeside(k) || !crawlsBeside(i)) return false;
    return endsShortOfTwoSteps(k, i, stepAt(k) - beyondARow(k) + stepAt(i));
  }

  // Whether the car was below driving pace over 3 s of rows on both sides of the step into row k.
  bool crawlsBeside(std::size_t k) const {
    return path_.known() && belowDrivingPace(path_.speedEndingAt(k - 1, kEdgeSpeedSpanMs)) &&
           belowDrivingPace(path_.speedBeginningAt(k, kEdgeSpeedSpanMs));
  }

  // Whether the car was below driving pace over 3 s of rows on one side of the step into row k or both.
  bool crawlsOnEitherSide(std::size_t k) const {
    return path_.known() && (belowDrivingPace(path_.speedEndingAt(k - 1, kEdgeSpeedSpanMs)) ||
                             belowDrivingPace(path_.speedBeginningAt(k, kEdgeSpeedSpanMs)));
  }

  // Whether the travel across the step ahead into row i − 1 and the step back at row i, at the mean of the car's
  // speeds over 3 s before the one and after the other (across a bend it tells less), puts row i after row i − 2 by
  // more than the two steps' stamps, a late stamp and the spread: a row stamped ahead between them leaves that span
  // as driven, so the clock went back at row i.
  bool bothStepsOutrunTheirStamps(std::size_t i) const {
    if (i < 2) return false;
    const auto before = path_.speedEndingAt(i - 2, kEdgeSpeedSpanMs);
    const auto after = path_.speedBeginningAt(i, kEdgeSpeedSpanMs);
    if (!before || !after || *before + *after <= 0) return false;
    const double across = (path_.metresBetween(i - 2, i - 1) + path_.metresBetween(i - 1, i)) / ((*before + *after) / 2);
    return across - static_cast<double>(stepAt(i - 1) + stepAt(i)) > static_cast<double>(kLateStampMs + steady_.spread);
  }

  // Whether the car crawled through the step ahead into row k for as long as its stamps say, below driving pace
  // over 3 s on both sides: its travel at the pace the car kept along the rows beside it took two thirds of the
  // step or more, and no more than it and a row. The plain reading explains such a step, so it is no end of a
  // shift: a step back its own travel proves the clock's is timed on, not paired with it (a sport watch at 9 km/h,
  // a real 11 s step of 28 m, and the clock set back 8 s a hundred rows later, stamped 1 s behind the row before
  // it: no longer those hundred rows read as stamped 6 s ahead and kept at their stamps). Where a later slow step
  // may put it right, the step back is not proven so (putRightMayFollowAtThePace).
  bool crawledThroughAsStamped(std::size_t k) const {
    if (!path_.known() || path_.heldAcross(k, false)) return false;
    if (!crawlsBeside(k)) return false;
    const auto took = path_.timeAlongThePaceBeside(k);
    const auto step = static_cast<double>(stepAt(k));
    return took && 3 * *took >= 2 * step && *took <= step + static_cast<double>(intervalBefore(k));
  }

  // Whether the step back at row i, `step` (no further back than the spread of the file's steps), is the clock set
  // back while the car moved on below driving pace, by its travel: row i further on from the row before than three
  // times the fixes' noise and on the way to the row after (no fix off the path), and that travel, less the noise,
  // taking longer even at twice the pace the car kept along the rows beside it than the stamps leave it by more than
  // a row written late lies off. A row written late lies where the car was at its stamp, behind the row before it;
  // sorted in by its stamp, this row would put the car back along its path (a sport watch's 1–16 s rows at 9 km/h,
  // the clock set back 8 s at a 7 s step: stamped 1 s behind the row before, 21 m on from it). Not right after a
  // step ahead past the spread: the row before may be one stamped ahead, the step back its end.
  bool setBackCrawlingOnWithinTheSpread(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || i < 2 || i + 1 >= count_ || !kept_[i - 1] ||
        given_[i - 1] != latest_ || std::binary_search(aheadSteps_.begin(), aheadSteps_.end(), i - 1)) {
      return false;
    }
    const double travel = path_.metresBetween(i - 1, i);
    if (travel <= 3 * kNoiseMetres) return false;
    const double through = travel + path_.metresBetween(i, i + 1);
    if (through > 2 * path_.metresBetween(i - 1, i + 1) + 2 * kNoiseMetres) return false;
    const auto took = path_.timeAlongThePaceBeside(i);
    if (!took) return false;
    const double least = *took * (travel - 2 * kNoiseMetres) / travel / 2;
    if (least - static_cast<double>(step) <= static_cast<double>(kLateStampMs)) return false;
    return !putRightMayFollowAtThePace(i, static_cast<Time>(std::llround(*took)) - step);
  }

  // The time (ms) the travel across the step into row i takes at the pace beside it: along the steady rows on both
  // sides, else their straight travel on either side, else the two steps right beside it; none where no pace is
  // told there.
  std::optional<double> timeAtThePaceAround(std::size_t i) const {
    if (const auto along = path_.timeAlongThePaceBeside(i)) return along;
    if (const auto straight = path_.timeAtThePaceBeside(i)) return straight;
    return path_.timeAtTheStepsBeside(i, kFarOffMs);
  }

  // Whether the car was below driving pace beside the step into row i over 3 s of rows on each side where rows
  // tell it (a dropout right after the step leaves that side untold), on one side at least.
  bool belowDrivingPaceBeside(std::size_t i) const {
    const auto before = path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs);
    const auto after = path_.speedBeginningAt(i, kEdgeSpeedSpanMs);
    return (before || after) && untoldOrBelowDrivingPace(before) && untoldOrBelowDrivingPace(after);
  }

  // Whether the time column going back at row i tells its own set-back by the travel across it: the car well above
  // walking pace over 3 s of rows on both sides, on a record of one row a stamp with a path, and moving on at the
  // rows right beside it (a stand there may hide in the step back as well, holding any time).
  bool setBackToldAtSpeed(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || i < 2 || i + 1 >= count_) return false;
    return path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0) >= kDrivingMetresPerMs &&
           path_.speedBeginningAt(i, kEdgeSpeedSpanMs).value_or(0) >= kDrivingMetresPerMs &&
           !stoodThroughTheStep(i - 1) && !stoodThroughTheStep(i + 1);
  }

  // Whether the step ahead into row k, which the step back at row i undoes by the stamps, is a gap the plain reading
  // explains, while the step back tells its own set-back (setBackToldAtSpeed): its travel, clear of the fixes' noise,
  // takes two thirds of it or more at the pace beside it and no more than it and a row (driven through as long as
  // it is stamped), and the travel across both steps at the pace beside each takes longer than the two together
  // hold by more than a row, the spread and a quarter of it. Read as rows stamped ahead between them, the two would
  // hold all the time the car took over both; so no run begins there. Such a gap may lie among the rows of a run
  // that begins earlier, so the search goes on past it as past a step the stamps do not pair. A handheld's 1–3 s
  // record at its own travel, a real 4 s step of 33 m as the car pulls away, and the clock set back 8 s for good at
  // 8–11 m/s where a 2 s dropout ends 65 rows later, stamped 4 s behind: the two steps hold no time for 60 m.
  bool travelFillsBothStepsAtThePace(std::size_t k, std::size_t i) const {
    if (!setBackToldAtSpeed(i) || stoodThroughTheStep(k)) return false;
    const auto aheadTook = timeAtThePaceAround(k);
    const auto backTook = timeAtThePaceAround(i);
    const auto step = static_cast<double>(stepAt(k));
    if (!aheadTook || !backTook || 3 * *aheadTook < 2 * step ||
        *aheadTook > step + static_cast<double>(intervalBefore(k))) {
      return false;
    }
    const double travelTook = *aheadTook + *backTook;
    const double asARun = static_cast<double>(std::max<Time>(0, stepAt(k) + stepAt(i)));
    return travelTook - asARun > static_cast<double>(intervalBefore(i) + steady_.spread) + travelTook / 4;
  }

  // Whether the step ahead into row k is a stand or crawl of the record's own, no end of the shift the step back at
  // row i tells (setBackToldAtSpeed): the car below walking pace over 3 s of rows on both sides of it, or on the side
  // the rows tell (none told at the file's first step, where any pace fits), or standing at the rows right beside it
  // on both sides (pulling away at speed after a stop), with room to stand within it. The plain reading explains it
  // (the handheld above, whose real 8 s stand of 2.4 m at the start the stamps would pair with the step back), so it
  // proves no end, and only a step the car drove through in clearly less time than its stamps say may begin the run
  // past it.
  bool standOfItsOwnBeforeASetBackToldAtSpeed(std::size_t k, std::size_t i) const {
    if (!setBackToldAtSpeed(i) || !path_.mayStandWithin(k)) return false;
    if (untoldOrBelowDrivingPace(path_.speedEndingAt(k - 1, kEdgeSpeedSpanMs)) &&
        untoldOrBelowDrivingPace(path_.speedBeginningAt(k, kEdgeSpeedSpanMs))) {
      return true;
    }
    return k >= 2 && k + 1 < count_ && stoodThroughTheStep(k - 1) && stoodThroughTheStep(k + 1);
  }

  // Whether the step ahead into row j, read by the stamps as the end of rows stamped back from the step back at row
  // i, is a stop the plain reading explains, while the step back tells its own set-back (setBackToldAtSpeed): the car
  // well above walking pace over 3 s of rows on one side and below it on the other (braking into a stand or pulling
  // away from one), with room to stand within the step. A stop proves no end of that shift, so it reaches the
  // file's end. (Where the car stood on both sides, a logger that writes its rows standing at its rhythm tells by
  // its stamps alone where the clock was put right.) The handheld above, with a real 8 s stop of 4.8 m 54 rows
  // after the step back: no longer those rows read as stamped 4 s back and the rows after the stop left 8 s early.
  bool standEndsNoSetBackToldAtSpeed(std::size_t i, std::size_t j) const {
    if (!setBackToldAtSpeed(i) || !path_.mayStandWithin(j)) return false;
    const double before = path_.speedEndingAt(j - 1, kEdgeSpeedSpanMs).value_or(0);
    const double after = path_.speedBeginningAt(j, kEdgeSpeedSpanMs).value_or(0);
    return (before < kDrivingMetresPerMs) != (after < kDrivingMetresPerMs);
  }

  // Whether the car stood through the step into row k: its fixes either side lie within the fixes' noise of each
  // other, as a logger's own stand writes them.
  bool stoodThroughTheStep(std::size_t k) const { return path_.metresBetween(k - 1, k) <= 2 * kNoiseMetres; }

  // Whether the step ahead into row `opening` and the step back at row i (the time column going back by more than
  // the spread) hold too little time together for rows stamped ahead between them: read as that run, the two steps
  // hold only what their sum leaves, yet their travel at the pace beside each takes longer than that by more than a
  // row and the spread. The plain reading explains the step ahead (a stand, a crawl, a gap driven through), so it
  // is no end of a shift, and the step back is the clock's (a cycling computer at 8 km/h, a real 8 s stand of 5 m,
  // and the clock set back 8 s four rows later: the two steps leave 2 s for 7 m at 1 m/s).
  bool runRefutedByThePaceBeside(std::size_t opening, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !belowDrivingPaceBeside(i)) return false;
    const auto aheadTook = timeAtThePaceAround(opening);
    const auto backTook = timeAtThePaceAround(i);
    if (!aheadTook || !backTook) return false;
    // A step ahead departing from the rhythm nearer the step back may begin the run instead (a lone row stamped
    // ahead across a dropout). A stand the plain reading explains (the record's own pause, its fixes within their
    // noise of each other) is no end of a shift, so it begins none; but then a lone row ahead of the rhythm right
    // before the step back may still be the one stamped ahead.
    bool pastAStand = false;
    for (std::size_t k = opening + 1; k < i; ++k) {
      if (stepAt(k) <= intervalBefore(k) + steady_.spread || !departsFromTheRhythm(k, stepAt(k))) continue;
      if (k + 1 == i || !stoodThroughTheStep(k)) return false;
      pastAStand = true;
    }
    if (pastAStand && stepAt(i - 1) > intervalBefore(i - 1) + steady_.spread) return false;
    const double asARun = static_cast<double>(stepAt(opening) + stepAt(i));
    return *aheadTook + *backTook - asARun > static_cast<double>(intervalBefore(i) + steady_.spread);
  }

  // Whether a later step ahead, below driving pace, may put right a clock set back by `setBack` at row i: the step
  // goes ahead beyond the time its travel took at the pace beside it (a row at least; a stand's travel takes none)
  // by about as much (within the shortest step of the rhythm there and half the spread). At walking pace no travel
  // proves a step too long for it, so the file cannot tell such a put-right from a clock set back for good and a
  // slow step of the record's own: the rows stay at their stamps, as the sort and merge has them.
  bool putRightMayFollowAtThePace(std::size_t i, Time setBack) const {
    auto j = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
    for (std::size_t tried = 0; j != aheadSteps_.end() && tried < kRunEndCandidates; ++j, ++tried) {
      if (stepAt(*j) >= kHourMs) return false;
      if (path_.heldAcross(*j, false)) continue;
      // Where no pace is told beside the step, its travel took at least what it takes at the fastest beside it (and
      // walking pace at the least): a step of 83 m holds no stand at walking pace, however long.
      const Time took = static_cast<Time>(std::llround(timeAtThePaceAround(*j).value_or(path_.leastTimeAcross(*j, 1))));
      const Time beyond = stepAt(*j) - std::max(took, intervalBefore(*j));
      if (magnitude(beyond - setBack) <= shortestStepBeside(*j, steady_.spread / 2) + steady_.spread / 2) return true;
    }
    return false;
  }

  // Whether a later step ahead where the car crawled or stood (below driving pace on both sides, with room to stand
  // within it) may hold the put-right of a clock set back by `setBack` at row i: it goes ahead beyond the time its
  // travel took at the pace beside it (where no pace is told there, at the fastest beside it) by half that much or
  // more, and by no more than that and the shortest step of the rhythm there. At a crawl the fixes' noise is much of
  // the travel, so the time it took is told no closer (a cycling computer at 4 km/h, a put-right where a 2 s
  // dropout hides 6 m of travel), and the file cannot tell the put-right from a stand of the record's own.
  bool putRightMayFollowAtACrawl(std::size_t i, Time setBack) const {
    auto j = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
    for (std::size_t tried = 0; j != aheadSteps_.end() && tried < kRunEndCandidates; ++j, ++tried) {
      if (stepAt(*j) >= kHourMs) return false;
      if (!crawlsBeside(*j) || !path_.mayStandWithin(*j)) continue;
      const double took = timeAtThePaceAround(*j).value_or(path_.leastTimeAcross(*j, 1));
      const Time beyond = stepAt(*j) - std::max(static_cast<Time>(std::llround(took)), intervalBefore(*j));
      const Time within = shortestStepBeside(*j, steady_.spread / 2) + steady_.spread / 2;
      if (2 * beyond >= setBack && beyond - setBack <= within) return true;
    }
    return false;
  }

  // Whether the step back at row i (within the spread of the file's steps, proven by neither the travel's timing
  // of the step nor where row i's fix lies) is still a step of the clock, by the speeds the file gives: the car
  // drove on through the step by them (givenSpeedsRunOnAt), and its travel from row i − 2 through row i − 1 to
  // row i, less the fixes' noise at each row, takes longer at the fastest of the three rows' speeds than their
  // stamps leave it by more than a row written late lies off. Sorted in by its stamp, row i would put the car back
  // along its path; and no row stamped alone (row i − 1 ahead, or row i written late) explains it, since both rows
  // either side of row i − 1 already lie too close for the way between them. Where the stamps then say how far the
  // clock went back is another matter: the travel times a step to no better than the file's speeds and the fixes'
  // steps agree, and across a bend, or where a later step of the rhythm may as well put the clock right, the size
  // of the step and where it ends are unknown (a 2 s record's clock set back 3.09 s at a 3 s step, 77 m at the
  // rows' 127–172 km/h, a real 5 s step 24 rows later that a set-back of 2 s put right at it would write alike).
  bool travelOutrunsTheTwoSteps(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || i < 2 || !kept_[i - 1] || !kept_[i - 2] ||
        given_[i - 1] != latest_ || stepAt(i - 1) <= 0) {
      return false;
    }
    if (!path_.givenSpeedsRunOnAt(i, intervalBefore(i), intervalBefore(i))) return false;
    double fastest = 0;
    for (const std::size_t row : {i - 2, i - 1, i}) fastest = std::max(fastest, path_.givenSpeedAt(row).value_or(0));
    if (fastest < kDrivingMetresPerMs) return false;
    const double travel = std::max(0.0, path_.metresBetween(i - 2, i - 1) - 2 * kNoiseMetres) +
                          std::max(0.0, path_.metresBetween(i - 1, i) - 2 * kNoiseMetres);
    const Time stamped = rawAt(i) + shift_ - given_[i - 2];
    return travel / fastest - static_cast<double>(stamped) > static_cast<double>(kLateStampMs);
  }

  // The clock set back at row i as travelOutrunsTheTwoSteps proves, by an amount the file does not tell: the rows
  // stay at their own stamps, as the sort and merge has them, the step named once as rows kept at their stamps,
  // and the laps that meet among the rows it mixes (from the last row kept at or before row i's time to the row
  // after it) not timed, so that no lap is timed across the car's path driven back and forth.
  void keepAcrossAnUntimedStepBack(std::size_t i, Time time) {
    std::size_t before = i - 1;
    while (before > 0 && (!kept_[before] || given_[before] > time)) --before;
    ++keptAtStamps_;
    untimedAcross_.emplace_back(before, i + 1);
    keepFromHereOn(i, time);
  }

  // Whether row i, `step` behind the latest row (within the spread of the file's steps), is the clock set back rather
  // than a row written late, by where its fix lies: the car well above walking pace over the second and the 3 s before
  // the step (the rows after it may begin with a dropout, so the speed after it is not asked), row i a row's travel on
  // from the row before and on the way to the row after it (no fix off the path: the travel through it no more than
  // twice the straight line from the row before to the row after, and the fixes' noise; a bend of a track logger's 5 s
  // rows at 40 m/s turns 80° within the two steps), its travel at the speed before it taking more than a row interval
  // and a late stamp's reach beyond its stamp's step; and its fix more than 30 m and the fixes' noise from where the
  // path was at its stamp, between the two rows kept whose times it lies between. A row written late lies where the car
  // was at its stamp; sorted in by it, this row would put the car back along its path (a cycling computer at 31 m/s,
  // its clock set back 2.47 s where the next step is a 4 s dropout: stamped 1.4 s behind the row before, 29 m on from
  // it).
  bool fixLiesPastItsStampsPlace(std::size_t i, Time step) const {
    if (i + 1 >= count_ || !path_.runsOnAt(i)) return false;
    const double through = path_.metresBetween(i - 1, i) + path_.metresBetween(i, i + 1);
    if (through > 2 * path_.metresBetween(i - 1, i + 1) + 2 * kNoiseMetres) return false;
    const double before = path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0);
    if (before < kDrivingMetresPerMs || path_.speedEndingAt(i - 1).value_or(0) < kDrivingMetresPerMs) return false;
    const double took = path_.metresBetween(i - 1, i) / before;
    if (took - static_cast<double>(step) <= static_cast<double>(std::max(kLateStampMs, intervalBefore(i)))) return false;
    // The two rows kept whose times the stamp lies between.
    const Time time = rawAt(i) + shift_;
    std::size_t k = i - 1;
    while (k > 0 && given_[k - 1] > time) --k;
    if (k == 0 || !kept_[k] || !kept_[k - 1] || given_[k - 1] > time) return false;
    // Where the path was then, by the two rows' own stamps (the walk may have moved them both).
    const double share = given_[k] > given_[k - 1] ? static_cast<double>(time - given_[k - 1]) /
                                                        static_cast<double>(given_[k] - given_[k - 1])
                                                  : 0.0;
    const double at = static_cast<double>(rawAt(k - 1)) + share * static_cast<double>(rawAt(k) - rawAt(k - 1));
    return path_.metresFromBetween(i, k - 1, k, at) > kJumpMetres + kNoiseMetres;
  }

  // The time column went back at row i: beyond its spread, or `provenByTheTravel` (setBackWithinTheSpread), within
  // it; then no row of it was written late or early.
  std::size_t stepBack(std::size_t i, Time time, bool provenByTheTravel = false) {
    const Time behind = latest_ - time;
    if (beforeTheStart(i, time, behind)) {
      ++beforeStart_;
      return i + 1;
    }
    // Rows written late, or stamped alike: sorted in by their own stamps, whatever the path says of them.
    if (const auto late = provenByTheTravel ? std::nullopt : endOfRun(i, false); late && lateOrEarly(i, *late, behind)) {
      return sortIn(i, *late);
    }
    if (const auto late = provenByTheTravel ? std::nullopt : backAmongItsStamp(i); late && lateOrEarly(i, *late, behind)) {
      return sortIn(i, *late);
    }
    // Another recording, where the path jumps far across the step, further than the car drove on through it in
    // any dropout: placed by its own stamps from here on.
    if (path_.known() && path_.jumpsAt(i) && !path_.heldAcross(i, false)) {
      shift_ = 0;
      keepFromHereOn(i, rawAt(i));
      return i + 1;
    }
    // A step back that undoes an earlier step ahead no run began at (a step of the file's own rhythm, as far as
    // the stamps tell): the rows between may be the ones stamped ahead, or the rows from here on stamped back.
    // The stamps prove neither, so the rows stay at their own stamps, as the sort and merge has them, and the
    // laps across both steps are not timed.
    // (Not the step ahead into the row before one the travel proves set back within the spread: the travel across
    // both steps proves that row at its instant.)
    const auto opening = openingOf(i);
    // (Nor a step ahead whose run the travel at the pace beside refutes: no earlier stand is paired with the step
    // back across it either.)
    const bool refuted = opening && *opening >= mendedUpTo_ && !provenByTheTravel && i - *opening >= 2 &&
                         runRefutedByThePaceBeside(*opening, i);
    if (opening && *opening >= mendedUpTo_ &&
        !(provenByTheTravel &&
          (*opening + 1 == i || droveThroughTheWholeStep(*opening, i, true) || crawledThroughAsStamped(*opening))) &&
        !refuted) {
      // But a few seconds of rows between them, kept as a pause: those rows were stamped ahead, timed on as a run,
      // which moves the fewest rows. Not where the car stood at both rows of the pause (a stand without rows is the
      // rhythm of a logger that stops writing while the car stands), nor where the step back leaves a gap the
      // travel times a further row's time. A lone row is placed between the rows either side however little room
      // the two steps leave it (a row with no slot of its own); more rows keep their own steps, so not where the
      // pause and the step back together hold less than two steps of the rhythm (the pause may as well be as long
      // as it says), nor where the pause is a stop or a crawl without rows that the step back undoes by more than
      // a row less or more.
      const bool lone = i - *opening == 1;
      const bool runProven =
          lone || (!endsShortOfTwoSteps(*opening, i, stepAt(*opening) + stepAt(i)) &&
                   !slowStepBeginsNoRun(*opening, i, std::min(intervalBefore(*opening), intervalBefore(i))));
      if (*opening == pauseRow_ && rawAt(i - 1) - rawAt(*opening) <= kLateRowMs && !standsThrough(*opening) &&
          runEndsAtItsGap(stepAt(*opening) - beyondARow(*opening), i, intervalBefore(*opening)) && runProven &&
          !(lone && loneRowsStepTimedByItsTravel(*opening))) {
        latest_ = latestBeforePause_;
        return timeOnRun(*opening, i);
      }
      if (lone && loneRowBetweenRowsOnOneClock(*opening, i)) {
        latest_ = given_[*opening - 1];  // timed on from the row before it
        return timeOnRun(*opening, i);
      }
      if (const auto end = putRightAfterAStand(*opening, i, behind)) return timeOnRun(i, *end);
      if (setBackAfterAStand(*opening, i, behind)) {
        timeOnFrom(i, time);
        return i + 1;
      }
      if (const auto end = putRightDrivenStraightThrough(i, behind)) return timeOnRunToItsPutRight(i, *end);
      const auto roundABend = putRightRoundABend(i, behind);
      if (roundABend && noStandWithinByTheGivenSpeeds(roundABend->first)) return timeOnRunToItsPutRight(i, *roundABend);
      ++keptAtStamps_;
      ++keptAcrossAStepAhead_;
      untimedAcross_.emplace_back(*opening - 1, *opening);
      untimedAcross_.emplace_back(i - 1, i);
      if (roundABend) untimedAcross_.emplace_back(roundABend->first - 1, roundABend->first);
      keepFromHereOn(i, time);
      return i + 1;
    }
    // A step back that brings the clock back by most of the latest step read as the clock set ahead (short of it
    // by no more than a short dropout holds, never past it by more than a row), nothing mended since: the rows
    // between may be stamped ahead (a dropout at the step back), or the clock set back again. The stamps prove
    // neither, so the rows stay at their own stamps, the laps across both steps not timed, and no step ahead is
    // named.
    if (!stepsAhead_.empty() && stepsAhead_.back().first >= mendedUpTo_) {
      const auto [row, aheadMs] = stepsAhead_.back();
      if (behind <= aheadMs + intervalBefore(i) + steady_.spread && aheadMs - behind <= kFarOffMs) {
        stepsAhead_.pop_back();
        return keepAtStampsAcross(row, i, time);
      }
    }
    if (const auto end = endOfRun(i, true)) return timeOnRun(i, *end);
    if (pauseUndoneShortOfADropout(i, behind)) {
      latest_ = latestBeforePause_;
      return timeOnRun(pauseRow_, i);
    }
    if (i + 1 == count_ && behind >= farOff()) {
      leaveOut(i, count_);  // a last row stamped far back
      return count_;
    }
    // The step back is the clock's, but a later step at a crawl may put it right: whether the rows set back end
    // there is not told, so they stay at their stamps, as the sort and merge has them.
    if (refuted) {
      const auto backTook = timeAtThePaceAround(i).value_or(static_cast<double>(intervalBefore(i)));
      if (putRightMayFollowAtACrawl(i, behind + std::llround(backTook))) return keepAtStampsAcross(*opening, i, time);
    }
    if (const auto stand = refuted ? std::nullopt : standUndoneByTheStepBacksTravel(i)) {
      return keepAtStampsAcross(*stand, i, time);
    }
    timeOnFrom(i, time);
    return i + 1;
  }

  // The rows from the step back at row i on kept at their stamps, named as the clock gone back or run ahead after
  // the step ahead into row `ahead`, the laps across both steps not timed.
  std::size_t keepAtStampsAcross(std::size_t ahead, std::size_t i, Time time) {
    ++keptAtStamps_;
    ++keptAcrossAStepAhead_;
    untimedAcross_.emplace_back(ahead - 1, ahead);
    untimedAcross_.emplace_back(i - 1, i);
    keepFromHereOn(i, time);
    return i + 1;
  }

  // The step ahead before the step back at row i (the nearest since the clock was last mended that departs from
  // the rhythm and is no slow gap of the record's own) that the step back undoes once the times the two steps'
  // own travel took at the pace beside them are told: the two steps together come to those times, within a row
  // and a quarter of them, and a row more lost at the step back (a dropout hidden in the step ahead is told by its
  // travel as well; where no steady rows lie beside the step back, the steps right beside it tell its pace); a
  // stand of the record's own among the rows between is passed over (standAmongTheRowsOffTheClock). The step
  // ahead is no drive at the pace beside it (the car crawled or stood there with room to stand within it, its
  // travel at that pace less than half the step), so the plain reading explains it as a stand and it proves no end
  // of a shift; yet the step back undoes it. The rows between may be stamped ahead, or the rows from the step back
  // on stamped back: the file cannot tell which, so neither reading is made, the rows stay at their stamps and the
  // laps across both steps are untimed, named as the clock gone back or run ahead before it (a cycling computer at walking pace, 51 rows stamped 20 s ahead ending at a
  // real 5 s step of 11 m: no longer the rows after it stored 16 s late, nor the run named as the clock going back).
  std::optional<std::size_t> standUndoneByTheStepBacksTravel(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !standsThrough(i)) return std::nullopt;
    auto backTook = path_.timeAtThePaceBeside(i);
    if (!backTook) backTook = path_.timeAtTheStepsBeside(i, kFarOffMs);
    if (!backTook) return std::nullopt;
    // The car stands through the step back, so a row lost there adds time its travel does not tell: never less.
    const auto hidden = static_cast<double>(intervalBefore(i));
    auto k = std::lower_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
    for (std::size_t tried = 0; k != aheadSteps_.begin() && tried < kRunEndCandidates; ++tried) {
      --k;
      if (*k < mendedUpTo_ || stepAt(*k) >= kHourMs) return std::nullopt;
      if (!departsFromTheRhythm(*k, stepAt(*k))) continue;
      const auto aheadTook = path_.timeAtThePaceBeside(*k);
      if (!aheadTook || 2 * *aheadTook >= static_cast<double>(stepAt(*k))) continue;  // a slow gap of its own
      const double offset = static_cast<double>(stepAt(*k) + stepAt(i)) - *aheadTook - *backTook;
      const double within = static_cast<double>(intervalBefore(*k) + steady_.spread) + (*aheadTook + *backTook) / 4;
      if (offset > within + hidden && standAmongTheRowsOffTheClock(*k, i)) continue;
      if (offset < -within || offset > within + hidden || !standsThrough(*k) || !path_.mayStandWithin(*k)) {
        return std::nullopt;
      }
      // Nor where the step back takes back more than the stand can hold beyond the rhythm's shortest step: the
      // rows after it are no run that the stand began.
      if (takesBackMoreThanTheStepHolds(*k, i)) return std::nullopt;
      return *k;
    }
    return std::nullopt;
  }

  // Whether the step ahead into row k, before the step back at row i, is a stand of the record's own among rows
  // that may be stamped ahead from an earlier step: the car stood at both its rows with room to stand within it,
  // and the step is longer than the step back goes back by more than a pause (a cycling computer that stopped
  // writing for half an hour at a stand). Such a step is no end of a shift, and the step back cannot undo it: the
  // step that began the rows off the clock lies before it.
  bool standAmongTheRowsOffTheClock(std::size_t k, std::size_t i) const {
    return standsThrough(k) && path_.mayStandWithin(k) && stepAt(k) + stepAt(i) > farOff() + intervalBefore(k);
  }

  // Where the rows from the step back at row i, `behind` the latest time, were stamped back, rather than the rows
  // from the step ahead into row `opening` (which it undoes) stamped ahead: the row after them, where a later step
  // ahead puts the clock right. Only where the car stood at both rows of the step ahead (a logger that stops
  // writing while the car stands takes such steps as its own rhythm, the clock as well as not), while it drove
  // on straight through the later step, at speed on both sides, its travel there timing the step's time to a
  // tenth: that step, less the time its travel took, is the clock going ahead by about what the step back took
  // it back (the rows the step back held, up to a short dropout, as undoesTheStep allows), and it departs from
  // the rhythm. That step proves a clock set back and put right; the stand, nothing.
  std::optional<std::size_t> putRightAfterAStand(std::size_t opening, std::size_t i, Time behind) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !standsThrough(opening)) return std::nullopt;
    const auto end = endOfRun(i, true);
    if (!end) return std::nullopt;
    const auto held = path_.heldAcross(*end);
    if (!held || *held <= 0 || !departsFromTheRhythm(*end, stepAt(*end))) return std::nullopt;
    const Time ahead = stepAt(*end) - std::max(*held, intervalBefore(*end));
    const Time setBack = behind + intervalBefore(i);
    const Time tenth = *held / 10 + steady_.spread;
    return ahead + tenth >= setBack && ahead - tenth <= setBack + intervalBefore(i) + kLateStampMs ? end : std::nullopt;
  }

  // Whether the step back at row i, `behind` the latest time, brings the clock back by most of the latest step
  // ahead kept as a pause, a few seconds of rows before it, nothing mended since: a step of ten row intervals or
  // more (and a few seconds) that departs from the rhythm, the car not standing at both of its rows, that the step
  // back undoes short of it by no more than a short dropout holds (one the travel does not time), never past it by
  // more than a row. Those few rows were stamped ahead (timed on as a run, which moves the fewest rows), not
  // every row from here on stamped back.
  bool pauseUndoneShortOfADropout(std::size_t i, Time behind) const {
    if (pauseRow_ == kNoRow || pauseRow_ < mendedUpTo_ || pauseRow_ >= i) return false;
    if (rawAt(i - 1) - rawAt(pauseRow_) > kLateRowMs || standsThrough(pauseRow_)) return false;
    const Time step = stepAt(pauseRow_);
    if (step < farOff() || !departsFromTheRhythm(pauseRow_, step, true)) return false;
    const Time ahead = step - intervalBefore(pauseRow_);
    return behind <= ahead + intervalBefore(i) + steady_.spread && ahead - behind <= kFarOffMs;
  }

  // Whether the step ahead into the lone row `opening` takes, at the driving pace of the step right before it (a
  // step forward of no more than a row and a half), two thirds of its stamped time or more, and half as much again
  // as that step: the travel proves the step ahead as stamped, so it begins no run stamped ahead (a cycling
  // computer at 6 m/s, a real 3 s step of 17 m, then a dropout hiding most of the clock set back 8 s at the next
  // row: that row is not the one off).
  bool loneRowsStepTimedByItsTravel(std::size_t opening) const {
    if (!path_.known() || opening < 2 || steady_.rowsPerStamp > 1) return false;
    const Time before = stepAt(opening - 1);
    if (before <= 0 || 2 * before > 3 * intervalBefore(opening)) return false;
    const double speed = path_.metresBetween(opening - 2, opening - 1) / static_cast<double>(before);
    if (speed < kDrivingMetresPerMs) return false;
    const double took = path_.metresBetween(opening - 1, opening) / speed;
    return 2 * took >= 3 * static_cast<double>(before) && 3 * took >= 2 * static_cast<double>(stepAt(opening));
  }

  // Whether the lone row `opening` lies between a step ahead and the step back at row i = opening + 1 that undoes
  // it, while row i goes on from the row before the lone row at the rhythm there (two row intervals after it, to a
  // tenth of one). Read as the clock set back at row i, the step back would undo the lone row's excess exactly, and
  // every row after it would move: the lone row is the one off, placed between the rows either side (a track
  // logger's row stamped 3 s ahead at a crawl, whose travel tells nothing).
  bool loneRowBetweenRowsOnOneClock(std::size_t opening, std::size_t i) const {
    if (opening < 1 || !kept_[opening - 1] || steady_.rowsPerStamp > 1) return false;
    const Time interval = intervalBefore(i);
    return magnitude(rawAt(i) - rawAt(opening - 1) - intervalBefore(opening) - interval) <= interval / 10;
  }

  // Whether the step back at row i, `behind` the latest time, is the clock set back after a stand, though it
  // undoes the step ahead into row `opening`: the car stands still through that step ahead, a step of the file's
  // own rhythm there (no departure from the steps around it), so it began no run stamped ahead; the car stands
  // still through the step back too, or drives on through it (well above walking pace on both sides, its travel
  // telling the time it held); and the step back goes further back than the spread of the file's steps and a late
  // stamp's reach beyond it. A record of uneven steps spreads its steps forward, never back: rows stamped seconds
  // behind the row before are the clock set back, not a lone row stamped a little ahead (whose step back after it
  // stays within that reach).
  bool setBackAfterAStand(std::size_t opening, std::size_t i, Time behind) const {
    return path_.known() && steady_.rowsPerStamp == 1 && behind > steady_.spread + kLateStampMs &&
           standsStillThrough(opening) && (standsStillThrough(i) || path_.heldAcross(i, false)) &&
           !departsFromTheRhythm(opening, stepAt(opening));
  }

  // Where the step back at row i, `behind` the latest time, is the clock set back though it undoes an earlier step
  // ahead (the rows between may be stamped ahead, as the stamps alone read it), and the first later step ahead past
  // the rhythm puts it right: the car drove straight on through that step at speed on both sides, so its travel
  // tells the time the gap held to a tenth (a dropout is travel; a row's travel at least: shorter, the car slowed
  // or stood within it), and the step goes ahead beyond that time by more
  // than a few seconds and more than the step back went back. Read so, the step back held that excess less
  // `behind`, and that must be a step of the rhythm beside it (no shorter than its shortest step, no longer than
  // its longest, to a tenth) that the car's travel across it does not outrun; and no step back lies between the
  // two. The row after that step ahead, back on the clock. Read the other way (rows stamped ahead before the step
  // back, the clock right after it), the later gap would hide seconds of standing on a straight the car drove on
  // through at speed, a second fault the stamps do not show. A step ahead past the rhythm whose travel tells no
  // time comes first: a fault of its own, or a stand, and nothing is proven.
  std::optional<std::pair<std::size_t, Time>> putRightDrivenStraightThrough(std::size_t i, Time behind) const {
    return putRightByALaterStep(i, behind, true);
  }

  // Where the step back at row i, more than a few seconds `behind` the latest time (a shorter one as well ends a
  // few rows stamped ahead), kept with the rows after it at their stamps, may have been put right by a later step
  // ahead the car drove on through at speed on both sides, round a bend (putRightDrivenStraightThrough asks a
  // straight one): the least time its travel took (the straight line across) leaves the step ahead past it by
  // more than a few seconds and the step back, by about what the step back went back and a step of the rhythm
  // beside it (to a tenth). A bend tells the time held only from below; where the speeds the file gives leave the
  // car no stand within the step (noStandWithinByTheGivenSpeeds), the step holds no more than slowing and pulling
  // away again take, so the clock was put right there by that excess, as for a straight one; otherwise nothing is
  // mended, but read by the stamps the laps across that step would hold seconds the car never spent, and are not
  // timed. Passed over on the way: steps ahead the car stood through (a stand of the record's own, the clock put
  // right within it or not), and steps no longer than the step back and a row, which cannot put it right.
  std::optional<std::pair<std::size_t, Time>> putRightRoundABend(std::size_t i, Time behind) const {
    if (behind <= kFarOffMs) return std::nullopt;
    return putRightByALaterStep(i, behind, false);
  }

  // The search of putRightDrivenStraightThrough (`straight`) and putRightRoundABend: the first later step ahead,
  // before any step back, whose travel tells the time it held (across a bend, from below) and that goes ahead past
  // that time by about the set-back. A straight path tells that time to a tenth, so the excess must pass the
  // threshold by that tenth; round a bend, steps with no room to put the clock right are passed over.
  std::optional<std::pair<std::size_t, Time>> putRightByALaterStep(std::size_t i, Time behind, bool straight) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return std::nullopt;
    const auto back = std::upper_bound(backSteps_.begin(), backSteps_.end(), i);
    std::size_t tried = 0;
    for (auto k = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
         k != aheadSteps_.end() && tried < kRunEndCandidates; ++k, ++tried) {
      const std::size_t j = *k;
      if (back != backSteps_.end() && *back < j) return std::nullopt;
      const auto held = path_.heldAcross(j, straight);
      const bool noRoom = !straight && (standsThrough(j) || stepAt(j) - intervalBefore(j) <= behind);
      const auto passOver = [&] { return !departsFromTheRhythm(j, stepAt(j)) || noRoom; };
      if (!held || *held + *held / 10 + steady_.spread < intervalBefore(j)) {
        if (!passOver()) return std::nullopt;
        continue;
      }
      const Time setBack = stepAt(j) - std::max(*held, intervalBefore(j));
      const Time tenth = *held / 10 + steady_.spread;
      if (setBack - (straight ? tenth : 0) <= std::max(kFarOffMs, behind)) {
        if (!passOver()) return std::nullopt;
        continue;
      }
      const Time into = setBack - behind;
      if (into + tenth < shortestStepBeside(i, steady_.spread / 2) || into - tenth > longestStepBeside(i) ||
          path_.outrunAcross(i, into + tenth, 1.5)) {
        return std::nullopt;
      }
      return std::pair{j, setBack};
    }
    return std::nullopt;
  }

  // Whether the speeds the file gives at both rows of the step into row j leave the car no stand within it: well
  // above walking pace at each, and the travel across the step, the fixes' noise added, shorter than braking to a
  // stand from the first and pulling away to the second take at the hardest braking.
  bool noStandWithinByTheGivenSpeeds(std::size_t j) const {
    const auto from = path_.givenSpeedAt(j - 1);
    const auto to = path_.givenSpeedAt(j);
    if (!from || !to || std::min(*from, *to) < kDrivingMetresPerMs) return false;
    return path_.metresBetween(j - 1, j) + kNoiseMetres < metresToStandAndPullAway(*from, *to);
  }

  // Rows [i, end) timed on by `setBack` (putRightDrivenStraightThrough): the step out of them holds the time the
  // travel across it took. Named once as a step of the clock; the laps across either end are not timed.
  std::size_t timeOnRunToItsPutRight(std::size_t i, std::pair<std::size_t, Time> putRight) {
    const auto [end, setBack] = putRight;
    for (std::size_t k = i; k < end; ++k) keep(k, rawAt(k) + shift_ + setBack);
    ++stepsBack_;
    untimedAcross_.emplace_back(i - 1, i);
    untimedAcross_.emplace_back(end - 1, end);
    return keepBackOnTheClock(end);
  }

  // Whether the step ahead into row i, the car at walking pace beside it (a stop without rows, or a crawl through
  // one), begins no run that the step back at row `end` ends: such a step is as well a stop of the record's own
  // as the clock set ahead, so it begins a run only where the step back undoes it closely (the two steps
  // together a row at the rhythm beside each end, within half the spread and `slack`), or where the car stands
  // still through the step back, a short dropout there that no travel times. Walking pace over the second next to
  // the step and over 3 s there: a fix held over right after it, the car on at speed, is no crawl.
  bool slowStepBeginsNoRun(std::size_t i, std::size_t end, Time slack) const {
    return slowBeside(i, true) &&
           magnitude(stepAt(i) + stepAt(end) - intervalBefore(i) - intervalBefore(end)) > steady_.spread / 2 + slack &&
           !undoneAcrossAStand(stepAt(i) - beyondARow(i), end, intervalBefore(i));
  }

  // Whether the step ahead into row i, the car at walking pace beside it, begins the run of rows stamped ahead that
  // the step back at row `end` ends, though the two ends do not undo each other as closely as slowStepBeginsNoRun
  // asks: read otherwise, the step is a stop of the logger's own and the step back the clock set back for good, but
  // the car stood in no stop there. It drove on well above walking pace after the step, and its travel across it
  // is shorter than braking to a stand from its speed before it (where the rows tell it) and pulling away to its
  // speed after it take at the hardest braking; and the two ends agree as a run's do (endsAgreeAsARun).
  bool pulledAwayIntoARun(std::size_t i, std::size_t end) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return false;
    const double before = path_.speedEndingAt(i - 1).value_or(0);
    const double after = path_.speedBeginningAt(i).value_or(0);
    if (after < kDrivingMetresPerMs) return false;
    const double standing = metresToStandAndPullAway(before, after);
    if (path_.metresBetween(i - 1, i) >= standing) return false;
    return endsAgreeAsARun(i, end, path_.heldAcross(end, false));
  }

  // So too on a steady record (its steps spread by less than a tenth of its interval: a logger that writes at its
  // rate), where the car was moving at both ends of the step: not still over the rows before it (its travel there
  // more than the fixes' noise), well above walking pace after it, and further on across it than 30 m; and where
  // it drove on through the step back at row `end`, whose travel tells the time that step took. No stand the car
  // stood through lies in the step, so it is no stop of the logger's own with the clock set back for good after
  // it, and the two ends agree as a run's do (endsAgreeAsARun).
  bool movedOnIntoARun(std::size_t i, std::size_t end) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 10 * steady_.spread >= steady_.interval) return false;
    if (path_.speedEndingAt(i - 1).value_or(0) <= 0 || path_.speedBeginningAt(i).value_or(0) < kDrivingMetresPerMs ||
        path_.metresBetween(i - 1, i) <= kJumpMetres) {
      return false;
    }
    const auto out = path_.heldAcross(end, false);
    return out && endsAgreeAsARun(i, end, out);
  }

  // Whether the step ahead into row i and the step back at row `end` agree as the two ends of a run stamped ahead
  // once each is read by the time its travel takes at the pace beside it: the step in holds as much more time than
  // its travel takes as the step out holds less, to a second and the tenth a travel tells a time to, and the record
  // holds no stand as long of its own (aStepOfTheFilesOwnAsSlow). A dropout at either end (a logger of 1–6 s steps
  // missing a fix or two at a walk) holds time the stamps do not tell from a stand, so there the two steps do not
  // undo each other by their stamps (slowStepBeginsNoRun); their travel tells it. Read otherwise, the logger stood
  // as it never stands elsewhere, and just as long as the clock, set back for good a few rows on, then takes back.
  bool undoneAtThePaceBeside(std::size_t i, std::size_t end) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || stepAt(end) >= 0) return false;
    // Where no steady rows lie beside a step, the steps of the rhythm right beside it tell the pace, a 5 s one
    // stamped a little late among them.
    const auto took = [this](std::size_t k) {
      const auto around = timeAtThePaceAround(k);
      return around ? around : path_.timeAtTheStepsBeside(k, kFarOffMs + kLateStampMs);
    };
    const auto in = took(i);
    const auto out = took(end);
    if (!in || !out) return false;
    const double over = static_cast<double>(stepAt(i)) - *in;
    const double under = *out - static_cast<double>(stepAt(end));
    return std::abs(over - under) <= static_cast<double>(kLateStampMs) + kGapTravelShare * under &&
           !aStandOfTheFilesOwnAsLong(i, over);
  }

  // Whether the record holds a step of its own as slow as the step into row i and as long as the stand that step
  // would hold (`stood`, its time beyond what its travel takes at the pace beside it), less a step of the rhythm
  // there and a late stamp (the rows of a stand may fall either side of it), and at least half the step. A logger
  // that writes its rows on while it stands, its longest steps without rows 13 s, holds no 20 s stand without rows
  // of its own; half the step alone, the bar for an edge row (aStepOfTheFilesOwnAsSlow), lets its 13 s steps pass.
  bool aStandOfTheFilesOwnAsLong(std::size_t i, double stood) const {
    const double atLeast = stood - static_cast<double>(intervalBefore(i) + kLateStampMs);
    return aStepOfTheFilesOwnAsSlow(i, stepAt(i), std::max(atLeast, static_cast<double>(stepAt(i)) / 2));
  }

  // A run stamped ahead whose step in holds a dropout the car walked through (its travel further than a row's at the
  // pace beside it and clear of the fixes' noise, below driving pace, where no gap's time is told to a tenth): the end
  // of the run and the time the step in held by its travel, whole rows at the rhythm there. The step in, less that
  // time, departs from the rhythm and holds more than that time again, and the first step back after it undoes it at
  // the pace beside both ends (undoneAtThePaceBeside, which holds the record to no stand as long of its own), no step
  // between them holding as much beyond a row. Read otherwise, the car walked through the dropout and then stood, as
  // the record never stands elsewhere, just as long as the clock then takes back.
  struct WalkedIntoARun {
    std::size_t end = 0;
    Time into = 0;
  };
  std::optional<WalkedIntoARun> runAheadAfterAWalkedDropout(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || beyondARow(i) > 0 || !belowDrivingPaceBeside(i) ||
        stoodThroughTheStep(i)) {
      return std::nullopt;
    }
    const auto took = timeAtThePaceAround(i);
    const Time interval = intervalBefore(i);
    if (!took || interval <= 0) return std::nullopt;
    const Time into = std::max(interval, (static_cast<Time>(std::llround(*took)) + interval / 2) / interval * interval);
    // At a walk the pace may halve through a long dropout: its travel tells its time no nearer than that time.
    if (stepAt(i) - into <= into || !departsFromTheRhythm(i, stepAt(i) - into + interval, true)) return std::nullopt;
    const auto back = std::upper_bound(backSteps_.begin(), backSteps_.end(), i);
    if (back == backSteps_.end()) return std::nullopt;
    for (auto ahead = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
         ahead != aheadSteps_.end() && *ahead < *back; ++ahead) {
      if (stepAt(*ahead) - intervalBefore(*ahead) >= stepAt(i) - into) return std::nullopt;
    }
    if (!undoneAtThePaceBeside(i, *back)) return std::nullopt;
    return WalkedIntoARun{*back, into};
  }

  // Whether the step ahead into row i and the step back at row `end` agree as the two ends of a run stamped ahead,
  // `out` the least time the travel across the step back took (none where it tells none): the step into the run
  // less the clock's shift (the step back undone, less that time or a row) holds a row and at most a short dropout
  // more; and no pause between the two ends whose time no travel tells carries the clock across it by its stamps
  // alone (ends that agree across it agree by chance, as openingOf passes them by).
  bool endsAgreeAsARun(std::size_t i, std::size_t end, std::optional<Time> out) const {
    for (auto k = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i); k != aheadSteps_.end() && *k < end; ++k) {
      if (pausedDrivingOnUntimed(*k) || pulledAwayUntimed(*k, end)) return false;
    }
    const Time shift = std::max(out.value_or(0), intervalBefore(end)) - stepAt(end);
    const Time rest = stepAt(i) - shift;
    return rest + steady_.spread >= intervalBefore(i) && rest <= intervalBefore(i) + kFarOffMs + steady_.spread;
  }

  // Whether the step ahead into row j, read as the end of rows stamped back from row i (the two steps together
  // `both` long), would leave the car less time across it than its travel takes: the car may have stood within
  // the step (its travel no shorter than braking to a stand and pulling away take, DrivenPath::mayStandWithin), so
  // a step that long is as well a slow corner of the record's own; while read as the run's end, the step holds
  // only what the two steps together leave past the least time the step back took (its travel's, to a tenth, or
  // the rhythm's shortest step where the travel tells none), and in that time the car, going from the faster of
  // the speeds the fixes and the file give at row j − 1 to the faster at row j, gaining and losing speed no faster
  // than the hardest braking, could not cover the travel across it. No put-right lies there: the clock went back
  // for good at row i (a running watch's 7 s step crawled through a slow corner, 41 m, that read so would hold
  // a fraction of a second).
  bool runEndFasterThanTheCarGoes(std::size_t i, std::size_t j, Time both) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !path_.mayStandWithin(j)) return false;
    const auto held = path_.heldAcross(i, false);
    const Time least = held ? *held - *held / 10 : shortestStepBeside(i, 0);
    const Time leaves = both - least;
    if (leaves <= 0) return false;
    const double from = std::max(path_.speedEndingAt(j - 1).value_or(0), path_.givenSpeedAt(j - 1).value_or(0));
    const double to = std::max(path_.speedBeginningAt(j).value_or(0), path_.givenSpeedAt(j).value_or(0));
    const double ms = static_cast<double>(leaves);
    // Gaining speed at the hardest rate up to a peak and losing it again to `to`; where the two speeds lie further
    // apart than that rate bridges in the time, the faster of them all the way.
    const double peak = (kHardestBrakingMetresPerMs2 * ms + from + to) / 2;
    const double farthest = peak < std::max(from, to)
                                ? std::max(from, to) * ms
                                : (2 * peak * peak - from * from - to * to) / (2 * kHardestBrakingMetresPerMs2);
    return path_.metresBetween(j - 1, j) - kNoiseMetres > farthest;
  }

  // Whether the step ahead into row j is a step of the file's own rhythm there, with positions, on a steady record
  // (its spread under a tenth of its interval) whose rhythm holds longer steps now and then: no step departing
  // from the steps beside it, so no end of rows stamped back (a cycling computer's 3 s step among its 1–9 s ones,
  // minutes after its clock was set back 2 s for good).
  bool stepOfASteadyRhythm(std::size_t j) const {
    return path_.known() && 10 * steady_.spread < steady_.interval && !departsFromTheRhythm(j, stepAt(j), true);
  }

  // Whether the step ahead into row j, the car at walking pace beside it, is a step of the file's own rhythm there
  // (no further from the steps beside it, pauses of longer than a dropout aside, than they lie from one another):
  // a logger writes its rows unevenly while the car stands, and the travel tells no time across such a step, so
  // it proves no end of rows stamped back.
  bool stopsWithinTheRhythm(std::size_t j) const {
    return slowBeside(j) && !departsFromTheRhythm(j, stepAt(j), false, kLongestDropoutMs);
  }

  // Whether the car was at walking pace or slower on either side of the step ahead into row i (over the second of
  // rows right next to it): a stop without rows, or a crawl through one, as well as the clock.
  // `overThreeSeconds`: so too over 3 s of rows on that side, where rows lie there to tell it: a car that drives
  // on at speed over the seconds after (or before) one fix written where the one before it was crawled through no
  // stop there.
  // Where no steady rows tell the speed on a side (a step of the rhythm of a few seconds right next to it, 5 s at
  // most: over a longer one the car may have braked to a stand), the travel over that step tells it.
  bool slowBeside(std::size_t i, bool overThreeSeconds = false) const {
    if (!path_.known()) return false;
    const auto overTheStep = [&](std::size_t k) {  // the speed over the step into row k
      if (!overThreeSeconds || k < 1 || k >= count_ || stepAt(k) <= 0 || stepAt(k) > kFarOffMs) return 0.0;
      return std::max(0.0, path_.metresBetween(k - 1, k) - kNoiseMetres) / static_cast<double>(stepAt(k));
    };
    const auto slow = [&](std::optional<double> second, std::optional<double> seconds, std::size_t k) {
      return second.value_or(overTheStep(k)) < kDrivingMetresPerMs &&
             (!overThreeSeconds || seconds.value_or(overTheStep(k)) < kDrivingMetresPerMs);
    };
    return slow(path_.speedEndingAt(i - 1), path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs), i - 1) ||
           slow(path_.speedBeginningAt(i), path_.speedBeginningAt(i, kEdgeSpeedSpanMs), i + 1);
  }

  // Whether the car stood at both rows of the step ahead into row i: slower than walking pace over the second of
  // rows right before it and right after it. A logger that stops writing while the car stands takes such steps
  // as its own rhythm.
  bool standsThrough(std::size_t i) const {
    return path_.known() && path_.speedEndingAt(i - 1).value_or(0) < kDrivingMetresPerMs &&
           path_.speedBeginningAt(i).value_or(0) < kDrivingMetresPerMs;
  }

  // Whether the car drove on through the step ahead into row `opening` for about as long as its stamps say, and
  // on through the step back at row i, so that the step back, which undoes the step ahead by the stamps, is no
  // end of rows stamped ahead from there: read as that run, the step ahead would have held no more than it and
  // the step back together (the run's rows stamped at least as far ahead as the step back goes), and the least
  // time the travel across it took (the car well above walking pace on both sides, going on the way it went)
  // lies nearer the whole step than that. The step back is then the clock's, timed on by the travel.
  // `backProven`: the step back already proven the clock's (setBackWithinTheSpread), whether or not its travel
  // tells its time (a dropout right after it leaves no speed there).
  bool droveThroughTheWholeStep(std::size_t opening, std::size_t i, bool backProven = false) const {
    if (!path_.known()) return false;
    const auto held = path_.heldAcross(opening, false);
    if (!held || (!backProven && !path_.heldAcross(i, false))) return false;
    const Time step = stepAt(opening);
    const Time asARun = std::max<Time>(0, step + stepAt(i));
    return 2 * *held > step + asARun;
  }

  // Whether the travel across the step ahead into row `opening`, one that departs from the rhythm, is far more than
  // the car covers in the time that step would hold as the start of rows stamped ahead that the step back at row
  // i ends (the two steps together, and a row): more than twice what the fastest the car went over 3 s on either
  // side covers in that time, and 30 m, the step's own length at that speed covering it (no jump to another
  // recording). Only where the car stands through the step back, whose travel tells nothing: such a step ahead
  // began no run, whatever the car did right beside it (a logger at speed that held its last fix for a few rows
  // and then lost a few more writes the car standing, then far on), and the step back is the clock's.
  bool travelOutrunsTheRun(std::size_t opening, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return false;
    const double fastest = std::max(path_.speedEndingAt(opening - 1, kEdgeSpeedSpanMs).value_or(0),
                                    path_.speedBeginningAt(opening, kEdgeSpeedSpanMs).value_or(0));
    if (fastest < kDrivingMetresPerMs || !standsStillThrough(i) || !departsFromTheRhythm(opening, stepAt(opening))) {
      return false;
    }
    const Time asARun = std::max<Time>(0, stepAt(opening) + stepAt(i)) + intervalBefore(opening);
    const double travel = path_.metresBetween(opening - 1, opening);
    const double reach = 2 * fastest;
    return travel > reach * static_cast<double>(asARun) + kJumpMetres &&
           travel <= reach * static_cast<double>(stepAt(opening)) + kJumpMetres;
  }

  // Whether the car stands through the step from row i − 1 to row i: no further apart than the fixes' noise, and
  // below walking pace over 3 s of rows on either side.
  bool standsStillThrough(std::size_t i) const {
    return path_.metresBetween(i - 1, i) <= kNoiseMetres &&
           path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0) < kDrivingMetresPerMs &&
           path_.speedBeginningAt(i, kEdgeSpeedSpanMs).value_or(0) < kDrivingMetresPerMs;
  }

  // Whether the travel across the step back at row `stepBack` says the rows between it and the step the other way
  // at row `other` are no run off the clock, the two steps together `both` long: the least time the travel across
  // the step back took (the car well above walking pace on both sides, going on the way it went) leaves the
  // other step less than half the shortest step of the file's rhythm there. A car crawling into a stop and
  // standing through a long step, then driving on through the clock set back, is no run stamped ahead; nor is a
  // clock set back while driving put right by a long step taken at walking pace later on.
  bool runDisprovenByTheTravel(std::size_t stepBack, std::size_t other, Time both) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return false;
    const auto held = path_.heldAcross(stepBack, false);
    // The travel tells that time to an eighth (the car's speed through the step may differ that much from its
    // mean over the seconds either side).
    return held && 2 * (both - *held + *held / 8) < shortestStepBeside(other, steady_.spread / 2);
  }

  // The nearest step ahead before row i (a step back) that row i's step undoes, where the rows between may be
  // ones stamped ahead, none from another recording: past any the travel says began no such run (the car drove
  // through it as long as its stamps say, or the travel across the step back leaves it no time), only a step the
  // car drove through in clearly less time than its stamps say.
  std::optional<std::size_t> openingOf(std::size_t i) const {
    auto k = std::lower_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
    bool passed = false;  // past one the travel disproves
    for (std::size_t tried = 0; k != aheadSteps_.begin() && tried < kRunEndCandidates; ++tried) {
      --k;
      if (!undoesTheStep(stepAt(*k) - beyondARow(*k), i, intervalBefore(*k)) && !undoneOnceItsDropoutIsTold(*k, i)) {
        if (stepAt(*k) >= kHourMs) break;  // nor from another recording
        // Nor across a pause the car drove on through (well above walking pace at both of its rows) whose time no
        // travel tells: the stamps alone carry the clock across it, and a step back after it that undoes a step
        // ahead before it, but for that pause, pairs the two by chance. So too across a pause the car stood at the
        // start of and drove far off from.
        if (pausedDrivingOnUntimed(*k) || pulledAwayUntimed(*k, i) || pausedDrivingOnUntimedShort(*k)) break;
        continue;
      }
      if (travelFillsBothStepsAtThePace(*k, i)) continue;
      if (passed && !travelShortOfTheStep(*k)) continue;
      if (droveThroughTheWholeStep(*k, i) || setBackPastTheStep(*k, i) ||
          ((standsThrough(i) || droveIntoTheStepAtSpeed(*k)) && runOutrunByTheTravel(*k, i)) ||
          !runEndsAtItsGap(stepAt(*k) - beyondARow(*k), i, intervalBefore(*k)) ||
          runDisprovenByTheTravel(i, *k, stepAt(*k) - beyondARow(*k) + stepAt(i)) || travelOutrunsTheRun(*k, i) ||
          stopThenSetBackDrivingOn(*k, i) || pulledAwayLongerThanTheRunLeaves(*k, i) ||
          standTooShortForARun(*k, i) || drivenThroughAtTheSpeedsBeside(*k) || crawledThroughAtThePaceBeside(*k, i) ||
          holdsTooLittleForTheSetBack(*k, i) || bothStepsHoldNoTimeForTheirTravel(*k, i) ||
          takesBackMoreThanTheStepHolds(*k, i) || steadyEndsShortOfTwoRows(*k, i) ||
          standOfItsOwnBeforeASetBackToldAtSpeed(*k, i)) {
        passed = true;
        continue;
      }
      return *k;
    }
    return std::nullopt;
  }

  // Whether the step back at row i undoes the step ahead into row k once a short dropout hidden in that step is told
  // by its travel at the pace beside it (DrivenPath::timeAtThePaceBeside, in whole rows, a few seconds at most, the
  // step itself no longer than a few seconds and a row where the car was below driving pace on both sides):
  // below driving pace, or where the car slows through the step, the travel times no gap to a tenth, so beyondARow
  // tells none, yet a step whose travel takes rows more than one at the pace beside it lost those rows. The step
  // less them is judged as undoesTheStep judges any (a cycling computer at 3 m/s, two rows lost right before one row
  // stamped 3 s ahead: the step back undoes that row, not a real 3 s step of the record 538 rows before).
  bool undoneOnceItsDropoutIsTold(std::size_t k, std::size_t i) const {
    const Time interval = intervalBefore(k);
    // Where the car was below driving pace over 3 s on both sides, a longer step may hold a stand as well.
    if (!path_.known() || steady_.rowsPerStamp > 1 || beyondARow(k) > 0) return false;
    const bool slowOnBothSides = path_.speedEndingAt(k - 1, kEdgeSpeedSpanMs).value_or(0) < kDrivingMetresPerMs &&
                                 path_.speedBeginningAt(k, kEdgeSpeedSpanMs).value_or(0) < kDrivingMetresPerMs;
    if (slowOnBothSides && stepAt(k) > kFarOffMs + interval) return false;
    const auto took = path_.timeAtThePaceBeside(k);
    if (!took || *took <= static_cast<double>(interval + interval / 2) || *took > static_cast<double>(kFarOffMs)) {
      return false;
    }
    const Time rows =
        std::min(static_cast<Time>(std::llround(*took / static_cast<double>(interval))), stepAt(k) / interval);
    const Time dropout = (rows - 1) * interval;
    return dropout > 0 && undoesTheStep(stepAt(k) - dropout, i, interval);
  }

  // Whether the step ahead into row i is a gap of the record's own that the car drove through at about the speeds
  // beside it: ten row intervals and more than a few seconds, the time its travel took at those speeds
  // (DrivenPath::heldAcross, round a bend too) two thirds of the step as stamped or more (slowed through by a third
  // at most; a track logger's 34 s step of 366 m at 11–21 m/s). The plain reading explains such a step by the
  // file's own travel and speeds, so it is no end of a shift: no run stamped ahead begins there, and no step back
  // pairs with it.
  bool drivenThroughAtTheSpeedsBeside(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || stepAt(i) <= kFarOffMs ||
        stepAt(i) < kFarOffRows * steady_.interval) {
      return false;
    }
    const auto held = path_.heldAcross(i, false);
    return held && 3 * *held >= 2 * stepAt(i);
  }

  // Whether the step ahead into row k is a slow gap of the record's own that the car crawled through at about the
  // pace beside it, which the step back at row i does not undo: more than a few seconds, below driving pace over
  // 3 s on both sides, its travel more than three times the fixes' noise, the time that travel took at the pace of
  // the rows beside it (DrivenPath::timeAtThePaceBeside) two thirds of the step as stamped or more and no more than
  // it and a row, and what the step leaves beyond that time, with two row intervals, less than the step back. Below
  // driving pace the travel times no step to a tenth, but a run stamped ahead leaves the step's travel a row's or a
  // dropout's, and the step back takes back what the travel leaves. The plain reading explains such a step, so no
  // step back pairs with it (a cycling computer at 7 km/h, a real 9 s step of 15 m, the clock set back 8 s for good
  // four rows later: no longer read as the rows between stamped ahead).
  bool crawledThroughAtThePaceBeside(std::size_t k, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || stepAt(k) <= kFarOffMs ||
        path_.metresBetween(k - 1, k) <= 3 * kNoiseMetres) {
      return false;
    }
    if (!crawlsBeside(k)) return false;
    const auto took = path_.timeAtThePaceBeside(k);
    const auto step = static_cast<double>(stepAt(k));
    if (!took || 3 * *took < 2 * step || *took > step + static_cast<double>(intervalBefore(k))) return false;
    return static_cast<double>(stepAt(k) + 2 * intervalBefore(k)) - *took < static_cast<double>(-stepAt(i));
  }

  // Whether the car was below driving pace on both sides of the step into row i (crawlsBeside), its travel across
  // it more than three times the fixes' noise: a travel within a few metres times nothing at walking pace.
  bool crawledAcrossClearOfTheNoise(std::size_t i) const {
    return crawlsBeside(i) && path_.metresBetween(i - 1, i) > 3 * kNoiseMetres;
  }

  // Whether the step ahead into row k holds too little time beyond its travel's to be the start of a run that the
  // step back at row i ends, below driving pace on both sides of both steps (each travel clear of the fixes'
  // noise): at the pace of the rows beside each
  // (DrivenPath::timeAtThePaceBeside), the step ahead holds what it leaves beyond its travel's time, the step back
  // takes back its travel's time beyond its own, and the first falls short of the second by more than a late
  // stamp and a quarter of both travels' times. A run stamped ahead from row k would carry the clock's shift in
  // that step; a step the travel takes nearly whole carries none, so no step back pairs with it (a sport watch at
  // 3 m/s, a real 11 s step of 29 m ten minutes before its clock was set back 8 s at a 7 s step of 21 m).
  bool holdsTooLittleForTheSetBack(std::size_t k, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !crawledAcrossClearOfTheNoise(k) ||
        !crawledAcrossClearOfTheNoise(i)) {
      return false;
    }
    const auto aheadTook = path_.timeAtThePaceBeside(k);
    const auto backTook = path_.timeAtThePaceBeside(i);
    if (!aheadTook || !backTook) return false;
    const double held = static_cast<double>(stepAt(k)) - *aheadTook;
    const double takenBack = *backTook - static_cast<double>(stepAt(i));
    return takenBack - held > static_cast<double>(kLateStampMs) + (*aheadTook + *backTook) / 4;
  }

  // Whether the step ahead into row k and the step back at row i, on a steady record (its spread under a fifth of
  // its interval: jitter, no uneven rhythm), below driving pace over 3 s on either side of both, hold no time
  // between them for the car's travel across both: together no longer than the spread, while that travel, less the
  // fixes' noise at each step, is more than twice what the fastest pace there covers in them and a late stamp. Rows
  // stamped ahead from k to i leave the two steps together as long as the car took over both, however far the run
  // lay off; ground covered in no time is no drive, so no run begins at k, however little each travel alone clears
  // the noise by (holdsTooLittleForTheSetBack asks that of each). A cycling computer at 7 km/h, a real 5 s step of
  // 8 m, the clock set back 8 s for good where a 2 s dropout ends five rows later, stamped 5 s behind: 14 m in no
  // time, and the step back is timed on.
  bool bothStepsHoldNoTimeForTheirTravel(std::size_t k, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 5 * steady_.spread >= steady_.interval) return false;
    const Time both = stepAt(k) + stepAt(i);
    if (both > steady_.spread) return false;
    double fastest = 0;
    for (const std::size_t at : {k, i}) {
      fastest = std::max({fastest, path_.speedEndingAt(at - 1, kEdgeSpeedSpanMs).value_or(0),
                          path_.speedBeginningAt(at, kEdgeSpeedSpanMs).value_or(0)});
    }
    if (fastest >= kDrivingMetresPerMs) return false;
    const double travel = path_.metresBetween(k - 1, k) + path_.metresBetween(i - 1, i) - 2 * kNoiseMetres;
    return travel > 2 * fastest * static_cast<double>(std::max<Time>(both, 0) + steady_.spread + kLateStampMs);
  }

  // Whether the step back at row i takes the clock back further than the step ahead into row k can have carried it
  // ahead, by the rhythm alone, below driving pace across the step back and its travel clear of the fixes' noise:
  // no step of the record is shorter than the shortest of the rhythm beside it, so the step ahead holds at most
  // its excess over that step, and the step back takes back at least that step beyond its own; the first falls
  // short of the second by more than the spread and a late stamp (a track logger's 5 s rows at 4 m/s, a 7 s crawl
  // of 1 m, and the clock set back 8 s at a 5 s step of 24 m thirteen rows later: 2 s against 8 s).
  bool takesBackMoreThanTheStepHolds(std::size_t k, std::size_t i) const {
    if (!path_.known() || !crawledAcrossClearOfTheNoise(i)) return false;
    const Time held = stepAt(k) - shortestStepBeside(k, steady_.spread / 2);
    const Time takenBack = shortestStepBeside(i, steady_.spread / 2) - stepAt(i);
    return takenBack - held > steady_.spread + kLateStampMs;
  }

  // Whether the step ahead into row i is a stand of the record's own that the step back at row `end` undoes only by
  // a dropout hidden at that step: ten row intervals and more than a few seconds, the car below walking pace at
  // both its rows and its travel room enough to stand within it (DrivenPath::mayStandWithin), while the two steps
  // together lie off two rows at the rhythm by more than half the spread (undoneAcrossAStand allows a few seconds
  // there). The plain reading explains the stand, and nothing proves the dropout: no run stamped ahead begins
  // there (a cycling computer's 13 s stand, the clock set back 8 s for good nine minutes later, read as 545 rows
  // stamped 12 s ahead).
  bool standUndoneOnlyAcrossAHiddenDropout(std::size_t i, std::size_t end) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || stepAt(i) <= kFarOffMs ||
        stepAt(i) < kFarOffRows * steady_.interval) {
      return false;
    }
    return standsThrough(i) && path_.mayStandWithin(i) &&
           magnitude(stepAt(i) + stepAt(end) - intervalBefore(i) - intervalBefore(end)) > steady_.spread / 2;
  }

  // Whether the step ahead into row i, on a steady record (its spread under a fifth of its interval), is a stand
  // the plain reading explains (the car below walking pace at both its rows, with room to stand within it) that
  // the step back at row `end` would end as a run stamped ahead, while a later step ahead departing from the rhythm
  // undoes that step back as well: the stamps read as well as a clock set back at `end` and put right there, and
  // the stand proves no end of a shift, so no run begins at it (a track logger's 1 s record at walking pace, a real
  // 8 s stand 20 rows before a clock set back 8 s where a 1 s dropout ends and put right 30 s later: no longer the
  // rows between stored 7 s early). The step back is judged as any other.
  bool standBeforeASetBackPutRightLater(std::size_t i, std::size_t end) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 5 * steady_.spread >= steady_.interval || !standsThrough(i) ||
        !path_.mayStandWithin(i)) {
      return false;
    }
    auto k = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), end);
    for (std::size_t tried = 0; k != aheadSteps_.end() && tried < kRunEndCandidates; ++k, ++tried) {
      if (departsFromTheRhythm(*k, stepAt(*k)) && undoesTheStep(stepAt(end), *k, intervalBefore(end))) return true;
    }
    return false;
  }

  // Whether the step ahead into row k, a stop the car stood at both rows of (a logger that stops writing while the
  // car stands takes such steps as its own), and the step back at row i are no two ends of a run stamped ahead: the
  // step back leaves the clock ahead of where the stop began, but by less than two steps of the rhythm
  // (endsShortOfTwoSteps), so such a run would leave its ends less than a step each; and the car drove into the
  // step back well above walking pace, its travel across it about a row's, so no stop without rows hides a step
  // of the clock there. The stop is the record's own, the step back the clock's, timed on.
  bool stopThenSetBackDrivingOn(std::size_t k, std::size_t i) const {
    const Time both = stepAt(k) + stepAt(i);
    return path_.known() && both > 0 && standsThrough(k) && endsShortOfTwoSteps(k, i, both) &&
           path_.speedEndingAt(i - 1).value_or(0) >= kDrivingMetresPerMs && path_.runsOnAt(i);
  }

  // Whether the step ahead into row k, a stop the car stood at both rows of, and the step back at row i, which the
  // car pulled away through from a stand (below walking pace over the second before it, well above it over the
  // second after, its travel across the step far clear of the fixes' noise), are no two ends of a run stamped
  // ahead: no car gains speed faster than at full power (its speed growing as the root of the time; slower still
  // where its tyres hold it back), so from a stand it covers the travel in at least one and a half times the time
  // the most its speed after the step may be (over the second after it, the fixes' noise added) takes over it, and
  // that is longer than such a run would leave the step back (the two steps together less the shortest step of the
  // rhythm beside the stop). Read so, the car would pull away harder than full power allows.
  bool pulledAwayLongerThanTheRunLeaves(std::size_t k, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !standsThrough(k)) return false;
    if (path_.speedEndingAt(i - 1).value_or(kDrivingMetresPerMs) >= kDrivingMetresPerMs) return false;
    if (path_.speedBeginningAt(i).value_or(0) < kDrivingMetresPerMs) return false;
    const double fastest = path_.fastestBeginningAt(i).value_or(0);
    const double travel = path_.metresBetween(i - 1, i);
    const Time leaves = stepAt(k) + stepAt(i) - shortestStepBeside(k, steady_.spread / 2);
    if (leaves <= 0 || travel <= kJumpMetres || fastest <= 0) return false;
    return 1.5 * travel / fastest > static_cast<double>(leaves);
  }

  // Whether the step ahead into row k, one the car took at walking pace or slower (a stand of the logger's own, or a
  // crawl through one), and the step back at row i that undoes it hold together less than the shortest step of the
  // file's rhythm beside either, by half the spread, or less than that step and the least time the travel across
  // the step back took (at twice the fastest the car went beside it, walking pace at least): each end of a run
  // holds a step of its own, so the rows between them are no run stamped ahead, and the step back is the clock's.
  // (Together more than one such step and less than two, and the travel telling no more, the stand may as well have
  // been that short: neither reading is proven.) Not in a file that stamps
  // several rows alike, whose ties are no steps, nor where a step ahead between the two is as long as the step back
  // goes back, less a row: that one may begin a run the step back ends (a dropout at its end making up the
  // difference), and the stamps tell neither reading.
  bool standTooShortForARun(std::size_t k, std::size_t i) const {
    if (!path_.known() || path_.metresBetween(k - 1, k) >= kDrivingMetresPerMs * static_cast<double>(stepAt(k))) {
      return false;
    }
    const Time both = stepAt(k) - beyondARow(k) + stepAt(i);
    const Time shortest = std::min(shortestStepBeside(k, 0), shortestStepBeside(i, 0));
    const auto least = static_cast<Time>(path_.leastTimeAcross(i, 2));
    if (steady_.rowsPerStamp > 1) return false;
    if (both + steady_.spread / 2 >= shortest && both + steady_.interval / 20 >= shortest + least) return false;
    for (auto j = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), k); j != aheadSteps_.end() && *j < i; ++j) {
      if (stepAt(*j) + intervalBefore(*j) >= -stepAt(i)) return false;
    }
    // Nor where a later step ahead the car drove on through goes ahead, beyond the time its travel took (the least,
    // across a bend, and up to a quarter more), by about as much as the step back took the clock back: the clock may
    // have been put right there, and timed on for good, the rows after it would lie off their stamps.
    const Time setBack = heldBack(i) - stepAt(i);
    auto j = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i);
    for (std::size_t tried = 0; j != aheadSteps_.end() && tried < kRunEndCandidates; ++j, ++tried) {
      const auto held = path_.heldAcross(*j, false);
      if (held && magnitude(stepAt(*j) - std::max(*held, intervalBefore(*j)) - setBack) <= *held / 4 + steady_.spread) {
        return false;
      }
    }
    return true;
  }

  // Whether the step back at row i goes back further than the step ahead into row k went, less two steps of the
  // rhythm (endsShortOfTwoSteps): read as the end of rows stamped ahead from k, the two steps would hold less
  // than a step each. Only where the car drove on through the step back, its travel too short for a stand within
  // it (a stop without rows hides any time, a set-back too), or where a steady logger wrote its rows on while the
  // car stood right before it (standingRowsWrittenBefore): the step back then held about a row, so the rows
  // between are no run stamped ahead that it ends, and the clock went back there.
  bool setBackPastTheStep(std::size_t k, std::size_t i) const {
    return path_.known() && (!path_.mayStandWithin(i) || standingRowsWrittenBefore(k, i)) &&
           endsShortOfTwoSteps(k, i, stepAt(k) - beyondARow(k) + stepAt(i));
  }

  // Whether, on a steady record (its spread under a tenth of its interval: a logger that writes at its rate), the
  // logger wrote the row before the step back at row i while the car stood (below walking pace over the second
  // before it), and the car then moved off across the step (further than the fixes' noise), while it did not stand
  // at both rows of the step ahead into row k: such a logger writes on through a stand, so no stop without rows
  // hides in the step back, and each of the two steps holds at least a step of its rhythm, as a run's ends do.
  bool standingRowsWrittenBefore(std::size_t k, std::size_t i) const {
    return path_.known() && 10 * steady_.spread < steady_.interval && !standsThrough(k) &&
           path_.speedEndingAt(i - 1).value_or(0) < kDrivingMetresPerMs &&
           path_.metresBetween(i - 1, i) > kNoiseMetres;
  }

  // Whether the step ahead into row k is a pause of the logger the car drove on through, its time untold by the
  // travel across it: ten row intervals or more (and a few seconds), departing from the rhythm, the car well above
  // walking pace at both of its rows, and no straight run through it whose travel times it (a longer gap than a
  // dropout, or a bend).
  bool pausedDrivingOnUntimed(std::size_t k) const {
    return path_.known() && stepAt(k) >= farOff() && departsFromTheRhythm(k, stepAt(k), true) &&
           path_.drivingAtBothSides(k) && !path_.heldAcross(k);
  }

  // So too a pause shorter than far off on a record of long steps (a track logger's 5 s rows, whose far-off pauses
  // are 50 s and more): more than a few seconds and five row intervals or more, departing from the rhythm, the car
  // well above walking pace at both of its rows and no straight run through it whose travel times it (a 35 s pause
  // round a bend at 40 m/s). The stamps alone carry the clock across it as well.
  bool pausedDrivingOnUntimedShort(std::size_t k) const {
    return path_.known() && stepAt(k) > kFarOffMs && stepAt(k) >= 5 * intervalBefore(k) &&
           departsFromTheRhythm(k, stepAt(k), true) && path_.drivingAtBothSides(k) && !path_.heldAcross(k);
  }

  // Whether the step ahead into row k is a pause of the logger the car stood at the start of (below walking pace
  // over the second before it) and drove off from, well above walking pace at its end and further on than 30 m:
  // ten row intervals or more (and a few seconds), departing from the rhythm, longer than the step back at row i
  // undoes by more than a few seconds and a row. No travel tells how long the car stood there, so the stamps alone
  // carry the clock across it. A pause the step back undoes but for a short dropout may still end a run stamped
  // ahead from before it (a dropout where the logger came back), and the car that moved off only a few metres
  // stood through nearly all of it, the stand of a logger that stops writing while the car stands.
  bool pulledAwayUntimed(std::size_t k, std::size_t i) const {
    return path_.known() && stepAt(k) >= farOff() && stepAt(k) + stepAt(i) > kFarOffMs + intervalBefore(k) &&
           departsFromTheRhythm(k, stepAt(k), true) && path_.metresBetween(k - 1, k) > kJumpMetres &&
           path_.speedEndingAt(k - 1).value_or(0) < kDrivingMetresPerMs &&
           path_.speedBeginningAt(k).value_or(0) >= kDrivingMetresPerMs;
  }

  // Whether the travel across the step ahead into row k is further than the car covers, at its speed beside it,
  // in twice the time that step would hold as the start of rows stamped ahead that the step back at row i ends
  // (the two steps together, a row at least), and 30 m more: read so, the car would jump there. Where the car
  // stands at the step back, its rows written on (no stop without rows to hide a step of the clock in), or where
  // the car drove into the step ahead at speed (droveIntoTheStepAtSpeed), that step is the clock's, and such a gap
  // no start of a run it ends.
  bool runOutrunByTheTravel(std::size_t k, std::size_t i) const {
    return path_.outrunAcross(k, std::max(intervalBefore(k), stepAt(k) + stepAt(i)), 2);
  }

  // Whether the car drove into the step ahead at row k well above walking pace, by its travel over the second
  // before it and the speeds the file gives at both rows: no fix held over there (a logger that held its last fix
  // for a few rows and then caught up crawls or stands before the jump), so the travel across the step is the
  // car's own in the time the step held. Read as the start of rows stamped ahead that a later step back ends, the
  // two steps together hold all the time the two of them took, whatever the car did at the step back.
  bool droveIntoTheStepAtSpeed(std::size_t k) const {
    return path_.known() && path_.speedEndingAt(k - 1).value_or(0) >= kDrivingMetresPerMs &&
           path_.givenSpeedAt(k - 1).value_or(0) >= kDrivingMetresPerMs &&
           path_.givenSpeedAt(k).value_or(0) >= kDrivingMetresPerMs;
  }

  // Whether the car drove on through the step ahead into row k, the path straight across it, in clearly less time
  // than its stamps say: more than the spread and a few seconds less.
  bool travelShortOfTheStep(std::size_t k) const {
    if (!path_.known()) return false;
    const auto held = path_.heldAcross(k);
    return held && stepAt(k) - std::max(*held, intervalBefore(k)) > std::max(steady_.spread, kFarOffMs);
  }

  // The shortest step forward of the file's rhythm beside row i (up to kRhythmSteps on either side) longer than
  // `floor` (ties and near-ties, the spread of the file's steps), pauses aside.
  Time shortestStepBeside(std::size_t i, Time floor) const {
    Time shortest = steady_.interval;
    forStepsBeside(i, [&](Time beside) {
      if (beside > std::max(steady_.tieLimit, floor)) shortest = std::min(shortest, beside);
    });
    return shortest;
  }

  // The longest step forward of the file's rhythm beside row i (up to kRhythmSteps on either side), pauses aside.
  Time longestStepBeside(std::size_t i) const {
    Time longest = steady_.interval;
    forStepsBeside(i, [&](Time beside) {
      if (beside > 0) longest = std::max(longest, beside);
    });
    return longest;
  }

  // The time the step into row i took where the clock went ahead across it while the car drove on: the rhythm's
  // step there, or where the car's travel across it says otherwise by more than half of that, the step of the
  // rhythm beside it nearest to the time the travel took (a record that changes its rate just before the step).
  Time timeTheStepTook(std::size_t i) const {
    const Time usual = intervalBefore(i);
    const auto held = path_.heldAcross(i);
    if (!held || 2 * magnitude(*held - usual) <= usual) return usual;
    Time nearest = usual;
    forStepsBeside(i, [&](Time beside) {
      if (beside > 0 && magnitude(beside - *held) < magnitude(nearest - *held)) nearest = beside;
    });
    return nearest;
  }

  // Hands `take` each step of the rows up to kRhythmSteps on either side of row i that is no pause (shorter than
  // far off), back or forward.
  template <typename Take>
  void forStepsBeside(std::size_t i, Take take) const {
    const auto offer = [&](std::size_t k) {
      if (const Time beside = stepAt(k); beside < farOff()) take(beside);
    };
    for (std::size_t k = i; k > 1 && i - k < kRhythmSteps;) offer(--k);
    for (std::size_t k = i + 1; k < count_ && k - i <= kRhythmSteps; ++k) offer(k);
  }

  // In a file that stamps several rows alike, where rows stamped back from row i come back to the clock: the
  // first row after them at the clock's latest time or past it, where the clock from before them would be by then.
  // A stamp's other rows follow such rows by less than an interval, no step ahead that ends a run: a row stamped
  // half a second back among the rows of one whole second is back on the clock at the next of them.
  std::optional<std::size_t> backAmongItsStamp(std::size_t i) const {
    if (steady_.rowsPerStamp <= 1) return std::nullopt;
    for (std::size_t k = i + 1; k < count_; ++k) {
      if (rawAt(k) + shift_ < latest_ - steady_.spread) {
        if (rawAt(k) - rawAt(i) > kLateStampMs) return std::nullopt;
        continue;
      }
      // Where the clock from before them would be by then: the rows at their own steps, the step out of them up to
      // a row or so, within the spread (as a run's end lies, endOfRun).
      const Time offset = rawAt(k) + shift_ - latest_ - (rawAt(k - 1) - rawAt(i));
      if (offset >= -steady_.spread && offset <= 3 * intervalBefore(i) + steady_.spread) return k;
      return std::nullopt;
    }
    return std::nullopt;
  }

  // A lone row stamped a few seconds before the first row, in a file whose clock nothing has mended yet, with
  // the row after it back on the clock: a glitch before the start, left out.
  bool beforeTheStart(std::size_t i, Time time, Time behind) const {
    if (shift_ != 0 || stepsBack_ > 0 || damaged_ > 0 || time >= firstTime_ || behind > kLateRowMs) return false;
    return i + 1 == count_ || rawAt(i + 1) + shift_ >= latest_ - steady_.spread;
  }

  // Where a run of rows stamped off the clock from row i ends: the first step the other way after it whose row
  // lies where the clock from before the run would be by then, the run's rows at the file's own steps (within the
  // spread and a row), and, `byThePath`, whose step the path does not make a drive of its own. None where a step
  // the other way past a late stamp's reach that does not bring the clock back comes first: that is a fault of its
  // own, never the other end of this one (but a dropout the car drove on through among the rows of a run stamped
  // back is one of the run's steps, and the search goes on past it).
  std::optional<std::size_t> endOfRun(std::size_t i, bool byThePath) const {
    const bool back = rawAt(i) + shift_ < latest_;
    const std::vector<std::size_t>& other = back ? aheadSteps_ : backSteps_;
    const std::vector<std::size_t>& same = back ? backSteps_ : aheadSteps_;
    const Time interval = intervalBefore(i);
    const Time reach = kLateStampMs + interval + steady_.spread;
    // The steps into and out of the run, each less the time beyond a row that a gap the car drove on through
    // held: a run that ends at a dropout ends there.
    const Time into = rawAt(i) + shift_ - latest_ - beyondARow(i);
    const auto undoes = [this](Time in, std::size_t j, Time rowInterval) { return undoesTheStep(in, j, rowInterval); };
    // A step ahead into the run that the path proves no pause (the car driving on through it by about a row's
    // travel) is the clock's: a step ahead among the run's rows that the step out undoes as well is then a pause
    // of the run's own, never where the run begins.
    const bool clockStepProven = !back && byThePath && path_.known() && path_.rowOnAt(i);
    std::size_t tried = 0;
    for (auto it = std::upper_bound(other.begin(), other.end(), i); it != other.end() && tried < kRunEndCandidates;
         ++it, ++tried) {
      const std::size_t j = *it;
      // A step out that undoes a nearer step the same way as the step into this run ends that one's run, never
      // this one.
      if (undoes(into, j, interval) ||
          (!back && byThePath && (undoneAcrossAStand(into, j, interval) || undoneWithinTheRhythm(i, into, j)))) {
        const auto nearer = nearestOpening(j, same, undoes);
        if (nearer && *nearer > i && !clockStepProven && (back || !tooShortForTheShiftTheStepOutTells(*nearer, j))) {
          return std::nullopt;
        }
        if (!back && !clockStepProven && rivalStepAheadWithin(i, j, into)) continue;
        // So too a run stamped ahead whose step back the car drove on through further than it covers, at half again
        // its speed beside it, in the time the run leaves that step (the two steps together less a row, a row at
        // least).
        const Time both = rawAt(i) + shift_ - latest_ + stepAt(j);
        if (!back && byThePath && endsShortOfTwoSteps(i, j, both)) continue;
        if (back && byThePath && (stopsWithinTheRhythm(j) || stepOfASteadyRhythm(j))) continue;
        if (back && byThePath && standEndsNoSetBackToldAtSpeed(i, j)) continue;
        // Nor at a long gap the car slowed through, whose travel tells no put-right there.
        if (back && byThePath && gapTimesNoPutRight(i, j)) continue;
        // So too a run stamped back whose two ends together hold less than two steps of the rhythm: the step ahead
        // out of it is one of the rhythm's (a 6 s step on a record of 1–8 s steps), and the step back the clock's.
        // The step out less the time a gap the car drove on through held beyond a row there: a 3 s step driven
        // through in about 3 s holds a row of the run's at most, whatever its stamps say.
        if (back && byThePath && path_.known() && endsShortOfTwoSteps(i, j, both - beyondARow(j, false))) continue;
        // Nor where the step out, read so, leaves the car less time than its travel across it takes, though it
        // may have stood within it: a slow corner of the record's own, no put-right.
        if (back && byThePath && runEndFasterThanTheCarGoes(i, j, both)) continue;
        const Time runOut = std::max(both - interval, intervalBefore(j));
        const bool disproven =
            byThePath && (back ? runDisprovenByTheTravel(i, j, both) : path_.outrunAcross(j, runOut, 1.5));
        const bool gapTooShort = byThePath && !back && !runEndsAtItsGap(into, j, interval);
        if (!disproven && !gapTooShort && (!byThePath || endProvenByThePath(j, back))) return j;
      }
      // A dropout the car drove on through among the rows of a run stamped back is one of its own steps, timed on
      // with them, and so is a step of the file's own rhythm; any other step the other way past a late stamp's
      // reach is a fault of its own.
      const bool droveThrough = back && path_.known() && path_.drivesThrough(j, stepAt(j));
      if (magnitude(stepAt(j)) > reach && !droveThrough && departsFromTheRhythm(j, stepAt(j))) break;
    }
    return std::nullopt;
  }

  // Whether the step ahead into row j, a gap whose travel took more than a few seconds, driven straight on through
  // with room to stand within it, is told by its travel to put right no clock set back at the step back into row i:
  // the gap less that set-back (the step back less the time its own travel took at the pace beside it) lies off the
  // time the gap's travel held by more than its tenth, the stamps' jitter and a late stamp. Read either way the car
  // slowed through the gap, which is how the plain reading explains it: no end of a shift (a handheld's 1–3 s rows
  // at 12 m/s, the clock set back 8 s for good and a 32 s gap of 283 m a few rows later, 20 s by its travel: no
  // longer every row after the gap left 8 s early).
  bool gapTimesNoPutRight(std::size_t i, std::size_t j) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !path_.mayStandWithin(j)) return false;
    // A dropout of a few seconds the car slows through by more than a tenth now and then: only a longer gap.
    const auto held = path_.heldAcross(j, true, true);
    if (!held || *held <= kFarOffMs) return false;
    const Time back = latest_ - rawAt(i) - shift_;
    const auto took = path_.timeAtThePaceBeside(i);
    const Time setBack = back + (took ? static_cast<Time>(std::llround(*took)) : intervalBefore(i));
    // The stamps' own jitter: an uneven record's spread is its rhythm, which a gap's travel does not carry.
    const Time jitter = std::min(steady_.spread, steady_.interval / 10);
    return magnitude(stepAt(j) - setBack - *held) > *held / 10 + jitter + kLateStampMs;
  }

  // Whether the steps into and out of a run stamped ahead [i, j), `both` long together, hold less than two steps of
  // the file's rhythm, each the shortest beside its end: each end of a run is a step of its own, so together they
  // hold at least that, but for the spread (no more than a fifth of the shorter of those steps: the spread of a
  // record of 1–4 s steps is its rhythm's, and the shortest steps already lie at its low end). Shorter, the step
  // ahead is one of the rhythm (or a pause) and the step back the clock's, set back by more than the step ahead
  // went: no run of rows stamped ahead lies between them, and the rows before the step back stay where they are.
  // Not in a file that stamps several rows alike, whose ties are no steps.
  bool endsShortOfTwoSteps(std::size_t i, std::size_t j, Time both) const {
    if (steady_.rowsPerStamp > 1) return false;
    const Time floor = steady_.spread / 2;
    const Time first = shortestStepBeside(i, floor);
    const Time last = shortestStepBeside(j, floor);
    return both + std::min(steady_.spread, std::min(first, last) / 5) < first + last;
  }

  // Whether the step back at row j, where the car stands through it, undoes the step `into` a run stamped ahead
  // but for a short dropout at it: a car standing tells no time by its travel, so the step out may have held up to
  // a few seconds more than a row (as the rows ran `rowInterval` apart before the run) beyond what undoesTheStep
  // allows, never less.
  bool undoneAcrossAStand(Time into, std::size_t j, Time rowInterval) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || !standsStillThrough(j)) return false;
    const Time outInterval = intervalBefore(j);
    const Time offset = into + stepAt(j);
    const Time reach = rowInterval + outInterval + std::min(rowInterval, outInterval);
    return offset >= -steady_.spread && offset <= reach + steady_.spread + std::max<Time>(0, kFarOffMs - outInterval);
  }

  // Whether the step back at row j undoes the step `into` a run stamped ahead on a record of uneven steps: each
  // end, less the run's own shift, a step of the file's rhythm beside it (no further from the median of the steps
  // there than they lie from it). On a record of 1–3 s steps that crawls now and then through an 8 s one, a run
  // may begin at a 3 s step and end at a 6 s one (a dropout the travel does not time), further apart than rows at
  // the median; undoesTheStep holds them to rows at the rhythm's median alone. A run's start departs from the
  // rhythm (stepAhead judges that before asking for its end), so a step of the rhythm begins none.
  bool undoneWithinTheRhythm(std::size_t i, Time into, std::size_t j) const {
    if (steady_.rowsPerStamp > 1) return false;
    const auto in = rhythmBeside(i);
    const auto out = rhythmBeside(j);
    if (!in || !out) return false;
    const Time offset = into + stepAt(j) - beyondARow(j);
    return offset >= -steady_.spread && offset <= in->median + in->spread + out->median + out->spread;
  }

  // Whether the step back at row j, where the car drove on through a gap whose time its travel tells (straight
  // through it, to a tenth), ends a run stamped ahead `into` the step into it (less its own gap), the rows before
  // it `rowInterval` apart: the two steps together, less what the gap held beyond a row, come to no more than a
  // row at the rhythm beside each end, within the spread. A run's end across a timed gap leaves no further row's
  // time: where it does, the gap held that time, and the step back is the clock's.
  bool runEndsAtItsGap(Time into, std::size_t j, Time rowInterval) const {
    const Time beyond = beyondARow(j);
    if (beyond == 0) return true;
    const Time offset = into + stepAt(j) - beyond;
    return offset - beyond / 10 <= rowInterval + intervalBefore(j) + steady_.spread;
  }

  // Whether a step ahead among the rows of a run stamped ahead [i, j), `into` the step into it, departs from the
  // rhythm by about as much: the step back at row j does not bring the clock back past it, and undoes it as
  // nearly as the step into the run, within a row. The run may as well begin there, the step out then holding
  // time of its own (a dropout at its end), so the stamps tell neither reading. (A pause among the run's rows is
  // longer than the step into it by the pause: the step out undoes it far less nearly.)
  bool rivalStepAheadWithin(std::size_t i, std::size_t j, Time into) const {
    const Time out = stepAt(j);
    for (auto k = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i); k != aheadSteps_.end() && *k < j; ++k) {
      const Time rival = stepAt(*k) - beyondARow(*k) + out;
      if (rival >= -steady_.spread && rival <= magnitude(into + out) + intervalBefore(*k) + steady_.spread &&
          departsFromTheRhythm(*k, stepAt(*k)) && !tooShortForTheShiftTheStepOutTells(*k, j)) {
        return true;
      }
    }
    return false;
  }

  // Whether the step ahead into row k is too short to begin rows stamped ahead that the step back at row j ends, by
  // the shift the step back's own travel tells: the car drove straight on through it at speed, so the time it held
  // is told to a tenth, and the clock went back there by that time less the step. A step shorter than that shift (by
  // the spread and the tenth) leaves the run's first row before the row ahead of it: no run begins there (a running
  // watch's real 7 s step at a crawl among 41 rows stamped 10 s ahead, the step out of them a 3 s dropout driven
  // through at 7 m/s).
  bool tooShortForTheShiftTheStepOutTells(std::size_t k, std::size_t j) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return false;
    const auto held = path_.heldAcross(j);
    if (!held || *held <= 0) return false;
    return stepAt(k) + steady_.spread + *held / 10 < *held - stepAt(j);
  }

  // Whether the step out of a run at row j undoes the step `in` into it (less what a gap the car drove on
  // through held beyond a row, as both are), where the rows ran `rowInterval` apart before it: the two steps
  // together come to no more than a row or so at the rhythm beside each end, and no less than a tie (none where
  // the rows tie with the ones beside them, as whole-second stamps or a centisecond stamp at 25 Hz do).
  bool undoesTheStep(Time in, std::size_t j, Time rowInterval) const {
    // A gap's time is told by its travel to a tenth where the path runs straight through it; across a bend, a
    // dropout of a few seconds held at least the time its straight travel took, and up to twice that.
    Time beyond = beyondARow(j);
    Time under = beyond / 10;
    Time over = beyond / 10;
    if (beyond == 0) {
      beyond = shortDropoutAtLeast(j);
      under = 0;
      over = beyond;
    }
    const Time offset = in + stepAt(j) - beyond;
    // The rows run at the rhythm beside each end (where several rows share a stamp, at the file's interval, its
    // ties no rhythm).
    const Time outInterval = steady_.rowsPerStamp > 1 ? rowInterval : intervalBefore(j);
    const Time reach = rowInterval + outInterval + std::min(rowInterval, outInterval);
    // On a steady record (its spread under a tenth of its interval: jitter, no uneven rhythm) each of the two
    // steps lies within the spread of its own rhythm, so together within twice it.
    const Time jitter = 10 * steady_.spread < steady_.interval ? 2 * steady_.spread : steady_.spread;
    return offset + under >= -steady_.spread && offset - over <= reach + jitter;
  }

  // At least how much longer than a row a dropout of a few seconds the car drove on through across a bend at row
  // j held; none for a longer gap, whose time the travel across a bend does not tell.
  Time shortDropoutAtLeast(std::size_t j) const {
    const Time least = beyondARow(j, false);
    return least + intervalBefore(j) <= kFarOffMs ? least : 0;
  }

  // Whether the step into row j is a gap the car drove on through whose time its travel tells.
  bool timedGap(std::size_t j) const { return beyondARow(j) > 0 || shortDropoutAtLeast(j) > 0; }

  // The nearest step before row j, of `same` (the steps the other way from row j's), that row j's step undoes;
  // judged once for each row.
  template <typename Undoes>
  std::optional<std::size_t> nearestOpening(std::size_t j, const std::vector<std::size_t>& same,
                                            const Undoes& undoes) const {
    if (nearestOpening_.empty()) nearestOpening_.assign(count_, kNotYetJudgedRow);
    std::size_t& found = nearestOpening_[j];
    if (found == kNotYetJudgedRow) {
      found = kNoRow;
      auto k = std::lower_bound(same.begin(), same.end(), j);
      for (std::size_t tried = 0; k != same.begin() && tried < kRunEndCandidates; ++tried) {
        --k;
        if (undoes(stepAt(*k) - beyondARow(*k), j, intervalBefore(*k))) {
          found = *k;
          break;
        }
      }
    }
    return found == kNoRow ? std::nullopt : std::optional<std::size_t>{found};
  }

  // How much longer than a row the step from row i − 1 to row i was by the car's travel, where it drove on
  // through a gap (further than a row's travel): the time the gap held less the row interval; none otherwise,
  // and none in a file that stamps several rows alike.
  // `straight`: only where the path runs straight through the gap; otherwise at least what the travel took. Beside
  // a step ahead, a fix held over is no stand (heldFixAt): a cycling computer that writes one fix twice at speed.
  Time beyondARow(std::size_t i, bool straight = true) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || i == 0) return 0;
    std::vector<Time>& judged = straight ? beyondARow_ : beyondARowAtLeast_;
    if (judged.empty()) judged.assign(count_, kNotYetJudged);
    Time& beyond = judged[i];
    if (beyond == kNotYetJudged) {
      const auto held =
          path_.runsOnAt(i, rowTimeBefore(i)) ? std::nullopt : path_.heldAcross(i, straight, stepAt(i) > 0);
      // A dropout leaves out whole rows: its time, a whole number of row intervals.
      const Time interval = intervalBefore(i);
      beyond = held ? std::max<Time>(0, (*held + interval / 2) / interval * interval - interval) : 0;
    }
    return beyond;
  }

  // The row interval just before row i: the median of the last few steps forward, so a file that changes its rate
  // times rows on at the rate they had there; the file's interval where there are none.
  Time intervalBefore(std::size_t i) const {
    std::vector<Time> steps;
    for (std::size_t k = i; k >= 2 && steps.size() < 5 && i - k < 10; --k) {
      const Time step = stepAt(k - 1);
      // A pause is no row interval, nor a near-tie in a file that stamps several rows alike.
      if (step > steady_.tieLimit && step > 0 && step < farOff()) steps.push_back(step);
    }
    if (steps.empty()) return steady_.interval;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
  }

  // Whether the step into row i, `step` long, departs from the file's own rhythm there: from the median of the
  // steps forward beside it (up to sixteen on either side, short of a pause) by more than any of them lies from
  // that median, and by more than the file's spread. On a record whose steps vary from 1 to 9 s, a step of 6 s
  // is its rhythm, no step of the clock; where the car drove on through a gap, the step is judged against the
  // time its travel took. `pausesApart` (whether a step ahead begins a run): a pause beside it, longer than the
  // median by four times it and by more than a few seconds (the logger paused for 30 s a few rows before, on a
  // watch's record of 1–8 s steps), is no step of the rhythm and widens no spread; a stand of 10–16 s on a
  // record that writes that seldom while the car stands still is. `longest`: steps beside it no shorter than this
  // are pauses, no rhythm (beside farOff()).
  bool departsFromTheRhythm(std::size_t i, Time step, bool pausesApart = false,
                            Time longest = std::numeric_limits<Time>::max()) const {
    const auto rhythm = rhythmBeside(i, pausesApart, longest);
    return !rhythm || magnitude(step - beyondARow(i) - rhythm->median) > rhythm->spread;
  }

  // The file's own rhythm beside the step into row i (see departsFromTheRhythm): the median of the steps forward
  // beside it and how far they lie from it, at least the file's spread; none where no such step lies there.
  struct Rhythm {
    Time median = 0;
    Time spread = 0;
  };
  std::optional<Rhythm> rhythmBeside(std::size_t i, bool pausesApart = false,
                                     Time longest = std::numeric_limits<Time>::max()) const {
    std::vector<Time> steps;
    const auto take = [&](std::size_t k) {
      const Time beside = stepAt(k);
      if (beside > steady_.tieLimit && beside > 0 && beside < std::min(farOff(), longest)) steps.push_back(beside);
    };
    for (std::size_t k = i; k > 1 && i - k < kRhythmSteps;) take(--k);
    for (std::size_t k = i + 1; k < count_ && k - i <= kRhythmSteps; ++k) take(k);
    if (steps.empty()) return std::nullopt;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    const Time median = *middle;
    Time spread = steady_.spread;
    const Time pause = pausesApart ? median + std::max(4 * median, kFarOffMs) : std::numeric_limits<Time>::max();
    for (const Time beside : steps) {
      if (beside <= pause) spread = std::max(spread, magnitude(beside - median));
    }
    return Rhythm{median, spread};
  }

  // The time one row took just before row i: the row interval there, or its share of it where several rows
  // are stamped alike.
  Time rowTimeBefore(std::size_t i) const {
    return std::max<Time>(1, intervalBefore(i) / static_cast<Time>(steady_.rowsPerStamp));
  }

  // With a path, the step that ends a run holds no drive of its own: the end of a run stamped back is no
  // dropout or pause the car drove on through (the travel across it about one row's), and the end of a run
  // stamped ahead is no jump to another recording: a dropout the car drove straight on through, whose travel times
  // it (beyondARow), is none, however far that travel is.
  bool endProvenByThePath(std::size_t j, bool runBack) const {
    if (!path_.known()) return true;
    return runBack ? path_.runsOnAt(j, rowTimeBefore(j)) || timedGap(j) : !path_.jumpsAt(j) || beyondARow(j) > 0;
  }

  // Whether the run [i, end), `off` off the clock, is rows written late or early, or stamped alike: no further
  // off than a late stamp lies, and spanning no longer.
  bool lateOrEarly(std::size_t i, std::size_t end, Time off) const {
    return off <= kLateStampMs && rawAt(end - 1) - rawAt(i) <= kLateStampMs;
  }

  // Rows [i, end) kept at their own stamps, sorted in among the rows of those times; the row after them, back
  // on the clock, kept at its own.
  std::size_t sortIn(std::size_t i, std::size_t end) {
    for (std::size_t k = i; k < end; ++k) keep(k, rawAt(k) + shift_);  // the clock stays where it was before them
    return keepBackOnTheClock(end);
  }

  // Rows [i, end) stamped off the clock for a while, back or ahead: kept, timed on from the row before them by
  // one shift, so each step among them, gaps included, keeps its own length. Where that would reach the row
  // after them, they are placed half-way between the rows either side (just past the row before where the row
  // after ties with it), or as the travel across the two ends splits the room between them; the clock goes on
  // from the row after them. Named once as a step of the clock, back or ahead as the rows were stamped; the laps
  // across either end are not timed.
  // `into`: the time the step into the run held, where its travel tells it.
  std::size_t timeOnRun(std::size_t i, std::size_t end, std::optional<Time> into = std::nullopt) {
    const Time span = rawAt(end - 1) - rawAt(i);
    const Time after = rawAt(end) + shift_;
    Time start = latest_ + (into                         ? *into
                            : rawAt(i) + shift_ < latest_ ? heldBack(i)
                                                          : intervalBefore(i) + beyondARow(i, false));
    // Where the rows after tie with the row before (no room between them), just past the row before, never on
    // a stamp of its own. A step in timed by its travel is held to the row after alone, not to the spread.
    if (start + span >= after - (into ? 0 : steady_.spread)) {
      const Time room = after - latest_ - span;
      start = latest_ + roomSplitByTheTravel(i, end, room).value_or(std::max<Time>(1, room / 2));
    }
    const Time runShift = start - rawAt(i);
    for (std::size_t k = i; k < end; ++k) keep(k, rawAt(k) + runShift);
    nameRunOffTheClock(runShift < shift_);
    if (path_.known()) {
      untimedAcross_.emplace_back(i - 1, i);
      untimedAcross_.emplace_back(end - 1, end);
    } else {
      untimedAt_.push_back(start);
      untimedAt_.push_back(after);
    }
    return keepBackOnTheClock(end);  // the clock goes on from the row after them, not from the run's own times
  }

  // The time the step into a run [i, end) held of the `room` its two ends leave together, where the car drove
  // straight on through both (well above walking pace on both sides, the travel telling each end's time to a
  // tenth) and the two times their travel took come to the room within a tenth and the spread: the room split as
  // the travel splits it, in the record's shortest steps there (on a record of uneven steps, a run stamped ahead
  // between a 3 s step of the rhythm and a 1 s one, by 91 m and 29 m of travel at 30 m/s). None otherwise, or
  // where that leaves either end no step.
  std::optional<Time> roomSplitByTheTravel(std::size_t i, std::size_t end, Time room) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || end >= count_ || room <= 0) return std::nullopt;
    const auto into = path_.heldAcross(i);
    const auto out = path_.heldAcross(end);
    if (!into || !out || *into <= 0 || *out <= 0) return std::nullopt;
    if (magnitude(*into + *out - room) > room / 10 + steady_.spread) return std::nullopt;
    const Time unit = std::max<Time>(1, shortestStepBeside(i, 0));
    const Time share = room * *into / (*into + *out);
    const Time rounded = (share + unit / 2) / unit * unit;
    if (rounded <= 0 || rounded >= room) return std::nullopt;
    return rounded;
  }

  // The row after a run off the clock, found back on it: kept at its time, judged against the rows before the
  // run rather than the run's last row.
  std::size_t keepBackOnTheClock(std::size_t row) {
    keepOnTheClock(row, rawAt(row) + shift_);
    mendedUpTo_ = row + 1;
    return row + 1;
  }

  // A run off the clock timed on, named once by the way its stamps went: rows placed before their stamps' reading
  // were stamped ahead (the clock ran ahead for a while), the others back.
  void nameRunOffTheClock(bool stampedAhead) {
    ++(stampedAhead ? runsAhead_ : stepsBack_);
  }

  // Row i kept at `time`, the clock going on from there.
  void keepFromHereOn(std::size_t i, Time time) {
    keep(i, time);
    latest_ = time;
    mendedUpTo_ = i + 1;
  }

  // Where the clock went back inside the step into row i, a step forward (or a tie), by the car's
  // travel: the time the step held, the car driving on straight through it at the speeds beside it (well above
  // walking pace on both sides, so the travel tells its time to a tenth), in the record's shortest steps there;
  // none where the stamps explain the step. A step too short for its travel by more than that tenth, the spread and
  // half a late stamp's reach is the clock set back within it (80 m across a 1 s step at 40 m/s: a 2 s dropout
  // whose end the clock set back 1 s), unless the step after it gives the time back (a row stamped early, sorted in
  // by its stamp), the step before it is too long for its travel (that row stamped ahead, alone), or the record stamps
  // rows alike (two steps or more within a twentieth of its interval: a tie there is a repeated stamp, no step of the
  // clock). Only on a steady record (its spread under a tenth of its interval): on uneven steps the speeds beside a
  // step tell its time no better than a step of the rhythm. The step is one end of the set-back proven; the
  // other is the file's end, or a later step that puts the clock right (putsRightTheSetBack).
  std::optional<Time> setBackInsideTheStep(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || stampsShared_ > 1 || 10 * steady_.spread >= steady_.interval ||
        step < 0 || i < 2 || i + 1 >= count_) {
      return std::nullopt;
    }
    const auto held = path_.heldAcross(i);
    if (!held || *held <= step || !offItsTravel(i, step, *held)) return std::nullopt;
    if (stepAt(i + 1) > intervalBefore(i) + steady_.spread) return std::nullopt;
    // Nor where the step before it is too long for its travel by as much: that row was stamped ahead, alone.
    const auto heldBefore = path_.heldAcross(i - 1);
    if (heldBefore && stepAt(i - 1) > *heldBefore && offItsTravel(i - 1, stepAt(i - 1), *heldBefore)) {
      return std::nullopt;
    }
    // Even at the fastest the car went beside the step (over a second and over 3 s on either side, and the speeds
    // the file gives at both rows), the travel less the fixes' noise takes longer than the step by as much.
    const double fastest = std::max({path_.speedEndingAt(i - 1).value_or(0), path_.speedBeginningAt(i).value_or(0),
                                     path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs).value_or(0),
                                     path_.speedBeginningAt(i, kEdgeSpeedSpanMs).value_or(0),
                                     path_.givenSpeedAt(i - 1).value_or(0), path_.givenSpeedAt(i).value_or(0)});
    if (!(fastest > 0)) return std::nullopt;
    const auto least = static_cast<Time>(std::floor((path_.metresBetween(i - 1, i) - 2 * kNoiseMetres) / fastest));
    if (least <= step || !offItsTravel(i, step, least)) return std::nullopt;
    const Time unit = std::max<Time>(1, shortestStepBeside(i, 0));
    const Time rounded = std::max(unit, (*held + unit / 2) / unit * unit);
    if (rounded - step <= steady_.spread) return std::nullopt;
    return rounded;
  }

  // The clock set back at row i: it and the rows after it are timed on one interval (as the rows ran just before)
  // after the latest row, or across a gap the car drove on through, the time its travel took.
  void timeOnFrom(std::size_t i, Time time) {
    // Across a gap the car drove on through, as long as its travel took.
    Time resumed = latest_ + heldBack(i);
    // In a file that stamps several rows alike, rows stamped alike on both sides of the step, no more of them than
    // one stamp holds, are one stamp's rows: the clock resumes on the row before's stamp.
    if (steady_.rowsPerStamp > 1 && rowsStampedAlike(i - 1, -1) + rowsStampedAlike(i, +1) <= steady_.rowsPerStamp) {
      // On it exactly where the file's ties are exact (merged as ties are), else just past it: a jittered row
      // is never merged with another.
      resumed = latest_ + (steady_.tieReach > 0 ? 1 : 0);
    }
    timeOnFrom(i, time, resumed);
  }

  // The clock set back at row i, the row resumed at `resumed`: named once as a step back, the rows from it on
  // shifted by as much, the laps across the step not timed.
  void timeOnFrom(std::size_t i, Time time, Time resumed) {
    shift_ += resumed - time;
    keepFromHereOn(i, resumed);
    setBackAt_ = i;
    setBack_ = resumed - time;
    ++stepsBack_;
    noteUntimedStep(i, resumed);
  }

  // The time the step back at row i held: a row interval as the rows ran just before, or across a gap the car
  // drove on through, as long as its travel took; on a record of uneven steps, where the car drove straight on
  // through a step shorter than the interval by more than the spread, the time its travel took, in the record's
  // shortest steps there. So too through any step shorter than the interval where those shortest steps lie short
  // of it by more than the spread: there the travel tells the step to one of them, the interval only a step of
  // the rhythm.
  Time heldBack(std::size_t i) const {
    const Time interval = intervalBefore(i);
    const Time byRows = interval + beyondARow(i, false);
    if (!path_.known() || steady_.rowsPerStamp > 1) return byRows;
    const auto held = path_.heldAcross(i);
    if (!held) return heldAtThePaceAlongside(i).value_or(byRows);
    const Time unit = std::max<Time>(1, shortestStepBeside(i, 0));
    const Time rounded = std::max(unit, (*held + unit / 2) / unit * unit);
    const bool shortStepsOfTheirOwn = unit + steady_.spread < interval;
    return rounded + steady_.spread < interval || (shortStepsOfTheirOwn && rounded < interval) ? rounded : byRows;
  }

  // The time the step back at row i held on a record of uneven steps, where the car was below driving pace there
  // (no speed told to a tenth): its travel at the pace the car kept along the rows beside it, as the step of the
  // rhythm beside it (one the car moved through at half that pace or more) nearest that time, the middle of the
  // steps within a tenth of it (a jittered record's step told by its steps, not by one of them). On a track logger's
  // 1–5 s rows at walking pace a typical step is a guess of up to four seconds; the travel tells the step to about
  // one of them (2.4 m across a 1 s step at 2.2 m/s, among 2 s steps). None on a steady record (its interval is the
  // step), nor where the car stands.
  std::optional<Time> heldAtThePaceAlongside(std::size_t i) const {
    const auto took = path_.timeAlongThePaceBeside(i);
    const double travel = path_.metresBetween(i - 1, i);
    if (!took || !(travel > 0)) return std::nullopt;
    // The steps beside it the car moved through at half that pace or more: a stand of the record's own tells no
    // step of its pace.
    const double msPerMetre = *took / travel;
    const Time floor = std::max(steady_.tieLimit, steady_.spread / 2);
    std::vector<Time> steps;
    const auto offer = [&](std::size_t k) {
      const Time beside = stepAt(k);
      const bool moved = 2 * path_.metresBetween(k - 1, k) * msPerMetre >= static_cast<double>(beside);
      if (beside > floor && beside < farOff() && moved) steps.push_back(beside);
    };
    for (std::size_t k = i; k > 1 && i - k < kRhythmSteps;) offer(--k);
    for (std::size_t k = i + 1; k < count_ && k - i <= kRhythmSteps; ++k) offer(k);
    if (steps.empty()) return std::nullopt;
    const auto [shortest, longest] = std::minmax_element(steps.begin(), steps.end());
    if (*longest - *shortest <= steady_.spread) return std::nullopt;
    const Time nearest = *std::min_element(steps.begin(), steps.end(), [&](Time a, Time b) {
      return std::abs(static_cast<double>(a) - *took) < std::abs(static_cast<double>(b) - *took);
    });
    std::vector<Time> alike;
    for (const Time step : steps) {
      if (10 * magnitude(step - nearest) <= nearest) alike.push_back(step);
    }
    const auto middle = alike.begin() + static_cast<std::ptrdiff_t>(alike.size() / 2);
    std::nth_element(alike.begin(), middle, alike.end());
    return *middle;
  }

  // How many rows from row `from` on (`direction` +1) or back (−1) are stamped alike with it.
  std::size_t rowsStampedAlike(std::size_t from, int direction) const {
    std::size_t rows = 1;
    for (std::size_t k = from; direction < 0 ? k > 0 : k + 1 < count_; ++rows) {
      k = direction < 0 ? k - 1 : k + 1;
      if (magnitude(rawAt(k) - rawAt(from)) > steady_.tieLimit) break;
    }
    return rows;
  }

  // The laps across a step timed on are not timed where the path says the clock stepped; with the time column
  // alone, only where the rows around it are not steady.
  void noteUntimedStep(std::size_t i, Time resumed) {
    if (path_.known()) {
      untimedAcross_.emplace_back(i - 1, i);
    } else if (!steadyAround(raw_, i, steady_.interval)) {
      untimedAt_.push_back(resumed);
    }
  }

  // The latest set-back put right at row i: the rows from here on back at their own stamps, as they were before the
  // clock was set back, the laps across the step untimed.
  std::size_t putRightAt(std::size_t i, Time time) {
    shift_ -= setBack_;
    untimedAcross_.emplace_back(i - 1, i);
    keepFromHereOn(i, time - setBack_);
    setBackAt_ = kNoRow;
    return i + 1;
  }

  // The time column went ahead beyond its spread at row i.
  std::size_t stepAhead(std::size_t i, Time time) {
    const Time ahead = time - latest_ - steady_.interval;
    // A dropout or a pause the car drove on through (the path further on than a row's travel) is never the start
    // of a run stamped ahead.
    if (const auto early = endOfRun(i, false); early && lateOrEarly(i, *early, ahead)) return sortIn(i, *early);
    if (putsRightTheSetBack(i, time - latest_)) return putRightAt(i, time);
    if (setBackUndoneOnlyAtAStand(i) || setBackUndoneAtAStandByTheTravel(i) || setBackUndoneAtThePaceOfUnevenRows(i) ||
        setBackUndoneAcrossAnUntoldDropout(i, time - latest_)) {
      // The step ahead proves no end, but where the step back undoes no earlier step ahead (no run stamped ahead
      // ends there), the rows between the two lie the set-back early whether the clock was put right here or set
      // back for good with a stand here: they stay timed on, and the rows from here on keep their own stamps, as
      // the plain reading has them (its laps across both steps untimed).
      if (!openingOf(setBackAt_)) return putRightAt(i, time);
      // The rows from the step back on back at their own stamps, as the plain reading has them.
      for (std::size_t k = setBackAt_; k < i; ++k) {
        if (kept_[k]) given_[k] -= setBack_;
      }
      shift_ -= setBack_;
      --stepsBack_;
      ++keptAtStamps_;
      untimedAcross_.emplace_back(setBackAt_ - 1, setBackAt_);
      untimedAcross_.emplace_back(i - 1, i);
      keepFromHereOn(i, time - setBack_);
      setBackAt_ = kNoRow;
      return i + 1;
    }
    const bool pausedWhileDriving =
        path_.known() && (!path_.runsOnAt(i, rowTimeBefore(i)) || path_.drivesThrough(i, time - latest_));
    if (pausedWhileDriving) {
      if (const auto end = endOfRunAfterAGap(i)) return timeOnRunBackFrom(i, *end);
      if (const auto run = runAheadAfterAWalkedDropout(i)) return timeOnRun(i, run->end, run->into);
    }
    // Only a step that departs from the file's rhythm there (a pause beside it no step of that rhythm) can begin a
    // run stamped ahead. A gap the car drove on through begins one only where its travel tells the time it held
    // (straight through it, to a tenth): the step less that time departs, and the run is judged as any other (on a
    // record of uneven steps its last row need not lie a row at the median before the row after it, as
    // endOfRunAfterAGap reads it). Across a bend or a stand the travel tells no time, and such a gap begins none.
    const bool departs = (!pausedWhileDriving || beyondARow(i) > 0) && departsFromTheRhythm(i, time - latest_, true);
    auto runEnd = departs ? endOfRun(i, true) : std::nullopt;
    // Both ends proven by their travel at the pace beside them: no stand of the record's own begins the run.
    const bool paced = runEnd && undoneAtThePaceBeside(i, *runEnd);
    const bool slowStart = runEnd && slowStepBeginsNoRun(i, *runEnd, 0) && !pulledAwayIntoARun(i, *runEnd) &&
                           !movedOnIntoARun(i, *runEnd) && !paced;
    // Nor one the plain reading explains: a gap driven through at the speeds beside it, or a stand that only a hidden
    // dropout pairs with the step back.
    const bool explained =
        runEnd && (drivenThroughAtTheSpeedsBeside(i) || (!paced && standUndoneOnlyAcrossAHiddenDropout(i, *runEnd)) ||
                   standBeforeASetBackPutRightLater(i, *runEnd) ||
                   standBeforeASetBackUndoneAtThePaceOfUnevenRows(i, *runEnd));
    if (slowStart || explained) runEnd.reset();
    if (const auto end = runEnd) {
      // A run stamped ahead, after which the clock goes on as it was.
      if (ahead <= kLateRowMs && path_.known() && writtenLate(i, *end)) return sortIn(i, *end);
      return timeOnRun(i, *end);
    }
    const Time step = time - latest_;
    if (i + 1 == count_) {
      // A last row stamped far ahead of the row before, a day and more, or while the car's travel does not cover
      // the time (less than half of what the speed before it covers in it, or standing where it stood), as a first
      // row is.
      // Not where the record holds a stand as slow and as long of its own: the last row may be written after a stop.
      const bool uncovered =
          path_.known() && !path_.drivesThrough(i, step) && !writtenOnlyWhileMovingBeside(i, i - 1, step);
      if (step > kDayMs || (step >= farOffInItsRecording(i) && uncovered)) {
        leaveOut(i, count_);
        return count_;
      }
    }
    // On through a bend too (the car going on the way it went, within 80° at either end), where the travel across
    // stands far clear of the fixes' noise (30 m): at speed on both sides and about a row's travel on, far more
    // time than a row's is no pause of the car's. Within a few metres the fixes' wander turns the heading any way.
    const bool onThroughABend = path_.known() && path_.metresBetween(i - 1, i) > kJumpMetres &&
                                path_.rowOnAt(i, kOnwardTurnCosine);
    if (step > kFarOffMs && step >= kFarOffRows * steady_.interval && path_.known() &&
        (path_.rowOnAt(i) || onThroughABend || givenSpeedsRunOnAcross(i)) && !tiedBesideTheStep(i)) {
      // The car drove on through the step: the clock was set ahead, by the step less the time the step took. The
      // rows after keep the gap.
      stepsAhead_.emplace_back(i, step - timeTheStepTook(i));
      untimedAcross_.emplace_back(i - 1, i);
    } else if (const auto beyond = aheadAcrossAGap(i, step); beyond && pausedWhileDriving) {
      // A gap the car drove on through that held less time than the step: the clock set ahead across it.
      stepsAhead_.emplace_back(i, *beyond);
      untimedAcross_.emplace_back(i - 1, i);
    } else {
      pauseRow_ = i;
      latestBeforePause_ = latest_;
    }
    keep(i, time);
    latest_ = time;
    return i + 1;
  }

  // Whether the step ahead into row i undoes, by the stamps, the step back timed on at the latest set-back (nothing
  // mended or named as set ahead since) on a steady record (its spread under a fifth of its interval: jitter, no
  // uneven rhythm), where the file's travel proves no end there: the car stood or crawled through it with room to
  // stand within it, it departs from the rhythm beside it, and the two steps together come to two rows at the
  // rhythm within the spread.
  // The step back is proven, its other end is not: the file cannot tell a clock put right there from one set back
  // for good and a stand of the record's own, so the rows from the step ahead on stay at their stamps (the rows
  // between lie the set-back early in both readings), the laps across both steps untimed. A put-right the car
  // drove on through is judged by its travel (putsRightTheSetBack); where no step ahead undoes the set-back, its
  // other end is the file's end.
  bool setBackUndoneOnlyAtAStand(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 5 * steady_.spread >= steady_.interval ||
        setBackAt_ == kNoRow || setBack_ <= 0 || mendedUpTo_ != setBackAt_ + 1) {
      return false;
    }
    if (!stepsAhead_.empty() && stepsAhead_.back().first > setBackAt_) return false;
    if (!standsThrough(i) || !path_.mayStandWithin(i) || !departsFromTheRhythm(i, stepAt(i))) return false;
    if (travelFillsTheStepLessTheSetBack(i)) return false;
    return magnitude(stepAt(setBackAt_) + stepAt(i) - intervalBefore(setBackAt_) - intervalBefore(i)) <=
           steady_.spread;
  }

  // Whether the travel across the step ahead into row i, below driving pace on either side (as far as 3 s of rows
  // there and the speeds the file gives at its rows tell) and across it as stamped, and clear of the fixes' noise,
  // takes at the pace beside it (DrivenPath::timeAtThePaceBeside) more than the step less the latest set-back
  // leaves, by more than a late stamp and a quarter of that time: the clock put right there would leave the car
  // covering that way far faster than it went beside it. The plain reading explains such a step (a stand, then
  // pulling away through it), so it is no end of the shift, and the set-back stays timed on (a cycling computer at
  // 5 km/h, the clock set back 8 s for good where a 2 s dropout ends, then a real 7 s step of 10 m pulling away
  // from a stand a minute later).
  bool travelFillsTheStepLessTheSetBack(std::size_t i) const {
    if (!path_.known() || setBack_ <= 0 || path_.metresBetween(i - 1, i) <= 3 * kNoiseMetres) return false;
    // Where the speed over 3 s on a side is not told (a longer step there), that side is no drive either.
    const auto driving = [](std::optional<double> speed) { return speed && *speed >= kDrivingMetresPerMs; };
    if (driving(path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs)) || driving(path_.speedBeginningAt(i, kEdgeSpeedSpanMs)) ||
        driving(path_.givenSpeedAt(i - 1)) || driving(path_.givenSpeedAt(i)) ||
        path_.metresBetween(i - 1, i) >= kDrivingMetresPerMs * static_cast<double>(stepAt(i))) {
      return false;
    }
    const auto took = path_.timeAtThePaceBeside(i);
    if (!took) return false;
    const auto left = static_cast<double>(stepAt(i) - setBack_);
    return *took - left > static_cast<double>(kLateStampMs) + *took / 4;
  }

  // Whether the step ahead into row i undoes, by the travel, the step back timed on at the latest set-back (nothing
  // mended or named as set ahead since), below driving pace on both sides of both steps, where its travel leaves
  // room to stand within it and it departs from the rhythm there: the two steps together come to the times their
  // travels took at the pace beside each (DrivenPath::timeAtThePaceBeside), within a late stamp and an eighth of
  // those times. The step back is proven, the step ahead is not: a cyclist or a walker may stand that long within
  // a row's travel, so the file cannot tell a clock put right there from one set back for good and a stand, and
  // the rows from the step ahead on stay at their stamps (as setBackUndoneOnlyAtAStand on a steady record), the
  // laps across both steps untimed, rather than every row after the stand stored the set-back late (a sport
  // watch's 1–16 s record at 3 m/s, set back 8 s and put right 30 s later where a 2 s dropout ends).
  bool setBackUndoneAtAStandByTheTravel(std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || setBackAt_ == kNoRow || setBack_ <= 0 ||
        mendedUpTo_ != setBackAt_ + 1) {
      return false;
    }
    if (!stepsAhead_.empty() && stepsAhead_.back().first > setBackAt_) return false;
    if (!crawledAcrossClearOfTheNoise(setBackAt_) || !crawledAcrossClearOfTheNoise(i) || !path_.mayStandWithin(i) ||
        !departsFromTheRhythm(i, stepAt(i))) {
      return false;
    }
    const auto backTook = path_.timeAtThePaceBeside(setBackAt_);
    const auto aheadTook = path_.timeAtThePaceBeside(i);
    if (!backTook || !aheadTook) return false;
    const double offset = static_cast<double>(stepAt(setBackAt_) + stepAt(i)) - *backTook - *aheadTook;
    return std::abs(offset) <= static_cast<double>(kLateStampMs) + (*backTook + *aheadTook) / 8;
  }

  // Whether the step ahead into row i undoes, by the travel, the step back timed on at the latest set-back (nothing
  // mended or named as set ahead since) at a runner's pace on a record of uneven steps
  // (undoneAtThePaceOfUnevenRows). On such a record a step of the rhythm and a few seconds is one of its own, so
  // the step ahead proves no end: the rows from it on stay at their stamps, the laps across both steps untimed,
  // rather than every row after it stored the set-back late (a running watch's 1–6 s record at 7.5 m/s, set back
  // 10.84 s where a row is lost and put right 89 s later, a 13.8 s step of 22 m).
  bool setBackUndoneAtThePaceOfUnevenRows(std::size_t i) const {
    if (setBackAt_ == kNoRow || setBack_ <= 0 || mendedUpTo_ != setBackAt_ + 1) return false;
    if (!stepsAhead_.empty() && stepsAhead_.back().first > setBackAt_) return false;
    return undoneAtThePaceOfUnevenRows(setBackAt_, i);
  }

  // Whether the step ahead into row i undoes, by the travel, the step back at row `back` on a record of uneven
  // steps (its spread a fifth of its interval or more), above walking pace and below twice it on both sides of both
  // steps, where the car may have stood within the step ahead, did not drive through it at the speeds beside it (a
  // pause the plain reading explains), and the step departs from the rhythm there: the two steps together come to
  // the times their travels took at the pace beside each, within a late stamp and an eighth of those times and an
  // eighth of how far the step back went back, as setBackUndoneAtAStandByTheTravel asks below driving pace. Each
  // travel lies clear of the fixes' noise.
  bool undoneAtThePaceOfUnevenRows(std::size_t back, std::size_t i) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 5 * steady_.spread < steady_.interval) return false;
    if (path_.metresBetween(back - 1, back) <= 3 * kNoiseMetres || path_.metresBetween(i - 1, i) <= 3 * kNoiseMetres ||
        !path_.mayStandWithin(i) || crawlsBeside(back) || crawlsBeside(i) || standsThrough(i) ||
        drivenThroughAtTheSpeedsBeside(i) || !departsFromTheRhythm(i, stepAt(i))) {
      return false;
    }
    const auto backTook = path_.timeAtThePaceBeside(back);
    const auto aheadTook = path_.timeAtThePaceBeside(i);
    if (!backTook || !aheadTook) return false;
    // At a runner's pace only: faster, the travel times the steps, and judges them as a drive.
    const auto runnersPace = [&](std::size_t k, double took) {
      return path_.metresBetween(k - 1, k) <= 2 * kDrivingMetresPerMs * took;
    };
    if (!runnersPace(back, *backTook) || !runnersPace(i, *aheadTook)) return false;
    const double offset = static_cast<double>(stepAt(back) + stepAt(i)) - *backTook - *aheadTook;
    // Read as set back for good, the two steps fall short of their travels' times by the whole set-back: the
    // offset must lie far nearer the put-right's.
    const double setBack = *backTook - static_cast<double>(stepAt(back));
    return std::abs(offset) <= static_cast<double>(kLateStampMs) + (*backTook + *aheadTook) / 8 &&
           8 * std::abs(offset) <= setBack;
  }

  // Whether the step ahead into row i, on a record of uneven steps, is a stand the plain reading explains (the car
  // below walking pace at both its rows, with room to stand within it) that the step back at row `end` would end as
  // a run stamped ahead, while a later step ahead, before any other step back, undoes that step back by the travel
  // at a runner's pace (undoneAtThePaceOfUnevenRows). The stand proves no end of a shift, and the step back is
  // judged as any other: it and that step ahead are the doubt (a running watch's 1–6 s record at 7.5 m/s, a real
  // 20 s stand of 9 m, the clock set back 13.37 s a hundred rows later at a 2 s step of 15 m and put right 33 s
  // later: no longer the hundred rows between stored 15 s early). On a steady record the rhythm tells the undoing
  // (standBeforeASetBackPutRightLater).
  bool standBeforeASetBackUndoneAtThePaceOfUnevenRows(std::size_t i, std::size_t end) const {
    if (!path_.known() || !standsThrough(i) || !path_.mayStandWithin(i)) return false;
    const auto back = std::upper_bound(backSteps_.begin(), backSteps_.end(), end);
    auto k = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), end);
    for (std::size_t tried = 0; k != aheadSteps_.end() && tried < kRunEndCandidates; ++k, ++tried) {
      if (back != backSteps_.end() && *back < *k) return false;
      if (undoneAtThePaceOfUnevenRows(end, *k)) return true;
    }
    return false;
  }

  // Whether the step ahead into row i, `step` long, undoes by the stamps the step back timed on at the latest
  // set-back (nothing mended or named as set ahead since) but for a short dropout, where the travel proves neither
  // end there, on a steady record (its spread under a fifth of its interval: on uneven steps a step of the rhythm
  // and a few seconds is one of its own): it departs from the rhythm beside it, the car may have stood within it
  // (too slow beside it for its travel to time it, or with room to brake to a stand and pull away), the step less
  // the set-back is a row at the rhythm and at most a short dropout, and its travel takes about that at the pace
  // beside it. The file cannot tell a clock put right across a dropout from one set back for good and a stand of
  // the record's own, so the rows from the step ahead on stay at their stamps, the laps across both steps
  // untimed (a cycling computer at 3 m/s, set back 8 s and put right where a 2 s dropout ends, a step of 11 s and
  // 8 m: no longer every row after it stored 8 s early).
  bool setBackUndoneAcrossAnUntoldDropout(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1 || 5 * steady_.spread >= steady_.interval ||
        setBackAt_ == kNoRow || setBack_ <= 0 || mendedUpTo_ != setBackAt_ + 1) {
      return false;
    }
    if (!stepsAhead_.empty() && stepsAhead_.back().first > setBackAt_) return false;
    if (path_.heldAcross(i, false, true) && !path_.mayStandWithin(i)) return false;
    if (!departsFromTheRhythm(i, step)) return false;
    const Time rest = step - setBack_;
    if (rest + steady_.spread < intervalBefore(i) || rest > kFarOffMs) return false;
    // The car went on at its pace through a dropout as long as the rest, as a put-right there has it: a stand of
    // the record's own, its travel no more than the fixes' noise, hides none.
    const auto took = path_.timeAtThePaceBeside(i);
    if (!took) return false;
    const double within = static_cast<double>(intervalBefore(i) + steady_.spread) + *took / 4;
    // Where the set-back is read a row long, a dropout hidden in its own step, told by that step's travel at the
    // pace beside it, is left in the rest as well; where it was timed on by that travel, the set-back holds it.
    const Time readBeyondARow = std::max<Time>(0, setBack_ + stepAt(setBackAt_) - intervalBefore(setBackAt_));
    const double hidden = std::max(0.0, hiddenInTheSetBacksStep() - static_cast<double>(readBeyondARow));
    // Nor where the car may have gone on at that pace through the whole step: a dropout of the record's own.
    return std::abs(static_cast<double>(rest) - hidden - *took) <= within &&
           static_cast<double>(step) - *took > 2 * within;
  }

  // The time a dropout hidden in the step back of the latest set-back held by its travel at the pace beside it,
  // beyond the row it was read to hold: up to a short dropout.
  double hiddenInTheSetBacksStep() const {
    const auto took = path_.timeAtThePaceBeside(setBackAt_);
    if (!took) return 0;
    const auto row = static_cast<double>(intervalBefore(setBackAt_));
    return std::clamp(*took - row, 0.0, std::max(0.0, static_cast<double>(kFarOffMs) - row));
  }

  // Whether the step ahead at row i, `step` long, puts right the clock set back at the latest step back timed on,
  // nothing mended or named as set ahead since: the car drove on through it (well above walking pace on both
  // sides, a fix held over beside it no stand, going on the way it went, its travel too short for a stand within
  // the step), and the whole step is longer than its travel may have taken (straight through it, by more than the
  // travel's tenth, the spread and half a second: offItsTravel; across a bend, up to twice the least time) and
  // departs from the file's rhythm, while the step less the set-back is a step of the rhythm beside it or
  // of the time the travel took.
  // Read as a pause, the step would keep a gap the car did not take; read as the set-back undone, the rows after it
  // lie at their own stamps, and the shift reaches only between the two steps. (Where the put-right meets a
  // dropout, or the rhythm's steps vary by more than the row interval, the two ends may lie further apart than a
  // run's ends do: endOfRun does not pair them.)
  bool putsRightTheSetBack(std::size_t i, Time step) const {
    if (!path_.known() || setBackAt_ == kNoRow || setBack_ <= 0 || mendedUpTo_ != setBackAt_ + 1) return false;
    if (!stepsAhead_.empty() && stepsAhead_.back().first > setBackAt_) return false;
    const auto held = path_.heldAcross(i, false, true);
    if (!held || *held <= 0 || path_.mayStandWithin(i)) return backOnTheRecordsGrid(i, step);
    // Straight through the step, its travel tells the time it held to a tenth; round a bend, only the least.
    const auto straight = path_.heldAcross(i, true, true);
    const bool tooLong =
        straight ? step > *straight && offItsTravel(i, step, *straight) : step > 2 * *held + steady_.spread;
    if (!tooLong || !departsFromTheRhythm(i, step)) return false;
    const Time rest = step - setBack_;
    return rest + steady_.spread >= std::max(*held - *held / 8, intervalBefore(i) / 2) &&
           rest <= std::max(2 * *held, longestStepBeside(i)) + steady_.spread;
  }

  // Whether the step into row i, `step` long, that the car drove straight on through in `held` by its travel lies
  // off that time by more than the travel's tenth, the spread and half a late stamp's reach, and by more than 30 m
  // and the fixes' noise at both rows at the car's speed across it: longer, with no room to stand within it, the
  // clock went ahead within it; shorter, it went back within it (setBackInsideTheStep).
  bool offItsTravel(std::size_t i, Time step, Time held) const {
    if (held <= 0) return false;
    const Time off = magnitude(step - held);
    const double metresPerMs = path_.metresBetween(i - 1, i) / static_cast<double>(held);
    return off > held / 10 + steady_.spread + kLateStampMs / 2 &&
           metresPerMs * static_cast<double>(off) > kJumpMetres + 2 * kNoiseMetres;
  }

  // The speeds the file gives say the car drove on through the step at row i, by about a row's travel
  // (DrivenPath::givenSpeedsRunOnAt): at least half of what the rhythm's shortest step beside it covers, at most
  // what two row intervals do (the file's, or the rhythm's there where that is shorter: after a stretch of long
  // steps the car covers theirs).
  bool givenSpeedsRunOnAcross(std::size_t i) const {
    const Time interval = std::min(intervalBefore(i), steady_.interval);
    Time shortest = interval;
    forStepsBeside(i, [&](Time beside) {
      if (beside > 0) shortest = std::min(shortest, beside);
    });
    return path_.givenSpeedsRunOnAt(i, shortest, interval);
  }

  // Where the travel tells no time (the car at walking pace or standing beside the step), whether the stamps
  // themselves say the step ahead at row i, `step` long, puts the set-back right: on a record whose steps are whole
  // row intervals (each within the spread of one, up to kGridStepsAround steps on either side of both ends), the clock set back by a part of an interval leaves every row of the run off that grid by the part; a
  // step ahead that departs from the rhythm and is off the grid by that same part brings the rows back onto it,
  // the step less the set-back a step of the rhythm beside it or two. A car standing through a step of its own
  // keeps the rows after it off the grid as the run is, and a clock set back for good never comes back onto it.
  bool backOnTheRecordsGrid(std::size_t i, Time step) const {
    const Time unit = steady_.interval;
    if (steady_.rowsPerStamp > 1 || unit < kGridUnitLeastMs) return false;
    const auto offTheGrid = [unit](Time t) {
      const Time part = ((t % unit) + unit) % unit;
      return std::min(part, unit - part);
    };
    const Time clear = std::max<Time>(2 * steady_.spread, unit / 10);
    if (offTheGrid(setBack_) <= clear) return false;
    const Time rest = step - setBack_;
    if (rest <= 0 || offTheGrid(rest) > steady_.spread || !departsFromTheRhythm(i, step)) return false;
    // The set-back is told to a step of the rhythm (the step back read as holding the interval before it), so
    // the rest may hold up to one more such step besides its own; and where the step back's travel told no time
    // (the car standing through it), a short dropout hidden in it as well.
    if (rest > 2 * longestStepBeside(i) + steady_.spread + dropoutHiddenInTheSetBack()) return false;
    // The record's grid, judged around both ends (their own steps aside).
    const auto onTheGridAround = [&](std::size_t end) {
      const std::size_t from = std::max<std::size_t>(1, end > kGridStepsAround ? end - kGridStepsAround : 1);
      const std::size_t to = std::min(count_, end + 1 + kGridStepsAround);
      for (std::size_t k = from; k < to; ++k) {
        if (k != setBackAt_ && k != i && offTheGrid(stepAt(k)) > steady_.spread) return false;
      }
      return true;
    };
    return onTheGridAround(setBackAt_) && onTheGridAround(i);
  }

  // How long a dropout the step back of the latest set-back may hide beside the row it was read to hold: none
  // where its travel timed it (a gap the car drove on through); a short one (up to a few seconds with its row)
  // where the car stood or crawled through it and its travel tells no time.
  Time dropoutHiddenInTheSetBack() const {
    if (setBackAt_ == kNoRow || path_.heldAcross(setBackAt_)) return 0;
    return std::max<Time>(0, kFarOffMs - intervalBefore(setBackAt_));
  }

  // Whether a row right next to the step into row i shares its stamp with the row beyond it (within a twentieth
  // of the interval), in a file that stamps one row a stamp and no other two rows alike: two rows of one time,
  // one of them off the clock (the clock set back by the step before them, in a stop without rows), tell the
  // car's speed over no time, so nothing of the time the step held: the travel across it proves no clock set
  // ahead. (A file that shares stamps now and then, centiseconds at 25 Hz, keeps its speeds.)
  bool tiedBesideTheStep(std::size_t i) const {
    if (steady_.rowsPerStamp > 1 || stampsShared_ != 1) return false;
    const auto tiedAt = [&](std::size_t k) { return k >= 1 && k < count_ && magnitude(stepAt(k)) <= steady_.interval / 20; };
    return tiedAt(i - 1) || tiedAt(i + 1);
  }

  // How far the clock went ahead across a gap the car drove on through at row i, `step` long: the step less the
  // time its travel took, where that is more than a few seconds and ten row intervals, and the travel falls
  // short of the step's time at the car's speed by more than the straight line across a bend may (a tenth)
  // and 30 m.
  std::optional<Time> aheadAcrossAGap(std::size_t i, Time step) const {
    if (!path_.known() || steady_.rowsPerStamp > 1) return std::nullopt;
    // Only a short dropout's time is told by the speeds beside it: over a longer gap the car may have driven
    // any pace.
    const auto held = path_.heldAcross(i);
    if (!held || *held <= 0 || *held > kFarOffMs) return std::nullopt;
    const Time beyond = step - std::max(*held, intervalBefore(i));
    if (beyond <= kFarOffMs || beyond < kFarOffRows * steady_.interval) return std::nullopt;
    const double travel = path_.metresBetween(i - 1, i);
    const double covered = travel / static_cast<double>(*held) * static_cast<double>(step);
    if (travel * (1 + kGapTravelShare) + kJumpMetres >= covered) return std::nullopt;
    return beyond;
  }

  // A gap the car drove on through whose step ahead at row i is longer than the path covers, the clock going back
  // by the difference at the first step back after it, where the car drives on by a row's travel: the rows
  // between were stamped that much ahead, after a gap as long as the path says. Only with the car moving on both
  // sides of the gap, the travel across it nearer the gap's length at that speed than the whole step's, along a
  // path that runs straight through it (a car standing through it, or a bend, tells neither).
  std::optional<std::size_t> endOfRunAfterAGap(std::size_t i) const {
    const auto next = std::upper_bound(backSteps_.begin(), backSteps_.end(), i);
    if (next == backSteps_.end()) return std::nullopt;
    const std::size_t j = *next;
    // A step ahead between them that the car did not drive through is a fault of its own, and the step back its
    // end: never paired with this gap.
    for (auto k = std::upper_bound(aheadSteps_.begin(), aheadSteps_.end(), i); k != aheadSteps_.end() && *k < j; ++k) {
      if (!path_.drivesThrough(*k, stepAt(*k))) return std::nullopt;
    }
    const Time step = rawAt(i) - rawAt(i - 1);
    const Time back = -stepAt(j);
    if (back >= step || !path_.runsOnAt(j, rowTimeBefore(j))) return std::nullopt;
    // Nor where the car drove on through the step back for longer than the run's reading leaves it (a dropout
    // ending there): that step is the clock's, and the step ahead an ordinary long one of the record.
    if (runDisprovenByTheTravel(j, i, step + stepAt(j))) return std::nullopt;
    const auto before = path_.speedEndingAt(i - 1, kEdgeSpeedSpanMs);
    const auto after = path_.speedBeginningAt(i, kEdgeSpeedSpanMs);
    if (!before || !after || *before <= 0 || *after <= 0) return std::nullopt;
    // Driven on through it: above walking pace over the second of rows right next to it on either side (a car
    // crawling into a stop and standing through the gap tells no time by its travel).
    if (path_.speedEndingAt(i - 1).value_or(0) < kDrivingMetresPerMs / 2 ||
        path_.speedBeginningAt(i).value_or(0) < kDrivingMetresPerMs / 2) {
      return std::nullopt;
    }
    const double speed = (*before + *after) / 2;
    const double travel = path_.metresBetween(i - 1, i);
    // Read so, the run's last row lies a row interval before the row after it (as timeOnRunBackFrom places it):
    // the gap holds the step less the clock's own step back, and less that interval.
    const double gap = speed * static_cast<double>(step - back - intervalOfRun(i, j));
    const double whole = speed * static_cast<double>(step);
    // Only a travel that is the gap's at that speed, along a path that runs straight through the gap, proves it:
    // where the path bends through the gap, the straight travel across it falls short of the whole step's by
    // any amount, and may well come out at the gap's by chance (a pause round a hairpin, a step back later).
    const bool gapsLength = std::abs(travel - gap) <= kGapTravelShare * gap + kJumpMetres;
    if (!gapsLength || std::abs(travel - gap) >= std::abs(travel - whole)) return std::nullopt;
    return path_.runsStraightAcross(i, kEdgeSpeedSpanMs) ? std::optional{j} : std::nullopt;
  }

  // Rows [i, end) stamped ahead after a gap: kept, timed back from the row after them by one shift, the last of
  // them a row interval before it (the rhythm of the run's own steps and those before it: the step into the run
  // is the fault's), so every step among them keeps its length and the gap before them the length the path gives
  // it. Named once as the clock run ahead; the laps across either end are not timed. Where that would place the
  // run on or before the row before it, the stamps prove no such reading: the rows stay at their own stamps, as
  // the sort and merge has them, the laps across either end not timed.
  std::size_t timeOnRunBackFrom(std::size_t i, std::size_t end) {
    const Time after = rawAt(end) + shift_;
    const Time runShift = after - intervalOfRun(i, end) - rawAt(end - 1);
    untimedAcross_.emplace_back(i - 1, i);
    untimedAcross_.emplace_back(end - 1, end);
    if (rawAt(i) + runShift <= latest_) return sortIn(i, end);
    for (std::size_t k = i; k < end; ++k) keep(k, rawAt(k) + runShift);
    nameRunOffTheClock(true);
    latest_ = std::max(latest_, given_[end - 1]);
    return keepBackOnTheClock(end);
  }

  // The row interval among the rows [i, end) of a run off the clock: the median of up to five steps forward back
  // from its last row, the step into the run (the fault's) left out, those before the run taken where the run
  // has fewer.
  Time intervalOfRun(std::size_t i, std::size_t end) const {
    std::vector<Time> steps;
    for (std::size_t k = end - 1; k >= 1 && steps.size() < 5 && end - k <= 10; --k) {
      if (k == i) continue;
      const Time step = stepAt(k);
      if (step > steady_.tieLimit && step > 0 && step < farOff()) steps.push_back(step);
    }
    if (steps.empty()) return steady_.interval;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
  }

  // Whether every row of the run [i, end), a few seconds ahead, lies on the path where the rows after it were
  // at its time: fixes written late, placed by their own stamps.
  bool writtenLate(std::size_t i, std::size_t end) const {
    std::size_t next = end;  // the first row after the run at or past the run row's time
    for (std::size_t k = i; k < end; ++k) {
      const Time time = rawAt(k);
      while (next < count_ && rawAt(next) < time) {
        if (rawAt(next) - rawAt(end) > 2 * kLateRowMs) return false;
        ++next;
      }
      if (next >= count_) return false;
      const std::size_t before = next == end ? i - 1 : next - 1;
      if (path_.metresFromBetween(k, before, next, static_cast<double>(time)) > kNoiseMetres) return false;
    }
    return true;
  }

  // The time the step from the first row, left out, to the second took at the least by the travel across it,
  // where the car drove at both (the speeds the file gives there at least kDrivenKph): its travel, less the
  // fixes' noise, at the faster of the two speeds, as the car slowing from one to the other or pulling away from
  // one to the other covers it (a stand between them only lengthens the step). A dropout right after the first
  // row makes that step longer than a row interval, and the out lap the start opens is as long as it was driven.
  // 0 without places and speeds at both rows, at a stand at either (how long it stood no row tells), or where the
  // car was not pulling away (a start at speed is a flying one, that the lap timer tells from the rows kept
  // within their opening seconds).
  Time leastTimeFromTheFirstRow() const {
    if (!path_.known() || count_ < 2) return 0;
    const auto speeds = firstSpeedsShortOfAFlyingStart();
    constexpr double kDrivenMetresPerMs = kDrivenKph / 3'600;
    if (!speeds || speeds->first < kDrivenMetresPerMs || speeds->second < kDrivenMetresPerMs) return 0;
    const double metres = path_.metresBetween(0, 1) - kNoiseMetres;
    if (!(metres > 0)) return 0;
    return static_cast<Time>(std::floor(metres / std::max(speeds->first, speeds->second)));
  }

  // The speeds the file gives at the first two rows, where both are given and under kPullingAwayKph (the car
  // standing or pulling away there, not passing at a flying start); none otherwise.
  std::optional<std::pair<double, double>> firstSpeedsShortOfAFlyingStart() const {
    const auto from = path_.givenSpeedAt(0);
    const auto to = path_.givenSpeedAt(1);
    constexpr double kPullingAwayMetresPerMs = kPullingAwayKph / 3'600;
    if (!from || !to || *from >= kPullingAwayMetresPerMs || *to >= kPullingAwayMetresPerMs) return std::nullopt;
    return std::pair{*from, *to};
  }

  // The time from the first row, left out, to the second where the first row's stamp is off by whole days and
  // keeps its time of day: a date set wrong (a year field, a week number rolled over) leaves the clock's time of
  // day right, so a stamp whole days off that falls within kFarOffMs before the second row's time of day is the
  // instant the row was taken, and a dropout right after it (the car standing, whose travel tells no time) keeps
  // the length it had. Only where the car was pulling away or standing at both rows (a start at speed is a
  // flying one, that the lap timer tells from the rows kept within their opening seconds) and the travel across
  // the step fits that time at the faster of the speeds there; 0 otherwise.
  Time timeOfDayFromTheFirstRow() const {
    if (!path_.known() || count_ < 2) return 0;
    const Time step = rawAt(1) - rawAt(0);
    if (magnitude(step) < kDayMs) return 0;
    const Time beforeSecond = ((step % kDayMs) + kDayMs) % kDayMs;
    if (beforeSecond <= 0 || beforeSecond > kFarOffMs) return 0;
    const auto speeds = firstSpeedsShortOfAFlyingStart();
    if (!speeds) return 0;
    const double fastest = std::max({speeds->first, speeds->second, kDrivingMetresPerMs});
    const double reach = fastest * static_cast<double>(beforeSecond);
    if (!(path_.metresBetween(0, 1) - kNoiseMetres <= reach)) return 0;
    return beforeSecond;
  }

  LoggerClockWalk finish() {
    LoggerClockWalk walk;
    walk.times.assign(count_, kImportRowLeftOut);
    walk.damaged = damaged_;
    walk.beforeStart = beforeStart_;
    walk.stepsBack = stepsBack_;
    walk.stepsKeptAtStamps = keptAtStamps_;
    walk.keptAcrossAStepAhead = keptAcrossAStepAhead_;
    walk.runsAhead = runsAhead_;
    walk.straysAtTheirSlots = straysAtTheirSlots_;
    // Counted from the earliest row kept when one lies before the first row's time; with the first row left
    // out, from a row interval before the first row kept, where the row left out was driven, or further back as
    // far as the travel from it to the second row takes at the least, or as its time of day places it.
    std::size_t first = 0;
    while (first < count_ && !kept_[first]) ++first;
    if (first == count_) return walk;
    Time origin = first > 0 ? given_[first] - static_cast<Time>(first) * steady_.interval : std::min<Time>(0, given_[0]);
    if (first == 1) {
      origin = std::min(origin, given_[1] - leastTimeFromTheFirstRow());
      origin = std::min(origin, given_[1] - timeOfDayFromTheFirstRow());
    }
    for (std::size_t i = first; i < count_; ++i) {
      if (kept_[i]) origin = std::min(origin, given_[i]);
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (!kept_[i]) continue;
      const Time time = given_[i] - origin;
      if (time > std::numeric_limits<std::int64_t>::max()) {
        kept_[i] = false;  // beyond the end of the clock: nothing to place it by
        ++walk.damaged;
        continue;
      }
      walk.times[i] = static_cast<std::int64_t>(time);
    }
    walk.startShiftMs = static_cast<std::int64_t>(std::clamp<Time>(origin, std::numeric_limits<std::int64_t>::min(),
                                                                   std::numeric_limits<std::int64_t>::max()));
    for (const Time at : untimedAt_) {
      if (at - origin <= std::numeric_limits<std::int64_t>::max()) {
        walk.untimedStepsMs.push_back(static_cast<std::int64_t>(at - origin));
      }
    }
    const auto keptBeside = [&](std::size_t before, std::size_t after) -> std::optional<std::pair<std::size_t, std::size_t>> {
      while (before > 0 && !kept_[before]) --before;
      while (after < count_ && !kept_[after]) ++after;
      if (!kept_[before] || after >= count_) return std::nullopt;
      return std::pair{before, after};
    };
    for (const auto& [from, to] : untimedAcross_) {
      const auto rows = keptBeside(from, to);
      if (!rows) continue;
      const std::int64_t before = walk.times[rows->first];
      const std::int64_t after = walk.times[rows->second];
      // Both laps that meet between the two rows: the one ending there and the one starting there.
      if (before < after) walk.untimedStepsMs.push_back(before + 1);
      walk.untimedStepsMs.push_back(after);
    }
    std::sort(walk.untimedStepsMs.begin(), walk.untimedStepsMs.end());
    walk.untimedStepsMs.erase(std::unique(walk.untimedStepsMs.begin(), walk.untimedStepsMs.end()),
                              walk.untimedStepsMs.end());
    // A step ahead is told once, by its size: by clockJumpedAhead when the gap it leaves between the rows kept on
    // either side is an hour or more (finishing names the longest such step).
    for (const auto& [row, aheadMs] : stepsAhead_) {
      const auto rows = keptBeside(row - 1, row);
      if (!rows || aheadMs <= 0) continue;
      const Time gap = static_cast<Time>(walk.times[rows->second]) - walk.times[rows->first];
      if (gap >= kHourMs) continue;
      walk.stepsAheadMs.push_back(static_cast<std::int64_t>(aheadMs));
    }
    return walk;
  }

  std::span<const std::int64_t> raw_;
  std::size_t count_;
  SteadySteps steady_;
  DrivenPath path_;
  std::vector<Time> given_;
  std::vector<bool> kept_;
  static constexpr Time kNotYetJudged = -1;
  static constexpr std::size_t kNotYetJudgedRow = SIZE_MAX;
  static constexpr std::size_t kNoRow = SIZE_MAX - 1;
  mutable std::vector<Time> beyondARow_;  // beyondARow of each row, once judged
  mutable std::vector<Time> beyondARowAtLeast_;
  mutable std::vector<std::size_t> nearestOpening_;  // nearestOpening of each row, once judged
  std::vector<std::size_t> backSteps_;   // rows whose stamp lies behind the row before beyond the spread (or 2 s)
  std::vector<std::size_t> aheadSteps_;  // rows whose stamp lies past the row before by more than a steady step
  bool repeatsStamps_ = false;  // more than one step no longer than the spread: stamps repeated or alike
  std::size_t stampsShared_ = 0;  // steps within a twentieth of the interval: two rows of one stamp
  Time shift_ = 0;   // added to the stamp of every row from the latest step back on
  Time latest_ = 0;     // the latest time kept on the clock
  Time firstTime_ = 0;  // the time of the first row kept
  std::int64_t beforeStart_ = 0;
  std::int64_t damaged_ = 0;
  std::int64_t stepsBack_ = 0;
  std::int64_t keptAtStamps_ = 0;
  std::int64_t keptAcrossAStepAhead_ = 0;
  std::int64_t runsAhead_ = 0;
  std::int64_t straysAtTheirSlots_ = 0;
  std::size_t mendedUpTo_ = 0;  // the first row after the latest step the walk mended or judged
  std::size_t pauseRow_ = kNoRow;  // the row after the latest step ahead kept as a pause
  Time latestBeforePause_ = 0;     // the clock's latest time before it
  std::size_t setBackAt_ = kNoRow;  // the row of the latest step back timed on (the clock set back)
  Time setBack_ = 0;                // how far the rows from there on were timed on past their stamps
  std::vector<Time> untimedAt_;
  std::vector<std::pair<std::size_t, std::size_t>> untimedAcross_;  // the rows either side of a step not timed across
  std::vector<std::pair<std::size_t, Time>> stepsAhead_;            // the row after each step set ahead, its size
};

}  // namespace

LoggerClockWalk walkLoggerClock(std::span<const std::int64_t> times, const LoggerRowPlaces& places) {
  const bool placed = !places.latitudes.empty() && places.latitudes.size() == times.size() &&
                      places.longitudes.size() == times.size();
  return ClockWalker(times, placed ? places : LoggerRowPlaces{}).walk();
}

}  // namespace quorvane::session_import
