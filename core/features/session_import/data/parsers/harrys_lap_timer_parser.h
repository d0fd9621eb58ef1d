#pragma once

#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import {

// Reads a Harry's LapTimer sample log ("…LapTimerGPSRecDB…", bare speed in m/s), with the lap summary
// ("…LapTimerDB…") the app writes beside it when that was picked too. Registered among the built-in parsers.
class HarrysLapTimerParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::harrysLapTimer; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override;
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override;
};

}  // namespace quorvane::session_import
