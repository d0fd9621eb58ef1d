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
  std::int64_t damaged = 0;     // lone stamps a day off both neighbours, first or last rows far off, left out
  std::int64_t beforeStart = 0;  // lone rows stamped a few seconds before the first, left out
  std::int64_t stepsBack = 0;   // steps of the clock back and runs off it, their rows timed on
  std::vector<std::int64_t> untimedStepsMs;
  std::int64_t startShiftMs = 0;  // how far the start moved from the first row's time
  // Each step of the clock set ahead for good whose gap is under an hour: its size, the step less a row
  // interval.
  std::vector<std::int64_t> stepsAheadMs;
};

// Walks the clock of rows as a logger wrote them, one after the other, `times` counted from the first row.
// Every row is kept but a lone stamp more than a day off both rows beside it, a first or last row stamped far off
// the row beside it while the path runs on (the start then lying a row interval before the first row kept), and
// a lone row a few seconds before the first one, before any other fault. Only the time column proves a fault,
// judged against the file's own row interval and the spread of its steady steps, and only locally:
// - a run of rows stamped back or ahead, of any length, ends only where a row lies where the clock from before
//   the run would be by then (the run's rows at the file's own steps, within the spread and a row); a step the
//   other way that does not bring the clock back is no end of it, nor, with positions, a dropout or pause the
//   car drove on through. A run a second off or less, spanning no longer, is rows written late or early (or
//   stamped alike): sorted in by their stamps, nothing named. So is a run a few seconds ahead that the path
//   places among the rows of those times (fixes written late). Any other run is timed on from the row before it
//   by one shift, every step among its rows keeping its length, and named once as a step of the clock (a run
//   stamped ahead too: where it ends, the clock goes back). A run stamped ahead across a gap the car drove on
//   through ends where the clock goes back by less than the step into it, the path running straight through the
//   gap and putting it at the difference: it is timed back from the row after it instead, the gap keeping the
//   length the path gives it;
// - a step back beyond the spread that nothing brings back: the rows after it are timed on one interval after
//   the row before, and the step is named once;
// - a step ahead that nothing brings back is a pause and keeps its gap, unless the path proves the car drove on
//   through it (a step of ten row intervals and more than a few seconds, the car well above walking pace at the
//   rows right next to it on both sides, the travel across it about one row's): the clock set ahead, named with
//   its size.
// Stamps equal or within the spread are ties and rows out of order, sorted in; in a file that repeats stamps no
// tie is read as the clock set back by an interval. A file that stamps several rows alike (most steps near-ties,
// exact or jittered) is timed by its stamps' own steps, its near-ties within the spread, each row's time its
// share of the interval. A first row far before the second while the car stands where it stood is left out.
// Positions never make a fault; they only tell which fault the time column proved: where the path jumps far
// across a step back, the rows after it are another recording, placed by their own stamps; where it runs on
// or the car stands, the clock stepped. The laps across a step or run timed on, a set ahead or a hole left by a
// damaged stamp are not timed (`untimedStepsMs`; without positions, a step back for good only where the rows
// around it are not steady).
LoggerClockWalk walkLoggerClock(std::span<const std::int64_t> times, const LoggerRowPlaces& places = {});

}  // namespace quorvane::session_import
