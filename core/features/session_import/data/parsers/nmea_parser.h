#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/session_import_parser.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// Raw NMEA 0183 logs: "$"-sentences from a GPS receiver of any talker (GP, GN, GL, …). Sentences sharing one
// UTC time of day make one position fix, filled from RMC, GGA, VTG, GSA and ZDA; the fixes become GPS-only
// samples, in time order from the earliest fix. Never fixes a lap.
class NmeaParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::nmea; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;

  // One accepted sentence. Field 0 is the address ("GPRMC"), so field numbers follow NMEA 0183's.
  struct Sentence {
    std::string type;  // the address's last three characters: "RMC", "GGA", …
    std::vector<std::string> fields;
    bool hadChecksum = false;

    // Field n, trimmed; empty when the sentence is shorter.
    std::string_view field(size_t n) const;
  };

  // The sentences of one line: every "$"-piece after the first "$", trimmed, whose checksum (when it has a
  // "*") matches, whose address has five characters and which is not proprietary ("P…"). Without "*" a
  // piece is dropped when checksums are required.
  static std::vector<Sentence> sentencesIn(std::string_view line, bool requireChecksum);
  // Exclusive-or of the body's characters (UTF-16 code units).
  static int checksum(std::string_view body);

  // "hhmmss.ss" as milliseconds since midnight; a leap second (60.x) is allowed.
  static std::optional<std::int64_t> parseTimeOfDayMs(std::string_view text);
  // "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere as signed degrees, none beyond `limitDegrees`.
  static std::optional<double> parseCoordinate(std::string_view value, std::string_view hemisphere,
                                               double limitDegrees);
  // "ddmmyy": two-digit years 80…99 are 1980…1999, 00…79 are 2000…2079. Midnight UTC.
  static std::optional<DateTime> parseDdMmYy(std::string_view text);
  // Midnight UTC of that day; none for a day the month does not have.
  static std::optional<DateTime> validDate(std::int64_t year, std::int64_t month, std::int64_t day);
};

}  // namespace quorvane::session_import
