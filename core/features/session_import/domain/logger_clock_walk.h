#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::session_import {

// Where the rows of a logger's file were: every row's latitude and longitude, or both empty when some row has
// no position; and every row's speed over ground as the file gives it (km/h), or empty when some row has none.
struct LoggerRowPlaces {
  std::span<const double> latitudes;
  std::span<const double> longitudes;
  std::span<const double> speedsKph;
};

// What walking a row-by-row logger's clock did (see walkLoggerClock): the time each row keeps or is given,
// counted from the session's start (kImportRowLeftOut, import_conversions.h, for a row left out), and the
// faults it found.
struct LoggerClockWalk {
  std::vector<std::int64_t> times;
  std::int64_t damaged = 0;     // lone stamps a day off both neighbours, first or last rows far off, left out
  std::int64_t beforeStart = 0;  // lone rows stamped a few seconds before the first, left out
  std::int64_t stepsBack = 0;   // steps of the clock back and runs stamped back, their rows timed on
  std::int64_t runsAhead = 0;   // runs of rows stamped ahead for a while, their rows timed on
  // Steps back whose cause the stamps do not tell (the rows before stamped ahead, or those after stamped back):
  // their rows kept at their own stamps.
  std::int64_t stepsKeptAtStamps = 0;
  // Of those, the ones that undo a step ahead (the rows between stamped ahead, or the clock set back after
  // them): the clock went back, or ran ahead for a while before it.
  std::int64_t keptAcrossAStepAhead = 0;
  std::int64_t straysAtTheirSlots = 0;  // fixes off the path stamped off their slots, timed at their slots
  std::vector<std::int64_t> untimedStepsMs;
  std::int64_t startShiftMs = 0;  // how far the start moved from the first row's time
  // Each step of the clock set ahead for good whose gap is under an hour: its size, the step less a row
  // interval.
  std::vector<std::int64_t> stepsAheadMs;
};

// Walks the clock of rows as a logger wrote them, one after the other, `times` counted from the first row.
// Never worse than the plain sort and merge (every row at its own stamp, sorted): where the stamps do not prove a
// reading, rows stay at their own stamps and the laps across the doubt are not timed; a shift reaches only
// between the steps that prove it, and a step the plain reading explains by the file's own travel and speeds (a
// gap driven through at the speeds beside it, a stand that only a dropout hidden at the step back pairs with it)
// is never an end of one. Every row is kept but a lone stamp more than a day off both rows beside it, a
// first row stamped far off the row after it while the path runs on, or that the car drove on from without
// standing by the speeds the file gives at both rows (the start then lying a row interval before the first row
// kept), or a last row far ahead of the row before unless the car's travel covers the time (neither where the
// record writes only while moving beside it and holds a stand as slow of its own), and a
// lone row a few seconds before the first one, before any other fault. Only the time column proves a fault,
// judged against the file's own rhythm locally (the median of the steps beside a step, and how far they lie from
// it, a pause beside a step ahead no step of it: on a record of 1–9 s steps, 6 s is its rhythm) and the spread
// of its steady steps:
// - a run of rows stamped back, or ahead from a step that departs from the rhythm, of any length, ends only
//   where the step out undoes the step into it (each off the rhythm by as much the other way, the rows between
//   at the file's own steps), and never at a step out that undoes a nearer step the same way; a step the other way
//   that does not bring the clock back is no end of it, nor, with positions, a dropout or pause the car drove on
//   through, nor a step ahead of the rhythm beside it (pauses aside) taken at walking pace: a stand's own step.
//   A run a second off or less, spanning no longer, is rows written late or early (or stamped alike): sorted in
//   by their stamps, nothing named. So is a run a few seconds ahead that the path places among the rows
//   of those times (fixes written late). Any other run is timed on from the row before it by one shift, every
//   step among its rows keeping its length, and named once as a step of the clock, back or ahead as its rows were
//   stamped (`stepsBack`, `runsAhead`). A run stamped ahead across a
//   gap the car drove on through ends where the clock goes back by less than the step into it, the path running
//   straight through the gap and putting it at the difference less the run's row interval: it is timed back
//   from the row after it instead;
// - a step back that undoes an earlier step ahead no run began at, or brings the clock back by most of the latest
//   step read as set ahead, and a run stamped ahead among whose rows a step ahead departs from the rhythm that the
//   step out undoes about as nearly: the stamps tell neither reading, so the rows stay at their own stamps
//   (`stepsKeptAtStamps`), the laps across both steps not timed; unless, for the first, the travel tells which
//   (the car drove through the step ahead about as long as its stamps say, or the travel across the step back
//   leaves the step ahead no time as the start of a run, or the car drove through the step back too fast to stand
//   within it, back further than the step ahead went less two steps of the rhythm): then the step back is the
//   clock's;
// - a step back beyond the spread that nothing brings back: the rows after it are timed on one interval after
//   the row before (on a record of uneven steps, the time the travel across it took where that is clearly
//   shorter), and the step is named once;
// - a step ahead that nothing brings back is a pause and keeps its gap, unless the path proves the car drove on
//   through it (a step of ten row intervals and more than a few seconds, the car well above walking pace at both
//   rows and over 3 s beside them, braking and pulling away no speed, the travel across it about one row's along
//   its heading): the clock set ahead, named with its size.
// A dropout is travel: across a gap the car drove on through (speed and heading on both sides agreeing with the
// travel across it), the travel tells the time the gap held, and a step back across it is timed on by that time,
// a run ending or beginning there judged less it, a step ahead across a short one past that time the clock set
// ahead. Where the path jumps farther than any dropout takes it across a step back, the rows after it are another
// recording, placed by their own stamps. Stamps equal or within the spread are ties and rows out of order, sorted
// in, but for a step back the car drove straight on through for longer than the spread by its travel, the clock
// going back by more than a row written late lies (a step back, as above), or a step back of more than a second
// while the car stands still that undoes a step of the rhythm two rows or more before it; in a file that repeats
// stamps no tie is read as the clock set back by an interval. A step back within the spread that the file's speeds
// alone prove (the way from the row two before it to its row takes longer at the fastest of the three rows' speeds than
// their stamps leave it, by more than a row written late lies) keeps its rows at their own stamps
// (`stepsKeptAtStamps`), the laps among the rows it mixes not timed: the file tells no size for it. A file that stamps
// several rows alike (most steps near-ties, exact or jittered) is timed by its stamps' own steps, its near-ties within
// the spread, each row's time its share of the interval. On a steady record a lone fix far off the path at both of its
// steps, stamped short of its slot with the row after it back on the slots, is timed at its slot
// (`straysAtTheirSlots`): its place tells nothing of its time. Positions never make a fault; they only tell which fault
// the time column proved. The laps across a step or run timed on, a set ahead or a hole left by a damaged stamp are not
// timed (`untimedStepsMs`; without positions, a step back for good only where the rows around it are not steady).
LoggerClockWalk walkLoggerClock(std::span<const std::int64_t> times, const LoggerRowPlaces& places = {});

}  // namespace quorvane::session_import
