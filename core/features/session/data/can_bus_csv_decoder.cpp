/*
 * Turns CSV rows into per-channel time and value series. `header()` must run first, since it maps
 * columns to series; `row()` then appends readings and `finish()` moves the result out, so it ends
 * the decode. A rejected header makes rows do nothing and the result empty.
 */
#include "core/features/session/data/can_bus_csv_decoder.h"

#include <algorithm>

#include "core/features/session/domain/can_bus_column_token.h"

namespace quorvane::session {

void CanBusCsvDecoder::header(std::vector<std::string> names, size_t /*capacityHint*/) {
  valid_ = names.size() >= 3 && names[0] == "elapsedMs" && names[1] == "timestampUs";
  if (!valid_) return;
  for (size_t i = 2; i < names.size(); ++i) {
    const CanBusColumnToken token = CanBusColumnToken::parse(names[i]);
    std::string key(token.key);
    data_.channelKeys.push_back(key);
    if (!token.unit.empty()) data_.unitsByKey[key] = std::string(token.unit);
    // Columns repeating a key share one series: keys a, b, a map to 0, 1, 0.
    auto found = std::find(distinctKeys_.begin(), distinctKeys_.end(), key);
    if (found == distinctKeys_.end()) {
      distinctKeys_.push_back(key);
      readings_.emplace_back();
      readings_.back().elapsedMs.reserve(64);
      readings_.back().values.reserve(64);
      columnReadings_.push_back(readings_.size() - 1);
    } else {
      columnReadings_.push_back(static_cast<size_t>(found - distinctKeys_.begin()));
    }
  }
}

void CanBusCsvDecoder::row(const CsvCells& cells) {
  // The two-cell minimum also keeps the unsigned `count() - 2` below from wrapping.
  if (!valid_ || cells.count() < 2) return;
  const auto elapsedMs = cells.integer(0);
  if (!elapsedMs) return;
  // Short rows leave trailing channels without a reading, and surplus cells are ignored: 4
  // channels and 5 cells read 3.
  const size_t channels = std::min(columnReadings_.size(), cells.count() - 2);
  for (size_t i = 0; i < channels; ++i) {
    if (auto value = cells.decimal(i + 2)) {
      Readings& readings = readings_[columnReadings_[i]];
      // Time and value are appended together, so both vectors stay the same length and match by
      // index.
      readings.elapsedMs.push_back(*elapsedMs);
      readings.values.push_back(*value);
    }
  }
}

SessionCanBusChannelData CanBusCsvDecoder::finish() {
  if (!valid_) return {};
  for (size_t i = 0; i < distinctKeys_.size(); ++i) {
    Readings& readings = readings_[i];
    readings.elapsedMs.shrink_to_fit();
    readings.values.shrink_to_fit();
    data_.elapsedMsByKey[distinctKeys_[i]] = std::move(readings.elapsedMs);
    data_.valuesByKey[distinctKeys_[i]] = std::move(readings.values);
  }
  return std::move(data_);
}

}  // namespace quorvane::session
