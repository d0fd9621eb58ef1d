#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/features/session_import/domain/import_units.h"
#include "core/platform/memory/allocator_tuning.h"

namespace quorvane::session_import {

// Epoch seconds beyond this (about 275,000 years) are no real time stamp.
inline constexpr double kLargestEpochSeconds = 8.64e12;

// The first candidate that holds a value.
inline std::optional<int> firstPresent(std::initializer_list<std::optional<int>> candidates) {
  for (const auto& candidate : candidates) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

// A reading rounded to a whole number; absent when missing or out of range.
inline std::optional<int> roundedReading(std::optional<double> value) {
  if (!value) return std::nullopt;
  return roundedToInt(*value);
}

// Room for `count` rows at once. A long log's rows take tens of megabytes that are new to the process at
// every parse (a four-hour log's are past the allocator's threshold for fresh pages): they are asked for in
// huge pages, so that writing them costs a fault per 2 MiB rather than per 4 KiB, which kept a four-hour
// parse at 13 to 14 times the hour's on a virtual machine.
template <typename Row>
void reserveRows(std::vector<Row>& rows, size_t count) {
  rows.reserve(count);
  memory::preferHugePages(rows.data(), rows.capacity() * sizeof(Row));
}

// Room for the rows still to come, judged from the share of the text read so far, so that a long file's
// rows move once rather than at every doubling (a four-hour log's rows are past the allocator's threshold
// for fresh pages). Acts past the first thousand rows, and only when the list is full.
template <typename Row>
void makeRoomForRest(std::vector<Row>& rows, size_t bytesRead, size_t totalBytes) {
  constexpr size_t kRowsBeforeJudging = 1024;
  if (rows.size() < rows.capacity() || rows.size() < kRowsBeforeJudging || bytesRead == 0) return;
  const double rowsPerByte = static_cast<double>(rows.size()) / static_cast<double>(bytesRead);
  const auto expected = static_cast<size_t>(rowsPerByte * static_cast<double>(totalBytes) * 1.05) + 64;
  reserveRows(rows, std::max(expected, rows.size() + rows.size() / 2));
}

}  // namespace quorvane::session_import
