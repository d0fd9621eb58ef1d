#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/session_import_parser.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// Reads one VBOX ".vbo" text file: bracketed sections ("[header]", "[column names]", "[data]", …), rows of
// blank-separated numbers, positions in minutes of arc with west longitudes positive, times as UTC clock
// readings HHMMSS.ss. Registered among the built-in parsers.
class VboParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::vbo; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;

  // HHMMSS.ss as seconds of the day: 123456.78 → 45,296.78.
  static double timeOfDaySeconds(double clock);
  // A finite HHMMSS.ss reading of 0 or more with hours below 24 and minutes and seconds below 60.
  static bool isClockReading(double clock);

  // Column position → unit, from the "[channel units]" lines, which name the units of the last columns
  // (trailing video-index columns aside). Empty when the list cannot be placed or disagrees with a unit that
  // a column name states itself.
  static std::map<int, std::string> channelUnits(const std::vector<std::string>& columnNames,
                                                 const std::vector<std::string>& unitLines);

  // "File created on 05/03/2024 at 14:03[:07]" or "File created on 20240305-140307": the wall-clock reading
  // it gives, with UTC fields.
  static std::optional<DateTime> creationStamp(std::string_view line);
  // "UTC Date Started: 05/03/2024 14:03[:07]" anywhere in a comment line: that UTC instant.
  static std::optional<DateTime> utcDateStarted(std::string_view line);
};

}  // namespace quorvane::session_import
