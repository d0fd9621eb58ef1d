#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/session_import_parser.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// CSV exports of AiM loggers: quoted metadata rows ("Session", "Racer", "Date", "Beacon Markers", …), a
// header row starting with "Time", usually a row of units, then one row per sample. Laps come from the
// beacon markers; every other numeric column becomes an extra channel with its unit from the units row.
class AimCsvParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::aim; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;

  // The rows before the header: first cell → the row's other non-empty cells. The first row of a key wins.
  using Metadata = std::map<std::string, std::vector<std::string>, std::less<>>;
  // The key's first value, trimmed, when not empty.
  static std::optional<std::string> metaText(const Metadata& metadata, std::string_view key);
  // The key's values that read as numbers, in order.
  static std::vector<double> metaDoubles(const Metadata& metadata, std::string_view key);
  // "Saturday, March 15, 2025" with "2:05 PM" or "2:05:30.25 PM" as UTC fields as written; noon without a
  // readable time;
  // none without a date in that form.
  static std::optional<DateTime> parseDateTime(std::optional<std::string_view> date,
                                               std::optional<std::string_view> time);
};

}  // namespace quorvane::session_import
