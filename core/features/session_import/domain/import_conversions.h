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
  std::int64_t merged = 0;
};
ImportSampleOrder finalizedSampleOrder(std::span<const std::int64_t> times);

// The last step of every parser: samples with negative times (before the session start) are left out, and
// so is a sample more than a day past the sample before it and the one after it (or the last sample, more
// than a day past the one before it): an isolated damaged time stamp, not a pause. The rest are ordered by
// time (stable), and samples sharing a millisecond are merged field by field, the later present value
// winning. With a sink, the counts are reported as negativeTimestampsClamped, farFutureSamplesDropped and
// overlappingSamplesMerged warnings. The parsers' form works on the columns; the other on a list of rows.
ParsedImportSamples finalizeSampleColumns(ParsedImportSamples samples,
                                          std::vector<ImportWarning>* warningsSink = nullptr);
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
