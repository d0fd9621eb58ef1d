#pragma once

#include <optional>
#include <string_view>

#include "core/features/session_import/domain/session_import_parser.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// Reads RaceChrono's comma-separated session export (format version 3) and files of the same layout: a
// preamble of "key,value" rows, a header, optional unit and source rows, then one row per sample with the
// time in seconds. Registered first among the built-in parsers.
class RaceChronoV3Parser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::raceChrono; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;

  // The preamble's "created" value: ISO 8601, else the first dd/mm/yyyy [hh:mm] in it (noon when it gives
  // no time) as a reading with UTC fields; none otherwise.
  static std::optional<DateTime> readCreated(std::string_view text);
};

}  // namespace quorvane::session_import
