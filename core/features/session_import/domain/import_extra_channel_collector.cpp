#include "core/features/session_import/domain/import_extra_channel_collector.h"

#include <algorithm>
#include <array>

#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

constexpr std::array<std::string_view, 45> kBookkeepingNames{
    "lap",       "laps",          "lap_number", "lapnumber",       "lap_no",       "lap_index",   "lapindex",
    "lap_time",  "laptime",       "time_lap",   "timelap",         "lap_dist",     "lap_distance", "sector",
    "sectors",   "sector_number", "time",       "times",           "timestamp",    "time_stamp",  "utc",
    "utc_time",  "date",          "datetime",   "date_time",       "elapsed",      "elapsed_time", "interval",
    "index",     "row",           "sample",     "sample_number",   "sample_index", "count",       "gps_update",
    "gpsupdate", "update",        "gpsinterpolated", "interpolated", "latitude",   "longitude",   "lat",
    "lon",       "long",          "lng",
};

bool isBookkeeping(std::string_view baseName) {
  if (baseName.starts_with("predicted")) return true;
  return std::find(kBookkeepingNames.begin(), kBookkeepingNames.end(), baseName) != kBookkeepingNames.end();
}

}  // namespace

std::string ImportExtraChannelCollector::unitFromHeader(std::string_view trimmedHeader) {
  if (!trimmedHeader.ends_with(')')) return {};
  const std::string_view body = trimmedHeader.substr(0, trimmedHeader.size() - 1);
  const size_t open = body.find_last_of("()");
  if (open == std::string_view::npos || body[open] != '(') return {};
  const std::string_view inner = body.substr(open + 1);
  const size_t length = utf16Length(inner);
  if (length < 1 || length > 8) return {};
  const std::string_view unit = trimText(inner);
  if (std::all_of(unit.begin(), unit.end(), [](char c) { return isAsciiDigit(c); })) return {};
  return std::string(unit);
}

ImportExtraChannelCollector::ImportExtraChannelCollector(const CsvRow& header, const std::set<int>& usedPositions,
                                                         IncludeColumn includeColumn, UnitOf unitOf) {
  std::set<std::string> seenIds;
  for (size_t i = 0; i < header.size(); ++i) {
    const int position = static_cast<int>(i);
    if (usedPositions.contains(position)) continue;
    const std::string_view trimmed = trimText(header[i]);
    const std::string lower = lowerCaseText(trimmed);
    if (includeColumn && !includeColumn(position, lower)) continue;
    const size_t bracket = lower.find_first_of("[(");
    const std::string baseName =
        ParsedImportExtraChannel::slugify(bracket == std::string::npos ? std::string_view(lower)
                                                                       : std::string_view(lower).substr(0, bracket));
    if (baseName.empty() || isBookkeeping(baseName)) continue;
    std::string id = ParsedImportExtraChannel::slugify(lower);
    if (!seenIds.insert(id).second) {
      ++dropped_;
      continue;
    }
    if (columns_.size() >= kMaxImportExtraChannels) {
      ++dropped_;
      continue;
    }
    std::string unit;
    std::optional<std::string> stated = unitOf ? unitOf(position) : std::nullopt;
    if (stated) {
      unit = std::string(trimText(*stated));
    } else {
      unit = unitFromHeader(trimmed);
    }
    columns_.push_back({position, std::move(id), std::move(unit), {}, {}, {}});
  }
}

template <typename Row>
void ImportExtraChannelCollector::addCells(std::int64_t elapsedMs, const Row& cells) {
  for (auto& column : columns_) {
    const auto value = cellDouble(cells, column.position);
    column.rowsRead.push_back(value.has_value());
    if (!value) continue;
    if (column.values.empty() && expectedRows_ > 0) {
      column.elapsedMs.reserve(expectedRows_);
      column.values.reserve(expectedRows_);
    }
    column.elapsedMs.push_back(elapsedMs);
    column.values.push_back(*value);
  }
}

void ImportExtraChannelCollector::addRow(std::int64_t elapsedMs, const CsvRow& cells) { addCells(elapsedMs, cells); }

void ImportExtraChannelCollector::addRow(std::int64_t elapsedMs, const CsvCells& cells) { addCells(elapsedMs, cells); }

void ImportExtraChannelCollector::finishRows(const ImportClockFixes& fixes) {
  for (auto& column : columns_) {
    std::size_t kept = 0;
    std::size_t reading = 0;
    for (std::uint32_t row = 0; row < column.rowsRead.size(); ++row) {
      if (!column.rowsRead[row]) continue;
      if (const auto time = fixedRowTime(fixes, row, column.elapsedMs[reading])) {
        column.elapsedMs[kept] = *time;
        column.values[kept] = column.values[reading];
        ++kept;
      }
      ++reading;
    }
    column.elapsedMs.resize(kept);
    column.values.resize(kept);
    column.rowsRead = {};
  }
}

std::vector<ParsedImportExtraChannel> ImportExtraChannelCollector::build(std::vector<ImportWarning>& warnings) const& {
  return ImportExtraChannelCollector(*this).build(warnings);
}

std::vector<ParsedImportExtraChannel> ImportExtraChannelCollector::build(std::vector<ImportWarning>& warnings) && {
  std::vector<ParsedImportExtraChannel> channels;
  for (auto& column : columns_) {
    if (column.values.empty()) continue;
    // A sparse column gives back the room it took for every row.
    if (column.values.size() < column.values.capacity() / 2) {
      column.elapsedMs.shrink_to_fit();
      column.values.shrink_to_fit();
    }
    channels.push_back(ParsedImportExtraChannel::timeOrdered(std::move(column.id), std::move(column.elapsedMs),
                                                             std::move(column.unit), std::move(column.values)));
  }
  if (dropped_ > 0) warnings.push_back({ImportWarningKind::extraChannelsDropped, dropped_, std::nullopt});
  return channels;
}

}  // namespace quorvane::session_import
