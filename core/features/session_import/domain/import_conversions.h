#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/features/session_import/domain/import_warning.h"
#include "core/features/session_import/domain/parsed_import_sample.h"
#include "core/features/session_import/domain/parsed_import_samples.h"

namespace quorvane::session_import {

// Degrees modulo 360 with a non-negative result (−90 → 270, 720 → 0); NaN stays NaN.
double normalizeHeading(double degrees);

// How the rows handed to finishing are ordered. Rows as the file recorded them follow the logger's clock, so a
// clock that went back shows; rows gathered from several streams or tables come in any order and are sorted.
enum class ImportRowOrder { gathered, asRecorded };

// Rows as recorded that finishing left out because the clock went back over them: the input rows
// [firstRow, endRow), and the time of the row after them, where the clock had passed the latest kept time again
// (none when the file ended first). Parsers leave out what else those rows gave (lap numbers) with them.
struct ImportClockStepBack {
  std::uint32_t firstRow = 0;
  std::uint32_t endRow = 0;
  std::optional<std::int64_t> resumedAtMs;

  bool operator==(const ImportClockStepBack&) const = default;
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
  std::int64_t behindDropped = 0;  // rows as recorded, timed back over rows already kept
  std::vector<ImportClockStepBack> stepsBack;  // where those rows lie, in file order
  std::int64_t merged = 0;
};
ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times,
                                       ImportRowOrder rowOrder = ImportRowOrder::gathered);

// The last step of every parser: samples with negative times (before the session start) are left out, and
// so is a sample more than a day past the sample before it and the one after it (or the last sample, more
// than a day past the one before it): an isolated damaged time stamp, not a pause. The rest are ordered by
// time (stable), and samples sharing a millisecond are merged field by field, the later present value
// winning. Rows as recorded whose clock went back more than a few seconds are left out until the clock passes
// the latest time already kept, so two stretches of driving never interleave. With a sink, the counts are
// reported as negativeTimestampsClamped, farFutureSamplesDropped, clockWentBack and overlappingSamplesMerged
// warnings, and a step of an hour or more between the kept samples as clockJumpedAhead. The parsers' form
// works on the columns; the other on a list of rows.
ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples,
                                          std::vector<ImportWarning>* warningsSink = nullptr,
                                          ImportRowOrder rowOrder = ImportRowOrder::gathered,
                                          std::vector<ImportClockStepBack>* stepsBack = nullptr);

// The same rule on readings of one more column of the rows (an extra channel, in the order read, none before
// the start): the positions of the readings to keep, or none when every reading stays.
std::optional<std::vector<std::uint32_t>> readingsAheadOfTheClock(std::span<const std::int64_t> times);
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
