#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::session_import {

// Where the rows of a logger's file were: every row's latitude and longitude, or both empty when some row has
// no position.
struct LoggerRowPlaces {
  std::span<const double> latitudes;
  std::span<const double> longitudes;
};

// What walking a row-by-row logger's clock did (see walkLoggerClock): the time each row keeps or is given,
// counted from the session's start (kImportRowLeftOut, import_conversions.h, for a row left out), and the
// faults it found.
struct LoggerClockWalk {
  std::vector<std::int64_t> times;
  std::int64_t damaged = 0;     // rows stamped off the clock and left out
  std::int64_t beforeStart = 0;  // lone rows stamped a few seconds before the first, left out
  std::int64_t behind = 0;      // rows stamped back for a moment, with no path to time them by, left out
  std::int64_t stepsBack = 0;   // steps back of the clock, the rows after timed on
  std::vector<std::int64_t> untimedStepsMs;
  std::int64_t startShiftMs = 0;  // how far the start moved from the first row's time
  // Each step of the clock set ahead for good whose gap is under an hour: its size, the step less a row
  // interval.
  std::vector<std::int64_t> stepsAheadMs;
};

// Walks the clock of rows as a logger wrote them, one after the other, `times` counted from the first row.
// Only the time column proves a fault, judged against the file's own row interval and the spread of its steady
// steps:
// - a step back beyond that spread: the rows after it are timed on one interval after the row before, and
//   the step is named once; where the clock later comes back up to where it would have been, the rows
//   between are a run stamped back for a moment (with no positions and at most a few dozen rows more than a few
//   seconds back, they are left out instead);
// - a run of rows stamped ahead that ends by going back to the clock from before it, of any length: damaged
//   stamps, left out, unless they lie only a few seconds ahead and the path places them among the rows of
//   those times (a late fix), or there is no path, when they are sorted in;
// - a first or last row stamped far off the row beside it while the path runs on: left out, the start then
//   lying a row interval before the first row kept; a lone row a few seconds before the first one, before any
//   other fault, is left out too.
// A step ahead alone is a pause and keeps its gap, unless the path proves the car drove on through it (a step
// of ten row intervals and more than a few seconds, the car well above walking pace on both sides, the
// travel across it about one row's): the clock set ahead, named with its size.
// Positions never make a fault; they only tell which fault the time column proved: where the path jumps far
// across a step back, the rows after it are another recording, placed by their own stamps; where it runs on
// or the car stands, the clock stepped. The laps across a step timed on, a set ahead or a hole left by damaged
// stamps are not timed (`untimedStepsMs`; without positions, only where the rows around a step back are not
// steady).
LoggerClockWalk walkLoggerClock(std::span<const std::int64_t> times, const LoggerRowPlaces& places = {});

}  // namespace quorvane::session_import
