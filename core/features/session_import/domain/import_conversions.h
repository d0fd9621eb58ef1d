#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/features/session_import/domain/import_warning.h"
#include "core/features/session_import/domain/logger_clock_walk.h"
#include "core/features/session_import/domain/parsed_import_sample.h"
#include "core/features/session_import/domain/parsed_import_samples.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// Degrees modulo 360 with a non-negative result (−90 → 270, 720 → 0); NaN stays NaN.
double normalizeHeading(double degrees);

// How the rows handed to finishing are ordered. Rows as the file recorded them follow the logger's clock, so a
// clock that went back shows; rows gathered from several streams or tables come in any order and are sorted.
// Position fixes that carry the satellites' own time (GPX, NMEA) are placed by those times alone, with no clock
// walk (satellite_timed_fixes.h).
enum class ImportRowOrder { gathered, asRecorded, satelliteTimed };

// What finishing rows as recorded (ImportRowOrder::asRecorded) or fixes by their own times did to the clock,
// row by row, for the parsers' other columns of those rows (lap numbers, extra channels). `rowTimes` holds the
// time each input row was given, or kImportRowLeftOut for a row left out; empty when every row kept its own
// time and none was left out. `untimedStepsMs` are the times at which the laps that meet there are not timed:
// across a step of the clock mended, or a hole left by damaged stamps.
inline constexpr std::int64_t kImportRowLeftOut = INT64_MIN;
// `startShiftMs` is how far the session's start moved from the time the rows were counted from (negative:
// earlier), when finishing counts them from another row: a damaged stamp on the first row left out, or a piece
// of the recording written after one that followed it. Every time given is counted from the new start.
struct ImportClockFixes {
  std::vector<std::int64_t> rowTimes;
  std::vector<std::int64_t> untimedStepsMs;
  std::int64_t startShiftMs = 0;

  bool operator==(const ImportClockFixes&) const = default;
};

// Which rows finishing samples with these times keeps (finalizeSampleColumns below), and in what order,
// worked out from the times alone.
struct ImportSampleOrder {
  bool keepsEveryRow = true;  // every row stays where it is; `order` is then empty
  std::vector<std::uint32_t> order;  // otherwise the rows kept, by time
  // When rows are ordered anew: the first entry of `order` of each distinct time, then order.size(). Rows of
  // one group become one. Empty when the kept rows were in order already (each its own row).
  std::vector<std::uint32_t> groupStarts;
  std::int64_t negativeDropped = 0;
  std::int64_t farPastDropped = 0;
  std::int64_t stepsBack = 0;      // rows as recorded: steps of the clock back and runs stamped back timed on
  std::int64_t runsAhead = 0;      // rows as recorded: runs stamped ahead timed on
  // Fixes by their own times: some lie among the fixes of another stretch; rows as recorded: some kept at their
  // own stamps across a step back the stamps do not explain.
  bool fixesInterleaved = false;
  // Rows as recorded: some kept at their own stamps across a step back that undoes a step ahead (the clock went
  // back, or ran ahead for a while before it).
  bool keptAcrossAStepAhead = false;
  // Rows as recorded with a position each: the size of each step of the clock set ahead for good, in file order,
  // whose gap is under an hour (a longer one shows as a step of an hour or more).
  std::vector<std::int64_t> stepsAheadMs;
  ImportClockFixes fixes;          // rows as recorded: the times given, when any changed
  std::int64_t merged = 0;
};
ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times,
                                       ImportRowOrder rowOrder = ImportRowOrder::gathered,
                                       const LoggerRowPlaces& places = {});

// Whether `time` lies more than a day past `neighbour`: no logger's pause explains so long a step, so a stamp that
// far from the rows beside it is damaged.
bool isFarPast(std::int64_t time, std::int64_t neighbour);

// Sorts `result.order` by `times` (rows of one time keep their file order) and marks its groups of one time
// (`groupStarts`, `merged`).
void sortAndGroupByTime(std::span<const std::int64_t> times, ImportSampleOrder& result);

// The last step of every parser. Rows gathered from several streams or tables: samples with negative times
// (before the session start) are left out, and so is a sample more than a day past the sample before it and
// the one after it (or the last sample, more than a day past the one before it): an isolated damaged time
// stamp, not a pause. Fixes by their own times: see ImportRowOrder::satelliteTimed. Rows as recorded by a
// logger, one after the other: their clock is walked first (walkLoggerClock, logger_clock_walk.h), with the
// rows' positions when every row has one, and the rows are given the times it gives them. The rest are
// ordered by time (stable), and samples sharing a millisecond are merged field by field, the later present
// value winning.
// With a sink, the counts are reported as negativeTimestampsClamped, farFutureSamplesDropped, clockSteppedBack,
// clockRanAhead, fixesInterleaved, clockAheadOrBack, clockSetAhead and overlappingSamplesMerged warnings, and a
// step of an hour or more between the kept samples as clockJumpedAhead. The parsers' form works on the columns;
// the other on a list of rows.
ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples,
                                          std::vector<ImportWarning>* warningsSink = nullptr,
                                          ImportRowOrder rowOrder = ImportRowOrder::gathered,
                                          ImportClockFixes* fixes = nullptr);

// The time `fixes` gives the input row `row` read with `elapsedMs`, or none when it was left out (without
// fixes: when it lies before the start).
std::optional<std::int64_t> fixedRowTime(const ImportClockFixes& fixes, std::uint32_t row, std::int64_t elapsedMs);
// The session's start once finishing counted its rows from another one (ImportClockFixes::startShiftMs).
std::optional<DateTime> shiftedStart(const std::optional<DateTime>& startedAt, const ImportClockFixes& fixes);
std::vector<ParsedImportSample> finalizeSamples(const std::vector<ParsedImportSample>& samples,
                                                std::vector<ImportWarning>* warningsSink = nullptr);

// Checks the file's longitudinal (accelX) and lateral (accelY) accelerations against those derived from the
// GPS speed and heading over one-second windows, and keeps, inverts or drops each axis by the correlation.
// Adds accelAxesInverted and accelChannelsDropped warnings when it changes anything.
ParsedImportSamples calibrateImportedAccelAxes(ParsedImportSamples samples, std::vector<ImportWarning>& warnings,
                                               bool dropUncorrelated = true,
                                               std::optional<double> lateralFlipCorrelation = {});
std::vector<ParsedImportSample> calibrateImportedAccelAxes(const std::vector<ParsedImportSample>& samples,
                                                           std::vector<ImportWarning>& warnings,
                                                           bool dropUncorrelated = true,
                                                           std::optional<double> lateralFlipCorrelation = {});

}  // namespace quorvane::session_import
