/*
 * Turns raw vehicle records with a variable set of channel columns into a record table. header
 * maps column names to positions and channels, row gathers a line's readings in two scratch arrays
 * and writes a record only if at least one is usable, and finish builds the table. Call header
 * once per decoder, before the rows, as it appends to the channel lists without clearing them.
 */
#include "core/features/session/data/obd_raw_csv_decoder.h"

#include <cmath>
#include <limits>

namespace quorvane::session {
namespace {

// A name that occurs twice resolves to its first position.
std::optional<size_t> columnOf(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// Absent, empty, unreadable and non-finite cells are all "no reading"; NaN marks that in the value arrays.
double readingAt(const CsvCells& cells, size_t column) {
  const auto value = cells.decimal(column);
  if (!value || !std::isfinite(*value)) return std::numeric_limits<double>::quiet_NaN();
  return *value;
}

std::optional<int64_t> optionalInteger(const CsvCells& cells, const std::optional<size_t>& column) {
  if (!column) return std::nullopt;
  return cells.integer(*column);
}

}  // namespace

void ObdRawCsvDecoder::header(std::vector<std::string> names, size_t capacityHint) {
  builder_.emplace(capacityHint);
  const auto elapsed = columnOf(names, "elapsedMs");
  const auto timestamp = columnOf(names, "timestampUs");
  const auto arrival = columnOf(names, "arrivalElapsedMs");
  valid_ = elapsed && timestamp && arrival;
  // The positions keep their default 0 here, so row has to check valid_ before it uses them.
  if (!valid_) return;
  elapsedMs_ = *elapsed;
  timestampUs_ = *timestamp;
  arrivalElapsedMs_ = *arrival;
  deviceTimeUs_ = columnOf(names, "deviceTimeUs");
  deviceDroppedTotal_ = columnOf(names, "deviceDroppedTotal");
  linkLostTotal_ = columnOf(names, "linkLostTotal");
  for (size_t i = 0; i < names.size(); ++i) {
    // Each name is tried against both channel sets; a name known to neither is ignored.
    if (auto channel = canonicalVehicleChannelFromId(names[i])) canonicalColumns_.emplace_back(i, *channel);
    if (auto channel = polledVehicleChannelFromId(names[i])) polledColumns_.emplace_back(i, *channel);
  }
  // Scratch space reused for each line: entry i holds the reading of entry i in the matching
  // column list, so the sizes must stay equal.
  canonicalValues_.resize(canonicalColumns_.size());
  polledValues_.resize(polledColumns_.size());
}

void ObdRawCsvDecoder::row(const CsvCells& cells) {
  if (!valid_) return;
  const auto elapsedMs = cells.integer(elapsedMs_);
  const auto timestampUs = cells.integer(timestampUs_);
  const auto arrivalElapsedMs = cells.integer(arrivalElapsedMs_);
  if (!elapsedMs || !timestampUs || !arrivalElapsedMs) return;
  // Readings are collected before startRecord, because only after the last column is it known
  // whether the line deserves a record.
  bool anyReading = false;
  for (size_t i = 0; i < canonicalColumns_.size(); ++i) {
    canonicalValues_[i] = readingAt(cells, canonicalColumns_[i].first);
    anyReading |= !std::isnan(canonicalValues_[i]);
  }
  for (size_t i = 0; i < polledColumns_.size(); ++i) {
    polledValues_[i] = readingAt(cells, polledColumns_[i].first);
    anyReading |= !std::isnan(polledValues_[i]);
  }
  if (!anyReading) return;
  builder_->startRecord({
      .arrivalElapsedMs = *arrivalElapsedMs,
      .deviceDroppedTotal = optionalInteger(cells, deviceDroppedTotal_),
      .deviceTimeUs = optionalInteger(cells, deviceTimeUs_),
      .elapsedMs = checkedElapsedMs(*elapsedMs),
      .linkLostTotal = optionalInteger(cells, linkLostTotal_),
      .timestampUs = checkedMicros(*timestampUs),
  });
  for (size_t i = 0; i < canonicalColumns_.size(); ++i) {
    // NaN is only this decoder's mark for "no reading" and is never handed to the builder. A
    // reading of 0 is a real value and is set.
    if (!std::isnan(canonicalValues_[i])) builder_->set(canonicalColumns_[i].second, canonicalValues_[i]);
  }
  for (size_t i = 0; i < polledColumns_.size(); ++i) {
    if (!std::isnan(polledValues_[i])) builder_->set(polledColumns_[i].second, polledValues_[i]);
  }
  builder_->endRecord();
}

ObdRawRecordTable::Ptr ObdRawCsvDecoder::finish() {
  // Covers input without a header; a header that lacks a required column also ends here with a
  // table that has no records.
  if (!builder_) builder_.emplace(0);
  return builder_->build();
}

}  // namespace quorvane::session
